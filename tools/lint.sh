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

dirs=(text system format pass talven korvane mirtok)
includes=(text/include system/include system/src format/include pass/include talven korvane mirtok)
# Each system's own file is checked with that system's build flags.
windows_sources=(system/src/win32/os_win32.cpp)
mapfile -t sources < <(find "${dirs[@]}" -name '*.cpp' ! -name os_win32.cpp | sort)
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

# The Windows file with the windows preset's flags, for mingw-w64's target,
# and the cross compiler's own C++ headers, which clang does not find alone.
cross=x86_64-w64-mingw32-g++-posix
if command -v "$cross" >/dev/null; then
  windows_build=build/windows
  [[ -f $windows_build/compile_commands.json ]] || cmake --preset windows >/dev/null
  windows_args=(--extra-arg-before=--target=x86_64-w64-mingw32 --extra-arg=-nostdinc++)
  while read -r dir; do windows_args+=("--extra-arg=-isystem$dir"); done < <(
    "$cross" -E -x c++ - -v </dev/null 2>&1 | sed -n '/<...> search starts/,/End of search/p' | sed -n 's|^ \(/.*/c++.*\)|\1|p')
  echo "clang-tidy: ${#windows_sources[@]} Windows file"
  if ! clang-tidy -p "$windows_build" --quiet "${windows_args[@]}" "${windows_sources[@]}" 2>/dev/null; then
    echo "clang-tidy: findings above" >&2
    status=1
  fi
else
  echo "clang-tidy: ${windows_sources[*]} not checked: no $cross (g++-mingw-w64-x86-64-posix)"
fi

echo "cppcheck"
# Not findings: ~HostSystem closing its own files calls its own close() and
# flush_console() on purpose, not a derived one's; and readdir_r, which the
# portability check suggests, is deprecated, while a folder is only ever listed by one thread.
if ! cppcheck --enable=warning,performance,portability --error-exitcode=1 --inline-suppr --quiet \
    --std=c++20 --library=posix "${includes[@]/#/-I}" \
    --suppress=virtualCallInConstructor:system/include/system/host_system.hpp --suppress=readdirCalled \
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
