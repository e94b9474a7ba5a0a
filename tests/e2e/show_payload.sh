#!/usr/bin/env bash
# The build puts the picture and the module at the very end of noctivane,
# and the module has the shape the show's player expects.
# Usage: show_payload.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
exe="$build/apps/noctivane"
picture="$build/payload/picture.raw"
module="$build/payload/murkeld.mod"
[ "$(stat -c %s "$picture")" = 64000 ] || { echo "picture is not 64000 bytes" >&2; exit 1; }
[ "$(stat -c %s "$module")" = 46332 ] || { echo "module is not 46332 bytes" >&2; exit 1; }
size=$(stat -c %s "$exe")
tail -c 110332 "$exe" | cmp -s - <(cat "$picture" "$module") || { echo "the payload is not at the end of $exe" >&2; exit 1; }
# Only once: the bytes before the payload are the program image, not another copy.
head -c $((size - 110332)) "$exe" | tail -c 46332 | cmp -s - "$module" && { echo "the payload was appended twice" >&2; exit 1; }
# No pixel uses index 239, which the rotation range begins with.
if od -An -v -tu1 "$picture" | tr -s ' ' '\n' | grep -qx 239; then echo "the picture uses index 239" >&2; exit 1; fi
info=$("$build/apps/modplay" --info "$module")
grep -q 'M.K.' <<<"$info" || { echo "$info" >&2; exit 1; }
grep -qi 'song length.*14' <<<"$info" || { echo "$info" >&2; exit 1; }
grep -qi 'patterns.*14' <<<"$info" || { echo "$info" >&2; exit 1; }
