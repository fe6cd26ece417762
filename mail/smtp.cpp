// SMTP sending: HELO, MAIL FROM, one RCPT TO per recipient, DATA with the header block,
// the composed text and the signature, dot-stuffed, copied to POST.LOG when it exists.
#include "mail/smtp.h"

#include "core/text.h"
#include "core/text_file.h"
#include "message/address.h"
#include "message/header_lines.h"
#include "message/message_id.h"
#include "net/data_block.h"
#include "net/date_stamp.h"
#include "net/driver.h"
#include "net/line_connection.h"
#include "net/resolver.h"

namespace norvane {

namespace {

bool SendCommandExpect(LineConnection& connection, const std::string& command, int32_t code) {
    std::string reply;
    SendCommandShown(connection, command, reply);
    return ReplyCode(reply) == code;
}

// One RCPT TO per address of the comma-separated list; false at the first refusal.
bool SendRecipients(LineConnection& connection, std::string list) {
    while (!list.empty()) {
        const std::string address = AddressPart(CutAt(list, ','));
        if (address.empty()) continue;
        if (!SendCommandExpect(connection, "RCPT TO:<" + address + ">", 250)) return false;
    }
    return true;
}

void SendFile(DataBlockSender& data, const std::string& path) {
    TextFileReader reader;
    if (!reader.Open(path)) return;
    std::string line;
    while (reader.ReadLine(line)) data.StuffedLine(line);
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
              const SendFields& fields, const std::string& bodyFile, bool withSignature) {
    // Texts that reach commands and header lines come partly from articles and mail of
    // others; a line end inside one would start a command or header of its own.
    const std::string to = BlankLineBreaks(fields.to);
    const std::string subject = BlankLineBreaks(fields.subject);
    const std::string cc = RemoveBlanks(BlankLineBreaks(fields.cc));
    const std::string sender = SenderLine(from.user, from.site, from.fullName);

    StatusHook("Connecting to SMTP host");
    LineConnection connection;
    ResolveHostPort(relay.host, server.endpoint);
    StatusHook("SMTP Host is " + relay.host + " (" + server.endpoint.AddressText() + ")");
    if (!server.endpoint.HasAddress() || !connection.Open(server.endpoint)) return false;

    // The local address is the one this connection goes out from.
    const Endpoint local = GetNetInfo().localEndpoint;
    std::string localName;
    if (!AddressToName(local, localName)) localName = local.AddressText();

    std::string reply;
    bool ok = connection.Connected();
    if (ok) {
        ReadReply(connection, reply);
        StatusHook(reply);
        ok = ReplyCode(reply) == 220;
    }
    ok = ok && SendCommandExpect(connection, "HELO " + localName, 250);
    ok = ok && SendCommandExpect(connection, "MAIL FROM: <" + AddressPart(sender) + ">", 250);
    ok = ok && SendRecipients(connection, to) && SendRecipients(connection, cc);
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
        data.Line("To: " + to);
        data.Line("From: " + sender);
        data.Line("Subject: " + subject);
        data.Line("Date: " + DateText());
        if (!cc.empty()) data.Line("cc: " + cc);
        data.Line("Message-ID: " + messageId);
        data.Line("");
        SendFile(data, bodyFile);
        if (withSignature && !from.signatureFile.empty() && FileExists(from.signatureFile)) {
            SendFile(data, from.signatureFile);
        }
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

}  // namespace norvane
