#!/usr/bin/env bash
# Fails, naming each file and line, when a C++ source of the tree is not laid
# out as .clang-format says. Usage: check_format.sh SOURCE_DIR
set -euo pipefail
cd "$1"
command -v clang-format >/dev/null || {
  echo "clang-format is not installed (scripts/setup installs it)" >&2
  exit 1
}
find src sim tests fuzz bench -type f \( -name '*.cc' -o -name '*.h' \) -print0 |
  sort -z | xargs -0 clang-format --dry-run -Werror
