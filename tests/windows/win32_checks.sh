#!/usr/bin/env bash
# The 32-bit build's own runs under Wine, compared with the Linux build's
# runs of the same commands: what only a run shows on the ABI players use
# (the redux binding's cdecl exports and stdcall callbacks, static
# initialisation, the 32-bit registry view, the console's text mode). Where
# 32-bit code runs under emulation a process start costs a minute or more,
# so the checks share few starts; each start's time is printed.
#   win32_checks.sh arkvane.exe arkvane_tests.exe redux_runtime.dll HOST_BUILD_DIR
# HOST_BUILD_DIR is the Linux build (arkvane, sample.fdb and sample-previous.fdb, its stand-in
# runtime and mock_redux_archive). The checks run in a Wine prefix of their
# own, a copy of $WINEPREFIX's when it names one, removed at the end.
# ARKVANE_WINE64, when set, runs the registry edits and a prefix's set-up
# without a 32-bit start; ARKVANE_WIN32_EMULATED=1 says 32-bit code runs emulated.
set -uo pipefail
exe=$(realpath "$1") tests=$(realpath "$2") runtime=$(realpath "$3") host=$(realpath "$4")
wine64=${ARKVANE_WINE64:-wine}
linux=$host/arkvane sample=$host/sample.fdb

work=$(mktemp -d)
# shellcheck source=checks.sh
source "$(dirname "$0")/checks.sh"
trap 'own_prefix_end "$work/prefix"; rm -rf "$work"' EXIT
own_prefix "$work/prefix"
key='HKLM\SOFTWARE\Frogster Interactive Pictures\Runes of Magic'
game=$WINEPREFIX/drive_c/game

# The run's standard output, standard error and exit code in $1.out, $1.err,
# $1.code. A run that does not end within minutes ends as 124.
starts=0 started=$SECONDS
# Under emulation the start of the threaded extraction has hung in qemu once
# and died in it once, on a loaded machine ("wine client error:...: read: Bad
# address", then "qemu: uncaught target signal 11"); it passes natively. A
# start that does not end in 8 minutes, or that qemu itself ends, is said and
# run once more, in a fresh Wine server. A crash of the program under Wine
# is Wine's report, not qemu's, and is never run again.
run_windows() {
    local stem=$1 dir=$2 begin=$SECONDS limit=900 tries=1 emulator
    shift 2
    [ "${ARKVANE_WIN32_EMULATED:-}" = 1 ] && limit=480 tries=2
    while :; do
        (cd "$dir" && timeout "$limit" wine "$@" </dev/null >"$stem.out" 2>"$stem.err"; echo $? >"$stem.code")
        starts=$((starts + 1))
        echo "  32-bit start $starts ($(basename "$stem")): $((SECONDS - begin)) s"
        tries=$((tries - 1))
        emulator=
        [ "$(cat "$stem.code")" = 124 ] && emulator="did not end in $limit s under emulation"
        grep -q '^qemu: uncaught target signal' "$stem.err" &&
            emulator="was ended by qemu ($(grep -m1 '^qemu: ' "$stem.err" | cut -c7-))"
        [ -n "$emulator" ] && [ "$tries" -gt 0 ] || break
        echo "  that start $emulator: once more"
        wineserver -k 2>/dev/null; wineserver -w 2>/dev/null
        begin=$SECONDS
    done
}
run_linux() {
    local stem=$1 dir=$2
    shift 2
    (cd "$dir" && timeout 300 "$@" </dev/null >"$stem.out" 2>"$stem.err"; echo $? >"$stem.code")
}

# Text-mode output: every line ends in CR LF, and without the CRs it is the Linux text.
same_text() {
    local windows=$1 linux=$2 lines crlf
    lines=$(tr -cd '\n' <"$windows" | wc -c)
    crlf=$(grep -c $'\r$' "$windows")
    [ "$lines" -gt 0 ] && [ "$lines" -eq "$crlf" ] && ! grep -q $'\r.' "$windows" &&
        cmp -s <(tr -d '\r' <"$windows") "$linux" || {
        echo "  $windows: $crlf of $lines lines end in CR LF, or the text differs:" >&2
        diff <(tr -d '\r' <"$windows") "$linux" | head -n 10 >&2
        return 1
    }
}
same_err() { cmp -s <(tr -d '\r' <"$1") "$2" || { diff <(tr -d '\r' <"$1") "$2" | head -n 10 >&2; return 1; }; }
exit_code() { [ "$(cat "$1.code")" = "$2" ] || { echo "  $1: exit $(cat "$1.code"), not $2" >&2; return 1; }; }
same_run() { same_text "$1.out" "$2.out" && same_err "$1.err" "$2.err" && exit_code "$1" "$(cat "$2.code")"; }

