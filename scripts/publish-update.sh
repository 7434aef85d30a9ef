#!/usr/bin/env bash
# Publishes a build of Zavlink on the local update site of ./run.sh, packed
# and signed as the site's own manifest is: the build's program as
# Zavlink.app in a zip, stamped with the version given, and the manifest
# that offers it, signed with the site's key. A Zavlink of that site offers
# it at its next check when the version is newer than its own.
# Usage: scripts/publish-update.sh [--version ВЕРСИЯ] [--notes ТЕКСТ] [--build ПАПКА]
#   --version  the version to publish (default: the build's own)
#   --notes    what the offer says about it
#   --build    a build folder to publish as it is (default: build/release,
#              built first as ./run.sh builds it)
set -euo pipefail
cd "$(dirname "$0")/.."

VERSION="" NOTES="" BUILD=""
while [ $# -gt 0 ]; do
  case $1 in
    --version | --notes | --build)
      if [ $# -lt 2 ]; then
        echo "publish-update: у $1 нет значения" >&2
        exit 2
      fi
      case $1 in
        --version) VERSION=$2 ;;
        --notes) NOTES=$2 ;;
        --build) BUILD=$2 ;;
      esac
      shift 2
      ;;
    *)
      echo "publish-update: неизвестный параметр «$1»" >&2
      echo "Использование: scripts/publish-update.sh [--version ВЕРСИЯ] [--notes ТЕКСТ] [--build ПАПКА]" >&2
      exit 2
      ;;
  esac
done
if [ -z "$BUILD" ]; then
  BUILD=build/release
  ./scripts/build-release.sh "$BUILD"
fi
PUBLISH="$BUILD/tools/zavc-server/zavc-publish"

SERVER="${XDG_DATA_HOME:-$HOME/.local/share}/Zavlink/local-server"
URL=""
if [ -f "$SERVER/server.out" ]; then URL=$(sed -n 's/^ZAVC_UPDATE_URL=//p' "$SERVER/server.out"); fi
if [ -z "$URL" ] || [ ! -f "$SERVER/update.key" ]; then
  echo "publish-update: сайта обновлений ещё нет — запустите ./run.sh: он создаёт сайт при первом запуске" >&2
  exit 1
fi

STAGE=$(mktemp -d)
trap 'rm -rf "$STAGE"' EXIT
mkdir -p "$STAGE/Zavlink.app/Contents/MacOS"
PROGRAM="$STAGE/Zavlink.app/Contents/MacOS/zavlink"
cp "$BUILD/apps/zavlink/zavlink" "$PROGRAM"
chmod 0755 "$PROGRAM"
if [ -n "$VERSION" ]; then
  "$PUBLISH" stamp "$PROGRAM" "$VERSION"
else
  VERSION=$("$PUBLISH" version "$PROGRAM")
fi
(cd "$STAGE" && zip -qr -X archive.zip Zavlink.app)
"$PUBLISH" release --dir "$SERVER/update" --key "$SERVER/update.key" --url "$URL" --archive "$STAGE/archive.zip" \
  --version "$VERSION" --notes "$NOTES"
echo "Опубликована версия $VERSION на $URL: Zavlink старее её предложит обновиться при проверке" \
  "(через 15 с после запуска, затем раз в 6 часов, или «Настройки» → «Проверить обновления»)."
