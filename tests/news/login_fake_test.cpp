// The session sequence (CAPABILITIES, MODE READER, the TLS step, AUTHINFO) and the send path
// that answers 480, against the scripted line server: the exact bytes, refused logins,
// encryption the server or the account asks for, POST, and reconnects.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "news/article_fetch.h"
#include "news/article_index.h"
#include "news/group_state.h"
#include "news/news_session.h"
#include "news/posting.h"
#include "news_test_support.h"

namespace norvane {
namespace {

using fakes::Close;
using fakes::Expect;
using fakes::ScriptedLineServer;
using fakes::Send;
using fakes::Step;
using testing::Capabilities;
using testing::Greeting;
using testing::Join;

// Plays scripts of expected and sent lines to the session code and compares the bytes that arrive.
// A test joins a greeting, a capability answer and a login into a script, and ConnectWith points
// an account at that server and opens the session. The test then makes a library call such as
// CatchUp or PostArticle. Finished() tells whether the script was played to its end, and
// Received() gives what was sent, so a missing, extra or reordered command shows up. State such as
// loginRefused lives in the session, which is why several loops make a new one for each case.
constexpr const char* kPassword = "s3cret pass";

// A server of before RFC 3977.
std::vector<Step> OldServer() { return {Expect("CAPABILITIES"), Send("500 What?")}; }

// The login as INN answers it.
std::vector<Step> Login(const std::string& final = "281 Authentication succeeded") {
    // The last answer is the part that varies: tests of a refused login pass a 481 in place of the
    // 281. The 381 before it is the server's request for the password.
    return {Expect("AUTHINFO USER fred"), Send("381 Enter password"),
            Expect(std::string("AUTHINFO PASS ") + kPassword), Send(final)};
}

// What goes out after the greeting when the account has a login and the server's answer leads to
// nothing more.
constexpr const char* kSequenceBytes = "CAPABILITIES\r\n";
// A complete login with user name and password. Refusals of the user name have to end after its
// first line.
const std::string kLoginBytes =
    std::string("AUTHINFO USER fred\r\nAUTHINFO PASS ") + kPassword + "\r\n";

class LoginFakeTest : public testing::NewsFixture {
protected:
    void TearDown() override {
        // The password goes to the server and nowhere else.
        for (const std::string& text : status)
            EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
        testing::NewsFixture::TearDown();
    }
    // The user and password match what Login() expects. The host is left to ConnectWith, since the
    // port depends on the scripted server.
    NewsAccount Account(NewsSecurity security = NewsSecurity::None) const {
        NewsAccount account = testing::SettingsAccount();
        account.security = security;
        account.user = "fred";
        account.password = kPassword;
        return account;
    }
    // Works on a copy of the account and writes the address to the settings as well, so that both
    // name the same server. The greeting is dropped; tests look at the result and at the bytes.
    bool ConnectWith(ScriptedLineServer& server, const NewsAccount& base) {
        GetSettings().nntpHost = "127.0.0.1:" + std::to_string(server.Port());
        NewsAccount account = base;
        account.host = GetSettings().nntpHost;
        std::string greeting;
        return OpenNews(*session, account, greeting);
    }
    // Article 42 of group g in the index, selected.
    void SelectArticle42() {
        CurrentGroup("g");
        // The entry is made by hand, so no scan adds bytes to the dialogue. The number is enough,
        // as it is what ARTICLE 42 needs.
        auto entry = std::make_unique<ArticleInfo>();
        entry->number = 42;
        session->articles.Insert(std::move(entry));
        SelectArticle(*session, 0);
    }
};

TEST_F(LoginFakeTest, TheSequenceAfterTheGreetingFollowsWhatTheServerLists) {
    struct Case {
        const char* name;
        std::vector<Step> script;  // after the greeting
        std::string sent;
        bool loggedIn;
    };
    // MODE READER can change what a server offers, so the list is asked for again after it. In the
    // last case the 281 comes straight after the user name, and the password must then stay
    // unsent.
    const std::vector<Case> cases = {
        {"a reader that lists AUTHINFO USER",
         Join(Capabilities({"READER", "AUTHINFO USER SASL", "SASL PLAIN"}), Login()),
         kSequenceBytes + kLoginBytes, true},
        {"a server in transit mode: MODE READER, then the capabilities again",
         Join(Join(Capabilities({"IHAVE", "MODE-READER"}),
                   {Expect("MODE READER"), Send("200 Reader mode, posting permitted")}),
              Join(Capabilities({"READER", "AUTHINFO USER"}), Login())),
         "CAPABILITIES\r\nMODE READER\r\nCAPABILITIES\r\n" + kLoginBytes, true},
        {"no AUTHINFO listed: no login until a command asks for one",
         Capabilities({"READER", "LIST ACTIVE NEWSGROUPS"}), kSequenceBytes, false},
        {"AUTHINFO without USER (SASL only): no password sent",
         Capabilities({"READER", "AUTHINFO SASL", "SASL PLAIN"}), kSequenceBytes, false},
        {"an old server that answers 500: nothing more", OldServer(), kSequenceBytes, false},
        {"a login that needs no password",
         Join(Capabilities({"READER", "AUTHINFO USER"}),
              {Expect("AUTHINFO USER fred"), Send("281 Authentication accepted")}),
         "CAPABILITIES\r\nAUTHINFO USER fred\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLineServer server(Join({Greeting()}, c.script));
        // Connecting succeeds in all six cases, with or without a login.
        EXPECT_TRUE(ConnectWith(server, Account()));
        EXPECT_TRUE(server.Finished()) << server.Failure();
        EXPECT_EQ(server.Received(), c.sent);
        // The session is the same throughout this loop. The third case expects false after two
        // that logged in, so a new connection has to reset the flag.
        EXPECT_EQ(session->loggedIn, c.loggedIn);
        EXPECT_EQ(session->problem, "");
        connection.Close();
    }
}

TEST_F(LoginFakeTest, WithoutALoginOrProtectionTheDialogueIsThePlainOne) {
    // Nothing to negotiate: not even CAPABILITIES; a 480 is the reply, shown as always.
    ScriptedLineServer server(
        {Greeting(), Expect("GROUP misc.test"), Send("480 Authentication required for command")});
    Connect(server);
    // The mark of 7 has to be unchanged at the end, since the GROUP command failed.
    NewsGroup& group = CurrentGroup("misc.test", 7);
    CatchUp(*session);
    EXPECT_TRUE(server.Finished()) << server.Failure();
    EXPECT_EQ(server.Received(), "GROUP misc.test\r\n");
    EXPECT_TRUE(Shown("480 Authentication required for command"));
    EXPECT_EQ(group.highWater, 7);

    // A server that greets with a refusal is not asked anything either.
    ScriptedLineServer refusing({Send("502 You have no permission to talk"), Expect("QUIT")});
    // The account has a login, yet no CAPABILITIES follows the 502. The connect still counts as
    // successful, and closing it sends QUIT.
    EXPECT_TRUE(ConnectWith(refusing, Account()));
    std::string reply;
    CloseNews(*session, reply);
    EXPECT_EQ(refusing.Received(), "QUIT\r\n");
}

TEST_F(LoginFakeTest, A480InTheMiddleIsAnsweredByLoggingInAndSendingTheCommandOnceMore) {
    const std::vector<Step> article = {Send("220 42 <x@y> article"), Send("Subject: S"), Send(""),
                                       Send("body"), Send(".")};
    // run makes the library call and tells whether it did its work, which shows that the second
    // answer was used and the 480 was not taken as final.
    struct Case {
        const char* name;
        std::string command;
        std::vector<Step> answer;  // to the command sent again
        std::function<bool()> run;
    };
    const std::vector<Case> cases = {
        {"GROUP of a catch-up",
         "GROUP misc.test",
         {Send("211 5 1 5 misc.test")},
         [this] {
             // The reply gives count 5, first 1 and last 5, so the catch-up moves the mark from 2
             // to 5.
             NewsGroup& group = CurrentGroup("misc.test", 2);
             CatchUp(*session);
             return group.highWater == 5;
         }},
        {"ARTICLE", "ARTICLE 42", article,
         [this] {
             SelectArticle42();
             return FetchArticle(*session, false, false, false, 80) &&
                    session->articleText.lines.Lines().back() == "body";
         }},
        {"LIST",
         "LIST",
         {Send("215 list"), Send("a.group 1 1 y"), Send(".")},
         [this] {
             MergeGroupList(*session);
             return session->listMerged && session->allGroups.Find("a.group") != nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before has logged in; a new session starts without that state.
        session = std::make_unique<NewsSession>(&connection);
        // An old server lists no AUTHINFO, so no login goes out at connect and the 480 meets a
        // session that has not tried one.
        std::vector<Step> script = Join({Greeting()}, OldServer());
        script = Join(script, {Expect(c.command), Send("480 Authentication required for command")});
        script = Join(Join(script, Login()), Join({Expect(c.command)}, c.answer));
        ScriptedLineServer server(script);
        ASSERT_TRUE(ConnectWith(server, Account()));
        EXPECT_TRUE(c.run());
        EXPECT_TRUE(server.Finished()) << server.Failure();
        // The command stands on both sides of the login, once refused and once repeated, with
        // nothing else between.
        EXPECT_EQ(server.Received(),
                  kSequenceBytes + c.command + "\r\n" + kLoginBytes + c.command + "\r\n");
        EXPECT_TRUE(session->loggedIn);
        connection.Close();
    }
}

TEST_F(LoginFakeTest, ARefusedLoginIsSaidClearlyAndNeitherTheLoginNorTheCommandIsSentAgain) {
    struct Case {
        const char* name;
        std::vector<Step> login;
        std::string sent;  // of the login
    };
    const std::vector<Case> cases = {
        {"481 to the password", Login("481 Authentication failed"), kLoginBytes},
        {"482 to the user name",
         {Expect("AUTHINFO USER fred"), Send("482 Out of sequence")},
         "AUTHINFO USER fred\r\n"},
        {"502 to the user name",
         {Expect("AUTHINFO USER fred"), Send("502 Not permitted")},
         "AUTHINFO USER fred\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        status.clear();
        session = std::make_unique<NewsSession>(&connection);
        std::vector<Step> script =
            Join(Join({Greeting()}, OldServer()),
                 {Expect("GROUP misc.test"), Send("480 Authentication required")});
        // The second catch-up: the server asks again, and no login goes out.
        script = Join(Join(script, c.login),
                      {Expect("GROUP misc.test"), Send("480 Authentication required")});
        // The script ends with a second GROUP and its 480 and has no step for another login, so a
        // repeated attempt would show in the bytes received.
        ScriptedLineServer server(script);
        ASSERT_TRUE(ConnectWith(server, Account()));
        NewsGroup& group = CurrentGroup("misc.test", 2);
        CatchUp(*session);
        EXPECT_TRUE(session->loginRefused);
        // Counted, not just looked for: one catch-up gives the message once.
        EXPECT_EQ(std::count(status.begin(), status.end(), kLoginFailedReply), 1);
        // The session remembers the refusal, so this 480 is answered with the message straight
        // away.
        CatchUp(*session);
        EXPECT_EQ(std::count(status.begin(), status.end(), kLoginFailedReply), 2);
        EXPECT_TRUE(server.Finished()) << server.Failure();
        EXPECT_EQ(server.Received(), kSequenceBytes + std::string("GROUP misc.test\r\n") + c.sent +
                                         "GROUP misc.test\r\n");
        // Neither catch-up got a group reply, so the mark stays where it was.
        EXPECT_EQ(group.highWater, 2);
        EXPECT_FALSE(session->loggedIn);
        connection.Close();
    }
    // A new account (the user changed it in Setup) is tried again.
    SetNewsAccount(*session, Account());
    // The session of the last case still carried the refusal, so the new account is what cleared
    // it.
    EXPECT_FALSE(session->loginRefused);
}

TEST_F(LoginFakeTest, ALoginRefusedAtConnectLeavesTheConnectionUpWithTheReason) {
    ScriptedLineServer server(Join(Join({Greeting()}, Capabilities({"READER", "AUTHINFO USER"})),
                                   Login("481 Authentication failed")));
    // A refused login does not fail the connect, because the server may still let some commands
    // through. The reason is left in session->problem.
    EXPECT_TRUE(ConnectWith(server, Account()));
    EXPECT_TRUE(server.Finished()) << server.Failure();
    EXPECT_TRUE(connection.Connected());
    EXPECT_EQ(session->problem,
              "News server authentication failed - check the user name and password");
    EXPECT_TRUE(session->loginRefused);
}

TEST_F(LoginFakeTest, ACapabilityListCutOffIsAFailedConnectWithoutALogin) {
    // The list ends without its lone dot. What was cut off might have been the line about the
    // login, so the part that arrived must not be acted on.
    ScriptedLineServer server({Greeting(), Expect("CAPABILITIES"), Send("101 Capability list:"),
                               Send("READER"), Close()});
    EXPECT_FALSE(ConnectWith(server, Account()));
    EXPECT_TRUE(server.Finished()) << server.Failure();
    EXPECT_EQ(server.Received(), kSequenceBytes);
    EXPECT_FALSE(connection.Connected());
}

TEST_F(LoginFakeTest, ALineEndInTheLoginIsNeverSent) {
    ScriptedLineServer server(Join({Greeting()}, Capabilities({"READER", "AUTHINFO USER"})));
    NewsAccount account = Account();
    // Sent as it stands, this would end the PASS line early and put a command of its own on the
    // next one.
    account.password = "x\r\nPOST";
    EXPECT_TRUE(ConnectWith(server, account));
    EXPECT_TRUE(server.Finished()) << server.Failure();
    // Not even the user name goes out, so the whole login is checked before its first line is
    // sent.
    EXPECT_EQ(server.Received(), kSequenceBytes);
    EXPECT_TRUE(session->loginRefused);
}

TEST_F(LoginFakeTest, EncryptionTheServerRequiresIsSaidInWords) {
    struct Case {
        const char* name;
        std::vector<Step> exchange;  // after GROUP
        std::string sent;
    };
    // 483 may come at once or only when the login starts. In both cases nothing is sent after it:
    // no password and no second GROUP.
    const std::vector<Case> cases = {
        {"483 to the command", {Send("483 Encryption required")}, "GROUP misc.test\r\n"},
        {"483 to the login",
         {Send("480 Authentication required"), Expect("AUTHINFO USER fred"),
          Send("483 TLS required")},
         "GROUP misc.test\r\nAUTHINFO USER fred\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        status.clear();
        session = std::make_unique<NewsSession>(&connection);
        ScriptedLineServer server(
            Join(Join({Greeting()}, OldServer()), Join({Expect("GROUP misc.test")}, c.exchange)));
        ASSERT_TRUE(ConnectWith(server, Account()));
        CurrentGroup("misc.test");
        CatchUp(*session);
        EXPECT_TRUE(server.Finished()) << server.Failure();
        EXPECT_EQ(server.Received(), kSequenceBytes + c.sent);
        // The user sees the library's own words for this, whichever command met the 483.
        EXPECT_TRUE(Shown(kEncryptionRequiredReply));
        EXPECT_FALSE(session->loginRefused) << "the same login may do over TLS";
        connection.Close();
    }
}

TEST_F(LoginFakeTest, AnAccountThatAsksForTlsGetsNoConnectionInClear) {
    struct Case {
        const char* name;
        NewsSecurity security;
        std::vector<Step> script;  // after the greeting
        std::string sent;
        const char* problem;
    };
    // Both servers offer AUTHINFO USER, which would lead to a login on an account without TLS.
    // Here the dialogue has to stop before the user name.
    const std::vector<Case> cases = {
        {"STARTTLS not offered", NewsSecurity::StartTls, Capabilities({"READER", "AUTHINFO USER"}),
         kSequenceBytes, kNoStartTls},
        {"STARTTLS refused", NewsSecurity::StartTls,
         Join(Capabilities({"READER", "STARTTLS", "AUTHINFO USER"}),
              {Expect("STARTTLS"), Send("580 Can not initiate TLS negotiation")}),
         "CAPABILITIES\r\nSTARTTLS\r\n", kTlsFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLineServer server(Join({Greeting()}, c.script));
        EXPECT_FALSE(ConnectWith(server, Account(c.security)));
        EXPECT_TRUE(server.Finished()) << server.Failure();
        EXPECT_EQ(server.Received(), c.sent);
        EXPECT_EQ(session->problem, c.problem);
        // The plain connection is dropped, so no later command can go out over it by mistake.
        EXPECT_FALSE(connection.Connected());
    }
}

TEST_F(LoginFakeTest, APostAnswered480IsSentAgainAfterTheLoginAndTheLogHoldsNoLogin) {
    testing::WriteWholeFile(Path("POST.LOG"), "");
    // The script does not expect the article itself: after 340 it sends the 240 without waiting
    // for the text.
    ScriptedLineServer server(
        Join(Join(Join({Greeting()}, OldServer()),
                  {Expect("POST"), Send("480 Authentication required")}),
             Join(Login(), {Expect("POST"), Send("340 Ok"), Send("240 Article posted")})));
    ASSERT_TRUE(ConnectWith(server, Account()));
    PostHeaders headers;
    headers.newsgroups = "misc.test";
    EXPECT_TRUE(PostArticle(*session, testing::SettingsSender(), headers, ""));
    EXPECT_TRUE(server.Finished()) << server.Failure();
    const std::string received = server.Received();
    const std::string dialogue =
        kSequenceBytes + std::string("POST\r\n") + kLoginBytes + "POST\r\n";
    // Compared as a beginning only, because the article follows the second POST.
    EXPECT_EQ(received.compare(0, dialogue.size(), dialogue), 0) << received;
    // Shown: the command, the demand, the command again and its acceptance; never the login.
    const std::vector<std::string> expected = {"POST", "480 Authentication required", "POST",
                                               "340 Ok"};
    ASSERT_GE(status.size(), expected.size());
    // Only the first four lines are fixed here; what is shown after the acceptance is left open.
    EXPECT_EQ(std::vector<std::string>(status.begin(), status.begin() + 4), expected);
    const std::string log = testing::ReadWholeFile(Path("POST.LOG"));
    // The log begins with the first header of the article, so the POST commands and the 480 are
    // not in it either.
    EXPECT_EQ(log.compare(0, 6, "Path: "), 0);
    EXPECT_EQ(log.find("AUTHINFO"), std::string::npos);
}

TEST_F(LoginFakeTest, APostWhoseLoginIsRefusedIsNotSent) {
    ScriptedLineServer server(Join(Join({Greeting()}, OldServer()),
                                   Join({Expect("POST"), Send("480 Authentication required")},
                                        Login("481 Authentication failed"))));
    ASSERT_TRUE(ConnectWith(server, Account()));
    // Empty headers will do, as the article is not meant to leave.
    EXPECT_FALSE(PostArticle(*session, testing::SettingsSender(), PostHeaders{}, ""));
    EXPECT_TRUE(server.Finished()) << server.Failure();
    // The bytes end with the login: no second POST, and nothing of the article.
    EXPECT_EQ(server.Received(), kSequenceBytes + std::string("POST\r\n") + kLoginBytes);
    EXPECT_EQ(status.back(), kLoginFailedReply);
}

TEST_F(LoginFakeTest, AReconnectGoesThroughTheWholeSequenceBeforeTheGroupIsSelectedAgain) {
    // The longest form of the dialogue, with MODE READER and a second capability list, so that a
    // reconnect which skipped a step would show.
    const std::vector<Step> sequence =
        Join(Join(Capabilities({"MODE-READER"}), {Expect("MODE READER"), Send("201 No posting")}),
             Join(Capabilities({"READER", "AUTHINFO USER"}), Login()));
    const std::string sequenceBytes =
        "CAPABILITIES\r\nMODE READER\r\nCAPABILITIES\r\n" + kLoginBytes;
    // This server closes as soon as the login is through, so the session believes it is connected
    // while the line is gone.
    ScriptedLineServer dropping(Join(Join({Greeting()}, sequence), {Close()}));
    ASSERT_TRUE(ConnectWith(dropping, Account()));
    ASSERT_TRUE(dropping.Finished()) << dropping.Failure();
    EXPECT_EQ(dropping.Received(), sequenceBytes);
    // The article is selected without any traffic, which leaves the fetch below to discover the
    // lost connection.
    SelectArticle42();

    ScriptedLineServer again(
        Join(Join({Greeting()}, sequence),
             {Expect("GROUP g"), Send("211 1 42 42 g"), Expect("ARTICLE 42"),
              Send("220 42 <x@y> article"), Send(""), Send("body"), Send(".")}));
    MoveTo(again);
    EXPECT_TRUE(FetchArticle(*session, false, false, false, 80));
    EXPECT_TRUE(again.Finished()) << again.Failure();
    // A new connection has no group selected, and article numbers count within a group, so GROUP
    // has to come before ARTICLE 42 and after the login.
    EXPECT_EQ(again.Received(), sequenceBytes + "GROUP g\r\nARTICLE 42\r\n");
}

}  // namespace
}  // namespace norvane
