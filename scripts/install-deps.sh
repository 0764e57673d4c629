#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the oracles need (as root).
# The real-board tests read the example boards of the gerbv package; where dpkg
# leaves documentation out (path-exclude in /etc/dpkg/dpkg.cfg.d), they are
# unpacked from the package itself into .cache/gerbv of the repository.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
pkgs=(g++ cmake make libgtest-dev libgmock-dev libbenchmark-dev libpolyclipping-dev
      python3 python3-ezdxf klayout librecad poppler-utils gerbv)
missing=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
export DEBIAN_FRONTEND=noninteractive
updated=0
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq
  updated=1
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

examples=usr/share/doc/gerbv/examples
if [ ! -f "/$examples/ekf/l1.off" ] && [ ! -f "$root/.cache/gerbv/$examples/ekf/l1.off" ]; then
  tmp="$(mktemp -d)"
  trap 'rm -rf "$tmp"' EXIT
  chown _apt "$tmp" 2>/dev/null || true  # apt-get download fetches as _apt
  if ! (cd "$tmp" && apt-get download -qq gerbv); then
    [ "$updated" = 1 ] || apt-get update -qq
    (cd "$tmp" && apt-get download -qq gerbv)
  fi
  rm -rf "$root/.cache/gerbv"
  mkdir -p "$root/.cache/gerbv"
  dpkg-deb -x "$tmp"/gerbv_*.deb "$root/.cache/gerbv"
  test -f "$root/.cache/gerbv/$examples/ekf/l1.off"
fi
