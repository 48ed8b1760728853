#!/usr/bin/env bash
# The whole process of an empty game (`minigame new`) for 60 headless frames, next to Debian's
# LÖVE running 60 frames without a window (`t.window = false`) as the baseline, alternated run by
# run on one pinned core (CPU=N, default 2): CPU time (user + system) and peak memory, medians of
# RUNS (default 11) each; and the shared libraries the command line loads with and without
# `--host jvm`.
set -euo pipefail
bin=$(realpath "${1:-build/bench/apps/minigame/minigame}")
runs=${RUNS:-11}
cpu=${CPU:-2}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$bin" new "$tmp/empty" >/dev/null
mkdir -p "$tmp/love"
cat > "$tmp/love/conf.lua" <<'LUA'
function love.conf(t) t.window = false end
LUA
cat > "$tmp/love/main.lua" <<'LUA'
local frames = 0
function love.update() frames = frames + 1 if frames >= 60 then love.event.quit() end end
LUA
# Prints "CPU_MS PEAK_KB" of one run.
# Prints "CPU_MS PEAK_KB" of one run (wait4's resource use: finer than time(1)'s 10 ms).
measure() {
  python3 -c '
import os, subprocess, sys
p = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
_, _, ru = os.wait4(p.pid, 0)
print("%.2f %d" % ((ru.ru_utime + ru.ru_stime) * 1000, ru.ru_maxrss))' taskset -c "$cpu" "$@"
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
: >"$tmp/ours"
: >"$tmp/theirs"
have_love=0
command -v love >/dev/null && have_love=1
for _ in $(seq "$runs"); do
  measure "$bin" play --game "$tmp/empty" --headless --frames 60 --seed 1 --data "$tmp/data" >>"$tmp/ours"
  if [ "$have_love" = 1 ]; then measure love "$tmp/love" >>"$tmp/theirs"; fi
done
ours_cpu=$(cut -d' ' -f1 "$tmp/ours" | median)
ours_mem=$(cut -d' ' -f2 "$tmp/ours" | median)
if [ "$have_love" = 1 ]; then
  love_cpu=$(cut -d' ' -f1 "$tmp/theirs" | median)
  love_mem=$(cut -d' ' -f2 "$tmp/theirs" | median)
  printf 'empty game, 60 headless frames: CPU %s ms vs love windowless %s ms, ratio %s (budget 1.0); peak memory %s KB vs %s KB, ratio %s\n' \
    "$ours_cpu" "$love_cpu" "$(awk -v a="$ours_cpu" -v b="$love_cpu" 'BEGIN {printf "%.2f", a / b}')" \
    "$ours_mem" "$love_mem" "$(awk -v a="$ours_mem" -v b="$love_mem" 'BEGIN {printf "%.2f", a / b}')"
else
  printf 'empty game, 60 headless frames: CPU %s ms, peak memory %s KB (no love to compare with)\n' "$ours_cpu" "$ours_mem"
fi
# Libraries mapped by the dynamic loader during a run (LD_DEBUG names each one it opens).
libs() { LD_DEBUG=files "$bin" play --game "$tmp/empty" --headless --frames 1 --data "$tmp/data" "$@" 2>&1 >/dev/null | grep -c 'file=.*\[0\];  generating link map' || true; }
jvm() { LD_DEBUG=files "$bin" play --game "$tmp/empty" --headless --frames 1 --data "$tmp/data" "$@" 2>&1 >/dev/null | grep -c 'file=[^ ]*libjvm\.so \[0\];  generating link map' || true; }
printf 'shared libraries loaded: %s (libjvm.so: %s); with --host jvm: %s (libjvm.so: %s)\n' "$(libs)" "$(jvm)" "$(libs --host jvm)" "$(jvm --host jvm)"
