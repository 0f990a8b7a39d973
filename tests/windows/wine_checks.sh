#!/usr/bin/env bash
# Runs the Windows executable under Wine and compares what it prints and
# writes with the Linux build's runs of the same commands. Every check reads
# the program's output: Wine itself exits 0 even when a program cannot start.
#   wine_checks.sh arkvane.exe linux-arkvane sample.fdb
# The checks run in a Wine prefix of their own, a copy of $WINEPREFIX's when
# it names one, removed at the end; ARKVANE_WINE64, when set, is the Wine
# that makes a new one.
set -uo pipefail
# The runs change directory: the three paths are made absolute first.
exe=$(realpath "$1") linux=$(realpath "$2") sample=$(realpath "$3")
wine64=${ARKVANE_WINE64:-wine}

work=$(mktemp -d)
# shellcheck source=checks.sh
source "$(dirname "$0")/checks.sh"
trap 'own_prefix_end "$work/prefix"; rm -rf "$work"' EXIT
own_prefix "$work/prefix"
key='HKLM\SOFTWARE\Frogster Interactive Pictures\Runes of Magic'

# The run's standard output, standard error and exit code in $1.out, $1.err, $1.code.
run_windows() {
    local stem=$1 dir=$2 input=$3
    shift 3
    (cd "$dir" && printf '%s' "$input" | timeout 120 wine "$exe" "$@" >"$stem.out" 2>"$stem.err"; echo $? >"$stem.code")
}
run_linux() {
    local stem=$1 dir=$2 input=$3
    shift 3
    (cd "$dir" && printf '%s' "$input" | timeout 60 "$linux" "$@" >"$stem.out" 2>"$stem.err"; echo $? >"$stem.code")
}

# Text-mode output: every line ends in CR LF, and without the CRs it is the Linux text.
same_text() {
    local windows=$1 linux=$2
    local lines crlf
    lines=$(tr -cd '\n' <"$windows" | wc -c)
    crlf=$(grep -c $'\r$' "$windows")
    [ "$lines" -gt 0 ] && [ "$lines" -eq "$crlf" ] && ! grep -q $'\r.' "$windows" &&
        cmp -s <(tr -d '\r' <"$windows") "$linux" || {
        echo "  $windows: $crlf of $lines lines end in CR LF, or the text differs:" >&2
        diff <(tr -d '\r' <"$windows") "$linux" | head -n 10 >&2
        return 1
    }
}
same_code() { [ "$(cat "$1.code")" = "$(cat "$2.code")" ] || { echo "  exit $(cat "$1.code") != $(cat "$2.code")" >&2; return 1; }; }
same_run() { same_text "$1.out" "$2.out" && cmp -s <(tr -d '\r' <"$1.err") "$2.err" && same_code "$1" "$2"; }

mkdir -p "$work/w" "$work/l"
cp "$sample" "$work/w/sample.fdb"
cp "$sample" "$work/l/sample.fdb"

# Help, usage and listings: the Linux text with CR LF line ends.
cases=("help:--help" "usage:" "unknown option:-q x sample.fdb" "list:-l * sample.fdb" "checksums:-x * sample.fdb"
       "filtered list:-l -o out data/*.db sample.fdb" "bad expression:-r [ sample.fdb")
for c in "${cases[@]}"; do
    name=${c%%:*}
    read -r -a args <<<"${c#*:}"
    run_windows "$work/w/run" "$work/w" "" "${args[@]}"
    run_linux "$work/l/run" "$work/l" "" "${args[@]}"
    # The bad expression prints nothing on standard output: compare standard error alone.
    if [ "$name" = "bad expression" ]; then
        check "$name" same_text "$work/w/run.err" "$work/l/run.err"
        check "$name exit code" same_code "$work/w/run" "$work/l/run"
    else
        check "$name" same_run "$work/w/run" "$work/l/run"
    fi
done
check "help exit code is 255" grep -qx 255 "$work/w/run.code"

