#!/usr/bin/env bash
# Copies the pinned third-party library files the corpus ships into resources/corpus/vendor, straight from
# each library's published npm package (npm pack, never a CDN), with the package's licence beside them as
# LICENCE.txt. Run it again only when a pin changes; the copied files are committed and their SHA-256 sums
# are held in src/corpus/vendorFiles.json, which this script rewrites.
#
# A library whose folder is "unstated" has no pin of its own: its copy is the release the dashboard kit's
# preview demos name (the lower bound of the kit's range), or the nearest release the registry serves.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
vendor="$root/resources/corpus/vendor"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# library  folder  npm-package@release  licence-file  files...
fetch() {
  local name="$1" folder="$2" package="$3" licence="$4"
  shift 4
  (cd "$work" && npm pack --silent "$package" >/dev/null)
  local tarball
  tarball="$(ls "$work"/*.tgz | head -n 1)"
  mkdir -p "$work/unpacked"
  tar -xzf "$tarball" -C "$work/unpacked"
  rm -rf "$vendor/$name/$folder"
  for file in "$@"; do
    mkdir -p "$vendor/$name/$folder/$(dirname "$file")"
    cp "$work/unpacked/package/$file" "$vendor/$name/$folder/$file"
  done
  cp "$work/unpacked/package/$licence" "$vendor/$name/LICENCE.txt"
  printf '%s\t%s\n' "$name" "$package" >>"$work/releases.tsv"
  rm -rf "$work/unpacked" "$tarball"
}

hugerte_files=()
for ui in oxide oxide-dark; do
  for f in skin.min.css skin.shadowdom.min.css content.min.css content.inline.min.css; do hugerte_files+=("skins/ui/$ui/$f"); done
done
hugerte_files+=(skins/content/default/content.min.css skins/content/dark/content.min.css hugerte.min.js
  themes/silver/theme.min.js models/dom/model.min.js icons/default/icons.min.js plugins/help/js/i18n/keynav/en.js)
for p in advlist autolink lists link image charmap preview anchor searchreplace visualblocks code fullscreen \
  insertdatetime media table help wordcount; do hugerte_files+=("plugins/$p/plugin.min.js"); done

fetch tom-select 2.6.2 tom-select@2.6.2 LICENSE dist/css/tom-select.bootstrap5.min.css dist/js/tom-select.base.min.js
fetch imask unstated imask@7.6.1 LICENSE dist/imask.min.js
fetch nouislider unstated nouislider@15.8.1 LICENSE.md dist/nouislider.min.css dist/nouislider.min.js
fetch vanilla-calendar-pro 3.4.0 vanilla-calendar-pro@3.4.0 LICENSE index.js
fetch coloris unstated @melloware/coloris@0.25.0 LICENSE dist/coloris.min.css dist/umd/coloris.min.js
fetch dropzone 6.3.5 dropzone@6.3.5 LICENSE dist/dropzone-min.js dist/dropzone.css
fetch star-rating.js unstated star-rating.js@4.3.1 LICENSE dist/star-rating.min.css dist/star-rating.min.js
fetch signature_pad 5.1.4 signature_pad@5.1.4 LICENSE dist/signature_pad.umd.min.js
fetch jsvectormap unstated jsvectormap@1.7.0 LICENSE dist/jsvectormap.css dist/jsvectormap.min.js dist/maps/world.js
fetch plyr 3.8.5 plyr@3.8.5 LICENSE.md dist/plyr.css dist/plyr.min.js
fetch fslightbox unstated fslightbox@3.8.0 LICENSE index.js
fetch fullcalendar 6.1.22 fullcalendar@6.1.22 LICENSE.md index.global.min.js
# The kit names driver.js ^1.10.1, a release the registry does not serve; 1.10.2 is the nearest it does.
fetch driver.js unstated driver.js@1.10.2 license dist/driver.css dist/driver.js.iife.js
fetch hugerte 1.0.14 hugerte@1.0.14 license.txt "${hugerte_files[@]}"
fetch chart.js 4.6.1 chart.js@4.6.1 LICENSE.md dist/chart.umd.js

node "$root/scripts/corpus/vendorSums.mjs" "$work/releases.tsv"
echo "Pinned library files are in $vendor."
