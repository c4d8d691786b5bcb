#!/usr/bin/env bash
# Fails on an #include in src/ that is not of the file's own folder or of a
# library its folder links, naming each such line.
# Usage: check_layers.sh <source root> <layers file>
# The layers file (cmake/layers.cmake writes it from the links) has a line
# "<folder> code <include>..." and a line "<folder> test <include>..." for
# each folder of src/; an include is "<folder>/<header>" or a whole folder.
set -euo pipefail
root=${1:?usage: check_layers.sh <source root> <layers file>}
layers=${2:?usage: check_layers.sh <source root> <layers file>}

declare -A may_use=() test_may_use=()
while read -r layer kind entries; do
  [[ -z $layer || $layer == \#* ]] && continue
  case $kind in
    code) may_use[$layer]=$entries ;;
    test) test_may_use[$layer]=$entries ;;
    *) echo "$layers: not a line of layers: $layer $kind $entries" >&2; exit 2 ;;
  esac
done <"$layers"
# Folders whose headers are the project's, also in the <...> form.
project_folders=" ${!may_use[*]} dorv support fake_service e2e sim src tests "

violations=0
report() {
  echo "$1" >&2
  violations=$((violations + 1))
}

allowed() {  # allowed <layer> <included path> <whether a test>
  local layer=$1 path=$2 is_test=$3 folder=${2%%/*} entry
  [[ $folder == "$layer" ]] && return 0
  for entry in ${may_use[$layer]}; do
    [[ $entry == "$folder" || $entry == "$path" ]] && return 0
  done
  if [[ $is_test == yes ]]; then
    for entry in ${test_may_use[$layer]}; do
      [[ $entry == "$folder" || $entry == "$path" ]] && return 0
    done
  fi
  return 1
}

for dir in "$root"/src/*/; do
  layer=$(basename "$dir")
  if [[ -z ${may_use[$layer]+set} ]]; then
    report "src/$layer: not in $layers: a folder of src/ without a target"
    continue
  fi
  while IFS= read -r -d '' file; do
    relative=${file#"$root"/}
    is_test=no
    [[ $file == *_test.* ]] && is_test=yes
    line_number=0
    while IFS= read -r line || [[ -n $line ]]; do
      line_number=$((line_number + 1))
      [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*([\"\<])([^\"\>]*)[\"\>] ]] || continue
      form=${BASH_REMATCH[1]}
      path=${BASH_REMATCH[2]}
      where="$relative:$line_number: #include $path"
      if [[ $path == /* || $path == ../* || $path == */../* || $path == ./* ]]; then
        report "$where: a relative or absolute path; name it as <folder>/<header>"
        continue
      fi
      if [[ $path != */* ]]; then
        # A header beside the file, or a system header.
        [[ $form == '"' && ! -e $(dirname "$file")/$path ]] &&
          report "$where: not beside the file; name it as <folder>/<header>"
        continue
      fi
      [[ $form == '<' && $project_folders != *" ${path%%/*} "* ]] && continue
      if ! allowed "$layer" "$path" "$is_test"; then
        report "$where: src/$layer links no library that offers it ($layers)"
      fi
    done <"$file"
  done < <(find "$dir" -type f \( -name '*.h' -o -name '*.cc' -o -name '*.hpp' -o -name '*.cpp' \) -print0 | sort -z)
done

if ((violations > 0)); then
  echo "$violations #include line(s) against the layers" >&2
  exit 1
fi
