// The TCP driver over the host's non-blocking sockets and poll(): connection and endpoint
// tables behind 16-bit handles, buffered line reading, sliced waits that call the pump hook.
#include "net/driver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/settings.h"
#include "net/byte_stream.h"
#include "net/certificate_trust.h"
#include "net/clock.h"
#include "net/deflate_stream.h"
#include "net/tls_stream.h"

namespace norvane {

namespace {

// Reads go to the kernel in large blocks; lines are then found in user space.
constexpr std::size_t kReadBlock = 128 * 1024;
// Background pulls (status, process) stop filling once this much waits to be delivered.
constexpr std::size_t kPullLimit = 64 * 1024;
// The kernel's share of the buffering: a server sending a long list keeps sending while
// the program works through the lines already here, instead of stalling on a full window.
constexpr int kReceiveBuffer = 1024 * 1024;
// Lines written without push are gathered up to this size before they go out.
constexpr std::size_t kGatherLimit = 64 * 1024;

struct TcpConnection {
    std::unique_ptr<ByteStream> stream;
    std::vector<char> in;  // in[inBegin, inEnd) is received and not yet delivered
    std::size_t inBegin = 0;
    std::size_t inEnd = 0;
    std::string out;  // out[outBegin, ) is accepted and not yet written
    std::size_t outBegin = 0;
    bool peerClosed = false;
    bool failed = false;
    bool released = false;  // TcpClose ran; a wait that still holds it gives up
    uint64_t received = 0;  // bytes ever read, so a wait can tell the pump brought some
    uint16_t port = 0;      // the server's, for the trusted-certificate store
    bool encrypted = false;
    bool compressed = false;
    // in[inBegin, inBegin + scanned) holds no line end: a long line that arrives block by
    // block is searched once, not from its start again after every block.
    std::size_t scanned = 0;

    std::size_t Unread() const { return inEnd - inBegin; }
    std::size_t Unwritten() const { return out.size() - outBegin; }
    const char* Data() const { return in.data() + inBegin; }
};

struct UdpEndpoint {
    int fd = -1;
    sockaddr_storage peer{};
    bool released = false;
    ~UdpEndpoint() {
        if (fd >= 0) close(fd);
    }
};

struct DriverState {
    // shared_ptr: a wait holds its connection while the pump hook runs, and the pump may
    // close it (a window closed during a wait); the wait then sees `released`.
    std::map<uint16_t, std::shared_ptr<TcpConnection>> tcp;
    std::map<uint16_t, std::shared_ptr<UdpEndpoint>> udp;
    uint16_t lastHandle = 0;
    // The connection last read from; cleared whenever a connection is released.
    uint16_t recentHandle = 0;
    TcpConnection* recent = nullptr;
    std::function<void()> pump;
    std::function<bool()> cancelled;
    bool inPump = false;
    ConnectFailure lastFailure;
};

DriverState& Driver() {
    static DriverState state;
    return state;
}

// Handles are not reused at once, so a stale handle kept by mistake addresses nothing
// rather than somebody else's connection.
uint16_t NewHandle() {
    DriverState& d = Driver();
    for (;;) {
        ++d.lastHandle;
        if (d.lastHandle == 0) continue;
        if (!d.tcp.count(d.lastHandle) && !d.udp.count(d.lastHandle)) return d.lastHandle;
    }
}

std::shared_ptr<TcpConnection> FindTcp(uint16_t handle) {
    auto& table = Driver().tcp;
    auto it = table.find(handle);
    return it == table.end() ? nullptr : it->second;
}

// The connection of a handle without taking a reference: for the line-reading fast path,
// which must cost little more than finding the line end.
TcpConnection* PeekTcp(uint16_t handle) {
    DriverState& d = Driver();
    if (handle != 0 && handle == d.recentHandle) return d.recent;
    auto it = d.tcp.find(handle);
    if (it == d.tcp.end()) return nullptr;
    d.recentHandle = handle;
    d.recent = it->second.get();
    return d.recent;
}

std::shared_ptr<UdpEndpoint> FindUdp(uint16_t handle) {
    auto& table = Driver().udp;
    auto it = table.find(handle);
    return it == table.end() ? nullptr : it->second;
}

sockaddr_in SocketAddress(uint32_t address, uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = address;  // low byte first octet: already network order
    addr.sin_port = htons(port);
    return addr;
}

bool SameSocketAddress(const sockaddr_storage& a, const sockaddr_storage& b) {
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET6) {
        const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
        return x.sin6_port == y.sin6_port &&
               std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
    }
    const auto& x = reinterpret_cast<const sockaddr_in&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in&>(b);
    return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
}

}  // namespace

