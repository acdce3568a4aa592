#!/usr/bin/env bash
# Builds KAVELUNE, installs the plug-ins for this user (~/.vst3 and ~/.lv2, the folders Linux hosts scan for one
# user) and renders a factory sound to a WAV file. The system-wide installation is the package (scripts/package.sh).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KAV_BUILD_DIR:-$root/build}"
artefacts="$build/KAVELUNE_artefacts/Release"

"$root/scripts/build.sh"
for bundle in "VST3/KAVELUNE.vst3:$HOME/.vst3" "LV2/KAVELUNE.lv2:$HOME/.lv2" "CLAP/KAVELUNE.clap:$HOME/.clap"; do
    source="$artefacts/${bundle%%:*}"
    folder="${bundle#*:}"
    mkdir -p "$folder"
    # Replaced as a whole, so that no file of an older build stays behind.
    rm -rf "$folder/$(basename "$source")"
    cp -R "$source" "$folder/"
    echo "Installed: $folder/$(basename "$source")"
done
echo "Standalone: $artefacts/Standalone/KAVELUNE"

if [ -x "$build/tools/kavelune-render" ]; then
    mkdir -p "$root/out"
    "$build/tools/kavelune-render" --sound "Neural Acid" --notes "36:0:0.5,43:0.5:0.5,48:1:0.5,46:1.5:1" \
        --out "$root/out/neural-acid.wav"
fi
