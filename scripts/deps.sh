#!/usr/bin/env bash
# Installs every Debian package the build, the app and the tests need.
# Idempotent: asks apt only about packages that are not installed yet.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git clang-format mold
  # the sanitizer build's compiler and its sanitizer runtimes; lld links the
  # optimised App library in the order a start runs it (app/startup-order.txt)
  clang-16 libclang-rt-16-dev lld-16
  # Qt 6 libraries
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-websockets-dev qt6-httpserver-dev qt6-5compat-dev qt6-svg-dev qt6-shadertools-dev
  libqt6opengl6-dev libgl-dev
  # QML modules loaded at run time
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtquick-shapes
  qml6-module-qtquick-dialogs qml6-module-qt-labs-qmlmodels qml6-module-qt5compat-graphicaleffects
  qml6-module-qtcore qml6-module-qtwebsockets
  qt6-qpa-plugins libgl1-mesa-dri fonts-dejavu-core
  # fonts of the interface (OFL): Inter for the UI; Inter, Manrope and Sora are
  # theme fonts, copied into the App as resources at build time
  fonts-inter fonts-manrope fonts-sora fonts-material-design-icons-iconfont
  # fallbacks for glyphs the interface fonts lack: colour emoji and CJK text
  fonts-noto-color-emoji fonts-noto-cjk
  # the PDF export's faces (OFL), copied into the App at build time
  fonts-noto-core fonts-noto-mono
  # libraries
  qcoro-qt6-dev nlohmann-json3-dev libsqlite3-dev sqlite3 libssl-dev qtkeychain-qt6-dev zlib1g-dev
  # message content: Markdown (GFM extensions) and code highlighting
  libcmark-gfm-dev libcmark-gfm-extensions-dev libsource-highlight-dev
  # attachments: PDF text, spreadsheet archives, extra image formats (WebP, HEIF where packaged)
  libpoppler-cpp-dev libarchive-dev qt6-image-formats-plugins
  # the camera (its devices and one photo)
  qt6-multimedia-dev
  # the host's audio decoding to WAV
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  # the launcher's question to the X server whether its tray is the XEmbed kind
  libxcb1-dev
  # screenshots and frame timing of the content renderer in a real X window;
  # xdotool clicks and types into the started app as a person would
  xvfb xauth xdotool
  # the multi-user cloud host (parvel-cloud) and its throwaway test clusters
  postgresql-15 libpq-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # the pairing QR code of the home host (libqrencode), read from the camera by the client (zxing-cpp)
  libqrencode-dev libzxing-dev
  # outside clients of the home host's LAN server in its tests (curl, openssl s_client)
  curl openssl
  # a private session bus for the host's and the notifications' D-Bus tests
  dbus-daemon
  # speech tests: spoken test audio (espeak-ng, sox) and the tiny Whisper-shaped
  # model writer (python3-onnx) with bzip2 to pack it
  espeak-ng sox python3-onnx bzip2
  # the system voices (espeak-ng's library, retrieval mode)
  libespeak-ng-dev
  # playback of speech clips through Qt Multimedia's GStreamer back-end (WAV, MP3)
  gstreamer1.0-plugins-good gstreamer1.0-libav
  # MP3 test clips made by sox
  libsox-fmt-mp3
)

# npm fetches the llama.cpp source of the test peer (scripts/test-peers.sh).
# A Node.js that already brings its own npm is left alone.
if ! command -v npm >/dev/null 2>&1; then
  PACKAGES+=(nodejs npm)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "deps: installing ${#missing[@]} missing package(s): ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "deps: done"
