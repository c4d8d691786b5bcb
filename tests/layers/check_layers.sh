#!/usr/bin/env bash
# Fails on an #include in src/ that points up a layer or skips one, naming
# each such line. Usage: check_layers.sh <source root>
set -euo pipefail
root=${1:?usage: check_layers.sh <source root>}

# The layers of src/ and what each may include besides its own folder: a
# folder, or one header of it. json and text are the bottom; dorv/ is the
# generated version header. cli/global_config.h is a plain record the
# commands read, the one arrow that points up.
declare -A may_use=(
  [text]="dorv"
  [json]="text dorv"
  [zelmorasdkcore]="json text dorv"
  [api]="zelmorasdkcore json text dorv"
  [commands]="api json text dorv cli/global_config.h"
  [cli]="commands api json text dorv"
)
# What the tests beside the code may include too: the tests' shared helpers
# and the fake service.
test_may_use="support fake_service"
# Folders whose headers are the project's, also in the <...> form.
project_folders=" ${!may_use[*]} support fake_service e2e sim src tests "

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
    for entry in $test_may_use; do [[ $entry == "$folder" ]] && return 0; done
  fi
  return 1
}

for dir in "$root"/src/*/; do
  layer=$(basename "$dir")
  if [[ -z ${may_use[$layer]+set} ]]; then
    report "src/$layer: not in the table of layers (tests/layers/check_layers.sh)"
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
        report "$where: $layer may include only its own folder and: ${may_use[$layer]}" \
          "$([[ $is_test == yes ]] && echo "$test_may_use")"
      fi
    done <"$file"
  done < <(find "$dir" -type f \( -name '*.h' -o -name '*.cc' -o -name '*.hpp' -o -name '*.cpp' \) -print0 | sort -z)
done

if ((violations > 0)); then
  echo "$violations #include line(s) against the layers" >&2
  exit 1
fi
