#!/usr/bin/env bash
# The page's build for the tests: scripts/build-web into this build's own folder (so that a developer's
# build-web is left alone). Skipped (77) where the toolchain is absent: Emscripten (Debian emscripten), acorn
# (node-acorn) or node; .ci/run installs all three.
#   build_site.sh SOURCE_DIR FOLDER
set -euo pipefail
source_dir=$1
folder=$2
missing=()
for tool in emcmake em++ node; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
[ -d /usr/share/nodejs/acorn ] || missing+=("acorn")
if [ ${#missing[@]} -gt 0 ]; then
    echo "skipped: the WebAssembly toolchain is not installed (missing ${missing[*]}; Debian: emscripten node-acorn)"
    exit 77
fi
# One build at a time in one folder, should two test runs share it.
exec 9>"$folder.lock"
flock 9
"$source_dir/scripts/build-web" "$folder"
