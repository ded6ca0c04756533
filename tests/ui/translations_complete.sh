#!/usr/bin/env bash
# Every text the user sees is translated: lupdate, run over the sources into copies of the committed
# translations, changes none of them (no text is new, changed or gone), and no translation holds an
# unfinished text. The template is kept up to date the same way.
#   translations_complete.sh <lupdate> <translations folder> <lupdate options...> -- <sources...>
set -u
lupdate=$1
folder=$2
shift 2
options=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    options+=("$1")
    shift
done
shift

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$folder"/*.ts "$scratch"/
"$lupdate" "${options[@]}" "$@" -ts "$scratch"/*.ts >"$scratch/lupdate.log" 2>&1 ||
    { cat "$scratch/lupdate.log"; echo "FAILED: lupdate"; exit 1; }

status=0
for file in "$folder"/*.ts; do
    name=$(basename "$file")
    if ! cmp -s "$file" "$scratch/$name"; then
        echo "FAILED: $name is not up to date with the sources:"
        diff -u "$file" "$scratch/$name" | head -n 60
        status=1
    fi
    if [ "$name" != quavella.ts ] && grep -q 'type="unfinished"' "$scratch/$name"; then
        echo "FAILED: $name has texts without a translation:"
        grep -B3 'type="unfinished"' "$scratch/$name" | grep '<source>' | head -n 20
        status=1
    fi
done
[ $status -eq 0 ] || echo "Regenerate with: cmake --build <build folder> --target update_translations, then translate."
[ $status -eq 0 ] && echo "$(ls "$folder"/*.ts | wc -l) translation files up to date, every text translated"
exit $status
