#!/usr/bin/env bash
# Runs fuzz targets of a fuzz build, each for a fixed time on its seeds (fuzz/corpus/<name>/, the
# bundle files it reads and ../shared/data/hostile/), a few at a time.
#   fuzz/run.sh [-b BUILD_DIR] [-t SECONDS] [-j PARALLEL] [TARGET...]   (default: every target)
# New inputs and any finding go to BUILD_DIR/fuzz-runs/<name>/; the exit status is non-zero when
# a target found something (crash, leak, time-out, memory over its limit).
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="$root/build-fuzz"
seconds=20
parallel=4
while getopts "b:t:j:" opt; do
  case $opt in
    b) build="$(cd "$OPTARG" && pwd)" ;;
    t) seconds="$OPTARG" ;;
    j) parallel="$OPTARG" ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$here"/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
hostile="$root/../shared/data/hostile"

# The bundle files each target reads, as extra seeds.
bundle_seeds() {
  local r="$root/resources"
  case $1 in
    image_decode | header_probe | thumbnail) ls "$r"/*.png "$r"/Mask_*.jpg "$r"/Lomo_Mask_Multiply2.jpg ;;
    shape_model) echo "$r/Model.zev" ;;
    settings_ini) echo "$r/Setting.ini" ;;
    album_answers) echo "$r/AlbumService.json" ;;
    social_json) echo "$r/SocialNetwork.json" ;;
    interface_file) ls "$r"/ui/*.json ;;
    strings_format) echo "$r/Localizable.strings" ;;
    web_html) ls "$r"/*.htm ;;
  esac
}

# Input length and memory bounds: a model file is some 450 KB; the image decoder may take a
# picture at the platform's pixel limit.
limits() {
  case $1 in
    shape_model) echo "-max_len=1048576 -rss_limit_mb=1024 -malloc_limit_mb=512" ;;
    image_decode | thumbnail) echo "-max_len=65536 -rss_limit_mb=3072 -malloc_limit_mb=1100" ;;
    *) echo "-max_len=65536 -rss_limit_mb=1024 -malloc_limit_mb=512" ;;
  esac
}

run_one() {
  local name=$1 dir="$build/fuzz-runs/$1"
  mkdir -p "$dir/new" "$dir/seeds"
  rm -f "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-* "$dir"/slow-unit-*
  local corpus=$name
  [ "$name" = thumbnail ] && corpus=image_decode  # the same pictures
  cp "$here/corpus/$corpus"/* "$dir/seeds/" 2>/dev/null
  bundle_seeds "$name" | while read -r f; do [ -f "$f" ] && cp "$f" "$dir/seeds/"; done
  local extra=()
  [ -d "$hostile" ] && extra+=("$hostile")
  # shellcheck disable=SC2046
  nice -n 19 "$build/bin/fuzz_$name" -max_total_time="$seconds" -timeout=10 $(limits "$name") \
    -print_final_stats=1 -artifact_prefix="$dir/" "$dir/new" "$dir/seeds" "${extra[@]}" > "$dir/log" 2>&1
  local status=$?
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/log" | grep -o '[0-9]*$')
  if [ $status -eq 0 ]; then
    echo "fuzz_$name: ${runs:-?} runs in ${seconds} s, nothing found"
  else
    echo "fuzz_$name: FOUND SOMETHING (status $status), see $dir/log:"
    grep -E "ERROR|expectation failed|SUMMARY|Test unit written" "$dir/log" | head -5
  fi
  return $status
}

failed=0
running=0
for t in "${targets[@]}"; do
  if [ ! -x "$build/bin/fuzz_$t" ]; then
    echo "no fuzz target $t in $build/bin" >&2
    failed=1
    continue
  fi
  run_one "$t" &
  running=$((running + 1))
  if [ $running -ge "$parallel" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ $running -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
