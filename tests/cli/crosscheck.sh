#!/bin/sh
# Copies each assembler-built fixture with korvia-cli hex-copy and compares the copy with the
# original, region by region, with srec_cmp (Debian package srecord). Exit 77 (skipped) when
# srec_cmp is not installed.
#   crosscheck.sh KORVIA_CLI FIXTURE_DIR
set -u
cli=$1
fixtures=$2
command -v srec_cmp >/dev/null 2>&1 || { echo "srec_cmp not found: install srecord"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# HEX byte ranges of each device's regions (code, data EEPROM, user ID, configuration).
regions_PIC16F84A="0 0x800 0x4200 0x4280 0x4000 0x4008 0x400E 0x4010"
regions_PIC16F877A="0 0x4000 0x4200 0x4400 0x4000 0x4008 0x400E 0x4010"
regions_PIC18F4550="0 0x8000 0xF00000 0xF00100 0x200000 0x200008 0x300000 0x30000E"

# check FIXTURE DEVICE [PARTNERS...]: PARTNERS are srec generators for the bytes the copy adds
# as the other half of a word (or EEPROM pair) of which the assembler wrote only one byte.
check() {
  fixture=$1
  device=$2
  shift 2
  eval "regions=\$regions_$device"
  in="$fixtures/$fixture"
  for mode in plain rambler; do
    out="$work/$mode-$fixture"
    flag=""
    [ "$mode" = rambler ] && flag="--rambler"
    if ! "$cli" hex-copy --device "$device" --device-dir "$fixtures/devices" $flag \
        "$in" "$out"; then
      echo "FAIL: hex-copy $flag $fixture"
      failures=$((failures + 1))
      continue
    fi
    # The Rambler block and the ;Processor= line are comments to srec_cat; it says so.
    # shellcheck disable=SC2086
    if srec_cmp '(' "$in" -intel -crop $regions "$@" ')' \
        "$out" -intel -crop $regions 2>"$work/cmp.err"; then
      echo "ok: $fixture ($mode) equals its copy over the $device regions"
    else
      echo "FAIL: $fixture ($mode) differs from its copy:"
      grep -v 'ignoring garbage lines' "$work/cmp.err"
      failures=$((failures + 1))
    fi
    sum_in=$("$cli" checksum --device "$device" --device-dir "$fixtures/devices" "$in")
    sum_out=$("$cli" checksum --device "$device" --device-dir "$fixtures/devices" "$out")
    if [ "$sum_in" != "$sum_out" ]; then
      echo "FAIL: checksum of $fixture ($mode) $sum_in, of its copy $sum_out"
      failures=$((failures + 1))
    fi
  done
}

check pic16f84a-inhx8m.hex PIC16F84A
check pic16f84a-inhx32.hex PIC16F84A
check pic16f877a-inhx8m.hex PIC16F877A
check pic16f877a-inhx32.hex PIC16F877A
# The assembler leaves out the unimplemented configuration bytes 0x300004 and 0x300007, which the
# copy holds at their base value 0xFF, and the data EEPROM ends on an odd byte at 0xF00008.
check pic18f4550-inhx32.hex PIC18F4550 \
  -generate 0x300004 0x300005 -constant 0xFF \
  -generate 0x300007 0x300008 -constant 0xFF \
  -generate 0xF00009 0xF0000A -constant 0xFF

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
