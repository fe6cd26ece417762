// Base64, the PLAIN and LOGIN mechanisms, and the exchange the protocols drive.
#include "net/sasl.h"

#include "core/text.h"

namespace norvane {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A text shorter than the prefix compares unequal, because substr stops at its end. An empty
// prefix matches every text.
bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

// Takes three bytes at a time as a 24-bit group and writes it as four 6-bit digits. A short last
// group is filled with zero bits and '=': "Ma" gives the group 0x4D6100, digits 19, 22 and 4, so
// "TWE=".
std::string Base64Encode(std::string_view bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t left = bytes.size() - at;
        // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the
        // rest of the group.
        uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 16;
        if (left > 1)
            group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
        if (left > 2) group |= static_cast<unsigned char>(bytes[at + 2]);
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        text += left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
        text += left > 2 ? kAlphabet[group & 63] : '=';
    }
    return text;
}

// Strict decoding: a failure leaves bytes empty, while empty text succeeds with no bytes.
bool Base64Decode(std::string_view text, std::string& bytes) {
    bytes.clear();
    if (text.size() % 4 != 0) return false;
    for (std::size_t at = 0; at < text.size(); at += 4) {
        const bool last = at + 4 == text.size();
        // Only the last group may be padded, by one or two '='. An '=' anywhere else goes to
        // Base64Digit like any other character.
        const int padding = !last ? 0 : text[at + 3] != '=' ? 0 : text[at + 2] != '=' ? 1 : 2;
        uint32_t group = 0;
        for (int i = 0; i < 4; ++i) {
            const int sextet = i >= 4 - padding ? 0 : Base64Digit(text[at + i]);
            if (sextet < 0) {
                bytes.clear();
                return false;
            }
            group = group << 6 | static_cast<uint32_t>(sextet);
        }
        bytes += static_cast<char>(group >> 16);
        if (padding < 2) bytes += static_cast<char>((group >> 8) & 255);
        if (padding < 1) bytes += static_cast<char>(group & 255);
    }
    // Bits left over beside the padding must be zero: one text for each byte string.
    if (Base64Encode(bytes) != text) {
        bytes.clear();
        return false;
    }
    return true;
}

// Matches whole words without regard to case, in any order: "login plain" chooses PLAIN, while
// "XPLAIN" counts for nothing.
SaslMechanism ChooseSaslMechanism(std::string_view offered) {
    bool plain = false;
    bool login = false;
    std::string words = UpperCase(offered);
    std::size_t at = 0;
    while (at < words.size()) {
        const std::size_t start = words.find_first_not_of(" \t", at);
        if (start == std::string::npos) break;
        std::size_t end = words.find_first_of(" \t", start);
        if (end == std::string::npos) end = words.size();
        const std::string_view word = std::string_view(words).substr(start, end - start);
        plain = plain || word == "PLAIN";
        login = login || word == "LOGIN";
        at = end;
    }
    // PLAIN says it all in one line; LOGIN is the older fallback some servers still need.
    return plain ? SaslMechanism::kPlain : login ? SaslMechanism::kLogin : SaslMechanism::kNone;
}

std::string_view SaslMechanismName(SaslMechanism mechanism) {
    switch (mechanism) {
        case SaslMechanism::kPlain:
            return "PLAIN";
        case SaslMechanism::kLogin:
            return "LOGIN";
        case SaslMechanism::kNone:
            break;
    }
    return "";
}

// Joins authorization id, user and password with NUL bytes between them, then encodes the whole.
// With no id, user "bob" and password "pw" this is NUL, bob, NUL, pw.
bool PlainResponse(const Credentials& credentials, std::string& response,
                   std::string_view authorizationId) {
    for (std::string_view part : {authorizationId, std::string_view(credentials.user),
                                  std::string_view(credentials.password)}) {
        // A NUL inside a part would shift the boundaries between the fields, so it is refused
        // before response is touched.
        if (part.find('\0') != std::string_view::npos) return false;
    }
    std::string message(authorizationId);
    message += '\0';
    message += credentials.user;
    message += '\0';
    message += credentials.password;
    response = Base64Encode(message);
    return true;
}

// Challenge 0 is answered with the user name, any other number with the password; the server's
// prompt text is not consulted.
std::string LoginResponse(const Credentials& credentials, int challenge) {
    return Base64Encode(challenge == 0 ? credentials.user : credentials.password);
}

// responses_ counts the answers given so far: it enforces the limit of one for PLAIN and two for
// LOGIN, and tells LoginResponse which credential is due.
bool SaslExchange::NextResponse(std::string& response) {
    const int limit = mechanism_ == SaslMechanism::kPlain ? 1 : 2;
    if (responses_ >= limit) return false;
    if (mechanism_ == SaslMechanism::kPlain) {
        if (!PlainResponse(credentials_, response)) return false;
    } else {
        response = LoginResponse(credentials_, responses_);
    }
    ++responses_;
    return true;
}

// Builds the opening command; each server reply then goes to Answer. Returns false, with line
// untouched, when there is no mechanism or PLAIN can't carry the credentials.
bool SaslExchange::Start(std::string& line) {
    if (mechanism_ == SaslMechanism::kNone) return false;
    std::string probe;
    // Tried before anything is sent, so unusable credentials end the exchange here and not after
    // the command.
    if (mechanism_ == SaslMechanism::kPlain && !PlainResponse(credentials_, probe)) return false;
    line = std::string(protocol_.command) + ' ' + std::string(SaslMechanismName(mechanism_));
    // LOGIN waits for its prompt; PLAIN goes along with the command where the protocol lets it.
    if (mechanism_ == SaslMechanism::kPlain && protocol_.initialResponse) {
        std::string response;
        // Going through NextResponse counts this response, so a later continue reply finds PLAIN's
        // limit reached and is cancelled.
        NextResponse(response);
        line += ' ' + response;
    }
    return true;
}

// line is written only for kSend. A reply with neither prefix is a failure.
SaslExchange::Outcome SaslExchange::Answer(std::string_view reply, std::string& line) {
    if (!cancelled_ && StartsWith(reply, protocol_.successPrefix)) return Outcome::kSucceeded;
    if (cancelled_ || !StartsWith(reply, protocol_.continuePrefix)) return Outcome::kFailed;
    if (!NextResponse(line)) {
        // A lone "*" cancels a SASL exchange. It still has to be sent, hence kSend; once
        // cancelled_ is set, whatever the server replies yields kFailed, even a success.
        line = "*";
        cancelled_ = true;
    }
    return Outcome::kSend;
}

}  // namespace norvane
