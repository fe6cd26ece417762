// Connecting, QUIT, catch-up and the LIST merge against the scripted line server.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <set>

#include "net/clock.h"
#include "net/driver.h"
#include "net/line_connection.h"
#include "net/resolver.h"
#include "news/group_state.h"
#include "news/news_session.h"
#include "news_test_support.h"

namespace norvane {
namespace {

using fakes::Close;
using fakes::Expect;
using fakes::ScriptedLineServer;
using fakes::Send;
using fakes::Wait;
using testing::Greeting;

// Drives a news session against a scripted server on a local port and checks three things: the
// bytes that were sent, the texts handed back or shown, and the state left in the session. A test
// writes down the server's steps, points the session at that server's port, runs an operation such
// as OpenNews, CloseNews, CatchUp or MergeGroupList, and then looks at the result. Finished()
// tells that the script was played to its end, and Received() gives the exact bytes sent by the
// client. Settings, hosts path, last endpoint, clock and pump hook are set through free functions
// outside the session, so they are put in place before the call that depends on them.
class SessionFakeTest : public testing::NewsFixture {};

// The program waits for the farewell on its way out: a server that never answers QUIT must
// not hold it for the whole receive time-out. The clock is a fake one that the pump moves,
// so the wait is measured exactly and costs no real time.
TEST_F(SessionFakeTest, AServerThatNeverAnswersQuitIsGivenTwoSeconds) {
    // The server greets, takes QUIT and then stays silent with the link open, so neither a reply
    // nor a hang-up can end the wait. Only the client's own limit can.
    ScriptedLineServer server({Greeting(), Expect("QUIT"), Wait(600000)});
    GetSettings().nntpHost = "127.0.0.1:" + std::to_string(server.Port());
    std::string greeting;
    ASSERT_TRUE(OpenNews(*session, testing::SettingsAccount(), greeting));
    // The fake clock is installed after OpenNews, so only the close is measured by it. Each pump
    // adds 50, which makes a wait of two seconds 40 pumps.
    uint64_t now = 1000000;
    SetClockSourceForTest([&now] { return now; });
    SetPumpHook([&now] { now += 50; });
    // Set well above the farewell limit: a close that used the whole receive time-out would
    // overrun the bound checked below.
    SetReceiveTimeout(600);

    std::string reply;
    CloseNews(*session, reply);
    const uint64_t waited = now - 1000000;
    // Both lambdas hold a reference to the local variable now, so they must be removed before the
    // test returns. No ASSERT stands between installing and removing them, because an early return
    // would leave them behind.
    SetPumpHook(nullptr);
    SetClockSourceForTest(nullptr);
    EXPECT_EQ(reply, "");
    // The bound allows 500 over the two seconds, ten pump steps, so the test does not depend on
    // the exact step at which the wait ends.
    EXPECT_LE(waited, 2500u);
    EXPECT_EQ(ReceiveTimeout(), 600) << "the setting is the user's own";
    EXPECT_FALSE(session->connection->Connected());
}

// OpenNews goes by the arrival of a greeting line, not by its code. A 502 still returns true, and
// the text is handed to the caller.
TEST_F(SessionFakeTest, AGreetingWithAnErrorCodeStillConnects) {
    ScriptedLineServer server(
        {Send("502 You have no permission to talk"), Expect("QUIT"), Send("205 Bye!")});
    GetSettings().nntpHost = "127.0.0.1:" + std::to_string(server.Port());
    std::string greeting;
    ASSERT_TRUE(OpenNews(*session, testing::SettingsAccount(), greeting));
    EXPECT_EQ(greeting, "502 You have no permission to talk");
    EXPECT_EQ(GetNewsEndpoint().server, Endpoint::FromIpv4(server.Address(), server.Port()));

    std::string reply;
    CloseNews(*session, reply);
    EXPECT_EQ(reply, "205 Bye!");
    EXPECT_TRUE(server.Finished()) << server.Failure();
    // The whole traffic is compared, line end included, which also shows that connecting sent
    // nothing of its own before QUIT.
    EXPECT_EQ(server.Received(), "QUIT\r\n");
}

TEST_F(SessionFakeTest, ALaterConnectKeepsTheLastPortAndTheLastAddressOfItsName) {
    const std::string hosts = Path("hosts");
    testing::WriteWholeFile(hosts, "127.0.0.1 news.example.test\n");
    SetHostsPathForTest(hosts);
    // Declared outside the block because the second server has to listen on the same port after
    // the first one has been destroyed.
    uint16_t port;
    {
        ScriptedLineServer server({Greeting()});
        port = server.Port();
        GetSettings().nntpHost = "news.example.test:" + std::to_string(port);
        std::string greeting;
        ASSERT_TRUE(OpenNews(*session, testing::SettingsAccount(), greeting));
        std::string reply;
        CloseNews(*session, reply);
    }
    // No port suffix, and the name is found no more: both come from the last connect.
    testing::WriteWholeFile(hosts, "");
    // The greeting differs from the first server's, so the text returned by OpenNews proves that
    // this server was reached.
    ScriptedLineServer again({Send("200 again")}, port);
    GetSettings().nntpHost = "news.example.test";
    std::string greeting;
    EXPECT_TRUE(OpenNews(*session, testing::SettingsAccount(), greeting));
    EXPECT_EQ(greeting, "200 again");
    EXPECT_EQ(GetNewsEndpoint().server, Endpoint::FromIpv4(again.Address(), port));
}

// The counterpart of the test above: there the name stayed the same and its last address could be
// used again, here the name changes and the old address must be given up. The port is kept in
// both.
TEST_F(SessionFakeTest, TheLastAddressIsNotUsedForANameThatIsNotFound) {
    // The old server still listens: a login meant for the new one must not reach it.
    const std::string hosts = Path("hosts");
    testing::WriteWholeFile(hosts, "127.0.0.1 news.example.test\n");
    SetHostsPathForTest(hosts);
    struct Case {
        const char* first;  // reached, then the setting is changed to a name nobody knows
        const char* next;
    };
    // The old address is learned in two ways, once from a literal address and once by looking up a
    // name in the hosts file. Neither may serve for the new name.
    const Case cases[] = {
        {"127.0.0.1", "no-such-host.invalid"},
        {"news.example.test", "renamed.example.test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        // Forgets the endpoint of the previous case, so that what is kept or dropped comes from
        // this case's own first connect.
        ResetNewsEndpoint();
        ScriptedLineServer old({Greeting(), Expect("QUIT")});
        const uint16_t port = old.Port();
        NewsAccount account = testing::SettingsAccount();
        // The parentheses make a std::string of the colon and the port first. Without them two
        // char pointers would be added, which does not compile.
        account.host = c.first + (":" + std::to_string(port));
        std::string greeting;
        ASSERT_TRUE(OpenNews(*session, account, greeting));
        std::string reply;
        CloseNews(*session, reply);
        ASSERT_TRUE(old.Finished()) << old.Failure();

        ScriptedLineServer stillThere({Greeting(), Expect("CAPABILITIES")}, port);
        account.host = c.next;  // no port: the last one is kept, the address is not
        // With a user and password set, a connection to the wrong server would have a login to
        // send. The empty Received() below shows that no byte of it went out.
        account.user = "fred";
        account.password = "secret";
        EXPECT_FALSE(OpenNews(*session, account, greeting));
        EXPECT_EQ(GetNewsEndpoint().server.port, port);
        EXPECT_FALSE(GetNewsEndpoint().server.HasAddress());
        EXPECT_EQ(stillThere.Received(), "");
        EXPECT_FALSE(session->connection->Connected());
    }
}

TEST_F(SessionFakeTest, AConnectionTheServerDroppedIsOpenedAgainBeforeTheNextCommand) {
    std::vector<std::string> shown;
    SetStatusHook([&shown](const std::string& text) { shown.push_back(text); });
    struct Case {
        const char* name;
        std::vector<fakes::Step> first;  // what the first server does after its greeting
    };
    const std::vector<Case> cases = {
        {"closed without a word", {Close()}},
        {"closed after an unread notice", {Send("400 Timeout"), Close()}},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that the comparison below sees only what was shown since this
        // case began.
        shown.clear();
        std::vector<fakes::Step> script = {Greeting()};
        script.insert(script.end(), c.first.begin(), c.first.end());
        ScriptedLineServer dropping(script);
        Connect(dropping);
        // The script must have ended before the session is asked to restore anything, otherwise
        // the link might still be up and be left alone.
        ASSERT_TRUE(dropping.Finished()) << c.name;

        ScriptedLineServer again(
            {Send("200 again"), Expect("GROUP misc.test"), Send("211 3 1 3 misc.test")});
        MoveTo(again);
        EXPECT_TRUE(RestoreNewsConnection(*session)) << c.name;
        // Only the new greeting is shown. The unread "400 Timeout" of the second case is not
        // passed on as a status text.
        EXPECT_EQ(shown, std::vector<std::string>{"200 again"}) << c.name;
        std::string reply;
        SendCommand(*session->connection, "GROUP misc.test", reply);
        // This also proves that nothing is left over from the old link: a "400 Timeout" still in
        // the buffer would be taken for the reply to GROUP.
        EXPECT_EQ(reply, "211 3 1 3 misc.test") << c.name;
        EXPECT_TRUE(again.Finished()) << again.Failure();
        session->connection->Close();
    }
}

TEST_F(SessionFakeTest, ALiveOrDeliberatelyClosedConnectionIsLeftAsItIs) {
    ScriptedLineServer live({Greeting(), Expect("QUIT"), Send("205 Bye!")});
    Connect(live);
    // Returns true for a live link and sends nothing to find out, as the traffic compared below
    // holds QUIT alone.
    EXPECT_TRUE(RestoreNewsConnection(*session));
    std::string reply;
    CloseNews(*session, reply);
    EXPECT_TRUE(live.Finished()) << live.Failure();
    EXPECT_EQ(live.Received(), "QUIT\r\n");

    // Disconnected by the user: no new connection is made behind their back.
    ScriptedLineServer unused({Greeting()});
    // MoveTo only changes where the next connect would go. A server is ready there, so the false
    // result comes from the deliberate close and not from a failed connect.
    MoveTo(unused);
    EXPECT_FALSE(RestoreNewsConnection(*session));
    EXPECT_FALSE(session->connection->Connected());
}

TEST_F(SessionFakeTest, ConnectFailures) {
    {
        // Nobody listens: the port of a server that is gone.
        uint16_t port;
        {
            ScriptedLineServer gone({});
            port = gone.Port();
        }
        GetSettings().nntpHost = "127.0.0.1:" + std::to_string(port);
        // Filled beforehand to show that a failed OpenNews empties the text and does not leave an
        // old greeting in it.
        std::string greeting = "stale";
        EXPECT_FALSE(OpenNews(*session, testing::SettingsAccount(), greeting));
        EXPECT_EQ(greeting, "");
    }
    {
        // Connected, but no greeting within the receive time-out.
        ScriptedLineServer silent({});
        GetSettings().nntpHost = "127.0.0.1:" + std::to_string(silent.Port());
        std::string greeting;
        EXPECT_FALSE(OpenNews(*session, testing::SettingsAccount(), greeting));
    }
    {
        // Never resolved: address 0 is refused at once.
        ResetNewsEndpoint();
        GetSettings().nntpHost = "no-such-host.invalid";
        std::string greeting;
        EXPECT_FALSE(OpenNews(*session, testing::SettingsAccount(), greeting));
    }
}

// The box of a failed connect tells a server that never greets from one that hangs up:
// the first is waited for until the receive time-out (the pumped clock runs it out).
TEST_F(SessionFakeTest, AMissingGreetingIsTimedOutAndAnEndedConnectionIsClosed) {
    struct Case {
        const char* name;
        std::vector<fakes::Step> script;
        ConnectError error;
    };
    // Both servers send no greeting. The first keeps the link open, so the time-out has to end the
    // wait; the second closes it, which is reported as a different error.
    const std::vector<Case> cases = {
        {"silent server", {Wait(600000)}, ConnectError::TimedOut},
        {"server hangs up", {Close()}, ConnectError::Closed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLineServer server(c.script);
        GetSettings().nntpHost = "127.0.0.1:" + std::to_string(server.Port());
        std::string greeting;
        EXPECT_FALSE(OpenNews(*session, testing::SettingsAccount(), greeting));
        EXPECT_EQ(session->connectFailure.error, c.error);
        // The setting is one string of host and port. The failure record holds the two parts
        // separately, so the host carries no port suffix.
        EXPECT_EQ(session->connectFailure.host, "127.0.0.1");
        EXPECT_EQ(session->connectFailure.port, server.Port());
    }
}

TEST_F(SessionFakeTest, QuitWithoutAConnectionSendsNothing) {
    std::string reply = "stale";
    CloseNews(*session, reply);
    EXPECT_EQ(reply, "");
    ScriptedLineServer server({Greeting(), Close()});
    Connect(server);
    // Makes sure the hang-up comes before CloseNews, so the case is a link that is already gone
    // when QUIT is due.
    ASSERT_TRUE(server.Finished());
    CloseNews(*session, reply);  // the server hung up: nothing to read
    EXPECT_EQ(reply, "");
}

// A 211 reply carries the count, the first and the last article number. From "211 120 301 420" the
// mark must become 420, not 120 or 301.
TEST_F(SessionFakeTest, CatchUpTakesTheLastArticleOfTheGroupReply) {
    ScriptedLineServer server(
        {Greeting(), Expect("GROUP misc.test"), Send("211 120 301 420 misc.test")});
    Connect(server);
    NewsGroup& group = CurrentGroup("misc.test", 100);
    // Unread articles below the old mark of 100. Catching up must clear them too, not just move
    // the mark.
    group.unread.IncludeRange(50, 60);
    CatchUp(*session);
    EXPECT_TRUE(server.Finished()) << server.Failure();
    EXPECT_EQ(group.highWater, 420);
    EXPECT_TRUE(group.unread.IsEmpty());
    EXPECT_TRUE(session->modified);
}

TEST_F(SessionFakeTest, AnOperationAfterTheServerDroppedTheLinkGoesOverANewOne) {
    ScriptedLineServer dropping({Greeting(), Close()});
    Connect(dropping);
    ASSERT_TRUE(dropping.Finished());
    ScriptedLineServer again(
        {Greeting(), Expect("GROUP misc.test"), Send("211 120 301 420 misc.test")});
    MoveTo(again);
    NewsGroup& group = CurrentGroup("misc.test", 100);
    // CatchUp restores the link itself: nothing here calls RestoreNewsConnection, yet the new
    // server gets the GROUP command.
    CatchUp(*session);
    EXPECT_TRUE(again.Finished()) << again.Failure();
    EXPECT_EQ(group.highWater, 420);
}

// The server reads GROUP and never answers, so no last article number is known. The mark stays at
// 100, while the unread set is emptied all the same.
TEST_F(SessionFakeTest, CatchUpWhenGroupTimesOutKeepsTheMarkAndClearsTheSet) {
    ScriptedLineServer server({Greeting(), Expect("GROUP misc.test")});
    Connect(server);
    NewsGroup& group = CurrentGroup("misc.test", 100);
    group.unread.Include(99);
    CatchUp(*session);
    EXPECT_EQ(group.highWater, 100);
    EXPECT_TRUE(group.unread.IsEmpty());
    // Guards the index below: size() is unsigned, so subtracting 2 from a shorter list would wrap
    // round.
    ASSERT_GE(status.size(), 2u);
    // The script sends no such line, so the client makes up this 599 text itself. The empty text
    // after it clears the status line.
    EXPECT_EQ(status[status.size() - 2], "599 Command time out");
    EXPECT_EQ(status.back(), "");
}

TEST_F(SessionFakeTest, CatchUpWithoutAGroupSendsNothing) {
    ScriptedLineServer server({Greeting()});
    Connect(server);
    // No current group was set, so there is no name to send with GROUP. The session is marked as
    // modified even so.
    CatchUp(*session);
    EXPECT_TRUE(session->modified);
    EXPECT_EQ(server.Received(), "");
}

class MergeFakeTest : public testing::NewsFixture {
protected:
    // Returns the names in the order in which the session keeps them and does not sort them.
    // Comparing with a sorted list therefore checks the order as well as the contents.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const NewsGroup* group : session->allGroups.Groups()) names.push_back(group->name);
        return names;
    }
};

TEST_F(MergeFakeTest, ListAddsNewGroupsOnceAndLeavesKnownOnesAlone) {
    // The list holds b.group twice with its numbers written differently, a name the session
    // already has, an empty and a blank line, and a name of 300 letters. The long one is cut into
    // 255 and 45 letters, and each piece becomes a group; the shorter sorts first because it
    // begins the longer.
    ScriptedLineServer server({Greeting(), Expect("LIST"), Send("215 Newsgroups in form"),
                               Send("b.group 0000000010 0000000001 y"), Send("a.group 5 1 m"),
                               Send("known 900 1 y"), Send("b.group 10 1 y"), Send(""), Send("   "),
                               Send(std::string(300, 'l') + " 1 1 y"), Send(".")});
    Connect(server);
    NewsGroup& known = CurrentGroup("known", 77);
    MergeGroupList(*session);
    EXPECT_TRUE(server.Finished()) << server.Failure();
    EXPECT_TRUE(session->listMerged);
    EXPECT_TRUE(session->modified);
    // The 300-byte line arrives as a 255-byte piece and the rest of it.
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.group", "b.group", "known",
                                                 std::string(45, 'l'), std::string(255, 'l')}));
    // The list gives 900 as the last article of this group, but the mark is the reader's own and
    // stays at 77.
    EXPECT_EQ(known.highWater, 77);
    EXPECT_FALSE(session->allGroups.Find("a.group")->subscribed);
    // Only the group set up before the merge is subscribed. Groups that come from the list are
    // added unsubscribed.
    EXPECT_EQ(session->subscribedGroups.Count(), 1u);
    EXPECT_EQ(status.back(), "");

