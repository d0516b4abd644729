#!/usr/bin/env bash
# korvia-cli's bash completion against the built program: verbs, a verb's options and devices.
#   completion_test.sh KORVIA-CLI COMPLETION-FILE
set -uo pipefail
cli=$1
source "$2"
failures=0

# complete WORD... : the candidates for the last word, one line, sorted.
complete_words() {
  COMP_WORDS=("$cli" "$@")
  COMP_CWORD=$#
  _korvia_cli
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

expect() {
  local want=$1
  shift
  local got
  got=$(complete_words "$@")
  if [[ $got != "$want" ]]; then
    echo "FAIL: korvia-cli $* -> '$got', wanted '$want'"
    failures=$((failures + 1))
  fi
}

expect_has() {
  local want=$1
  shift
  local got
  got=" $(complete_words "$@") "
  if [[ $got != *" $want "* ]]; then
    echo "FAIL: korvia-cli $* -> '$got' lacks '$want'"
    failures=$((failures + 1))
  fi
}

expect "list-devices list-ports" "list-"
expect_has program ""
expect_has voltages ""
expect "--device --device-dir" program --dev
expect "--no-erase-before" program --no-er
expect "--erase-before --erase-regions" program --erase
expect "--device-dir --help --json" list-devices --
expect_has PIC16F84A program x.hex --device PIC16F8
expect_has PIC16F877A program x.hex --device PIC16F8
expect "COM1 COM2 COM3 COM4 COM5 COM6 COM7 COM8" erase --port CO
# The devices of another library named on the line.
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
: >"$dir/PIC99X1.qdf"
expect "PIC99X1" show-device --device-dir "$dir" --device PIC

exit $((failures > 0))
