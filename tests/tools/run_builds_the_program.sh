#!/usr/bin/env bash
# tools/run builds what it starts and nothing more: the program with its document reader and
# update helper, not the tests and benchmarks, which are as many steps again (a first start on a
# busy machine waited about an hour for them).
#
# tools/run runs here with a stand-in cmake (which notes what it was asked to build) and a
# stand-in program in a build folder of its own; then the real build folder's plan for the
# program is read (ninja -t commands): it builds the reader and the helper, and nothing of the
# tests or the benchmarks.
# usage: run_builds_the_program.sh <build folder> <folder for temporary files>
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
mkdir -p "$2"
work=$(mktemp -d "$2/run-builds-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

mkdir -p "$work/bin" "$work/build" "$work/home"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s/cmake-calls"\n' "$work" > "$work/bin/cmake"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" > "%s/program-args"\n' "$work" > "$work/build/kelbo"
chmod 755 "$work/bin/cmake" "$work/build/kelbo"
: > "$work/build/build.ninja"  # configured already

env PATH="$work/bin:$PATH" KELBO_BUILD="$work/build" HOME="$work/home" XDG_DATA_HOME="$work/home/data" \
  DISPLAY=:99 "$repo/tools/run" --minimized > "$work/run-output" 2>&1 || fail "tools/run failed: $(cat "$work/run-output")"
[ "$(cat "$work/cmake-calls")" = "--build $work/build --target kelbo" ] ||
  fail "tools/run asked cmake for: $(cat "$work/cmake-calls")"
[ "$(cat "$work/program-args")" = "--minimized" ] || fail "the program was started with: $(cat "$work/program-args")"
[ -f "$work/home/data/applications/com.quorvane.kelbo.desktop" ] || fail "the desktop entry was not installed"

# What building the program takes, from nothing.
ninja -C "$build" -t commands kelbo > "$work/commands"
grep -q -- '-o kelbo-extract ' "$work/commands" || fail "the program's build leaves out its document reader"
grep -q -- '-o kelbo-install-update ' "$work/commands" || fail "the program's build leaves out its update helper"
if grep -E 'kelbo_tests|kelbo_bench|kelbo-test-build|/tests/|/bench/' "$work/commands" > "$work/extra"; then
  fail "the program's build takes steps of the tests or benchmarks: $(head -3 "$work/extra")"
fi
echo "tools/run builds the program in $(wc -l < "$work/commands") steps, and nothing of the tests or benchmarks"
