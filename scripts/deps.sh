#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the real test servers need,
# only when something is missing. Quiet unless apt-get has to run.
set -euo pipefail

build_pkgs=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libgtest-dev libgmock-dev
            libbenchmark-dev libssl-dev zlib1g-dev libgmime-3.0-dev)
test_pkgs=(clang libclang-rt-14-dev xvfb xauth imagemagick x11-utils xdotool
           inn2 dovecot-pop3d exim4-daemon-light dnsmasq-base xinetd iproute2 util-linux
           desktop-file-utils appstream dpkg-dev fonts-dejavu-core openssl)

want=("${build_pkgs[@]}")
if [ "${1:-}" != "--build-only" ]; then want+=("${test_pkgs[@]}"); fi

missing=()
for p in "${want[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then SUDO=sudo; else
        echo "Missing packages: ${missing[*]} (run as root or install them)" >&2; exit 1
    fi
else SUDO=""; fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Installed daemons must not start system-wide: the tests run private instances.
policy_added=0
if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
    $SUDO chmod 755 /usr/sbin/policy-rc.d; policy_added=1
fi
trap '[ $policy_added = 1 ] && $SUDO rm -f /usr/sbin/policy-rc.d' EXIT
$SUDO apt-get update -qq >/dev/null
# -y also lets apt remove a mail server that conflicts with Exim (OpenSMTPD, used before).
opts=(-y -qq --no-install-recommends -o Dpkg::Options::=--force-confold)
if ! $SUDO apt-get install "${opts[@]}" "${missing[@]}" >/dev/null 2>&1; then
    # inn2's post-install script fails until inn.conf names a domain.
    if [ -f /etc/news/inn.conf ] && ! grep -q '^domain:' /etc/news/inn.conf; then
        echo "domain: example.test" | $SUDO tee -a /etc/news/inn.conf >/dev/null
    fi
    $SUDO dpkg --force-confold --configure -a >/dev/null
    $SUDO apt-get install "${opts[@]}" "${missing[@]}" >/dev/null
fi
