// The trusted-certificate store and the verdict on a failing certificate.
#include "net/certificate_trust.h"

#include <utility>
#include <vector>

#include "core/replace_file.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/text_file.h"

namespace norvane {

namespace {

std::function<bool(const CertificateQuestion&)>& Hook() {
    static std::function<bool(const CertificateQuestion&)> hook;
    return hook;
}

std::string Key(const std::string& host, uint16_t port) {
    return LowerCase(host) + ":" + std::to_string(port);
}

// Fingerprints compare without regard to case or colons, so a line typed in by hand from
// another program's output matches as well.
std::string Normalised(std::string_view fingerprint) {
    std::string out;
    for (char c : fingerprint) {
        if (c != ':') out += c;
    }
    return LowerCase(out);
}

// Every line of the store; an unreadable or missing file is an empty store.
std::vector<std::string> StoreLines() {
    std::vector<std::string> lines;
    TextFileReader reader(kNoLineLimit);
    if (!reader.Open(TrustStorePath())) return lines;
    std::string line;
    while (reader.ReadLine(line)) lines.push_back(line);
    return lines;
}

// The key and fingerprint of a line; false for a line that holds neither.
bool SplitLine(const std::string& line, std::string& key, std::string& fingerprint) {
    std::size_t blank = line.find(' ');
    if (blank == std::string::npos || blank == 0) return false;
    key = LowerCase(line.substr(0, blank));
    std::size_t start = line.find_first_not_of(' ', blank);
    if (start == std::string::npos) return false;
    std::size_t end = line.find_first_of(" \t", start);
    fingerprint = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return true;
}

// The store is rewritten whole through the one replace helper: a complete copy is on disk
// at every moment, and the file is created 0600, as every file guarding a password is.
bool ReplaceStore(const std::vector<std::string>& lines) {
    std::string data;
    for (const std::string& line : lines) data.append(line).append("\r\n");
    return ReplaceFileContents(TrustStorePath(), data);
}

}  // namespace

std::string TrustStorePath() { return GetSettings().mailDir + kTrustStoreName; }

std::string TrustedFingerprint(const std::string& host, uint16_t port) {
    const std::string wanted = Key(host, port);
    std::string key;
    std::string fingerprint;
    for (const std::string& line : StoreLines()) {
        if (SplitLine(line, key, fingerprint) && key == wanted) return fingerprint;
    }
    return {};
}

bool RememberFingerprint(const std::string& host, uint16_t port, const std::string& fingerprint) {
    const std::string wanted = Key(host, port);
    std::vector<std::string> kept;
    std::string key;
    std::string old;
    for (const std::string& line : StoreLines()) {
        // Lines the program did not write (comments, blanks) stay as they are.
        if (SplitLine(line, key, old) && key == wanted) continue;
        kept.push_back(line);
    }
    kept.push_back(wanted + " " + fingerprint);
    return ReplaceStore(kept);
}

bool CertificateHook(const CertificateQuestion& question) {
    auto& hook = Hook();
    return hook ? hook(question) : false;
}

void SetCertificateHook(std::function<bool(const CertificateQuestion&)> hook) {
    Hook() = std::move(hook);
}

bool CertificateAccepted(const std::string& host, uint16_t port, const std::string& problem,
                         const std::string& fingerprint, std::string& refusal) {
    refusal.clear();
    if (problem.empty()) return true;
    if (fingerprint.empty()) {
        refusal = problem;
        return false;
    }
    const std::string remembered = TrustedFingerprint(host, port);
    if (!remembered.empty() && Normalised(remembered) == Normalised(fingerprint)) return true;
    CertificateQuestion question;
    question.host = host;
    question.port = port;
    question.fingerprint = fingerprint;
    question.changed = !remembered.empty();
    question.reason = question.changed
                          ? "the certificate has changed since it was trusted, and " + problem
                          : problem;
    if (!CertificateHook(question)) {
        refusal = question.reason;
        return false;
    }
    // Trusted for this connection even when the store cannot be written; the user is then
    // asked again next time, which is the safe side.
    RememberFingerprint(host, port, fingerprint);
    return true;
}

}  // namespace norvane
