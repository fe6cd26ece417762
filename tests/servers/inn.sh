#!/usr/bin/env bash
# A private INN 2 (innd handing readers to nnrpd) on 127.0.0.1 at a free high port, seeded
# with the newsgroups the news tests and the end-to-end tests read (see news/README.md).
#   inn.sh start DIR           configures, starts and seeds it, writes DIR/info
#   inn.sh stop DIR            stops it and removes DIR
#   inn.sh newgroup DIR NAME   creates one more group in the running server
#   inn.sh login-start DIR INN_DIR   a second reader listener (nnrpd) on the same spool
#                              that serves nobody before AUTHINFO; DIR/info holds
#                              NNTP_HOST, NNTP_PORT, NNTP_USER, NNTP_PASSWORD, INN_DIR
#   inn.sh login-stop DIR      stops it and removes DIR
#   inn.sh tls-start DIR INN_DIR     two more login listeners with a certificate made for
#                              the run: STARTTLS on NNTP_PORT, TLS from the first byte on
#                              NNTPS_PORT; DIR/info adds NNTPS_PORT and NNTP_CA_FILE (the
#                              test CA, for SSL_CERT_FILE)
#   inn.sh tls-stop DIR        stops them and removes DIR
# DIR/info holds NNTP_HOST, NNTP_PORT and INN_DIR.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

