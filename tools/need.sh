# shellcheck shell=bash
# Sourced by demo.sh, test.sh and .ci/run: "need PACKAGE..." makes sure that
# the Debian packages named are installed before the script goes on.
#  - On Debian or Ubuntu it installs those that dpkg does not list as
#    installed, with apt-get, quietly: directly as root, through sudo
#    otherwise. Nothing happens when none is missing.
#  - On another system it cannot ask a package manager, so it looks for the
#    commands the packages give; when one is missing it says what to install
#    and stops the script. Libraries cannot be looked for this way: CMake
#    names any it does not find.

# What a package gives: "command|what it is" (no command for a library).
need_what() {
  case $1 in
  g++) echo "g++|a C++20 compiler, GCC 11 or later" ;;
  cmake) echo "cmake|CMake 3.25 or later" ;;
  libgtest-dev) echo "|GoogleTest, headers and libraries" ;;
  libbenchmark-dev) echo "|Google Benchmark, headers and libraries" ;;
  libsimde-dev) echo "|SIMDe's portable intrinsics, for the test of the AVX-512 kernels on any x86-64" ;;
  libclang-rt-14-dev) echo "|clang's sanitizer and libFuzzer runtimes" ;;
  mandoc) echo "mandoc|checks the manual pages" ;;
  clang) echo "clang++|clang 14 or later" ;;
  time) echo "/usr/bin/time|GNU time" ;;
  man-db) echo "man|man" ;;
  dpkg-dev) echo "dpkg-shlibdeps|finds a Debian package's dependencies" ;;
  g++-mingw-w64-x86-64-posix) echo "x86_64-w64-mingw32-g++-posix|mingw-w64's C++ compiler for 64-bit Windows, posix threads" ;;
  wine64) echo "wine|Wine, which runs 64-bit Windows programs" ;;
  googletest) echo "|GoogleTest's sources, which the cross builds compile" ;;
  g++-aarch64-linux-gnu) echo "aarch64-linux-gnu-g++|a C++ cross compiler for 64-bit ARM Linux" ;;
  g++-s390x-linux-gnu) echo "s390x-linux-gnu-g++|a C++ cross compiler for s390x Linux" ;;
  g++-powerpc64le-linux-gnu) echo "powerpc64le-linux-gnu-g++|a C++ cross compiler for little-endian POWER Linux" ;;
  g++-riscv64-linux-gnu) echo "riscv64-linux-gnu-g++|a C++ cross compiler for 64-bit RISC-V Linux" ;;
  g++-i686-linux-gnu) echo "i686-linux-gnu-g++|a C++ cross compiler for 32-bit x86 Linux" ;;
  g++-arm-linux-gnueabihf) echo "arm-linux-gnueabihf-g++|a C++ cross compiler for 32-bit ARM Linux (armhf)" ;;
  qemu-user) echo "qemu-aarch64|qemu-user, which runs other processors' programs" ;;
  emscripten) echo "emcc|Emscripten, which builds WebAssembly" ;;
  chromium) echo "chromium|Chromium, the browser the page is tested in" ;;
  nodejs) echo "node|Node.js, which runs the WebAssembly tools' tests" ;;
  *) echo "$1|$1" ;;
  esac
}

need_installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

need() {
  local pkg missing=()
  if command -v apt-get >/dev/null && command -v dpkg-query >/dev/null; then
    for pkg in "$@"; do
      need_installed "$pkg" || missing+=("$pkg")
    done
    ((${#missing[@]})) || return 0
    local as_root=""
    if ((EUID != 0)); then
      if ! command -v sudo >/dev/null; then
        echo "$0 needs ${missing[*]}; as root, run: apt-get install ${missing[*]}" >&2
        exit 1
      fi
      as_root=sudo
    fi
    echo "Installing ${missing[*]} ..."
    if ! $as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq ||
      ! $as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; then
      echo "$0: apt-get could not install ${missing[*]}" >&2
      exit 1
    fi
    return 0
  fi

  local what probe libraries=()
  for pkg in "$@"; do
    what=$(need_what "$pkg")
    probe=${what%%|*}
    if [[ -z $probe ]]; then
      libraries+=("$pkg: ${what#*|}")
    elif ! command -v "$probe" >/dev/null; then
      missing+=("$pkg: ${what#*|}")
    fi
  done
  ((${#missing[@]})) || return 0
  {
    echo "$0 needs these, and without apt-get it cannot install them here:"
    printf '  %s\n' "${missing[@]}"
    ((${#libraries[@]})) && printf '  %s (unless installed already)\n' "${libraries[@]}"
    echo "Install them with this system's package manager, then run $0 again."
  } >&2
  exit 1
}
