// Base64 and the SASL mechanisms against the RFCs' examples, and the exchange each protocol
// drives, with the exact lines it sends.
#include "net/sasl.h"

#include <gtest/gtest.h>

#include <vector>

namespace norvane {
namespace {

// Checks the encoding helpers directly, then the exchange as a whole. The direct tests compare
// finished strings, so a fault in Base64 shows there before it muddles the later ones. The
// exchange tests go through Play, which starts a SaslExchange, hands it canned replies in order
// and collects the lines it wants sent. No socket is involved: the caller owns the transport, and
// the exchange only turns one reply into the next line or a final outcome.
TEST(Base64, Rfc4648Vectors) {
    // In the last vector the bytes 00 FF FE split into the six-bit values 0, 15, 63 and 62, which
    // give A, P, / and +, so both symbols of the alphabet are covered. The explicit length 3 keeps
    // the leading NUL, which would otherwise end the literal at once.
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\xff\xfe", 3), "AP/+"},
    };
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(Base64Encode(bytes), text);
        // The junk shows that decoding replaces the output instead of appending to it; with the
        // empty vector it must still be wiped.
        std::string decoded = "junk";
        EXPECT_TRUE(Base64Decode(text, decoded)) << text;
        EXPECT_EQ(decoded, bytes) << text;
    }
}

TEST(Base64, MalformedTextIsRefused) {
    // Missing or short padding, a character outside the alphabet, a space, and padding at the
    // front or followed by more data are all refused. "Zh==" is subtler: h is 33, binary 100001,
    // and its low four bits belong to no byte, so they must be zero as in "Zg==".
    for (const char* text : {"Zg", "Zg=", "Z===", "Zm9v!A==", "Zm 9v", "Zg==Zg==", "=Zg=", "Zh=="}) {
        std::string decoded = "junk";
        EXPECT_FALSE(Base64Decode(text, decoded)) << text;
        // A failed decode clears the output, so a caller sees neither the old content nor a partly
        // decoded text.
        EXPECT_TRUE(decoded.empty()) << text;
    }
}

TEST(Sasl, PlainAndLoginResponses) {
    std::string response;
    // RFC 4616, section 4: user "tim", password "tanstaaftanstaaf".
    ASSERT_TRUE(PlainResponse({"tim", "tanstaaftanstaaf"}, response));
    EXPECT_EQ(response, "AHRpbQB0YW5zdGFhZnRhbnN0YWFm");
    // RFC 4954, section 4: authorisation identity "test", user "test", password "1234".
    ASSERT_TRUE(PlainResponse({"test", "1234"}, response, "test"));
    EXPECT_EQ(response, "dGVzdAB0ZXN0ADEyMzQ=");
    // A UTF-8 password goes as its bytes.
    ASSERT_TRUE(PlainResponse({"fred", "p\xc3\xa4ss"}, response));
    std::string decoded;
    ASSERT_TRUE(Base64Decode(response, decoded));
    // The layout is identity, NUL, user, NUL, password. The identity is empty here, so the text
    // starts with a NUL, and the length is 1 + 4 + 1 + 5 = 11, the password being five bytes for
    // four characters.
    EXPECT_EQ(decoded, std::string("\0fred\0p\xc3\xa4ss", 11));
    // A NUL would move the boundaries between the parts.
    EXPECT_FALSE(PlainResponse({"fred", std::string("a\0b", 3)}, response));

    // The second argument picks the part to encode: 0 the user name, 1 the password.
    EXPECT_EQ(LoginResponse({"Username:", "pw"}, 0), "VXNlcm5hbWU6");
    EXPECT_EQ(LoginResponse({"user", "Password:"}, 1), "UGFzc3dvcmQ6");
}

TEST(Sasl, MechanismChoice) {
    // PLAIN wins over LOGIN in either order. Names match without regard to case and as whole
    // words, split at spaces and tabs, so PLAINTEXT does not count as PLAIN.
    const std::pair<const char*, SaslMechanism> cases[] = {
        {"PLAIN LOGIN", SaslMechanism::kPlain},
        {"LOGIN PLAIN", SaslMechanism::kPlain},
        {"cram-md5 login", SaslMechanism::kLogin},
        {"  SCRAM-SHA-256\tplain ", SaslMechanism::kPlain},
        {"PLAINTEXT LOGINS", SaslMechanism::kNone},
        {"GSSAPI", SaslMechanism::kNone},
        {"", SaslMechanism::kNone},
    };
    for (const auto& [offered, expected] : cases) {
        EXPECT_EQ(ChooseSaslMechanism(offered), expected) << offered;
    }
}

