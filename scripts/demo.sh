#!/usr/bin/env bash
# "./run.sh --demo": the reader against private news, mail and name servers on loopback,
# seeded with a few newsgroups (threads, a cross-post, an article of your own to cancel, MIME
# with encoded words and an attachment) and a mailbox (a multipart mail with attachments, an
# HTML-only one), in a temporary mail directory. The servers stop and everything is removed when
# the reader exits (NORVANE_DEMO_KEEP=1 keeps the mail directory with NEWS.INI, NEWS.PRM and
# the folders for a look afterwards). Arguments go to the reader.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

say() { echo "demo: $*" >&2; }

./scripts/deps.sh || { say "installing the packages failed"; exit 1; }

# The servers need root (INN, Dovecot and Exim switch users, the name server binds port 53);
# the reader itself runs as you.
if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
    say "the demo servers need root; asking sudo"
else
    say "the demo servers need root: run ./run.sh --demo as root"; exit 1
fi

echo "== building the reader" >&2
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVANE_TESTS=OFF >/dev/null
cmake --build build/run -j "$(nproc 2>/dev/null || echo 2)" --target norvane |
    grep -Ev '^\[[0-9]+/[0-9]+\] ' || true
reader=$top/build/run/app/norvane
[ -x "$reader" ] || { say "the build did not make $reader"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/norvane-demo.XXXXXX")
chmod 755 "$work"  # the servers run as news and nobody and must reach their folders
maildir=$work/maildir
mkdir -p "$maildir"
started=()

cleanup() {
    local status=$?
    trap - EXIT INT TERM
    for ((i = ${#started[@]} - 1; i >= 0; i--)); do
        "${as_root[@]}" "$top/tests/servers/${started[i]}.sh" stop "$work/${started[i]}" \
            >/dev/null 2>&1 || true
    done
    if [ -n "${NORVANE_DEMO_KEEP:-}" ]; then
        for part in "$work"/*; do
            [ "$part" = "$maildir" ] || "${as_root[@]}" rm -rf "$part"
        done
        say "your files stay in $maildir"
    else
        "${as_root[@]}" rm -rf "$work"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# start NAME: starts tests/servers/NAME.sh and reads the KEY=VALUE lines of its info file.
start() {
    local name=$1 key value
    echo "== starting $name" >&2
    started+=("$name")
    "${as_root[@]}" "$top/tests/servers/$name.sh" start "$work/$name" >/dev/null
    while IFS='=' read -r key value; do
        case $key in
            *SKIP) say "$name cannot run here: $value"; exit 1 ;;
            *) [[ $key =~ ^[A-Z][A-Z0-9_]*$ ]] && printf -v "$key" '%s' "$value" ;;
        esac
    done <"$work/$name/info"
}

start dns
start inn
start pop3
start smtp

# -- News: three groups of the demo, posted through the reader port as any client would.

stamp() { LC_ALL=C date -u -d "-$1 minutes" '+%a, %d %b %Y %H:%M:%S +0000'; }

# post: the article (header lines, an empty line, the body) from standard input, LF ends.
post() {
    local line reply
    exec 3<>"/dev/tcp/$NNTP_HOST/$NNTP_PORT"
    read -r reply <&3
    printf 'POST\r\n' >&3
    read -r reply <&3
    if [[ $reply != 340* ]]; then say "POST refused: $reply"; exec 3>&-; return 1; fi
    while IFS= read -r line; do
        [[ $line == .* ]] && line=".$line"
        printf '%s\r\n' "$line" >&3
    done
    printf '.\r\n' >&3
    read -r reply <&3
    printf 'QUIT\r\n' >&3
    exec 3>&-
    [[ $reply == 240* ]] || { say "article refused: ${reply%$'\r'}"; return 1; }
}

for group in demo.general demo.software demo.test; do
    "${as_root[@]}" "$top/tests/servers/inn.sh" newgroup "$work/inn" "$group" >/dev/null
done

ann='Ann Example <ann@example.test>'
bob='Bob Example <bob@example.test>'
carol='carol@example.test (Carol Example)'
me='Demo User <demo@example.test>'

post <<ARTICLE
From: $ann
Newsgroups: demo.general
Subject: Welcome to the Norvane demo
Date: $(stamp 300)
Message-ID: <demo-1@example.test>

Hello, and welcome!

This server runs on your own machine, just for this demo. Read on with
Page Down: at the end of an article it takes you to the next one.

Things to try: Reply (Ctrl+R) mails the author, Follow (Ctrl+F) answers
in the group, Post (Ctrl+P) starts a new thread. In the Mail window,
Fetch collects the mail waiting for you.

Ann
ARTICLE

post <<ARTICLE
From: $bob
Newsgroups: demo.general
Subject: Re: Welcome to the Norvane demo
Date: $(stamp 280)
Message-ID: <demo-2@example.test>
References: <demo-1@example.test>

In article <demo-1@example.test> $ann writes:
>Things to try: Reply (Ctrl+R) mails the author, Follow (Ctrl+F) answers
>in the group, Post (Ctrl+P) starts a new thread.

And View > Full headers shows every header line, References included.

Bob
ARTICLE

post <<ARTICLE
From: $ann
Newsgroups: demo.general
Subject: Re: Welcome to the Norvane demo
Date: $(stamp 250)
Message-ID: <demo-3@example.test>
References: <demo-1@example.test> <demo-2@example.test>

In article <demo-2@example.test> $bob writes:
>And View > Full headers shows every header line, References included.

Right - and this reply sits in the same thread as the two before it.
ARTICLE

post <<ARTICLE
From: $carol
Newsgroups: demo.general
Subject: Lunch on Friday?
Date: $(stamp 200)
Message-ID: <demo-4@example.test>

Anyone up for lunch on Friday? The usual place, at noon.
ARTICLE

post <<ARTICLE
From: $bob
Newsgroups: demo.general
Subject: Re: Lunch on Friday?
Date: $(stamp 190)
Message-ID: <demo-5@example.test>
References: <demo-4@example.test>

In article <demo-4@example.test> $carol writes:
>Anyone up for lunch on Friday? The usual place, at noon.

Count me in.
ARTICLE

post <<ARTICLE
From: $ann
Newsgroups: demo.general,demo.software
Subject: Norvane 1.06 released
Date: $(stamp 150)
Message-ID: <demo-6@example.test>

This article was posted to two groups at once. Read it in one of them
and it is marked read in the other as well.
ARTICLE

post <<ARTICLE
From: $carol
Newsgroups: demo.software
Subject: How does word wrap work?
Date: $(stamp 120)
Message-ID: <demo-7@example.test>

The next article has a very long line. How do I read it without scrolling sideways?
ARTICLE

post <<ARTICLE
From: $ann
Newsgroups: demo.software
Subject: Re: How does word wrap work?
Date: $(stamp 110)
Message-ID: <demo-8@example.test>
References: <demo-7@example.test>

Choose View > Word wrap. This line is much longer than the window is wide, so without word wrap you have to scroll to the right to read its end, and with word wrap it is broken into lines of at most eighty characters that fit on the screen.
ARTICLE

post <<ARTICLE
From: $bob
Newsgroups: demo.software
Subject: A puzzle in rot 13
Date: $(stamp 90)
Message-ID: <demo-9@example.test>

Choose View > Rot 13 to read the answer.

Jul qvq gur cebtenzzre dhvg uvf wbo? Ur qvqa'g trg neenlf.
ARTICLE

post <<ARTICLE
From: $me
Newsgroups: demo.test
Subject: My first test posting
Date: $(stamp 60)
Message-ID: <demo-10@example.test>

This article is yours (From: demo@example.test), so Article > Cancel may
withdraw it. Post your own tests to this group.
ARTICLE

post <<ARTICLE
From: =?UTF-8?B?zpXOu86tzr3OtyDOoM6xz4DOsc60zr/PgM6/z43Ou86/z4U=?= <eleni@example.test>
Newsgroups: demo.general
Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?=
Date: $(stamp 50)
Message-ID: <demo-11@example.test>
MIME-Version: 1.0
Content-Type: text/plain; charset=UTF-8
Content-Transfer-Encoding: 8bit

Καλημέρα! Today's news and mail is MIME: the subject and my name came as
encoded words, and this body is UTF-8. All of it is shown decoded, in the
lists, on the status line and here.

Ελένη
ARTICLE

post <<ARTICLE
From: $bob
Newsgroups: demo.software
Subject: A patch, attached
Date: $(stamp 40)
Message-ID: <demo-12@example.test>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="demo-patch"

--demo-patch
Content-Type: multipart/alternative; boundary="demo-patch-alt"

--demo-patch-alt
Content-Type: text/plain; charset=us-ascii

The patch is attached; click its line below to save it.
--demo-patch-alt
Content-Type: text/html; charset=us-ascii

<p>The patch is <i>attached</i> (the HTML version).</p>
--demo-patch-alt--
--demo-patch
Content-Type: text/x-diff; name="wrap.diff"
Content-Disposition: attachment; filename="wrap.diff"

--- a/wrap.c
+++ b/wrap.c
@@ -1 +1 @@
-int width = 72;
+int width = 80;
--demo-patch--
ARTICLE

# -- Mail: four more messages in the mailbox besides the three the server starts with (one
# multipart with an attachment, one HTML only).

deliver() {  # deliver NAME: the message from standard input into the mailbox, LF ends
    local tmp="$POP3_MAILDIR/tmp/$1"
    "${as_root[@]}" tee "$tmp" >/dev/null
    "${as_root[@]}" chown nobody "$tmp"
    "${as_root[@]}" mv "$tmp" "$POP3_MAILDIR/new/$1"
}

deliver 9001-demo <<MESSAGE
From: Postmaster <postmaster@example.test>
To: demo@example.test
Subject: Your demo mailbox
Date: $(stamp 240)

Welcome to the demo mailbox. Fetch mail moved this message into the
folder Incoming Mail, and it is gone from the server now.

Select a message and press Delete to delete it; the folder file is
rewritten without it when you leave the folder.
MESSAGE

deliver 9002-demo <<MESSAGE
From: $carol
To: demo@example.test
Subject: Meeting notes
Date: $(stamp 30)

Notes from today:
- the demo works
- Reply to this message goes to carol@example.test; the demo's mail
  server keeps what it receives in $SMTP_MAILROOT
MESSAGE

deliver 9003-demo <<MESSAGE
From: =?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <juergen@example.test>
To: demo@example.test
Subject: =?UTF-8?B?RWlubGFkdW5nOiBTb21tZXJmZXN0?=
Date: $(stamp 20)
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="demo-mixed"

--demo-mixed
Content-Type: multipart/alternative; boundary="demo-alt"

--demo-alt
Content-Type: text/plain; charset=utf-8
Content-Transfer-Encoding: quoted-printable

Hallo!

Die Einladung zum Sommerfest h=C3=A4ngt an. Of the plain and the HTML
version of this text you see the plain one; the attachments are listed
under it. Click an attachment's line to save it.

Gr=C3=BC=C3=9Fe, J=C3=BCrgen
--demo-alt
Content-Type: text/html; charset=utf-8

<html><body><p><b>Hallo!</b> (the HTML version)</p></body></html>
--demo-alt--
--demo-mixed
Content-Type: text/plain; charset=utf-8; name="einladung.txt"
Content-Disposition: attachment; filename="einladung.txt"
Content-Transfer-Encoding: base64

U29tbWVyZmVzdDogU2Ftc3RhZywgMTggVWhyLCBpbSBHYXJ0ZW4uCg==
--demo-mixed
Content-Type: application/octet-stream; name="plan.bin"
Content-Disposition: attachment; filename="plan.bin"
Content-Transfer-Encoding: base64

AAECAwQFBgcICQ==
--demo-mixed--
MESSAGE

deliver 9004-demo <<MESSAGE
From: Newsletter <news@example.test>
To: demo@example.test
Subject: HTML only
Date: $(stamp 10)
MIME-Version: 1.0
Content-Type: text/html; charset=utf-8

<html><head><title>Newsletter</title><style>p { color: red; }</style></head>
<body><h1>This month</h1><p>This mail has no plain text part, so it is shown
as text with its tags taken out &amp; nothing is loaded from
<a href="http://example.invalid/">anywhere</a>.</p>
<img src="http://example.invalid/track.png"></body></html>
MESSAGE

# -- The user's files: settings for the servers above, the groups to read, a signature.

# NEWS.PRM holds the POP password scrambled; this is the program's scrambling, so the file
# reads as if the Setup dialog had written it.
scramble() {
    local text=$1 x=$((0x4E4F5256 % 2147483647)) out="" i c
    for ((i = 0; i < ${#text}; i++)); do
        x=$((x * 48271 % 2147483647))
        printf -v c '%d' "'${text:i:1}"
        printf -v c '%03o' $((((c + x % 96 + 64) % 96) + 32))
        printf -v c "\\$c"
        out+=$c
    done
    printf '%s' "$out"
}

{
    printf '%s\r\n' \
        "user                = demo" \
        "site                = example.test" \
        "fullname            = Demo User" \
        "organization        = Norvane demo" \
        "nntp-host           = $NNTP_HOST:$NNTP_PORT" \
        "smtp-host           = $SMTP_HOST:$SMTP_PORT" \
        "pop-host            = $POP3_HOST:$POP3_PORT" \
        "pop-username        = $POP3_USER" \
        "pop-password        = $(scramble "$POP3_PASSWORD")" \
        "signame             = ${maildir}/signature.txt"
} >"$maildir/NEWS.PRM"
chmod 600 "$maildir/NEWS.PRM"
printf '%s\r\n' "-- " "Demo User, trying Norvane" >"$maildir/signature.txt"
printf '%s\r\n' "demo.general Y 0" "demo.software Y 0" "demo.test Y 0" >"$maildir/NEWS.INI"

echo "== the reader: news at $NNTP_HOST:$NNTP_PORT, mail at $POP3_HOST:$POP3_PORT" \
     "and $SMTP_HOST:$SMTP_PORT, your files in $maildir" >&2
echo "   While the demo runs, mail you send to anyone@example.test is kept in $SMTP_MAILROOT." >&2
status=0
"$reader" "-maildir=$maildir" "-dns=$DNS_HOST" "-domain=$DNS_DOMAIN" "$@" || status=$?
exit "$status"
