#!/usr/bin/env bash
# Each case is one file holding one include line, in a tree of its own; the
# check must refuse exactly the lines against the layers.
# Usage: check_layers_test.sh <check_layers.sh> <layers file>
set -uo pipefail
check=${1:?usage: check_layers_test.sh <check_layers.sh> <layers file>}
layers=${2:?usage: check_layers_test.sh <check_layers.sh> <layers file>}
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

# expected | file | include line
cases=(
  'allowed|src/commands/update.cc|#include "zelmorasdkcore/errors.h"'
  'refused|src/commands/update.cc|#include "zelmorasdkcore/transport.h"'
  'refused|src/zelmorasdkcore/signer.cc|#include "dorv/version.h"'
  'allowed|src/zelmorasdkcore/signer_test.cc|#include "dorv/version.h"'
  'refused|src/json/value.cc|#include "zelmorasdkcore/errors.h"'
  'refused|src/api/client.cc|#include "commands/run_state.h"'
  'refused|src/commands/update.cc|#include "cli/command_tree.h"'
  'allowed|src/commands/update.cc|#include "cli/global_config.h"'
  'allowed|src/cli/main.cc|#include "zelmorasdkcore/errors.h"'
  'refused|src/cli/main.cc|#include <zelmorasdkcore/transport.h>'
  'refused|src/cli/main.cc|  #  include "zelmorasdkcore/transport.h"'
  'refused|src/cli/main.cc|#include "../zelmorasdkcore/errors.h"'
  'refused|src/cli/main.cc|#include "errors.h"'
  'allowed|src/cli/main.cc|#include <string>'
  'allowed|src/cli/main.cc|#include <CLI/CLI.hpp>'
  'allowed|src/cli/main.cc|#include "console/console.h"'
  'allowed|src/json/write.cc|#include "text/utf8.h"'
  'refused|src/text/utf8.cc|#include "json/value.h"'
  'allowed|src/api/answer_reading.cc|#include "api/answer_reading.h"'
  'refused|src/api/answer_reading.cc|#include "support/captured_stdout.h"'
  'allowed|src/api/answer_reading_test.cc|#include "support/captured_stdout.h"'
  'refused|src/api/answer_reading_test.cc|#include "commands/run_state.h"'
  'refused|src/api/answer_reading.cc|#include "src/zelmorasdkcore/signer.h"'
  'refused|src/tools/helper.cc|#include "json/value.h"'
)

failures=0
for entry in "${cases[@]}"; do
  IFS='|' read -r expected file line <<<"$entry"
  rm -rf "${tree:?}"/src
  mkdir -p "$tree/$(dirname "$file")"
  printf '%s\n' "$line" >"$tree/$file"
  if bash "$check" "$tree" "$layers" 2>/dev/null; then got=allowed; else got=refused; fi
  if [[ $got != "$expected" ]]; then
    echo "$file: '$line' was $got, should be $expected" >&2
    failures=$((failures + 1))
  fi
done
exit $((failures > 0))
