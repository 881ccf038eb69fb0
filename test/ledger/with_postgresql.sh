#!/bin/bash
# Runs the ledger tests against a PostgreSQL server of their own: initdb and pg_ctl in a temporary
# directory, listening on a Unix socket only (listen_addresses is empty), as an unprivileged user when
# the tests run as root. Exits 77 (skipped) where Debian's postgresql package is missing.
# Usage: with_postgresql.sh LEDGER_TEST DOTRA-LEDGER
set -u
tests=$1 ledger=$2
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ] || [ ! -x "$bindir/pg_ctl" ]; then
    echo "SKIP: PostgreSQL (Debian package postgresql) is not installed"
    exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/dotra-pg-XXXXXX")
chmod 755 "$work"
as_server() { "$@"; }
user=$(id -un)
if [ "$(id -u)" = 0 ]; then
    user=nobody
    chown nobody "$work"
    as_server() { setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups -- "$@"; }
fi
stop() {
    as_server "$bindir/pg_ctl" -D "$work/data" -m immediate stop >/dev/null 2>&1
    rm -rf "$work"
}
trap stop EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

printf 'secret-%s\n' "$RANDOM$RANDOM" >"$work/pw"
chmod 644 "$work/pw"
# Local connections need the password, so that the tests below see it work through each channel.
as_server "$bindir/initdb" -D "$work/data" -U "$user" --auth=scram-sha-256 --pwfile="$work/pw" -E UTF8 \
    >"$work/initdb.log" 2>&1 || { cat "$work/initdb.log"; fail "initdb"; }
as_server "$bindir/pg_ctl" -D "$work/data" -l "$work/server.log" -w \
    -o "-c listen_addresses='' -k $work -c fsync=off" start >/dev/null || { cat "$work/server.log"; fail "pg_ctl start"; }

password=$(head -n 1 "$work/pw")
url="postgresql://$user@/postgres?host=$work"

# The library and program tests, with the password from the environment.
PGPASSWORD=$password DOTRA_TEST_POSTGRESQL=$url "$tests" --gtest_filter='Ledger*:-LedgerLocation*' || fail "tests on PostgreSQL"

# The program: the password from a file, from the URL (scrubbed from the arguments), and none.
"$ledger" --db "$url" --password-file "$work/pw" allocate --pages 2 --segment 6 --job cli >"$work/out" ||
    fail "allocate with --password-file"
[ "$(cat "$work/out")" = "$(printf '6.0.1.0\n6.0.2.0')" ] || fail "allocate printed $(cat "$work/out")"
with_password="postgresql://$user:$password@/postgres?host=$work"
"$ledger" --db "$with_password" list >"$work/list" 2>&1 || fail "list with the password in the URL"
grep -q "^cli" "$work/list" || fail "list shows no job cli"
if "$ledger" --db "$url" list >"$work/nopw" 2>&1; then fail "connected without a password"; fi
grep -q "$password" "$work/nopw" "$work/list" "$work/server.log" && fail "the password appears in a message or log"
echo "ok: the ledger tests pass on PostgreSQL $("$bindir/postgres" --version | awk '{print $3}')"