# Extraction with every text output: CSV and SQL files and the catalogue in
# text mode, everything else byte for byte; every SQL script loads into sqlite3.
run_windows "$work/w/extract" "$work/w" "" -y -v -c -s -o out "*" sample.fdb
run_linux "$work/l/extract" "$work/l" "" -y -v -c -s -o out "*" sample.fdb
check "extraction output" same_run "$work/w/extract" "$work/l/extract"
files_of() { (cd "$1" && find out db_crc.csv fields.csv -type f | sort); }
check "extracted files" cmp -s <(files_of "$work/w") <(files_of "$work/l")
sql_count=0
while read -r f; do
    case "$f" in
        *.csv | *.sql) check "text file $f" same_text "$work/w/$f" "$work/l/$f" ;;
        *) check "binary file $f" cmp -s "$work/w/$f" "$work/l/$f" ;;
    esac
    if [[ "$f" == *.sql ]]; then
        sql_count=$((sql_count + 1))
        check "$f loads into sqlite3" sqlite3 -bail "$work/w.sqlite" ".read $work/w/$f"
        sqlite3 -bail "$work/l.sqlite" ".read $work/l/$f"
    fi
done < <(files_of "$work/l")
check "the sample has SQL scripts" test "$sql_count" -gt 0
check "the scripts load the same tables" cmp -s <(sqlite3 "$work/w.sqlite" .dump) <(sqlite3 "$work/l.sqlite" .dump)

# The prompt from a pipe: unknown keys repeat it, and at the end of the input the answer is no.
for input in "xqy" "n" ""; do
    run_windows "$work/w/prompt" "$work/w" "$input" -o out readme.txt sample.fdb
    run_linux "$work/l/prompt" "$work/l" "$input" -o out readme.txt sample.fdb
    check "prompt with input '$input'" same_run "$work/w/prompt" "$work/l/prompt"
done
check "the prompt was shown" grep -q 'Overwrite?' "$work/w/prompt.out"

# Without an archive the game directory comes from the registry (the game's
# 32-bit view, which both builds read), joined to fdb/*.fdb as stored.
mkdir -p "$WINEPREFIX/drive_c/game/fdb"
cp "$sample" "$WINEPREFIX/drive_c/game/fdb/sample.fdb"
wine reg add "$key" /v RootDir /d 'C:\game\' /f /reg:32 >/dev/null 2>&1
run_windows "$work/w/registry" "$work/w" "" -l "*"
run_linux "$work/l/registry" "$work/l" "" -l "*" sample.fdb
check "registry default" cmp -s <(tr -d '\r' <"$work/w/registry.out") \
    <(printf 'using RoM-Dir: C:\\game\\\n'; cat "$work/l/registry.out")
# A directory without a separator at its end yields a pattern without one:
# C:\gamefdb/*.fdb.
mkdir -p "$WINEPREFIX/drive_c/gamefdb"
cp "$sample" "$WINEPREFIX/drive_c/gamefdb/sample.fdb"
wine reg add "$key" /v RootDir /d 'C:\game' /f /reg:32 >/dev/null 2>&1
run_windows "$work/w/registry" "$work/w" "" -l "*"
check "registry default without a separator" cmp -s <(tr -d '\r' <"$work/w/registry.out") \
    <(printf 'using RoM-Dir: C:\\game\n'; cat "$work/l/registry.out")
wine reg delete "$key" /f /reg:32 >/dev/null 2>&1
run_windows "$work/w/registry" "$work/w" "" -l "*"
check "no archive and no registry value" cmp -s <(tr -d '\r' <"$work/w/registry.err") <(printf 'no FDB File set\n')
rm -rf "$WINEPREFIX/drive_c/game" "$WINEPREFIX/drive_c/gamefdb"

# The system's file search: its order, and "*.fdb" also finding x.fdbx through
# its short 8.3 name.
mkdir -p "$work/w/search"
for name in b.fdb A.fdb c.fdbx d.txt; do cp "$sample" "$work/w/search/$name"; done
run_windows "$work/w/search/run" "$work/w/search" "" -y -o out readme.txt "*.fdb"
check "file search order and short names" cmp -s <(tr -d '\r' <"$work/w/search/run.out" | grep '^processing') \
    <(printf 'processing %s\n' A.fdb b.fdb c.fdbx)

