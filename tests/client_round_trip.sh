#!/usr/bin/env bash
# The whole synthetic client of the benchmarks written back with no edit,
# from the files of -c and from the database of -d, with one worker and with
# the default: every archive comes back byte for byte, so every entry's
# header and stored bytes are the old ones.
#   client_round_trip.sh ARKVANE BENCH_DATA FOLDER
# The client is written into FOLDER once and again only when the generator
# changes. A Windows build (ARKVANE ending in .exe) runs under Wine, in the
# prefix the environment names.
set -euo pipefail
arkvane=("$1")
[[ $1 == *.exe ]] && arkvane=(wine "$1")
generator=$2
folder=$3
stamp=$(sha1sum "$generator" | cut -d' ' -f1)
if [ "$(cat "$folder/client.stamp" 2>/dev/null)" != "$stamp" ]; then
    rm -rf "$folder"
    mkdir -p "$folder"
    "$generator" game "$folder" >/dev/null
    # Only the archives are needed.
    rm -rf "$folder/game-files"
    echo "$stamp" >"$folder/client.stamp"
fi
folder=$(cd "$folder" && pwd)
archives=("$folder"/fdb/*.fdb)
entries=$(for archive in "${archives[@]}"; do "${arkvane[@]}" -l "*" "$archive"; done | wc -l)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"${arkvane[@]}" -y -c -o out "*" "${archives[@]}" >/dev/null
# The same files again beside the database, which holds the tables and string tables.
"${arkvane[@]}" -y -d client.sqlite -o out "*" "${archives[@]}" >/dev/null
failed=0
for source in "-o out" "-d client.sqlite -o out"; do
    for workers in "-j 1" ""; do
        rm -rf new && mkdir new
        # shellcheck disable=SC2086
        "${arkvane[@]}" --rebuild new $source $workers "*" "${archives[@]}" >report.txt
        summary=$(tail -n 1 report.txt | tr -d '\r')
        if [ "$summary" != "summary: entries 0 rebuilt, 0 added, $entries copied" ]; then
            echo "--rebuild $source $workers: $summary" >&2
            grep '^rebuilt' report.txt | head -n 20 >&2
            failed=1
        fi
        for archive in "${archives[@]}"; do
            cmp -s "$archive" "new/$(basename "$archive")" ||
                { echo "--rebuild $source $workers: $(basename "$archive") is not the old one" >&2; failed=1; }
        done
    done
done
exit $failed
