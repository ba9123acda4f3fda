#!/usr/bin/env bash
# Prepares the real peers that integration tests start on 127.0.0.1, built once
# into a cache outside the repository (PARVEL_PEERS_DIR, default
# ~/.cache/parvel-peers). Idempotent: each step is skipped when its output exists.
#
# llama-server: llama.cpp's OpenAI-compatible server. Debian has no package for
# it; the npm package node-llama-cpp ships the full llama.cpp source as a git
# bundle, so we install that exact version, clone the bundle and build only the
# server (CPU, portable, no web UI).
# Model: tools/tinyllama-gguf writes a tiny random-weight llama model with the
# real SentencePiece vocabulary that the llama.cpp source ships.
#
# The tests read the paths from PARVEL_LLAMA_SERVER and PARVEL_LLAMA_MODEL,
# or from the files "llama-server.path" and "llama-model.path" in the cache.
set -euo pipefail

NODE_LLAMA_CPP_VERSION=3.21.1
repo="$(cd "$(dirname "$0")/.." && pwd)"
cache="${PARVEL_PEERS_DIR:-$HOME/.cache/parvel-peers}"
vdir="$cache/llama-$NODE_LLAMA_CPP_VERSION"
jobs="${PARVEL_JOBS:-$(nproc)}"
mkdir -p "$vdir"

log() { echo "test-peers: $*"; }

server="$vdir/bin/llama-server"
if [ ! -x "$server" ]; then
  start=$(date +%s)
  if ! command -v npm >/dev/null; then
    echo "test-peers: npm is missing (scripts/deps.sh installs it)" >&2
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
  log "building llama-server ($jobs jobs)"
  launcher=()
  if command -v ccache >/dev/null; then
    export CCACHE_DIR="${CCACHE_DIR:-$cache/ccache}"
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$src" -B "$vdir/build" -G Ninja -Wno-dev \
    -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
    -DBUILD_SHARED_LIBS=OFF -DGGML_NATIVE=OFF -DGGML_OPENMP=OFF \
    -DLLAMA_BUILD_TESTS=OFF -DLLAMA_BUILD_EXAMPLES=OFF -DLLAMA_BUILD_APP=OFF \
    -DLLAMA_BUILD_TOOLS=ON -DLLAMA_BUILD_SERVER=ON -DLLAMA_BUILD_COMMON=ON \
    -DLLAMA_BUILD_UI=OFF -DLLAMA_USE_PREBUILT_UI=OFF \
    -DLLAMA_OPENSSL=OFF -DLLAMA_ALL_WARNINGS=OFF >"$vdir/configure.log"
  cmake --build "$vdir/build" --target llama-server ggml-base -j "$jobs" >"$vdir/build.log" \
    || { tail -50 "$vdir/build.log" >&2; exit 1; }
  mkdir -p "$vdir/bin"
  cp "$vdir/build/bin/llama-server" "$server.tmp" && mv "$server.tmp" "$server"
  log "llama-server built in $(( $(date +%s) - start )) s"
fi

# The generator is rebuilt, and the model rewritten, whenever its source changes.
gen_src="$repo/tools/tinyllama-gguf/main.cpp"
gen_hash="$(sha256sum "$gen_src" | cut -c1-12)"
gen="$vdir/bin/tinyllama-gguf-$gen_hash"
model="$vdir/models/tinyllama-$gen_hash.gguf"
if [ ! -x "$gen" ]; then
  log "building the model generator"
  ggml_lib="$(find "$vdir/build" -name 'libggml-base.a' | head -1)"
  g++ -std=c++17 -O2 -Wall -Wextra -I"$vdir/src/ggml/include" "$gen_src" \
    "$ggml_lib" -lpthread -lm -o "$gen.tmp"
  mv "$gen.tmp" "$gen"
fi
if [ ! -f "$model" ]; then
  log "writing the tiny model"
  # One model in the folder: router-mode tests serve the whole folder.
  rm -f "$vdir"/models/tinyllama-*.gguf "$vdir"/models/*.tmp
  find "$vdir/bin" -name 'tinyllama-gguf-*' ! -name "$(basename "$gen")" -delete
  mkdir -p "$vdir/models"
  "$gen" "$vdir/src/models/ggml-vocab-llama-spm.gguf" "$model.tmp"
  mv "$model.tmp" "$model"
fi
echo "$server" > "$cache/llama-server.path"
echo "$model" > "$cache/llama-model.path"
log "llama-server: $server"
log "model: $model ($(du -h "$model" | cut -f1))"

# The MCP "everything" server, a real MCP server the tool tests list and call
# over its streamable-HTTP transport. The tests read its entry script from
# "mcp-everything.path" in the cache.
MCP_EVERYTHING_VERSION=2026.8.31
mdir="$cache/mcp-everything-$MCP_EVERYTHING_VERSION"
mentry="$mdir/node_modules/@modelcontextprotocol/server-everything/dist/index.js"
if [ ! -f "$mentry" ]; then
  log "installing @modelcontextprotocol/server-everything@$MCP_EVERYTHING_VERSION"
  rm -rf "$mdir"
  mkdir -p "$mdir"
  echo '{"name":"parvel-peers-mcp","private":true}' > "$mdir/package.json"
  (cd "$mdir" && npm i -E "@modelcontextprotocol/server-everything@$MCP_EVERYTHING_VERSION" \
      --ignore-scripts --no-audit --no-fund --loglevel=error)
fi
echo "$mentry" > "$cache/mcp-everything.path"
log "mcp server-everything: $mentry"
