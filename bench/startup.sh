#!/usr/bin/env bash
# Headless start-up to the first frame, a whole process each time: the demo next to an empty
# game as the baseline (median of 11 runs each).
set -euo pipefail
bin=${1:-build/bench/apps/minigame/minigame}
runs=${RUNS:-11}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/empty/Scenes"
echo '{"objects": []}' > "$tmp/empty/Scenes/Main.json"
median_ms() {
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(date +%s%N)
    "$bin" play --headless --frames 1 --data "$tmp/data" "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    echo $(((t1 - t0) / 1000))
  done | sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)] / 1000}'
}
base=$(median_ms --game "$tmp/empty")
demo=$(median_ms --game games/pipsling)
ratio=$(awk -v d="$demo" -v b="$base" 'BEGIN {printf "%.2f", d / b}')
printf 'start-up to first frame: demo %s ms, empty game %s ms, ratio %s (budget 2)\n' "$demo" "$base" "$ratio"
