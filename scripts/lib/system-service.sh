# A system service's boot and run state, read and changed the way the machine runs services:
# with systemctl where systemd is the init system, else with the SysV tools (containers, chroots),
# where a systemd unit enabled for a later boot counts too. Sourced by the scripts; the changes
# run as root (through sudo for another user).

systemd_runs() { [ -d /run/systemd/system ]; }

run_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# service_enabled NAME: whether NAME starts at boot.
service_enabled() {
  if systemd_runs; then
    systemctl is-enabled --quiet "$1" 2>/dev/null
  else
    compgen -G "/etc/rc[2345].d/S[0-9][0-9]$1" >/dev/null ||
      { command -v systemctl >/dev/null && systemctl is-enabled --quiet "$1" 2>/dev/null; }
  fi
}

# service_running NAME: whether NAME runs now.
service_running() {
  if systemd_runs; then
    systemctl is-active --quiet "$1" 2>/dev/null
  else
    [ -x "/etc/init.d/$1" ] && service "$1" status >/dev/null 2>&1
  fi
}

# service_disable NAME: NAME no longer starts at boot.
service_disable() {
  if systemd_runs; then
    run_as_root systemctl disable --quiet "$1"
    return
  fi
  if [ -x "/etc/init.d/$1" ]; then run_as_root update-rc.d "$1" disable >/dev/null; fi
  if command -v systemctl >/dev/null && systemctl is-enabled --quiet "$1" 2>/dev/null; then
    run_as_root systemctl disable --quiet "$1"
  fi
}

# service_stop NAME: NAME no longer runs (the init script itself, since invoke-rc.d defers to a
# policy-rc.d that may forbid stopping).
service_stop() {
  if systemd_runs; then
    run_as_root systemctl stop "$1"
  elif [ -x "/etc/init.d/$1" ]; then
    run_as_root service "$1" stop >/dev/null
  fi
}
