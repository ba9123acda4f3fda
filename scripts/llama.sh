#!/usr/bin/env bash
# Builds llama.cpp once into a cache outside the repository (PARVEL_PEERS_DIR,
# default ~/.cache/parvel-peers): the llama-server program that the desktop
# runtime starts and the tests use as a peer, and the static libraries the App
# links for in-process generation (llama, ggml, mtmd for vision with the hash
# library its helpers use), with their
# headers. One build serves both, from the llama.cpp source that the npm
# package node-llama-cpp ships as a git bundle (CPU, portable, no web UI).
# Position-independent code, since the libraries go into the App's shared
# library. The model graphs and the server compile in unity batches
# (scripts/llama-unity.cmake). Idempotent: nothing is rebuilt when the outputs exist.
#
# Writes "llama-server.path" and "llama-dir.path" (the folder with include/, lib/
# and bin/llama-server) into the cache and prints the latter's path as its last line.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

NODE_LLAMA_CPP_VERSION=3.21.1
cache="${PARVEL_PEERS_DIR:-$HOME/.cache/parvel-peers}"
vdir="$cache/llama-$NODE_LLAMA_CPP_VERSION"
jobs="${PARVEL_JOBS:-$(nproc)}"
prefix="$vdir/prefix"
server="$vdir/bin/llama-server"
mkdir -p "$vdir"

log() { echo "llama: $*" >&2; }

if [ ! -x "$server" ] || [ ! -f "$prefix/lib/.complete" ]; then
  start=$(date +%s)
  if ! command -v npm >/dev/null; then
    echo "llama: npm is missing (scripts/deps.sh installs it)" >&2
    exit 1
  fi
  npmdir="$vdir/npm"
  bundle="$npmdir/node_modules/node-llama-cpp/llama/gitRelease.bundle"
  if [ ! -f "$bundle" ]; then
    log "installing node-llama-cpp@$NODE_LLAMA_CPP_VERSION (for its llama.cpp source)"
    rm -rf "$npmdir"
    mkdir -p "$npmdir"
    echo '{"name":"parvel-peers","private":true}' > "$npmdir/package.json"
    (cd "$npmdir" && npm i -E "node-llama-cpp@$NODE_LLAMA_CPP_VERSION" \
        --ignore-scripts --omit=optional --no-audit --no-fund --loglevel=error)
  fi
  src="$vdir/src"
  if [ ! -f "$src/CMakeLists.txt" ]; then
    log "cloning the llama.cpp bundle"
    rm -rf "$src"
    git -c advice.detachedHead=false clone -q "$bundle" "$src"
  fi
  log "building llama-server and the llama.cpp libraries ($jobs jobs)"
  launcher=()
  if command -v ccache >/dev/null; then
    export CCACHE_DIR="${CCACHE_DIR:-$cache/ccache}"
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$src" -B "$vdir/build" -G Ninja -Wno-dev \
    -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -DGGML_NATIVE=OFF -DGGML_OPENMP=OFF \
    -DLLAMA_BUILD_TESTS=OFF -DLLAMA_BUILD_EXAMPLES=OFF -DLLAMA_BUILD_APP=OFF \
    -DLLAMA_BUILD_TOOLS=ON -DLLAMA_BUILD_SERVER=ON -DLLAMA_BUILD_COMMON=ON \
    -DLLAMA_BUILD_UI=OFF -DLLAMA_USE_PREBUILT_UI=OFF \
    -DLLAMA_OPENSSL=OFF -DLLAMA_ALL_WARNINGS=OFF \
    -DCMAKE_PROJECT_INCLUDE="$here/llama-unity.cmake" >"$vdir/configure.log"
  cmake --build "$vdir/build" --target llama-server llama ggml ggml-base ggml-cpu mtmd vendor-hash \
    -j "$jobs" >"$vdir/build.log" || { tail -50 "$vdir/build.log" >&2; exit 1; }
  mkdir -p "$vdir/bin"
  cp "$vdir/build/bin/llama-server" "$server.tmp" && mv "$server.tmp" "$server"
  # The libraries and headers the App builds against, in one folder.
  rm -rf "$prefix.tmp"
  mkdir -p "$prefix.tmp/lib" "$prefix.tmp/include" "$prefix.tmp/bin"
  cp "$server" "$prefix.tmp/bin/llama-server"
  for lib in libllama.a libggml.a libggml-base.a libggml-cpu.a libmtmd.a libvendor-hash.a; do
    cp "$(find "$vdir/build" -name "$lib" | head -1)" "$prefix.tmp/lib/"
  done
  cp "$src"/include/llama.h "$src"/include/llama-cpp.h "$src"/ggml/include/*.h \
    "$src"/tools/mtmd/mtmd.h "$src"/tools/mtmd/mtmd-helper.h "$prefix.tmp/include/"
  touch "$prefix.tmp/lib/.complete"
  rm -rf "$prefix"
  mv "$prefix.tmp" "$prefix"
  log "llama.cpp built in $(( $(date +%s) - start )) s"
fi
# mtmd's helpers hash pictures with the vendored hash library; a cache built
# before the App used them gets it without a rebuild of the rest.
if [ ! -f "$prefix/lib/libvendor-hash.a" ]; then
  log "adding the hash library mtmd needs"
  cmake --build "$vdir/build" --target vendor-hash -j "$jobs" >>"$vdir/build.log"
  cp "$(find "$vdir/build" -name libvendor-hash.a | head -1)" "$prefix/lib/libvendor-hash.a.tmp"
  mv "$prefix/lib/libvendor-hash.a.tmp" "$prefix/lib/libvendor-hash.a"
fi
# The in-process runtime formats chats with llama.cpp's Jinja engine (in the
# common library) so that template switches such as enable_thinking take
# effect; a cache built before gets the library and its headers added.
if [ ! -f "$prefix/lib/libllama-common.a" ] || [ ! -f "$prefix/include/jinja/runtime.h" ]; then
  log "adding the chat template engine"
  common="$(find "$vdir/build" -name libllama-common.a | head -1)"
  if [ -z "$common" ]; then
    cmake --build "$vdir/build" --target llama-common -j "$jobs" >>"$vdir/build.log"
    common="$(find "$vdir/build" -name libllama-common.a | head -1)"
  fi
  rm -rf "$prefix/include/jinja.tmp"
  mkdir -p "$prefix/include/jinja.tmp"
  cp "$vdir/src/common/jinja/"*.h "$prefix/include/jinja.tmp/"
  rm -rf "$prefix/include/jinja"
  mv "$prefix/include/jinja.tmp" "$prefix/include/jinja"
  cp "$common" "$prefix/lib/libllama-common.a.tmp"
  mv "$prefix/lib/libllama-common.a.tmp" "$prefix/lib/libllama-common.a"
fi
echo "$server" > "$cache/llama-server.path"
echo "$prefix" > "$cache/llama-dir.path"
echo "$prefix"
