#!/usr/bin/env bash
# The user guide's pictures: the windows render offscreen, every window has its picture in
# docs/guide, and every picture a guide page shows is there.
#   guide_pictures_test.sh PICTURE-PROGRAM BIN-DIR SOURCE-DIR
set -uo pipefail
program=$1
bin=$2
source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

QT_QPA_PLATFORM=offscreen timeout 60 "$program" "$work" "$bin" "$source/samples/blink16f877a.hex" \
  >/dev/null 2>&1 || fail "the picture program failed"
[[ -s $work/pictures.txt ]] || fail "no pictures listed"
while IFS=$'\t' read -r name caption; do
  size=$(stat -c %s "$work/$name" 2>/dev/null || echo 0)
  ((size > 1000)) || fail "$name ($caption) is missing or blank"
  [[ -f $source/docs/guide/$name ]] ||
    fail "the guide has no picture of '$caption': run scripts/guide-pictures"
done <"$work/pictures.txt"

for page in "$source"/docs/*.htm; do
  for picture in $(grep -o 'src="guide/[^"]*"' "$page" | sed 's/src="//; s/"$//'); do
    [[ -f $source/docs/$picture ]] || fail "$(basename "$page") shows $picture, which is missing"
  done
done
exit $((failures > 0))
