#!/usr/bin/env bash
# Download throughput and memory of the segmented downloader (through `tocata-tool download`)
# next to curl (one stream) and aria2c (-x5), all from one local nginx over HTTPS, in one run
# (nginx and its test CA come from tools/testserver/tls_site.py).
#
# Usage: tools/bench/download_bench.sh [BUILD_DIR]
#   ROUNDS=3          rounds of the unlimited comparison (the median is reported)
#   ROUNDS_LIMITED=1  rounds with nginx "limit_rate 10m" per connection
#   SIZE_MIB=1024     file size of the throughput runs
#   RSS_SIZE_MIB=4096 file size of the peak-memory run
# Everything lives in a scratch folder under /tmp that is removed at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
tool=$(cd "$build" && pwd)/bin/tocata-tool
ROUNDS=${ROUNDS:-3}
ROUNDS_LIMITED=${ROUNDS_LIMITED:-1}
SIZE_MIB=${SIZE_MIB:-1024}
RSS_SIZE_MIB=${RSS_SIZE_MIB:-4096}
for p in "$tool" /usr/sbin/nginx /usr/bin/python3 curl aria2c openssl /usr/bin/time; do
  command -v "$p" >/dev/null || { echo "missing: $p" >&2; exit 1; }
done

work=$(mktemp -d /tmp/tocata-download-bench.XXXXXX)
site=$here/../testserver/tls_site.py
cleanup() {
  # End of the site's input stops nginx; then wait for it to be gone before removing its files.
  if [ -n "${SITE_PID:-}" ]; then
    eval "exec ${SITE[1]}>&-"
    wait "$SITE_PID" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/www" "$work/out"

# Test CA and server certificate for 127.0.0.1, and nginx serving www on a free loopback port
# (sendfile, no access log). /limited/ is the same folder with "limit_rate 10m" per connection.
/usr/bin/python3 "$site" certs "$work/certs" --days 1 --label bench
ln -s . "$work/www/limited"
coproc SITE { exec /usr/bin/python3 "$site" serve --root "$work/www" --state "$work/nginx" \
  --cert "$work/certs/server.pem" --key "$work/certs/server.key" --no-access-log \
  --limit-rate 10m --limit-rate-under /limited/; }
read -r word port <&"${SITE[0]}" || true
[ "${word:-}" = PORT ] || { echo "nginx would not start" >&2; exit 1; }
printf '{"caFile": "%s"}' "$work/certs/ca.pem" > "$work/deployment.json"
export TOCATA_DEPLOYMENT=$work/deployment.json
ca=$work/certs/ca.pem

echo "making a ${SIZE_MIB} MiB file of random bytes..." >&2
head -c $((SIZE_MIB * 1048576)) /dev/urandom > "$work/www/data.bin"
md5=$(md5sum "$work/www/data.bin" | cut -d' ' -f1)
size=$((SIZE_MIB * 1048576))

now() { date +%s.%N; }
# run_one NAME URL -> prints "seconds connections"
run_one() {
  local name=$1 url=$2 out=$work/out/data.bin t0 t1 conns
  rm -f "$out" "$out.cfg" "$out.aria2"
  sync
  t0=$(now)
  case $name in
    tocata)
      "$tool" download "$url" "$out" --size "$size" > "$work/tool.json" 2>"$work/tool.err" \
        || { cat "$work/tool.err" >&2; exit 1; }
      conns=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["connections"])' "$work/tool.json") ;;
    curl)
      curl -s --cacert "$ca" -o "$out" "$url"; conns=1 ;;
    aria2c)
      aria2c -q -x5 -s5 --ca-certificate="$ca" --file-allocation=falloc -d "$work/out" -o data.bin "$url"
      conns=5 ;;
  esac
  t1=$(now)
  # Checked outside the timed part: curl and aria2c check nothing either.
  [ "$(md5sum "$out" | cut -d' ' -f1)" = "$md5" ] || { echo "$name: wrong MD5" >&2; exit 1; }
  rm -f "$out" "$out.cfg" "$out.aria2"
  echo "$(echo "$t1 - $t0" | bc -l) $conns"
}
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

compare() {
  local label=$1 url=$2 rounds=$3 cap=$4
  [ "$rounds" -gt 0 ] || return 0
  declare -A times conns
  for round in $(seq "$rounds"); do
    for name in tocata curl aria2c; do
      read -r t c < <(run_one "$name" "$url")
      times[$name]+="$t "
      conns[$name]=$c
      echo "  round $round $name: ${t}s" >&2
    done
  done
  echo "## $label ($SIZE_MIB MiB, $rounds round(s), median)"
  local curl_rate
  for name in tocata curl aria2c; do
    local med rate eff=""
    med=$(echo "${times[$name]}" | tr ' ' '\n' | grep -v '^$' | median)
    rate=$(echo "$size / $med / 1048576" | bc -l)
    [ "$name" = curl ] && curl_rate=$rate
    if [ -n "$cap" ]; then
      eff=$(printf ' efficiency %.3f' "$(echo "$rate / (${conns[$name]} * $cap)" | bc -l)")
    fi
    printf '%-7s %7.2f s %8.1f MiB/s connections %d%s\n' "$name" "$med" "$rate" "${conns[$name]}" "$eff"
    eval "rate_$name=$rate"
  done
  printf 'ratio tocata/curl %.3f, tocata/aria2c %.3f\n\n' \
    "$(echo "$rate_tocata / $rate_curl" | bc -l)" "$(echo "$rate_tocata / $rate_aria2c" | bc -l)"
}

compare "Unlimited" "https://127.0.0.1:$port/data.bin" "$ROUNDS" ""
compare "nginx limit_rate 10m per connection" "https://127.0.0.1:$port/limited/data.bin" "$ROUNDS_LIMITED" 10
rm -f "$work/www/data.bin"

# Peak memory on a big file (sparse on the server: zeros cost no disk there).
truncate -s $((RSS_SIZE_MIB * 1048576)) "$work/www/big.bin"
big=$((RSS_SIZE_MIB * 1048576))
echo "## Peak RSS, $RSS_SIZE_MIB MiB file"
peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ {gsub(/ /,"",$2); print $2}'; }
out=$work/out/big.bin
kb=$(peak "$tool" download "https://127.0.0.1:$port/big.bin" "$out" --size "$big"); rm -f "$out" "$out.cfg"
printf 'tocata  %6.1f MiB\n' "$(echo "$kb / 1024" | bc -l)"
kb=$(peak curl -s --cacert "$ca" -o "$out" "https://127.0.0.1:$port/big.bin"); rm -f "$out"
printf 'curl    %6.1f MiB\n' "$(echo "$kb / 1024" | bc -l)"
kb=$(peak aria2c -q -x5 -s5 --ca-certificate="$ca" --file-allocation=falloc -d "$work/out" -o big.bin \
  "https://127.0.0.1:$port/big.bin"); rm -f "$out" "$out.aria2"
printf 'aria2c  %6.1f MiB\n' "$(echo "$kb / 1024" | bc -l)"
