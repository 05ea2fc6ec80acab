#!/usr/bin/env bash
# Times gridprep and valcount on a 4096 x 4096 byte class map and a float
# surface with millions of distinct values; prints one row per run.
# Usage: bench/gridprep/run.sh [build-dir]
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" <<'PY'
import array, random, sys
random.seed(1)
n = 4096 * 4096
d = sys.argv[1]
open(d + "/classes.u8", "wb").write(bytes(random.randrange(20) for _ in range(n)))
open(d + "/surface.f32", "wb").write(
    array.array("f", (random.uniform(-5e6, 5e6) for _ in range(n))).tobytes())
PY
row() {
  local name=$1
  shift
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  printf '%-28s %8.3f s\n' "$name" "$(echo "$end - $start" | bc)"
}
cd "$work"
row "read classes.u8 (cat)" cat classes.u8
row "gridprep 8-bit, mode 2" "$root/$build/gridprep/gridprep" classes.u8 1 4096 4096 "0 3" "-1" out.u8 2
row "valcount 8-bit, image" "$root/$build/valcount/valcount" classes.u8 4096 4096 1 out.u8
row "gridprep float, mode 1" "$root/$build/gridprep/gridprep" surface.f32 4 4096 4096 "0" "" list.txt 1
row "valcount float, image" "$root/$build/valcount/valcount" surface.f32 4096 4096 4 out.u8
