// The TLS byte stream over OpenSSL 3. OpenSSL is used here and nowhere above net/.
#include "net/tls_stream.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <cerrno>
#include <cstring>

namespace norvane {

namespace {

// The first error OpenSSL queued, in its own words, or fallback.
std::string QueuedError(const std::string& fallback) {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return fallback;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    // "error:0A00010B:SSL routines::wrong version number": the last part says it.
    std::string words = text;
    std::size_t colon = words.rfind(':');
    return colon == std::string::npos ? words : words.substr(colon + 1);
}

std::string VerifyErrorInWords(long code, const std::string& peerName) {
    switch (code) {
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
            return "the certificate is self-signed";
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            return "the certificate was issued by an unknown authority";
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return "the certificate has expired";
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return "the certificate is not valid yet";
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return "the certificate is not for " + peerName;
        default:
            return std::string("the certificate cannot be verified: ") +
                   X509_verify_cert_error_string(code);
    }
}

// An address literal as the certificate's IP addresses hold it; empty for a host name.
std::string AddressLiteral(const std::string& peerName) {
    std::string bare = peerName;
    if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') {
        bare = bare.substr(1, bare.size() - 2);
    }
    unsigned char buffer[16];
    if (inet_pton(AF_INET, bare.c_str(), buffer) == 1) return bare;
    if (inet_pton(AF_INET6, bare.c_str(), buffer) == 1) return bare;
    return {};
}

// OpenSSL reads and writes through the plain stream rather than the socket itself: the
// plain stream sends with MSG_NOSIGNAL, so a server that hung up cannot kill the program
// with SIGPIPE, and TLS stays a layer over a stream instead of a second owner of the socket.
int PlainWrite(BIO* bio, const char* data, int length) {
    auto* plain = static_cast<ByteStream*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    IoResult r = plain->Write(data, static_cast<std::size_t>(length));
    if (r.status == IoStatus::Done) return static_cast<int>(r.bytes);
    if (r.status == IoStatus::WouldBlock) BIO_set_retry_write(bio);
    return -1;
}

int PlainRead(BIO* bio, char* buffer, int capacity) {
    auto* plain = static_cast<ByteStream*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    IoResult r = plain->Read(buffer, static_cast<std::size_t>(capacity));
    switch (r.status) {
        case IoStatus::Done:
            return static_cast<int>(r.bytes);
        case IoStatus::WouldBlock:
            BIO_set_retry_read(bio);
            return -1;
        case IoStatus::Closed:
            return 0;
        case IoStatus::Failed:
            break;
    }
    return -1;
}

long PlainControl(BIO* /*bio*/, int command, long /*number*/, void* /*pointer*/) {
    // Every write goes straight to the socket: there is nothing to flush.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

BIO_METHOD* PlainMethod() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "norvane plain");
        if (m != nullptr) {
            BIO_meth_set_write(m, PlainWrite);
            BIO_meth_set_read(m, PlainRead);
            BIO_meth_set_ctrl(m, PlainControl);
        }
        return m;
    }();
    return method;
}

class OpenSslStream final : public TlsStream {
public:
    OpenSslStream(std::unique_ptr<ByteStream> plain, SSL* ssl, std::string peerName)
        : plain_(std::move(plain)), ssl_(ssl), peerName_(std::move(peerName)) {}
    ~OpenSslStream() override {
        // A courtesy close_notify; never waited for, and never after a failure, where
        // OpenSSL must not be asked to write again.
        if (established_ && !broken_) SSL_shutdown(ssl_);
        SSL_free(ssl_);
        ERR_clear_error();
    }
    OpenSslStream(const OpenSslStream&) = delete;
    OpenSslStream& operator=(const OpenSslStream&) = delete;

    HandshakeState Handshake() override {
        if (established_) return HandshakeState::Done;
        if (broken_) return HandshakeState::Failed;
        ERR_clear_error();
        errno = 0;
        int r = SSL_connect(ssl_);
        if (r == 1) {
            established_ = true;
            return HandshakeState::Done;
        }
        switch (SSL_get_error(ssl_, r)) {
            case SSL_ERROR_WANT_READ:
                return HandshakeState::WantRead;
            case SSL_ERROR_WANT_WRITE:
                return HandshakeState::WantWrite;
            case SSL_ERROR_SYSCALL:
                broken_ = true;
                failure_ = QueuedError(errno != 0 ? std::strerror(errno)
                                                  : "the server closed the connection");
                return HandshakeState::Failed;
            default:
                broken_ = true;
                failure_ = QueuedError("the TLS handshake failed");
                return HandshakeState::Failed;
        }
    }

    std::string Failure() const override { return failure_; }

    std::string CertificateProblem() const override {
        X509* cert = SSL_get0_peer_certificate(ssl_);
        if (cert == nullptr) return "the server sent no certificate";
        long code = SSL_get_verify_result(ssl_);
        return code == X509_V_OK ? std::string() : VerifyErrorInWords(code, peerName_);
    }

    std::string Fingerprint() const override {
        X509* cert = SSL_get0_peer_certificate(ssl_);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (cert == nullptr || X509_digest(cert, EVP_sha256(), digest, &length) != 1) return {};
        static const char* kHex = "0123456789ABCDEF";
        std::string text;
        for (unsigned int i = 0; i < length; ++i) {
            if (i > 0) text += ':';
            text += kHex[digest[i] >> 4];
            text += kHex[digest[i] & 15];
        }
        return text;
    }

