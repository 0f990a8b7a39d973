#!/usr/bin/env bash
# Builds the tool and the benchmark inputs, then measures every figure as a
# ratio against its peer, run side by side (alternating, median of RUNS runs),
# and prints the table that BENCHMARKS.md shows.
#   bench/run.sh [SCRATCH]      inputs and outputs go to SCRATCH (default /tmp/arkvane-bench)
#   RUNS=9 bench/run.sh         more runs per side (default 5, at least 5)
#   ONLY="0 3" bench/run.sh     only some figures (0 is the start-up)
#   ARKVANE=/path/arkvane bench/run.sh   measure another build of the tool
#   ARKVANE_WIN32=/path/arkvane.exe bench/run.sh   the 32-bit Windows build of figure 12d
#                               (default build-win32/arkvane.exe, which ./dev windows makes)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
scratch=${1:-/tmp/arkvane-bench}
runs=${RUNS:-5}
[ "$runs" -ge 5 ] || { echo "RUNS must be at least 5" >&2; exit 2; }
only=${ONLY:-"0 1 2 3 4 5 6 7 8 9 10 11 12 13 14"}
build=$root/build

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target arkvane read_floor bench_data bench_images >/dev/null
arkvane=${ARKVANE:-$build/arkvane}
floor=$build/bench/read_floor
generator=$build/bench/bench_data

mkdir -p "$scratch"
cd "$scratch"

# The inputs are rebuilt when the sources that write them change.
stamp=$(cat "$root"/tools/bench_data.cpp "$root"/tools/fixture/FixtureWriter.* | sha1sum | cut -d' ' -f1)
if [ "$(cat inputs.stamp 2>/dev/null)" != "$stamp" ]; then
    rm -f inputs.stamp
    for kind in big many small table huge zbig tables deep mid tiny patch wide game; do
        echo "writing $kind.fdb" >&2
        "$generator" $kind "$scratch"
    done
    tar -cf big.tar -C big-files data
    tar -cf small-stored.tar -C small-files s
    tar -czf small-zlib.tar.gz -C small-files z
    tar -czf zbig.tar.gz -C zbig-files data
    rm -f zbig.gz
    rm -f tiny.zip
    (cd tiny-files && zip -q -r -0 -D ../tiny.zip data)
    # A zip with the names of many.fdb, for unzip to list; no folder entries.
    rm -f many.zip
    (cd many-names && zip -q -r -0 -D ../many.zip interface)
    rm -rf many-names many.zip && mkdir many-names
    (cd many-names && "$arkvane" -l "*" ../many.fdb | sed 's/^"//; s/"$//; s,\\,/,g' |
        tee >(sed 's,/[^/]*$,,' | sort -u | xargs mkdir -p) >/dev/null && sleep 1 &&
        "$arkvane" -l "*" ../many.fdb | sed 's/^"//; s/"$//; s,\\,/,g' | xargs touch &&
        zip -q -r -0 -D ../many.zip interface)
    rm -rf many-names
    rm -f table.sqlite
    sqlite3 table.sqlite < table.sql >/dev/null
    echo "$stamp" > inputs.stamp
    # Gigabytes of fresh inputs are still being written back: let that end
    # before anything is timed.
    sync
fi

now() { echo "${EPOCHREALTIME/,/.}"; }

