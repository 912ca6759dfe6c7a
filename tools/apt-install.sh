#!/usr/bin/env bash
# Installs Debian packages when run as root with apt-get at hand; otherwise
# does nothing and leaves it to the machine to have them.
set -euo pipefail
[ "$(id -u)" = 0 ] && command -v apt-get >/dev/null || exit 0
export DEBIAN_FRONTEND=noninteractive
# Another apt-get at work (a second build on this machine) is waited for.
apt=(apt-get -qq -o DPkg::Lock::Timeout=600)
if [ ! -e /var/lib/apt/lists/.quillox-updated ] || [ -z "$(find /var/lib/apt/lists/.quillox-updated -mmin -60)" ]; then
  "${apt[@]}" update
  touch /var/lib/apt/lists/.quillox-updated
fi
"${apt[@]}" install -y --no-install-recommends "$@" >/dev/null
