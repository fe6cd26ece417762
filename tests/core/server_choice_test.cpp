// The effective host, port and security of each server from its host text and setting.
#include "core/server_choice.h"

#include <gtest/gtest.h>

#include "core/settings.h"

namespace norvane {
namespace {

// Checks how a server's host text and security word become the host, port and security to connect
// with. The first test covers the splitting alone, the second feeds texts straight to
// ChooseServer, and the third goes through setting lines and the shared settings record, which it
// resets before and after. A port of 0 from the split means that none was given, and ChooseServer
// then picks the default for the kind and security.
TEST(ServerChoice, HostTextsSplitIntoHostAndPort) {
    struct Case {
        const char* text;
        const char* host;
        uint16_t port;
    };
    // Brackets keep the colons of an IPv6 address apart from the one before the port, and are
    // removed from the host. 99999 does not fit 16 bits and counts as no port, while 119x keeps
    // the digits before the letter.
    const Case cases[] = {
        {"news.example.org", "news.example.org", 0},
        {"news.example.org:563", "news.example.org", 563},
        {"10.0.0.1:119", "10.0.0.1", 119},
        {"[::1]:119", "::1", 119},
        {"[2001:db8::1]", "2001:db8::1", 0},
        {"news:", "news", 0},
        {"news:99999", "news", 0},
        {"news:119x", "news", 119},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        const HostPort split = SplitHostPort(c.text);
        EXPECT_EQ(split.host, c.host) << c.text;
        EXPECT_EQ(split.port, c.port) << c.text;
    }
}

TEST(ServerChoice, SecurityAndPortFollowTheSettings) {
    struct Case {
        const char* name;
        ServerKind kind;
        const char* host;
        const char* security;
        Security expectedSecurity;
        uint16_t expectedPort;
    };
    // An empty word is a setting from before the choice existed, so the port decides: 563 means
    // TLS for news, 995 for POP3, 465 for SMTP, and 465 on a news server means nothing. A word
    // that is given beats the port, as "none" on 563 shows. SMTP without a word stays on 25, but
    // with STARTTLS it moves to 587. "ssl" is not a known word and gives TLS on 563.
    const Case cases[] = {
        {"an old news setting stays clear", ServerKind::kNews, "news", "", Security::kNone, 119},
        {"an old setting on port 563 is TLS", ServerKind::kNews, "news:563", "", Security::kTls,
         563},
        {"an old POP setting on 995 is TLS", ServerKind::kPop3, "pop:995", "", Security::kTls, 995},
        {"an old SMTP setting on 465 is TLS", ServerKind::kSmtp, "mx:465", "", Security::kTls, 465},
        {"port 465 means nothing to news", ServerKind::kNews, "news:465", "", Security::kNone, 465},
        {"an old SMTP setting stays on 25", ServerKind::kSmtp, "mx", "", Security::kNone, 25},
        {"news over TLS defaults to 563", ServerKind::kNews, "news", "tls", Security::kTls, 563},
        {"news with STARTTLS stays on 119", ServerKind::kNews, "news", "starttls",
         Security::kStartTls, 119},
        {"POP3 with STARTTLS stays on 110", ServerKind::kPop3, "pop", "starttls",
         Security::kStartTls, 110},
        {"POP3 over TLS defaults to 995", ServerKind::kPop3, "pop", "tls", Security::kTls, 995},
        {"submission with STARTTLS is 587", ServerKind::kSmtp, "mx", "starttls",
         Security::kStartTls, 587},
        {"SMTP over TLS defaults to 465", ServerKind::kSmtp, "mx", "tls", Security::kTls, 465},
        {"a given port wins over the default", ServerKind::kSmtp, "mx:2525", "starttls",
         Security::kStartTls, 2525},
        {"none on port 563 is what was asked", ServerKind::kNews, "news:563", "none",
         Security::kNone, 563},
        {"an unknown word never means clear text", ServerKind::kNews, "news", "ssl", Security::kTls,
         563},
    };
    for (const Case& c : cases) {
        // The host text still contains its port here; ChooseServer does the splitting.
        const ServerChoice choice = ChooseServer(c.kind, c.host, c.security);
        EXPECT_EQ(choice.security, c.expectedSecurity) << c.name;
        EXPECT_EQ(choice.port, c.expectedPort) << c.name;
    }
}

TEST(ServerChoice, TheSettingsRecordNamesEachServer) {
    ResetSettings();
    Settings& s = GetSettings();
    // Each line is stored in the record that s refers to. The mixed case in the host and in
    // "StartTLS" must make no difference to the result.
    ApplySettingLine("nntp-host = News.Example:563");
    ApplySettingLine("pop-host = pop.example");
    ApplySettingLine("pop-security = StartTLS");
    ApplySettingLine("smtp-host = mx.example");
    const ServerChoice news = ChooseServer(ServerKind::kNews);
    EXPECT_EQ(news.host, "news.example");
    // No nntp-security line was applied, so TLS follows from port 563 alone.
    EXPECT_EQ(news.security, Security::kTls);
    EXPECT_EQ(ChooseServer(ServerKind::kPop3).security, Security::kStartTls);
    EXPECT_EQ(ChooseServer(ServerKind::kPop3).port, 110);
    // Neither a port nor a security word was set for SMTP, which leaves the clear-text default.
    EXPECT_EQ(ChooseServer(ServerKind::kSmtp).port, 25);
    // The choice is worked out on each call and not written back, so the setting stays empty
    // although TLS was chosen.
    EXPECT_EQ(s.nntpSecurity, "");
    ResetSettings();
}

}  // namespace
}  // namespace norvane
