#!/usr/bin/env bash
# Stamps every file of one large directory with kalip and with the find/touch pair that does
# the same job, in the same run, and prints both times and their ratio (goal: at most 0.70);
# then the system calls that each stamped file costs (goal: four, checked: the exit status is
# 1 when there are more); then kalip's peak memory for a small and a large directory, which
# should be the same.
#
#   bash bench/kalip_bench.sh [BUILD_DIR] [FILES]     (defaults: build, 100000)
#
# Needs a built kalip (BUILD_DIR/bin/kalip), GNU find and touch, /usr/bin/python3, strace
# for the call count, and GNU time for the memory figures (apt-get install time): a child
# forked by Python would count Python's own pages in its peak.
set -euo pipefail
build=${1:-build}
files=${2:-100000}
rounds=${KALIP_BENCH_ROUNDS:-3}
kalip=$(realpath "$build/bin/kalip")
work=$(mktemp -d /tmp/kalip-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

# Runs a command once and prints its wall time in seconds.
measure() {
  /usr/bin/python3 - "$@" <<'PY'
import subprocess, sys, time
start = time.perf_counter()
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
print(f"{time.perf_counter() - start:.4f}")
PY
}

# Runs a command once and prints its peak resident set in KiB.
peak_rss() {
  /usr/bin/time -f '%M' -o "$work/rss" "$@" >/dev/null
  cat "$work/rss"
}

populate() {  # DIR COUNT
  mkdir -p "$1"
  (cd "$1" && seq -f 'file%07.0f.txt' 1 "$2" | xargs touch)
}

small_files=1000
populate "$work/small" "$small_files"
populate "$work/big" "$files"
dir="$work/big"
kalip_cmd=("$kalip" "$dir/*.txt" 12-24-93 17:45)
find_cmd=(find "$dir" -maxdepth 1 -name '*.txt' -exec touch -m -d '1993-12-24 17:45' '{}' +)

# One untimed pass of each warms the directory and inode caches for both.
"${kalip_cmd[@]}"
"${find_cmd[@]}"

best_kalip=""
best_find=""
for ((i = 0; i < rounds; i++)); do
  # Alternate the order so that neither always runs on the other's leftovers.
  if ((i % 2 == 0)); then
    t_kalip=$(measure "${kalip_cmd[@]}")
    t_find=$(measure "${find_cmd[@]}")
  else
    t_find=$(measure "${find_cmd[@]}")
    t_kalip=$(measure "${kalip_cmd[@]}")
  fi
  best_kalip=$(/usr/bin/python3 -c "print(min(${best_kalip:-$t_kalip}, $t_kalip))")
  best_find=$(/usr/bin/python3 -c "print(min(${best_find:-$t_find}, $t_find))")
done

echo "files: $files in one directory, best of $rounds rounds"
printf 'kalip:      %8.3f s\n' "$best_kalip"
printf 'find+touch: %8.3f s\n' "$best_find"
/usr/bin/python3 -c "print(f'ratio kalip / find+touch: {$best_kalip / $best_find:.2f}')"

# The calls of one stamped file: the difference between the counts over the big and the
# small directory, divided by the difference in files, leaves out the start-up and the
# search's own opening. Reading the directory grows with it too, but by one call for
# hundreds of entries: it is shown apart.
status=0
if command -v strace >/dev/null; then
  strace -f -c -o "$work/calls-small" "$kalip" "$work/small/*.txt" 12-24-93 17:45
  strace -f -c -o "$work/calls-big" "${kalip_cmd[@]}"
  /usr/bin/python3 - "$work/calls-small" "$work/calls-big" "$small_files" "$files" <<'PY' || status=1
import sys

def counts(path):
    calls = {}
    for line in open(path):
        fields = line.split()
        # "% time  seconds  usecs/call  calls  [errors]  syscall"; the errors column may be empty.
        if len(fields) in (5, 6) and fields[3].isdigit() and fields[-1] != "total":
            calls[fields[-1]] = int(fields[3])
    return calls

small, big = counts(sys.argv[1]), counts(sys.argv[2])
extra = int(sys.argv[4]) - int(sys.argv[3])
growth = {name: (big.get(name, 0) - small.get(name, 0)) / extra for name in big}
reads = {name: per for name, per in growth.items() if name.startswith("getdents")}
per_file = {name: per for name, per in growth.items() if per >= 0.005 and name not in reads}
total = sum(per_file.values())
parts = ", ".join(f"{name} {per:.2f}" for name, per in sorted(per_file.items()))
print(f"system calls per stamped file: {total:.2f} ({parts})")
for name, per in sorted(reads.items()):
    print(f"directory reads: {name} {big[name]} calls for {sys.argv[4]} entries")
if total > 4.005:
    print("more than four system calls per stamped file")
    sys.exit(1)
PY
else
  echo "system calls per stamped file: not measured (strace is missing: apt-get install strace)"
fi

if [ ! -x /usr/bin/time ]; then
  echo "kalip peak RSS: not measured (GNU time is missing: apt-get install time)"
  exit "$status"
fi
rss_small=$(peak_rss "$kalip" "$work/small/*.txt" 12-24-93 17:45)
rss_big=$(peak_rss "${kalip_cmd[@]}")
echo "kalip peak RSS: $rss_small KiB for $small_files files, $rss_big KiB for $files files"
exit "$status"
