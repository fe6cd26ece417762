#!/usr/bin/env bash
# Fails when a source file of the program outside net/ includes an OpenSSL header or zlib.h:
# TLS and compression live under the byte-stream seam, and the layers above see only the
# project's own types. Tests and their fakes may use both (a server for the client to meet).
top=${1:?source directory}
cd "$top" || exit 2
pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](openssl/|zlib\.h)'
dirs=()
for d in app core message news mail ui bench; do [ -d "$d" ] && dirs+=("$d"); done
hits=$(grep -rnE "$pattern" --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' \
        "${dirs[@]}" 2>/dev/null)
if [ -n "$hits" ]; then
    echo "OpenSSL or zlib headers outside net/:"
    echo "$hits"
    exit 1
fi
echo "no OpenSSL or zlib header outside net/"
