#!/usr/bin/env bash
# A private Exim on 127.0.0.1 at two free high ports, for the mail tests: the plain port
# offers STARTTLS, the second speaks TLS from the first byte, and AUTH (PLAIN, LOGIN) is
# offered only over TLS. It accepts mail for any recipient in the domain example.test, with
# or without a login, and stores each accepted message as a Maildir file (LF line ends,
# Return-Path and Received lines in front):
# SMTP_MAILROOT/<recipient address>/new/<file>. Other domains are refused.
#   smtp.sh start DIR   configures and starts it, writes DIR/info
#   smtp.sh stop DIR    stops it and removes DIR
# With a configuration outside Debian's trusted list Exim runs wholly as Debian-exim, so
# everything it reads or writes belongs to that user.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

usage() { echo "usage: $0 start|stop DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
action=$1
instance_dir "$2"
domain=example.test
exim=/usr/sbin/exim4
user=norvane
password=smtp-secret

stop() { stop_daemon "$dir/daemon.pid" "exim4 -C $dir/exim.conf"; }

write_config() {  # write_config PLAIN_PORT TLS_PORT
    # Exim expands $ and \ in its configuration: the heredoc is quoted, DIR and the ports
    # are put in afterwards.
    cat >"$dir/exim.conf" <<'CONF'
primary_hostname = mx.@DOMAIN@
domainlist local_domains = @DOMAIN@
spool_directory = @DIR@/spool
log_file_path = @DIR@/log/%slog
pid_file_path = @DIR@/exim.pid
local_interfaces = <; 127.0.0.1.@PLAIN@ ; 127.0.0.1.@TLS@
tls_on_connect_ports = @TLS@
tls_advertise_hosts = *
tls_certificate = @DIR@/certs/server.pem
tls_privatekey = @DIR@/certs/server.key
host_lookup =
rfc1413_hosts =
helo_lookup_domains =
keep_environment =
deliver_drop_privilege = true
acl_smtp_rcpt = check_rcpt

begin acl
check_rcpt:
  deny    domains = !+local_domains
          message = Invalid recipient
  require verify = recipient
  accept

begin routers
store:
  driver = accept
  domains = +local_domains
  transport = maildir

begin transports
# Exim will not build a path from the recipient's local part (it is "tainted"); the pipe
# gets it in its environment, and the script makes the Maildir file.
maildir:
  driver = pipe
  command = @DIR@/deliver @DIR@/mail
  user = Debian-exim
  group = Debian-exim
  return_path_add
  message_prefix =
  message_suffix =

begin authenticators
plain:
  driver = plaintext
  public_name = PLAIN
  server_prompts = :
  server_advertise_condition = ${if def:tls_in_cipher}
  server_condition = ${if crypteq{$auth3}{${lookup{$auth2}lsearch{@DIR@/passwd}{$value}{*}}}}
  server_set_id = $auth2
login:
  driver = plaintext
  public_name = LOGIN
  server_prompts = Username:: : Password::
  server_advertise_condition = ${if def:tls_in_cipher}
  server_condition = ${if crypteq{$auth2}{${lookup{$auth1}lsearch{@DIR@/passwd}{$value}{*}}}}
  server_set_id = $auth1
CONF
    sed -i -e "s|@DIR@|$dir|g" -e "s|@DOMAIN@|$domain|g" -e "s|@PLAIN@|$1|g" \
        -e "s|@TLS@|$2|g" "$dir/exim.conf"
}

ready() { greets "$1" "220"; }  # ready PORT: the greeting arrives

start() {
    if [ "$(id -u)" -ne 0 ]; then
        # Tests read the reason and skip; a failed fixture would count them as failures.
        mkdir -p "$dir"
        echo "SMTP_SKIP=needs root (Exim runs as Debian-exim)" >"$dir/info"
        return 0
    fi
    [ -x "$exim" ] || { echo "exim4-daemon-light is not installed" >&2; exit 1; }
    getent passwd Debian-exim >/dev/null || { echo "no user Debian-exim" >&2; exit 1; }
    stop
    fresh_instance
    mkdir -p "$dir/spool" "$dir/log" "$dir/mail"
    "$(dirname "$0")/certs.sh" "$dir/certs"
    cat >"$dir/deliver" <<'SCRIPT'
#!/bin/sh
# deliver ROOT: the message on stdin into ROOT/<recipient>/new, as Exim's pipe names it.
set -eu
case $LOCAL_PART in '' | */* | .*) exit 1 ;; esac
box="$1/$LOCAL_PART@$DOMAIN"
mkdir -p "$box/tmp" "$box/new" "$box/cur"
name="$(date +%s).$$.$MESSAGE_ID"
cat >"$box/tmp/$name"
mv "$box/tmp/$name" "$box/new/$name"
SCRIPT
    chmod 755 "$dir/deliver"
    echo "$user: $(openssl passwd -5 "$password")" >"$dir/passwd"
    chown -R Debian-exim:Debian-exim "$dir/spool" "$dir/log" "$dir/mail" "$dir/certs" \
        "$dir/passwd"
    chmod 600 "$dir/certs/"*.key "$dir/passwd"

    local port tls
    for _ in $(seq 5); do
        port=$(free_port) || break
        tls=$(free_port) || break
        [ "$port" != "$tls" ] || continue
        write_config "$port" "$tls"
        "$exim" -C "$dir/exim.conf" -bV >"$dir/check.log" 2>&1 ||
            { cat "$dir/check.log" >&2; exit 1; }
        setsid "$exim" -C "$dir/exim.conf" -bdf </dev/null >>"$dir/exim.log" 2>&1 &
        echo $! >"$dir/daemon.pid"
        for _ in $(seq 100); do
            if ready "$port"; then
                cat >"$dir/info" <<INFO
SMTP_HOST=127.0.0.1
SMTP_PORT=$port
SMTP_TLS_PORT=$tls
SMTP_DOMAIN=$domain
SMTP_MAILROOT=$dir/mail
SMTP_USER=$user
SMTP_PASSWORD=$password
SMTP_CA=$dir/certs/ca.pem
INFO
                return 0
            fi
            gone "$(cat "$dir/daemon.pid")" && break
            sleep 0.05
        done
        terminate "$(cat "$dir/daemon.pid")" || true
    done
    echo "Exim did not start; its logs:" >&2
    cat "$dir/exim.log" "$dir/log/"* >&2 2>/dev/null || true
    exit 1
}

case $action in
    start) start ;;
    stop) stop ;;
    *) usage ;;
esac
