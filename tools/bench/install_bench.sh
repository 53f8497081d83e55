#!/usr/bin/env bash
# The whole unattended install next to the same work done by curl, openssl and bsdtar, from one
# local nginx over HTTPS (nginx and its test CA come from tools/testserver/tls_site.py; the
# release documents are the local mirror's, tools/mirror/mirror.py).
#
# The release: the stand-in setup program (build/bin/demo-setup, its steps made instant) and a
# game package of FILES stored files of FILE_MIB MiB of random bytes under the top folder
# "tocata". Side A: `tocata-installer --silent --game --no-launch --dir D`. Side B: `curl -o
# pkg.zip`, `openssl dgst -md5 pkg.zip` and `bsdtar -xf pkg.zip` back to back. The sides
# alternate in one run; every round starts from an empty folder and a fresh home. The installer
# runs with TOCATA_TIMING=1, so its own timing lines give the per-phase breakdown.
#
# ENGINE=external (the default) runs the installer as built, with the external downloader
# ("ReviravirEzorid.exe", a link to aria2c) beside it, as the package installs it; with
# ENGINE=segmented a copy of the installer runs from a folder of its own, so the segmented
# downloader does the downloads. ENGINE=external-nosync is a diagnostic: the external program
# runs with its fsync and fdatasync calls made no-ops (a preloaded library built here), which
# shows what aria2c's syncing of its file costs the install; the product never runs so.
#
# Usage: tools/bench/install_bench.sh [BUILD_DIR]
#   ROUNDS=5          rounds (the median is reported; 0: only the peak-memory run)
#   FILES=200         entries of the game package
#   FILE_MIB=5        size of each entry
#   ENGINE=external   external | segmented | external-nosync (see above)
#   RSS_MIB=4096      package size of the peak-memory run (0: no such run)
# Everything lives in a scratch folder under /tmp that is removed at the end; the run needs about
# 4 x FILES x FILE_MIB + 3 x RSS_MIB MiB of free disk.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
installer=$build/bin/tocata-installer
setup=$build/bin/demo-setup
ROUNDS=${ROUNDS:-5}
ENGINE=${ENGINE:-external}
FILES=${FILES:-200}
FILE_MIB=${FILE_MIB:-5}
RSS_MIB=${RSS_MIB:-4096}
for p in "$installer" "$setup" /usr/sbin/nginx /usr/bin/python3 curl openssl bsdtar /usr/bin/time bc; do
  command -v "$p" >/dev/null || { echo "missing: $p" >&2; exit 1; }
done

work=$(mktemp -d /tmp/tocata-install-bench.XXXXXX)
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
mkdir -p "$work/www/files"
case $ENGINE in
  external) [ -e "$build/bin/ReviravirEzorid.exe" ] || { echo "no external downloader beside $installer" >&2; exit 1; } ;;
  segmented) mkdir "$work/alone"; cp "$installer" "$work/alone/"; installer=$work/alone/tocata-installer ;;
  external-nosync)
    command -v cc >/dev/null || { echo "missing: cc" >&2; exit 1; }
    aria2=$(readlink -f "$build/bin/ReviravirEzorid.exe")
    mkdir "$work/alone"; cp "$installer" "$work/alone/"; installer=$work/alone/tocata-installer
    printf 'int fsync(int fd) { (void)fd; return 0; }\nint fdatasync(int fd) { (void)fd; return 0; }\n' >"$work/nosync.c"
    cc -shared -fPIC -O2 -o "$work/nosync.so" "$work/nosync.c"
    printf '#!/bin/sh\nLD_PRELOAD=%s exec %s "$@"\n' "$work/nosync.so" "$aria2" >"$work/alone/ReviravirEzorid.exe"
    chmod +x "$work/alone/ReviravirEzorid.exe" ;;
  *) echo "ENGINE is external, segmented or external-nosync" >&2; exit 1 ;;
esac

