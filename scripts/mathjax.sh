#!/usr/bin/env bash
# Fetches MathJax (npm mathjax-full, Apache-2.0) into a cache outside the
# repository; the build ships its es5 files as Qt resources. Idempotent.
# Prints the folder that holds es5/ on its last line.
set -euo pipefail

MATHJAX_VERSION=3.2.2
cache="${PARVEL_MATHJAX_CACHE:-$HOME/.cache/parvel-mathjax}"
dir="$cache/mathjax-full-$MATHJAX_VERSION"
pkg="$dir/node_modules/mathjax-full"

if [ ! -f "$pkg/es5/output/svg/fonts/tex.js" ]; then
  if ! command -v npm >/dev/null; then
    echo "mathjax: npm is missing (scripts/deps.sh installs it)" >&2
    exit 1
  fi
  echo "mathjax: installing mathjax-full@$MATHJAX_VERSION" >&2
  rm -rf "$dir.tmp"
  mkdir -p "$dir.tmp"
  echo '{"name":"parvel-mathjax","private":true}' > "$dir.tmp/package.json"
  (cd "$dir.tmp" && npm i -E "mathjax-full@$MATHJAX_VERSION" \
      --ignore-scripts --omit=optional --no-audit --no-fund --loglevel=error >&2)
  rm -rf "$dir"
  mv "$dir.tmp" "$dir"
fi
echo "$pkg"
