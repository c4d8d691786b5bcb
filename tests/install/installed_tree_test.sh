#!/usr/bin/env bash
# The installed tree and the Debian packages as a user gets them.
# Usage: installed_tree_test.sh CHECK DIR VERSION, where CHECK is one of
#   tree                      cmake --install --strip of the build DIR: the files, dorv --version,
#                             the manual pages
#   completion-bash|zsh|fish  each shell's completion, loaded from where cmake --install puts it
#   packages                  the .deb files in DIR, unpacked: their files, what they depend on,
#                             dorv --version, the manual pages and each shell's completion
# CMAKE names the program when it is not the one on the path. A program the
# check needs that is missing skips it (status 77), except in CI.
# shellcheck disable=SC2317  # each shell defines completions_of, called by compare_completions
set -euo pipefail
what=$1 dir=$2 version=$3
cmake=${CMAKE:-cmake}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

need() {
  command -v "$1" >/dev/null && return
  [[ -z ${CI:-} ]] || fail "$1 is not installed (scripts/setup installs it)"
  echo "SKIP: $1 is not installed"
  exit 77
}

# The installed files are below $root; zsh loads completions from
# vendor-completions for Debian's packages, from site-functions for another prefix.
root=$work/prefix
zsh_dir=share/zsh/site-functions
install_tree() {
  "$cmake" --install "$dir" --strip --prefix "$root" >"$work/log" 2>&1 ||
    fail "cmake --install: $(cat "$work/log")"
}

# What each package carries, below the prefix.
tool_files() {
  echo bin/dorv share/man/man1/dorv.1.gz share/doc/dorv/copyright share/doc/dorv/changelog.gz \
    share/bash-completion/completions/dorv "$zsh_dir/_dorv" share/fish/vendor_completions.d/dorv.fish
}
sim_files=(bin/dorv-sim share/man/man1/dorv-sim.1.gz share/doc/dorv-sim/copyright
  share/doc/dorv-sim/changelog.gz)

check_files() {
  local root=$1 file
  shift
  for file in "$@"; do
    [[ -f $root/$file ]] || fail "$file is not installed"
  done
}

check_programs() {
  local root=$1
  [[ -x $root/bin/dorv && -x $root/bin/dorv-sim ]] || fail "the programs are not executable"
  local printed
  printed=$("$root/bin/dorv" --version) || fail "dorv --version exited with $?"
  [[ $printed == "dorv $version" ]] || fail "dorv --version printed '$printed'"
}

# The man pages render without a warning, and their footer names this version.
check_man_pages() {
  local page warnings footer
  for page in dorv dorv-sim; do
    warnings=$(man --warnings -l "$1/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "the man page of $page: $warnings"
    footer=$(MANWIDTH=100 man -l "$1/share/man/man1/$page.1.gz" 2>/dev/null | tail -n 1)
    [[ $footer =~ ^dorv\ $version\ +[0-9]{4}-[0-9]{2}-[0-9]{2}\ + ]] ||
      fail "the footer of $page's man page: '$footer'"
  done
  zcat "$1/share/man/man1/dorv.1.gz" | grep -qx '\.BR dorv\\-sim (1)' ||
    fail "dorv's man page does not name dorv-sim(1)"
}

# The command lines completed, with the matches every shell offers at their
# end (in any order) and, after a second "|", zsh's where they differ: zsh
# also matches "-" against the parts of update-image, as it does for every
# word with a dash in it.
completion_cases() {
  cat <<'CASES'
dorv |wyl
dorv -|--ak --sk --region --profile --verbose --help --version
dorv --|--ak --sk --region --profile --verbose --help --version
dorv --re|--region
dorv --ak |
dorv --ak A --sk |
dorv --ak wyl |wyl
dorv --sk wyl |wyl
dorv --region wyl |wyl
dorv --ak A --verbose w|wyl
dorv wyl |update-image describe-service describe-baseline
dorv wyl d|describe-service describe-baseline
dorv --ak A wyl -|--help|--help update-image describe-service describe-baseline
dorv --ak A wyl update-image |
dorv --ak A wyl update-image svc-1 |
dorv --ak A wyl update-image --|--wait-timeout --output --progress --dry-run --require-baseline --help
dorv --ak A wyl update-image --o|--output
dorv --ak A wyl update-image --output |text json
dorv --ak A wyl update-image --progress p|plain
dorv --ak A wyl update-image --wait-timeout |
dorv --ak A wyl update-image --output json svc-1 --dry|--dry-run
dorv --ak A wyl describe-service |
dorv --ak A wyl describe-service -|--output --help
dorv --ak A wyl describe-baseline --output |text json
dorv --ak A wyl describe-baseline --output json |
dorv --ak A wyl describe-baseline img-1 --o|--output
CASES
}

sorted_words() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort | paste -sd' '; }

