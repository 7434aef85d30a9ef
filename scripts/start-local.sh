#!/usr/bin/env bash
# Starts a local zavc-server in the background (its key, database,
# certificates and update site in the user's data folder, so IDs survive
# restarts), then Zavlink against it; stops the server when Zavlink ends.
# Usage: start-local.sh BUILD_DIR [ARGS]. Sourced, it only defines
# start_local_server and stop_local_server.

# start_local_server BUILD DIR: the server of BUILD with its files in DIR.
# Exports what the program needs to find and trust it: ZAVC_SERVER_KEY,
# ZAVC_SERVER_ADDR, ZAVC_SERVER_URL, ZAVC_SERVER_CA (the certificates of the
# account API and the update site), ZAVC_UPDATE_URL and ZAVC_UPDATE_KEY (the
# key of the site's manifest); the server's process is LOCAL_SERVER_PID.
start_local_server() {
  local build=$1 dir=$2 out line
  mkdir -p -m 0700 "$dir" "$dir/update"
  out="$dir/server.out"
  # Emptied here, not only by the server's redirection: that runs in the
  # started process, and the wait below could read the ready line and the
  # values of the previous start before it.
  : >"$out"
  "$build/tools/zavc-server/zavc-server" --key "$dir/server.key" --db "$dir/server.db" --ca-out "$dir/ca.pem" \
    --update-dir "$dir/update" --update-key "$dir/update.key" >"$out" 2>"$dir/server.log" </dev/null &
  LOCAL_SERVER_PID=$!
  # Ready when it says so, however long a loaded machine takes; a server
  # that ended, or a minute of silence, is reported.
  for _ in $(seq 1 600); do
    grep -q '^ZAVC_SERVER_READY=1$' "$out" 2>/dev/null && break
    if ! kill -0 "$LOCAL_SERVER_PID" 2>/dev/null; then
      echo "zavc-server не запустился:" >&2
      cat "$dir/server.log" >&2
      return 1
    fi
    sleep 0.1
  done
  if ! grep -q '^ZAVC_SERVER_READY=1$' "$out"; then
    echo "zavc-server не ответил" >&2
    return 1
  fi
  while IFS= read -r line; do
    case $line in
      ZAVC_SERVER_READY=*) ;;
      ZAVC_*=*) export "${line?}" ;;
    esac
  done <"$out"
}

stop_local_server() {
  if [ -n "${LOCAL_SERVER_PID:-}" ]; then
    kill "$LOCAL_SERVER_PID" 2>/dev/null || true
    wait "$LOCAL_SERVER_PID" 2>/dev/null || true
    LOCAL_SERVER_PID=
  fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  BUILD=$1
  shift
  DATA="${XDG_DATA_HOME:-$HOME/.local/share}/Zavlink"
  mkdir -p -m 0700 "$DATA"
  trap stop_local_server EXIT
  start_local_server "$BUILD" "$DATA/local-server"
  "$BUILD/apps/zavlink/zavlink" "$@"
fi