# make_package PATH FILES MIB: a zip of stored entries "tocata/data/fNNN.bin" of random bytes (a
# random block per entry, its first bytes the entry's number) plus a small "tocata/Editor.exe".
make_package() {
  /usr/bin/python3 - "$@" <<'EOF'
import os, sys, zipfile
path, files, mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
block = os.urandom(mib << 20)
with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED, allowZip64=True) as z:
    info = zipfile.ZipInfo("tocata/Editor.exe")
    info.external_attr = 0o755 << 16
    z.writestr(info, "#!/bin/sh\nexit 0\n")
    for i in range(files):
        with z.open(zipfile.ZipInfo("tocata/data/f%04d.bin" % i), "w", force_zip64=True) as out:
            out.write(i.to_bytes(8, "little") + os.urandom(4096))
            out.write(block[4096 + 8:])
EOF
}

# publish: the release documents of the mirror for the files in www/files, naming the site.
publish() {
  /usr/bin/python3 - "$work/www" "https://127.0.0.1:$port" "$setup_name" "$game_name" <<EOF
import sys
sys.path.insert(0, "$here/../mirror")
import mirror
mirror.write_documents(*sys.argv[1:])
EOF
}

/usr/bin/python3 "$site" certs "$work/certs" --days 1 --label bench
setup_name=TocataSetup-2.6.0.1.exe
game_name=game_demo_release_2.0.zip
cp "$setup" "$work/www/files/$setup_name"
echo "making a package of $FILES x $FILE_MIB MiB..." >&2
make_package "$work/www/files/$game_name" "$FILES" "$FILE_MIB"
coproc SITE { exec /usr/bin/python3 "$site" serve --root "$work/www" --state "$work/nginx" \
  --cert "$work/certs/server.pem" --key "$work/certs/server.key" --no-access-log \
  --json-under /pl/ --json-under /message/ --json-under /api/; }
read -r word port <&"${SITE[0]}" || true
[ "${word:-}" = PORT ] || { echo "nginx would not start" >&2; exit 1; }
publish
ca=$work/certs/ca.pem
root=https://127.0.0.1:$port
url=$root/files/$game_name
/usr/bin/python3 - "$work/deployment.json" "$root" "$ca" <<'EOF'
import json, sys
path, root, ca = sys.argv[1:]
hosts = ["updateHost", "educationUpdateHost", "overseasReleaseHost", "overseasUpdateHost", "releaseFileHost",
         "secondReleaseFileHost", "secondUpdateHost", "overseasPatchHost", "testMapHost", "mapHost",
         "overseasMapHost", "overseasTestMapHost", "q9MapHost", "educationMapHost", "messageServiceHost",
         "gamePackageHostA", "gamePackageHostB", "refererSite"]
settings = {h: root for h in hosts}
settings.update({"caFile": ca, "analytics": False, "httpDnsServer": "127.0.0.1:9"})
json.dump(settings, open(path, "w"), indent=2)
EOF

now() { date +%s.%N; }
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

# A fresh home and target for each run, made and removed outside the timed part.
fresh() {
  rm -rf "$work/run"
  mkdir -p "$work/run/home/desktop" "$work/run/home/data" "$work/run/home/config" "$work/run/home/cache" "$work/run/target"
  sync
}
installer_env=(env "HOME=$work/run/home" "XDG_DATA_HOME=$work/run/home/data" "XDG_CONFIG_HOME=$work/run/home/config"
  "XDG_CACHE_HOME=$work/run/home/cache" "XDG_DESKTOP_DIR=$work/run/home/desktop" "TOCATA_DEPLOYMENT=$work/deployment.json"
  "TOCATA_NO_ANALYTICS=1" "TOCATA_DEMO_SETUP_STEP_MS=0" "TOCATA_TIMING=1")
installer_args=(--silent --game --no-launch --dir "$work/run/target/arenaplay")

# side_a ROUND: the installer; its timing lines go to $work/phases.ROUND.
side_a() {
  local t0 t1
  fresh
  t0=$(now)
  "${installer_env[@]}" "$installer" "${installer_args[@]}" 2>"$work/a.err" || { cat "$work/a.err" >&2; exit 1; }
  t1=$(now)
  [ -f "$work/run/target/arenaplay/Games/q9/2.0/game/data/f0000.bin" ] || { echo "installer: nothing unpacked" >&2; exit 1; }
  grep 'timing ' "$work/a.err" | sed 's/^tocata-installer: timing //' > "$work/phases.$1" || true
  echo "$t1 - $t0" | bc -l
}
side_b() {
  local t0 t1
  fresh
  t0=$(now)
  (cd "$work/run/target" && curl -s --cacert "$ca" -o pkg.zip "$url" && openssl dgst -md5 pkg.zip >/dev/null &&
    mkdir x && cd x && bsdtar -xf ../pkg.zip)
  t1=$(now)
  [ -f "$work/run/target/x/tocata/data/f0000.bin" ] || { echo "tools: nothing unpacked" >&2; exit 1; }
  echo "$t1 - $t0" | bc -l
}

