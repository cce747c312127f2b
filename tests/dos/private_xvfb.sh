# Sourced by the emulator scripts: start_private_xvfb LOG starts an Xvfb of
# this run's own (its pid in xvfb_pid) and exports DISPLAY. The display number
# is drawn from 300 to 899, clear of the low numbers other servers take
# (-displayfd counts up from 0); a number in use, or a server that dies or
# takes no connections, means another draw. -noreset: the check's client
# leaving must not reset the server under the next one.
start_private_xvfb() {
  local log=$1 attempt number
  for attempt in $(seq 12); do
    number=$((300 + RANDOM % 600))
    if [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ]; then continue; fi
    Xvfb ":$number" -screen 0 800x600x24 -nolisten tcp -noreset >>"$log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
      [ -S "/tmp/.X11-unix/X$number" ] && break
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$xvfb_pid" 2>/dev/null && DISPLAY=:$number xdotool getdisplaygeometry >/dev/null 2>&1; then
      export DISPLAY=:$number
      return 0
    fi
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
  done
  echo "$(basename "$0"): Xvfb did not start (see $log)" >&2
  return 1
}
