#!/usr/bin/env bash
# Builds libtbb with ThreadSanitizer from Debian's own source package of the installed
# libtbb-dev version, so that the tool sees oneTBB's task hand-offs in the ThreadSanitizer build.
# Usage: scripts/tsan_onetbb.sh OUT_DIR; the library ends up in OUT_DIR/lib (same soname as the
# system's), built once per version. The source comes through apt from the signed archive index,
# with a private apt configuration: the system's apt setup is not changed.
set -euo pipefail

fail() {
    echo "tsan_onetbb: $*" >&2
    exit 1
}

[ $# -eq 1 ] || fail "usage: $0 OUT_DIR"
mkdir -p "$1" || fail "cannot create $1"
out=$(cd "$1" && pwd)
lib_dir=$out/lib

version=$(dpkg-query -W -f='${source:Version}' libtbb-dev 2>/dev/null) ||
    fail "libtbb-dev is not installed"
source_name=$(dpkg-query -W -f='${source:Package}' libtbb-dev)

if [ -f "$lib_dir/VERSION" ] && [ "$(cat "$lib_dir/VERSION")" = "$version" ] &&
    [ -e "$lib_dir/libtbb.so.12" ]; then
    exit 0
fi

for tool in apt-get dpkg-source cmake ninja; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing (scripts/install_deps.sh installs it)"
done

# shellcheck disable=SC1091
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$codename" ] || fail "no VERSION_CODENAME in /etc/os-release"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -f "$keyring" ] || fail "$keyring is missing (package debian-archive-keyring)"

log=$out/build.log
: >"$log"
apt_dir=$out/apt
rm -rf "$apt_dir" "$out/src" "$out/build" "$lib_dir"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$out/src"
{
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename main"
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename-updates main"
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian-security $codename-security main"
} >"$apt_dir/sources.list"

# The download runs as root here (the build folder need not be readable by apt's sandbox user);
# the files are still checked against the signed index.
apt_opts=(
    -o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o APT::Sandbox::User=root
    -o Acquire::AllowInsecureRepositories=false
)
echo "tsan_onetbb: fetching $source_name $version through apt" >&2
apt-get "${apt_opts[@]}" --error-on=any update >>"$log" 2>&1 ||
    fail "apt-get update of the source index failed (see $log)"
(cd "$out/src" && apt-get "${apt_opts[@]}" source --download-only "$source_name=$version") \
    >>"$log" 2>&1 || fail "apt-get source $source_name=$version failed (see $log)"
dsc=$(ls "$out/src"/*.dsc 2>/dev/null | head -n 1)
[ -n "$dsc" ] || fail "no .dsc was downloaded (see $log)"
(cd "$out/src" && dpkg-source -x "$dsc" tree) >>"$log" 2>&1 ||
    fail "dpkg-source -x $dsc failed (see $log)"

echo "tsan_onetbb: building libtbb with ThreadSanitizer" >&2
launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$out/src/tree" -B "$out/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS=-g1 -DCMAKE_C_FLAGS=-g1 "${launcher[@]}" \
    -DTBB_SANITIZE=thread -DTBB_TEST=OFF -DTBB_EXAMPLES=OFF -DTBB_STRICT=OFF \
    -DTBBMALLOC_BUILD=OFF -DTBBMALLOC_PROXY_BUILD=OFF >>"$log" 2>&1 ||
    fail "configuring oneTBB failed (see $log)"
cmake --build "$out/build" -j"${KORVEL_JOBS:-$(nproc)}" --target tbb >>"$log" 2>&1 ||
    fail "building libtbb failed (see $log)"

built=$(find "$out/build" -name 'libtbb.so.12*' -type f | head -n 1)
[ -n "$built" ] || fail "the build left no libtbb.so.12 (see $log)"
mkdir -p "$lib_dir"
cp "$built" "$lib_dir/"
ln -sf "$(basename "$built")" "$lib_dir/libtbb.so.12"
echo "$version" >"$lib_dir/VERSION"
rm -rf "$apt_dir" "$out/src" "$out/build"
echo "tsan_onetbb: $lib_dir/libtbb.so.12 ($version)" >&2
