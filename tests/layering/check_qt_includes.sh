#!/usr/bin/env bash
# Fails when a source file outside ui/ and app/ includes a Qt header; the protocol, file
# and state code must stay plain C++ so it is testable without a display.
top=${1:?source directory}
cd "$top" || exit 2
pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](Q[A-Za-z0-9_]*|Qt[A-Za-z0-9_]*/[^>"]*)[>"]'
hits=$(grep -rnE "$pattern" --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' \
        core net message news mail bench tests/core tests/net tests/message tests/news tests/mail tests/fakes tests/fuzz 2>/dev/null)
if [ -n "$hits" ]; then
    echo "Qt headers outside ui/ and app/:"
    echo "$hits"
    exit 1
fi
echo "no Qt header outside ui/ and app/"
