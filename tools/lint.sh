#!/usr/bin/env bash
# Static analysis of the tools' code: clang-tidy (checks in .clang-tidy, flags
# from the dev build's compile_commands.json) and cppcheck. Fails on any
# finding.
#
#   tools/lint.sh [--format]    --format: also require clang-format's layout
set -euo pipefail
cd "$(dirname "$0")/.."

check_format=0
for arg in "$@"; do
  case $arg in
  --format) check_format=1 ;;
  *) echo "usage: tools/lint.sh [--format]" >&2; exit 2 ;;
  esac
done

dirs=(common talven korvane mirtok)
mapfile -t sources < <(find "${dirs[@]}" -name '*.cpp' | sort)
status=0

# The dev preset's build dir (or LINT_BUILD_DIR), configured, not built, when missing.
build=${LINT_BUILD_DIR:-build/dev}
[[ -f $build/compile_commands.json ]] || cmake --preset dev >/dev/null

echo "clang-tidy: ${#sources[@]} files"
if ! printf '%s\n' "${sources[@]}" |
    xargs -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet 2>/dev/null; then
  echo "clang-tidy: findings above" >&2
  status=1
fi

echo "cppcheck"
# Not findings: ~HostSystem closing its own files calls its own close() and
# flush_console() on purpose, not a derived one's; and readdir_r, which the
# portability check suggests, is deprecated, while the tools are single-threaded.
if ! cppcheck --enable=warning,performance,portability --error-exitcode=1 --inline-suppr --quiet \
    --std=c++20 --library=posix "${dirs[@]/#/-I}" \
    --suppress=virtualCallInConstructor:common/host_system.hpp --suppress=readdirCalled \
    "${dirs[@]}"; then
  echo "cppcheck: findings above" >&2
  status=1
fi

if ((check_format)); then
  echo "clang-format"
  mapfile -t all < <(find "${dirs[@]}" tests fuzz -name '*.cpp' -o -name '*.hpp' | sort)
  clang-format --dry-run -Werror "${all[@]}" || status=1
fi

exit "$status"
