#!/usr/bin/env bash
# Peak memory of a 30 s headless demo run, next to a run of an empty game as the baseline.
set -euo pipefail
bin=${1:-build/bench/apps/minigame/minigame}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/empty/Scenes"
echo '{"objects": []}' > "$tmp/empty/Scenes/Main.json"
peak() { /usr/bin/time -f %M "$bin" play --headless "$@" --data "$tmp/data" 2>&1 >/dev/null | tail -n 1; }
base=$(peak --game "$tmp/empty" --seconds 30)
demo=$(peak --game games/pipsling --autoplay --seconds 30)
printf 'peak memory: demo %d KB, empty game %d KB (budget 61440 KB)\n' "$demo" "$base"
