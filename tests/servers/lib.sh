# Helpers shared by the scripts that start private test servers; sourced, not run.
# Each script sets `dir` (its instance directory) before calling them.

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
    rm -rf "$dir"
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
