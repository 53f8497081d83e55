# Waits for locks, saying on stderr what it waits for when it has to wait; sourced by the scripts.

# take_lock FD WHAT: takes the flock(2) lock of the file open on descriptor FD. When someone else
# holds it, one line on stderr names WHAT it waits for before the wait starts.
take_lock() {
  local fd=$1 what=$2
  flock -n "$fd" && return 0
  echo "${0##*/}: waiting for $what" >&2
  flock "$fd"
}

# wait_for_package_manager SECONDS [FILE...]: waits until no other program holds apt's and dpkg's
# locks (fcntl locks, as apt and dpkg take them; by default the dpkg database, apt's lists and
# apt's archives), at most SECONDS. Says once what it waits for and which program holds it; fails
# with a message when the time is up. Reads the holders from /proc/locks, so it needs no root.
wait_for_package_manager() {
  local limit=$1
  shift
  local files=("$@")
  ((${#files[@]})) || files=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock
    /var/cache/apt/archives/lock)
  local start=$SECONDS said= holder
  while holder=$(package_lock_holder "${files[@]}") && [ -n "$holder" ]; do
    if [ -z "$said" ]; then
      echo "${0##*/}: waiting for the package manager: $holder (at most $limit s)" >&2
      said=1
    fi
    if ((SECONDS - start >= limit)); then
      echo "${0##*/}: gave up after $limit s: $holder" >&2
      return 1
    fi
    sleep 1
  done
}

# package_lock_holder FILE...: prints "FILE is held by process PID (NAME)" for the first FILE
# another process holds, nothing when all are free.
package_lock_holder() {
  local file ino pid name
  for file in "$@"; do
    # /proc/locks: "N: POSIX ADVISORY WRITE PID MAJ:MIN:INODE START END"; waiting requests carry
    # "->" and are not holders. Matched by inode number alone: on an overlay (containers) the
    # lock names the device of the layer beneath, not the one stat shows.
    ino=$(stat -L -c %i "$file" 2>/dev/null) || continue
    pid=$(awk -v ino="$ino" '$2 != "->" && $6 ~ (":" ino "$") { print $5; exit }' /proc/locks)
    if [ -n "$pid" ] && [ "$pid" != "$$" ]; then
      name=$(cat "/proc/$pid/comm" 2>/dev/null || echo gone)
      echo "$file is held by process $pid ($name)"
      return 0
    fi
  done
}
