#!/usr/bin/env bash
# Checks the Release bundles as they get installed: built without assertions, logging or other debug-only
# code, linked only against system libraries, exporting nothing but their entry points, laid out the way
# VST3 and LV2 hosts on Linux look for them, identified by the instrument's real LV2 URI and carrying its version.
# Usage: check_bundles.sh BUILD_DIR VST3_BUNDLE LV2_BUNDLE LV2_URI
set -uo pipefail

build="$1"
vst3="$2"
lv2="$3"
uri="$4"
version="0.3.0"

source "$(dirname "${BASH_SOURCE[0]}")/../common/checks.sh"

lacks() { ! grep -a -q -F -- "$2" "$1"; }         # file, text
none_of() { ! grep -q -E -- "$2" <<< "$1"; }       # text, pattern

arch="$(uname -m)-linux"
vst3_binary="$vst3/Contents/$arch/KAVELUNE.so"
lv2_binary="$lv2/libKAVELUNE.so"

# --- Compile flags of everything that goes into the bundles ---------------------------------------------------
commands="$build/compile_commands.json"
if [ ! -f "$commands" ]; then
    fail "compile_commands.json exists in $build"
else
    plugin_commands="$(grep '"command"' "$commands" |
        grep -E -- '-o CMakeFiles/(KAVELUNE|KAVELUNE_VST3|KAVELUNE_LV2|kav_core)\.dir/' || true)"
    count="$(printf '%s' "$plugin_commands" | grep -c . || true)"
    check "the bundles' sources are in compile_commands.json ($count compiled files)" test "$count" -gt 0
    without() { ! printf '%s\n' "$plugin_commands" | grep -q -E -- "$1"; }
    with_all() { [ "$(printf '%s\n' "$plugin_commands" | grep -c -E -- "$1")" -eq "$count" ]; }
    check "every bundle source is compiled with NDEBUG" with_all '-DNDEBUG( |$)'
    check "every bundle source is optimised" with_all ' -O[23s]( |$)'
    check "no bundle source is compiled with JUCE_DEBUG, DEBUG or _DEBUG" without '-D(JUCE_DEBUG|DEBUG|_DEBUG)(=| |$)'
    check "no bundle source logs assertions (JUCE_LOG_ASSERTIONS)" without '-DJUCE_LOG_ASSERTIONS=1'
    check "no bundle source is compiled unoptimised (-O0)" without ' -O0( |$)'
fi

# --- The binaries themselves ------------------------------------------------------------------------------------
for binary in "$vst3_binary" "$lv2_binary"; do
    name="${binary#"$build"/}"
    if [ ! -f "$binary" ]; then
        fail "$name exists"
        continue
    fi
    header="$(readelf -h "$binary")"
    check "$name is an x86-64 shared object" bash -c 'grep -q DYN <<< "$1" && grep -q X86-64 <<< "$1"' _ "$header"

    # Assertion and leak-report code only exists in debug builds; assert() leaves a reference to __assert_fail.
    check "$name has no assertion logging" lacks "$binary" 'JUCE Assertion failure'
    check "$name has no leak detector" lacks "$binary" 'Leaked objects detected'
    check "$name calls no assert()" none_of "$(nm -D --undefined-only "$binary")" '__assert_fail'

    # Every symbol it needs resolves, and only against system libraries.
    linkage="$(ldd -r "$binary" 2>&1)"
    libraries="$(grep '=>' <<< "$linkage" | sed -E 's/.*=> ([^ ]+) .*/\1/')"
    check "$name has no unresolved symbols or libraries" none_of "$linkage" 'undefined symbol|not found'
    check "$name links only system libraries" none_of "$(grep -v -E '^(/usr)?/lib(64|32|/x86_64-linux-gnu)?/' <<< "$libraries")" '.'
    check "$name links no sanitizer runtime" none_of "$libraries" 'lib(asan|ubsan|tsan|lsan)'

    # Only the format's entry points are ours to export: a second build of the instrument in the same host
    # must not bind to this one's code.
    check "$name exports nothing of the instrument's or the framework's code" \
        none_of "$(nm -D --defined-only -C "$binary")" ' (kav|kavlegacy|kavui|juce)::'