    IoResult Read(char* buffer, std::size_t capacity) override {
        if (!established_ || broken_) return {broken_ ? IoStatus::Failed : IoStatus::WouldBlock};
        readWantsWrite_ = false;
        std::size_t total = 0;
        // With read-ahead OpenSSL may hold bytes the socket no longer shows to poll(), so a
        // read goes on until OpenSSL itself has to wait.
        while (total < capacity) {
            std::size_t n = 0;
            ERR_clear_error();
            if (SSL_read_ex(ssl_, buffer + total, capacity - total, &n) == 1) {
                total += n;
                continue;
            }
            IoStatus status = Ended(SSL_get_error(ssl_, 0), true);
            // What came before an end or a failure is delivered first; the next read
            // reports the end.
            if (total > 0) break;
            return {status};
        }
        return {IoStatus::Done, total};
    }

    IoResult Write(const char* data, std::size_t length) override {
        if (!established_ || broken_) return {broken_ ? IoStatus::Failed : IoStatus::WouldBlock};
        if (length == 0) return {IoStatus::Done, 0};
        writeWantsRead_ = false;
        std::size_t n = 0;
        ERR_clear_error();
        if (SSL_write_ex(ssl_, data, length, &n) == 1) return {IoStatus::Done, n};
        IoStatus status = Ended(SSL_get_error(ssl_, 0), false);
        // A write never sees a clean end: the server is gone while we still speak.
        return {status == IoStatus::Closed ? IoStatus::Failed : status};
    }

    int Descriptor() const override { return plain_->Descriptor(); }
    short EventsToRead() const override { return readWantsWrite_ ? POLLOUT : POLLIN; }
    short EventsToWrite() const override { return writeWantsRead_ ? POLLIN : POLLOUT; }

private:
    // What an unfinished read or write means. OpenSSL may first have to move bytes the
    // other way (a key update), and then the wait must poll for that direction.
    IoStatus Ended(int error, bool reading) {
        switch (error) {
            case SSL_ERROR_WANT_READ:
                if (!reading) writeWantsRead_ = true;
                return IoStatus::WouldBlock;
            case SSL_ERROR_WANT_WRITE:
                if (reading) readWantsWrite_ = true;
                return IoStatus::WouldBlock;
            case SSL_ERROR_ZERO_RETURN:
                return IoStatus::Closed;
            default:
                broken_ = true;
                ERR_clear_error();
                return IoStatus::Failed;
        }
    }

    std::unique_ptr<ByteStream> plain_;
    SSL* ssl_;
    std::string peerName_;
    std::string failure_;
    bool established_ = false;
    bool broken_ = false;
    bool readWantsWrite_ = false;
    bool writeWantsRead_ = false;
};

}  // namespace

std::unique_ptr<TlsStream> MakeTlsStream(std::unique_ptr<ByteStream>& plain,
                                         const std::string& peerName, std::string& failure) {
    // A context per connection: it reads the trust store afresh, so SSL_CERT_FILE and a
    // store updated while the program runs are seen by the next connection.
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr) {
        failure = QueuedError("TLS cannot be set up");
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(context);
    // The verdict on the certificate is ours (net/certificate_trust.h): the handshake
    // finishes, and the connection is closed before any protocol byte when it fails.
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    // The driver retries a write from a buffer that may have moved and takes part-writes.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Many news and mail servers hang up after QUIT without a close_notify; the line
    // protocols end their own replies, so that end is an end, not an attack.
    SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
    // Read-ahead into a buffer of several records takes a long transfer in few system
    // calls; AES-128-GCM first, as browsers order it, for its speed at no loss that matters.
    SSL_CTX_set_read_ahead(context, 1);
    SSL_CTX_set_default_read_buffer_len(context, 64 * 1024);
    SSL_CTX_set_ciphersuites(context,
                             "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:"
                             "TLS_CHACHA20_POLY1305_SHA256");
    SSL* ssl = SSL_new(context);
    SSL_CTX_free(context);  // the connection holds its own reference
    if (ssl == nullptr) {
        failure = QueuedError("TLS cannot be set up");
        return nullptr;
    }
    const std::string address = AddressLiteral(peerName);
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    bool named = false;
    if (!address.empty()) {
        // No SNI for an address: RFC 6066 allows host names only.
        named = X509_VERIFY_PARAM_set1_ip_asc(param, address.c_str()) == 1;
    } else {
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        named = !peerName.empty() && X509_VERIFY_PARAM_set1_host(param, peerName.c_str(), 0) == 1 &&
                SSL_set_tlsext_host_name(ssl, peerName.c_str()) == 1;
    }
    BIO* bio = named && PlainMethod() != nullptr ? BIO_new(PlainMethod()) : nullptr;
    if (bio == nullptr) {
        failure = named ? QueuedError("TLS cannot be set up")
                        : "the host name " + peerName + " cannot be checked";
        SSL_free(ssl);
        return nullptr;
    }
    BIO_set_data(bio, plain.get());
    BIO_set_init(bio, 1);
    SSL_set_bio(ssl, bio, bio);  // the connection owns the BIO from here
    ERR_clear_error();
    return std::make_unique<OpenSslStream>(std::move(plain), ssl, peerName);
}

}  // namespace norvane
