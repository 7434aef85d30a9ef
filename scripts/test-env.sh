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
  rm -rf "$ZAVC_ENV_DIR"
}

_n=90
while [ -e "/tmp/.X11-unix/X$_n" ] || [ -e "/tmp/.X$_n-lock" ]; do _n=$((_n + 1)); done
Xvfb ":$_n" -screen 0 1920x1080x24 -nolisten tcp +extension RANDR +extension XTEST >"$ZAVC_ENV_DIR/xvfb.log" 2>&1 &
_zavc_pids+=($!)
export DISPLAY=":$_n"
for _i in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$_n" ] && break; sleep 0.05; done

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
for _i in $(seq 1 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
pactl set-default-sink zavc_null >/dev/null 2>&1 || true
pactl set-default-source zavc_mic.monitor >/dev/null 2>&1 || true
