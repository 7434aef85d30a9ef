#!/usr/bin/env bash
# Installs dependencies, builds Zavlink, installs it as Zavlink.app in the
# user's data folder and starts it from there against a local service
# server. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")"

BUILD=build/release
./scripts/build-release.sh "$BUILD"

if [ ! -x "$BUILD/apps/zavlink/zavlink" ]; then
  echo "Zavlink: сборка не дала программы ($BUILD/apps/zavlink/zavlink)." >&2
  echo "Использование: ./run.sh [--console] [--ip] [--no-lan] [--mode auto|lan|ip|dht] [--tray] [--jpeg]" >&2
  exit 1
fi
exec ./scripts/start-local.sh "$BUILD" "$@"
