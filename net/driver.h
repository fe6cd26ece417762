// The TCP driver: TCP and UDP over the host's non-blocking sockets, the one network
// information record, and the wrappers through which the rest of the program calls it.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/endpoint.h"

namespace norvane {

// Addresses are 4 bytes in network order held in a 32-bit value whose low byte is the
// first octet; 0 means not configured. The local endpoint is the one the last connection
// went out from, and the only one read outside net/.
struct NetInfo {
    Endpoint localEndpoint;
    uint32_t netmask = 0;
    uint32_t gateway = 0;
    uint32_t currentNameServer = 0;
    uint32_t currentTimeServer = 0;
    uint16_t driverWords[3] = {1068, 1048, 60};
    uint16_t segmentSize = 1024;
    uint16_t receiveWindow = 4096;
    uint16_t reserved = 0;
    std::string domainList;  // at most 255 characters
    uint32_t nameServers[4] = {0, 0, 0, 0};
    // A name server given as an IPv6 address takes its slot here; nameServers holds 0 there.
    Endpoint nameServers6[4];
    uint32_t timeServers[4] = {0, 0, 0, 0};
    // No dns or dns-host key: names go to the host's own resolver, not to the stub.
    bool systemResolver = false;
};
NetInfo& GetNetInfo();
void ResetNetInfo();

// The time-out passed to TCP_OPEN and TCP_CLOSE, in seconds.
inline constexpr uint16_t kDriverTimeout = 30;

// How long a connect may take in all, in seconds (the connect-timeout setting; 0 means the
// default). With several addresses each but the last gets at most kAddressConnectSeconds,
// so a dead first address does not use up the time of the live ones after it.
void SetConnectTimeout(uint32_t seconds);
uint32_t ConnectTimeout();
inline constexpr uint32_t kAddressConnectSeconds = 5;

// Why a connection could not be made, as a value the windows can put into words.
enum class ConnectError : uint8_t {
    None,
    NotConfigured,  // no host, or the all-zero address
    UnknownHost,    // the name has no address
    Refused,        // nothing listens on that port
    Unreachable,    // no route to the host or its network
    TimedOut,       // no answer before the connect time-out
    Closed,         // the server ended the connection before its greeting
    Tls,            // the TLS handshake or the certificate failed
    Cancelled,      // the user pressed Cancel
    Failed,         // any other failure of the system
};
struct ConnectFailure {
    ConnectError error = ConnectError::None;
    std::string host;   // as the user wrote it, or the address text
    uint16_t port = 0;
    std::string detail;  // the system's or the TLS layer's words, when they add something
};
// "unknown host", "connection refused", "timed out"...: the reason in words.
std::string ConnectErrorText(ConnectError error);
// "cannot connect to news.example.test port 119: connection refused".
std::string ConnectFailureText(const ConnectFailure& failure);
// The failure of the last TcpOpen / TcpOpenAny / TcpOpenTls (None after a success).
const ConnectFailure& LastConnectFailure();
void SetLastConnectFailure(ConnectFailure failure);

// The socket address of an endpoint, for the few places in net/ that make sockets of their
// own; the length to pass with it.
socklen_t ToSocketAddress(const Endpoint& endpoint, sockaddr_storage& address);

// The state TCP_STATUS reports for an established connection.
inline constexpr uint8_t kStateEstablished = 4;

struct TcpSocket {
    uint16_t handle = 0;
    uint16_t pending = 0;  // bytes received and not yet delivered
    uint8_t state = 0;     // 4: established
    uint8_t status = 0;
};

struct UdpSocket {
    uint16_t handle = 0;
};

// TCP_CONNECT / TCP_DISCONNECT: once at start-up and once at the end of the process.
void DriverConnect();
void DriverDisconnect();
// TCP_PROCESS: background work, called by the frame's timer.
void DriverProcess();

bool StartDriver(const std::string& text);
bool TcpOpen(uint32_t address, uint16_t port, TcpSocket& socket);
// IPv4 or IPv6.
bool TcpOpen(const Endpoint& endpoint, TcpSocket& socket);
// Each address in turn until one answers, within the connect time-out; the failure kept is
// the most telling one (a refusal or a time-out over "unreachable" of another family).
bool TcpOpenAny(const std::vector<Endpoint>& endpoints, TcpSocket& socket);
void TcpClose(TcpSocket& socket);
// TCP_OPEN with TLS from the first byte. The handshake runs in the sliced waits (pump and
// cancel hook between slices) and ends after timeout clock ticks; then the certificate
// verdict (net/certificate_trust.h) for peerName and port. On any failure the connection
// is closed before a byte of the protocol has gone out, and failure says why in words.
bool TcpOpenTls(uint32_t address, uint16_t port, const std::string& peerName, uint16_t timeout,
                TcpSocket& socket, std::string& failure);
bool TcpOpenTls(const std::vector<Endpoint>& endpoints, const std::string& peerName,
                uint16_t timeout, TcpSocket& socket, std::string& failure);
// The same upgrade in place on an open plain connection, after the server's yes to
// STARTTLS or STLS. Refused while received bytes are still unread: whatever came after the
// reply was sent in clear and would be taken for the server's first encrypted words. Any
// failure closes the connection: a connection meant to be encrypted never goes on in clear.
bool TcpStartTls(TcpSocket& socket, const std::string& peerName, uint16_t timeout,
                 std::string& failure);
// True once a handshake and the certificate verdict succeeded on the connection.
bool TcpEncrypted(const TcpSocket& socket);
// Puts raw deflate (RFC 8054) both ways under the open connection, after the server's 206
// to COMPRESS DEFLATE; above TLS when the connection is encrypted. Refused while received
// bytes are unread; any failure closes the connection, since the server compresses from here.
bool TcpStartCompression(TcpSocket& socket, std::string& failure);
bool TcpCompressed(const TcpSocket& socket);
void TcpStatus(TcpSocket& socket);
bool TcpConnected(TcpSocket& socket);
// At most one line, without its line end, at most capacity bytes; timeout in clock ticks.
// A longer line comes in pieces, lineEnded false for all but the last.
bool TcpReceiveLine(std::string& text, std::size_t capacity, uint16_t timeout, bool& lineEnded,
                    TcpSocket& socket);
bool TcpSendLine(const std::string& text, bool push, bool urgent, TcpSocket& socket);

bool UdpOpen(uint32_t address, uint16_t port, UdpSocket& socket);
// The same to an IPv4 or IPv6 endpoint (a name server given as [v6]).
bool UdpOpen(const Endpoint& endpoint, UdpSocket& socket);
bool UdpSend(const void* data, uint16_t length, UdpSocket& socket);
// timeout in seconds; one datagram per call.
bool UdpReceive(void* buffer, uint16_t capacity, uint16_t timeout, uint16_t& length,
                UdpSocket& socket);
// The same until a deadline in clock ticks, for callers that go on waiting after a datagram
// they cannot use.
bool UdpReceiveUntil(void* buffer, uint16_t capacity, uint32_t deadline, uint16_t& length,
                     UdpSocket& socket);
void UdpClose(UdpSocket& socket);

// Called between the ~20 ms slices of every wait, so the UI can process events.
void SetPumpHook(std::function<void()> pump);
void CallPumpHook();
inline constexpr int kWaitSliceMs = 20;
// A sliced wait until the deadline (clock ticks), calling the pump hook between slices.
void WaitUntil(uint32_t deadline);
// Asked before every slice of every wait (TCP, UDP, WaitUntil): true ends the wait as if its
// time had run out, so a Cancel reaches any transfer. The line connection's cancel hook.
void SetWaitCancelHook(std::function<bool()> cancelled);
bool WaitCancelled();
// A sliced wait for events on a descriptor of one's own (the resolver's TCP exchange, the
// wake-up of a background look-up): the events seen, 0 on time-out or Cancel.
short WaitForDescriptor(int fd, short events, uint32_t deadline);

// Closes every connection and endpoint and restores the default pump hook.
void ResetDriverForTest();

}  // namespace norvane
