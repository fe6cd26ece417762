// Sending composed mail through an SMTP relay.
#pragma once

#include <cstdint>
#include <string>

#include "core/credentials.h"
#include "core/server_choice.h"
#include "net/driver.h"
#include "net/endpoint.h"

namespace norvane {

// The relay mail goes out through; the caller fills it (from the settings for the
// configured one).
struct SmtpRelay {
    std::string host;  // name or dotted address, optionally ":port"; its name part is the
                       // one SNI and the certificate check use
    // none: HELO as always, or EHLO and AUTH in clear when credentials are given;
    // starttls: EHLO, STARTTLS, EHLO again, never on in clear; tls: TLS from the first byte.
    // Without a port in host, starttls goes to 587 and tls to 465.
    Security security = Security::kNone;
    Credentials credentials{};  // empty: no AUTH; plain text, never shown or logged
};

// Who sends: the From line and Message-ID name them, and their mail directory holds the
// Message-ID counter and the posting log. The caller fills it from the settings.
struct MailSender {
    std::string user;
    std::string site;
    std::string fullName;       // empty: the From line has no name in parentheses
    std::string signatureFile;  // empty, or a file that does not exist: no signature
    std::string mailDir;        // ends in '/': NEWS.ID, and POST.LOG when it exists
};

// The SMTP server's address and port, kept from one sending to the next: a later
// resolution that fails leaves the last address, and a port once given stays. The address
// answers only for the host name, port and security it was found with: under a changed
// smtp-host a failed look-up would otherwise hand the mail to a server the user no longer
// names.
struct SmtpServer {
    Endpoint endpoint{.port = 25};
    std::string host;  // the name endpoint's address was found for; empty: none yet
    Security security = Security::kNone;  // the security it was found under
    // Why the last sending did not reach the server's greeting (the host as the user wrote
    // it, the port, the reason); error None when it did, or when it stopped before trying.
    ConnectFailure connectFailure;
};
// The one kept for the configured relay.
SmtpServer& GetSmtpServer();
void ResetSmtpServer();

// The send fields the Mail dialog fills before it sends (each at most 255 characters).
struct SendFields {
    std::string to;
    std::string subject;
    std::string cc;
};
SendFields& GetSendFields();
void ResetSendFields();

// Sends one message from sender through relay, reached at server: the header block with
// the fields, the lines of bodyFile and, with withSignature, the sender's signature file.
// True only when the server accepted the message data. A sending that fails for a reason
// the user can act on (a refused login, a refused or missing STARTTLS, a certificate,
// credentials that cannot be sent) leaves a sentence naming it in failure, when given;
// other failures leave it empty (the server's reply is on the status line).
bool SendMail(const SmtpRelay& relay, SmtpServer& server, const MailSender& sender,
              const SendFields& fields, const std::string& bodyFile, bool withSignature,
              std::string* failure = nullptr);

// Setup's Test of a relay: the greeting and EHLO (HELO where EHLO is unknown), with STARTTLS
// and the login as a sending makes them, then QUIT; no mail goes out and no kept address
// changes. True when the server accepted all of it; otherwise reason says why in words (after
// a success it may hold a remark: a login was given and the server asked for none). port is
// the port tried (the one the host text names, or the security's default).
bool CheckSmtpRelay(const SmtpRelay& relay, uint16_t& port, std::string& reason);

}  // namespace norvane