    // Reset to show that the second call sets it again although it sends nothing.
    session->modified = false;
    MergeGroupList(*session);  // merged already: no second LIST
    EXPECT_TRUE(session->modified);
    EXPECT_EQ(server.Received(), "LIST\r\n");
}

TEST_F(MergeFakeTest, ALargeListEndsInByteOrderWithoutDuplicates) {
    // Long shared prefixes, names that begin other names, bytes above 127 and NUL bytes.
    std::vector<std::string> names;
    // A fixed seed gives the same names on each run, so a failure can be repeated.
    std::mt19937 random(11);
    const char* const stems[] = {"comp.lang.", "comp.lang.c",  "alt.binaries.pictures.",
                                 "a",          "\xe9l\xe8ve.", "rec.arts.sf.written.",
                                 "Z"};
    // A name is one of seven stems with up to three short pieces added. About a quarter get no
    // piece at all, so the bare stems come up hundreds of times and supply the duplicates.
    for (int i = 0; i < 3000; ++i) {
        std::string name = stems[random() % 7];
        for (int tail = static_cast<int>(random() % 4); tail > 0; --tail)
            name += std::string(1, "ab.\xff"[random() % 4]) + std::to_string(random() % 30);
        names.push_back(name);
    }
    // The length is given because a plain literal would end at the NUL. These two names and the
    // stem "a" differ only from the NUL onwards.
    names.push_back(std::string("a\0b", 3));
    names.push_back(std::string("a\0", 2));
    names.push_back(std::string(200, 'p') + "1");
    names.push_back(std::string(200, 'p'));
    std::vector<fakes::Step> script = {Greeting(), Expect("LIST"), Send("215 list")};
    std::shuffle(names.begin(), names.end(), random);
    for (const std::string& name : names) script.push_back(Send(name + " 10 1 y"));
    script.push_back(Send("."));
    ScriptedLineServer server(script);
    Connect(server);
    // This name is also one of the stems, so the list brings a group that is known already and the
    // expected set needs no extra entry.
    CurrentGroup("comp.lang.c");
    MergeGroupList(*session);
    ASSERT_TRUE(server.Finished()) << server.Failure();
    // std::string compares its bytes as unsigned values, so the set gives byte order: "Z" comes
    // before "a", and names that start above 127 come last.
    std::set<std::string> expected(names.begin(), names.end());
    EXPECT_EQ(Names(), std::vector<std::string>(expected.begin(), expected.end()));
    EXPECT_TRUE(session->allGroups.Find("comp.lang.c")->subscribed);
}