socklen_t ToSocketAddress(const Endpoint& endpoint, sockaddr_storage& address) {
    address = {};
    if (endpoint.family == AddressFamily::Ipv6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(endpoint.port);
        std::memcpy(&in6->sin6_addr, endpoint.bytes.data(), 16);
        return sizeof(sockaddr_in6);
    }
    auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
    *in4 = SocketAddress(endpoint.Ipv4(), endpoint.port);
    return sizeof(sockaddr_in);
}

namespace {

int MillisecondsLeft(uint32_t deadline) {
    int32_t ticks = TicksLeft(deadline);
    if (ticks <= 0) return 0;
    return static_cast<int>(static_cast<double>(ticks) * 1000.0 / kTicksPerSecond) + 1;
}

// Polls fd for events until they arrive or the deadline passes, in slices, with the pump
// hook between slices. Returns the events seen, 0 on time-out or when the pump released
// what the caller waits on. The pump may itself read the socket (the frame's timer runs
// DriverProcess); when `progressed` then says so, POLLIN is returned so the caller looks
// at its buffer again instead of waiting for bytes that have already arrived.
short WaitFor(int fd, short events, uint32_t deadline, const bool* released = nullptr,
              const std::function<bool()>& progressed = {}) {
    for (;;) {
        if (released != nullptr && *released) return 0;
        if (progressed && progressed()) return POLLIN;
        // The user's Cancel ends every wait, so no server can hold the program.
        if (WaitCancelled()) return 0;
        int left = MillisecondsLeft(deadline);
        pollfd p{fd, events, 0};
        int n = poll(&p, 1, left < kWaitSliceMs ? left : kWaitSliceMs);
        if (n > 0) return p.revents;
        // A signal only cut the slice short. Any other failure would fail again at once:
        // reporting it as an event made the callers poll again in a loop that never slept.
        if (n < 0 && errno != EINTR) return 0;
        if (Expired(deadline)) return 0;
        CallPumpHook();
    }
}

// Makes room at the end of the input buffer for one block read.
void MakeRoom(TcpConnection& c) {
    if (c.inBegin == c.inEnd) {
        c.inBegin = c.inEnd = 0;
    } else if (c.inBegin > 0 && c.in.size() - c.inEnd < kReadBlock) {
        std::memmove(c.in.data(), c.in.data() + c.inBegin, c.Unread());
        c.inEnd -= c.inBegin;
        c.inBegin = 0;
    }
    if (c.in.size() - c.inEnd < kReadBlock) c.in.resize(c.inEnd + kReadBlock);
}

// One non-blocking read; false when nothing more can come now (would block or ended).
bool ReadMore(TcpConnection& c) {
    if (c.peerClosed || c.failed) return false;
    MakeRoom(c);
    IoResult r = c.stream->Read(c.in.data() + c.inEnd, c.in.size() - c.inEnd);
    switch (r.status) {
        case IoStatus::Done:
            c.inEnd += r.bytes;
            c.received += r.bytes;
            return true;
        case IoStatus::Closed:
            c.peerClosed = true;
            return false;
        case IoStatus::Failed:
            c.failed = true;
            return false;
        case IoStatus::WouldBlock:
            return false;
    }
    return false;
}

// Writes what the socket takes now; false when the connection failed.
bool WriteSome(TcpConnection& c) {
    while (c.Unwritten() > 0) {
        IoResult r = c.stream->Write(c.out.data() + c.outBegin, c.Unwritten());
        if (r.status == IoStatus::WouldBlock) break;
        if (r.status != IoStatus::Done) {
            c.failed = true;
            return false;
        }
        c.outBegin += r.bytes;
    }
    if (c.Unwritten() == 0) {
        c.out.clear();
        c.outBegin = 0;
    }
    return true;
}

// Reads what has arrived, up to the pull limit, and writes what can go.
void Pull(TcpConnection& c) {
    WriteSome(c);
    while (c.Unread() < kPullLimit && ReadMore(c)) {
    }
}

// Writes every gathered byte before the deadline.
bool Flush(const std::shared_ptr<TcpConnection>& c, uint32_t deadline) {
    for (;;) {
        if (c->released || c->failed || !WriteSome(*c)) return false;
        if (c->Unwritten() == 0) return true;
        short seen =
            WaitFor(c->stream->Descriptor(), c->stream->EventsToWrite(), deadline, &c->released);
        if (seen == 0) return false;
    }
}

// Takes the next line, or the next piece of a longer one, from the buffered input.
bool TakeLine(TcpConnection& c, std::string& text, std::size_t capacity, bool& lineEnded) {
    const std::size_t available = c.Unread();
    // Enough to hold capacity bytes and the line end after them (written so that no
    // capacity can overflow).
    const std::size_t look =
        available > capacity && available - capacity >= 2 ? capacity + 2 : available;
    const char* data = c.Data();
    const std::size_t from = c.scanned < look ? c.scanned : look;
    const char* end = static_cast<const char*>(std::memchr(data + from, '\n', look - from));
    if (end != nullptr) {
        std::size_t length = static_cast<std::size_t>(end - data);
        std::size_t content = length > 0 && data[length - 1] == '\r' ? length - 1 : length;
        if (content <= capacity) {
            text.assign(data, content);
            c.inBegin += length + 1;
            c.scanned = 0;
            lineEnded = true;
            return true;
        }
    } else if (available <= capacity || (available - capacity == 1 && data[capacity] == '\r')) {
        // The line end may still come (a CR last may be the first half of CR LF); an
        // unfinished line is delivered only when the connection has ended.
        if (!c.peerClosed && !c.failed) {
            c.scanned = look;
            return false;
        }
        if (available == 0) return false;
        // Never more than the capacity: a CR the stream ended on goes with the line.
        const std::size_t content = available > capacity ? capacity : available;
        text.assign(data, content);
        c.inBegin += available;
        c.scanned = 0;
        lineEnded = false;
        return true;
    }
    text.assign(data, capacity);
    c.inBegin += capacity;
    c.scanned = 0;
    lineEnded = false;
    return true;
}

// Puts TLS under the connection: the handshake in sliced waits until the deadline, then the
// verdict on the certificate. Nothing is written for the protocol before it returns true.
bool Secure(const std::shared_ptr<TcpConnection>& c, const std::string& peerName,
            uint16_t timeout, std::string& failure) {
    std::string why;
    std::unique_ptr<TlsStream> tls = MakeTlsStream(c->stream, peerName, why);
    if (!tls) {
        failure = "TLS with " + peerName + " cannot be set up: " + why;
        return false;
    }
    TlsStream* stream = tls.get();
    // In place at once: a pump that reads the connection meanwhile gets WouldBlock from a
    // stream that has not finished its handshake.
    c->stream = std::move(tls);
    const int fd = stream->Descriptor();
    const uint32_t deadline = ClockTicks() + timeout;
    for (;;) {
        const HandshakeState state = stream->Handshake();
        if (state == HandshakeState::Done) break;
        if (state == HandshakeState::Failed) {
            failure = "The TLS handshake with " + peerName + " failed: " + stream->Failure();
            return false;
        }
        const short seen =
            WaitFor(fd, state == HandshakeState::WantRead ? POLLIN : POLLOUT, deadline,
                    &c->released);
        if (c->released) {
            failure = "The connection to " + peerName + " was closed during the TLS handshake";
            return false;
        }
        if (seen == 0) {
            failure = WaitCancelled()
                          ? "The TLS handshake with " + peerName + " was cancelled"
                          : "The TLS handshake with " + peerName + " timed out";
            return false;
        }
    }
    std::string refusal;
    if (!CertificateAccepted(peerName, c->port, stream->CertificateProblem(),
                             stream->Fingerprint(), refusal)) {
        failure = "The certificate of " + peerName + " is not trusted: " + refusal;
        return false;
    }
    c->encrypted = true;
    return true;
}


// One connect attempt until the deadline: the connected descriptor, or -1 and the reason.
int ConnectOne(const Endpoint& endpoint, uint32_t deadline, ConnectError& why,
               std::string& detail) {
    sockaddr_storage remote{};
    socklen_t remoteLength = 0;
    int family = AF_INET;
    if (endpoint.family == AddressFamily::Ipv6) {
        family = AF_INET6;
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&remote);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(endpoint.port);
        std::memcpy(&in6->sin6_addr, endpoint.bytes.data(), 16);
        remoteLength = sizeof(sockaddr_in6);
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&remote);
        *in4 = SocketAddress(endpoint.Ipv4(), endpoint.port);
        remoteLength = sizeof(sockaddr_in);
    }
    int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = errno == EAFNOSUPPORT ? ConnectError::Unreachable : ConnectError::Failed;
        detail = std::strerror(errno);
        return -1;
    }
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
    int error = 0;
    if (connect(fd, reinterpret_cast<sockaddr*>(&remote), remoteLength) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            error = 0;
            const short seen = WaitFor(fd, POLLOUT, deadline);
            socklen_t len = sizeof error;
            if (seen == 0) {
                error = WaitCancelled() ? ECANCELED : ETIMEDOUT;
            } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) {
                error = errno;
            }
        }
    }
    if (error != 0) {
        close(fd);
        switch (error) {
            case ECONNREFUSED: why = ConnectError::Refused; break;
            case ETIMEDOUT: why = ConnectError::TimedOut; break;
            case ECANCELED: why = ConnectError::Cancelled; break;
            case ENETUNREACH:
            case EHOSTUNREACH:
            case EADDRNOTAVAIL:
            case EAFNOSUPPORT:
            case ENETDOWN: why = ConnectError::Unreachable; break;
            default: why = ConnectError::Failed; break;
        }
        if (why == ConnectError::Failed || why == ConnectError::Unreachable)
            detail = std::strerror(error);
        return -1;
    }
    return fd;
}

