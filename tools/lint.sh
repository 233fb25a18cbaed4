#!/usr/bin/env bash
# Static analysis of the tools' code and of their tests, fuzz targets and
# benchmarks: clang-tidy (checks in .clang-tidy, flags from the builds'
# compile_commands.json) and cppcheck; and shellcheck on every shell script.
# Fails on any finding, and on any file clang-tidy cannot check.
#
#   tools/lint.sh [--format]    --format: also require clang-format's layout
#
# LINT_BUILD_DIR names the dev build to take flags from (build/dev), and
# LINT_JOBS how many files are checked at once (all cores).
set -euo pipefail
cd "$(dirname "$0")/.."

check_format=0
for arg in "$@"; do
  case $arg in
  --format) check_format=1 ;;
  *) echo "usage: tools/lint.sh [--format]" >&2; exit 2 ;;
  esac
done

product=(text system format cli pass cpu talven korvane mirtok)
dirs=("${product[@]}" tests fuzz bench)
includes=(text/include system/include system/src format/include cli/include pass/include cpu/include
          talven korvane mirtok tests/support tests/reference tests/unit fuzz)
jobs=${LINT_JOBS:-$(nproc)}
# Each system's own files are checked with that system's build flags.
windows_sources=(system/src/win32/os_win32.cpp tests/support/processes_win32.cpp)
emscripten_sources=(system/src/emscripten/os_emscripten.cpp)
mapfile -t sources < <(find "${product[@]}" tests fuzz -name '*.cpp' ! -name '*_win32.cpp' ! -name '*_emscripten.cpp' |
  sort)
# The benchmarks are built by the bench preset alone.
mapfile -t bench_sources < <(find bench -name '*.cpp' -o -name '*.c' | sort)
status=0

# Only clang-tidy's count of the warnings it generated is dropped: its own
# errors (a file it cannot parse, a flag it does not know) stay in sight.
drop_counts() { grep -Ev '^[0-9]+ warnings?( and [0-9]+ errors?)? generated\.$' || true; }

# tidy BUILD_DIR [CLANG_TIDY_ARGUMENT...] -- FILE...: every file, several at once.
tidy() {
  local build=$1 args=()
  shift
  while [[ $1 != -- ]]; do args+=("$1"); shift; done
  shift
  echo "clang-tidy: $# files"
  if ! printf '%s\n' "$@" | xargs -P "$jobs" -n 1 clang-tidy -p "$build" --quiet "${args[@]}" 2>&1 | drop_counts; then
    echo "clang-tidy: findings above" >&2
    status=1
  fi
}

# A build dir configured, not built, when missing.
configured() {
  [[ -f $2/compile_commands.json ]] || cmake --preset "$1" >/dev/null
}

build=${LINT_BUILD_DIR:-build/dev}
configured dev "$build"
# The GCC builds' commands may carry GCC's own warning options (cpu/CMakeLists.txt).
tidy "$build" --extra-arg=-Wno-unknown-warning-option -- "${sources[@]}"
configured bench build/bench
tidy build/bench -- "${bench_sources[@]}"

# The Windows files with the windows preset's flags, for mingw-w64's target,
# and the cross compiler's own C++ headers, which clang does not find alone.
cross=x86_64-w64-mingw32-g++-posix
if command -v "$cross" >/dev/null; then
  configured windows build/windows
  windows_args=(--extra-arg-before=--target=x86_64-w64-mingw32 --extra-arg=-nostdinc++)
  while read -r dir; do windows_args+=("--extra-arg=-isystem$dir"); done < <(
    "$cross" -E -x c++ - -v </dev/null 2>&1 | sed -n '/<...> search starts/,/End of search/p' | sed -n 's|^ \(/.*/c++.*\)|\1|p')
  tidy build/windows "${windows_args[@]}" -- "${windows_sources[@]}"
else
  echo "clang-tidy: ${windows_sources[*]} not checked: no $cross (g++-mingw-w64-x86-64-posix)"
fi

# The Emscripten file with the web preset's flags, for its target and its
# own system headers.
emscripten=/usr/share/emscripten
if [[ -d $emscripten/cache/sysroot ]]; then
  configured web build/web
  tidy build/web --extra-arg=--target=wasm32-unknown-emscripten --extra-arg=--sysroot=$emscripten/cache/sysroot \
    --extra-arg=-isystem$emscripten/cache/sysroot/include/c++/v1 -- "${emscripten_sources[@]}"
else
  echo "clang-tidy: ${emscripten_sources[*]} not checked: no $emscripten (emscripten)"
fi

echo "cppcheck"
# Not findings: ~HostSystem closing its own files calls its own close() and
# flush_console() on purpose, not a derived one's; and readdir_r, which the
# portability check suggests, is deprecated, while a folder is only ever listed by one thread.
if ! cppcheck --enable=warning,performance,portability --error-exitcode=1 --inline-suppr --quiet -j "$jobs" \
    --std=c++20 --library=posix --library=googletest "${includes[@]/#/-I}" \
    --suppress=virtualCallInConstructor:system/include/system/host_system.hpp --suppress=readdirCalled \
    "${dirs[@]}"; then
  echo "cppcheck: findings above" >&2
  status=1
fi

# Every shell script, npm's packages aside: named *.sh, or an executable file
# that starts with a shell's #! line. -x follows the files they source.
mapfile -t scripts < <(
  find . \( -name build -o -name '.git' -o -name node_modules \) -prune -o -type f \( -name '*.sh' -o -perm -u=x \) -print | sort |
    while read -r file; do
      if [[ $file == *.sh ]] || head -n 1 "$file" | grep -qE '^#!.*[/ ](ba|da)?sh$'; then echo "${file#./}"; fi
    done)
echo "shellcheck: ${#scripts[@]} scripts"
if ! shellcheck -x "${scripts[@]}"; then
  echo "shellcheck: findings above" >&2
  status=1
fi

if ((check_format)); then
  echo "clang-format"
  mapfile -t all < <(find "${dirs[@]}" -name '*.cpp' -o -name '*.hpp' -o -name '*.c' | sort)
  clang-format --dry-run -Werror "${all[@]}" || status=1
fi

exit "$status"