# Prints the lines whose matches differ; completions_of LINE prints them.
compare_completions() {
  local shell=$1 line expected for_zsh got
  while IFS='|' read -r line expected for_zsh; do
    [[ $shell == zsh && -n $for_zsh ]] && expected=$for_zsh
    got=$(completions_of "$line")
    [[ $(sorted_words "$got") == "$(sorted_words "$expected")" ]] ||
      echo "completing '$line': '$got', expected '$expected'"
  done < <(completion_cases)
}

completions_of_bash() {
  # shellcheck source=/dev/null
  source "$root/share/bash-completion/completions/dorv"
  completions_of() {
    local -a COMP_WORDS COMPREPLY
    read -ra COMP_WORDS <<<"$1"
    [[ $1 == *" " ]] && COMP_WORDS+=("")
    local COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _dorv
    echo "${COMPREPLY[*]}"
  }
}

# One zsh completes every line; its start-up files stay out of it.
completions_of_zsh() {
  local -a lines
  mapfile -t lines < <(completion_cases | cut -d'|' -f1)
  HOME=$work ZDOTDIR=$work zsh -f "$here/zsh_completions.zsh" \
    "$root/$zsh_dir" "${lines[@]}" >"$work/zsh.out"
  completions_of() { awk -F'|' -v line="$1" '$1 == line { print $2 }' "$work/zsh.out"; }
}

# fish loads the completion of a command it finds on the path.
completions_of_fish() {
  completions_of() {
    HOME=$work XDG_DATA_DIRS=$root/share PATH=$root/bin:$PATH \
      fish -c 'complete -C $argv[1]' "$1" | cut -f1 | paste -sd' '
  }
}

# Each shell's completion, loaded from $root, completes the table's lines.
check_completions() {
  local shell=$1 differences
  "completions_of_$shell"
  differences=$(compare_completions "$shell")
  [[ -z $differences ]] || fail "$shell completion:"$'\n'"$differences"
}

case $what in
  tree)
    install_tree
    # shellcheck disable=SC2046  # the names hold no space
    check_files "$root" $(tool_files) "${sim_files[@]}"
    check_programs "$root"
    if command -v man >/dev/null; then
      check_man_pages "$root"
    else
      need man
    fi
    ;;
  completion-bash | completion-zsh | completion-fish)
    shell=${what#completion-}
    need "$shell"
    install_tree
    check_completions "$shell"
    ;;
  packages)
    need dpkg-deb
    root=$work/root/usr zsh_dir=share/zsh/vendor-completions
    tool=$(echo "$dir"/dorv_"$version"_*.deb) sim=$(echo "$dir"/dorv-sim_"$version"_*.deb)
    [[ -f $tool && -f $sim ]] || fail "no packages dorv and dorv-sim of version $version in $dir"
    dpkg-deb --extract "$tool" "$work/root"
    # shellcheck disable=SC2046
    check_files "$root" $(tool_files)
    [[ ! -e $root/bin/dorv-sim ]] || fail "the package dorv carries dorv-sim"
    dpkg-deb --extract "$sim" "$work/root"
    check_files "$root" "${sim_files[@]}"
    check_programs "$root"
    check_man_pages "$root"
    # What dpkg-shlibdeps found in each program.
    tool_depends=$(dpkg-deb --field "$tool" Depends)
    sim_depends=$(dpkg-deb --field "$sim" Depends)
    for library in libcurl4 libssl3 libc6 libstdc++6; do
      [[ $tool_depends == *"$library"* ]] || fail "dorv's Depends lacks $library: $tool_depends"
    done
    [[ $tool_depends != *httplib* ]] || fail "dorv depends on cpp-httplib: $tool_depends"
    # The bash completion loads on demand through bash-completion.
    suggests=$(dpkg-deb --field "$tool" Suggests)
    [[ $suggests == bash-completion ]] || fail "dorv suggests '$suggests', not bash-completion"
    for library in libssl3 libc6 libstdc++6; do
      [[ $sim_depends == *"$library"* ]] || fail "dorv-sim's Depends lacks $library: $sim_depends"
    done
    for shell in bash zsh fish; do
      check_completions "$shell"
    done
    ;;
  *) fail "unknown check $what" ;;
esac
echo "PASS: $what"