// Keep-alive probes after a minute of silence notice a server that went away while the
// connection was idle, which a reader left open for hours otherwise never would.
void KeepAlive(int fd) {
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    int idle = 60, interval = 10, count = 6;
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

void AdoptConnection(int fd, uint16_t port, TcpSocket& socket) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    KeepAlive(fd);
    sockaddr_storage local{};
    socklen_t len = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0) {
        Endpoint own;
        if (local.ss_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&local);
            own.family = AddressFamily::Ipv6;
            std::memcpy(own.bytes.data(), &in6->sin6_addr, 16);
            own.port = ntohs(in6->sin6_port);
        } else {
            const auto* in4 = reinterpret_cast<const sockaddr_in*>(&local);
            own = Endpoint::FromIpv4(in4->sin_addr.s_addr, ntohs(in4->sin_port));
        }
        GetNetInfo().localEndpoint = own;
    }
    auto c = std::make_shared<TcpConnection>();
    c->stream = MakeSocketStream(fd);
    c->port = port;
    socket.handle = NewHandle();
    Driver().tcp[socket.handle] = std::move(c);
    TcpStatus(socket);
}

}  // namespace

NetInfo& GetNetInfo() {
    static NetInfo info;
    return info;
}

void ResetNetInfo() { GetNetInfo() = NetInfo{}; }

