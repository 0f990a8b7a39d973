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
