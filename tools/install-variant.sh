#!/usr/bin/env bash
# Builds a copy of the package with the compiler settings of MAKEVARS (a user
# Makevars file; /dev/null for R's own) into DIR/lib, so that the variant's
# objects stay out of src/ and out/lib. Further arguments go to R CMD
# INSTALL, such as --configure-vars='CGAL_DIR=...'.
#   tools/install-variant.sh DIR MAKEVARS [INSTALL ARGUMENTS]   (from the package directory)
set -euo pipefail
work=$1
makevars=$(readlink -f "$2")
shift 2
rm -rf "$work" && mkdir -p "$work/lib" "$work/pkg/src/core"
cp -r DESCRIPTION NAMESPACE configure cleanup R man inst "$work/pkg/"
cp src/*.cpp src/*.h src/Makevars.in "$work/pkg/src/"
cp src/core/*.cpp src/core/*.h "$work/pkg/src/core/"
MAKEFLAGS="-j$(nproc)" R_MAKEVARS_USER="$makevars" \
  R CMD INSTALL --preclean --no-test-load --library="$work/lib" "$@" "$work/pkg"