void DriverConnect() {}

void DriverDisconnect() {
    DriverState& d = Driver();
    d.recentHandle = 0;
    d.recent = nullptr;
    for (auto& [handle, c] : d.tcp) c->released = true;
    for (auto& [handle, u] : d.udp) u->released = true;
    d.tcp.clear();
    d.udp.clear();
}

void DriverProcess() {
    // Copies: the table must not change under the loop.
    std::vector<std::shared_ptr<TcpConnection>> open;
    for (auto& [handle, c] : Driver().tcp) open.push_back(c);
    for (auto& c : open) Pull(*c);
}

bool StartDriver(const std::string& /*text: never passed to the driver*/) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    close(fd);
    return true;
}

bool TcpOpen(uint32_t address, uint16_t port, TcpSocket& socket) {
    return TcpOpen(Endpoint::FromIpv4(address, port), socket);
}

bool TcpOpen(const Endpoint& endpoint, TcpSocket& socket) {
    return TcpOpenAny(std::vector<Endpoint>{endpoint}, socket);
}

bool TcpOpenAny(const std::vector<Endpoint>& endpoints, TcpSocket& socket) {
    ConnectFailure failure;
    failure.error = ConnectError::NotConfigured;
    if (!endpoints.empty()) {
        failure.host = endpoints.front().AddressText();
        failure.port = endpoints.front().port;
    }
    const uint32_t overall = DeadlineAfter(ConnectTimeout() * 1000u);
    for (std::size_t i = 0; i < endpoints.size(); ++i) {
        const Endpoint& endpoint = endpoints[i];
        // 0.0.0.0 means "not configured"; Linux would quietly connect it to this machine.
        if (!endpoint.HasAddress()) continue;
        const bool last = i + 1 == endpoints.size();
        uint32_t deadline = overall;
        if (!last) {
            const uint32_t own = DeadlineAfter(kAddressConnectSeconds * 1000u);
            if (TicksLeft(own) < TicksLeft(overall)) deadline = own;
        }
        ConnectError why = ConnectError::Failed;
        std::string detail;
        const int fd = ConnectOne(endpoint, deadline, why, detail);
        if (fd >= 0) {
            AdoptConnection(fd, endpoint.port, socket);
            SetLastConnectFailure({});
            return true;
        }
        // A refusal or a time-out says more than the other family's "unreachable".
        if (failure.error == ConnectError::NotConfigured || why != ConnectError::Unreachable) {
            failure.error = why;
            failure.host = endpoint.AddressText();
            failure.port = endpoint.port;
            failure.detail = detail;
        }
        if (why == ConnectError::Cancelled || Expired(overall)) break;
    }
    SetLastConnectFailure(failure);
    return false;
}

