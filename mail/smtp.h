// Sending composed mail through the configured SMTP relay.
#pragma once

#include <cstdint>
#include <string>

#include "net/endpoint.h"

namespace norvane {

// The SMTP server's address and port, kept from one sending to the next.
struct SmtpServer {
    Endpoint endpoint{.port = 25};
};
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

// Sends one message: the header block, the lines of bodyFile and, with withSignature, the
// signature file. True only when the server accepted the message data.
bool SendMail(const std::string& to, const std::string& subject, const std::string& cc,
              const std::string& bodyFile, bool withSignature);

}  // namespace norvane
