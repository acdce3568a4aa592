#!/usr/bin/env bash
# Checks the Debian package as dpkg sees it: its name, its metadata, a Depends that covers every shared library
# its binaries link, and a file list with the bundles in the system plug-in folders, the programs on the PATH and
# nothing else but their documentation and desktop files.
# Usage: check_package.sh WORK_DIR VERSION   (WORK_DIR as left by build_package.sh)
set -uo pipefail

work="$1"
version="$2"

source "$(dirname "${BASH_SOURCE[0]}")/../common/checks.sh"

arch="$(dpkg --print-architecture)"
deb="$work/out/kavelune_${version}_${arch}.deb"
root="$work/root"
if [ ! -f "$deb" ]; then
    echo "FAIL: $deb exists (found: $(ls "$work/out"))"
    exit 1
fi
pass "the package is $(basename "$deb")"

# --- Metadata (dpkg-deb -I) -------------------------------------------------------------------------------------
info="$(dpkg-deb -I "$deb")"
echo "$info"
field() { dpkg-deb -f "$deb" "$1"; }
check "Package is kavelune" test "$(field Package)" = kavelune
check "Version is $version" test "$(field Version)" = "$version"
check "Architecture is $arch" test "$(field Architecture)" = "$arch"
check "Section is sound" test "$(field Section)" = sound
check "Maintainer is a name and an address" bash -c '[[ "$1" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]]' _ "$(field Maintainer)"
check "Description has a summary line" test -n "$(field Description | head -1)"
check "Description has a long description" test "$(field Description | wc -l)" -gt 1
# Without a font, or without the configuration that says where fonts are, the window's text stays blank.
check "Recommends a font the window can draw with" grep -q -w fonts-dejavu-core <<< "$(field Recommends)"
check "Recommends the font configuration the window looks fonts up in" \
    grep -q -w fontconfig-config <<< "$(field Recommends)"

check "Recommends the JACK library the standalone app loads" grep -q -w libjack-jackd2-0 <<< "$(field Recommends)"
check "Provides lv2-plugin" grep -q -x -F lv2-plugin <<< "$(field Provides)"

depends="$(field Depends)"
depends_names="$(tr ',|' '\n\n' <<< "$depends" | sed -E 's/\(.*\)//; s/^ +//; s/ +$//')"
depends_on() { grep -q -x -F -- "$1" <<< "$depends_names"; }

# Every library a packaged binary links directly must come from a package that Depends names.
elves=()
while IFS= read -r -d '' f; do
    readelf -h "$f" > /dev/null 2>&1 && elves+=("$f")
done < <(find "$root" -type f -print0)
check "the package holds five binaries (${#elves[@]})" test "${#elves[@]}" -eq 5
needed="$(for f in "${elves[@]}"; do readelf -d "$f" | sed -n -E 's/.*\(NEEDED\).*\[(.*)\]/\1/p'; done | sort -u)"
check "the binaries link shared libraries" test -n "$needed"
patterns=()
for library in $needed; do patterns+=("*/$library"); done
owned="$(dpkg -S "${patterns[@]}" 2> /dev/null)" # lines of "package[:arch][, package...]: path"
for library in $needed; do
    owners="$(grep -F -- "/$library" <<< "$owned" | awk -F ': ' -v l="$library" '{ n = split($2, p, "/"); if (p[n] == l) print $1 }' |
        sed -E 's/, /\n/g' | sed -E 's/:[a-z0-9]+$//' | sort -u)"
    covered=false
    for owner in $owners; do
        depends_on "$owner" && covered=true
    done
    check "Depends covers $library ($(echo $owners))" $covered
done
# The framework opens the display libraries itself, so they are not in the linker's list.
for package in libx11-6 libxext6 libxcursor1 libxinerama1 libxrandr2 libxrender1; do
    check "Depends names $package" depends_on "$package"
done

# --- File list (dpkg-deb -c) ------------------------------------------------------------------------------------
listing="$(dpkg-deb -c "$deb")"
paths="$(awk '{ print $6 }' <<< "$listing" | sed -E 's|^\./|/|; s|/$||' | grep -v -x '')"
has() { grep -q -x -F -- "$1" <<< "$paths"; }
mode_of() { awk -v p="./${1#/}" '$6 == p { print $1 }' <<< "$listing"; }

for f in /usr/lib/vst3/KAVELUNE.vst3/Contents/x86_64-linux/KAVELUNE.so /usr/lib/lv2/KAVELUNE.lv2/manifest.ttl \
    /usr/lib/lv2/KAVELUNE.lv2/dsp.ttl /usr/lib/lv2/KAVELUNE.lv2/libKAVELUNE.so /usr/bin/kavelune \
    /usr/bin/kavelune-render /usr/lib/clap/KAVELUNE.clap; do
    check "the package holds $f" has "$f"
done
check "the CLAP plug-in is readable, not executable (-rw-r--r--)" \
    test "$(mode_of /usr/lib/kavelune/clap/KAVELUNE.clap)" = "-rw-r--r--"
check "hosts find the CLAP plug-in in /usr/lib/clap" test "$(readlink -f "$root/usr/lib/clap/KAVELUNE.clap")" = \
    "$(readlink -f "$root/usr/lib/kavelune/clap/KAVELUNE.clap")"
for program in /usr/bin/kavelune /usr/bin/kavelune-render; do
    check "$program is executable by everyone (-rwxr-xr-x)" test "$(mode_of "$program")" = "-rwxr-xr-x"
done
# Files only: every folder on the way to them comes with them.
files="$(awk '$1 !~ /^d/ { print $6 }' <<< "$listing" | sed -E 's|^\./|/|')"
kept=(
    'bin/kavelune(-render)?' 'lib/vst3/KAVELUNE\.vst3/.+' 'lib/lv2/KAVELUNE\.lv2/.+' 'lib/(kavelune/)?clap/KAVELUNE\.clap'
    'share/man/man1/kavelune(-render)?\.1\.gz' 'share/applications/kavelune\.desktop'
    'share/icons/hicolor/(scalable/apps/kavelune\.svg|[0-9]+x[0-9]+/apps/kavelune\.png)'
    'share/icons/hicolor/scalable/mimetypes/application-x-kavelune\.svg' 'share/mime/packages/kavelune\.xml'
    'share/metainfo/audio\.kavelune\.kavelune\.metainfo\.xml'
    'share/doc/kavelune/(copyright|changelog\.gz|manual\.md|pictures/[a-z-]+\.png)'
)
allowed="^/usr/($(IFS='|'; echo "${kept[*]}"))$"
stray="$(grep -v -E "$allowed" <<< "$files")"
# Also keeps out the per-user rules' home folders.
check "nothing but the programs, bundles, manual pages, menu entry, icons, MIME type, AppStream record and documentation${stray:+ (found: $(echo $stray))}" test -z "$stray"
check "every entry belongs to root" test -z "$(awk '$2 != "root/root"' <<< "$listing")"

# --- The unpacked programs run --------------------------------------------------------------------------------
check "kavelune-render --version prints $version" \
    test "$("$root/usr/bin/kavelune-render" --version)" = "kavelune-render $version"
"$root/usr/bin/kavelune-render" --sound 0 --length 0.2 --tail 0 --out "$work/render.wav" > /dev/null
check "the packaged kavelune-render renders a sound" test -s "$work/render.wav"

finish