void TcpClose(TcpSocket& socket) {
    DriverState& d = Driver();
    auto& table = d.tcp;
    auto it = table.find(socket.handle);
    if (socket.handle == d.recentHandle) {
        d.recentHandle = 0;
        d.recent = nullptr;
    }
    if (it != table.end()) {
        WriteSome(*it->second);  // what was gathered goes out if the socket takes it now
        it->second->released = true;
        table.erase(it);
    }
    socket = TcpSocket{};
}

bool TcpOpenTls(uint32_t address, uint16_t port, const std::string& peerName, uint16_t timeout,
                TcpSocket& socket, std::string& failure) {
    return TcpOpenTls(std::vector<Endpoint>{Endpoint::FromIpv4(address, port)}, peerName,
                      timeout, socket, failure);
}

bool TcpOpenTls(const std::vector<Endpoint>& endpoints, const std::string& peerName,
                uint16_t timeout, TcpSocket& socket, std::string& failure) {
    failure.clear();
    if (!TcpOpenAny(endpoints, socket)) {
        failure = "The connection to " + peerName + " cannot be opened: " +
                  ConnectErrorText(LastConnectFailure().error);
        return false;
    }
    auto c = FindTcp(socket.handle);
    if (c && Secure(c, peerName, timeout, failure)) return true;
    TcpClose(socket);
    ConnectFailure why;
    why.error = WaitCancelled() ? ConnectError::Cancelled : ConnectError::Tls;
    why.host = endpoints.front().AddressText();
    why.port = endpoints.front().port;
    why.detail = failure;
    SetLastConnectFailure(why);
    return false;
}

bool TcpStartTls(TcpSocket& socket, const std::string& peerName, uint16_t timeout,
                 std::string& failure) {
    failure.clear();
    auto c = FindTcp(socket.handle);
    bool ready = false;
    if (!c || c->failed) {
        failure = "The connection to " + peerName + " is closed";
    } else if (c->encrypted) {
        failure = "The connection to " + peerName + " is already encrypted";
    } else if (!Flush(c, DeadlineAfter(kDriverTimeout * 1000u))) {
        failure = "The connection to " + peerName + " failed";
    } else {
        // What has reached the socket by now is looked at too, not only what was read.
        Pull(*c);
        if (c->Unread() > 0) {
            failure = "The server " + peerName + " sent more than its reply before encryption";
        } else if (c->peerClosed || c->failed) {
            failure = "The server " + peerName + " closed the connection";
        } else {
            ready = Secure(c, peerName, timeout, failure);
        }
    }
    if (!ready) TcpClose(socket);
    return ready;
}

bool TcpStartCompression(TcpSocket& socket, std::string& failure) {
    failure.clear();
    auto c = FindTcp(socket.handle);
    bool ready = false;
    if (!c || c->failed) {
        failure = "The connection is closed";
    } else if (c->compressed) {
        failure = "The connection is already compressed";
    } else if (!Flush(c, DeadlineAfter(kDriverTimeout * 1000u))) {
        failure = "The connection failed";
    } else {
        Pull(*c);
        if (c->Unread() > 0) {
            // Those bytes were sent before compression began, or are compressed bytes that
            // would now be read as text: either way the dialogue cannot go on.
            failure = "The server sent more than its reply before compression";
        } else if (c->peerClosed || c->failed) {
            failure = "The server closed the connection";
        } else if (auto deflate = MakeDeflateStream(c->stream, failure)) {
            c->stream = std::move(deflate);
            c->compressed = true;
            ready = true;
        }
    }
    if (!ready) TcpClose(socket);
    return ready;
}