// Plays the server's replies to an exchange and records each line the client sends.
struct Played {
    std::vector<std::string> sent;
    // Failure is the starting value, so a run whose Start refuses reads as failed with nothing
    // sent.
    SaslExchange::Outcome outcome = SaslExchange::Outcome::kFailed;
};
Played Play(const SaslProtocol& protocol, SaslMechanism mechanism, const Credentials& credentials,
            const std::vector<std::string>& replies) {
    Played run;
    SaslExchange exchange(protocol, mechanism, credentials);
    std::string line;
    if (!exchange.Start(line)) return run;
    run.sent.push_back(line);
    for (const std::string& reply : replies) {
        run.outcome = exchange.Answer(reply, line);
        // A line is recorded only when the outcome asks for it to be sent; success or failure ends
        // the run and leaves later replies unused.
        if (run.outcome != SaslExchange::Outcome::kSend) break;
        run.sent.push_back(line);
    }
    return run;
}

TEST(Sasl, ExchangesAsEachProtocolCarriesThem) {
    using Outcome = SaslExchange::Outcome;
    const Credentials tim{"tim", "tanstaaftanstaaf"};
    struct Case {
        const char* name;
        const SaslProtocol& protocol;
        SaslMechanism mechanism;
        std::vector<std::string> replies;
        std::vector<std::string> sent;
        Outcome outcome;
    };
    // In the cancelled case the third prompt is answered with "*", which still counts as a line to
    // send. The "235 ok" that follows then yields a failure, because a cancelled exchange cannot
    // succeed whatever the server says.
    const Case cases[] = {
        {"SMTP PLAIN with the initial response",
         kSmtpSasl,
         SaslMechanism::kPlain,
         {"235 2.7.0 Authentication successful"},
         {"AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm"},
         Outcome::kSucceeded},
        {"SMTP LOGIN answers both prompts",
         kSmtpSasl,
         SaslMechanism::kLogin,
         {"334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6", "235 ok"},
         {"AUTH LOGIN", "dGlt", "dGFuc3RhYWZ0YW5zdGFhZg=="},
         Outcome::kSucceeded},
        {"SMTP 535 is a failure",
         kSmtpSasl,
         SaslMechanism::kPlain,
         {"535 5.7.8 Authentication credentials invalid"},
         {"AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm"},
         Outcome::kFailed},
        {"a third LOGIN prompt is cancelled",
         kSmtpSasl,
         SaslMechanism::kLogin,
         {"334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6", "334 TW9yZTo=", "235 ok"},
         {"AUTH LOGIN", "dGlt", "dGFuc3RhYWZ0YW5zdGFhZg==", "*"},
         Outcome::kFailed},
        {"POP3 PLAIN",
         kPop3Sasl,
         SaslMechanism::kPlain,
         {"+OK Logged in."},
         {"AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm"},
         Outcome::kSucceeded},
        {"POP3 LOGIN",
         kPop3Sasl,
         SaslMechanism::kLogin,
         {"+ VXNlcm5hbWU6", "+ UGFzc3dvcmQ6", "-ERR [AUTH] Authentication failed."},
         {"AUTH LOGIN", "dGlt", "dGFuc3RhYWZ0YW5zdGFhZg=="},
         Outcome::kFailed},
        {"NNTP AUTHINFO SASL PLAIN",
         kNntpSasl,
         SaslMechanism::kPlain,
         {"281 Authentication accepted"},
         {"AUTHINFO SASL PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm"},
         Outcome::kSucceeded},
        {"NNTP 481",
         kNntpSasl,
         SaslMechanism::kPlain,
         {"481 Authentication failed"},
         {"AUTHINFO SASL PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm"},
         Outcome::kFailed},
    };
    for (const Case& c : cases) {
        const Played run = Play(c.protocol, c.mechanism, tim, c.replies);
        EXPECT_EQ(run.sent, c.sent) << c.name;
        EXPECT_EQ(run.outcome, c.outcome) << c.name;
    }

    // Without the initial response, PLAIN waits for the empty challenge.
    const SaslProtocol waiting{"AUTH", "334", "235", false};
    const Played run = Play(waiting, SaslMechanism::kPlain, tim, {"334 ", "235 ok"});
    EXPECT_EQ(run.sent, (std::vector<std::string>{"AUTH PLAIN", "AHRpbQB0YW5zdGFhZnRhbnN0YWFm"}));
    EXPECT_EQ(run.outcome, SaslExchange::Outcome::kSucceeded);
}

TEST(Sasl, NothingStartsWithoutAMechanismOrWithAPasswordPlainCannotCarry) {
    std::string line = "untouched";
    EXPECT_FALSE(SaslExchange(kSmtpSasl, SaslMechanism::kNone, {"a", "b"}).Start(line));
    EXPECT_FALSE(
        SaslExchange(kSmtpSasl, SaslMechanism::kPlain, {"a", std::string("b\0c", 3)}).Start(line));
    // A refused Start leaves the caller's line alone, so nothing half built can be sent by
    // mistake.
    EXPECT_EQ(line, "untouched");
}

}  // namespace
}  // namespace norvane