# w/ and l/: each build with its stand-in runtime beside it. wn/ and ln/: without.
for d in w l wn ln; do mkdir -p "$work/$d" && cp "$sample" "$work/$d/sample.fdb"; done
"$host/tests/mock_redux/mock_redux_archive" "$work/w/redux.fdb" || exit 1
for d in l wn ln; do cp "$work/w/redux.fdb" "$work/$d/"; done
cp "$exe" "$work/w/arkvane.exe" && cp "$runtime" "$work/w/redux_runtime.dll"
cp "$exe" "$work/wn/arkvane.exe"
cp "$linux" "$work/l/arkvane" && cp "$host/tests/mock_redux/complete/redux_runtime.dll" "$work/l/"
cp "$linux" "$work/ln/arkvane"

# The help, with the exit code 255 of a run that did nothing.
run_windows "$work/w/help" "$work/w" ./arkvane.exe --help
run_linux "$work/l/help" "$work/l" ./arkvane --help
check "help" same_run "$work/w/help" "$work/l/help"
check "help exit code is 255" exit_code "$work/w/help" 255

# Without an archive the game directory comes from the game's key in the
# 32-bit registry view; listed there: the sample, as the Linux build lists it.
mkdir -p "$game/fdb" && cp "$sample" "$game/fdb/sample.fdb"
"$wine64" reg add "$key" /v RootDir /d 'C:\game\' /f /reg:32 >/dev/null 2>&1
run_windows "$work/w/registry" "$work/w" ./arkvane.exe -l "*"
run_linux "$work/l/list" "$work/l" ./arkvane -l "*" sample.fdb
{ printf 'using RoM-Dir: C:\\game\\\n'; cat "$work/l/list.out"; } >"$work/l/registry.out"
check "listing of the game directory from the 32-bit registry view" same_text "$work/w/registry.out" "$work/l/registry.out"
check "listing exit code" exit_code "$work/w/registry" 0

run_windows "$work/w/checksums" "$work/w" ./arkvane.exe -x "*" sample.fdb
run_linux "$work/l/checksums" "$work/l" ./arkvane -x "*" sample.fdb
check "checksum listing" same_run "$work/w/checksums" "$work/l/checksums"

# Redux entries through the stand-in runtime and tables to CSV and SQL, in
# one run: the files the Linux build writes, text files with CR LF line ends.
# Under emulation this start died in qemu, or hung there, in three of its
# last five runs (it passes natively; the cause is not known): it is not run
# there.
if [ "${ARKVANE_WIN32_EMULATED:-}" = 1 ]; then
    echo "  the extraction through the stand-in runtime: not run under emulation (qemu-i386 crashed or hung at that start in 3 of 5 runs)"
else
    run_windows "$work/w/extract" "$work/w" ./arkvane.exe -y -c -s -o out "*" redux.fdb sample.fdb
    run_linux "$work/l/extract" "$work/l" ./arkvane -y -c -s -o out "*" redux.fdb sample.fdb
    check "extraction output, the failing decode told, exit code" same_run "$work/w/extract" "$work/l/extract"
    files_of() { (cd "$1" && find out db_crc.csv fields.csv -type f 2>/dev/null | sort); }
    check "extracted files" cmp -s <(files_of "$work/w") <(files_of "$work/l")
    check "the stand-in decoded the redux entries" test -s "$work/w/out/redux/bare.bin" -a -s "$work/w/out/redux/icon.dds"
    text_files=0
    while read -r f; do
        case "$f" in
            *.csv | *.sql) check "text file $f" same_text "$work/w/$f" "$work/l/$f" && text_files=$((text_files + 1)) ;;
            *) check "file $f" cmp -s "$work/w/$f" "$work/l/$f" ;;
        esac
    done < <(files_of "$work/l")
    check "CSV and SQL files were written" test "$text_files" -gt 2
