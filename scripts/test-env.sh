# Sourced by test.sh (and usable by hand): starts a private Xvfb display and
# a PulseAudio server for this run, exports DISPLAY and PULSE_SERVER, and
# stops both on exit. Two null sinks: "zavc_null" is the speakers (its
# monitor is the computer's sound) and "zavc_mic"'s monitor is the default
# microphone, so tests can play into it.

ZAVC_ENV_DIR=$(mktemp -d /tmp/zavc-env.XXXXXX)
chmod 700 "$ZAVC_ENV_DIR"
_zavc_pids=()

zavc_env_stop() {
  for pid in "${_zavc_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${_zavc_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  _zavc_pids=()
  rm -rf "$ZAVC_ENV_DIR"
}

# The shell that sourced this stops both servers when it ends (also on
# SIGTERM or SIGHUP), and runs the exit trap it had too: a hand run that never
# called zavc_env_stop left an Xvfb and a PulseAudio running.
# (`trap -p` prints "trap -- 'command' EXIT"; a function's own arguments
# keep the sourcing shell's untouched.)
_zavc_exit_command() { [ $# -lt 3 ] || printf '%s' "$3"; }
_zavc_trap=$(eval "_zavc_exit_command $(trap -p EXIT)")
trap "zavc_env_stop${_zavc_trap:+; $_zavc_trap}" EXIT
unset -f _zavc_exit_command
unset _zavc_trap

# Xvfb takes a free display number itself and writes it on fd 3 once it
# accepts clients: the display is used when it answers, however long a
# loaded machine takes to start it. -noreset: the tests come and go, and a
# server that resets whenever its last client leaves would keep starting over.
mkfifo "$ZAVC_ENV_DIR/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp +extension RANDR +extension XTEST -noreset \
  3>"$ZAVC_ENV_DIR/display" >"$ZAVC_ENV_DIR/xvfb.log" 2>&1 &
_zavc_pids+=($!)
_n=
read -r _n <"$ZAVC_ENV_DIR/display" || true
if [ -z "$_n" ]; then
  echo "test-env: Xvfb did not start:" >&2
  cat "$ZAVC_ENV_DIR/xvfb.log" >&2
fi
export DISPLAY=":$_n"

export PULSE_RUNTIME_PATH="$ZAVC_ENV_DIR/pulse-run" PULSE_STATE_PATH="$ZAVC_ENV_DIR/pulse-state"
export XDG_RUNTIME_DIR="$ZAVC_ENV_DIR/xdg"
mkdir -p "$PULSE_RUNTIME_PATH" "$PULSE_STATE_PATH" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no -F /dev/null \
  --load="module-null-sink sink_name=zavc_null rate=48000" \
  --load="module-null-sink sink_name=zavc_mic rate=48000" \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$ZAVC_ENV_DIR/pulse.sock" \
  >"$ZAVC_ENV_DIR/pulse.log" 2>&1 &
_zavc_pids+=($!)
export PULSE_SERVER="unix:$ZAVC_ENV_DIR/pulse.sock"
# PulseAudio has no such signal: it is ready when it answers (a loaded
# machine may take seconds), and a minute without an answer is reported.
for _i in $(seq 1 1200); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
pactl info >/dev/null 2>&1 || echo "test-env: PulseAudio does not answer (see $ZAVC_ENV_DIR/pulse.log)" >&2
pactl set-default-sink zavc_null >/dev/null 2>&1 || true
pactl set-default-source zavc_mic.monitor >/dev/null 2>&1 || true
# Every test program and every program a test starts compiles the same QML
# at run time: one disk cache for the run keeps what the first compiled (a
# fifth of a window test's CPU), where each test's own HOME kept nothing.
export QML_DISK_CACHE_PATH="$ZAVC_ENV_DIR/qmlcache"
# The program looks for updates 15 s after it starts: tests keep it off the
# real site, whose name may take a resolver's time to fail while the program
# is stopping. A closed local port refuses at once.
export ZAVC_UPDATE_URL="https://127.0.0.1:9/"
