// The effective host, port and security of each server.
#include "core/server_choice.h"

#include "core/settings.h"

namespace norvane {

// The colon found here decides the port: it stays npos when the text names none, and the port is
// then left at 0. "[::1]:563" gives host "::1" and port 563, since inside brackets the address's
// own colons are skipped.
HostPort SplitHostPort(std::string_view text) {
    HostPort result;
    std::size_t colon = std::string_view::npos;
    if (!text.empty() && text[0] == '[') {
        const std::size_t close = text.find(']');
        if (close != std::string_view::npos) {
            result.host = std::string(text.substr(1, close - 1));
            if (close + 1 < text.size() && text[close + 1] == ':') colon = close + 1;
        } else {
            // Without a closing bracket the whole text stays the host, bracket included, and no
            // port is read.
            result.host = std::string(text);
        }
    } else {
        colon = text.find(':');
        result.host = std::string(text.substr(0, colon));
    }
    if (colon == std::string_view::npos) return result;
    uint32_t port = 0;
    // Reading stops at the first character that is no digit, so "host:119x" gives 119 and "host:"
    // gives 0, the same as no port.
    for (std::size_t at = colon + 1; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        port = port * 10 + static_cast<uint32_t>(text[at] - '0');
        // Checked after every digit, so the sum never exceeds 655359 and cannot wrap its 32 bits,
        // however long the number.
        if (port > 65535) return result;  // no port at all rather than a wrapped one
    }
    result.port = static_cast<uint16_t>(port);
    return result;
}

std::optional<Security> ParseSecurity(std::string_view value) {
    if (value.empty()) return std::nullopt;
    if (value == "none") return Security::kNone;
    if (value == "starttls") return Security::kStartTls;
    return Security::kTls;
}

std::string_view SecurityName(Security security) {
    switch (security) {
        case Security::kNone:
            return "none";
        case Security::kStartTls:
            return "starttls";
        case Security::kTls:
            break;
    }
    return "tls";
}

Security SecurityWhenAbsent(ServerKind kind, uint16_t configuredPort) {
    // A port of 0 matches no default and so gives none. STARTTLS is never inferred: SMTP on 587
    // without a setting also gives none.
    return configuredPort == DefaultPort(kind, Security::kTls) ? Security::kTls : Security::kNone;
}

uint16_t DefaultPort(ServerKind kind, Security security) {
    // STARTTLS begins on the clear-text port, so for news and POP3 it counts as not tls here; only
    // SMTP has a third port.
    const bool tls = security == Security::kTls;
    switch (kind) {
        case ServerKind::kNews:
            return tls ? 563 : 119;
        case ServerKind::kPop3:
            return tls ? 995 : 110;
        case ServerKind::kSmtp:
            break;
    }
    return tls ? 465 : security == Security::kStartTls ? 587 : 25;
}

ServerChoice ChooseServer(ServerKind kind, std::string_view hostText,
                          std::string_view securityText) {
    HostPort hostPort = SplitHostPort(hostText);
    ServerChoice choice;
    // Security comes before the port, because a missing port is filled in from it: news with
    // "host" and no setting gives none and 119, with "tls" 563. A port in the text always wins.
    choice.security = ParseSecurity(securityText).value_or(SecurityWhenAbsent(kind, hostPort.port));
    choice.port = hostPort.port != 0 ? hostPort.port : DefaultPort(kind, choice.security);
    choice.host = std::move(hostPort.host);
    return choice;
}

ServerChoice ChooseServer(ServerKind kind) {
    const Settings& s = GetSettings();
    switch (kind) {
        case ServerKind::kNews:
            return ChooseServer(kind, s.nntpHost, s.nntpSecurity);
        case ServerKind::kPop3:
            return ChooseServer(kind, s.popHost, s.popSecurity);
        case ServerKind::kSmtp:
            break;
    }
    return ChooseServer(kind, s.smtpHost, s.smtpSecurity);
}

}  // namespace norvane