# Reads "PHASE START END" lines of all rounds; prints each phase with the medians of its start,
# end and length, in the order the phases first came.
phase_table() {
  /usr/bin/python3 -c '
import sys, statistics
order, rows = [], {}
for line in sys.stdin:
    phase, start, end = line.rsplit(None, 2)
    if phase not in rows:
        order.append(phase)
        rows[phase] = []
    rows[phase].append((float(start), float(end)))
for phase in order:
    r = rows[phase]
    print("%-40s %7.3f %7.3f %7.3f" % (phase, statistics.median(s for s, _ in r), statistics.median(e for _, e in r),
                                     statistics.median(e - s for s, e in r)))
'
}

if [ "$ROUNDS" -gt 0 ]; then
  times_a="" times_b=""
  for round in $(seq "$ROUNDS"); do
    a=$(side_a "$round"); times_a+="$a "
    b=$(side_b); times_b+="$b "
    printf '  round %d: installer %.2f s, tools %.2f s\n' "$round" "$a" "$b" >&2
  done
  med_a=$(echo "$times_a" | tr ' ' '\n' | grep -v '^$' | median)
  med_b=$(echo "$times_b" | tr ' ' '\n' | grep -v '^$' | median)
  echo "## Whole install ($FILES x $FILE_MIB MiB stored package, $ENGINE engine, $ROUNDS round(s), median)"
  printf 'installer %7.2f s\ntools     %7.2f s\nratio installer/tools %.3f\n\n' "$med_a" "$med_b" \
    "$(echo "$med_a / $med_b" | bc -l)"

  # The installer's phases: for each, the median of its start and end (seconds from the program's
  # start) and of its length over the rounds.
  echo "## Installer phases (median over the rounds: start, end, length in s)"
  cat "$work"/phases.* | phase_table
  echo
fi

[ "$RSS_MIB" -gt 0 ] || exit 0
# Peak memory of a whole install of a bigger package (same shape, more entries).
rm -f "$work/www/files/$game_name"
echo "making a package of $RSS_MIB MiB..." >&2
make_package "$work/www/files/$game_name" $((RSS_MIB / FILE_MIB)) "$FILE_MIB"
publish
fresh
# Two figures: GNU time's (the largest of the installer and the programs it waited for, such as
# the external downloader) and the installer's own high-water mark, read from /proc while it runs.
/usr/bin/time -v -o "$work/rss.time" "${installer_env[@]}" "$installer" "${installer_args[@]}" 2>"$work/rss.err" &
runner=$!
hwm=0 anon=0
while kill -0 "$runner" 2>/dev/null; do
  pid=$(pgrep -n -f "^$installer --silent" || true)
  if [ -n "$pid" ]; then
    read -r kb a < <(awk '/^VmHWM:/ {h=$2} /^RssAnon:/ {a=$2} END {print h+0, a+0}' "/proc/$pid/status" 2>/dev/null || echo 0 0)
    [ "$kb" -gt "$hwm" ] && hwm=$kb
    [ "$a" -gt "$anon" ] && anon=$a
  fi
  sleep 0.05
done
wait "$runner" || { cat "$work/rss.err" >&2; exit 1; }
kb=$(awk -F: '/Maximum resident set size/ {gsub(/ /,"",$2); print $2}' "$work/rss.time")
printf '## Peak RSS, whole install of a %d MiB package (%s engine)\n' "$RSS_MIB" "$ENGINE"
printf 'GNU time (installer and its children) %6.1f MiB\n' "$(echo "$kb / 1024" | bc -l)"
printf 'installer process alone (VmHWM)       %6.1f MiB\n' "$(echo "$hwm / 1024" | bc -l)"
printf '  of which its own memory at most (RssAnon, sampled) %6.1f MiB; the rest is mapped libraries\n' \
  "$(echo "$anon / 1024" | bc -l)"