# ---- Test, detailed listings, standard output (-t, --long, --json, --stdout) ----
# -t: the Linux run's lines and exit code, and not a file written, the catalogue neither.
mkdir -p "$work/w/t" "$work/l/t"
cp "$sample" "$work/w/t/sample.fdb"
cp "$sample" "$work/l/t/sample.fdb"
for args in "-t * sample.fdb" "-t -v -s -c --png * sample.fdb" "-t -o out nomatch sample.fdb"; do
    read -r -a argv <<<"$args"
    run_windows "$work/w/t-run" "$work/w/t" "" "${argv[@]}"
    run_linux "$work/l/t-run" "$work/l/t" "" "${argv[@]}"
    check "$args" same_run "$work/w/t-run" "$work/l/t-run"
done
check "-t writes nothing" test "$(ls -A "$work/w/t")" = sample.fdb
# --long and --json: the Linux text; every JSON line parses with Python and jq.
for args in "-l --long * sample.fdb" "-x --long * sample.fdb" "-l --json * sample.fdb" "-x --json * sample.fdb"; do
    read -r -a argv <<<"$args"
    run_windows "$work/w/t-run" "$work/w/t" "" "${argv[@]}"
    run_linux "$work/l/t-run" "$work/l/t" "" "${argv[@]}"
    check "$args" same_run "$work/w/t-run" "$work/l/t-run"
done
check "JSON lines parse with Python" python3 -c 'import json, sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
assert lines and all(json.loads(line)["crc32"] for line in lines)' "$work/w/t-run.out"
check "JSON lines parse with jq" jq -e -s 'length > 0' "$work/w/t-run.out" >/dev/null
# --stdout: raw content in binary mode, the same bytes as Linux gives (the
# sample's texts hold line feeds that text mode would turn into CR LF);
# tables in text mode, the bytes of the file extraction writes on Windows.
run_windows "$work/w/t-run" "$work/w/t" "" --stdout -p "*" sample.fdb
run_linux "$work/l/t-run" "$work/l/t" "" --stdout -p "*" sample.fdb
check "--stdout -p is binary" cmp -s "$work/w/t-run.out" "$work/l/t-run.out"
check "--stdout -p exit code" grep -qx 0 "$work/w/t-run.code"
run_windows "$work/w/t-run" "$work/w/t" "" --stdout -c 'data\items.db' sample.fdb
check "--stdout -c gives the CSV file extraction writes" cmp -s "$work/w/t-run.out" "$work/w/out/data/items.db.csv"
check "--stdout writes nothing" test "$(ls -A "$work/w/t")" = sample.fdb
# A reader that stops after ten bytes of far more than a pipe holds: no
# message, exit code 0.
mkdir -p "$work/w/pipe"
for i in $(seq 1 64); do cp "$sample" "$work/w/pipe/s$i.fdb"; done
(cd "$work/w/pipe" && timeout 120 wine "$exe" --stdout -p "*" "*.fdb" 2>"$work/w/pipe.err" | head -c 10 >"$work/w/pipe.out";
    echo "${PIPESTATUS[0]}" >"$work/w/pipe.code")
quiet_end() {
    local seen
    seen="exit $(cat "$work/w/pipe.code"), $(wc -c <"$work/w/pipe.out") bytes, error text: $(head -c 300 "$work/w/pipe.err")"
    [ "$seen" = "exit 0, 10 bytes, error text: " ] || { echo "  $seen" >&2; return 1; }
}
check "a closed pipe ends the run quietly" quiet_end
# ---- end of -t, --long, --json, --stdout ----

