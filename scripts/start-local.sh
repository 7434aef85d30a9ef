#!/usr/bin/env bash
# Starts a local zavc-server in the background (its key and database in the
# user's data folder, so IDs survive restarts), then Zavlink against it;
# stops the server when Zavlink ends. Usage: start-local.sh BUILD_DIR [ARGS]
set -euo pipefail
BUILD=$1
shift

DATA="${XDG_DATA_HOME:-$HOME/.local/share}/Zavlink"
SERVER_DIR="$DATA/local-server"
mkdir -p -m 0700 "$DATA" "$SERVER_DIR"

OUT="$SERVER_DIR/server.out"
"$BUILD/tools/zavc-server/zavc-server" --key "$SERVER_DIR/server.key" --db "$SERVER_DIR/server.db" --ca-out "$SERVER_DIR/ca.pem" >"$OUT" 2>"$SERVER_DIR/server.log" </dev/null &
SERVER_PID=$!
trap 'kill "$SERVER_PID" 2>/dev/null; wait "$SERVER_PID" 2>/dev/null || true' EXIT

for _ in $(seq 1 100); do
  grep -q '^ZAVC_SERVER_READY=1$' "$OUT" 2>/dev/null && break
  kill -0 "$SERVER_PID" 2>/dev/null || { echo "zavc-server не запустился:"; cat "$SERVER_DIR/server.log"; exit 1; }
  sleep 0.1
done
grep -q '^ZAVC_SERVER_READY=1$' "$OUT" || { echo "zavc-server не ответил"; exit 1; }
export "$(grep '^ZAVC_SERVER_KEY=' "$OUT")" "$(grep '^ZAVC_SERVER_ADDR=' "$OUT")" "$(grep '^ZAVC_SERVER_URL=' "$OUT")" \
  "$(grep '^ZAVC_SERVER_CA=' "$OUT")"

APP="$BUILD/apps/zavlink/zavlink"
"$APP" "$@"
