# shellcheck shell=bash
# Sourced by the test script (or by hand before ctest): starts a private PostgreSQL server for
# the tests of the measurement library on PostgreSQL (CTest label postgresql). The cluster is
# made by initdb in a folder of this source tree's own, which tests/CMakeLists.txt names the
# same way ($QM_POSTGRES_DIR = /tmp/qm-pg- and the first 12 hex digits of the MD5 of the
# tree's physical path), and run by pg_ctl as an unprivileged user: as nobody when the tests
# run as root, else as the user. It listens only on a Unix socket in that folder and asks for
# a password (SCRAM), which the tests read from a file of mode 0600 there, as the program reads
# its password file. Stopped, and the folder removed, by qm_postgres_stop.
# Exports QM_POSTGRES_DIR and QM_TEST_POSTGRESQL_URL.

qm_postgres_bindir() {
    local dir
    dir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
    if [ -n "$dir" ] && [ -x "$dir/initdb" ]; then
        echo "$dir"
    fi
}

qm_postgres_dir() {
    local root
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
    echo "/tmp/qm-pg-$(printf %s "$root" | md5sum | cut -c1-12)"
}

# Runs a command as the server's user.
qm_postgres_as() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u nobody -- "$@"
    else
        "$@"
    fi
}

qm_postgres_start() {
    local bindir dir owner
    bindir=$(qm_postgres_bindir)
    if [ -z "$bindir" ]; then
        echo "PostgreSQL is not installed: its tests are not registered"
        return 0
    fi
    dir=$(qm_postgres_dir)
    if [ -L "$dir" ] || { [ -e "$dir" ] && [ ! -O "$dir" ]; }; then
        echo "$dir is not a folder of this user's; remove it first" >&2
        return 1
    fi
    if [ -d "$dir/data" ] && qm_postgres_as "$bindir/pg_ctl" -D "$dir/data" status >/dev/null 2>&1; then
        echo "The test PostgreSQL server in $dir is running already (another test run of this tree?)" >&2
        return 1
    fi
    rm -rf "$dir"
    # The server's user passes through the folder to its own data and socket folders; nobody
    # else may list it, and the password file in it is the tester's alone.
    mkdir -m 711 "$dir"
    mkdir -m 700 "$dir/data" "$dir/socket"
    owner=$(id -un)
    if [ "$(id -u)" -eq 0 ]; then
        owner=nobody
        chown nobody "$dir/data" "$dir/socket"
    fi
    (umask 077 && head -c 18 /dev/urandom | base64 | tr -d '/+=' >"$dir/password")
    # initdb reads the password once from a file of the server's user, removed at once.
    (umask 077 && cp "$dir/password" "$dir/socket/initdb-password")
    [ "$owner" = nobody ] && chown nobody "$dir/socket/initdb-password"
    if ! qm_postgres_as "$bindir/initdb" -D "$dir/data" -U qm --pwfile="$dir/socket/initdb-password" \
        --auth-local=scram-sha-256 --auth-host=scram-sha-256 -E UTF8 --no-locale >"$dir/initdb.log" 2>&1; then
        echo "initdb failed; its log:" >&2
        cat "$dir/initdb.log" >&2
        return 1
    fi
    rm -f "$dir/socket/initdb-password"
    if ! qm_postgres_as "$bindir/pg_ctl" -D "$dir/data" -l "$dir/data/server.log" -w -t 60 \
        -o "-k $dir/socket -c listen_addresses= -c fsync=off -c max_connections=50" start >/dev/null; then
        echo "The test PostgreSQL server did not start; its log:" >&2
        cat "$dir/data/server.log" >&2
        return 1
    fi
    export QM_POSTGRES_DIR=$dir
    export QM_TEST_POSTGRESQL_URL="postgresql://qm@/postgres?host=$dir/socket&password_file=$dir/password"
    echo "PostgreSQL test server running as $owner (socket in $dir/socket)"
}

qm_postgres_stop() {
    local bindir dir
    bindir=$(qm_postgres_bindir)
    dir=${QM_POSTGRES_DIR:-}
    if [ -n "$bindir" ] && [ -n "$dir" ] && [ -d "$dir/data" ]; then
        qm_postgres_as "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
    fi
    if [ -n "$dir" ]; then
        rm -rf "$dir"
    fi
    QM_POSTGRES_DIR=""
}
