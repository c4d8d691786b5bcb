#!/usr/bin/env bash
# The installed tree and the Debian package as a user gets them.
# Usage: installed_tree_test.sh tree|deb BUILD_DIR VERSION; CMAKE and CPACK
# name the programs when they are not the ones on the path.
set -euo pipefail
what=$1 build=$2 version=$3
cmake=${CMAKE:-cmake} cpack=${CPACK:-cpack}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The files every installation carries, below its prefix.
check_files() {
  local root=$1 file
  for file in bin/dorv bin/dorv-sim share/man/man1/dorv.1 share/bash-completion/completions/dorv; do
    [[ -f $root/$file ]] || fail "$file is not installed"
  done
  [[ -x $root/bin/dorv && -x $root/bin/dorv-sim ]] || fail "the programs are not executable"
  local printed
  printed=$("$root/bin/dorv" --version) || fail "dorv --version exited with $?"
  [[ $printed == "dorv $version" ]] || fail "dorv --version printed '$printed'"
}

# What the completion offers for a command line whose last word is being typed.
completions() {
  local -a COMP_WORDS COMPREPLY
  read -ra COMP_WORDS <<<"$1"
  [[ $1 == *" " ]] && COMP_WORDS+=("")
  local COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _dorv
  echo "${COMPREPLY[*]}"
}

check_completion() {
  # shellcheck source=/dev/null
  source "$1"
  local line expected got
  while IFS='|' read -r line expected; do
    got=$(completions "$line")
    [[ $got == "$expected" ]] || fail "completing '$line': '$got', expected '$expected'"
  done <<'CASES'
dorv |wyl
dorv --|--ak --sk --region --verbose --help --version
dorv --re|--region
dorv --ak |
dorv --ak A --sk |
dorv --ak wyl |wyl
dorv --sk wyl |wyl
dorv --region wyl |wyl
dorv --ak A --verbose w|wyl
dorv --ak A wyl |update-image
dorv --ak A wyl -|--help
dorv --ak A wyl update-image |
dorv --ak A wyl update-image svc-1 |
dorv --ak A wyl update-image --|--wait-timeout --output --progress --dry-run --require-baseline --help
dorv --ak A wyl update-image --o|--output
dorv --ak A wyl update-image --output |text json
dorv --ak A wyl update-image --progress p|plain
dorv --ak A wyl update-image --wait-timeout |
dorv --ak A wyl update-image --output json svc-1 --dry|--dry-run
CASES
}

case $what in
  tree)
    "$cmake" --install "$build" --prefix "$work/prefix" >"$work/log" 2>&1 ||
      fail "cmake --install: $(cat "$work/log")"
    check_files "$work/prefix"
    check_completion "$work/prefix/share/bash-completion/completions/dorv"
    if command -v man >/dev/null; then
      warnings=$(man --warnings -l "$work/prefix/share/man/man1/dorv.1" 2>&1 >/dev/null)
      [[ -z $warnings ]] || fail "the man page: $warnings"
    else
      echo "man is not installed: the man page is not rendered"
    fi
    ;;
  deb)
    "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/log" 2>&1 ||
      fail "cpack: $(cat "$work/log")"
    package=("$work"/dorv_"$version"_*.deb)
    [[ -f ${package[0]} ]] || fail "no package dorv_${version}_*.deb"
    depends=$(dpkg-deb --field "${package[0]}" Depends)
    for library in libcurl4 libssl3 libc6 libstdc++6; do
      [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
    done
    dpkg-deb --extract "${package[0]}" "$work/root"
    check_files "$work/root/usr"
    ;;
  *) fail "unknown check $what" ;;
esac
echo "PASS: $what"
