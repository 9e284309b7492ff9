#!/usr/bin/env bash
# Fuzzes skrivo's vector scan kernels, and its ranges scanned apart and merged, against the
# plain scanner, and the UTF-8 scan's vector path against its plain path, each for a bounded
# time, with clang's libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer.
# Usage: tests/ci.d/fuzz.sh BUILD_DIR [seconds]
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
out="$1/fuzz"
seconds=${2:-45}
mkdir -p "$out/corpus"

kernels=scan_portable.cpp
utf8_kernels=utf8_portable.cpp
case "$(uname -m)" in x86_64 | amd64) kernels=scan_x86.cpp utf8_kernels=utf8_x86.cpp ;; esac
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -Wall -Wextra -Wpedantic -Wshadow -Werror -I "$src/skrivo" \
  "$src/tests/fuzz/skrivo_scan_fuzz.cpp" "$src/skrivo/scan.cpp" "$src/skrivo/ranges.cpp" \
  "$src/skrivo/$kernels" \
  -o "$out/skrivo_scan_fuzz"

# Seeds, after their two bytes of settings: the sample text, and a long one past the
# program's block of 60000 bytes.
{ printf '\000\003'; cat "$src/skrivo/sample.txt"; } >"$out/corpus/sample"
{ printf '\007\205'; for _ in $(seq 460); do cat "$src/skrivo/sample.txt"; done; } >"$out/corpus/long"

"$out/skrivo_scan_fuzz" -max_total_time="$seconds" -max_len=70000 -timeout=20 \
  -print_final_stats=1 -artifact_prefix="$out/" "$out/corpus"

python3 "$src/skrivo/make_unicode_tables.py" /usr/share/unicode/UnicodeData.txt \
  /usr/share/unicode/EastAsianWidth.txt "$out/unicode_table.cpp"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -Wall -Wextra -Wpedantic -Wshadow -Werror -I "$src/skrivo" \
  "$src/tests/fuzz/skrivo_utf8_fuzz.cpp" "$src/skrivo/utf8_scan.cpp" "$src/skrivo/$utf8_kernels" \
  "$out/unicode_table.cpp" -o "$out/skrivo_utf8_fuzz"
# Seeds: texts in several scripts.
mkdir -p "$out/utf8-corpus"
cp "$src/README.md" "$out/utf8-corpus/readme"
cp "$src/man/skrivo.1" "$out/utf8-corpus/manual"
"$out/skrivo_utf8_fuzz" -max_total_time="$seconds" -max_len=70000 -timeout=20 \
  -print_final_stats=1 -artifact_prefix="$out/utf8-" "$out/utf8-corpus"
