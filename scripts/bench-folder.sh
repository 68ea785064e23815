#!/bin/sh
# Times the folder commands on one core and on every core, and checks that
# both runs give the same output and the same files.
#
#   scripts/bench-folder.sh [build folder] [workers] [per size] [other build] [rounds]
#
# 30 generated photographs (10 each of 1000 x 1000, 1181 x 1772 and
# 1600 x 2400 pixels; per size sets the 10) are stored with `vosk2 -generateFV -folder` and trained
# with `pelko -generateMap -folder` (creating) and `pelko x -textfile`.  The
# programs' test builds are used: they keep their data root in the folder
# they run in, so nothing outside a temporary folder is touched.  workers
# (default: every core) is the CRAQ_WORKERS of the second run.
#
# With another build folder (an earlier version, built side by side), the
# store with every core is then run `rounds` times (default 7) with each
# build in turn, alternating, so that a change in the machine's load falls
# on both; it prints each build's times, their medians and the ratio.
set -eu
build=$(cd "${1:-build}" && pwd)
many=${2:-$(nproc)}
per=${3:-10}
other=${4:+$(cd "$4" && pwd)}
rounds=${5:-7}
samples="$build/tools/samples/craq_samples"
vosk2="$build/programs/vosk2/vosk2_testbin"
pelko="$build/programs/pelko/pelko_testbin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cd "$work"
mkdir photos
for size in 1000x1000 1181x1772 1600x2400; do
    "$samples" "gen_$size" "$per" --photo "$size" >/dev/null
    for f in "gen_$size"/*.jpg; do cp "$f" "photos/${size}_$(basename "$f")"; done
done
"$samples" train 3 400 >/dev/null
ls photos | sed 's|^|photos/|; s|$| 1|' > photos.list

seconds() { date +%s.%N; }

# A template set for vosk2 to classify with.
mkdir -p tset/data/CL
ln -s ../train tset/train
cp train/image_label.dat tset/data/CL/
(cd tset && CRAQ_WORKERS=1 "$pelko" x -textfile >/dev/null)

report() {
    label=$1
    one=$2
    all=$3
    if diff -r "run_${label}_1" "run_${label}_$many" >/dev/null; then same=same; else same=DIFFERENT; fi
    printf '%-28s 1 worker %6.2f s   %2s workers %6.2f s   x %.1f   output and files %s\n' \
        "$4" "$one" "$many" "$all" "$(echo "$one / $all" | bc -l)" "$same"
}

prepare() {
    dir="run_$1_$2"
    rm -rf "$dir"
    mkdir -p "$dir/data/FV" "$dir/data/FVC" "$dir/data/TEMP" "$dir/data/CL"
    ln -s ../photos "$dir/photos"
    cp tset/data/CL/feature_map.dat tset/data/CL/feature_label.dat "$dir/data/CL/"
    case $1 in
        list) cp photos.list "$dir/data/CL/image_label.dat" ;;
        folder) echo "$((per * 3)) 0" > "$dir/data/CL/image_label.dat" ;;
    esac
}

timed() {
    dir="run_$1_$2"
    shift 2
    input=$1
    shift
    start=$(seconds)
    (cd "$dir" && printf '%s' "$input" | CRAQ_WORKERS=$workers "$@" > out 2> err; echo $? > status)
    end=$(seconds)
    echo "$end - $start" | bc
}

for label in store folder list; do
    for workers in 1 "$many"; do
        prepare "$label" "$workers"
        case $label in
            store) t=$(timed store "$workers" "" "$vosk2" -generateFV -folder photos/) ;;
            folder) t=$(timed folder "$workers" "c" "$pelko" -generateMap -folder photos/) ;;
            list) t=$(timed list "$workers" "" "$pelko" x -textfile) ;;
        esac
        eval "t_${label}_$([ "$workers" = 1 ] && echo one || echo many)=$t"
    done
done
report store "$t_store_one" "$t_store_many" "vosk2 -generateFV -folder"
report folder "$t_folder_one" "$t_folder_many" "pelko -generateMap -folder"
report list "$t_list_one" "$t_list_many" "pelko x -textfile"

[ -n "$other" ] || exit 0

# Side by side: the store with every core, this build and the other in turn.
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
this_times=""
other_times=""
workers=$many
round=0
while [ "$round" -lt "$rounds" ]; do
    for which in this other; do
        prepare store "$which"
        if [ "$which" = this ]; then bin=$vosk2; else bin="$other/programs/vosk2/vosk2_testbin"; fi
        t=$(timed store "$which" "" "$bin" -generateFV -folder photos/)
        if [ "$which" = this ]; then this_times="$this_times $t"; else other_times="$other_times $t"; fi
    done
    round=$((round + 1))
done
if diff -r run_store_this run_store_other >/dev/null; then same=same; else same=DIFFERENT; fi
this_median=$(echo "$this_times" | median)
other_median=$(echo "$other_times" | median)
printf 'store, %s workers, %s rounds alternating (output and files %s)\n' "$many" "$rounds" "$same"
printf '  this build  %s  median %.2f s\n' "$this_times" "$this_median"
printf '  other build %s  median %.2f s\n' "$other_times" "$other_median"
printf '  this / other: x %.2f\n' "$(echo "$this_median / $other_median" | bc -l)"
