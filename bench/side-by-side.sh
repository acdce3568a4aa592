#!/usr/bin/env bash
# KAVELUNE's LV2 build beside synthv1 (Debian's LV2), through one host (kav_lv2_bench) on one pinned core:
# interleaved rounds of {"Chrome Organ Hit" (heavy), "Quartz Heartbeat" (light), synthv1's default patch} x
# {1, 4, 12 held notes}; prints the median realtime factors and their ratios to synthv1 from the same rounds.
#
#     bench/side-by-side.sh [--rounds R] [--seconds S] [--core C] [BUILD_DIR ...]
#
# BUILD_DIR defaults to this tree's build/. Several build folders (other commits' trees, each with its
# KAVELUNE_LV2 target) are measured in the same rounds, so their ratios compare directly.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"

rounds=3 seconds=30 core=7
builds=()
while [ $# -gt 0 ]; do
    case "$1" in
    --rounds | --seconds | --core)
        [ $# -ge 2 ] || { echo "side-by-side: $1 wants a value" >&2; exit 2; }
        [[ "$2" =~ ^[0-9]+$ ]] && [ "$2" -ge 1 ] && [ "$2" -le 1000 ] ||
            { echo "side-by-side: $1 wants a whole number from 1 to 1000, not \"$2\"" >&2; exit 2; }
        declare "${1#--}=$2"
        shift 2
        ;;
    -*) echo "side-by-side: unknown option $1" >&2; exit 2 ;;
    *) builds+=("$(cd "$1" && pwd)"); shift ;;
    esac
done
[ ${#builds[@]} -gt 0 ] || builds=("$root/build")
[ "$core" -lt "$(nproc)" ] || { echo "side-by-side: there is no core $core" >&2; exit 2; }

# The packages only this measurement needs, installed as scripts/setup-system.sh installs the others.
missing=()
while read -r line; do
    line="$(echo "${line%%#*}" | xargs)"
    [ -z "$line" ] && continue
    dpkg-query -W -f='${Status}' "$line" 2>/dev/null | grep -q "install ok installed" || missing+=("$line")
done <"$here/packages.txt"
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The host comes from this tree; each build folder gives its own plug-in bundle.
[ -f "$root/build/CMakeCache.txt" ] || cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake -S "$root" -B "$root/build" >/dev/null # finds lilv if it was installed after the first configure
cmake --build "$root/build" -j2 --target kav_lv2_bench
host="$root/build/bench/kav_lv2_bench"
labels=()
for b in "${builds[@]}"; do
    [ -f "$b/CMakeCache.txt" ] || { echo "side-by-side: $b is not a configured build folder" >&2; exit 2; }
    cmake --build "$b" -j2 --target KAVELUNE_LV2
    bundle="$b/KAVELUNE_artefacts/Release/LV2/KAVELUNE.lv2"
    [ -f "$bundle/manifest.ttl" ] || { echo "side-by-side: no Release LV2 bundle in $b" >&2; exit 2; }
    src="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$b/CMakeCache.txt")"
    labels+=("$(git -C "$src" rev-parse --short HEAD 2>/dev/null || basename "$b")")
done

# The plug-in keeps its favourites and own sounds under the data folder: a fresh one, removed at the end.
data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT
results="$data/results"

run() { # label lv2-path uri [--preset name] notes
    local label="$1" path="$2" uri="$3" notes="${*: -1}" line
    if ! line="$(LV2_PATH="$path" HOME="$data" XDG_DATA_HOME="$data/share" XDG_CONFIG_HOME="$data/config" \
        XDG_RUNTIME_DIR="$data" taskset -c "$core" "$host" "$uri" "${@:4:$#-4}" --notes "$notes" --seconds "$seconds" 2>"$data/err")"; then
        cat "$data/err" >&2
        exit 1
    fi
    echo "$label $notes $r $line" | tee -a "$results"
}

kav=https://kavelune.audio/plugins/kavelune
synthv1=http://synthv1.sourceforge.net/lv2
echo "$(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1); core $core; $seconds s of audio a case; $rounds rounds"
echo "Load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 1; r <= rounds; r++)); do
    for notes in 1 4 12; do
        for i in "${!builds[@]}"; do
            lv2="${builds[$i]}/KAVELUNE_artefacts/Release/LV2"
            run "heavy@${labels[$i]}" "$lv2" "$kav" --preset "Chrome Organ Hit" "$notes"
            run "light@${labels[$i]}" "$lv2" "$kav" --preset "Quartz Heartbeat" "$notes"
        done
        run synthv1 /usr/lib/lv2 "$synthv1" "$notes"
    done
done
echo "Load after: $(cut -d' ' -f1-3 /proc/loadavg)"

# Per case the median realtime factor, and the median over the rounds of its ratio to synthv1 in the same round
# (the machine's speed moves between rounds; within one round the cases run seconds apart).
python3 - "$results" <<'EOF'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    f = line.split()
    runs[(f[0], int(f[1]), int(f[2]))] = float(f[f.index("realtime") + 1])
cases = [c for c in dict.fromkeys(k[0] for k in runs) if c != "synthv1"]
notes = sorted({k[1] for k in runs})
rounds = sorted({k[2] for k in runs})
print()
print("| held notes | " + " | ".join(cases) + " | synthv1 |")
print("|---" * (len(cases) + 2) + "|")
for n in notes:
    ref = [runs[("synthv1", n, r)] for r in rounds]
    cells = []
    for c in cases:
        mine = [runs[(c, n, r)] for r in rounds]
        ratio = statistics.median(m / s for m, s in zip(mine, ref))
        cells.append("%.1fx (%.2f)" % (statistics.median(mine), ratio))
    print("| %d | %s | %.1fx |" % (n, " | ".join(cells), statistics.median(ref)))
print("\nmedian realtime factor (median over the rounds of its ratio to synthv1 in the same round)")
EOF
