// The scripted TCP line server: one listening socket on 127.0.0.1, one thread that plays
// the script on the first connection and keeps recording what the client sends after it.
#include "fakes/line_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

namespace norvane::fakes {

// The line is given without its line end, since TakeLine strips that before the comparison.
Step Expect(std::string line) { return Step{Step::Kind::Expect, std::move(line), 0, {}}; }
Step Send(std::string line) { return Step{Step::Kind::Send, std::move(line), 0, {}}; }
// The bytes go out without an added line end and past the compressor, even after a Compress step.
// TLS still applies if it is active.
Step SendRaw(std::string bytes) { return Step{Step::Kind::SendRaw, std::move(bytes), 0, {}}; }
Step Wait(int milliseconds) { return Step{Step::Kind::Wait, {}, milliseconds, {}}; }
Step Close() { return Step{Step::Kind::Close, {}, 0, {}}; }
Step SkipUntil(std::string line) { return Step{Step::Kind::SkipUntil, std::move(line), 0, {}}; }
Step Compress() { return Step{Step::Kind::Compress, {}, 0, {}}; }
// The certificate path travels in the text field of the step, so keyFile is the one extra field
// this step needs.
Step TlsHandshake(std::string certificateFile, std::string keyFile) {
    return Step{Step::Kind::TlsHandshake, std::move(certificateFile), 0, std::move(keyFile)};
}

namespace {

// A client that sends nothing must not keep a test waiting for ever.
constexpr int kExpectTimeoutMs = 10000;

// Makes control characters visible for failure messages: a line end appears as \r\n and the byte
// 0x07 as \x07, built from its high half 0 and its low half 7.
std::string Shown(const std::string& text) {
    std::string out;
    // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative, fall
    // under the test for less than 0x20 and be shown as escapes.
    for (unsigned char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7f) {
            static const char* kHex = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

// The mutex guards received, failure, done and complete, which the test reads while the thread
// runs. The client socket, the TLS and zlib state and unread belong to the thread alone, and the
// destructor touches them after the join.
struct ScriptedLineServer::State {
    std::vector<Step> script;
    int listenFd = -1;
    // The destructor writes one byte here and nobody reads it, so the pipe stays readable and each
    // later wait sees the stop request too.
    int stopPipe[2] = {-1, -1};
    uint16_t port = 0;
    std::thread thread;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::string received;
    std::string failure;
    bool done = false;      // the thread stopped playing the script
    bool complete = false;  // every step was played

    int clientFd = -1;
    SSL* tls = nullptr;  // set once a TlsHandshake step succeeded
    std::string unread;  // received bytes not yet consumed by an Expect
    bool clientGone = false;
    bool compressing = false;  // set once a Compress step ran
    z_stream deflater{};
    z_stream inflater{};

    void Run();
    bool PlayStep(const Step& step);
    // Waits for the client or the stop pipe; false when stopping or the time ran out.
    bool WaitReadable(int fd, int timeoutMs);
    // Reads what is there into received/unread; false when the client closed or failed.
    bool ReadSome();
    bool TakeLine(std::string& line, int timeoutMs);
    bool SendAll(const std::string& bytes);
    bool SendWire(const std::string& bytes);
    bool StartCompression();
    bool AcceptTls(const Step& step);
    // Resetting the pointer makes a second call harmless, which matters because a Close step and
    // the destructor may both get here. The connection is freed without a TLS closing message.
    void DropTls() {
        if (tls != nullptr) SSL_free(tls);
        tls = nullptr;
    }
    // The first failure is kept, since later ones tend to follow from it. The mutex is taken here,
    // so a caller must not hold it already.
    void Fail(std::string text) {
        std::lock_guard lock(mutex);
        if (failure.empty()) failure = std::move(text);
    }
    // The zero timeout makes this a pure check that does not wait.
    bool Stopping() const {
        pollfd p{stopPipe[0], POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }
};

ScriptedLineServer::ScriptedLineServer(std::vector<Step> script, uint16_t port)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.script = std::move(script);
    // OpenSSL writes with write(): a client that hung up must fail the step, not end the test.
    signal(SIGPIPE, SIG_IGN);
    if (pipe2(s.stopPipe, O_CLOEXEC) != 0) {
        s.failure = "cannot create the stop pipe";
        // No thread was started, so done is set here; otherwise Finished would wait out its full
        // timeout. The reason can be read from Failure.
        s.done = true;
        return;
    }
    s.listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    socklen_t len = sizeof addr;
    int one = 1;
    // A fixed port may still be held by finished connections of an earlier server, and this option
    // lets bind succeed all the same. With port 0 the system picks a free one.
    if (port != 0 && s.listenFd >= 0) {
        setsockopt(s.listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    if (s.listenFd < 0 || bind(s.listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(s.listenFd, 4) != 0 ||
        getsockname(s.listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        s.failure = std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno);
        s.done = true;
        return;
    }
    s.port = ntohs(addr.sin_port);
    // The thread starts after the script, the pipe and the listener are in place, because it reads
    // them without a lock. The state lives on the heap, so the captured reference stays valid
    // until the destructor has joined the thread.
    s.thread = std::thread([&s] { s.Run(); });
}

ScriptedLineServer::~ScriptedLineServer() {
    State& s = *state_;
    // The byte wakes a thread blocked in poll, and join then waits for it to leave. The TLS, zlib
    // and socket state is released after that, as the thread may use it up to its last moment.
    if (s.stopPipe[1] >= 0) {
        char c = 'x';
        (void)!write(s.stopPipe[1], &c, 1);
    }
    // After a failed construction there is no thread to join.
    if (s.thread.joinable()) s.thread.join();
    s.DropTls();
    if (s.compressing) {
        deflateEnd(&s.deflater);
        inflateEnd(&s.inflater);
    }
    if (s.clientFd >= 0) close(s.clientFd);
    if (s.listenFd >= 0) close(s.listenFd);
    for (int fd : s.stopPipe) {
        if (fd >= 0) close(fd);
    }
}

uint16_t ScriptedLineServer::Port() const { return state_->port; }

uint32_t ScriptedLineServer::Address() const { return 0x0100007Fu; }

// Waits for the end of the script, not for its success: a failed step returns at once with false.
// False can also mean that the time ran out, and an empty Failure then tells the two apart.
bool ScriptedLineServer::Finished(int timeoutMs) {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return state_->done; });
    return state_->complete;
}

std::string ScriptedLineServer::Received() const {
    std::lock_guard lock(state_->mutex);
    return state_->received;
}

std::string ScriptedLineServer::Failure() const {
    std::lock_guard lock(state_->mutex);
    return state_->failure;
}

bool ScriptedLineServer::State::WaitReadable(int fd, int timeoutMs) {
    pollfd p[2] = {{fd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
    for (;;) {
        int n = poll(p, 2, timeoutMs);
        // A signal restarts the wait with the full timeout. TakeLine keeps its own deadline, so it
        // is not misled for longer than one such wait.
        if (n < 0 && errno == EINTR) continue;
        // The stop request wins even when the client has data as well. A timeout of -1 waits
        // without limit.
        if (n <= 0 || (p[1].revents & POLLIN)) return false;
        return true;
    }
}

bool ScriptedLineServer::State::ReadSome() {
    char buffer[65536];
    ssize_t n = 0;
    if (tls != nullptr) {
        std::size_t got = 0;
        // The result is mapped to the convention of recv, so both transports share the check
        // below: a positive count is data, and 0 or less means that the client is gone.
        n = SSL_read_ex(tls, buffer, sizeof buffer, &got) == 1 ? static_cast<ssize_t>(got) : -1;
    } else {
        n = recv(clientFd, buffer, sizeof buffer, 0);
    }
    if (n <= 0) {
        clientGone = true;
        return false;
    }
    std::string plain(buffer, static_cast<std::size_t>(n));
    if (compressing) {
        plain.clear();
        inflater.next_in = reinterpret_cast<Bytef*>(buffer);
        inflater.avail_in = static_cast<uInt>(n);
        // One read can expand to more than the output buffer holds, so the loop goes on while
        // input remains or the buffer came back full. Z_BUF_ERROR is accepted because it just says
        // that nothing more could be done, as happens when the output had filled the buffer
        // exactly.
        do {
            char out[65536];
            inflater.next_out = reinterpret_cast<Bytef*>(out);
            inflater.avail_out = sizeof out;
            const int rc = inflate(&inflater, Z_SYNC_FLUSH);
            if (rc != Z_OK && rc != Z_BUF_ERROR) {
                Fail("the client's compressed stream is corrupt");
                clientGone = true;
                return false;
            }
            plain.append(out, sizeof out - inflater.avail_out);
        } while (inflater.avail_in > 0 || inflater.avail_out == 0);
    }
    // Just this thread uses unread, so the lock is taken after it, for received alone.
    unread.append(plain);
    std::lock_guard lock(mutex);
    received.append(plain);
    return true;
}

bool ScriptedLineServer::State::TakeLine(std::string& line, int timeoutMs) {
    // The deadline is fixed once, so a client that sends single bytes without a line end cannot
    // extend the wait with each of them.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The buffer is searched before the socket is touched, since one read may bring several
        // lines: "A\r\nB\r\n" gives "A" now and leaves "B\r\n" for the next call.
        std::size_t end = unread.find('\n');
        if (end != std::string::npos) {
            line = unread.substr(0, end);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            unread.erase(0, end + 1);
            return true;
        }
        // This comes after the search, so complete lines that arrived before the client hung up
        // are still delivered.
        if (clientGone) return false;
        // Bytes OpenSSL already holds do not show in poll().
        if (tls != nullptr && SSL_pending(tls) > 0) {
            ReadSome();
            continue;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !WaitReadable(clientFd, static_cast<int>(left.count()))) {
            return false;
        }
        ReadSome();
    }
}

// Compresses when a Compress step has run, then hands the bytes to SendWire.
bool ScriptedLineServer::State::SendAll(const std::string& bytes) {
    if (!compressing) return SendWire(bytes);
    std::string wire;
    deflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    deflater.avail_in = static_cast<uInt>(bytes.size());
    // The sync flush pushes out everything given so far, so the client can decode the line at once
    // without waiting for more. A full output buffer means that more may be pending, hence another
    // round.
    do {
        char out[65536];
        deflater.next_out = reinterpret_cast<Bytef*>(out);
        deflater.avail_out = sizeof out;
        deflate(&deflater, Z_SYNC_FLUSH);
        wire.append(out, sizeof out - deflater.avail_out);
    } while (deflater.avail_in > 0 || deflater.avail_out == 0);
    return SendWire(wire);
}

bool ScriptedLineServer::State::StartCompression() {
    // Waiting bytes were received as plain text, while the client's next ones must be compressed.
    // Leftovers show that the client did not wait for the switch.
    if (!unread.empty()) {
        Fail("the client sent '" + Shown(unread) + "' before compression");
        return false;
    }
    // The negative window size selects a raw deflate stream without zlib header or checksum. Both
    // directions have to use the same form.
    if (deflateInit2(&deflater, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) !=
            Z_OK ||
        inflateInit2(&inflater, -15) != Z_OK) {
        Fail("cannot set up zlib");
        return false;
    }
    // The flag is set last because the destructor ends both streams when it sees it.
    compressing = true;
    return true;
}

bool ScriptedLineServer::State::SendWire(const std::string& bytes) {
    std::size_t done = 0;
    // A send may take just part of the data, so the loop continues from the count reached.
    while (done < bytes.size()) {
        ssize_t n = 0;
        if (tls != nullptr) {
            std::size_t wrote = 0;
            n = SSL_write_ex(tls, bytes.data() + done, bytes.size() - done, &wrote) == 1
                    ? static_cast<ssize_t>(wrote)
                    : -1;
        } else {
            n = send(clientFd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
        }
        if (n <= 0) {
            Fail(std::string("send failed: ") + std::strerror(errno));
            return false;
        }
        done += static_cast<std::size_t>(n);
        // The stop check after each piece keeps a long transfer from delaying the destructor.
        if (Stopping()) return false;
    }
    return true;
}

bool ScriptedLineServer::State::PlayStep(const Step& step) {
    switch (step.kind) {
        case Step::Kind::Expect: {
            std::string line;
            if (!TakeLine(line, kExpectTimeoutMs)) {
                // A wait cut short by the destructor is no fault of the client, so it leaves no
                // failure text.
                if (Stopping()) return false;
                std::string partial = unread.empty() ? "" : " after '" + Shown(unread) + "'";
                Fail("expected '" + Shown(step.text) + "', got " +
                     (clientGone ? "the end of the connection" : "nothing in time") + partial);
                return false;
            }
            // The comparison is exact, including case and spaces.
            if (line != step.text) {
                Fail("expected '" + Shown(step.text) + "', got '" + Shown(line) + "'");
                return false;
            }
            return true;
        }
        case Step::Kind::SkipUntil: {
            std::string line;
            // Other lines are dropped without a failure. The time limit starts anew for each line,
            // so a client that keeps talking can hold this step for longer than the limit.
            do {
                if (!TakeLine(line, kExpectTimeoutMs)) {
                    if (!Stopping()) Fail("expected '" + Shown(step.text) + "' in time");
                    return false;
                }
            } while (line != step.text);
            return true;
        }
        case Step::Kind::Send:
            return SendAll(step.text + "\r\n");
        case Step::Kind::SendRaw:
            return SendWire(step.text);
        case Step::Kind::Compress:
            return StartCompression();
        case Step::Kind::Wait: {
            pollfd p{stopPipe[0], POLLIN, 0};
            // Polling the stop pipe serves as a sleep that can be interrupted: 0 means that the
            // time passed and the step succeeded, and a readable pipe means stop.
            return poll(&p, 1, step.milliseconds) == 0;
        }
        case Step::Kind::TlsHandshake:
            return AcceptTls(step);
        case Step::Kind::Close:
            // TLS is freed while its socket is still open. Setting the descriptor to -1 keeps the
            // destructor from closing it again, and clientGone lets a later Expect fail at once
            // when no buffered line is left.
            DropTls();
            close(clientFd);
            clientFd = -1;
            clientGone = true;
            return true;
    }
    return false;
}

bool ScriptedLineServer::State::AcceptTls(const Step& step) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr || SSL_CTX_use_certificate_chain_file(context, step.text.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, step.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        if (context != nullptr) SSL_CTX_free(context);
        Fail("cannot load the certificate " + step.text + " or the key " + step.keyFile);
        return false;
    }
    // A client that stops in the middle of the handshake must not hold the thread for ever.
    timeval limit{kExpectTimeoutMs / 1000, 0};
    // 10000 / 1000 gives a limit of 10 seconds. It stays on the socket after the handshake and so
    // applies to later reads as well.
    setsockopt(clientFd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // The new connection holds its own reference to the context, so the context can be released
    // right away on every path.
    tls = SSL_new(context);
    SSL_CTX_free(context);
    // Bytes the client sent in clear after its last expected line would be lost to TLS.
    if (!unread.empty()) {
        Fail("the client sent '" + Shown(unread) + "' before the TLS handshake");
        DropTls();
        return false;
    }
    if (tls == nullptr || SSL_set_fd(tls, clientFd) != 1 || SSL_accept(tls) != 1) {
        char text[256] = "no reason given";
        // This takes the oldest entry of the error queue, usually the cause. The rest is cleared
        // afterwards so that it cannot be mistaken for the error of a later call.
        if (unsigned long code = ERR_get_error(); code != 0) {
            ERR_error_string_n(code, text, sizeof text);
        }
        ERR_clear_error();
        Fail(std::string("the TLS handshake failed: ") + text);
        DropTls();
        return false;
    }
    return true;
}

void ScriptedLineServer::State::Run() {
    // The failure text is set directly and not through Fail, which would lock the mutex a second
    // time. done and complete change under one lock, so Finished cannot see one without the other.
    auto markDone = [this](bool played) {
        std::lock_guard lock(mutex);
        if (!played && failure.empty()) failure = "the script was not played to its end";
        done = true;
        complete = played;
        changed.notify_all();
    };
    // There is no limit on the wait for a client. If the server is destroyed first, the thread
    // leaves here without marking the script as done.
    if (!WaitReadable(listenFd, -1)) return;
    clientFd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (clientFd < 0) {
        Fail(std::string("accept failed: ") + std::strerror(errno));
        markDone(false);
        return;
    }
    int one = 1;
    // Small replies go out at once and are not held back to be joined with later ones.
    setsockopt(clientFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    for (const Step& step : script) {
        if (!PlayStep(step)) {
            // A mismatch ends the dialogue the way a real server would: it hangs up.
            if (clientFd >= 0 && !Stopping()) {
                close(clientFd);
                clientFd = -1;
            }
            // If the step has already named a failure, that text is kept; the general one fills in
            // when there is none.
            markDone(false);
            return;
        }
    }
    // Finished is released before the recording below, so a test can go on while its client is
    // still connected. What arrives later still shows up in Received.
    markDone(true);
    // Keep the connection open and record whatever else the client sends (a QUIT, say)
    // until it hangs up or the server is destroyed.
    while (clientFd >= 0 && !clientGone && WaitReadable(clientFd, -1)) ReadSome();
}

}  // namespace norvane::fakes
