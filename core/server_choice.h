// Which host, port and security a connection to each of the three servers uses, from the
// host texts ("host" or "host:port") and the security settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvane {

enum class ServerKind { kNews, kPop3, kSmtp };
// none: clear text as always; starttls: the protocol's upgrade, never continuing in clear;
// tls: TLS from the first byte.
enum class Security { kNone, kStartTls, kTls };

struct HostPort {
    std::string host;   // without brackets for an address literal "[::1]"
    uint16_t port = 0;  // 0: the text names no port
};
// The host part ends at the first ':' ("[...]" for an IPv6 address), as the name look-up
// reads it; the port is the digits after that ':'.
HostPort SplitHostPort(std::string_view text);

// A security setting's text (blanks and case already taken out by the settings line):
// empty is no setting; an unknown word counts as tls, so a mistyped choice never sends a
// password in clear.
std::optional<Security> ParseSecurity(std::string_view value);
std::string_view SecurityName(Security security);

// Without a security setting: tls on the port of implicit TLS (563, 995, 465), else none,
// so settings from before security existed connect as they always did.
Security SecurityWhenAbsent(ServerKind kind, uint16_t configuredPort);
// 119/563 for news, 110/995 for POP3, 25 (none), 587 (starttls), 465 (tls) for SMTP.
uint16_t DefaultPort(ServerKind kind, Security security);

struct ServerChoice {
    std::string host;  // the configured name, for the look-up, SNI and the certificate check
    uint16_t port = 0;
    Security security = Security::kNone;
};
ServerChoice ChooseServer(ServerKind kind, std::string_view hostText,
                          std::string_view securityText);
// The same from the settings record (nntp-host and nntp-security, and so on).
ServerChoice ChooseServer(ServerKind kind);

}  // namespace norvane
