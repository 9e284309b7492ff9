#!/usr/bin/env bash
# skrivo's speed and memory against its peers, measured in one run:
#   - a corpus of at least 400 MB (CR LF lines, some bytes above 127), timed in alternating
#     rounds: skrivo held to 1, 2, 4 and all of the processors it may run on (taskset), GNU wc
#     with its default counts, and a plain read in 60000-byte blocks (dd);
#   - a 1 KB file, skrivo against wc (start-up cost);
#   - peak resident memory for a 1 MB file and for the 400 MB file at each thread count;
#   - --utf8 at the same thread counts, on the corpus made ASCII (every byte above 127 an
#     'e') against the default mode, and on a mixed corpus of Cyrillic, Greek, CJK and
#     emoji words with a quarter of the characters ASCII; and its peak RSS;
#   - the scan alone, per kernel, from skrivo_scan_bench when it was built.
# Usage: bench/skrivo_bench.sh [build dir] [rounds]. The corpus goes to $KVAR_CORPUS_DIR
# (default /tmp/kvar-corpus) and is kept for the next run.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
need_packages hyperfine time coreutils util-linux python3

build=$(realpath "${1:-build}")
rounds=${2:-9}
skrivo="$build/bin/skrivo"
[ -x "$skrivo" ] || { echo "no $skrivo: build first" >&2; exit 1; }
corpus_dir=${KVAR_CORPUS_DIR:-/tmp/kvar-corpus}
mkdir -p "$corpus_dir"
big="$corpus_dir/corpus-400.txt"
mid="$corpus_dir/corpus-1m.txt"
small="$corpus_dir/corpus-1k.txt"
# wc's fastest default locale here; every command runs in it.
export LC_ALL=C.UTF-8

if [ ! -s "$big" ]; then
  echo "Generating $big ..."
  /usr/bin/python3 - "$corpus_dir" <<'EOF'
import random, sys
random.seed(7)
vocab = ("the of and to in is was that for it with as his on be at by had are but from or "
         "have an they which one you were all we her she there would their will when who him "
         "been has more if no out so said what up its about than into them can only other time "
         "new some could these two may first then do any like my now over such our man me even "
         "most made after also did many before must through back years where much your way "
         "well down should because each just those people how too little state good very make "
         "world still see own men work long here get both between life being under never day "
         "same another know while last might us great old year off come since against go came "
         "right used take three").split()
words = [w.encode() for w in vocab] + [
    b"caf\x82", b"\x81ber", b"Stra\xe1e", b"ma\xa4ana", b"na\x8bve", b"\x90t\x82", b"1994",
    b"3.14", b"e-mail", b"\xb0\xb1\xb2"]
unit = bytearray()
while len(unit) < 16_000_000:
    # Paragraphs of a few lines, some longer than 80 printable bytes, a blank line after.
    for _ in range(random.randint(1, 8)):
        width = random.choice((40, 60, 70, 75, 90, 130))
        line = bytearray()
        while len(line) < width:
            w = random.choice(words)
            line += w.capitalize() if random.random() < 0.1 else w
            r = random.random()
            line += (b"." if r < 0.06 else b"?" if r < 0.075 else b"!" if r < 0.085 else
                     b"..." if r < 0.09 else b"," if r < 0.14 else b"")
            line += b" "
        unit += line.rstrip() + b"\r\n"
    unit += b"\r\n"
d = sys.argv[1]
with open(d + "/corpus-400.txt", "wb") as f:
    for _ in range(26):
        f.write(unit)
with open(d + "/corpus-1m.txt", "wb") as f:
    f.write(unit[:1_000_000])
with open(d + "/corpus-1k.txt", "wb") as f:
    f.write(unit[:1000])
EOF
fi

size=$(stat -c %s "$big")
cat "$big" >/dev/null  # into the page cache, so that every command reads from memory

