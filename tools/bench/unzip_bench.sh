#!/usr/bin/env bash
# Unpacking a game package: tocata-tool unpack against bsdtar -xf and unzip -q, in one run.
# Makes a ~1 GiB zip of ~2000 files (mixed compressible and random content) in a temporary
# folder, unpacks it 3 times with each tool, prints the median times and the ratios to bsdtar,
# and deletes everything it made.
# Usage: tools/bench/unzip_bench.sh [path/to/tocata-tool]
set -euo pipefail
tool=${1:-"$(dirname "$0")/../../build/bin/tocata-tool"}
tool=$(readlink -f "$tool")
work=$(mktemp -d /tmp/tocata-unzip-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 - "$work/src/tocata" <<'PY'
import os, random, sys
root = sys.argv[1]
random.seed(7)
total = 0
for i in range(2000):
    d = os.path.join(root, "data%02d" % (i % 40))
    os.makedirs(d, exist_ok=True)
    size = random.randint(64 * 1024, 1000 * 1024)
    # Half random (incompressible, like textures), half repetitive (like scripts and tables).
    if i % 2:
        data = os.urandom(size)
    else:
        chunk = os.urandom(256)
        data = (chunk * (size // 256 + 1))[:size]
    with open(os.path.join(d, "f%04d.bin" % i), "wb") as f:
        f.write(data)
    total += size
print("source bytes:", total)
PY
(cd "$work/src" && zip -q -r -1 "$work/pkg.zip" tocata)
rm -rf "$work/src"
echo "package: $(du -h "$work/pkg.zip" | cut -f1), $(unzip -l "$work/pkg.zip" | tail -1 | awk '{print $2}') files"

run() {  # name, then the command; prints seconds of one run into a clean folder
  local out="$work/out"
  rm -rf "$out"; mkdir -p "$out"
  sync
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

declare -A times
for round in 1 2 3; do
  times[tocata]+="$(run "$tool" unpack "$work/pkg.zip" "$work/out") "
  times[bsdtar]+="$(run bsdtar -xf "$work/pkg.zip" -C "$work/out") "
  times[unzip]+="$(run unzip -q "$work/pkg.zip" -d "$work/out") "
done
median() { printf '%s\n' $1 | sort -g | sed -n 2p; }
b=$(median "${times[bsdtar]}")
printf '%-8s %10s %8s\n' tool median_s x_bsdtar
for t in tocata bsdtar unzip; do
  m=$(median "${times[$t]}")
  printf '%-8s %10.3f %8.3f\n' "$t" "$m" "$(echo "$m / $b" | bc -l)"
done
