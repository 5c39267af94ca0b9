#!/usr/bin/env bash
# Undo against the Replace it takes back, on a tree of many small files: each round makes a fresh
# tree, times `quandrel-cli replace` (journaled) and then `quandrel-cli undo` of that run, whole
# processes, and prints each ratio and the median ratio (the goal: undo <= 1.0x the replace).
# Usage: scripts/bench_undo.sh [FILES (default 100000)] [ROUNDS (default 3)] [QUANDREL_CLI]
set -euo pipefail
files=${1:-100000}
rounds=${2:-3}
cli=${3:-"$(dirname "$0")/../build/cli/quandrel-cli"}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_STATE_HOME="$scratch/state" XDG_CONFIG_HOME="$scratch/config"
mkdir -p "$XDG_CONFIG_HOME"
now() { date +%s.%N; }
make_tree() {
  mkdir -p "$1"
  (cd "$1" && seq 0 $((files - 1)) | awk '{ d = "d" ($1 % 100); if (!(d in made)) { system("mkdir -p " d); made[d] = 1 }
    f = d "/f" $1 ".txt"; print "line " $1 " alpha beta\nsecond line " $1 > f; close(f) }')
}
ratios=()
for ((round = 1; round <= rounds; round++)); do
  rm -rf "$scratch/tree" "$XDG_STATE_HOME"
  make_tree "$scratch/tree"
  sync
  t0=$(now)
  "$cli" replace --folder "$scratch/tree" --find alpha --replace omega --subfolders >/dev/null
  t1=$(now)
  "$cli" undo >/dev/null
  t2=$(now)
  if grep -rq omega "$scratch/tree"; then echo "undo left a file changed" >&2; exit 1; fi
  ratio=$(echo "($t2 - $t1) / ($t1 - $t0)" | bc -l)
  printf 'round %d: %d files, undo / replace = %.2f\n' "$round" "$files" "$ratio"
  ratios+=("$ratio")
done
printf '%s\n' "${ratios[@]}" | sort -n | awk '{ r[NR] = $1 } END {
  m = NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
  printf "median undo / replace: %.2fx (goal <= 1.0x)\n", m }'
