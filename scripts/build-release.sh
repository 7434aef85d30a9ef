#!/usr/bin/env bash
# Installs the dependencies and builds the Release build that ./run.sh runs
# and scripts/publish-update.sh publishes, in build/release (or $1).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
BUILD=${1:-build/release}
# The local server signs its update site's manifest with a key of its own
# (start-local.sh passes it as ZAVC_UPDATE_KEY): this build takes it.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZAVC_TESTS=OFF -DZAVC_BENCH=OFF -DZAVC_UPDATE_KEY=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
