#!/usr/bin/env bash
# Builds KAVELUNE and packs it as a Debian package, kavelune_<version>_<arch>.deb, in the current folder:
# the VST3 and LV2 bundles in /usr/lib/vst3 and /usr/lib/lv2, the CLAP plug-in in /usr/lib/clap, kavelune and
# kavelune-render in /usr/bin, with their manual pages, the menu entry and icons, the sound files' MIME type, the
# AppStream record, and the manual in /usr/share/doc/kavelune (cmake/Packaging.cmake says what goes where). The same
# files as `dpkg-buildpackage -us -uc -b` builds from debian/.
# SOURCE_DATE_EPOCH is the changelog's latest date unless set, so two builds of the same sources, in any folders,
# give the same package byte for byte (scripts/check-reproducible.sh shows it).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KAV_BUILD_DIR:-$root/build}"
out="$(pwd)"

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Timestamp)"
    export SOURCE_DATE_EPOCH
fi
"$root/scripts/build.sh"
rm -rf "$build/package"
cpack --config "$build/CPackConfig.cmake" -B "$build/package" > "$build/package.log" ||
    { cat "$build/package.log"; exit 1; }
for deb in "$build"/package/*.deb; do
    mv -f "$deb" "$out/"
    echo "Package: $out/$(basename "$deb")"
done
