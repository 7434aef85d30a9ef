#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Idempotent: packages already present are skipped by apt.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git lld
  clang-14 libclang-rt-14-dev libfuzzer-14-dev clang-format-14
  # runtime, crypto, formats
  libasio-dev libsodium-dev libssl-dev libargon2-dev libgnutls28-dev
  libngtcp2-dev libngtcp2-crypto-gnutls-dev
  libprotobuf-dev protobuf-compiler nlohmann-json3-dev
  libspdlog-dev libfmt-dev libicu-dev
  libcurl4-openssl-dev libcpp-httplib-dev libsqlite3-dev
  libc-ares-dev libtorrent-rasterbar-dev libminiupnpc-dev libnatpmp-dev
  # media
  libturbojpeg0-dev libpng-dev libopenh264-dev libopus-dev libwebrtc-audio-processing-dev
  libavcodec-dev libavutil-dev libswscale-dev
  # desktop: X11, PulseAudio, Qt
  libx11-dev libxext-dev libxrandr-dev libxfixes-dev libxtst-dev libxcomposite-dev libxdamage-dev
  libpulse-dev
  qt6-base-dev qt6-declarative-dev qt6-declarative-dev-tools qt6-svg-dev qt6-translations-l10n
  qml6-module-qtquick qml6-module-qtquick-shapes qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtquick-templates qml6-module-qtquick-controls
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript qml6-module-qttest
  fonts-jetbrains-mono
  # colour emoji in messages and names: the fallback for what the embedded fonts lack
  fonts-noto-color-emoji
  # tools the program calls by absolute path
  unzip libnotify-bin xdg-utils
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb x11-xserver-utils xdotool pulseaudio pulseaudio-utils
  trayer zip x11-utils sysstat strace gdb
  python3 python3-pexpect tmux
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${#missing[@]} packages"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
