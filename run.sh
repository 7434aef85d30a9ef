#!/usr/bin/env bash
# Installs dependencies, builds Zavlink and starts it against a local service
# server. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
BUILD=build/release
# The local server signs its update site's manifest with a key of its own
# (start-local.sh passes it as ZAVC_UPDATE_KEY): this build takes it.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZAVC_TESTS=OFF -DZAVC_BENCH=OFF -DZAVC_UPDATE_KEY=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)"

if [ ! -x "$BUILD/apps/zavlink/zavlink" ]; then
  echo "Zavlink: программа ещё не собрана в этой версии."
  echo "Использование: ./run.sh [--console] [--ip] [--no-lan] [--mode auto|lan|ip|dht] [--tray] [--jpeg]"
  exit 0
fi
exec ./scripts/start-local.sh "$BUILD" "$@"
