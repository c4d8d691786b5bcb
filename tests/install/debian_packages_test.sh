#!/usr/bin/env bash
# The Debian packages as dpkg-buildpackage makes them. Usage:
#   debian_packages_test.sh SOURCE_DIR
# The source package is built from a copy of SOURCE_DIR's files (as git sees
# them: tracked or new, not ignored), and the binary packages from it, with the
# tests of the source tree. A second build from another copy, in a directory of
# another name and length, later, with another umask, time zone and locale and
# without the tests (nocheck), must give byte-identical packages. lintian finds
# no error and no warning in either .changes, and the packages, unpacked, hold
# what a user needs (installed_tree_test.sh packages). DORV_JOBS: how many jobs
# each build runs (the processors this one may use unless given).
set -euo pipefail
source=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
jobs=${DORV_JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

copy_sources() {
  mkdir -p "$1"
  (cd "$source" && git ls-files -z --cached --others --exclude-standard --deduplicate) |
    while IFS= read -r -d '' file; do
      [[ -e $source/$file ]] && printf '%s\0' "$file"
    done |
    tar -C "$source" --null -T - -c | tar -C "$1" -x
}

# Runs dpkg-buildpackage with ARGS in DIR, its log kept in DIR/../build.log.
build() {
  local dir=$1
  shift
  (cd "$dir" && dpkg-buildpackage -us -uc -J"$jobs" "$@") >"$dir/../build.log" 2>&1 ||
    fail "dpkg-buildpackage $* in $dir:"$'\n'"$(tail -n 60 "$dir/../build.log")"
}

version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
started=$SECONDS

# The source package, and the binary packages built from it with the tests.
copy_sources "$work/first/dorv"
build "$work/first/dorv" -S
(cd "$work/first" && dpkg-source -x "dorv_$version.dsc" "dorv-$version") >"$work/unpack.log" 2>&1 ||
  fail "dpkg-source -x: $(cat "$work/unpack.log")"
build "$work/first/dorv-$version" -b
echo "first build (source, binaries, tests): $((SECONDS - started)) s"

# The same commit elsewhere, later and otherwise.
started=$SECONDS
second=$work/second/a/much/longer/path/to/another/copy/dorv
copy_sources "$second"

(umask 0002 && TZ=Asia/Shanghai LC_ALL=C DEB_BUILD_OPTIONS=nocheck build "$second" -b)
echo "second build (binaries, nocheck): $((SECONDS - started)) s"

sums() { (cd "$1" && sha256sum -- *.deb); }
echo "sha256sum of the first build | of the second"
paste -d'|' <(sums "$work/first") <(sums "$second/..")
if [[ $(sums "$work/first") != "$(sums "$second/..")" ]]; then
  for deb in "$work/first"/*.deb; do
    cmp -s "$deb" "$second/../${deb##*/}" && continue
    echo "${deb##*/}: what differs (the first build, then the second)"
    diff <(dpkg-deb -c "$deb" && dpkg-deb -I "$deb") \
      <(dpkg-deb -c "$second/../${deb##*/}" && dpkg-deb -I "$second/../${deb##*/}") || true
  done
  fail "the two builds differ"
fi
for package in dorv dorv-sim dorv-dbgsym dorv-sim-dbgsym; do
  [[ -f $work/first/${package}_${version}_$(dpkg-architecture -q DEB_HOST_ARCH).deb ]] ||
    fail "no package $package"
done

for changes in "$work/first/dorv_${version}_source.changes" \
  "$work/first/dorv_${version}_$(dpkg-architecture -q DEB_HOST_ARCH).changes"; do
  echo "lintian ${changes##*/}:"
  status=0
  lintian --fail-on error,warning --pedantic --display-info "$changes" || status=$?
  [[ $status -eq 0 ]] || fail "lintian on ${changes##*/} (status $status)"
done

bash "$here/installed_tree_test.sh" packages "$work/first" "$version"
