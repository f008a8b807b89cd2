#!/usr/bin/env bash
# Installs the Debian packages that building and testing Korvel need.
# Idempotent: only packages that are missing are installed.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config python3
    libgtest-dev libgmock-dev libbenchmark-dev
    zlib1g-dev libutf8proc-dev libzip-dev libssl-dev
    nlohmann-json3-dev libfmt-dev
    librsvg2-dev libcairo2-dev libopencolorio-dev libopenimageio-dev libimath-dev
    libembree-dev libtbb-dev libeigen3-dev libosd-dev ccache
    libvulkan-dev mesa-vulkan-drivers libglfw3-dev libx11-dev xvfb x11-utils vulkan-validationlayers
    libassimp-dev assimp-testmodels libtinyxml-dev liblz4-dev
    libimgui-dev libstb-dev fonts-dejavu-core fonts-fork-awesome
    glslang-tools libgl1-mesa-dri openbox
    qt6-base-dev qt6-svg-dev qt6-qpa-plugins
)
# The ThreadSanitizer step of scripts/test.sh (on unless KORVEL_TSAN=0) unpacks oneTBB's Debian
# source package.
if [ "${KORVEL_TSAN:-0}" = 1 ]; then
    packages+=(dpkg-dev debian-archive-keyring)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep "install ok installed" >/dev/null; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
