// SMTP sending: HELO, MAIL FROM, one RCPT TO per recipient, DATA with the header block,
// the composed text and the signature, dot-stuffed, copied to POST.LOG when it exists.
// With security or a login: EHLO (HELO when it is not known), STARTTLS, AUTH.
#include "mail/smtp.h"

#include <vector>

#include "core/text.h"
#include "core/text_file.h"
#include "message/address.h"
#include "message/header_lines.h"
#include "message/message_id.h"
#include "message/mime_encode.h"
#include "net/data_block.h"
#include "net/date_stamp.h"
#include "net/driver.h"
#include "net/line_connection.h"
#include "net/resolver.h"
#include "net/sasl.h"

namespace norvane {

namespace {

bool SendCommandExpect(LineConnection& connection, const std::string& command, int32_t code) {
    std::string reply;
    SendCommandShown(connection, command, reply);
    return ReplyCode(reply) == code;
}

// One RCPT TO per address of the list; false at the first refusal.
bool SendRecipients(LineConnection& connection, const AddressList& list) {
    for (const Mailbox& mailbox : list.mailboxes) {
        if (!SendCommandExpect(connection, "RCPT TO:<" + mailbox.address + ">", 250)) {
            return false;
        }
    }
    return true;
}

// A server that never ends a reply of continuation lines must not hold the sending.
constexpr int kMaxReplyLines = 100;

// A reply of one or more lines ("250-..." lines up to a "250 ..." line): reply is the last
// line, lines gets every one.
void ReadLongReply(LineConnection& connection, std::string& reply,
                   std::vector<std::string>& lines) {
    lines.clear();
    for (int i = 0; i < kMaxReplyLines; ++i) {
        ReadReply(connection, reply);
        lines.push_back(reply);
        if (reply.size() < 4 || reply[3] != '-') return;
    }
    connection.Abandon();
    reply = kTimeoutReply;
}

// What the server said it can do in its EHLO reply; HELO leaves it all false.
struct Extensions {
    bool startTls = false;
    bool auth = false;
    bool eightBitMime = false;   // 8-bit body lines may go as they are (RFC 6152)
    std::string authMechanisms;  // as listed after AUTH, blank-separated
};

Extensions ReadExtensions(const std::vector<std::string>& lines) {
    Extensions extensions;
    // The first line names the server; the keywords follow, one a line.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].size() < 4) continue;
        const std::string line = UpperCase(lines[i].substr(4));
        if (line == "STARTTLS" || line.rfind("STARTTLS ", 0) == 0) extensions.startTls = true;
        if (line == "8BITMIME" || line.rfind("8BITMIME ", 0) == 0) extensions.eightBitMime = true;
        // "AUTH=" is how servers before RFC 2554 was final list their mechanisms.
        if (line.rfind("AUTH ", 0) == 0 || line.rfind("AUTH=", 0) == 0) {
            extensions.auth = true;
            if (!extensions.authMechanisms.empty()) extensions.authMechanisms += ' ';
            extensions.authMechanisms += line.substr(5);
        }
    }
    return extensions;
}

// EHLO, or HELO after a server that does not know EHLO (500, 502).
bool Hello(LineConnection& connection, const std::string& localName, Extensions& extensions) {
    const std::string command = "EHLO " + localName;
    StatusHook(command);
    connection.WriteLine(command, true);
    std::string reply;
    std::vector<std::string> lines;
    ReadLongReply(connection, reply, lines);
    StatusHook(reply);
    extensions = Extensions{};
    const int32_t code = ReplyCode(reply);
    if (code == 250) {
        extensions = ReadExtensions(lines);
        return true;
    }
    return (code == 500 || code == 502) && SendCommandExpect(connection, "HELO " + localName, 250);
}

// A line break would end the AUTH line early and start a command of its own; a NUL moves
// the boundaries of PLAIN.
bool CredentialsSendable(const Credentials& credentials) {
    for (const std::string* part : {&credentials.user, &credentials.password}) {
        if (part->find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return false;
    }
    return true;
}

// AUTH with PLAIN, or LOGIN when that is all the server offers. The lines that carry the
// login go out unshown; only the mechanism and the final reply reach the status line.
bool Authenticate(LineConnection& connection, const Credentials& credentials,
                  const std::string& offered, const std::string& peer, std::string& failure) {
    const SaslMechanism mechanism = ChooseSaslMechanism(offered);
    std::string line;
    SaslExchange exchange(kSmtpSasl, mechanism, credentials);
    if (!exchange.Start(line)) {
        failure =
            "The SMTP server " + peer + " offers no login this program can use (" + offered + ")";
        return false;
    }
    StatusHook("AUTH " + std::string(SaslMechanismName(mechanism)));
    // PLAIN takes one turn, LOGIN three; a server that goes on asking is cancelled.
    for (int turn = 0; turn < 5; ++turn) {
        std::string reply;
        SendCommand(connection, line, reply);
        switch (exchange.Answer(reply, line)) {
            case SaslExchange::Outcome::kSend:
                continue;
            case SaslExchange::Outcome::kSucceeded:
                StatusHook(reply);
                return true;
            case SaslExchange::Outcome::kFailed:
                break;
        }
        StatusHook(reply);
        failure =
            ReplyCode(reply) == 535
                ? "The SMTP server " + peer + " refused the user name or password (" + reply + ")"
                : "The SMTP server " + peer + " did not accept the login (" + reply + ")";
        return false;
    }
    failure = "The SMTP server " + peer + " did not finish the login";
    return false;
}

// After the greeting, for a relay with security or a login: EHLO, STARTTLS and EHLO again,
// AUTH. Under starttls nothing goes on in clear, and no login is sent before TLS.
bool ExtendedHello(LineConnection& connection, const SmtpRelay& relay, const std::string& peer,
                   const std::string& localName, Extensions& extensions, std::string& failure) {
    if (!Hello(connection, localName, extensions)) return false;
    if (relay.security == Security::kStartTls) {
        if (!extensions.startTls) {
            failure = "The SMTP server " + peer +
                      " does not offer STARTTLS, and the mail is not sent in clear";
            return false;
        }
        std::string reply;
        SendCommandShown(connection, "STARTTLS", reply);
        if (ReplyCode(reply) != 220) {
            failure = "The SMTP server " + peer + " refused STARTTLS (" + reply +
                      "), and the mail is not sent in clear";
            return false;
        }
        if (!connection.StartTls(peer)) {
            failure = connection.SecurityFailure();
            return false;
        }
        // What the server offered in clear may have been changed on the way (RFC 3207).
        if (!Hello(connection, localName, extensions)) return false;
    }
    if (relay.credentials.Empty()) return true;
    if (relay.security != Security::kNone && !connection.Encrypted()) {
        failure = "The connection to " + peer + " is not encrypted";
        return false;
    }
    // A server that asks for no login takes the mail without one.
    if (!extensions.auth) return true;
    return Authenticate(connection, relay.credentials, extensions.authMechanisms, peer, failure);
}

// The lines of a file up to its end or a read error; false when it cannot be opened.
bool ReadFileLines(const std::string& path, std::vector<std::string>& lines) {
    TextFileReader reader;
    if (!reader.Open(path)) return false;
    std::string line;
    while (reader.ReadLine(line)) lines.push_back(line);
    return true;
}

// A header line, folded where it carries encoded words.
void SendHeader(DataBlockSender& data, const std::string& line) {
    const bool encoded = line.find("=?") != std::string::npos;
    for (const std::string& piece :
         FoldHeaderLine(line, encoded ? kEncodedLineWidth : kHeaderLineLimit)) {
        data.Line(piece);
    }
}

}  // namespace

SmtpServer& GetSmtpServer() {
    static SmtpServer server;
    return server;
}

void ResetSmtpServer() { GetSmtpServer() = SmtpServer{}; }

SendFields& GetSendFields() {
    static SendFields fields;
    return fields;
}

void ResetSendFields() { GetSendFields() = SendFields{}; }

bool SendMail(const SmtpRelay& relay, SmtpServer& server, const MailSender& from,
              const SendFields& fields, const std::string& bodyFile, bool withSignature,
              std::string* failure) {
    std::string unused;
    std::string& why = failure != nullptr ? *failure : unused;
    why.clear();
    server.connectFailure = {};
    if (!CredentialsSendable(relay.credentials)) {
        why = "The SMTP user name or password holds a line break or NUL and cannot be sent";
        return false;
    }
    // The plain dialogue of old, unless security or a login asks for the extended one.
    const bool extended = relay.security != Security::kNone || !relay.credentials.Empty();
    const HostPort hostPort = SplitHostPort(relay.host);
    const std::string& peer = hostPort.host;

    // Texts that reach commands and header lines come partly from articles and mail of
    // others; a line end inside one would start a command or header of its own.
    const std::string to = BlankLineBreaks(fields.to);
    const std::string subject = BlankLineBreaks(fields.subject);
    const std::string ccTyped = BlankLineBreaks(fields.cc);
    const std::string cc = RemoveBlanks(ccTyped);
    const std::string sender = SenderLine(from.user, from.site, from.fullName);

    // A list that is not all addresses stops the mail before the server is asked, so the
    // user can mend it in the window and send again.
    const AddressList toList = ParseAddressList(to);
    const AddressList ccList = ParseAddressList(ccTyped);
    for (const AddressList* list : {&toList, &ccList}) {
        if (!list->Ok()) {
            why = BadAddressMessage(list->bad);
            StatusHook(why);
            return false;
        }
    }

    // The text is read before the dialogue: whether it is ASCII decides the MAIL FROM line.
    std::vector<std::string> text;
    if (!ReadFileLines(bodyFile, text)) {
        // A mail without the text the user wrote would be sent as if it were whole.
        why = kUnreadableText;
        StatusHook(why);
        return false;
    }
    if (withSignature && !from.signatureFile.empty() && FileExists(from.signatureFile)) {
        // Written with any editor: an old Latin-1 signature goes out as the UTF-8 the
        // charset label says.
        for (std::string& line : ReadUtf8TextLines(from.signatureFile))
            text.push_back(std::move(line));
    }

    StatusHook("Connecting to SMTP host");
    LineConnection connection;
    // Submission (587) and implicit TLS (465) have ports of their own; without security
    // the port stays the one given last, 25 at first.
    uint16_t port = server.endpoint.port;
    if (hostPort.port != 0) {
        port = hostPort.port;
    } else if (relay.security != Security::kNone) {
        port = DefaultPort(ServerKind::kSmtp, relay.security);
    }
    // A failed look-up falls back on the kept address only for the server it was found
    // for; another name, port or security may be another server altogether.
    if (LowerCase(server.host) != LowerCase(peer) || server.security != relay.security ||
        server.endpoint.port != port) {
        server.endpoint = Endpoint{.port = port};
        server.host.clear();
    }
    const Lookup lookup = ResolveEndpoints(relay.host, port);
    if (lookup.result == LookupResult::Found) {
        server.endpoint = lookup.addresses.front();
        server.host = peer;
        server.security = relay.security;
    }
    StatusHook("SMTP Host is " + relay.host + " (" + server.endpoint.AddressText() + ")");
    // The host and port in the user's words, for the box that says why nothing was sent.
    auto unreachable = [&](ConnectFailure failure) {
        failure.host = peer.empty() ? lookup.host : peer;
        if (failure.port == 0)
            failure.port = hostPort.port != 0 ? hostPort.port : server.endpoint.port;
        server.connectFailure = failure;
        return failure;
    };
    if (!server.endpoint.HasAddress()) {
        ConnectFailure failure;
        failure.error = lookup.result == LookupResult::Cancelled ? ConnectError::Cancelled
                        : peer.empty()                           ? ConnectError::NotConfigured
                                                                 : ConnectError::UnknownHost;
        unreachable(failure);
        return false;
    }
    const std::vector<Endpoint> addresses =
        lookup.result == LookupResult::Found ? lookup.addresses
                                             : std::vector<Endpoint>{server.endpoint};
    if (relay.security == Security::kTls) {
        if (!connection.OpenTls(addresses, peer)) {
            why = connection.SecurityFailure();
            unreachable(connection.OpenFailure());
            return false;
        }
    } else if (!connection.Open(addresses)) {
        why = ConnectFailureText(unreachable(connection.OpenFailure()));
        return false;
    }

    // The local address is the one this connection goes out from.
    const Endpoint local = GetNetInfo().localEndpoint;
    std::string localName;
    if (!AddressToName(local, localName)) localName = GreetingAddress(local);

    std::string reply;
    Extensions extensions;
    bool ok = connection.Connected();
    if (ok) {
        if (extended) {
            // RFC 5321 lets the greeting run over several lines.
            std::vector<std::string> lines;
            ReadLongReply(connection, reply, lines);
            StatusHook(lines.front());
        } else {
            ReadReply(connection, reply);
            StatusHook(reply);
        }
        ok = ReplyCode(reply) == 220;
        // No greeting at all (a silent server, or one that hung up) is a connection that
        // was never made, told like a refused one; a greeting with another code is the
        // server's own answer, already on the status line.
        if (!ok && connection.ReadFailure() != ConnectError::None) {
            ConnectFailure failure;
            failure.error = connection.ReadFailure();
            why = ConnectFailureText(unreachable(failure));
        }
    } else {
        ConnectFailure failure;
        failure.error = ConnectError::Closed;
        why = ConnectFailureText(unreachable(failure));
    }
    if (extended) {
        ok = ok && ExtendedHello(connection, relay, peer, localName, extensions, why);
    } else {
        ok = ok && SendCommandExpect(connection, "HELO " + localName, 250);
    }
    // After HELO nothing is known of the server, so 8-bit text goes quoted-printable.
    const MimeBody mime =
        EncodeBody(std::move(text),
                   extensions.eightBitMime ? BodyTransport::kEightBit : BodyTransport::kSevenBit);
    const std::string mailFrom = "MAIL FROM: <" + AddressPart(sender) + ">";
    ok = ok &&
         SendCommandExpect(connection, mime.eightBit ? mailFrom + " BODY=8BITMIME" : mailFrom, 250);
    ok = ok && SendRecipients(connection, toList) && SendRecipients(connection, ccList);
    ok = ok && SendCommandExpect(connection, "DATA", 354);
    if (!ok) {
        connection.Close();
        return false;
    }

    ProgressStart("Mailing");
    bool sent = false;
    {
        DataBlockSender data(connection, from.mailDir + "POST.LOG");
        const std::string messageId =
            NewMessageId(NetworkTime(), from.mailDir, from.user, from.site);
        SendHeader(data, "To: " + EncodeAddressHeader(to));
        SendHeader(data, "From: " + EncodedSenderLine(from.user, from.site, from.fullName));
        SendHeader(data, "Subject: " + EncodeHeaderText(subject));
        data.Line("Date: " + DateText());
        // The blanks go from an ASCII list as they always did; names that need encoding
        // keep theirs, which the encoding needs.
        if (!cc.empty())
            SendHeader(data, "cc: " + (IsAscii(cc) ? cc : EncodeAddressHeader(ccTyped)));
        data.Line("Message-ID: " + messageId);
        for (const std::string& line : mime.headers) data.Line(line);
        data.Line("");
        for (const std::string& line : mime.lines) data.StuffedLine(line);
        data.End();
        ReadReply(connection, reply);
        StatusHook(reply);
        sent = ReplyCode(reply) == 250;
        ProgressClear();
        SendCommandShown(connection, "QUIT", reply);
    }
    connection.Close();
    return sent;
}

bool CheckSmtpRelay(const SmtpRelay& relay, uint16_t& port, std::string& reason) {
    reason.clear();
    const HostPort hostPort = SplitHostPort(relay.host);
    const std::string& peer = hostPort.host;
    port = hostPort.port != 0 ? hostPort.port : DefaultPort(ServerKind::kSmtp, relay.security);
    if (!CredentialsSendable(relay.credentials)) {
        reason = "the user name or password holds a line break or NUL";
        return false;
    }
    // A test says whether the name works, so it never falls back on an address kept from
    // an earlier sending.
    const Lookup lookup = ResolveEndpoints(relay.host, port);
    if (lookup.result != LookupResult::Found) {
        reason = ConnectErrorText(lookup.result == LookupResult::Cancelled ? ConnectError::Cancelled
                                  : peer.empty() ? ConnectError::NotConfigured
                                                 : ConnectError::UnknownHost);
        return false;
    }
    port = lookup.addresses.front().port;
    StatusHook("Connecting to SMTP host");
    LineConnection connection;
    const bool opened = relay.security == Security::kTls
                            ? connection.OpenTls(lookup.addresses, peer)
                            : connection.Open(lookup.addresses);
    if (!opened) {
        reason = connection.OpenFailureText();
        return false;
    }
    const Endpoint local = GetNetInfo().localEndpoint;
    std::string localName;
    if (!AddressToName(local, localName)) localName = GreetingAddress(local);

    std::string reply;
    std::vector<std::string> lines;
    ReadLongReply(connection, reply, lines);
    StatusHook(lines.front());
    bool ok = ReplyCode(reply) == 220;
    if (!ok) {
        reason = reply == kTimeoutReply ? "no greeting" : "greeting " + reply;
    } else {
        Extensions extensions;
        ok = ExtendedHello(connection, relay, peer, localName, extensions, reason);
        if (!ok && reason.empty()) reason = "EHLO and HELO refused";
        if (ok && !relay.credentials.Empty() && !extensions.auth) {
            reason = "the server asked for no login";
        }
    }
    if (connection.Connected()) SendCommandShown(connection, "QUIT", reply);
    connection.Close();
    return ok;
}

}  // namespace norvane