usage() {
    echo "usage: $0 start|stop DIR | newgroup DIR NAME | login-start|tls-start DIR INN_DIR |" \
        "login-stop|tls-stop DIR" >&2
    exit 2
}
[ $# -ge 2 ] || usage
action=$1
instance_dir "$2"
bin=/usr/lib/news/bin

as_news() { INNCONF="$dir/etc/inn.conf" setpriv --reuid=news --regid=news --init-groups "$@"; }

stop() {
    local pidfile="$dir/innd.pid"
    if [ -f "$pidfile" ]; then
        local pid
        pid=$(cat "$pidfile")
        # PIDs wrap: only a process that still is our innd is stopped. innd leads its own
        # session, so its nnrpd children go with it.
        if [ -n "$pid" ] && runs_as "$pid" "innd"; then
            # The spool is thrown away below, so there is nothing to shut down in order
            # (innd would take its idle time-out to notice a SIGTERM).
            kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
            for _ in $(seq 100); do gone "$pid" && break; sleep 0.02; done
        fi
    fi
    drop_instance
}

write_config() {  # write_config PORT
    local etc="$dir/etc"
    mkdir -p "$etc" "$dir/db" "$dir/log" "$dir/run" "$dir/http" "$dir/tmp" \
        "$dir/spool/articles" "$dir/spool/overview" "$dir/spool/incoming/tmp" \
        "$dir/spool/outgoing" "$dir/spool/archive"
    # The package's other files (distributions, moderators, secrets …) serve as they are.
    cp -r /etc/news/. "$etc/"
    # The IPv6 loopback too, where the host has one: readers that connect to [::1] meet the
    # same server.
    local v6=""
    if ip -6 addr show dev lo 2>/dev/null | grep -q 'inet6 ::1/'; then
        v6='bindaddress6:       "::1"'
    fi
    cat >"$etc/inn.conf" <<CONF
domain:             example.test
pathhost:           news.example.test
server:             127.0.0.1
port:               $1
bindaddress:        127.0.0.1
$v6
nnrpdpostport:      $1
mta:                "/bin/true %s"
mailcmd:            /bin/true
organization:       "Norvane test server"
ovmethod:           tradindexed
hismethod:          hisv6
enableoverview:     true
storeonxref:        true
wireformat:         true
artcutoff:          0
docancels:          all
doinnwatch:         false
pgpverify:          false
nnrpdloadlimit:     0
maxconnections:     200
keywords:           false
addinjectionpostinghost: false
pathnews:           /usr/lib/news
pathbin:            /usr/lib/news/bin
pathcontrol:        /usr/lib/news/bin/control
pathfilter:         $etc/filter
pathetc:            $etc
pathdb:             $dir/db
pathlog:            $dir/log
pathrun:            $dir/run
pathhttp:           $dir/http
pathtmp:            $dir/tmp
pathspool:          $dir/spool
patharticles:       $dir/spool/articles
pathoverview:       $dir/spool/overview
pathincoming:       $dir/spool/incoming
pathoutgoing:       $dir/spool/outgoing
patharchive:        $dir/spool/archive
CONF
    # No peers: every connection, loopback included, goes to nnrpd.
    : >"$etc/incoming.conf"
    echo "ME:*::" >"$etc/newsfeeds"
    cat >"$etc/readers.conf" <<'CONF'
auth "everyone" {
    hosts: "*"
    default: "<tester>"
}
access "everyone" {
    users: "<tester>"
    newsgroups: "*"
    access: RPAN
}
CONF
    cat >"$etc/storage.conf" <<'CONF'
method tradspool {
    newsgroups: *
    class: 0
}
CONF
    printf '%s\n' "control 0000000000 0000000001 n" "control.cancel 0000000000 0000000001 n" \
        "junk 0000000000 0000000001 n" >"$dir/db/active"
    : >"$dir/db/active.times"
    : >"$dir/db/newsgroups"
    : >"$dir/db/history"
    chown -R news:news "$dir"
    (cd "$dir/db" && as_news "$bin/makedbz" -i -o -s 10000)
}

ready() { as_news "$bin/ctlinnd" -t 2 mode 2>/dev/null | grep -q "Server running"; }

newgroup() { as_news "$bin/ctlinnd" -s newgroup "$1" y; }

# One article of the seed: the header lines given, the body from standard input.
# article ID GROUPS SUBJECT [EXTRA-HEADER…]
article() {
    local id=$1 groups=$2 subject=$3
    shift 3
    {
        echo "Path: news.example.test!seed"
        echo "From: Seed Writer <seed@example.test>"
        echo "Newsgroups: $groups"
        echo "Subject: $subject"
        echo "Date: Mon, 01 Jan 2024 10:00:00 GMT"
        echo "Message-ID: <$id@seed.example.test>"
        local header
        for header in "$@"; do echo "$header"; done
        echo ""
        cat
    } >"$dir/seed/$id"
}

# Feeds every article of DIR/seed in name order through rnews, as one batch.
feed() {
    local batch="$dir/seed.batch" f size
    : >"$batch"
    for f in $(ls "$dir/seed" | sort); do
        size=$(stat -c %s "$dir/seed/$f")
        echo "#! rnews $size" >>"$batch"
        cat "$dir/seed/$f" >>"$batch"
    done
    chown news:news "$batch"
    as_news "$bin/rnews" -N <"$batch"
}

lines_of() { # lines_of N PREFIX: N numbered body lines
    local i
    for i in $(seq 1 "$1"); do echo "$2 $i"; done
}

seed() {
    local g
    for g in nv.empty nv.zero nv.threads nv.cross nv.many nv.big nv.dots nv.folded \
        nv.post.article nv.post.followup nv.post.cancel nv.post.ui nv.post.ui2 nv.post.ui3 \
        nv.overview nv.overview.other; do
        newgroup "$g"
    done
    mkdir -p "$dir/seed"
    # nv.threads: an original, replies with "Re:" in arrival order, an unrelated subject.
    echo "The first article about gears." | article a01 nv.threads "Gears" "Lines: 1"
    printf '%s\n' "In article <a01@seed.example.test> seed writes:" ">The first article" \
        "A reply." | article a02 nv.threads "Re: Gears" "Lines: 3" \
        "References: <a01@seed.example.test>"
    echo "Something else." | article a03 nv.threads "Other" "Lines: 1"
    echo "A second reply." | article a04 nv.threads "Re: Gears" "Lines: 1" \
        "References: <a01@seed.example.test> <a02@seed.example.test>"
    echo "Lower case reply." | article a05 nv.threads "re: gears" "Lines: 1" \
        "References: <a01@seed.example.test>"
    # Cross-posted: innd gives it an Xref naming both groups.
    echo "Posted to two groups." | article a06 nv.threads,nv.cross "Crossed" "Lines: 1"
    echo "Only here." | article b01 nv.cross "Cross alone" "Lines: 1"
    # nv.many: 25 articles, three chunks of the scan.
    local i
    for i in $(seq -w 1 25); do
        echo "Body of article $i." | article "c$i" nv.many "Many $i" "Lines: 1"
    done
    # nv.big: more than 20,000 lines.
    lines_of 20500 "Line" | article d01 nv.big "A big article" "Lines: 20500"
    # nv.dots: body lines that begin with "." (stored dot-stuffed on the wire).
    printf '%s\n' "." ".." "..." ". space" ".leading dot" "last" |
        article e01 nv.dots "Dots" "Lines: 6"
    # nv.folded: folded headers, a tab in the body, a line of 300 characters.
    { echo "Folded body."; printf 'a\tb\n'; printf 'x%.0s' $(seq 300); echo; } |
        article f01 nv.folded "A folded"$'\n\t'"subject line" "Lines: 3" \
        "X-Folded: first part" "  second part" "Keywords: fold,test"
    # nv.zero: its only article is cancelled again; INN then answers "211 0 1 0".
    echo "Gone soon." | article g01 nv.zero "Short-lived" "Lines: 1"
    feed
    { echo "Path: news.example.test!seed"
      echo "From: Seed Writer <seed@example.test>"
      echo "Newsgroups: nv.zero"
      echo "Subject: cmsg cancel <g01@seed.example.test>"
      echo "Control: cancel <g01@seed.example.test>"
      echo "Date: Mon, 01 Jan 2024 10:00:01 GMT"
      echo "Message-ID: <g02@seed.example.test>"
      echo ""
      echo "cancel"; } >"$dir/seed.cancel"
    chown news:news "$dir/seed.cancel"
    as_news "$bin/rnews" -N <"$dir/seed.cancel"
    seed_overview
}

# nv.overview: 3,000 articles for scans of many ranges, written as one rnews batch by awk
# (a file per article would take seconds): replies with References, From in both forms,
# some without Lines, every hundredth cross-posted to nv.overview.other.
seed_overview() {
    LC_ALL=C awk 'BEGIN {
        for (i = 1; i <= 3000; i++) {
            groups = i % 100 == 0 ? "nv.overview,nv.overview.other" : "nv.overview"
            from = i % 3 == 0 ? "w" i "@example.test (Writer " i ")" : "Writer " i " <w" i "@example.test>"
            a = "Path: news.example.test!seed\nFrom: " from "\nNewsgroups: " groups "\n"
            if (i % 4 == 0) {
                a = a "Subject: Re: Topic " int(i / 7) "\nReferences: <o" int(i / 7) "@seed.example.test>\n"
            } else {
                a = a "Subject: Topic " i "\n"
            }
            a = a "Date: Mon, 01 Jan 2024 10:" sprintf("%02d", i % 60) ":00 GMT\n"
            a = a "Message-ID: <o" i "@seed.example.test>\n"
            if (i % 10 != 0) a = a "Lines: 1\n"
            a = a "\nBody of overview article " i ".\n"
            printf "#! rnews %d\n%s", length(a), a
        }
    }' >"$dir/seed.overview"
    chown news:news "$dir/seed.overview"
    as_news "$bin/rnews" -N <"$dir/seed.overview"
}

