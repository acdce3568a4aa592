#!/usr/bin/env bash
# Builds KAVELUNE, installs the plug-ins for this user and renders a factory sound to a WAV file.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KAV_BUILD_DIR:-$root/build}"

"$root/scripts/build.sh"
cmake --install "$build" > /dev/null
echo "Installed: $HOME/.vst3/KAVELUNE.vst3"
echo "Installed: $HOME/.lv2/KAVELUNE.lv2"
echo "Installed: $HOME/.clap/KAVELUNE.clap"
echo "Standalone: $build/KAVELUNE_artefacts/Release/Standalone/KAVELUNE"

if [ -x "$build/tools/kavelune-render" ]; then
    mkdir -p "$root/out"
    "$build/tools/kavelune-render" --sound "Neural Acid" --notes "36:0:0.5,43:0.5:0.5,48:1:0.5,46:1.5:1" \
        --out "$root/out/neural-acid.wav"
fi