bool TcpCompressed(const TcpSocket& socket) {
    auto c = FindTcp(socket.handle);
    return c && c->compressed;
}

bool TcpEncrypted(const TcpSocket& socket) {
    auto c = FindTcp(socket.handle);
    return c && c->encrypted;
}

void TcpStatus(TcpSocket& socket) {
    auto c = FindTcp(socket.handle);
    if (!c) {
        socket.state = 0;
        socket.pending = 0;
        return;
    }
    Pull(*c);
    std::size_t unread = c->Unread();
    socket.pending = static_cast<uint16_t>(unread > 0xFFFF ? 0xFFFF : unread);
    // 7: the server has closed its side; 0: the connection failed.
    socket.state = c->failed ? 0 : c->peerClosed ? 7 : kStateEstablished;
    socket.status = 0;
}

bool TcpConnected(TcpSocket& socket) {
    TcpStatus(socket);
    return socket.state == kStateEstablished || socket.pending > 0;
}

bool TcpReceiveLine(std::string& text, std::size_t capacity, uint16_t timeout, bool& lineEnded,
                    TcpSocket& socket) {
    lineEnded = false;
    TcpConnection* buffered = PeekTcp(socket.handle);
    if (buffered == nullptr || capacity == 0) {
        text.clear();
        return false;
    }
    if (buffered->Unwritten() == 0 && TakeLine(*buffered, text, capacity, lineEnded)) return true;

    auto c = FindTcp(socket.handle);
    // The reply we wait for may depend on lines still gathered here.
    if (!c->failed) WriteSome(*c);
    bool haveDeadline = false;
    uint32_t deadline = 0;
    for (;;) {
        if (TakeLine(*c, text, capacity, lineEnded)) return true;
        if (ReadMore(*c)) continue;
        if (c->peerClosed || c->failed) {
            if (TakeLine(*c, text, capacity, lineEnded)) return true;
            break;
        }
        if (!haveDeadline) {
            deadline = ClockTicks() + timeout;
            haveDeadline = true;
        }
        short events = c->stream->EventsToRead();
        if (c->Unwritten() > 0) events |= c->stream->EventsToWrite();
        const uint64_t receivedBefore = c->received;
        const bool endedBefore = c->peerClosed || c->failed;
        auto progressed = [&] {
            return c->received != receivedBefore || (c->peerClosed || c->failed) != endedBefore;
        };
        short seen =
            WaitFor(c->stream->Descriptor(), events, deadline, &c->released, progressed);
        if (c->released || seen == 0) break;
        if (c->Unwritten() > 0) WriteSome(*c);
    }
    text.clear();
    lineEnded = false;
    return false;
}

bool TcpSendLine(const std::string& text, bool push, bool /*urgent: never set*/,
                 TcpSocket& socket) {
    auto c = FindTcp(socket.handle);
    if (!c || c->failed) return false;
    c->out.append(text);
    c->out.append("\r\n");
    bool sent = true;
    if (push) {
        sent = Flush(c, DeadlineAfter(kDriverTimeout * 1000u));
    } else if (c->Unwritten() >= kGatherLimit) {
        sent = WriteSome(*c);
        // A server that reads nothing must not make us gather without end.
        if (sent && c->Unwritten() >= 4 * kGatherLimit) {
            sent = Flush(c, DeadlineAfter(kDriverTimeout * 1000u));
        }
    }
    return sent && !c->failed;
}

bool UdpOpen(uint32_t address, uint16_t port, UdpSocket& socket) {
    return UdpOpen(Endpoint::FromIpv4(address, port), socket);
}

