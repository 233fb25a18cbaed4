#!/usr/bin/env bash
# Builds everything and runs the whole test suite (the dev preset), first
# installing what the build and the tests need where it can (see
# tools/need.sh). The README's test command, and the first step of CI.
set -euo pipefail
cd "$(dirname "$0")"
source tools/need.sh
need g++ cmake make libgtest-dev mandoc libsimde-dev
# Every core for the build and the tests, unless told otherwise.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
cmake --workflow --preset dev
