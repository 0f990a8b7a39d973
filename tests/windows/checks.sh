# Sourced by the Windows check scripts: counts checks and names each one
# that fails; the caller sums up passed and failed.
passed=0 failed=0

check() {   # check NAME COMMAND...: passes when the command succeeds
    local name=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $name" >&2
    fi
}

# The checks' own Wine prefix in DIR, made the current one: a copy of
# $WINEPREFIX when that names an initialised prefix, else a new one made by
# $wine64. What the checks change there (a game folder, the game's registry
# key) never reaches the caller's prefix. Of drive_c only Windows' own
# folders are taken (a player's prefix may hold the game itself), and the
# Windows folder (above a gigabyte) as hard links where it can: Wine writes
# there only when it updates a prefix, which the copied timestamp rules out.
own_prefix() {
    local own=$1 given=${WINEPREFIX:-} entry
    mkdir -p "$own/drive_c"
    export WINEPREFIX=$own
    if [ -n "$given" ] && [ -f "$given/system.reg" ]; then
        for entry in "$given"/*.reg "$given"/dosdevices "$given"/.update-timestamp; do
            cp -a "$entry" "$own/"
        done
        for entry in users ProgramData; do
            [ ! -e "$given/drive_c/$entry" ] || cp -a "$given/drive_c/$entry" "$own/drive_c/"
        done
        cp -al "$given/drive_c/windows" "$own/drive_c/" 2>/dev/null || {
            rm -rf "$own/drive_c/windows"
            cp -a "$given/drive_c/windows" "$own/drive_c/"
        }
    else
        "$wine64" wineboot -i >/dev/null 2>&1 && wineserver -w
    fi
}

# The server of the own prefix in DIR ends before the prefix is removed.
own_prefix_end() {
    WINEPREFIX=$1 wineserver -k 2>/dev/null
    WINEPREFIX=$1 wineserver -w 2>/dev/null
}
