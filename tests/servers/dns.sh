#!/usr/bin/env bash
# A private dnsmasq name server on a loopback address of its own, UDP port 53, for the
# resolver tests. It knows only the zone example.test and its reverse zones, has no
# upstream and reads no hosts file; other names in those zones get "no such name".
#   dns.sh start DIR   configures and starts it, writes DIR/info
#   dns.sh stop DIR    stops it and removes DIR
# Records (all addresses from the documentation range 192.0.2.0/24):
#   news.example.test A 192.0.2.5           both.dept.example.test A 192.0.2.3
#   mail.dept.example.test A 192.0.2.6      both.example.test A 192.0.2.4
#   www.example.test CNAME news.example.test (answered as the CNAME, then the A record)
#   127.0.0.1 PTR client.example.test
#   six.example.test AAAA 2001:db8::6 (and no A record)
#   big.example.test A 192.0.2.10 ... 192.0.2.49 (too many for one UDP answer)
set -euo pipefail
. "$(dirname "$0")/lib.sh"

usage() { echo "usage: $0 start|stop DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
action=$1
instance_dir "$2"
# Port 53 is fixed by the protocol, so each instance takes an address of its own; the
# first one that is free wins, so that two builds can run their servers side by side.
candidates=(127.0.0.53 127.0.1.53 127.0.2.53 127.0.3.53 127.0.4.53)

ours() { runs_as "$1" "dnsmasq.*$dir/dnsmasq.conf"; }  # still our dnsmasq

stop() { stop_daemon "$dir/dnsmasq.pid" "dnsmasq.*$dir/dnsmasq.conf"; }

bound() { udp_bound "$1" 53; }  # bound ADDRESS: something listens on ADDRESS, UDP port 53

write_config() {  # write_config ADDRESS
    cat >"$dir/dnsmasq.conf" <<CONF
listen-address=$1
bind-interfaces
port=53
no-resolv
no-poll
no-hosts
no-negcache
local=/example.test/
local=/127.in-addr.arpa/
local=/2.0.192.in-addr.arpa/
local-ttl=300
host-record=news.example.test,192.0.2.5
host-record=mail.dept.example.test,192.0.2.6
host-record=both.dept.example.test,192.0.2.3
host-record=both.example.test,192.0.2.4
cname=www.example.test,news.example.test
ptr-record=1.0.0.127.in-addr.arpa,client.example.test
log-facility=$dir/dnsmasq.log
host-record=six.example.test,2001:db8::6
CONF
    # More A records than a 512-byte UDP answer holds: the answer comes truncated.
    for i in $(seq 10 49); do echo "host-record=big.example.test,192.0.2.$i"; done >>"$dir/dnsmasq.conf"
}

start() {
    fresh_instance
    if [ "$(id -u)" -ne 0 ]; then
        # Tests read the reason and skip; a failed fixture would count them as failures.
        echo "DNS_SKIP=needs root (binds UDP port 53)" >"$dir/info"
        return 0
    fi
    rm -f "$dir/info"
    for address in "${candidates[@]}"; do
        bound "$address" && continue
        write_config "$address"
        /usr/sbin/dnsmasq --test -C "$dir/dnsmasq.conf" >"$dir/check.log" 2>&1 ||
            { cat "$dir/check.log" >&2; exit 1; }
        setsid /usr/sbin/dnsmasq -k -C "$dir/dnsmasq.conf" </dev/null >>"$dir/stderr.log" 2>&1 &
        local pid=$!
        echo "$pid" >"$dir/dnsmasq.pid"
        for _ in $(seq 100); do
            if bound "$address" && ours "$pid"; then
                cat >"$dir/info" <<INFO
DNS_HOST=$address
DNS_PORT=53
DNS_DOMAIN=example.test
DNS_SEARCH=dept.example.test,example.test
INFO
                return 0
            fi
            gone "$pid" && break
            sleep 0.02
        done
        # Taken between our look and its bind, or it failed: try the next address.
        terminate "$pid" || true
    done
    echo "dnsmasq did not start; its output:" >&2
    cat "$dir/stderr.log" "$dir/dnsmasq.log" >&2 2>/dev/null || true
    exit 1
}

case $action in
    start) start ;;
    stop) stop ;;
    *) usage ;;
esac