bool UdpOpen(const Endpoint& endpoint, UdpSocket& socket) {
    if (!endpoint.HasAddress()) return false;
    auto u = std::make_shared<UdpEndpoint>();
    const socklen_t length = ToSocketAddress(endpoint, u->peer);
    u->fd = ::socket(u->peer.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (u->fd < 0) return false;
    // Connected: the kernel then passes on only datagrams from that address and port.
    if (connect(u->fd, reinterpret_cast<sockaddr*>(&u->peer), length) != 0) return false;
    socket.handle = NewHandle();
    Driver().udp[socket.handle] = std::move(u);
    return true;
}

bool UdpSend(const void* data, uint16_t length, UdpSocket& socket) {
    auto u = FindUdp(socket.handle);
    if (!u) return false;
    for (;;) {
        ssize_t n = send(u->fd, data, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        return n == static_cast<ssize_t>(length);
    }
}

bool UdpReceive(void* buffer, uint16_t capacity, uint16_t timeout, uint16_t& length,
                UdpSocket& socket) {
    return UdpReceiveUntil(buffer, capacity, DeadlineAfter(timeout * 1000u), length, socket);
}

bool UdpReceiveUntil(void* buffer, uint16_t capacity, uint32_t deadline, uint16_t& length,
                     UdpSocket& socket) {
    auto u = FindUdp(socket.handle);
    if (!u) return false;
    for (;;) {
        sockaddr_storage from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(u->fd, buffer, capacity, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n >= 0) {
            // The connected socket already filters; this keeps the rule visible.
            if (SameSocketAddress(from, u->peer)) {
                length = static_cast<uint16_t>(n);
                return true;
            }
            continue;
        }
        if (errno == EINTR) continue;
        // ECONNREFUSED: nothing listens there, so nothing will come.
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        short seen = WaitFor(u->fd, POLLIN, deadline, &u->released);
        if (u->released || seen == 0) return false;
    }
}

void UdpClose(UdpSocket& socket) {
    auto& table = Driver().udp;
    auto it = table.find(socket.handle);
    if (it != table.end()) {
        it->second->released = true;
        table.erase(it);
    }
    socket = UdpSocket{};
}

void SetPumpHook(std::function<void()> pump) { Driver().pump = std::move(pump); }

void CallPumpHook() {
    DriverState& d = Driver();
    // A wait that the pump itself starts must not pump again.
    if (!d.pump || d.inPump) return;
    d.inPump = true;
    auto pump = d.pump;  // the pump may replace itself
    pump();
    d.inPump = false;
}

void SetWaitCancelHook(std::function<bool()> cancelled) {
    Driver().cancelled = std::move(cancelled);
}

bool WaitCancelled() {
    const auto& cancelled = Driver().cancelled;
    return cancelled ? cancelled() : false;
}

void WaitUntil(uint32_t deadline) {
    while (!Expired(deadline) && !WaitCancelled()) {
        int left = MillisecondsLeft(deadline);
        poll(nullptr, 0, left < kWaitSliceMs ? left : kWaitSliceMs);
        if (Expired(deadline)) break;
        CallPumpHook();
    }
}

short WaitForDescriptor(int fd, short events, uint32_t deadline) {
    return WaitFor(fd, events, deadline);
}

void SetConnectTimeout(uint32_t seconds) { GetSettings().connectTimeout = seconds; }

uint32_t ConnectTimeout() {
    const uint32_t seconds = GetSettings().connectTimeout;
    return seconds == 0 ? kDriverTimeout : seconds;
}

std::string ConnectErrorText(ConnectError error) {
    switch (error) {
        case ConnectError::None: return "connected";
        case ConnectError::NotConfigured: return "no server is set";
        case ConnectError::UnknownHost: return "unknown host";
        case ConnectError::Refused: return "connection refused";
        case ConnectError::Unreachable: return "host unreachable";
        case ConnectError::TimedOut: return "timed out";
        case ConnectError::Closed: return "connection closed by the server";
        case ConnectError::Tls: return "TLS failure";
        case ConnectError::Cancelled: return "cancelled";
        case ConnectError::Failed: break;
    }
    return "connection failed";
}

std::string ConnectFailureText(const ConnectFailure& failure) {
    std::string text = "cannot connect to " + (failure.host.empty() ? "(no host)" : failure.host);
    if (failure.port != 0) text += " port " + std::to_string(failure.port);
    text += ": " + ConnectErrorText(failure.error);
    if (!failure.detail.empty()) text += " (" + failure.detail + ")";
    return text;
}

const ConnectFailure& LastConnectFailure() { return Driver().lastFailure; }

void SetLastConnectFailure(ConnectFailure failure) { Driver().lastFailure = std::move(failure); }

void ResetDriverForTest() {
    DriverDisconnect();
    SetConnectTimeout(0);
    Driver().lastFailure = {};
    Driver().pump = nullptr;
    Driver().cancelled = nullptr;
    Driver().inPump = false;
    Driver().lastHandle = 0;
}

}  // namespace norvane