// Names that a sort over slices of eight bytes can get wrong: shared prefixes of 8 and 16
// bytes and more, names that end exactly at a slice or one byte into it, NUL bytes at and
// around the slice edges, bytes above 127, and buckets large enough to be split by byte.
std::vector<std::string> AwkwardNames() {
    std::vector<std::string> names;
    std::mt19937 random(29);
    // The lengths are chosen around the slice edges: "comp.lan" has 8 bytes, "alt.binaries.pic"
    // 16, and the row of x has its NUL as the sixteenth byte. To a sort that fills a short slice
    // with zeros, the stem of "seven" and two NULs would look the same as that stem with one more
    // NUL.
    const std::string stems[] = {"",
                                 "comp.lan",
                                 "comp.lang.",
                                 "alt.binaries.pic",
                                 "alt.binaries.pictures.erotica.",
                                 std::string("nul\0", 4),
                                 std::string("seven\0\0", 7),
                                 std::string(15, 'x') + std::string(1, '\0'),
                                 "\xff\xfe"};
    const std::string tails[] = {"",       "a",   "b",          std::string(1, '\0'),
                                 "\x80",   "c++", "0123456789", std::string("\0a", 2),
                                 "zzzzzz", "."};
    std::set<std::string> seen;
    while (names.size() < 4000) {
        std::string name = stems[random() % std::size(stems)];
        // Counts down to zero inclusive, so one to four tails are added. The empty tail is among
        // them, so a bare stem can still come out.
        for (int parts = static_cast<int>(random() % 4); parts >= 0; --parts)
            name += tails[random() % std::size(tails)];
        // A LIST line's first word: no blanks, and never empty.
        if (name.empty() || name.find(' ') != std::string::npos) continue;
        // Only names not seen before are taken, so the result is 4000 distinct names and the
        // callers decide where duplicates go.
        if (seen.insert(name).second) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(MergeFakeTest, EveryOrderOfTheListEndsInByteOrderWithoutDuplicates) {
    const std::vector<std::string> sorted = AwkwardNames();
    std::mt19937 random(31);
    // Takes its list by value, so the caller's sorted list stays in order. All shuffles draw on
    // the same generator and so do not repeat one another.
    auto shuffled = [&](std::vector<std::string> names) {
        std::shuffle(names.begin(), names.end(), random);
        return names;
    };
    // Server order: in order, then groups created since, some of them listed already.
    std::vector<std::string> appended(sorted.begin(), sorted.end() - 300);
    for (const std::string& name :
         shuffled(std::vector<std::string>(sorted.end() - 300, sorted.end())))
        appended.push_back(name);
    // Fifty names that are in the list already, set after the unordered tail, so duplicates lie
    // far from their first copies.
    for (int i = 0; i < 50; ++i) appended.push_back(sorted[random() % sorted.size()]);
    std::vector<std::string> twice;
    for (const std::string& name : sorted) twice.insert(twice.end(), 2, name);
    std::vector<std::string> backwards(sorted.rbegin(), sorted.rend());
    // One name forty times among the others, sixteen bytes that begin no other name: a
    // bucket of names the same to the end.
    const std::string often = "zz.repeated.grou";
    std::vector<std::string> repeated = sorted;
    repeated.insert(repeated.end(), 40, often);
    // A short sorted run, then no order.
    std::vector<std::string> shortRun(sorted.begin(), sorted.begin() + 10);
    // The whole list follows the run, so its ten names come twice, once in order and once
    // somewhere in the disorder.
    for (const std::string& name : shuffled(sorted)) shortRun.push_back(name);

    const struct {
        const char* what;
        std::vector<std::string> names;
    } cases[] = {{"in order", sorted},
                 {"in order with new groups at the end", appended},
                 {"in order, each name twice", twice},
                 {"backwards", backwards},
                 {"in no order", shuffled(sorted)},
                 {"in no order, one name forty times", shuffled(repeated)},
                 {"a short run in order, then none", shortRun}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::set<std::string> expected(c.names.begin(), c.names.end());
        // No list contains this group. It must stay in the merged result at its sorted place.
        expected.insert("m.known");
        std::vector<fakes::Step> script = {Greeting(), Expect("LIST"), Send("215 list")};
        for (const std::string& name : c.names) script.push_back(Send(name + " 10 1 y"));
        script.push_back(Send("."));
        ScriptedLineServer server(script);
        // A session that has merged once sends no second LIST, so each case needs a fresh one. It
        // uses the same connection, which is closed at the end of each pass.
        session = std::make_unique<NewsSession>(&connection);
        Connect(server);
        NewsGroup& known = CurrentGroup("m.known", 5);
        known.unread.Include(3);
        MergeGroupList(*session);
        ASSERT_TRUE(server.Finished()) << server.Failure();
        ASSERT_EQ(Names(), std::vector<std::string>(expected.begin(), expected.end()));
        // Compares addresses, not names: the merge may move a known group in the order but must
        // not replace its object, as the reference held here is used again below.
        EXPECT_EQ(session->allGroups.Find("m.known"), &known) << "a known group is untouched";
        EXPECT_TRUE(known.subscribed);
        EXPECT_TRUE(known.unread.Contains(3));
        EXPECT_EQ(session->subscribedGroups.Count(), 1u);
        connection.Close();
    }
}

// A reply of 480 in place of 215 ends the merge at once. No group is added, listMerged stays
// false, and the server's own text is shown.
TEST_F(MergeFakeTest, ARefusedListChangesNothing) {
    ScriptedLineServer server({Greeting(), Expect("LIST"), Send("480 Authentication required")});
    Connect(server);
    MergeGroupList(*session);
    EXPECT_TRUE(session->allGroups.Empty());
    EXPECT_FALSE(session->listMerged);
    EXPECT_TRUE(Shown("480 Authentication required"));
}

TEST_F(MergeFakeTest, ATimeOutInTheListKeepsWhatWasMerged) {
    // The script has no closing "." line, so the list never comes to its end and the receive
    // time-out stops it.
    ScriptedLineServer server(
        {Greeting(), Expect("LIST"), Send("215 list"), Send("x.one 1 1 y"), Send("x.two 1 1 y")});
    Connect(server);
    MergeGroupList(*session);
    EXPECT_EQ(Names(), (std::vector<std::string>{"x.one", "x.two"}));
    EXPECT_FALSE(session->listMerged);
    EXPECT_EQ(status.back(), kMergingStatus);  // left standing
}

TEST_F(MergeFakeTest, AFullListDropsGroupsFromTheEndButNeverOnesWithState) {
    std::vector<fakes::Step> script = {Greeting(), Expect("LIST"), Send("215 list")};
    // Sent out of order, to show that the groups dropped are the last ones by name and not the
    // last to arrive.
    for (const char* name : {"e", "b", "d", "a", "c", "f"})
        script.push_back(Send(std::string(name) + " 1 1 y"));
    script.push_back(Send("."));
    ScriptedLineServer server(script);
    Connect(server);
    CurrentGroup("zz.subscribed");
    // Not subscribed here but given a mark, which is enough to count as state worth keeping.
    auto read = std::make_unique<NewsGroup>();
    read->name = "zz.read";
    read->highWater = 40;
    session->allGroups.Insert(std::move(read));
    // Six listed groups and two with state make eight, four too many. Going back from the end, the
    // two zz groups are passed over and f, e, d and c are dropped, which leaves a and b.
    session->limits.groups = 4;
    MergeGroupList(*session);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "zz.read", "zz.subscribed"}));
    // A shortened list still counts as merged, unlike one that was broken off by a time-out.
    EXPECT_TRUE(session->listMerged);
    // Four groups are dropped, but the notice is shown once for the whole merge.
    EXPECT_EQ(std::count(status.begin(), status.end(), kGroupListTruncated), 1);
}

}  // namespace
}  // namespace norvane
