#!/usr/bin/env bash
# The generator's work done by the same tools as the plain pipeline, but ten
# at a time (xargs -P10): the floor a generator that runs pdftk and pdftotext
# per document can reach. Same arguments and output as
# plain_generator_pipeline.sh.
#   parallel_generator_pipeline.sh SOURCE.pdf WORKDIR PAGES_PER_DOCUMENT WATERMARK.pdf
set -euo pipefail
source=$1 work=$2 per=$3 mark=$4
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
done | xargs -P10 -L1 sh -c '
  files="" p=$1
  while [ "$p" -le "$2" ]; do files="$files $(printf pg_%04d.pdf "$p")"; p=$((p + 1)); done
  pdftk $files cat output "$(printf pq_%04d.pdf "$1")"' sh
stage split "$t"

t=$(now)
ls pq_*.pdf | xargs -P10 -I{} sh -c 'pdftotext -enc Latin2 "$1" "txt/${1%.pdf}.txt"' sh {}
stage text "$t"

t=$(now)
ls pq_*.pdf | xargs -P10 -I{} sh -c 'pdftk "$1" background "$2" output "stamped/$1"' sh {} "$mark"
stage watermark "$t"