done

exports() { nm -D --defined-only "$1" | awk '{ print $3 }' | grep -q -x "$2"; }
for entry in GetPluginFactory ModuleEntry ModuleExit; do
    check "the VST3 binary exports $entry" exports "$vst3_binary" "$entry"
done
check "the LV2 binary exports lv2_descriptor" exports "$lv2_binary" lv2_descriptor

# --- VST3 bundle layout (Linux: Contents/<arch>-linux/<name>.so) -----------------------------------------------
check "the VST3 bundle is KAVELUNE.vst3" test "$(basename "$vst3")" = "KAVELUNE.vst3"
check "the VST3 bundle holds only Contents" test "$(ls -A "$vst3")" = "Contents"
unexpected="$(find "$vst3/Contents" -mindepth 1 -maxdepth 1 ! -name "$arch" ! -name Resources)"
check "Contents holds only $arch (and Resources)" test -z "$unexpected"
check "$arch holds only KAVELUNE.so" test "$(ls -A "$vst3/Contents/$arch")" = "KAVELUNE.so"
moduleinfo="$vst3/Contents/Resources/moduleinfo.json"
if [ -f "$moduleinfo" ]; then
    check "moduleinfo.json names the instrument" grep -q '"KAVELUNE"' "$moduleinfo"
    check "moduleinfo.json gives the category" grep -q 'Instrument|Synth' "$moduleinfo"
else
    echo "note: the framework made no moduleinfo.json"
fi

# --- LV2 bundle -------------------------------------------------------------------------------------------------
manifest="$lv2/manifest.ttl"
check "the LV2 bundle has manifest.ttl" test -f "$manifest"
if [ -f "$manifest" ]; then
    plugin_subjects="$(grep -B1 -E '^\s*a lv2:Plugin' "$manifest" | grep -E '^<' || true)"
    check "manifest.ttl declares exactly one plug-in" test "$(grep -c . <<< "$plugin_subjects")" -eq 1
    check "the plug-in's URI is $uri" test "$plugin_subjects" = "<$uri>"
    check "no URI is the bare product name" none_of "$(cat "$lv2"/*.ttl)" '<(urn:[^>]*:)?KAVELUNE>'

    # The statements about the plug-in, from its subject line to the full stop that ends them.
    subject() { awk -v s="<$uri>" '$0 == s { on = 1 } on { print } on && / \.$/ { exit }' "$1"; }

    binary_name="$(subject "$manifest" | sed -n -E 's/.*lv2:binary <([^>]+)>.*/\1/p' | head -1)"
    check "manifest.ttl points at the binary that is there ($binary_name)" test -n "$binary_name" -a -f "$lv2/$binary_name"
    check "dsp.ttl describes the plug-in as an instrument" \
        bash -c 'grep -q -F "<$1>" "$2" && grep -q "lv2:InstrumentPlugin" "$2"' _ "$uri" "$lv2/dsp.ttl"

    # LV2 wants the version in manifest.ttl (hosts read it there without loading the rest); the framework writes
    # it only into dsp.ttl, as minor and micro version (LV2 has no major version) and as the release's revision.
    minor="$(cut -d. -f2 <<< "$version")"
    micro="$(cut -d. -f3 <<< "$version")"
    for ttl in manifest.ttl dsp.ttl; do
        description="$(subject "$lv2/$ttl")"
        check "$ttl gives the plug-in lv2:minorVersion $minor" grep -q -E "^\s*lv2:minorVersion $minor ;" <<< "$description"
        check "$ttl gives the plug-in lv2:microVersion $micro" grep -q -E "^\s*lv2:microVersion $micro ;" <<< "$description"
    done
    check "dsp.ttl names the release $version" grep -q -F "doap:revision \"$version\"" "$lv2/dsp.ttl"
fi

finish
