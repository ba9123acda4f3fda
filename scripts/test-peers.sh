#!/usr/bin/env bash
# Prepares the real peers that integration tests start on 127.0.0.1 (built once
# into a cache outside the repository). Nothing yet.
set -euo pipefail
