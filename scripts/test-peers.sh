#!/usr/bin/env bash
# Prepares the real peers that integration tests start on 127.0.0.1, built once
# into a cache outside the repository (PARVEL_PEERS_DIR, default
# ~/.cache/parvel-peers). Idempotent: each step is skipped when its output exists.
#
# llama-server: llama.cpp's OpenAI-compatible server, built by scripts/llama.sh
# together with the libraries the App links.
# Model: tools/tinyllama-gguf writes a tiny random-weight llama model with the
# real SentencePiece vocabulary that the llama.cpp source ships.
#
# Projector: tools/tinyclip-gguf writes a tiny random-weight vision projector
# for that model, so pictures go through llama.cpp's multimodal library.
#
# The tests read the paths from PARVEL_LLAMA_SERVER, PARVEL_LLAMA_MODEL and
# PARVEL_LLAMA_MMPROJ, or from the files "llama-server.path", "llama-model.path"
# and "llama-mmproj.path" in the cache.
set -euo pipefail

NODE_LLAMA_CPP_VERSION=3.21.1
repo="$(cd "$(dirname "$0")/.." && pwd)"
cache="${PARVEL_PEERS_DIR:-$HOME/.cache/parvel-peers}"
vdir="$cache/llama-$NODE_LLAMA_CPP_VERSION"
mkdir -p "$vdir"

log() { echo "test-peers: $*"; }

# llama-server (and the libraries the App links) come from one build.
prefix="$(bash "$repo/scripts/llama.sh" | tail -1)"
server="$vdir/bin/llama-server"

# The generator is rebuilt, and the model rewritten, whenever its source changes.
gen_src="$repo/tools/tinyllama-gguf/main.cpp"
gen_hash="$(sha256sum "$gen_src" | cut -c1-12)"
gen="$vdir/bin/tinyllama-gguf-$gen_hash"
model="$vdir/models/tinyllama-$gen_hash.gguf"
if [ ! -x "$gen" ]; then
  log "building the model generator"
  g++ -std=c++17 -O2 -Wall -Wextra -I"$prefix/include" "$gen_src" \
    "$prefix/lib/libggml-base.a" -lpthread -lm -o "$gen.tmp"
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

# A tiny random-weight vision projector for that model (tools/tinyclip-gguf),
# in a folder of its own so the models folder keeps one model.
clip_src="$repo/tools/tinyclip-gguf/main.cpp"
clip_hash="$(sha256sum "$clip_src" | cut -c1-12)"
clip_gen="$vdir/bin/tinyclip-gguf-$clip_hash"
projector="$vdir/projectors/tinyclip-$clip_hash.gguf"
if [ ! -x "$clip_gen" ]; then
  log "building the projector generator"
  g++ -std=c++17 -O2 -Wall -Wextra -I"$prefix/include" "$clip_src" \
    "$prefix/lib/libggml-base.a" -lpthread -lm -o "$clip_gen.tmp"
  mv "$clip_gen.tmp" "$clip_gen"
fi
if [ ! -f "$projector" ]; then
  log "writing the tiny vision projector"
  rm -rf "$vdir/projectors"
  find "$vdir/bin" -name 'tinyclip-gguf-*' ! -name "$(basename "$clip_gen")" -delete
  mkdir -p "$vdir/projectors"
  "$clip_gen" "$projector.tmp"
  mv "$projector.tmp" "$projector"
fi
echo "$server" > "$cache/llama-server.path"
echo "$model" > "$cache/llama-model.path"
echo "$projector" > "$cache/llama-mmproj.path"
log "llama-server: $server"
log "model: $model ($(du -h "$model" | cut -f1))"
log "vision projector: $projector"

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