# The processors this shell may run on, and the sets of 1, 2, 4 and all of them.
mapfile -t cpus < <(/usr/bin/python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)), sep="\n")')
join() { local IFS=,; echo "$*"; }
sets=()
labels=()
for n in 1 2 4; do
  if ((n < ${#cpus[@]})); then
    sets+=("$(join "${cpus[@]:0:n}")")
    labels+=("$n")
  fi
done
sets+=("$(join "${cpus[@]}")")
labels+=("all (${#cpus[@]})")

echo "Timing $rounds rounds on $big ($size bytes) ..."
/usr/bin/python3 - "$corpus_dir/times.json" "$rounds" "$skrivo" "$big" "${sets[@]}" <<'EOF'
import json, subprocess, sys, time
out, rounds, skrivo, big, sets = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5:]
commands = [["taskset", "-c", s, skrivo, big] for s in sets]
commands += [["wc", big], ["dd", "if=" + big, "bs=60000", "of=/dev/null", "status=none"]]
times = [[] for _ in commands]
for _ in range(rounds):
    for argv, column in zip(commands, times):
        t0 = time.perf_counter_ns()
        subprocess.run(argv, stdout=subprocess.DEVNULL, check=True)
        column.append(time.perf_counter_ns() - t0)
json.dump(times, open(out, "w"))
EOF

hyperfine -N --warmup 20 --runs 300 --export-json "$corpus_dir/small.json" \
  "$skrivo $small" "wc $small" >/dev/null 2>&1

rss() { /usr/bin/time -f %M taskset -c "$1" "$skrivo" "${@:2}" 2>&1 >/dev/null | tail -1; }
rss_mid=$(rss "${sets[-1]}" "$mid")
rss_big=()
for s in "${sets[@]}"; do rss_big+=("$(rss "$s" "$big")"); done

model=$(lscpu | sed -n 's/^Model name: *//p' | head -1)
/usr/bin/python3 - "$corpus_dir" "$size" "$rss_mid" "${#sets[@]}" "${labels[@]}" \
  "${rss_big[@]}" "$model" <<'EOF'
import json, statistics, sys
d, size, rss_mid, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
labels, rss_big, model = sys.argv[5:5 + n], sys.argv[5 + n:5 + 2 * n], sys.argv[5 + 2 * n]
times = json.load(open(d + "/times.json"))
medians = [statistics.median(column) / 1e9 for column in times]
skrivo, (wc, dd) = medians[:n], medians[n:]
mb = size / 1e6
print(f"processor: {model}; corpus {mb:.0f} MB, median of {len(times[0])} alternating rounds:")
print(f"  {'command':<18} {'MB/s':>8} {'ms':>7} {'/dd time':>9} {'wc/this':>8} {'peak RSS':>9}")
for label, t, rss in zip(labels, skrivo, rss_big):
    print(f"  {'skrivo, ' + label:<18} {mb / t:8.0f} {t * 1000:7.1f} {t / dd:8.2f}x {wc / t:7.1f}x"
          f" {rss:>6} KB")
print(f"  {'wc':<18} {mb / wc:8.0f} {wc * 1000:7.1f} {wc / dd:8.2f}x")
print(f"  {'dd bs=60000':<18} {mb / dd:8.0f} {dd * 1000:7.1f} {1:8.2f}x")
print(f"targets: 1 thread at most 2.2x the read time, all threads at most 1.0x (with at least"
      f" 4 processors); peak RSS under 8192 KB")
small = {r["command"].split()[0].rsplit("/", 1)[-1]: r["mean"] for r in
         json.load(open(d + "/small.json"))["results"]}
print(f"1 KB file: skrivo {small['skrivo'] * 1e3:.2f} ms, wc {small['wc'] * 1e3:.2f} ms, "
      f"skrivo/wc time {small['skrivo'] / small['wc']:.2f}x (target at most 1x)")
print(f"peak RSS, 1 MB file: {rss_mid} KB")
EOF

ascii="$corpus_dir/corpus-400-ascii.txt"
mixed="$corpus_dir/corpus-400-mixed.txt"
if [ ! -s "$ascii" ] || [ ! -s "$mixed" ]; then
  echo "Generating $ascii and $mixed ..."
  /usr/bin/python3 - "$big" "$ascii" "$mixed" <<'EOF'
import random, sys
big, ascii, mixed = sys.argv[1:]
with open(big, "rb") as f:
    data = f.read()
with open(ascii, "wb") as f:
    f.write(data.translate(bytes(range(128)) + b"e" * 128))
random.seed(15)
scripts = [list("абвеиотя"), list("αβγεοτω"), list("一人大日本の。"), ["😀", "🎉", "❤️", "👍"],
           list("etaoinshrdlu")]
out, chars, line_end, size = [], 0, 60, 0
while size < 16_000_000:
    # Words of 1-8 characters, an ASCII word one time in 14; CR LF lines of 30-90 characters.
    pick = random.randrange(100)
    script = scripts[-1] if pick < 7 else scripts[pick % 4]
    n = 1 + random.randrange(8)
    word = "".join(random.choice(script) for _ in range(n))
    chars += n
    if random.randrange(12) == 0:
        word += ","
    if chars >= line_end:
        word += "\r\n"
        line_end = chars + 30 + random.randrange(60)
    else:
        word += " "
    out.append(word.encode())
    size += len(out[-1])
unit = b"".join(out)
with open(mixed, "wb") as f:
    for _ in range(26):
        f.write(unit)
EOF
fi
cat "$ascii" "$mixed" >/dev/null

echo "Timing --utf8, $rounds rounds ..."
rss_utf8=("$(rss "${sets[0]}" --utf8 "$mixed")" "$(rss "${sets[-1]}" --utf8 "$mixed")")
/usr/bin/python3 - "$rounds" "$skrivo" "$ascii" "$mixed" "${#sets[@]}" "${labels[@]}" \
  "${sets[@]}" "${rss_utf8[@]}" <<'EOF'
import os, statistics, subprocess, sys, time
rounds, skrivo, ascii, mixed, n = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
labels, sets, rss = sys.argv[6:6 + n], sys.argv[6 + n:6 + 2 * n], sys.argv[6 + 2 * n:]
runs = [(label, kind, ["taskset", "-c", s, skrivo, *options, name])
        for label, s in zip(labels, sets)
        for kind, options, name in [("bytes", [], ascii), ("utf8", ["--utf8"], ascii),
                                    ("mixed", ["--utf8"], mixed)]]
times = {(label, kind): [] for label, kind, _ in runs}
for _ in range(rounds):
    for label, kind, argv in runs:
        t0 = time.perf_counter_ns()
        subprocess.run(argv, stdout=subprocess.DEVNULL, check=True)
        times[label, kind].append(time.perf_counter_ns() - t0)
mb = {name: os.path.getsize(name) / 1e6 for name in (ascii, mixed)}
speed = {key: (mb[mixed] if key[1] == "mixed" else mb[ascii]) / (statistics.median(t) / 1e9)
         for key, t in times.items()}
print(f"  {'processors':<10} {'ASCII MB/s':>11} {'--utf8 MB/s':>12} {'ratio':>6} {'mixed --utf8':>13}")
for label in labels:
    print(f"  {label:<10} {speed[label, 'bytes']:11.0f} {speed[label, 'utf8']:12.0f}"
          f" {speed[label, 'utf8'] / speed[label, 'bytes']:6.2f} {speed[label, 'mixed']:10.0f} MB/s")
print(f"targets: --utf8 on ASCII at least 0.8 of the default mode, mixed at least 500 MB/s on one"
      f" thread; peak RSS of --utf8 on the mixed corpus: {rss[0]} KB (1 thread), {rss[1]} KB (all)")
EOF

if [ -x "$build/bin/skrivo_scan_bench" ]; then
  echo "The scan alone, in memory:"
  "$build/bin/skrivo_scan_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    2>&1 | grep -E "Run on|median"
fi
