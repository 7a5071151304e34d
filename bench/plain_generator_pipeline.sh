#!/usr/bin/env bash
# The generator's work done by hand with the Part's tools: burst the source,
# merge each document's pages, extract each document's text and lay the
# watermark under each document, JOBS tools at a time (1: one after the
# other, the plain pipeline; 10: the floor of a generator that runs a tool
# per document). Prints each stage's seconds; the generator benchmark runs
# it beside the generator.
#   plain_generator_pipeline.sh SOURCE.pdf WORKDIR PAGES_PER_DOCUMENT WATERMARK.pdf [JOBS]
set -euo pipefail
source=$1 work=$2 per=$3 mark=$4 jobs=${5:-1}
mkdir -p "$work/txt" "$work/stamped"
cd "$work"
now() { date +%s%N; }
stage() { local cs=$((($(now) - $2) / 10000000)); printf '%s %d.%02d\n' "$1" $((cs / 100)) $((cs % 100)); }

t=$(now)
pdftk "$source" burst
pages=$(sed -n 's/^NumberOfPages: *//p' doc_data.txt)
for ((first = 1; first <= pages; first += per)); do
  last=$((first + per - 1)); ((last > pages)) && last=$pages
  echo "$first $last"
done | xargs -P"$jobs" -L1 sh -c '
  files="" p=$1
  while [ "$p" -le "$2" ]; do files="$files $(printf pg_%04d.pdf "$p")"; p=$((p + 1)); done
  pdftk $files cat output "$(printf pq_%04d.pdf "$1")"' sh
stage split "$t"

t=$(now)
ls pq_*.pdf | xargs -P"$jobs" -I{} sh -c 'pdftotext -enc Latin2 "$1" "txt/${1%.pdf}.txt"' sh {}
stage text "$t"

t=$(now)
ls pq_*.pdf | xargs -P"$jobs" -I{} sh -c 'pdftk "$1" background "$2" output "stamped/$1"' sh {} "$mark"
stage watermark "$t"
