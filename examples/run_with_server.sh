#!/usr/bin/env bash
# Runs an example program against a treld of its own: a server made in a
# temporary directory with a generated root password, serving on a free
# loopback port until the example ends.
#
#     run_with_server.sh TRELD EXAMPLE
#
# The example gets the host, the port and the root password file.
set -euo pipefail
treld=$1
example=$2

dir=$(mktemp -d)
server_pid=
finish() {
  if [[ -n $server_pid ]]; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap finish EXIT

# treld keeps one small record of each catalogue reading (a known fault):
# its leak check is off, the example's stays as the caller set it.
server_asan="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

started=
for attempt in 1 2 3 4 5; do
  # A port below the kernel's range for outgoing connections; when it is
  # taken, creating or starting fails and the next attempt takes another.
  port=$((20000 + RANDOM % 12000))
  rm -rf "$dir/srv"
  ASAN_OPTIONS=$server_asan "$treld" create "$dir/srv" "$port" >"$dir/create.out" 2>&1 || continue
  ASAN_OPTIONS=$server_asan "$treld" -f "$dir/srv/trel.config" >"$dir/server.out" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 300); do
    if grep -q "Server started from" "$dir/server.out"; then started=yes; break; fi
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  [[ -n $started ]] && break
  kill -TERM "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=
done
if [[ -z $started ]]; then
  echo "ERROR the server did not start"
  cat "$dir/create.out" "$dir/server.out" 2>/dev/null || true
  exit 1
fi

"$example" 127.0.0.1 "$port" "$dir/srv/server/root.password"
