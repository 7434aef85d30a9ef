#!/usr/bin/env bash
# Starts a local zavc-server in the background (its key, database, ports,
# certificates and update site in the user's data folder, so IDs and the
# server's addresses survive restarts), installs the build as Zavlink.app
# in the data folder and runs it from there, where an update can replace it;
# stops the server once no Zavlink of that folder runs (the new copy an
# update starts keeps it). Usage: start-local.sh BUILD_DIR [ARGS]. Sourced,
# it only defines start_local_server, stop_local_server and install_bundle.

# start_local_server BUILD DIR: the server of BUILD with its files in DIR.
# Exports what the program needs to find and trust it: ZAVC_SERVER_KEY,
# ZAVC_SERVER_ADDR, ZAVC_SERVER_URL, ZAVC_SERVER_CA (the certificates of the
# account API and the update site), ZAVC_UPDATE_URL and ZAVC_UPDATE_KEY (the
# key of the site's manifest); the server's process is LOCAL_SERVER_PID. Its
# ports are chosen at the first start and kept in DIR/ports: programs that
# still run find a restarted server where it was. A kept port that another
# program took meanwhile makes the server start on new ones.
start_local_server() {
  local build=$1 dir=$2 out attempt
  local -a ports
  mkdir -p -m 0700 "$dir" "$dir/update"
  out="$dir/server.out"
  for attempt in kept new; do
    ports=()
    if [ "$attempt" = kept ]; then
      [ -f "$dir/ports" ] || continue
      _kept_ports "$dir/ports" ports
    fi
    # Emptied here, not only by the server's redirection: that runs in the
    # started process, and the wait below could read the ready line and the
    # values of the previous start before it.
    : >"$out"
    "$build/tools/zavc-server/zavc-server" --key "$dir/server.key" --db "$dir/server.db" --ca-out "$dir/ca.pem" \
      --update-dir "$dir/update" --update-key "$dir/update.key" "${ports[@]}" \
      >"$out" 2>"$dir/server.log" </dev/null &
    LOCAL_SERVER_PID=$!
    case $(_wait_ready "$out") in
      ready) break ;;
      ended)
        wait "$LOCAL_SERVER_PID" 2>/dev/null || true
        LOCAL_SERVER_PID=
        if [ "$attempt" = kept ]; then
          echo "zavc-server: прежние порты заняты — выбираю новые" >&2
          continue
        fi
        echo "zavc-server не запустился:" >&2
        cat "$dir/server.log" >&2
        return 1
        ;;
      *)
        echo "zavc-server не ответил" >&2
        return 1
        ;;
    esac
  done
  _export_values "$out"
  _keep_ports "$dir/ports"
}

# The NAME=value lines a server printed, exported.
_export_values() {
  local line
  while IFS= read -r line; do
    case $line in
      ZAVC_SERVER_READY=*) ;;
      ZAVC_*=*) export "${line?}" ;;
    esac
  done <"$1"
}

# Ready when it says so, however long a loaded machine takes; a server that
# ended, or a minute of silence, is reported: "ready", "ended" or "silent".
_wait_ready() {
  for _ in $(seq 1 600); do
    if grep -q '^ZAVC_SERVER_READY=1$' "$1" 2>/dev/null; then
      echo ready
      return
    fi
    if ! kill -0 "$LOCAL_SERVER_PID" 2>/dev/null; then
      grep -q '^ZAVC_SERVER_READY=1$' "$1" 2>/dev/null && echo ready || echo ended
      return
    fi
    sleep 0.1
  done
  echo silent
}

# _kept_ports FILE ARRAY: the server's options for the ports in FILE.
_kept_ports() {
  local -n into=$2
  local name value
  while IFS='=' read -r name value; do
    [[ $value =~ ^[0-9]+$ ]] || continue
    case $name in
      quic) into+=(--quic-port "$value") ;;
      https) into+=(--https-port "$value") ;;
      update) into+=(--update-port "$value") ;;
    esac
  done <"$1"
}

# The ports of the exported addresses, kept for the next start.
_keep_ports() {
  local https=${ZAVC_SERVER_URL#*://} update=${ZAVC_UPDATE_URL#*://}
  https=${https%%/*}
  update=${update%%/*}
  printf 'quic=%s\nhttps=%s\nupdate=%s\n' "${ZAVC_SERVER_ADDR##*:}" "${https##*:}" "${update##*:}" >"$1.new"
  mv -f "$1.new" "$1"
}

stop_local_server() {
  if [ -n "${LOCAL_SERVER_PID:-}" ]; then
    kill "$LOCAL_SERVER_PID" 2>/dev/null || true
    wait "$LOCAL_SERVER_PID" 2>/dev/null || true
    LOCAL_SERVER_PID=
  fi
}

# install_bundle BUILD DATA: the build's program as DATA/Zavlink.app, the
# layout the self-update replaces; the program is all it takes (Qt, its
# plugins and QML modules come from the system, the program's own QML is
# built in). Copied under a temporary name first, so a running copy or a
# broken copy never stands in its place.
install_bundle() {
  local dest="$2/Zavlink.app/Contents/MacOS"
  mkdir -p "$dest"
  cp "$1/apps/zavlink/zavlink" "$dest/.zavlink.new"
  chmod 0755 "$dest/.zavlink.new"
  mv -f "$dest/.zavlink.new" "$dest/zavlink"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  BUILD=$1
  shift
  DATA="${XDG_DATA_HOME:-$HOME/.local/share}/Zavlink"
  PROGRAM="$DATA/Zavlink.app/Contents/MacOS/zavlink"
  mkdir -p -m 0700 "$DATA"
  if ! flock -n "$DATA/zavlink.lock" true; then
    # A Zavlink of this folder runs: the start hands over to it (its window
    # comes up; a console refuses), with the values of its server, and
    # nothing is installed under it.
    if [ -f "$DATA/local-server/server.out" ]; then _export_values "$DATA/local-server/server.out"; fi
    [ -x "$PROGRAM" ] || PROGRAM="$BUILD/apps/zavlink/zavlink"
    exec "$PROGRAM" "$@"
  fi
  install_bundle "$BUILD" "$DATA"
  trap stop_local_server EXIT
  start_local_server "$BUILD" "$DATA/local-server"
  status=0
  "$PROGRAM" "$@" || status=$?
  # An update ends this copy after it started the new version, which holds
  # the folder on: the server serves it until it ends too.
  flock "$DATA/zavlink.lock" true
  exit "$status"
fi
