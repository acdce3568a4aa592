# Shared by the shell checks: count each check, print "ok:"/"FAIL:" lines and the closing tally.
passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok: $1"; }
fail() { failed=$((failed + 1)); echo "FAIL: $1"; }
check() { # description, then a command that succeeds when the check holds
    local what="$1"
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}
# The last command of a check script: the tally, and success only without a failure.
finish() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
