#!/usr/bin/env bash
# A private OpenSMTPD on 127.0.0.1 at a free high port, for the mail tests. It accepts
# mail for any recipient in the domain example.test and stores each accepted message as
# a Maildir file: SMTP_MAILROOT/<recipient address>/new/<file>. Other domains are refused.
#   smtp.sh start DIR   configures and starts it, writes DIR/info
#   smtp.sh stop DIR    stops it and removes DIR
# Its queue and control socket are compiled in, so it runs in a mount namespace of its
# own in which DIR's folders stand in for them.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

usage() { echo "usage: $0 start|stop DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
action=$1
instance_dir "$2"
domain=example.test

stop() { stop_daemon "$dir/smtpd.pid" "smtpd.*$dir/smtpd.conf"; }

write_config() {  # write_config PORT
    cat >"$dir/smtpd.conf" <<CONF
table vusers file:$dir/vusers
listen on 127.0.0.1 port $1 hostname mx.$domain
action "store" maildir "$dir/mail/%{rcpt}" virtual <vusers>
match from local for domain "$domain" action "store"
CONF
}

ready() { greets "$1" "220"; }  # ready PORT: the greeting arrives

start() {
    if [ "$(id -u)" -ne 0 ]; then
        # Tests read the reason and skip; a failed fixture would count them as failures.
        mkdir -p "$dir"
        echo "SMTP_SKIP=needs root (a private mount namespace)" >"$dir/info"
        return 0
    fi
    [ -x /usr/sbin/smtpd ] || { echo "opensmtpd is not installed" >&2; exit 1; }
    stop
    fresh_instance
    mkdir -p "$dir/spool/smtpd" "$dir/run" "$dir/mail"
    chmod 711 "$dir/spool/smtpd"
    chown nobody:nogroup "$dir/mail"
    echo "@ nobody" >"$dir/vusers"
    # Only the hosts file: its look-up of every client must not leave loopback.
    echo "lookup file" >"$dir/resolv.conf"

    local port
    for _ in $(seq 5); do
        port=$(free_port) || break
        write_config "$port"
        /usr/sbin/smtpd -n -f "$dir/smtpd.conf" >"$dir/check.log" 2>&1 ||
            { cat "$dir/check.log" >&2; exit 1; }
        setsid unshare -m sh -c "mount --make-rprivate / &&
            mount --bind '$dir/spool' /var/spool && mount --bind '$dir/run' /run &&
            mount --bind '$dir/resolv.conf' /etc/resolv.conf &&
            exec /usr/sbin/smtpd -d -f '$dir/smtpd.conf'" </dev/null >>"$dir/smtpd.log" 2>&1 &
        echo $! >"$dir/smtpd.pid"
        for _ in $(seq 100); do
            if ready "$port"; then
                cat >"$dir/info" <<INFO
SMTP_HOST=127.0.0.1
SMTP_PORT=$port
SMTP_DOMAIN=$domain
SMTP_MAILROOT=$dir/mail
INFO
                return 0
            fi
            gone "$(cat "$dir/smtpd.pid")" && break
            sleep 0.05
        done
        local pid
        pid=$(cat "$dir/smtpd.pid")
        terminate "$pid" || true
    done
    echo "OpenSMTPD did not start; its log:" >&2
    cat "$dir/smtpd.log" >&2 2>/dev/null || true
    exit 1
}

case $action in
    start) start ;;
    stop) stop ;;
    *) usage ;;
esac
