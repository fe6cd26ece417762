# Helpers shared by the scripts that start private test servers; sourced, not run.
# Each script calls instance_dir with its DIR argument before calling the others.

# The servers' own users (news, nobody) must be able to read what is written for them.
umask 022

# The servers run as users of their own, which cannot enter a checkout that sits in a private
# directory (mode 0700, as home directories often are). So an instance lives in a directory
# of its own under /tmp, and the DIR the tests name is a link to it.
instance_dir() {  # instance_dir DIR: $link is DIR, $dir the instance it leads to (else DIR)
    link=$1
    dir=$link
    if [ -L "$link" ]; then dir=$(readlink "$link"); fi
}

fresh_instance() {  # fresh_instance: drops an earlier instance, links DIR to a new directory
    drop_instance
    mkdir -p "$(dirname "$link")"
    dir=$(mktemp -d /tmp/norvane-server.XXXXXXXX)
    chmod 755 "$dir"
    ln -s "$dir" "$link"
}

drop_instance() {  # drop_instance: removes the instance directory and the link to it
    rm -rf "$dir"
    if [ -L "$link" ]; then rm -f "$link"; fi
    dir=$link
}

gone() {  # gone PID: no such process, or only its zombie is left
    [ ! -d "/proc/$1" ] || grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null
}

runs_as() {  # runs_as PID PATTERN: the process's command line still matches (PIDs wrap)
    tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null | grep -q -- "$2"
}

terminate() {  # terminate PID [TRIES]: SIGTERM, then wait up to TRIES x 50 ms
    kill -TERM "$1" 2>/dev/null || true
    for _ in $(seq "${2:-40}"); do gone "$1" && return 0; sleep 0.05; done
    return 1
}

stop_daemon() {  # stop_daemon PIDFILE PATTERN: stops the daemon only if it is still ours
    local pidfile=$1 pattern=$2 pid
    if [ -f "$pidfile" ]; then
        pid=$(cat "$pidfile")
        if [ -n "$pid" ] && runs_as "$pid" "$pattern"; then
            terminate "$pid" 100 || kill -KILL "$pid" 2>/dev/null || true
        fi
    fi
    drop_instance
}

free_port() {  # free_port: a TCP port on which nothing listens now
    local port
    for _ in $(seq 50); do
        port=$((20000 + RANDOM % 40000))
        if [ -z "$(ss -Htln "sport = :$port" 2>/dev/null)" ]; then echo "$port"; return 0; fi
    done
    return 1
}

greets() {  # greets PORT PREFIX: a line server on 127.0.0.1:PORT greets with PREFIX
    local line=""
    { exec 3<>"/dev/tcp/127.0.0.1/$1"; } 2>/dev/null || return 1
    IFS= read -r -t 1 line <&3 || true
    printf 'QUIT\r\n' >&3 || true
    exec 3<&- 3>&-
    [[ $line == "$2"* ]]
}

udp_bound() {  # udp_bound ADDRESS PORT: something listens there
    [ -n "$(ss -Huln "src $1 and sport = :$2" 2>/dev/null)" ]
}
