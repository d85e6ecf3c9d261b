#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the reconnection tests, on loopback only.
#
#   pg-test-server.sh start      creates the cluster in a fresh temporary folder, starts it on a free
#                                loopback port, creates a test role and database, and prints
#                                DIR=, PORT=, DATABASE=, USER=, PASSWORD= lines on standard output
#   pg-test-server.sh stop DIR   stops the cluster started in DIR and removes the folder
#
# When run as root the server runs as the postgres user. Exit code 77 when PostgreSQL is not installed.
set -euo pipefail

find_bin() {
    local name="$1"
    if [ -n "${PG_BINDIR:-}" ] && [ -x "$PG_BINDIR/$name" ]; then echo "$PG_BINDIR/$name"; return 0; fi
    local d
    for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
        if [ -x "$d/$name" ]; then echo "$d/$name"; return 0; fi
    done
    command -v "$name" 2>/dev/null && return 0
    return 1
}

# Runs a command as the cluster's owner.
as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

port_in_use() {
    ss -Htln 2>/dev/null | awk '{print $4}' | grep -qE "[:.]$1\$"
}

start() {
    local initdb pg_ctl psql
    initdb="$(find_bin initdb)" || { echo "PostgreSQL no está instalado (falta initdb)" >&2; exit 77; }
    pg_ctl="$(find_bin pg_ctl)" || { echo "PostgreSQL no está instalado (falta pg_ctl)" >&2; exit 77; }
    psql="$(find_bin psql)" || { echo "PostgreSQL no está instalado (falta psql)" >&2; exit 77; }
    if [ "$(id -u)" -eq 0 ] && ! id postgres >/dev/null 2>&1; then
        echo "No existe el usuario postgres" >&2
        exit 77
    fi

    local dir
    dir="$(mktemp -d "${TMPDIR:-/tmp}/ocnp-pg-XXXXXX")"
    chmod 755 "$dir"
    if [ "$(id -u)" -eq 0 ]; then chown postgres: "$dir"; fi
    local password="ocnp_$RANDOM$RANDOM"
    printf '%s\n' "$password" >"$dir/pwfile"
    if [ "$(id -u)" -eq 0 ]; then chown postgres: "$dir/pwfile"; fi
    chmod 600 "$dir/pwfile"

    as_owner "$initdb" -D "$dir/data" -U postgres --auth-local=trust --auth-host=scram-sha-256 \
        --pwfile="$dir/pwfile" -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 ||
        as_owner "$initdb" -D "$dir/data" -U postgres --auth-local=trust --auth-host=scram-sha-256 \
            --pwfile="$dir/pwfile" -E UTF8 --no-locale >"$dir/initdb.log" 2>&1 || {
        cat "$dir/initdb.log" >&2
        rm -rf "$dir"
        exit 1
    }

    local port="" try
    for try in $(seq 1 20); do
        port=$((20000 + RANDOM % 20000))
        port_in_use "$port" && continue
        if as_owner "$pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 start \
            -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off -c max_connections=40 -c shared_buffers=16MB" \
            >/dev/null 2>&1; then
            break
        fi
        port=""
    done
    if [ -z "$port" ]; then
        echo "No se pudo iniciar PostgreSQL" >&2
        cat "$dir/server.log" >&2 || true
        rm -rf "$dir"
        exit 1
    fi

    if ! as_owner "$psql" -X -q -h "$dir" -p "$port" -U postgres -d postgres -v ON_ERROR_STOP=1 \
        -c "CREATE ROLE ocnp_test LOGIN PASSWORD '$password'" -c "CREATE DATABASE ocnp_test OWNER ocnp_test" \
        >/dev/null; then
        echo "No se pudo crear la base de prueba" >&2
        as_owner "$pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
        rm -rf "$dir"
        exit 1
    fi
    echo "DIR=$dir"
    echo "PORT=$port"
    echo "DATABASE=ocnp_test"
    echo "USER=ocnp_test"
    echo "PASSWORD=$password"
}

stop() {
    local dir="${1:-}"
    case "$dir" in
    "${TMPDIR:-/tmp}"/ocnp-pg-*) ;;
    *) echo "Carpeta inesperada: '$dir'" >&2; exit 2 ;;
    esac
    [ -d "$dir" ] || exit 0
    local pg_ctl
    if pg_ctl="$(find_bin pg_ctl)" && [ -f "$dir/data/postmaster.pid" ]; then
        as_owner "$pg_ctl" -D "$dir/data" -m immediate -w -t 30 stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
}

case "${1:-}" in
start) start ;;
stop) stop "${2:-}" ;;
*) echo "uso: $0 start | stop DIR" >&2; exit 2 ;;
esac
