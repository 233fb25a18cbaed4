#!/usr/bin/env bash
# Makes the page's zip with CPack from the web preset's build (built first
# when it is not), unpacks it into a scratch folder and checks what a user
# gets: the page as one file, the very page the browser test drove (it needs
# no other file, and opens from disk), its README and its picture, every
# link of the README leading into the zip or out to the web, and the
# licence. Needs cmake, emscripten and node.
set -euo pipefail
cd "$(dirname "$0")/.."
source packaging/package.sh
root=$PWD
build="$root/build/web"

make_package web ZIP 'bmptools-*-web.zip'
zip=$package
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && cmake -E tar xf "$zip")
# One folder, named as the zip is.
unpacked="$scratch/$(basename "$zip" .zip)"
[[ -d $unpacked ]] || fail "the zip holds no folder $(basename "$unpacked")"
listing=$(cd "$scratch" && find . -type f | sed "s|^./$(basename "$unpacked")/|./|" | sort | tr '\n' ' ')
[[ $listing == "./LICENSE.txt ./README.md ./bmptools.html ./web-page.png " ]] || fail "the zip holds $listing"
cmp -s "$unpacked/bmptools.html" "$build/web/page/index.html" || fail "bmptools.html is not the page the build made"
cmp -s "$unpacked/LICENSE.txt" LICENSE || fail "LICENSE.txt is not the licence"
# The page names no other file: no src or href but its own parts.
if grep -oE '(src|href)="[^"#][^"]*"' "$unpacked/bmptools.html" | grep -v '^src="blob:' >/dev/null; then
  fail "the page refers to other files: $(grep -oE '(src|href)="[^"#][^"]*"' "$unpacked/bmptools.html" | head -3)"
fi
check_links "$unpacked" "$unpacked/README.md"
echo "ok: $(basename "$zip"): the page ($(stat -c %s "$unpacked/bmptools.html") bytes), its README and the licence"
