#!/usr/bin/env bash
# Fails when a source file of the program outside message/ includes a GMime or GLib header:
# MIME decoding lives in message/, and the layers above see decoded text and parts only.
top=${1:?source directory}
cd "$top" || exit 2
pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](gmime/|glib|gio/|gobject/)'
dirs=()
for d in app core net news mail ui bench; do [ -d "$d" ] && dirs+=("$d"); done
hits=$(grep -rnE "$pattern" --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' \
        "${dirs[@]}" 2>/dev/null)
hits+=$(grep -rnE "$pattern" --include='*.h' message 2>/dev/null)
if [ -n "$hits" ]; then
    echo "GMime or GLib headers outside message/ sources:"
    echo "$hits"
    exit 1
fi
echo "no GMime or GLib header outside message/ sources"
