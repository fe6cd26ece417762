// Certificates the user has chosen to trust: the verdict on a certificate that the system
// trust store does not vouch for, the hook that asks the user, and the file that remembers
// the answer per host and port.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace norvane {

// The trust store's file in the mail directory. Each line is "host:port FINGERPRINT": the
// host in lower case as the user configured it, the certificate's SHA-256 fingerprint as
// colon-joined upper-case hex pairs. Lines end in CR LF; LF alone reads as well.
inline constexpr const char* kTrustStoreName = "TRUSTED.TXT";
std::string TrustStorePath();

// The fingerprint remembered for host and port; empty when none is.
std::string TrustedFingerprint(const std::string& host, uint16_t port);
// Remembers fingerprint for host and port in place of any other, rewriting the file
// atomically (mode 0600); false when it could not be written.
bool RememberFingerprint(const std::string& host, uint16_t port, const std::string& fingerprint);

struct CertificateQuestion {
    std::string host;
    uint16_t port = 0;
    std::string reason;  // in words: "the certificate has expired"
    std::string fingerprint;
    bool changed = false;  // another certificate was trusted for this host and port
};

// Asked when a certificate fails; true trusts it for this host and port from now on. The
// default answers false: nothing is ever accepted silently.
bool CertificateHook(const CertificateQuestion& question);
void SetCertificateHook(std::function<bool(const CertificateQuestion&)> hook);

// The verdict after a handshake. problem is empty when the system trust store and the name
// check accepted the certificate. A certificate whose fingerprint is remembered for host and
// port is accepted; any other failing one is put to the hook, and remembered when the hook
// trusts it. false, with refusal set, closes the connection.
bool CertificateAccepted(const std::string& host, uint16_t port, const std::string& problem,
                         const std::string& fingerprint, std::string& refusal);

}  // namespace norvane
