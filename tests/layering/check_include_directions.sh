#!/usr/bin/env bash
# Fails when a source file includes a project header from a folder above its own or beside
# it: core <- net, message <- news, mail <- ui <- app, with news and mail side by side. A
# folder's tests may include what the folder may, plus the shared test helpers.
top=${1:?source directory}
cd "$top" || exit 2

# The project folders each folder may include from, besides its own.
declare -A allowed=(
    [core]=""
    [net]="core"
    [message]="core"
    [news]="core net message"
    [mail]="core net message"
    [ui]="core net message news mail resources"
    [app]="core net message news mail resources ui"
)
# Test helpers, allowed in every folder's tests (the fakes themselves stand on core only).
test_helpers="fakes servers"
allowed[tests/fakes]="core"

failures=0
check() {  # check <folder to scan> <rules of this folder> <extra allowed folders>
    local dir=$1 rules=$2 extra=$3 file number text target
    [ -d "$dir" ] || return 0
    while IFS=: read -r file number text; do
        target=$(sed -E 's@^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^/"]*)/.*@\1@' <<<"$text")
        case " $rules ${allowed[$rules]} $extra " in
            *" $target "*) ;;
            *)
                echo "$file:$number: $rules may not include $target/: $text"
                failures=$((failures + 1))
                ;;
        esac
    done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(core|net|message|news|mail|ui|app|resources)/' \
        --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' "$dir")
}

for folder in core net message news mail ui app; do
    check "$folder" "$folder" ""
    check "tests/$folder" "$folder" "$test_helpers"
done
check tests/fakes tests/fakes ""

if [ "$failures" -gt 0 ]; then
    echo "$failures include(s) against the direction of the layers"
    exit 1
fi
echo "every include points down the layers"
