#!/bin/bash
# korvia-cli hex-copy against srec_cat on the same 30,000-line PIC18 file, run in turn so that
# both see the same machine: the median wall time of each, their ratio, and the peak resident
# memory of each (GNU time).
#   bench/hex_copy_vs_srec.sh [BUILD_DIR] [RUNS]      (defaults: build, 21)
# Needs srec_cat (Debian package srecord) and /usr/bin/time (Debian package time).
set -euo pipefail
build=${1:-build}
runs=${2:-21}
cli="$build/bin/korvia-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bench/hex_bench" --write-sample "$work"
in="$work/sample.hex"
echo "input: $(wc -l <"$in") lines, $(wc -c <"$in") bytes"

korvia() { "$cli" hex-copy --device PIC18BENCH --device-dir "$work" "$in" "$work/korvia.hex"; }
srec() { srec_cat "$in" -intel -o "$work/srec.hex" -intel; }

# Seconds, with milliseconds, of one run (the output file removed beforehand, untimed).
timed() {
  rm -f "$work/korvia.hex" "$work/srec.hex"
  local TIMEFORMAT=%3R
  { time "$1" >/dev/null 2>&1; } 2>&1
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

korvia && srec  # warm the file cache
: >"$work/korvia.times"
: >"$work/srec.times"
for _ in $(seq "$runs"); do
  timed korvia >>"$work/korvia.times"
  timed srec >>"$work/srec.times"
done
k=$(median <"$work/korvia.times")
s=$(median <"$work/srec.times")

peak() {  # peak resident set of one run, in KiB
  rm -f "$work/korvia.hex" "$work/srec.hex"
  /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null 2>&1
  cat "$work/peak"
}
km=$(peak "$cli" hex-copy --device PIC18BENCH --device-dir "$work" "$in" "$work/korvia.hex")
sm=$(peak srec_cat "$in" -intel -o "$work/srec.hex" -intel)

printf '%-28s %10s %14s\n' "command ($runs runs)" "median s" "peak KiB"
printf '%-28s %10s %14s\n' "korvia-cli hex-copy" "$k" "$km"
printf '%-28s %10s %14s\n' "srec_cat -intel -o -intel" "$s" "$sm"
awk -v k="$k" -v s="$s" 'BEGIN { if (k > 0) printf "srec_cat / korvia-cli: %.1fx\n", s / k }'
