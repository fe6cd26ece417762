#!/usr/bin/env bash
# A private Dovecot POP3 server on 127.0.0.1 at a free high port, for the mail tests.
#   pop3.sh start DIR   configures and starts it, seeds one mailbox, writes DIR/info
#   pop3.sh stop DIR    stops it and removes DIR
# Every user of DIR/users has the password in DIR/info; a user's Maildir is
# POP3_MAILROOT/<user>/Maildir, and tests seed it by writing files into its new/ folder.
# The plain port offers STLS (logins in clear stay allowed there); a second port speaks
# TLS from the first byte. The certificate is for localhost and 127.0.0.1, signed by the
# test CA POP3_CA_FILE (certs.sh).
set -euo pipefail
. "$(dirname "$0")/lib.sh"

usage() { echo "usage: $0 start|stop DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
action=$1
instance_dir "$2"
password=pop-test-password
users=(norvane)
for i in $(seq -w 1 20); do users+=("box$i"); done

stop() { stop_daemon "$dir/dovecot.pid" "dovecot.*$dir/dovecot.conf"; }

# seed USER NAME: one message file, written into tmp/ and renamed into new/ as Dovecot
# expects; the message text comes from standard input.
seed() {
    local maildir="$dir/mail/$1/Maildir"
    cat >"$maildir/tmp/$2"
    chown nobody:nogroup "$maildir/tmp/$2"
    mv "$maildir/tmp/$2" "$maildir/new/$2"
}

write_config() {  # write_config PORT TLS_PORT
    cat >"$dir/dovecot.conf" <<CONF
base_dir = $dir/run
state_dir = $dir/state
log_path = $dir/dovecot.log
protocols = pop3
listen = 127.0.0.1
ssl = yes
ssl_cert = <$dir/certs/server.pem
ssl_key = <$dir/certs/server.key
disable_plaintext_auth = no
auth_mechanisms = plain
auth_failure_delay = 0
mail_location = maildir:$dir/mail/%u/Maildir
mail_uid = nobody
mail_gid = nogroup
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $dir/users
}
userdb {
  driver = static
  args = home=$dir/mail/%u
}
service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = $1
  }
  inet_listener pop3s {
    address = 127.0.0.1
    port = $2
    ssl = yes
  }
}
service anvil {
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}
CONF
}

ready() { greets "$1" "+OK"; }  # ready PORT: the greeting arrives

start() {
    if [ "$(id -u)" -ne 0 ]; then
        # Tests read the reason and skip; a failed fixture would count them as failures.
        mkdir -p "$dir"
        echo "POP3_SKIP=needs root (Dovecot switches to nobody)" >"$dir/info"
        return 0
    fi
    command -v dovecot >/dev/null || { echo "dovecot is not installed" >&2; exit 1; }
    stop
    fresh_instance
    mkdir -p "$dir/run" "$dir/state" "$dir/mail"
    : >"$dir/users"
    for u in "${users[@]}"; do
        echo "$u:$password" >>"$dir/users"
        mkdir -p "$dir/mail/$u/Maildir/"{cur,new,tmp}
    done
    chown -R nobody:nogroup "$dir/mail"
    "$(dirname "$0")/certs.sh" "$dir/certs"

    # The mailbox of the first user, for tests that fetch what is described in
    # mail/README.md. Dovecot numbers new mail in file-name order.
    seed norvane 0001.seed <<'MSG'
From: Ann Example <ann@example.test>
To: norvane@example.test
Subject: Seeded one
Date: Mon, 1 Jan 1996 10:00:00 +0000
Message-ID: <seed1@example.test>

From me to you, a line that must be quoted.
Second line.
MSG
    seed norvane 0002.seed <<'MSG'
From: Bob Example <bob@example.test>
To: norvane@example.test
Subject: Seeded two
Date: Tue, 2 Jan 1996 11:00:00 +0000
Message-ID: <seed2@example.test>

Three dots follow.
...
End.
MSG
    seed norvane 0003.seed <<'MSG'
To: norvane@example.test
Subject: Seeded three
Date: Wed, 3 Jan 1996 12:00:00 +0000
Message-ID: <seed3@example.test>

A message without a From header.
MSG

    local port tls_port
    for _ in $(seq 5); do
        port=$(free_port) || break
        tls_port=$(free_port) || break
        [ "$tls_port" != "$port" ] || continue
        write_config "$port" "$tls_port"
        setsid dovecot -F -c "$dir/dovecot.conf" </dev/null >>"$dir/dovecot.out" 2>&1 &
        echo $! >"$dir/dovecot.pid"
        for _ in $(seq 100); do
            if ready "$port"; then
                cat >"$dir/info" <<INFO
POP3_HOST=127.0.0.1
POP3_PORT=$port
POP3_TLS_PORT=$tls_port
POP3_CA_FILE=$dir/certs/ca.pem
POP3_LOG=$dir/dovecot.log
POP3_USER=norvane
POP3_PASSWORD=$password
POP3_MAILDIR=$dir/mail/norvane/Maildir
POP3_MAILROOT=$dir/mail
POP3_USERS=${users[*]}
INFO
                return 0
            fi
            gone "$(cat "$dir/dovecot.pid")" && break
            sleep 0.05
        done
        # The port was taken after all, or the server did not come up: try once more.
        local pid
        pid=$(cat "$dir/dovecot.pid")
        terminate "$pid" || true
    done
    echo "Dovecot did not start; its log:" >&2
    cat "$dir/dovecot.log" "$dir/dovecot.out" >&2 2>/dev/null || true
    exit 1
}

case $action in
    start) start ;;
    stop) stop ;;
    *) usage ;;
esac
