#!/usr/bin/env bash
# The Debian package, unpacked into a scratch root: what it holds, what it depends on, and that
# korvia-cli lists the devices, and korvia-cli and korvia program a simulated programmer from there.
#   package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null || exit 77

work=$(mktemp -d)
sim_pid=""
cleanup() {
  if [[ -n $sim_pid ]] && kill -0 "$sim_pid" 2>/dev/null; then kill "$sim_pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack could not build the package"; }
deb=$(ls "$work"/out/*.deb)
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"
root=$work/root/usr

for file in bin/korvia bin/korvia-cli bin/korvia-sim bin/korvia-installer \
  lib/korvia/libkorvia-portio.so lib/korvia/libkorvia-portio-sim.so \
  share/korvia/PIC16F877A.qdf share/korvia/Korvia.htm share/korvia/readme.txt \
  share/applications/korvia.desktop share/icons/hicolor/scalable/apps/korvia.svg \
  share/metainfo/org.korvia.Korvia.metainfo.xml share/man/man1/korvia-cli.1.gz \
  share/man/man8/korvia-installer.8.gz share/bash-completion/completions/korvia-cli \
  lib/udev/rules.d/70-korvia.rules lib/modules-load.d/korvia.conf; do
  [[ -f $root/$file ]] || fail "the package lacks /usr/$file"
done

# Manual pages compressed as Debian policy asks (gzip -9n: no file name, no time stamp), each one
# the page the build wrote, and none left uncompressed.
for page in "$root"/share/man/man*/*; do
  [[ $page == *.gz ]] || fail "uncompressed manual page ${page#"$work/root"}"
  gzip -t "$page" || fail "damaged ${page#"$work/root"}"
  header=$(od -An -tx1 -N8 "$page" | tr -d ' \n')
  [[ ${header:0:6} == 1f8b08 ]] || fail "${page#"$work/root"} is not gzip data"
  (( (0x${header:6:2} & 0x08) == 0 )) || fail "${page#"$work/root"} keeps a file name (not -n)"
  [[ ${header:8:8} == 00000000 ]] || fail "${page#"$work/root"} keeps a time stamp (not -n)"
  name=$(basename "$page" .gz)
  zcat "$page" | cmp -s - "$build/man/$name" || fail "$name.gz is not the page the build wrote"
done

# The firmware files built for the update tests are stand-ins, not a programmer's firmware: a
# user who updated a programmer with one would lose the programmer. Only the sample ships.
hex_files=$(cd "$work/root" && find . -iname '*.hex' | sort)
[[ $hex_files == ./usr/share/korvia/samples/blink16f877a.hex ]] ||
  fail "HEX files in the package other than the sample: $hex_files"
grep -q 'TAG+="uaccess"' "$root/lib/udev/rules.d/70-korvia.rules" || fail "rules without uaccess"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libqt6widgets6 libqt6svg6; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
grep -q 'udevadm control --reload' "$work/control/postinst" || fail "postinst does not reload udev"

# The programs find their files from where they are: nothing of the build tree is used.
devices=$("$root/bin/korvia-cli" list-devices)
grep -qx PIC16F877A <<<"$devices" || fail "list-devices from the package: $devices"

"$root/bin/korvia-sim" --device PIC16F877A --dump "$work/chip.hex" --link "$work/com1" \
  >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 100); do [[ -s $work/sim.out ]] && break; sleep 0.1; done
[[ -s $work/sim.out ]] || fail "korvia-sim did not start: $(cat "$work/sim.err")"
firmware=$source/samples/blink16f877a.hex
KORVIA_COM_SCAN=0 KORVIA_COM1="$work/com1" timeout 120 \
  "$root/bin/korvia-cli" program "$firmware" --device PIC16F877A --port COM1 ||
  fail "korvia-cli program from the package failed"
# The application too, unattended, on the same simulated programmer.
KORVIA_COM_SCAN=0 KORVIA_COM1="$work/com1" QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work" \
  timeout 120 "$root/bin/korvia" -n -q2 -a8 -dPIC16F877A -p -x "$firmware" >"$work/korvia.log" 2>&1 ||
  { cat "$work/korvia.log"; fail "korvia from the package did not program"; }
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
sim_pid=""
"$source/scripts/hex-contains" "$work/chip.hex" "$firmware" >/dev/null ||
  fail "the simulated chip does not hold the firmware"
echo "package $(basename "$deb") unpacks and programs"