start() {
    stop
    fresh_instance
    # innd runs as the news user: without root (or without INN) the tests skip.
    if [ "$(id -u)" -ne 0 ] || [ ! -x "$bin/innd" ]; then
        echo "SKIP=the INN tests need root and the inn2 package" >"$dir/info"
        return 0
    fi
    local port pid
    for _ in $(seq 5); do
        port=$(free_port) || { echo "no free port" >&2; exit 1; }
        rm -rf "${dir:?}"/*
        write_config "$port"
        # setsid: innd leads its own session, so stopping it takes its nnrpd children too.
        INNCONF="$dir/etc/inn.conf" setsid setpriv --reuid=news --regid=news --init-groups \
            "$bin/innd" -f -t 1 >"$dir/log/innd.out" 2>&1 &
        pid=$!
        echo "$pid" >"$dir/innd.pid"
        for _ in $(seq 100); do
            ready && break
            gone "$pid" && break
            sleep 0.05
        done
        if ready; then
            seed
            printf 'NNTP_HOST=127.0.0.1\nNNTP_PORT=%s\nINN_DIR=%s\n' "$port" "$dir" >"$dir/info"
            if grep -q '^bindaddress6:' "$dir/etc/inn.conf"; then
                echo "NNTP_HOST6=[::1]" >>"$dir/info"
            fi
            return 0
        fi
        kill -KILL "$pid" 2>/dev/null || true
    done
    echo "innd did not start:" >&2
    cat "$dir/log/innd.out" "$dir/log/"*.err 2>/dev/null >&2 || true
    exit 1
}

# The login listener: its own etc (readers.conf with an auth block and no default identity,
# so GROUP before AUTHINFO gets 480) over the running instance's spool, database and innd.
login_stop() {
    local pidfile="$dir/nnrpd.pid" pid
    if [ -f "$pidfile" ]; then
        pid=$(cat "$pidfile")
        # Only a process that still is our listener; its session holds its readers too.
        if [ -n "$pid" ] && runs_as "$pid" "nnrpd"; then
            kill -TERM -- "-$pid" 2>/dev/null || true
            terminate "$pid" 100 || kill -KILL -- "-$pid" 2>/dev/null || true
        fi
    fi
    drop_instance
}

# The etc of a listener that serves nobody before AUTHINFO: the running instance's etc with
# pathetc moved, and a password of this run only in $password.
login_etc() {  # login_etc INN_DIR
    local inn=$1 etc="$dir/etc"
    mkdir -p "$etc"
    cp -r "$inn/etc/." "$etc/"
    sed -i "s|^pathetc:.*|pathetc:            $etc|" "$etc/inn.conf"
    # A password of this run only, kept as the hash ckpasswd compares with.
    password=$(openssl rand -hex 12)
    printf 'reader:%s\n' "$(openssl passwd -5 "$password")" >"$etc/newsusers"
    cat >"$etc/readers.conf" <<CONF
auth "login" {
    hosts: "*"
    auth: "ckpasswd -f $etc/newsusers"
}
access "readers" {
    users: "*"
    newsgroups: "*"
    access: RPA
}
CONF
}

# Starts a standalone nnrpd as news on a free port, in a session of its own so that stopping
# it takes its readers too; the port is left in $port. ready_check PORT tells it greets.
listen() {  # listen NAME READY_CHECK [NNRPD-OPTION…]
    local name=$1 check=$2 pid
    shift 2
    for _ in $(seq 5); do
        port=$(free_port) || { echo "no free port" >&2; exit 1; }
        INNCONF="$dir/etc/inn.conf" setsid setpriv --reuid=news --regid=news --init-groups \
            "$bin/nnrpd" -D -f -b 127.0.0.1 -p "$port" "$@" >"$dir/$name.out" 2>&1 &
        pid=$!
        echo "$pid" >"$dir/$name.pid"
        for _ in $(seq 100); do
            "$check" "$port" && break
            gone "$pid" && break
            sleep 0.05
        done
        "$check" "$port" && return 0
        kill -KILL "$pid" 2>/dev/null || true
    done
    echo "nnrpd did not start:" >&2
    cat "$dir/$name.out" >&2 || true
    exit 1
}

plain_greets() { greets "$1" "20"; }

login_start() {  # login_start INN_DIR
    local inn=$1
    login_stop
    fresh_instance
    if [ "$(id -u)" -ne 0 ] || [ ! -x "$bin/nnrpd" ] || [ ! -f "$inn/etc/inn.conf" ]; then
        echo "SKIP=the INN login tests need root, the inn2 package and a running INN" >"$dir/info"
        return 0
    fi
    local password port
    login_etc "$inn"
    chown -R news:news "$dir"
    chmod 600 "$dir/etc/newsusers"
    listen nnrpd plain_greets
    printf 'NNTP_HOST=127.0.0.1\nNNTP_PORT=%s\nNNTP_USER=reader\nNNTP_PASSWORD=%s\nINN_DIR=%s\n' \
        "$port" "$password" "$inn" >"$dir/info"
}

# The TLS listeners: the login listener's etc with a certificate made for the run, one
# nnrpd that offers STARTTLS and one that speaks TLS from the first byte (-S).
tls_stop() {
    local name pid
    for name in nnrpd nnrpd-tls; do
        [ -f "$dir/$name.pid" ] || continue
        pid=$(cat "$dir/$name.pid")
        if [ -n "$pid" ] && runs_as "$pid" "nnrpd"; then
            kill -TERM -- "-$pid" 2>/dev/null || true
            terminate "$pid" 100 || kill -KILL -- "-$pid" 2>/dev/null || true
        fi
    done
    drop_instance
}

tls_greets() {  # tls_greets PORT: greets with 20x over TLS with the test CA
    local line
    line=$(printf 'QUIT\r\n' | timeout 5 openssl s_client -quiet -verify_return_error \
        -CAfile "$dir/certs/ca.pem" -connect "127.0.0.1:$1" 2>/dev/null | head -n 1) || true
    [[ $line == 20* ]]
}

tls_start() {  # tls_start INN_DIR
    local inn=$1
    tls_stop
    fresh_instance
    if [ "$(id -u)" -ne 0 ] || [ ! -x "$bin/nnrpd" ] || [ ! -f "$inn/etc/inn.conf" ]; then
        echo "SKIP=the INN TLS tests need root, the inn2 package and a running INN" >"$dir/info"
        return 0
    fi
    local password port plain_port etc="$dir/etc"
    login_etc "$inn"
    "$(dirname "$0")/certs.sh" "$dir/certs"
    cp "$dir/certs/ca.pem" "$dir/certs/server.pem" "$dir/certs/server.key" "$etc/"
    printf '%s\n' "tlscafile:          $etc/ca.pem" "tlscertfile:        $etc/server.pem" \
        "tlskeyfile:         $etc/server.key" >>"$etc/inn.conf"
    chown -R news:news "$dir"
    # nnrpd refuses a key that others may read (and says so only to syslog).
    chmod 600 "$etc/newsusers" "$etc/server.key"
    listen nnrpd plain_greets
    plain_port=$port
    listen nnrpd-tls tls_greets -S
    printf '%s\n' "NNTP_HOST=127.0.0.1" "NNTP_PORT=$plain_port" "NNTPS_PORT=$port" \
        "NNTP_USER=reader" "NNTP_PASSWORD=$password" "NNTP_CA_FILE=$dir/certs/ca.pem" \
        "INN_DIR=$inn" >"$dir/info"
}

case $action in
    start) start ;;
    stop) stop ;;
    login-start) [ $# -eq 3 ] || usage; instance_dir "$3"; inn=$dir; instance_dir "$2"; login_start "$inn" ;;
    login-stop) login_stop ;;
    tls-start) [ $# -eq 3 ] || usage; instance_dir "$3"; inn=$dir; instance_dir "$2"; tls_start "$inn" ;;
    tls-stop) tls_stop ;;
    newgroup) [ $# -eq 3 ] || usage; newgroup "$3" ;;
    *) usage ;;
esac
