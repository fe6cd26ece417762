// Opening the news session: the connect, the capabilities, TLS, login and compression
// sequence that the first connect and every reconnect run alike, and the one send path that
// answers 480.
#include <string_view>

#include "core/server_choice.h"
#include "core/text.h"
#include "net/line_connection.h"
#include "net/resolver.h"
#include "news/news_session.h"

namespace norvane {

namespace {

// ---- TLS

// The host name the certificate is checked against and SNI names: the host as configured,
// without its ":port", never the address it resolved to.
std::string PeerName(const std::string& host) { return SplitHostPort(host).host; }

// Why the connection could not be protected, in the driver's words when it has them.
std::string TlsProblem(const LineConnection& connection) {
    return connection.SecurityFailure().empty() ? std::string(kTlsFailed)
                                                : connection.SecurityFailure();
}

// ---- Capabilities

constexpr int32_t kCapabilitiesFollow = 101;

// Reads the CAPABILITIES list; an old server that knows no such command (500) lists none.
// False when the connection failed on the way (it is then closed as out of step).
bool ReadCapabilities(NewsSession& session) {
    session.capabilities.clear();
    std::string reply;
    SendCommand(*session.connection, "CAPABILITIES", reply);
    if (reply == kTimeoutReply) return false;
    if (ReplyCode(reply) != kCapabilitiesFollow) return true;
    std::string line;
    for (;;) {
        if (!ReadRawLine(*session.connection, line)) return false;
        if (line == ".") return true;
        session.capabilities.push_back(line);
    }
}

// The arguments of a capability, upper case, or false when the server does not list it.
bool Listed(const NewsSession& session, std::string_view label,
            std::vector<std::string>* arguments = nullptr) {
    for (const std::string& line : session.capabilities) {
        std::string rest = line;
        if (UpperCase(SplitFirstWord(rest)) != label) continue;
        if (arguments != nullptr) {
            arguments->clear();
            for (std::string word = SplitFirstWord(rest); !word.empty();
                 word = SplitFirstWord(rest))
                arguments->push_back(UpperCase(word));
        }
        return true;
    }
    return false;
}

bool ListsAuthinfoUser(const NewsSession& session) {
    std::vector<std::string> arguments;
    if (!Listed(session, "AUTHINFO", &arguments)) return false;
    for (const std::string& argument : arguments)
        if (argument == "USER") return true;
    return false;
}

bool ListsDeflate(const NewsSession& session) {
    std::vector<std::string> arguments;
    if (!Listed(session, "COMPRESS", &arguments)) return false;
    for (const std::string& argument : arguments)
        if (argument == "DEFLATE") return true;
    return false;
}

// ---- Login

// A line end in the user name or password would end the command early and send the
// rest to the server as a command of its own.
bool SendableLogin(const NewsAccount& account) {
    return (account.user + account.password).find_first_of(std::string_view("\r\n\0", 3)) ==
           std::string::npos;
}

// AUTHINFO USER and PASS (RFC 4643). On failure the reply says why in words the user can
// act on; it never holds the password.
bool LogIn(NewsSession& session, std::string& reply) {
    const NewsAccount& account = session.account;
    LineConnection& connection = *session.connection;
    if (session.loginRefused || !SendableLogin(account)) {
        session.loginRefused = true;
        reply = kLoginFailedReply;
        return false;
    }
    if (account.security != NewsSecurity::None && !connection.Encrypted()) {
        reply = kLoginNotEncryptedReply;
        return false;
    }
    SendCommand(connection, "AUTHINFO USER " + account.user, reply);
    int32_t code = ReplyCode(reply);
    if (code == 381) {
        SendCommand(connection, "AUTHINFO PASS " + account.password, reply);
        code = ReplyCode(reply);
    }
    if (code == 281) {
        session.loggedIn = true;
        return true;
    }
    if (code == 483) {
        reply = kEncryptionRequiredReply;
    } else if (reply != kTimeoutReply) {
        // 481, 482, 502 or anything else: the same login would only be refused again.
        session.loginRefused = true;
        reply = kLoginFailedReply;
    }
    return false;
}

void SendNewsCommandAs(NewsSession& session, const std::string& command, std::string& reply,
                       bool shown) {
    std::string shownReply;
    auto send = [&] {
        if (shown) {
            SendCommandShown(*session.connection, command, reply);
            shownReply = reply;
        } else {
            SendCommand(*session.connection, command, reply);
        }
    };
    send();
    // The command goes once more after a login and no further time: a server that asks
    // again after it accepted the login would otherwise be asked for ever.
    if (ReplyCode(reply) == 480 && !session.account.user.empty() && LogIn(session, reply)) send();
    if (ReplyCode(reply) == 483 && reply != kLoginNotEncryptedReply)
        reply = kEncryptionRequiredReply;
    if (shown && reply != shownReply) StatusHook(reply);
}

// ---- The sequence

bool Negotiates(const NewsAccount& account) {
    return account.security != NewsSecurity::None || !account.user.empty();
}

bool Refuse(NewsSession& session, std::string problem) {
    session.problem = std::move(problem);
    session.connection->Close();
    return false;
}

// The connect and the sequence after the greeting, with the session's account.
bool ConnectNews(NewsSession& session, std::string& greeting) {
    greeting.clear();
    session.capabilities.clear();
    session.overview = NewsSession::Overview::Unknown;
    session.loggedIn = false;
    session.problem.clear();
    const NewsAccount& account = session.account;
    NewsEndpoint& endpoint = GetNewsEndpoint();
    // A failed look-up leaves the address of the last one that worked, for the same name
    // only: under a new name the old address is another server.
    session.connectFailure = {};
    const std::string peerName = PeerName(account.host);
    if (peerName != endpoint.resolvedName) {
        endpoint.server = Endpoint::FromIpv4(0, endpoint.server.port);
        endpoint.resolvedName.clear();
        endpoint.addresses.clear();
    }
    const Lookup lookup = ResolveEndpoints(account.host, endpoint.server.port);
    const HostText hostText = ParseHostText(account.host);
    if (lookup.result == LookupResult::Found) {
        endpoint.addresses = lookup.addresses;
        endpoint.server = lookup.addresses.front();
        endpoint.resolvedName = peerName;
    } else if (hostText.hasPort) {
        endpoint.server.port = hostText.port;
        for (Endpoint& e : endpoint.addresses) e.port = hostText.port;
    }
    if (endpoint.addresses.empty() && endpoint.server.HasAddress())
        endpoint.addresses = {endpoint.server};
    // What the user is told names the host as written, not the address it stood for.
    auto failed = [&](ConnectFailure why) {
        if (!lookup.host.empty()) why.host = lookup.host;
        if (why.port == 0) why.port = endpoint.server.port;
        session.connectFailure = std::move(why);
        return false;
    };
    if (endpoint.addresses.empty()) {
        ConnectFailure why;
        why.error = lookup.result == LookupResult::Cancelled ? ConnectError::Cancelled
                    : lookup.host.empty()                    ? ConnectError::NotConfigured
                                                             : ConnectError::UnknownHost;
        return failed(why);
    }
    LineConnection& connection = *session.connection;
    if (account.security == NewsSecurity::Tls) {
        // Implicit TLS: not even the greeting is read in clear.
        if (!connection.OpenTls(endpoint.addresses, peerName)) {
            failed(connection.OpenFailure());
            return Refuse(session, TlsProblem(connection));
        }
    } else if (!connection.Open(endpoint.addresses)) {
        return failed(connection.OpenFailure());
    }
    ConnectFailure closed;
    closed.error = ConnectError::Closed;
    if (!connection.Connected()) return failed(closed);
    bool lineEnded = false;
    // Whatever code the greeting carries, the connection counts as made.
    if (!connection.ReadLine(greeting, kMaxText, lineEnded)) {
        // A server that accepts and then says nothing is not one that hung up.
        closed.error = connection.ReadFailure() == ConnectError::None ? ConnectError::Closed
                                                                      : connection.ReadFailure();
        return failed(closed);
    }
    const int32_t greetingCode = ReplyCode(greeting);
    if (!Negotiates(account) || (greetingCode != 200 && greetingCode != 201)) return true;

    if (!ReadCapabilities(session)) return false;
    // A server that serves peers and readers in one lists MODE-READER until it is told.
    if (Listed(session, "MODE-READER")) {
        std::string reply;
        SendCommand(connection, "MODE READER", reply);
        const int32_t code = ReplyCode(reply);
        if ((code == 200 || code == 201) && !ReadCapabilities(session)) return false;
    }

    if (account.security == NewsSecurity::StartTls && !connection.Encrypted()) {
        // Never on in clear: without the upgrade the connection is closed.
        if (!Listed(session, "STARTTLS")) return Refuse(session, kNoStartTls);
        std::string reply;
        SendCommand(connection, "STARTTLS", reply);
        if (ReplyCode(reply) != 382) return Refuse(session, kTlsFailed);
        if (!connection.StartTls(peerName)) return Refuse(session, TlsProblem(connection));
        // What the server said in clear may have been changed on the way.
        if (!ReadCapabilities(session)) return false;
    }
    if (account.security != NewsSecurity::None && !connection.Encrypted())
        return Refuse(session, kTlsFailed);

    if (!account.user.empty() && ListsAuthinfoUser(session)) {
        std::string reply;
        if (!LogIn(session, reply)) session.problem = AfterFirstWord(reply);
    }
    // After the login, so that the password never passes through the compressor (RFC 8054
    // also lets a server refuse compression before authentication).
    if (account.compress && !connection.OutOfStep() && ListsDeflate(session)) {
        std::string reply;
        SendCommand(connection, "COMPRESS DEFLATE", reply);
        if (reply == kTimeoutReply) return false;
        // Any other answer (403, 502) leaves the connection as it was.
        if (ReplyCode(reply) == 206 && !connection.StartCompression())
            return Refuse(session, connection.SecurityFailure().empty()
                                       ? std::string(kCompressionFailed)
                                       : connection.SecurityFailure());
    }
    return true;
}

}  // namespace

void SetNewsAccount(NewsSession& session, const NewsAccount& account) {
    session.account = account;
    session.loginRefused = false;
}

bool OpenNews(NewsSession& session, const NewsAccount& account, std::string& greeting) {
    SetNewsAccount(session, account);
    return ConnectNews(session, greeting);
}

bool RestoreNewsConnection(NewsSession& session, bool reselectGroup) {
    LineConnection& connection = *session.connection;
    TcpSocket& socket = connection.Socket();
    if (socket.handle == 0 && !connection.OutOfStep()) return false;
    if (socket.handle != 0) {
        TcpStatus(socket);
        if (socket.state == kStateEstablished) return true;
        // What the server left unread before closing (a time-out notice) is of no use now.
        connection.Abandon();
    }
    std::string greeting;
    if (!ConnectNews(session, greeting)) {
        if (!session.problem.empty()) ShowMessageFor(session.problem, 2000);
        return false;
    }
    StatusHook(greeting);
    // The new connection knows nothing of the old one's state, and the command about to be
    // sent relies on it: the group is selected again here, or ARTICLE would be answered
    // with 412.
    if (!reselectGroup || session.currentGroup == nullptr) return true;
    std::string reply;
    SendNewsCommand(session, "GROUP " + session.currentGroup->name, reply);
    return ReplyCode(reply) == 211;
}

void SendNewsCommand(NewsSession& session, const std::string& command, std::string& reply) {
    SendNewsCommandAs(session, command, reply, false);
}

void SendNewsCommandShown(NewsSession& session, const std::string& command, std::string& reply) {
    SendNewsCommandAs(session, command, reply, true);
}

}  // namespace norvane