# seconds PREPARE COMMAND: wall time of COMMAND (run by the shell) after PREPARE.
seconds() {
    eval "$1"
    local start end
    start=$(now)
    (eval "$2") >/dev/null || { echo "failed: $2" >&2; echo FAILED; return; }
    end=$(now)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", e - s }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# pair NAME PREPARE TOOL PEER TARGET: one warm-up run of each side, then RUNS
# runs of each, alternating which side goes first; adds a row to the table.
rows=()
pair() {
    local name=$1 prepare=$2 tool=$3 peer=$4 target=$5
    local a=() b=()
    seconds "$prepare" "$tool" >/dev/null
    seconds "$prepare" "$peer" >/dev/null
    for ((i = 0; i < runs; i++)); do
        if ((i % 2 == 0)); then
            a+=("$(seconds "$prepare" "$tool")")
            b+=("$(seconds "$prepare" "$peer")")
        else
            b+=("$(seconds "$prepare" "$peer")")
            a+=("$(seconds "$prepare" "$tool")")
        fi
    done
    if [[ " ${a[*]} ${b[*]} " == *FAILED* ]]; then echo "a run of figure $name failed" >&2; exit 1; fi
    local ma mb
    ma=$(printf '%s\n' "${a[@]}" | median)
    mb=$(printf '%s\n' "${b[@]}" | median)
    rows+=("$(awk -v n="$name" -v a="$ma" -v b="$mb" -v t="$target" 'BEGIN {
        r = a / b; printf "| %s | %.3f s | %.3f s | %.3f | %s %s | %s |", n, a, b, r, (t ~ /^</ ? "<" : "<="),
        substr(t, (t ~ /^</) ? 2 : 1), ((t ~ /^</) ? (r < substr(t, 2)) : (r <= t)) ? "yes" : "NO" }')")
    echo "${rows[-1]}" >&2
}

# check TEXT COMMAND...: stops the run when the tool's output is not what the figure assumes.
check() {
    local what=$1
    shift
    "$@" || { echo "check failed: $what" >&2; exit 1; }
}

wanted() { [[ " $only " == *" $1 "* ]]; }

# memory ROW BOUND_KIB TARGET COMMAND...: peak resident memory of one run against a bound.
memory() {
    local row=$1 bound=$2 target=$3
    shift 3
    /usr/bin/time -v -o time.txt "$@" >/dev/null
    local peak
    peak=$(awk -F': ' '/Maximum resident set size/ { print $2 }' time.txt)
    rows+=("$(awk -v n="$row" -v k="$peak" -v b="$bound" -v t="$target" 'BEGIN { r = k / b;
        printf "| %s | %.0f MiB | %.0f MiB | %.3f | <= %s | %s |", n, k / 1024, b / 1024, r, t, r <= t ? "yes" : "NO" }')")
    echo "${rows[-1]}" >&2
}

# alone ROW PREPARE COMMAND TARGET_SECONDS: median wall time of RUNS runs against a fixed bound.
alone() {
    local name=$1 prepare=$2 tool=$3 target=$4
    local a=()
    seconds "$prepare" "$tool" >/dev/null
    for ((i = 0; i < runs; i++)); do a+=("$(seconds "$prepare" "$tool")"); done
    if [[ " ${a[*]} " == *FAILED* ]]; then echo "a run of figure $name failed" >&2; exit 1; fi
    local ma
    ma=$(printf '%s\n' "${a[@]}" | median)
    rows+=("$(awk -v n="$name" -v a="$ma" -v t="$target" 'BEGIN {
        printf "| %s | %.3f s | - | - | <= %s s | %s |", n, a, t, a <= t ? "yes" : "NO" }')")
    echo "${rows[-1]}" >&2
}

# Start-up: a run that lists nothing of a one-entry archive, and the help
# text, against unzip listing a zip of the same entry. A single run takes a
# few milliseconds, about what the shell needs to start it, so each timed
# command is 200 runs in a row.
if wanted 0; then
    check "a filter that selects nothing lists nothing" test -z "$("$arkvane" -l nomatch tiny.fdb 2>/dev/null | grep '^"')"
    check "unzip lists the one entry" test "$(unzip -Z1 tiny.zip)" = data/tiny.bin
    repeat() { echo "for i in {1..200}; do $1 2>/dev/null; done; true"; }
    pair "0a. start-up: -l nomatch of a one-entry archive vs unzip -Z1 of a one-entry zip (200 runs)" \
        "" "$(repeat "'$arkvane' -l nomatch tiny.fdb")" "$(repeat "unzip -Z1 tiny.zip")" 1.5
    pair "0b. start-up: --help vs unzip -Z1 of a one-entry zip (200 runs)" \
        "" "$(repeat "'$arkvane' --help")" "$(repeat "unzip -Z1 tiny.zip")" 1.5
fi

if wanted 1; then
    check "checksum listing of big.fdb has 256 lines" \
        test "$("$arkvane" -x "*" big.fdb | wc -l)" -eq 256
    pair "1. checksum listing (-x), 1 GiB of stored entries, vs read() of the file" \
        "cat big.fdb >/dev/null" "'$arkvane' -x '*' big.fdb" "'$floor' big.fdb" 1.1
    check "checksum listing of mid.fdb has 64 lines" \
        test "$("$arkvane" -x "*" mid.fdb | wc -l)" -eq 64
    pair "1b. checksum listing (-x), 256 MiB of stored entries, vs dd bs=64k of the file" \
        "cat mid.fdb >/dev/null" "'$arkvane' -x '*' mid.fdb" "dd if=mid.fdb of=/dev/null bs=64k status=none" 1.2
fi

if wanted 2; then
    check "name listing of many.fdb has 100000 lines" \
        test "$("$arkvane" -l "*" many.fdb | wc -l)" -eq 100000
    check "unzip lists 100000 names" test "$(unzip -Z1 many.zip | wc -l)" -eq 100000
    pair "2. name listing (-l), 100,000 entries, vs unzip -Z1 of a zip of the same names" \
        "cat many.fdb >/dev/null" "'$arkvane' -l '*' many.fdb" "unzip -Z1 many.zip" 0.08
fi

# Small entries, each half against tar of the same files: the stored half
# against tar -xf, the zlib half against tar -xzf (whose gzip decoding
# would flatter a figure of both).
if wanted 3; then
    prepare3="rm -rf out3 && mkdir out3"
    eval "$prepare3"
    "$arkvane" -y -o out3 's\*' small.fdb >/dev/null
    check "extracted stored files equal the tar's files" diff -r -q out3/s small-files/s
    check "only the stored half was extracted" test "$(ls out3)" = s
    pair "3. extraction (-y) of 10,000 stored entries of 4-64 KiB vs tar -xf of the same files" \
        "$prepare3" "'$arkvane' -y -o out3 's\\*' small.fdb" "tar -xf small-stored.tar -C out3" 0.6
    eval "$prepare3"
    "$arkvane" -y -o out3 'z\*' small.fdb >/dev/null
    check "extracted zlib files equal the tar's files" diff -r -q out3/z small-files/z
    pair "3z. extraction (-y) of 10,000 zlib entries of 4-64 KiB vs tar -xzf of the same files" \
        "$prepare3" "'$arkvane' -y -o out3 'z\\*' small.fdb" "tar -xzf small-zlib.tar.gz -C out3" 0.3

    prepare3b="rm -rf out3b && mkdir out3b"
    eval "$prepare3b"
    "$arkvane" -y -o out3b "*" big.fdb >/dev/null
    check "extracted files equal the tar's files" diff -r -q out3b big-files
    pair "3b. extraction (-y) of 1 GiB of stored entries (256 x 4 MiB) vs tar -xf" \
        "$prepare3b" "'$arkvane' -y -o out3b '*' big.fdb" "tar -xf big.tar -C out3b" 0.9
fi

if wanted 4; then
    prepare4="rm -rf out4 && mkdir out4"
    eval "$prepare4"
    "$arkvane" -y -o out4 "*" zbig.fdb >/dev/null
    check "extracted files equal the tar's files" diff -r -q out4 zbig-files
    pair "4a. extraction (-y) of 1 GiB in 256 zlib entries vs tar -xzf of the same files" \
        "$prepare4" "'$arkvane' -y -o out4 '*' zbig.fdb" "tar -xzf zbig.tar.gz -C out4" 0.3
    check "checksum listing of zbig.fdb has 256 lines" \
        test "$("$arkvane" -x "*" zbig.fdb | wc -l)" -eq 256
    # 4a's gigabyte is still being written out: that is neither side's work.
    pair "4b. checksum listing (-x) of the same zlib archive vs read() of the file" \
        "sync && cat zbig.fdb >/dev/null" "'$arkvane' -x '*' zbig.fdb" "'$floor' zbig.fdb" 1.15
    # The same text as one gzip file, for gzip -t.
    [ -f zbig.gz ] || { cat zbig-files/data/*.txt | gzip -n > zbig.gz.part && mv zbig.gz.part zbig.gz; }
    rm -rf empty4 && mkdir empty4
    # Its name line, one line an entry and the count.
    check "the test passes every entry and writes nothing" \
        test "$(cd empty4 && "$arkvane" -t -v "*" ../zbig.fdb | wc -l)-$(ls -A empty4 | wc -l)" = "258-0"
    pair "4c. test (-t) of the same zlib archive vs gzip -t of its text as one .gz" \
        "cat zbig.fdb zbig.gz >/dev/null" "'$arkvane' -t '*' zbig.fdb" "gzip -t zbig.gz" 0.6
    # Extraction with nothing of the disk's cost: into memory.
    shm=$(mktemp -d /dev/shm/arkvane-bench.XXXXXX)
    pair "4d. test (-t) of the same zlib archive vs extraction (-y) to tmpfs" \
        "rm -rf '$shm/out' && mkdir '$shm/out'" "'$arkvane' -t '*' zbig.fdb" "'$arkvane' -y -o '$shm/out' '*' zbig.fdb" 1.0
    rm -rf "$shm"
fi

if wanted 5; then
    # A fresh working folder without catalogue files: every table's layout is inferred.
    prepare5="rm -rf work5 && mkdir work5"
    eval "$prepare5"
    (cd work5 && "$arkvane" -y -o out "*" ../tables.fdb >/dev/null)
    check "100000 tables were exported as CSV" \
        test "$(find work5/out -name '*.db.csv' | wc -l)" -eq 100000
    check "the catalogue lists 100000 tables" test "$(wc -l < work5/db_crc.csv)" -eq 100000
    pair "5a. CSV export of 100,000 small tables, first run (layouts inferred), vs raw extraction (-p)" \
        "$prepare5" "cd work5 && '$arkvane' -y -o out '*' ../tables.fdb" \
        "cd work5 && '$arkvane' -y -p -o out '*' ../tables.fdb" 3.0
    # The catalogue of the first run stays; a later run exports one table.
    (cd work5 && "$arkvane" -y -o out "*" ../tables.fdb >/dev/null)
    alone "5b. a later run exporting one table of the 100,000 (catalogue of 100,000 layouts)" \
        "rm -rf work5/one" "cd work5 && '$arkvane' -y -o one 'table099999.db' ../tables.fdb" 1.0
    check "the single table was exported" test -s work5/one/data/t099/table099999.db.csv
fi

if wanted 6; then
    rm -rf out6 && mkdir out6
    memory "6. peak memory extracting a 4 MiB zlib entry that expands to 4 GiB, vs 64 MiB" $((64 * 1024)) 1 \
        "$arkvane" -y -o out6 "*" deep.fdb
    check "the 4 GiB entry was extracted" test "$(stat -c %s out6/data/zeros.bin)" -eq 4294967295
    rm -rf out6
fi

if wanted 7; then
    # A fresh working folder without catalogue files, so that every run infers the layout.
    prepare7="rm -rf work7 && mkdir work7"
    eval "$prepare7"
    (cd work7 && "$arkvane" -y -c -s -o out "*" ../table.fdb >/dev/null)
    check "the CSV export has a header and 100000 rows" \
        test "$(wc -l < work7/out/data/bench.db.csv)" -eq 100001
    check "the SQL export loads into sqlite3 with 100000 rows" \
        test "$(sqlite3 -bail :memory: ".read work7/out/data/bench.db.sql" "select count(*) from \`bench.db\`")" = 100000
    pair "7a. table export, inference + CSV, 100,000 rows x 512 bytes, vs sqlite3 -csv select" \
        "$prepare7" "cd work7 && '$arkvane' -y -c -o out '*' ../table.fdb" \
        "sqlite3 -csv table.sqlite 'select * from t' > work7/out.csv" "<1.0"
    pair "7b. table export, inference + SQL, same table, vs sqlite3 .dump" \
        "$prepare7" "cd work7 && '$arkvane' -y -s -o out '*' ../table.fdb" \
        "sqlite3 table.sqlite .dump > work7/out.sql" "<1.0"
    rm -rf out7 && mkdir out7
    memory "7c. peak memory extracting an archive whose largest entry is 256 MiB, vs 2 x 256 MiB + 64 MiB" \
        $(((2 * 256 + 64) * 1024)) 1 "$arkvane" -y -o out7 "*" huge.fdb
    check "the 256 MiB entry was extracted" test "$(stat -c %s out7/data/largest.bin)" -eq $((256 << 20))
fi

# The database output (-d) of the 100,000-row table: against writing its SQL
# script (-s), and against loading that script with the sqlite3 shell, which
# commits, and syncs the disk, once per row.
if wanted 8; then
    prepare8="rm -rf work8 && mkdir work8"
    eval "$prepare8"
    (cd work8 && "$arkvane" -y -d game.sqlite -s -o out "*" ../table.fdb >/dev/null)
    check "the database holds the script's 100000 rows" \
        test "$(sqlite3 work8/game.sqlite 'select count(*) from `bench.db`')" = 100000
    cp work8/out/data/bench.db.sql table-script.sql
    pair "8a. table into a database (-d), 100,000 rows x 512 bytes, vs its SQL script (-s)" \
        "$prepare8" "cd work8 && '$arkvane' -y -d game.sqlite '*' ../table.fdb" \
        "cd work8 && '$arkvane' -y -s -o out '*' ../table.fdb" 1.5
    # The whole script takes many minutes at one sync per row: the shell
    # runs its first 1,000 rows, alternating with the tool's runs, and the
    # median of those times counts 100 times.
    awk '/^INSERT/ { if (++n > 1000) exit } { print }' table-script.sql > table-script-1000.sql
    check "the shortened script holds 1000 rows" test "$(grep -c '^INSERT' table-script-1000.sql)" -eq 1000
    tool8=() peer8=()
    for ((i = 0; i < runs; i++)); do
        tool8+=("$(seconds "$prepare8" "cd work8 && '$arkvane' -y -d game.sqlite '*' ../table.fdb")")
        peer8+=("$(seconds "rm -f work8/loaded.sqlite" "sqlite3 work8/loaded.sqlite < table-script-1000.sql")")
    done
    if [[ " ${tool8[*]} ${peer8[*]} " == *FAILED* ]]; then echo "a run of figure 8b failed" >&2; exit 1; fi
    t8=$(printf '%s\n' "${tool8[@]}" | median)
    p8=$(printf '%s\n' "${peer8[@]}" | median)
    rows+=("$(awk -v a="$t8" -v b="$p8" 'BEGIN { peer = b * 100; r = peer / a;
        printf "| 8b. table into a database (-d), 100,000 rows, vs sqlite3 db < its script (1,000 rows timed, x 100) | %.3f s | %.1f s | %.0fx faster | >= 20x | %s |",
        a, peer, r, (r >= 20) ? "yes" : "NO" }')")
    echo "${rows[-1]}" >&2
fi

# PNG output (--png) of 1,000 DXT5 icons of 256x256, against ImageMagick
# converting the DDS files the tool writes (one mogrify over the folder).
if wanted 9; then
    if [ ! -f images.fdb ] || [ "$(cat images.stamp 2>/dev/null)" != "$(sha1sum < "$root"/tools/bench_images.cpp)" ]; then
        echo "writing images.fdb" >&2
        "$build"/bench/bench_images "$scratch"
        sha1sum < "$root"/tools/bench_images.cpp > images.stamp
        sync
    fi
    rm -rf dds9 && "$arkvane" -y -o dds9 "*" images.fdb >/dev/null
    check "1000 DDS files" test "$(ls dds9/interface/icons | wc -l)" -eq 1000
    prepare9="rm -rf out9 png9 && mkdir png9"
    eval "$prepare9"
    "$arkvane" -y --png -o out9 "*" images.fdb >/dev/null
    check "1000 PNG files and nothing else" test "$(ls out9/interface/icons/*.dds.png | wc -l)" -eq 1000 -a \
        "$(ls out9/interface/icons | wc -l)" -eq 1000
    mogrify -format png -path png9 dds9/interface/icons/icon0000.dds
    check "the PNG shows the pixels ImageMagick reads from the DDS" \
        test "$(compare -metric AE out9/interface/icons/icon0000.dds.png png9/icon0000.png null: 2>&1)" = 0
    pair "9. PNG output (--png) of 1,000 DXT5 images of 256x256 vs mogrify -format png over the DDS files" \
        "$prepare9" "'$arkvane' -y --png -o out9 '*' images.fdb" \
        "mogrify -format png -path png9 dds9/interface/icons/*.dds" 1.0
fi

# Comparing two versions (--diff): of 1 GiB of stored entries against the
# checksum listing of both, which reads what the comparison reads; of a
# 100,000-row table whose new version has a column inserted mid-row against
# the CSV export of both, which lays out both as the comparison does; of a
# table of 4,096 columns gaining one, where carrying the layout is the work.
if wanted 10; then
    check "3 of the 256 entries changed" \
        test "$("$arkvane" --diff big.fdb "*" big2.fdb | grep -c '^changed')" -eq 3
    pair "10a. comparing two versions (--diff) of 1 GiB of stored entries, 1 % changed, vs -x of both" \
        "cat big.fdb big2.fdb >/dev/null" "'$arkvane' --diff big.fdb '*' big2.fdb" "'$arkvane' -x '*' big.fdb big2.fdb" 1.2
    prepare10="rm -rf work10 && mkdir work10"
    eval "$prepare10"
    (cd work10 && "$arkvane" --diff ../patch-old.fdb "*" ../patch-new.fdb > diff.txt)
    check "1000 rows changed and the layout carried" \
        grep -q "rows 0 added, 0 removed, 1000 changed in 1 table; .* layouts carried 1$" work10/diff.txt
    pair "10b. comparing two versions (--diff) of a 100,000-row table, 1 % of rows changed and a column inserted, vs -c of both" \
        "$prepare10" "cd work10 && '$arkvane' --diff ../patch-old.fdb '*' ../patch-new.fdb" \
        "cd work10 && '$arkvane' -y -c -o old '*' ../patch-old.fdb && '$arkvane' -y -c -o new '*' ../patch-new.fdb" 2.0
    memory "10c. peak memory comparing the two versions of the table, vs 64 MiB + 2 x the larger table" \
        $((64 * 1024 + 2 * $(stat -c %s patch-new.fdb) / 1024)) 1 "$arkvane" --diff patch-old.fdb "*" patch-new.fdb
    memory "10d. peak memory comparing two versions of 100,000 entries (--diff), vs 64 MiB" $((64 * 1024)) 1 \
        "$arkvane" --diff many.fdb "*" many2.fdb
    eval "$prepare10"
    (cd work10 && "$arkvane" --diff ../wide-old.fdb "*" ../wide-new.fdb > wide.txt)
    check "the 4096 columns carried and the inserted one told" \
        test "$(grep -c ' values 100.0%$' work10/wide.txt)" -eq 4096 -a "$(grep -c '^    only new: unk8192$' work10/wide.txt)" -eq 1
    pair "10e. comparing two versions (--diff) of a table of 4,096 columns and 20 rows gaining a column, vs -c of both" \
        "$prepare10" "cd work10 && '$arkvane' --diff ../wide-old.fdb '*' ../wide-new.fdb" \
        "cd work10 && '$arkvane' -y -c -o old '*' ../wide-old.fdb && '$arkvane' -y -c -o new '*' ../wide-new.fdb" 3.0
    memory "10e. peak memory comparing the two versions of the wide table, vs 64 MiB + 2 x the larger table" \
        $((64 * 1024 + 2 * $(stat -c %s wide-new.fdb) / 1024)) 1 "$arkvane" --diff wide-old.fdb "*" wide-new.fdb
fi

# Writing a version back (--rebuild) of 1 GiB of stored entries, extracted,
# with one entry edited, against the floor of the work: the archive copied
# once and flushed to the disk, as the rebuild flushes it, and every
# extracted file read once.
if wanted 11; then
    # The extracted files are links to big-files/ but the one edited.
    rm -rf work11 && mkdir -p work11/out && cp -al big-files/data work11/out/
    rm work11/out/data/big000.bin && cp big-files/data/big000.bin work11/out/data/big000.bin
    printf 'edited' | dd of=work11/out/data/big000.bin conv=notrunc status=none
    check "one entry rebuilt, 255 copied" test "$("$arkvane" --rebuild work11/new.fdb -o work11/out '*' big.fdb | tail -n 1)" = \
        "summary: entries 1 rebuilt, 0 added, 255 copied"
    check "the rebuilt archive differs from the old one by the edit" \
        test "$("$arkvane" --diff big.fdb '*' work11/new.fdb | grep -c '^changed')" -eq 1
    pair "11a. rebuild (--rebuild) of 1 GiB of stored entries (256 x 4 MiB), one edited, vs cp of the archive + sync of the copy + cat of the extracted files" \
        "rm -f work11/new.fdb work11/copy.fdb" "'$arkvane' --rebuild work11/new.fdb -o work11/out '*' big.fdb" \
        "cp big.fdb work11/copy.fdb && sync work11/copy.fdb && cat work11/out/data/* > /dev/null" 1.2
    rm -f work11/new.fdb
    memory "11d. peak memory of the rebuild of 11a, vs 64 MiB" $((64 * 1024)) 1 \
        "$arkvane" --rebuild work11/new.fdb -o work11/out "*" big.fdb
    rm -rf work11

    # One edited entry of 256 MiB, zlib: its content and its encoding held once.
    rm -rf work11e && mkdir work11e
    "$arkvane" -y -o work11e/out '*largest.bin' huge.fdb >/dev/null
    printf 'edited' | dd of=work11e/out/data/largest.bin conv=notrunc status=none
    check "one entry rebuilt, 3 copied" test "$("$arkvane" --rebuild work11e/new.fdb -o work11e/out '*' huge.fdb | tail -n 1)" = \
        "summary: entries 1 rebuilt, 0 added, 3 copied"
    rm -f work11e/new.fdb
    memory "11d. peak memory of the rebuild of one edited 256 MiB zlib entry, vs 2 x its size" $((2 * 256 * 1024)) 1 \
        "$arkvane" --rebuild work11e/new.fdb -o work11e/out "*" huge.fdb
    rm -rf work11e
fi

# Writing the 100,000-row table back (--rebuild) with 1 % of its rows edited:
# from its CSV file against extracting that file (-c), and from the -d
# database against exporting into it (-d).
if wanted 11; then
    rm -rf work11b && mkdir work11b
    (cd work11b && "$arkvane" -y -c -o out "*" ../table.fdb >/dev/null)
    awk 'BEGIN { FS = OFS = ";" } NR > 1 && (NR - 1) % 100 == 0 { $2 = $2 + 1 } { print }' \
        work11b/out/data/bench.db.csv > work11b/edited.csv
    mv work11b/edited.csv work11b/out/data/bench.db.csv
    check "the CSV file's edits rebuild 1000 rows" \
        test "$(cd work11b && "$arkvane" --rebuild new.fdb -o out '*' ../table.fdb | grep -c 'rows 1000 changed, 0 added, 0 removed')" -eq 1
    pair "11b. rebuild (--rebuild) of the 100,000-row table from its CSV file, 1 % of rows edited, vs -c extraction of it" \
        "rm -rf work11b/new.fdb work11b/fresh" "cd work11b && '$arkvane' --rebuild new.fdb -o out '*' ../table.fdb" \
        "cd work11b && '$arkvane' -y -c -o fresh '*' ../table.fdb" 1.5
    rm -f work11b/new.fdb
    memory "11d. peak memory of the rebuild of 11b, vs 64 MiB + 2 x the table" \
        $((64 * 1024 + 2 * $(stat -c %s table.fdb) / 1024)) 1 \
        sh -c "cd work11b && exec '$arkvane' --rebuild new.fdb -o out '*' ../table.fdb"
    rm -rf work11b

    rm -rf work11c && mkdir work11c
    (cd work11c && "$arkvane" -y -d game.sqlite "*" ../table.fdb >/dev/null)
    sqlite3 work11c/game.sqlite 'update `bench.db` set delta0 = delta0 + 1 where rowid % 100 = 0'
    check "the database's updates rebuild 1000 rows" \
        test "$(cd work11c && "$arkvane" --rebuild new.fdb -d game.sqlite '*' ../table.fdb | grep -c 'rows 1000 changed, 0 added, 0 removed')" -eq 1
    pair "11c. rebuild (--rebuild) of the 100,000-row table from the -d database, 1 % of rows updated, vs -d export of it" \
        "rm -f work11c/new.fdb work11c/fresh.sqlite" "cd work11c && '$arkvane' --rebuild new.fdb -d game.sqlite '*' ../table.fdb" \
        "cd work11c && '$arkvane' -y -d fresh.sqlite '*' ../table.fdb" 1.5
    rm -rf work11c
fi

# The whole game: the five archives of a synthetic client under fdb/, 26,309
# entries in about 700 MB, which the generator writes together with what the
# tool must make of them (game-files/, game-rows.txt, game-strings.txt,
# game-crc.txt).
if wanted 12; then
    cores=$(nproc)
    # A fresh working folder without catalogue files: every table's layout is
    # inferred. The previous run's files are on the disk before the next starts.
    prepare12="rm -rf work12 && mkdir work12 && sync"
    eval "$prepare12"
    (cd work12 && "$arkvane" -y -c -o out "*" ../fdb/*.fdb >/dev/null)
    check "every output but the tables' CSV files is the file the entry makes" \
        diff -r -q -x '*.db.csv' work12/out game-files
    # A table's row count against its CSV file's lines less the header.
    csvrows() { find . -name '*.db.csv' | sed 's,^\./,,' | sort |
        xargs awk 'FNR == 1 && NR > 1 { print f, n - 1 } { f = FILENAME; n = FNR } END { if (NR) print f, n - 1 }'; }
    check "every table has its CSV file with a header and a line a row" \
        test "$(cd work12/out && csvrows)" = "$(sort game-rows.txt)"
    check "the catalogue lists the 1000 tables" test "$(wc -l < work12/db_crc.csv)" -eq 1000
    rm -f game-out.tar && tar -cf game-out.tar -C work12/out .
    pair "12a. the whole game out (-y -c), first run (layouts inferred), 26,309 entries, vs tar -xf of the same files ($cores cores)" \
        "$prepare12" "cd work12 && '$arkvane' -y -c -o out '*' ../fdb/*.fdb" \
        "mkdir work12/out && tar -xf game-out.tar -C work12/out" "$( ((cores >= 8)) && echo 0.7 || echo 1.2)"

    check "the checksum listing of the whole game gives every entry's checksum" \
        cmp -s <("$arkvane" -x "*" fdb/*.fdb) game-crc.txt
    pair "12b. checksum listing (-x) of the whole game, 5 archives, vs dd bs=64k of each archive" \
        "cat fdb/*.fdb >/dev/null" "'$arkvane' -x '*' fdb/*.fdb" \
        "for f in fdb/*.fdb; do dd if=\"\$f\" of=/dev/null bs=64k status=none; done" 1.2

    prepare12c="rm -rf work12c && mkdir work12c"
    eval "$prepare12c"
    (cd work12c && "$arkvane" -y -d game.sqlite "*" ../fdb/data.fdb >/dev/null)
    # One query a table and a string table, and the answers they must give.
    { awk '{ t = $1; sub(/.*\//, "", t); sub(/\.csv$/, "", t); printf "select \047%s\047, count(*) from \"%s\";\n", t, t }' game-rows.txt
      awk '{ printf "select \047%s\047, count(\"%s\") from strings;\n", $1, $1 }' game-strings.txt; } > counts12.sql
    { awk '{ t = $1; sub(/.*\//, "", t); sub(/\.csv$/, "", t); print t "|" $2 }' game-rows.txt
      awk '{ print $1 "|" $2 }' game-strings.txt; } > counts12.txt
    check "the database holds every table's rows and every string table's texts" \
        cmp -s <(sqlite3 -bail work12c/game.sqlite < counts12.sql) counts12.txt
    pair "12c. the data archive into one database (-d), 1,000 tables and 8 string tables, first run, vs its CSV export (-c)" \
        "$prepare12c" "cd work12c && '$arkvane' -y -d game.sqlite '*' ../fdb/data.fdb" \
        "cd work12c && '$arkvane' -y -c -o out '*' ../fdb/data.fdb" 1.3
fi

# The 32-bit Windows build under Wine, where both are here: a rebuild of two
# archives of the game with a worker per core against one worker. Idle
# workers must cost nothing: no more time than -j 1, and at most three times
# its CPU, counting the Wine server's, which does the system's work of a
# Windows program.
win32=${ARKVANE_WIN32:-$root/build-win32/arkvane.exe}
if wanted 12 && ! { [ -f "$win32" ] && /usr/lib/wine/wine --version >/dev/null 2>&1; }; then
    echo "figure 12d left out: it needs Wine running 32-bit programs and $win32 (./dev windows)" >&2
elif wanted 12; then
    rm -rf work12d && mkdir -p work12d/bin
    (cd work12d && "$arkvane" -y -c -o out "*" ../fdb/data.fdb ../fdb/interface.fdb >/dev/null)
    # A prefix of the run's own, made by 64-bit Wine as ./dev windows-test makes it.
    printf '#!/bin/sh\nexport WINELOADER=/usr/lib/wine/wine64\nexec /usr/lib/wine/wine64 "$@"\n' >work12d/bin/wine
    chmod +x work12d/bin/wine
    export WINEPREFIX=$scratch/work12d/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    PATH=$scratch/work12d/bin:$PATH wine wineboot -i >/dev/null 2>&1
    wineserver -w
    # The server stays for all the runs, a child of this shell whose CPU time can be read.
    wineserver -f -p &
    server=$!
    sleep 1
    server_ticks() { awk '{ print $14 + $15 }' "/proc/$server/stat"; }
    # rebuild12d ARGS...: "wall cpu" of one rebuild, the CPU the tool's and the server's.
    rebuild12d() {
        rm -rf work12d/new && mkdir work12d/new
        local before start end
        before=$(server_ticks)
        start=$(now)
        (cd work12d && /usr/bin/time -f '%U %S' -o time12d.txt /usr/lib/wine/wine "$win32" "$@" \
            --rebuild new -o out "*" ../fdb/data.fdb ../fdb/interface.fdb >report.txt) || { echo FAILED; return; }
        end=$(now)
        awk -v s="$start" -v e="$end" -v b="$before" -v a="$(server_ticks)" -v hz="$(getconf CLK_TCK)" \
            '{ printf "%.4f %.4f\n", e - s, $1 + $2 + (a - b) / hz }' work12d/time12d.txt
    }
    rebuild12d -j 1 >/dev/null
    cp work12d/new/data.fdb work12d/one-data.fdb && cp work12d/new/interface.fdb work12d/one-interface.fdb
    cp work12d/report.txt work12d/one-report.txt
    rebuild12d >/dev/null
    check "the rebuild with a worker per core writes what -j 1 writes" cmp -s work12d/new/data.fdb work12d/one-data.fdb
    check "the rebuild with a worker per core writes what -j 1 writes" \
        cmp -s work12d/new/interface.fdb work12d/one-interface.fdb
    check "both rebuilds tell the same" cmp -s work12d/report.txt work12d/one-report.txt
    many12d=() one12d=()
    for ((i = 0; i < runs; i++)); do
        if ((i % 2 == 0)); then
            many12d+=("$(rebuild12d)")
            one12d+=("$(rebuild12d -j 1)")
        else
            one12d+=("$(rebuild12d -j 1)")
            many12d+=("$(rebuild12d)")
        fi
    done
    kill "$server"
    wait "$server" 2>/dev/null || true
    if [[ " ${many12d[*]} ${one12d[*]} " == *FAILED* ]]; then echo "a run of figure 12d failed" >&2; exit 1; fi
    # row12d NAME COLUMN TARGET: the medians of one column (1 wall, 2 CPU) of both sides.
    row12d() {
        local a b
        a=$(printf '%s\n' "${many12d[@]}" | awk -v c="$2" '{ print $c }' | median)
        b=$(printf '%s\n' "${one12d[@]}" | awk -v c="$2" '{ print $c }' | median)
        rows+=("$(awk -v n="$1" -v a="$a" -v b="$b" -v t="$3" 'BEGIN { r = a / b
            printf "| %s | %.3f s | %.3f s | %.3f | <= %s | %s |", n, a, b, r, t, r <= t ? "yes" : "NO" }')")
        echo "${rows[-1]}" >&2
    }
    row12d "12d. rebuild (--rebuild) of the game's data and interface archives by the 32-bit Windows build under Wine, a worker per core ($(nproc) cores), vs -j 1: time" 1 1.0
    row12d "12d. the same rebuild: CPU time (the tool's and the Wine server's), a worker per core vs -j 1" 2 3.0
fi

# The catalogue's lock: eight runs at once, each extracting the tables of two
# of the data archive's sixteen subjects (125 tables a run, their layouts
# inferred), all in one working folder, where they write the catalogue in
# turn under its lock, each reading it again first; against the same eight
# runs in a folder each, where no run waits for another.
if wanted 14; then
    cores=$(nproc)
    subjects=(item npc quest spell zone mob recipe title guild mount rune skill buff drop shop map)
    # eightruns one|own: the eight runs at once, in work14/one or in work14/own0 to own7.
    eightruns() {
        local k folder pids=() failed=0
        for ((k = 0; k < 8; k++)); do
            folder=work14/one
            [ "$1" = own ] && folder=work14/own$k
            (cd "$folder" && "$arkvane" -y -c -o "out$k" -r "\\\\(${subjects[2 * k]}|${subjects[2 * k + 1]})[a-z]+[0-9]+\\.db\$" \
                ../../fdb/data.fdb >/dev/null) &
            pids+=($!)
        done
        for k in "${pids[@]}"; do wait "$k" || failed=1; done
        return $failed
    }
    prepare14="rm -rf work14 && mkdir -p work14/one work14/own{0..7} && sync"
    eval "$prepare14"
    eightruns one
    check "the one folder's catalogue keeps the layouts of all 1000 tables" test "$(wc -l < work14/one/db_crc.csv)" -eq 1000
    eightruns own
    check "the eight folders' catalogues hold 1000 layouts between them" test "$(cat work14/own*/db_crc.csv | wc -l)" -eq 1000
    check "both ways give the same layouts" cmp -s <(sort work14/own*/fields.csv) <(sort work14/one/fields.csv)
    pair "14. the catalogue's lock: eight runs at once of 125 tables each (layouts inferred) in one folder, vs in a folder each ($cores cores)" \
        "$prepare14" "eightruns one" "eightruns own" 1.1
fi

# A mod of the whole game: one table field, one string and one file changed
# (the files edited, a modded copy rebuilt from them beside the game's other
# archives), packed against the game (13a), applied onto it (13b), and the
# package's size (13c).
if wanted 13; then
    rm -rf work13 && mkdir -p work13/modded
    (cd work13 && "$arkvane" -y -c -o out 'data\itemobject0.db' ../fdb/data.fdb >/dev/null &&
        "$arkvane" -y -o out 'data\string_eneu.db' ../fdb/data.fdb >/dev/null &&
        "$arkvane" -y -o out 'interface\addons\addon000\file0000.lua' ../fdb/interface.fdb >/dev/null)
    awk 'BEGIN { FS = OFS = ";" } NR == 3 { $2 = $2 + 1 } { print }' work13/out/data/itemobject0.db.csv > work13/edited
    mv work13/edited work13/out/data/itemobject0.db.csv
    awk 'NR == 2 { sub(/"=".*/, "\"=\"modded text\"") } { print }' work13/out/data/string_eneu.db > work13/edited
    mv work13/edited work13/out/data/string_eneu.db
    printf 'modded' >> work13/out/interface/addons/addon000/file0000.lua
    for f in fdb/*.fdb; do ln "$f" work13/modded/; done
    (cd work13 && "$arkvane" --rebuild modded -o out '*' ../fdb/data.fdb ../fdb/interface.fdb >/dev/null)
    check "the modded copy differs by one field, one string and one file" \
        test "$(cd work13 && "$arkvane" --diff .. '*' modded/*.fdb | tail -n 1)" = "summary: entries 0 added, 0 removed, 3 changed, 26306 unchanged; rows 0 added, 0 removed, 1 changed in 1 table; strings 0 added, 0 removed, 1 changed; layouts carried 0"
    pair "13a. packing (--pack --diff) the mod of the whole game, one field, one string and one file, vs --diff of the same" \
        "rm -f work13/mod.avp" "cd work13 && '$arkvane' --pack mod.avp --diff .. '*' modded/*.fdb" \
        "cd work13 && '$arkvane' --diff .. '*' modded/*.fdb" 1.1
    (cd work13 && "$arkvane" --pack mod.avp --diff .. '*' modded/*.fdb >/dev/null)
    check "the package is of a table, a string table and a file" \
        test "$(sqlite3 work13/mod.avp 'select group_concat(kind) from entries')" = "table,strings,whole"
    prepare13="rm -rf work13/new && mkdir work13/new"
    pair "13b. the package applied (--apply --rebuild) onto the whole game, vs --rebuild of the same edits from files" \
        "$prepare13" "cd work13 && '$arkvane' --apply mod.avp --rebuild new '*' ../fdb/*.fdb" \
        "cd work13 && '$arkvane' --rebuild new -o out '*' ../fdb/*.fdb" 1.2
    check "the package gives what the rebuild of the files gives" \
        sh -c "cd work13 && rm -rf a b && mkdir a b && '$arkvane' --apply mod.avp --rebuild a '*' ../fdb/*.fdb >/dev/null &&
               '$arkvane' --rebuild b -o out '*' ../fdb/*.fdb >/dev/null && cmp a/data.fdb b/data.fdb && cmp a/interface.fdb b/interface.fdb"
    size=$(stat -c %s work13/mod.avp)
    rows+=("$(awk -v k="$size" 'BEGIN { printf "| 13c. the package of 13a, vs 64 KiB | %.1f KiB | 64 KiB | %.3f | <= 1 | %s |",
        k / 1024, k / 65536, k <= 65536 ? "yes" : "NO" }')")
    echo "${rows[-1]}" >&2
    memory "13a. peak memory of the packing, vs 64 MiB (10d's bound; the table is 14 KiB)" $((64 * 1024)) 1 \
        sh -c "cd work13 && exec '$arkvane' --pack mod.avp --diff .. '*' modded/*.fdb"
    eval "$prepare13"
    memory "13b. peak memory of the package applied onto the whole game, vs 64 MiB (11d's bound)" $((64 * 1024)) 1 \
        sh -c "cd work13 && exec '$arkvane' --apply mod.avp --rebuild new '*' ../fdb/*.fdb"
    rm -rf work13
fi

echo
echo "| Figure | arkvane | peer | ratio | target | met |"
echo "|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
