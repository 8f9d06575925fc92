#!/usr/bin/env bash
# The rooms' unit tests compiled to WebAssembly (by scripts/build-web) and run under node: the same tests, the
# other C++ library (Emscripten's libc++ and musl instead of libstdc++ and glibc). Skipped (77) where node or
# the WebAssembly build is absent (the toolchain missing: web.build skipped too).
#   wasm_units.sh FOLDER
set -euo pipefail
folder=$1
if ! command -v node >/dev/null || [ ! -f "$folder/cmake/base_tests.js" ]; then
    echo "skipped: node or the WebAssembly build is not there (see web.build)"
    exit 77
fi
status=0
for program in "$folder"/cmake/*_tests.js; do
    echo "== $(basename "$program" .js) (WebAssembly)"
    # Node 20's fetch would be taken for the module's loader, which reads the .wasm beside it from disk instead.
    (cd "$(dirname "$program")" && node --no-experimental-fetch "$program") || status=1
done
exit $status
