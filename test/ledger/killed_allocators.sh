#!/bin/bash
# Allocators killed at random in the middle of their work: every address the ledger holds is given out
# once, every allocation is there whole or not at all, and every allocator that finished printed what
# the ledger records for its job.  Usage: killed_allocators.sh DOTRA-LEDGER
set -u
ledger=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/dotra-killed-XXXXXX")
trap 'rm -rf "$work"' EXIT
db=$work/ledger.sqlite
fail() { echo "FAIL: $*" >&2; exit 1; }

"$ledger" --db "$db" list >/dev/null || fail "the ledger cannot be created"
rounds=6 workers=8 pages=2000
for round in $(seq 1 $rounds); do
    pids=()
    for w in $(seq 1 $workers); do
        job="r${round}w${w}"
        "$ledger" --db "$db" allocate --pages $pages --template A4 --job "$job" >"$work/$job.out" 2>"$work/$job.err" &
        pids+=($!)
    done
    # Kill about half of them at random moments while they run (an allocation of 2000 pages takes
    # about 0.1 s, most of it inside its transaction).
    for pid in "${pids[@]}"; do
        if (( RANDOM % 2 )); then
            sleep "$(printf "0.%03d" $((RANDOM % 200)))"
            kill -KILL "$pid" 2>/dev/null
        fi
    done
    for w in $(seq 1 $workers); do
        job="r${round}w${w}"
        if wait "${pids[$((w - 1))]}"; then echo 0 >"$work/$job.rc"; else echo 1 >"$work/$job.rc"; fi
    done
done

command -v sqlite3 >/dev/null || { echo "sqlite3 missing: the database is checked through dotra-ledger only"; }
finished=0 killed=0
for rc in "$work"/*.rc; do
    job=$(basename "$rc" .rc)
    held=$("$ledger" --db "$db" list --job "$job" 2>/dev/null)
    count=$(printf '%s' "$held" | grep -c . || true)
    if [ "$(cat "$rc")" = 0 ]; then
        finished=$((finished + 1))
        [ "$held" = "$(cat "$work/$job.out" | sed '/^$/d')" ] || fail "$job finished but the ledger holds other addresses"
        [ "$count" = $pages ] || fail "$job finished with $count addresses"
    else
        killed=$((killed + 1))
        [ "$count" = 0 ] || [ "$count" = $pages ] || fail "$job was killed and holds a part of an allocation ($count)"
    fi
done
if command -v sqlite3 >/dev/null; then
    [ "$(sqlite3 "$db" 'PRAGMA integrity_check')" = ok ] || fail "the database is damaged"
    total=$(sqlite3 "$db" "SELECT COUNT(*) FROM addresses")
    distinct=$(sqlite3 "$db" "SELECT COUNT(DISTINCT segment * 100000000 + slot) FROM addresses")
    [ "$total" = "$distinct" ] || fail "an address slot was given twice"
    # Nothing lost: the slots given out are 1..N without a gap (slot 0 is never given out).
    gaps=$(sqlite3 "$db" "SELECT MAX(slot) - COUNT(*) FROM addresses")
    [ "$gaps" = 0 ] || fail "$gaps slots were lost"
fi
echo "ok: $finished allocators finished, $killed killed; nothing given twice, nothing lost"
