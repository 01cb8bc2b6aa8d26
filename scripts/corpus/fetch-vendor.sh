#!/usr/bin/env bash
# Copies the pinned third-party library files the corpus ships into resources/corpus/vendor, straight from
# each library's published npm package at its pin (npm pack, never a CDN), with the package's licence beside
# them as LICENCE.txt. Run it again only when a pin changes; the copied files are committed.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
vendor="$root/resources/corpus/vendor"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# library  version  licence-file  files...
fetch() {
  local name="$1" version="$2" licence="$3"
  shift 3
  (cd "$work" && npm pack --silent "$name@$version" >/dev/null)
  local tarball
  tarball="$(ls "$work"/*.tgz | head -n 1)"
  mkdir -p "$work/unpacked"
  tar -xzf "$tarball" -C "$work/unpacked"
  for file in "$@"; do
    mkdir -p "$vendor/$name/$version/$(dirname "$file")"
    cp "$work/unpacked/package/$file" "$vendor/$name/$version/$file"
  done
  cp "$work/unpacked/package/$licence" "$vendor/$name/LICENCE.txt"
  rm -rf "$work/unpacked" "$tarball"
}

fetch chart.js 4.6.1 LICENSE.md dist/chart.umd.js
fetch tom-select 2.6.2 LICENSE dist/css/tom-select.bootstrap5.min.css dist/js/tom-select.base.min.js
echo "Pinned library files are in $vendor."
