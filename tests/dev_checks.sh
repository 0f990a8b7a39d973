#!/usr/bin/env bash
# ./dev's apt-get: while another package manager holds apt's lock (a fresh
# desktop's automatic updates) it waits, says so once and goes on; any other
# failure fails at once, with apt's own words. apt-get is a stand-in here.
#   dev_checks.sh REPOSITORY
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=windows/checks.sh
source "$here/windows/checks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=../dev
source "$1/dev"
set +e
as_root() { "$@"; }

mkdir "$work/bin"
cat >"$work/bin/apt-get" <<'EOF'
#!/bin/sh
# Says apt's lock is held the first $FAKE_APT_LOCKED times, then succeeds
# or, with FAKE_APT_THEN=fail, fails as apt does for an unknown package.
n=$(cat "$FAKE_APT_COUNT" 2>/dev/null || echo 0)
echo $((n + 1)) >"$FAKE_APT_COUNT"
if [ "$n" -lt "$FAKE_APT_LOCKED" ]; then
    echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)" >&2
    echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
    exit 100
fi
if [ "$FAKE_APT_THEN" = fail ]; then
    echo "E: Unable to locate package nosuchpackage" >&2
    exit 100
fi
echo "apt-get $*"
EOF
chmod +x "$work/bin/apt-get"
export PATH=$work/bin:$PATH ARKVANE_APT_RETRY=0 FAKE_APT_COUNT=$work/count

# run LOCKED THEN WAIT: apt_get install x with the stand-in; sets rc, out, err, calls.
run() {
    rm -f "$FAKE_APT_COUNT"
    FAKE_APT_LOCKED=$1 FAKE_APT_THEN=$2 ARKVANE_APT_WAIT=$3 apt_get install -y x >"$work/out" 2>"$work/err"
    rc=$?
    out=$(cat "$work/out") err=$(cat "$work/err") calls=$(cat "$FAKE_APT_COUNT")
}
waiting="waiting for apt's lock: another package manager holds it (automatic updates?)"

run 3 ok 3600
check "a held lock is waited for, then the command runs" test "$rc" -eq 0 -a "$calls" -eq 4
check "the command is apt's own, its lock awaited by apt too" test "$out" = "apt-get -o DPkg::Lock::Timeout=60 install -y x"
check "the wait is told once" test "$err" = "$waiting"

run 0 fail 3600
check "another failure fails at once" test "$rc" -eq 100 -a "$calls" -eq 1
check "with apt's words, and no wait told" test "$err" = "E: Unable to locate package nosuchpackage"

run 5 fail 3600
check "a failure after the wait is told as it came" test "$rc" -eq 100 -a "$calls" -eq 6
check "after the wait told once" test "$err" = "$waiting"$'\n'"E: Unable to locate package nosuchpackage"

run 99 ok 0
check "past ARKVANE_APT_WAIT the lock's failure is apt's" test "$rc" -eq 100 -a "$calls" -eq 1
check "in apt's words" grep -q "It is held by process 4242" "$work/err"

echo "dev checks: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