fi

# No runtime beside the executable nor in the game directory: the run ends by
# itself (no box waits for a click), exits 1 and tells each redux entry; the
# Linux build prints the box's text first.
run_windows "$work/wn/missing" "$work/wn" ./arkvane.exe -y -o out "*" redux.fdb
run_linux "$work/ln/missing" "$work/ln" ./arkvane -y -o out "*" redux.fdb
sed "1,/^->'redux_runtime.dll'\$/d" "$work/ln/missing.err" >"$work/ln/told.err"
check "without the runtime the run ends" test "$(cat "$work/wn/missing.code")" != 124
check "without the runtime: exit code 1" exit_code "$work/wn/missing" 1
check "without the runtime each redux entry is told" same_err "$work/wn/missing.err" "$work/ln/told.err"
check "the Linux build told the three entries" test "$(grep -c 'redux runtime missing$' "$work/ln/told.err")" -eq 3
check "without the runtime: output" same_text "$work/wn/missing.out" "$work/ln/missing.out"

# What a patch changed, against the sample's previous version: the report
# and its JSON Lines, as the Linux build gives them.
for d in w l; do
    mkdir -p "$work/$d/v" && cp "$sample" "$work/$d/v/sample.fdb" && cp "$host/sample-previous.fdb" "$work/$d/v/old.fdb"
done
run_windows "$work/w/v/diff" "$work/w/v" ../arkvane.exe --diff old.fdb "*" sample.fdb
run_linux "$work/l/v/diff" "$work/l/v" ../arkvane --diff old.fdb "*" sample.fdb
check "the report of what a patch changed" same_run "$work/w/v/diff" "$work/l/v/diff"
check "the report tells the layout carried" \
    grep -q '^  layout-carried from 44 to 48 bytes a row' <(tr -d '\r' <"$work/w/v/diff.out")
run_windows "$work/w/v/json" "$work/w/v" ../arkvane.exe -v --json --diff old.fdb "*" sample.fdb
run_linux "$work/l/v/json" "$work/l/v" ../arkvane -v --json --diff old.fdb "*" sample.fdb
check "the JSON report" same_run "$work/w/v/json" "$work/l/v/json"
check "the JSON report parses with jq" \
    jq -e -s 'length > 1 and .[-1].change == "summary"' "$work/w/v/json.out" >/dev/null

# A name block of 0xFFFFFFFF bytes in a file that holds them (sparse): with a
# 32-bit size_t the block and its final zero byte would wrap to nothing.
printf '\001BDF\000\000\000\000\377\377\377\377' >"$work/w/names.fdb"
truncate -s $((0xFFFFFFFF + 12)) "$work/w/names.fdb"
run_windows "$work/w/names" "$work/w" ./arkvane.exe -l "*" names.fdb
check "a name block no 32-bit size_t holds is refused" \
    grep -qx 'cannot open archive names.fdb: name block too large for this system' <(tr -d '\r' <"$work/w/names.err")
check "the refused archive: exit code 255" exit_code "$work/w/names" 255
rm -f "$work/w/names.fdb"

# The binding's own tests in the 32-bit test executable, in one start: all
# but those that start the tool again. Under qemu that start ended in a
# segmentation fault after its last test had passed (natively it passes).
if [ "${ARKVANE_WIN32_EMULATED:-}" = 1 ]; then
    echo "  the in-process ReduxRuntime tests: not run under emulation (qemu-i386 crashes at that start's end)"
else
    run_windows "$work/w/binding" "$work" "$tests" --gtest_brief=1 \
        '--gtest_filter=ReduxRuntime.*:-ReduxRuntime.ARun*:ReduxRuntime.ARuntime*'
    check "ReduxRuntime tests in the 32-bit test executable" exit_code "$work/w/binding" 0
    check "ReduxRuntime tests ran" grep -qE '^\[  PASSED  \] [1-9][0-9]* test' "$work/w/binding.out"
    grep -E '^\[  (PASSED|FAILED|SKIPPED) ' "$work/w/binding.out" | tr -d '\r' | sed 's/^/  /'
fi

echo "win32 checks: $passed passed, $failed failed; $starts 32-bit starts in $((SECONDS - started)) s"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
