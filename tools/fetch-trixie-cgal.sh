#!/usr/bin/env bash
# Unpacks the CGAL headers of Debian trixie's libcgal-dev into DIR (so that
# DIR/usr/include/CGAL holds them), through a private apt state: nothing is
# installed into the system.
#   tools/fetch-trixie-cgal.sh DIR
set -euo pipefail
dir=$(mkdir -p "$1" && cd "$1" && pwd)
state="$dir/apt"
mkdir -p "$state/lists/partial" "$state/cache/archives/partial"
cat > "$state/sources.list" <<SOURCES
deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian trixie main
SOURCES
apt_private=(-o Dir::Etc::SourceList="$state/sources.list" -o Dir::Etc::SourceParts=/dev/null
             -o Dir::State::Lists="$state/lists" -o Dir::Cache="$state/cache"
             -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
apt-get "${apt_private[@]}" update -qq
(cd "$dir" && apt-get "${apt_private[@]}" download libcgal-dev)
dpkg -x "$dir"/libcgal-dev_*.deb "$dir"
grep -m1 '#define CGAL_VERSION ' "$dir/usr/include/CGAL/version.h"
