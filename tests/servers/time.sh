#!/usr/bin/env bash
# A private RFC 868 time server (xinetd's internal time service) on a loopback address of
# its own, UDP port 37, for the date stamp tests.
#   time.sh start DIR   configures and starts it, writes DIR/info
#   time.sh stop DIR    stops it and removes DIR
set -euo pipefail
. "$(dirname "$0")/lib.sh"

usage() { echo "usage: $0 start|stop DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
action=$1
instance_dir "$2"
# Port 37 is fixed by the protocol, so each instance takes an address of its own; the
# first one that is free wins, so that two builds can run their servers side by side.
candidates=(127.0.0.37 127.0.1.37 127.0.2.37 127.0.3.37 127.0.4.37)

ours() { runs_as "$1" "xinetd.*$dir/xinetd.conf"; }  # still our xinetd

stop() { stop_daemon "$dir/xinetd.pid" "xinetd.*$dir/xinetd.conf"; }

bound() { udp_bound "$1" 37; }  # bound ADDRESS: something listens on ADDRESS, UDP port 37

write_config() {  # write_config ADDRESS
    # cps: the default rate limit (50 a second) would switch the service off for a while
    # in the middle of a test run.
    cat >"$dir/xinetd.conf" <<CONF
defaults
{
    log_type  = FILE $dir/service.log
    instances = UNLIMITED
    cps       = 10000 1
}
service time
{
    id          = time-dgram
    type        = INTERNAL
    socket_type = dgram
    protocol    = udp
    wait        = yes
    user        = root
    bind        = $1
    port        = 37
    disable     = no
}
CONF
}

start() {
    fresh_instance
    if [ "$(id -u)" -ne 0 ]; then
        # Tests read the reason and skip; a failed fixture would count them as failures.
        echo "TIME_SKIP=needs root (binds UDP port 37)" >"$dir/info"
        return 0
    fi
    rm -f "$dir/info"
    for address in "${candidates[@]}"; do
        bound "$address" && continue
        write_config "$address"
        setsid /usr/sbin/xinetd -dontfork -f "$dir/xinetd.conf" -filelog "$dir/xinetd.log" \
            -pidfile "$dir/xinetd.pid.own" </dev/null >>"$dir/stderr.log" 2>&1 &
        local pid=$!
        echo "$pid" >"$dir/xinetd.pid"
        for _ in $(seq 100); do
            if bound "$address" && ours "$pid"; then
                cat >"$dir/info" <<INFO
TIME_HOST=$address
TIME_PORT=37
INFO
                return 0
            fi
            gone "$pid" && break
            sleep 0.02
        done
        # Taken between our look and its bind, or it failed: try the next address.
        terminate "$pid" || true
    done
    echo "xinetd did not start; its output:" >&2
    cat "$dir/stderr.log" "$dir/xinetd.log" >&2 2>/dev/null || true
    exit 1
}

case $action in
    start) start ;;
    stop) stop ;;
    *) usage ;;
esac
