#!/bin/sh
# The end-to-end suite of a native build run against the WebAssembly tools
# under node: every output byte, message and status must be the native
# tools'. Builds the suite natively in BUILD (the host's compiler), with its
# tools' folder set to TOOLS (wrappers around web/node/run-tool.js), then
# runs it, leaving out the cases listed in excluded.txt with their reasons.
#   suite.sh SOURCE BUILD TOOLS
set -eu
source=$1
build=$2
tools=$3
# A native build of its own: the environment of the WebAssembly build's
# test step names no compiler.
env -u CC -u CXX cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBMPTOOLS_WERROR=ON \
  -DBMPTOOLS_TEST_TOOL_DIR="$tools" >"$build.log" 2>&1 || { cat "$build.log"; exit 1; }
cmake --build "$build" >>"$build.log" 2>&1 || { cat "$build.log"; exit 1; }
# The excluded cases as one pattern, each line's first word.
excluded=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$(dirname "$0")/excluded.txt" | awk '{print $1}' | paste -sd'|' -)
ctest --test-dir "$build" --output-on-failure --no-tests=error ${excluded:+-E "$excluded"}
