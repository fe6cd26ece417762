// SASL for the three protocols: base64, the PLAIN and LOGIN mechanisms as pure functions,
// and one small exchange that each protocol drives with its own command and reply codes.
#pragma once

#include <string>
#include <string_view>

#include "core/credentials.h"

namespace norvane {

// RFC 4648 base64 with padding, no line breaks.
std::string Base64Encode(std::string_view bytes);
// False for anything but whole, padded base64 (blanks included); bytes then holds nothing.
bool Base64Decode(std::string_view text, std::string& bytes);

enum class SaslMechanism { kNone, kPlain, kLogin };
// From the mechanism names a server lists (separated by blanks, any case): PLAIN when it is
// offered, LOGIN when that is all, else none.
SaslMechanism ChooseSaslMechanism(std::string_view offered);
std::string_view SaslMechanismName(SaslMechanism mechanism);

// RFC 4616: base64 of authzid NUL user NUL password; false when a part holds a NUL, which
// would move the boundaries.
bool PlainResponse(const Credentials& credentials, std::string& response,
                   std::string_view authorizationId = {});
// The LOGIN mechanism's answer to its first (user name) or second (password) challenge.
std::string LoginResponse(const Credentials& credentials, int challenge);

// How one protocol carries SASL: its command, the reply that asks for more, the reply of
// success, and whether the first response may go with the command.
struct SaslProtocol {
    std::string_view command;
    std::string_view continuePrefix;
    std::string_view successPrefix;
    bool initialResponse;
};
inline constexpr SaslProtocol kSmtpSasl{"AUTH", "334", "235", true};           // RFC 4954
inline constexpr SaslProtocol kPop3Sasl{"AUTH", "+ ", "+OK", true};            // RFC 5034
inline constexpr SaslProtocol kNntpSasl{"AUTHINFO SASL", "383", "281", true};  // RFC 4643

// One authentication: Start gives the command line; every reply then goes to Answer, which
// says whether to send another line, or that it succeeded or failed. A challenge beyond
// what the mechanism answers is cancelled with "*", and the exchange then fails.
class SaslExchange {
public:
    enum class Outcome { kSend, kSucceeded, kFailed };

    SaslExchange(const SaslProtocol& protocol, SaslMechanism mechanism, Credentials credentials)
        : protocol_(protocol), mechanism_(mechanism), credentials_(std::move(credentials)) {}

    // False when there is nothing to start: no mechanism, or credentials PLAIN cannot carry.
    bool Start(std::string& line);
    Outcome Answer(std::string_view reply, std::string& line);

private:
    bool NextResponse(std::string& response);

    const SaslProtocol& protocol_;
    SaslMechanism mechanism_;
    Credentials credentials_;
    int responses_ = 0;  // responses sent so far
    bool cancelled_ = false;
};

}  // namespace norvane