# ---- Comparing versions (--diff, --changed) ----
# The sample's previous version beside it: the Linux run's report, JSON Lines
# that parse, and the selection of what the patch brought.
previous=$(dirname "$sample")/sample-previous.fdb
mkdir -p "$work/w/v" "$work/l/v"
for d in w l; do cp "$sample" "$work/$d/v/sample.fdb" && cp "$previous" "$work/$d/v/old.fdb"; done
for args in "--diff old.fdb * sample.fdb" "-v --json --diff old.fdb * sample.fdb" "--changed old.fdb -l * sample.fdb" \
    "--changed old.fdb -x --long * sample.fdb" "--changed old.fdb -t -v * sample.fdb" \
    "--changed old.fdb --stdout -p readme.txt sample.fdb"; do
    read -r -a argv <<<"$args"
    run_windows "$work/w/v/run" "$work/w/v" "" "${argv[@]}"
    run_linux "$work/l/v/run" "$work/l/v" "" "${argv[@]}"
    if [[ "$args" == *--stdout* ]]; then
        check "$args" cmp -s "$work/w/v/run.out" "$work/l/v/run.out"
        check "$args exit code" same_code "$work/w/v/run" "$work/l/v/run"
    else
        check "$args" same_run "$work/w/v/run" "$work/l/v/run"
    fi
    [ "$args" = "--diff old.fdb * sample.fdb" ] && check "the report tells the layout carried" \
        grep -q '^  layout-carried from 44 to 48 bytes a row' <(tr -d '\r' <"$work/w/v/run.out")
    [[ "$args" == *--json* ]] && check "the JSON report parses with jq" \
        jq -e -s 'length > 1 and .[-1].change == "summary"' "$work/w/v/run.out" >/dev/null
done
run_windows "$work/w/v/extract" "$work/w/v" "" -y -c -o out --changed old.fdb "*" sample.fdb
run_linux "$work/l/v/extract" "$work/l/v" "" -y -c -o out --changed old.fdb "*" sample.fdb
check "extraction of what the patch brought" same_run "$work/w/v/extract" "$work/l/v/extract"
changed_files() { (cd "$1" && find out -type f | sort); }
check "the files of what the patch brought" cmp -s <(changed_files "$work/w/v") <(changed_files "$work/l/v")
check "only what the patch brought was extracted" test "$(changed_files "$work/l/v" | wc -l)" -eq 4
while read -r f; do
    case "$f" in
        *.csv) check "text file $f" same_text "$work/w/v/$f" "$work/l/v/$f" ;;
        *) check "file $f" cmp -s "$work/w/v/$f" "$work/l/v/$f" ;;
    esac
done < <(changed_files "$work/l/v")
# ---- end of --diff, --changed ----

# ---- The pool of workers (-j) ----
# One thread and one worker per core: the same lines, exit code, files,
# catalogue and database, byte for byte.
for jobs in one all; do
    mkdir -p "$work/w/j-$jobs"
    cp "$sample" "$work/w/j-$jobs/sample.fdb"
    cp "$previous" "$work/w/j-$jobs/old.fdb"
done
args=(-y -v -c -s -d game.sqlite --png -o out "*" old.fdb sample.fdb)
run_windows "$work/w/j-one/run" "$work/w/j-one" "" -j 1 "${args[@]}"
run_windows "$work/w/j-all/run" "$work/w/j-all" "" "${args[@]}"
same_lines() { cmp -s "$1.out" "$2.out" && cmp -s "$1.err" "$2.err" && same_code "$1" "$2"; }
check "-j 1 and the default tell the same" same_lines "$work/w/j-one/run" "$work/w/j-all/run"
# (The two versions' item tables clash in one database, as on Linux: exit code 1.)
check "-j 1 extracted the tables" test -s "$work/w/j-one/out/data/items.db.csv"
pool_files() { (cd "$1" && find out db_crc.csv fields.csv game.sqlite -type f | sort); }
check "-j 1 and the default write the same files" cmp -s <(pool_files "$work/w/j-one") <(pool_files "$work/w/j-all")
while read -r f; do
    check "-j 1 and the default: $f" cmp -s "$work/w/j-one/$f" "$work/w/j-all/$f"
done < <(pool_files "$work/w/j-one")
# ---- end of -j ----
# ---- Writing a version back (--rebuild) ----
# The extraction above (CSV and SQL files with CR LF line ends) rebuilt
# without an edit gives the sample byte for byte; with the same edits on both
# sides both builds write the same archive, also in place of the archive
# itself; a value that does not parse leaves nothing written.
for d in w l; do
    mkdir -p "$work/$d/r" && cp "$sample" "$work/$d/r/sample.fdb" && cp -r "$work/$d/out" "$work/$d/r/out" &&
        cp "$work/$d/db_crc.csv" "$work/$d/fields.csv" "$work/$d/r/"
