#!/usr/bin/env bash
# Checks a Windows build's files from their PE headers alone, without running
# them: the executable is a console program of the expected machine that
# needs no DLL beyond Windows' own, and the stand-in redux runtime exports
# the runtime's three functions under their plain names.
#   pe_checks.sh OBJDUMP pei-i386|pei-x86-64 arkvane.exe redux_runtime.dll
set -uo pipefail
objdump=$1 format=$2 exe=$3 dll=$4
# shellcheck source=checks.sh
source "$(dirname "$0")/checks.sh"

# Windows' own DLLs, which every installation has; anything else (the
# compiler's libstdc++, libgcc or winpthread DLLs, zlib1.dll) would have to
# ship beside the executable.
system_dlls='^(kernel32|advapi32|user32|msvcrt|bcrypt|shell32|ole32|ws2_32)\.dll$'

headers() { "$objdump" -p "$1" 2>/dev/null; }
imports_of() { headers "$1" | awk '/DLL Name:/ { print tolower($3) }' | sort -u; }
only_system_dlls() {
    local names foreign
    names=$(imports_of "$1")
    foreign=$(grep -vE "$system_dlls" <<<"$names")
    [ -n "$names" ] && [ -z "$foreign" ] || {
        echo "  $1 imports: $(tr '\n' ' ' <<<"$names")" >&2
        return 1
    }
}
# The headers are read whole before grep looks at them: grep -q stops early,
# and objdump killed by the closed pipe would fail the pipeline.
is_format() { grep -q "file format $2\$" <<<"$(headers "$1")" || { echo "  $1: not $2" >&2; return 1; }; }
is_console() { grep -qE '^Subsystem[[:space:]]+0+3[[:space:]]+\(Windows CUI\)' <<<"$(headers "$1")"; }
exports() { headers "$1" | awk '/^\[Ordinal\/Name Pointer\] Table/ { on = 1; next } on && NF == 0 { on = 0 } on { print $NF }' | sort; }

check "$exe is $format" is_format "$exe" "$format"
check "$exe is a console program" is_console "$exe"
check "$exe needs only Windows' own DLLs" only_system_dlls "$exe"
check "$dll is $format" is_format "$dll" "$format"
check "$dll needs only Windows' own DLLs" only_system_dlls "$dll"
check "$dll exports the runtime's functions undecorated" cmp -s <(exports "$dll") \
    <(printf '%s\n' reduxCallbackSet reduxHandleDecompress reduxHandleGetOutputDesc)

echo "PE checks: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
