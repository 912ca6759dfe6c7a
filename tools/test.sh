#!/usr/bin/env bash
# The whole test suite, stage by stage; run as root on Debian, each stage
# first installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/test-posix.sh
tools/fuzz.sh
tools/test-peers.sh
tools/test-package.sh
tools/test-wine.sh