done
rebuild_both() {
    run_windows "$work/w/r/run" "$work/w/r" "" "$@"
    run_linux "$work/l/r/run" "$work/l/r" "" "$@"
}
# With -s the string table was written as SQL only: its text, as each build writes it.
rebuild_both -y -o out "string*" sample.fdb
rebuild_both --rebuild new.fdb -v -o out "*" sample.fdb
check "rebuild without edits" same_run "$work/w/r/run" "$work/l/r/run"
check "the rebuild without edits is the sample" cmp -s "$work/w/r/new.fdb" "$sample"
for d in w l; do
    sed -i 's/^100111;1;6;/100111;1;66;/' "$work/$d/r/out/data/items.db.csv"
    sed -i 's/"Sword"/"Blade"/' "$work/$d/r/out/data/string_eneu.db"
    printf 'edited\n' >>"$work/$d/r/out/readme.txt"
done
rebuild_both --rebuild new.fdb -o out "*" sample.fdb
check "rebuild with edits" same_run "$work/w/r/run" "$work/l/r/run"
check "both builds write the same archive" cmp -s "$work/w/r/new.fdb" "$work/l/r/new.fdb"
check "three entries rebuilt" grep -q '^summary: entries 3 rebuilt, 0 added, 9 copied' <(tr -d '\r' <"$work/w/r/run.out")
run_windows "$work/w/r/run" "$work/w/r" "" --diff sample.fdb "*" new.fdb
check "the diff shows the edits" grep -q '^  row-changed 100111  weight: 6 -> 66' <(tr -d '\r' <"$work/w/r/run.out")
run_windows "$work/w/r/run" "$work/w/r" "" --rebuild sample.fdb -o out "*" sample.fdb
check "rebuild in place" grep -qx 0 "$work/w/r/run.code"
check "the archive rebuilt in place is the rebuilt one" cmp -s "$work/w/r/sample.fdb" "$work/l/r/new.fdb"
check "no temporary left" test -z "$(find "$work/w/r" -name '.arkvane-*')"
for d in w l; do rm -f "$work/$d/r/new.fdb" && sed -i 's/^100037;1;/100037;x;/' "$work/$d/r/out/data/items.db.csv"; done
rebuild_both --rebuild new.fdb -o out "*" sample.fdb
# The file is named by its path as each system writes it.
check "a refused value" same_code "$work/w/r/run" "$work/l/r/run"
check "a refused value is told with its line" cmp -s <(tr -d '\r' <"$work/w/r/run.err" | tr '\\' /) "$work/l/r/run.err"
check "a refused value writes nothing" test ! -e "$work/w/r/new.fdb"
# ---- end of --rebuild ----

# ---- Mod packages (--pack, --apply) ----
# A package the Linux build made applies the same with this build: the same
# report, and the same archive written from it.
for d in w l; do mkdir -p "$work/$d/m" && cp "$previous" "$work/$d/m/old.fdb" && cp "$sample" "$work/$d/m/sample.fdb"; done
run_linux "$work/l/m/pack" "$work/l/m" "" --pack mod.avp --diff old.fdb "*" sample.fdb
check "the Linux build packs the patch" grep -qx 0 "$work/l/m/pack.code"
cp "$work/l/m/mod.avp" "$work/w/m/mod.avp"
run_windows "$work/w/m/run" "$work/w/m" "" --apply mod.avp "*" old.fdb
run_linux "$work/l/m/run" "$work/l/m" "" --apply mod.avp "*" old.fdb
check "the package is checked the same" same_run "$work/w/m/run" "$work/l/m/run"
run_windows "$work/w/m/run" "$work/w/m" "" --apply mod.avp --force --rebuild new.fdb "*" old.fdb
run_linux "$work/l/m/run" "$work/l/m" "" --apply mod.avp --force --rebuild new.fdb "*" old.fdb
check "the package applies the same" same_run "$work/w/m/run" "$work/l/m/run"
check "both builds write the same archive from it" cmp -s "$work/w/m/new.fdb" "$work/l/m/new.fdb"
# ---- end of mod packages ----

total=$((passed + failed))
echo "wine checks: $passed passed, $failed failed"
[ "$total" -gt 0 ] && [ "$failed" -eq 0 ]
