#!/usr/bin/env bash
# The generator's work done by hand, one tool after the other: burst the
# source, merge each document's pages, extract each document's text and lay
# the watermark under each document. Prints each stage's seconds; the
# generator benchmark runs it beside the generator.
#   plain_generator_pipeline.sh SOURCE.pdf WORKDIR PAGES_PER_DOCUMENT WATERMARK.pdf
set -euo pipefail
source=$1 work=$2 per=$3 mark=$4
mkdir -p "$work/txt"
cd "$work"
now() { date +%s%N; }
stage() { local cs=$((($(now) - $2) / 10000000)); printf '%s %d.%02d\n' "$1" $((cs / 100)) $((cs % 100)); }

t=$(now)
pdftk "$source" burst
pages=$(sed -n 's/^NumberOfPages: *//p' doc_data.txt)
docs=()
for ((first = 1; first <= pages; first += per)); do
  last=$((first + per - 1)); ((last > pages)) && last=$pages
  files=()
  for ((p = first; p <= last; p++)); do files+=("$(printf 'pg_%04d.pdf' "$p")"); done
  doc=$(printf 'pq_%04d.pdf' "$first")
  pdftk "${files[@]}" cat output "$doc"
  docs+=("$doc")
done
stage split "$t"

t=$(now)
for doc in "${docs[@]}"; do pdftotext -enc Latin2 "$doc" "txt/${doc%.pdf}.txt"; done
stage text "$t"

t=$(now)
for doc in "${docs[@]}"; do
  mv "$doc" stamp.tmp
  pdftk stamp.tmp background "$mark" output "$doc"
done
stage watermark "$t"
