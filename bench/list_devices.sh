#!/usr/bin/env bash
# Times `korvia-cli list-devices` over the shipped device library and over a library of about
# 700 descriptions (the shipped files plus renamed copies), best and median of 20 runs each.
#   bench/list_devices.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
cli=$(realpath "$build/bin/korvia-cli")
here=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/shipped" "$scratch/large"
cp "$here"/devices/*.qdf "$scratch/shipped/"
cp "$here"/devices/*.qdf "$scratch/large/"
for f in "$here"/devices/*.qdf; do
  name=$(basename "$f" .qdf)
  cp "$f" "$scratch/large/${name}X.qdf"
done
measure() {
  local dir=$1 count
  count=$(ls "$dir"/*.qdf | wc -l)
  "$cli" list-devices --device-dir "$dir/" >/dev/null
  python3 - "$cli" "$dir/" "$count" <<'PY'
import statistics, subprocess, sys, time
cli, directory, count = sys.argv[1], sys.argv[2], sys.argv[3]
times = []
for _ in range(20):
    start = time.perf_counter()
    subprocess.run([cli, "list-devices", "--device-dir", directory], check=True,
                   stdout=subprocess.DEVNULL)
    times.append((time.perf_counter() - start) * 1000)
print(f"list-devices, {count} files: best {min(times):.1f} ms, median {statistics.median(times):.1f} ms")
PY
}
measure "$scratch/shipped"
measure "$scratch/large"
