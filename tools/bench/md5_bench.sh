#!/usr/bin/env bash
# Verifying a download: the installer's MD5 (tocata-tool md5) against openssl dgst -md5, in one
# run. Makes a 1 GiB file of random bytes, reads it once to have it in the page cache for both,
# then times 5 runs of each and prints the medians, the throughputs and the ratio.
# Usage: tools/bench/md5_bench.sh [path/to/tocata-tool] [MiB]
set -euo pipefail
tool=$(readlink -f "${1:-"$(dirname "$0")/../../build/bin/tocata-tool"}")
mib=${2:-1024}
work=$(mktemp -d /tmp/tocata-md5-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
file="$work/package.bin"
head -c $((mib * 1048576)) /dev/urandom > "$file"
cat "$file" > /dev/null

expected=$(openssl dgst -md5 -r "$file" | cut -d' ' -f1)
"$tool" md5 "$file" --expect "$expected" > /dev/null || { echo "digests differ" >&2; exit 1; }

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
time_runs() {
  for _ in 1 2 3 4 5; do
    local start end
    start=$(date +%s.%N); "$@" > /dev/null; end=$(date +%s.%N)
    echo "$end - $start" | bc -l
  done | median
}
ours=$(time_runs "$tool" md5 "$file")
theirs=$(time_runs openssl dgst -md5 "$file")
printf '%-22s %8.3f s  %8.1f MiB/s\n' "tocata-tool md5" "$ours" "$(echo "$mib / $ours" | bc -l)"
printf '%-22s %8.3f s  %8.1f MiB/s\n' "openssl dgst -md5" "$theirs" "$(echo "$mib / $theirs" | bc -l)"
printf 'throughput ratio (ours / openssl): %.3f (target >= 0.97)\n' "$(echo "$theirs / $ours" | bc -l)"
