// The TLS byte stream: OpenSSL over a connected non-blocking socket, with the handshake
// left to the driver so that it can run inside the driver's sliced waits.
#pragma once

#include <memory>
#include <string>

#include "net/byte_stream.h"

namespace norvane {

enum class HandshakeState { Done, WantRead, WantWrite, Failed };

class TlsStream : public ByteStream {
public:
    // One more step of the handshake; Read and Write report WouldBlock until it is Done.
    virtual HandshakeState Handshake() = 0;
    // After a handshake that failed: why, in words.
    virtual std::string Failure() const = 0;
    // After the handshake: why the certificate cannot be trusted by the trust store and the
    // peer name alone, in words; empty when it can.
    virtual std::string CertificateProblem() const = 0;
    // The SHA-256 fingerprint of the server's certificate: upper-case hex pairs joined by
    // colons, as `openssl x509 -fingerprint -sha256` prints it.
    virtual std::string Fingerprint() const = 0;
};

// Takes over the plain stream (and with it the socket) when it succeeds. peerName is the host the
// user configured: sent as SNI and checked against the certificate (an address literal, bare or in
// brackets, against its IP addresses). Null, with failure set and plain left as it was, when TLS
// cannot be set up.
std::unique_ptr<TlsStream> MakeTlsStream(std::unique_ptr<ByteStream>& plain,
                                         const std::string& peerName, std::string& failure);

}  // namespace norvane
