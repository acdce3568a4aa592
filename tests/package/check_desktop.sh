#!/usr/bin/env bash
# Checks what the package gives the desktop and the reader: the menu entry and the AppStream record pass their
# validators and name what the package holds, the manual pages render without a warning and describe every option,
# the changelog is Debian's format for this version, the copyright file has a text for every licence it names, and
# the manual and each picture it shows are installed.
# Usage: check_desktop.sh WORK_DIR VERSION   (WORK_DIR as left by build_package.sh)
set -uo pipefail

work="$1"
version="$2"
root="$work/root"
source "$(dirname "${BASH_SOURCE[0]}")/../common/checks.sh"

# --- Menu entry ---------------------------------------------------------------------------------------------------
desktop="$root/usr/share/applications/kavelune.desktop"
entry() { sed -n -E "s/^$1=//p" "$desktop"; }
check "desktop-file-validate accepts kavelune.desktop" desktop-file-validate "$desktop"
check "the menu entry starts a program the package holds ($(entry Exec))" \
    test -x "$root/usr/bin/$(entry Exec | awk '{ print $1 }')"
check "the menu entry's icon is in the package ($(entry Icon))" \
    test -f "$root/usr/share/icons/hicolor/scalable/apps/$(entry Icon).svg"
check "the menu entry is in AudioVideo, Audio and Midi" test "$(entry Categories)" = "AudioVideo;Audio;Midi;"
check "the icon is an SVG picture" grep -q '<svg ' "$root/usr/share/icons/hicolor/scalable/apps/kavelune.svg"
for size in 16 22 24 32 48 64 128 256; do
    png="$root/usr/share/icons/hicolor/${size}x${size}/apps/kavelune.png"
    check "the ${size}x${size} icon is a PNG picture of that size" \
        bash -c '[[ "$(file -b "$1")" == "PNG image data, $2 x $2,"* ]]' _ "$png" "$size"
done

# --- Sound files from the desktop ---------------------------------------------------------------------------------
check "the menu entry passes the file it is given (Exec=$(entry Exec))" test "$(entry Exec)" = "kavelune %f"
mime_xml="$root/usr/share/mime/packages/kavelune.xml"
mime_type="$(sed -n -E 's/.*<mime-type type="([^"]+)".*/\1/p' "$mime_xml")"
check "the menu entry opens the package's MIME type ($(entry MimeType))" test "$(entry MimeType)" = "$mime_type;"
# As the desktop's database sees the type: built by update-mime-database from the package's file alone.
mime_db="$work/mime"
rm -rf "$mime_db"
mkdir -p "$mime_db/packages"
cp "$mime_xml" "$mime_db/packages/"
check "update-mime-database reads the MIME type" update-mime-database "$mime_db"
check "*.kavelune files are $mime_type" grep -q -x -F "50:$mime_type:*.kavelune" "$mime_db/globs2"
mime_icon="$(sed -n -E "s|^$mime_type:||p" "$mime_db/icons")"
check "the MIME type's icon ($mime_icon) is in the package" \
    test -n "$mime_icon" -a -f "$root/usr/share/icons/hicolor/scalable/mimetypes/$mime_icon.svg"

# --- AppStream record ---------------------------------------------------------------------------------------------
metainfo="$root/usr/share/metainfo/audio.kavelune.kavelune.metainfo.xml"
validation="$(appstreamcli validate --no-net "$metainfo" 2>&1)"
status=$?
echo "$validation"
check "appstreamcli validate --no-net accepts the AppStream record" test "$status" -eq 0
check "the AppStream record launches kavelune.desktop" \
    grep -q '<launchable type="desktop-id">kavelune.desktop</launchable>' "$metainfo"
check "the AppStream record's latest release is $version" \
    test "$(grep -o -m1 '<release version="[^"]*"' "$metainfo")" = "<release version=\"$version\""
for kind in bugtracker help; do
    check "the AppStream record gives a $kind URL" grep -q -E "<url type=\"$kind\">https://[^<]+</url>" "$metainfo"
done
check "the AppStream record shows a screenshot" grep -q -E '<image>https://[^<]+\.png</image>' "$metainfo"
check "the AppStream record names the sound files' MIME type" \
    grep -q -F "<mediatype>$mime_type</mediatype>" "$metainfo"
for binary in $(sed -n -E 's|.*<binary>(.*)</binary>.*|\1|p' "$metainfo"); do
    check "the AppStream record's program $binary is in the package" test -x "$root/usr/bin/$binary"
done

# --- Manual pages -------------------------------------------------------------------------------------------------
for program in kavelune kavelune-render; do
    page="$root/usr/share/man/man1/$program.1.gz"
    text="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2> "$work/man-$program.err")"
    status=$?
    check "man -l renders $program.1 (exit status $status)" test "$status" -eq 0
    check "$program.1 renders without a warning$(sed 's/^/: /' "$work/man-$program.err" | head -3)" \
        test ! -s "$work/man-$program.err"
    check "$program.1 is the page of $program" grep -q -E "^ +$program - " <<< "$text"
    [ "$program" = kavelune-render ] && render_page="$text"
done
options="$("$root/usr/bin/kavelune-render" --help | grep -o -E '^ +--[a-z-]+' | tr -d ' ')"
check "kavelune-render --help lists options" test -n "$options"
for option in $options; do
    check "kavelune-render.1 describes $option" grep -q -E "^ +$option([ ,]|$)" <<< "$render_page"
done

# --- Changelog and copyright --------------------------------------------------------------------------------------
gunzip -c "$root/usr/share/doc/kavelune/changelog.gz" > "$work/changelog"
check "the changelog's latest entry is version $version" \
    test "$(dpkg-parsechangelog -l "$work/changelog" -S Version 2> /dev/null)" = "$version"
copyright="$root/usr/share/doc/kavelune/copyright"
check "the copyright file is in Debian's machine-readable format" \
    grep -q -x 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright"
# Read paragraph by paragraph: a "Files" paragraph names its licence in one word, a paragraph of its own gives the
# licence's text.
paragraphs() { awk -v RS= "$@" "$copyright"; }
check "the copyright file puts the project under GPL-3+" \
    paragraphs '$1 == "Files:" && $2 == "*" && /\nLicense: GPL-3\+(\n|$)/ { found = 1 } END { exit !found }'
named="$(paragraphs '$1 == "Files:" && match($0, /\nLicense: [^ \n]+/) { print substr($0, RSTART + 10, RLENGTH - 10) }' |
    sort -u)"
check "the copyright file names licences" test -n "$named"
for licence in $named; do
    check "the copyright file has the text of $licence" \
        paragraphs -v l="$licence" '$1 == "License:" && $2 == l && NF > 2 { found = 1 } END { exit !found }'
done

# --- Manual -------------------------------------------------------------------------------------------------------
doc="$root/usr/share/doc/kavelune"
check "the manual is installed" test -s "$doc/manual.md"
pictures="$(grep -o -E '\]\(pictures/[^)]+\)' "$doc/manual.md" | sed -E 's/^\]\(//; s/\)$//' | sort -u)"
check "the manual shows pictures" test -n "$pictures"
for picture in $pictures; do
    check "the manual's $picture is installed beside it" test -s "$doc/$picture"
done

finish
