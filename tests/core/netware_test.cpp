// The NetWare identity step against a scripted shell: request layouts, the reply cursor,
// the mail directory, the login and full names, group membership and the news rights.
#include "core/netware.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/settings.h"
#include "core/text.h"
#include "scripted_netware_shell.h"

namespace norvane {
namespace {

// Drives identity detection, group membership and the request and reply helpers against a scripted
// shell that the fixture owns. A test fills the shell's fields, calls the code, and then looks at
// the identity, at the mail directory in the settings or at the recorded request bytes. Identity,
// settings, process arguments and the current shell are process-wide, so they are reset around
// each test. Several tests run detection more than once and rely on each run replacing the result
// of the one before.
class NetWareTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSettings();
        ResetNetWareIdentity();
        // A fixed home directory makes the fallback mail directory predictable when no NetWare
        // identity is found.
        SetProcessArguments({}, {"HOME=/home/tester"});
        GetSettings().programDir = "/opt/norvane/";
        SetNetWareShell(&shell);
    }
    void TearDown() override {
        // Unhooked first: the global pointer refers to a member of this fixture, which is
        // destroyed soon after TearDown.
        SetNetWareShell(nullptr);
        SetProcessArguments({}, {});
        ResetNetWareIdentity();
        ResetSettings();
    }
    // Makes the shell report a live connection whose object has this ID and name. The number 3 is
    // arbitrary but not 0, which stands for no connection; the shell answers an identity request
    // only for the same number.
    void LogIn(uint32_t id, std::string name) {
        shell.connection = 3;
        shell.objectId = id;
        shell.objectName = std::move(name);
    }
    ScriptedShell shell;
};

TEST_F(NetWareTest, RequestLayoutsOfTheThreeSubfunctions) {
    LogIn(0x0A00001B, "FRED");
    shell.groups["NEWSALL"] = 0x55;
    // Keyed by the lower-case login, the object name that the requests carry.
    shell.properties[{"fred", "IDENTIFICATION", 1}] = Bytes{'F', 'r', 'e', 'd'};

    ConnectionIdentity(3);
    BinderyObjectId("NEWSALL");
    NetWareReply reply;
    ReadBinderyProperty("fred", "IDENTIFICATION", 1, kBinderyUser, reply);

    ASSERT_EQ(shell.requests.size(), 3u);
    // The first two bytes are a length, low byte first, that counts what follows them: 2 for the
    // subfunction 0x16 and the connection number.
    EXPECT_EQ(shell.requests[0], (Bytes{0x02, 0x00, 0x16, 0x03}));
    // 0x0B is 11: subfunction 1, object type 2, name length 1 and the 7 letters of NEWSALL. The
    // object type goes high byte first, unlike the length.
    EXPECT_EQ(shell.requests[1], Concat({{0x0B, 0x00, 0x35, 0x00, 0x02}, Name("NEWSALL")}));
    EXPECT_EQ(
        shell.requests[2],
        Concat({{0x18, 0x00, 0x3D, 0x00, 0x01}, Name("fred"), {0x01}, Name("IDENTIFICATION")}));
    EXPECT_TRUE(shell.replyBufferWasPrepared) << "reply cleared, length word 130 low byte first";

    // A request longer than 255 bytes carries its length's high byte second.
    std::string longName(300, 'n');
    // The name is cut from 300 to 255 bytes. The length is then 1 + 2 + 1 + 255 = 259, or 0x103,
    // sent as 0x03, 0x01.
    Bytes bytes =
        NetWareRequest(kGetBinderyObjectId).AddWord(kBinderyGroup).AddName(longName).Bytes();
    EXPECT_EQ(bytes[0], (1 + 2 + 1 + 255) & 0xFF);
    EXPECT_EQ(bytes[1], (1 + 2 + 1 + 255) >> 8);
    // Index 5 is the name's own length byte, after two length bytes, the subfunction and the
    // two-byte object type.
    EXPECT_EQ(bytes[5], 255) << "a name's length must fit its byte";
}

TEST_F(NetWareTest, ReplyCursorNeverReadsPastDataByte128) {
    NetWareReply reply;
    auto service = reply.ServiceBuffer();
    // Data byte n, counted from 1, lies at index n + 1 behind the two-byte length word, and here
    // holds the value n. A read thus shows which position it came from.
    for (std::size_t i = 2; i < service.size(); ++i)
        service[i] = static_cast<uint8_t>(i - 1);  // data 1..130
    EXPECT_EQ(reply.Cursor(), 1);
    EXPECT_EQ(reply.ReadLong(), 0x01020304u) << "high byte first";
    EXPECT_EQ(reply.ReadWord(), 0x0506);
    // The long took data bytes 1 to 4 and the word 5 and 6, so single reads go on at 7.
    for (int expected = 7; expected <= 128; ++expected) ASSERT_EQ(reply.ReadByte(), expected);
    EXPECT_EQ(reply.Cursor(), 129);
    EXPECT_EQ(reply.ReadByte(), 0) << "data bytes 129 and 130 are never read";
    // A read past the limit gives zero and leaves the cursor where it is, so repeated reads cannot
    // run on.
    EXPECT_EQ(reply.ReadLong(), 0u);
    EXPECT_EQ(reply.Cursor(), 129);
    EXPECT_EQ(reply.Buffer()[132], 129) << "the cursor lives behind the service's buffer";

    NetWareReply text;
    auto buffer = text.ServiceBuffer();
    const char field[] = "ab\0cd";
    // Five bytes including the zero in the middle; the sixth of the field stays zero from the
    // reply's construction.
    std::copy(field, field + 5, buffer.begin() + 2);
    // Data byte 7, the first one after the six-byte field.
    buffer[2 + 6] = 'z';
    EXPECT_EQ(text.ReadText(6), "ab") << "text ends at its first zero";
    EXPECT_EQ(text.Cursor(), 7) << "but the whole field is consumed";
    EXPECT_EQ(text.ReadByte(), 'z');
}

TEST_F(NetWareTest, IdentityGivesMailDirectoryAndLowerCasedLoginUsedLater) {
    LogIn(0x0A00001B, "FRED");
    // The shell knows the object only as "fred", so the full name below is found only if the login
    // was put in lower case before this query.
    shell.properties[{"fred", "IDENTIFICATION", 1}] = Bytes{'F', 'r', 'e', 'd', ' ', 'E', 'x'};

    DetectNetWareIdentity();

    const NetWareIdentity& identity = GetNetWareIdentity();
    EXPECT_TRUE(identity.onNetWare);
    EXPECT_EQ(identity.loginName, "fred");
    EXPECT_EQ(identity.loginFullName, "Fred Ex");
    // The ID 0x0A00001B is written in upper-case hex without its leading zero.
    EXPECT_EQ(GetSettings().mailDir, "SYS:MAIL/A00001B/");
    EXPECT_EQ(identity.newsRights, NewsRights{}) << "no news groups: all rights";
    ASSERT_FALSE(shell.requests.empty());
    // The full name is the last thing asked for, after the group queries.
    EXPECT_EQ(
        shell.requests.back(),
        Concat({{0x18, 0x00, 0x3D, 0x00, 0x01}, Name("fred"), {0x01}, Name("IDENTIFICATION")}));
}

TEST_F(NetWareTest, MailDirectoryLosesLeadingZeros) {
    struct Case {
        uint32_t id;
        std::string mailDir;
    };
    // Only zeros in front are dropped: 0xA1B2 gives A1B2, while 0x10000000 keeps the seven zeros
    // after its 1.
    for (const Case& c : std::vector<Case>{{0xA1B2, "SYS:MAIL/A1B2/"},
                                           {0x10000000, "SYS:MAIL/10000000/"},
                                           {0x1, "SYS:MAIL/1/"}}) {
        LogIn(c.id, "u");
        DetectNetWareIdentity();
        EXPECT_EQ(GetSettings().mailDir, c.mailDir);
    }
}

TEST_F(NetWareTest, NothingFoundKeepsFilesInTheDefaultDirectory) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    // Each step leaves detection without an identity in its own way. The ID 0 case has a valid
    // connection and a successful reply, so only the ID itself can rule it out.
    const std::vector<Case> cases = {
        {"no shell", [] { SetNetWareShell(nullptr); }},
        {"no connection", [this] { shell.connection = 0; }},
        {"identity call fails",
         [this] {
             LogIn(0x1B, "FRED");
             shell.identityCompletion = 0x89;
         }},
        {"object ID 0 names nobody", [this] { LogIn(0, "FRED"); }},
        {"disable_nw outside protected mode",
         [this] {
             LogIn(0x1B, "FRED");
             SetProcessArguments({"-disable_nw"}, {"HOME=/home/tester"});
         }},
        {"disable_nw from the environment",
         [this] {
             LogIn(0x1B, "FRED");
             SetProcessArguments({}, {"HOME=/home/tester", "disable_nw=1"});
         }},
    };
    for (const Case& c : cases) {
        // The first case removes the shell and others change its fields or the arguments, so all
        // three are put back before each case. Assigning to shell keeps its address, and the
        // registered pointer stays good.
        SetNetWareShell(&shell);
        shell = ScriptedShell();
        SetProcessArguments({}, {"HOME=/home/tester"});
        c.arrange();
        DetectNetWareIdentity();
        const NetWareIdentity& identity = GetNetWareIdentity();
        EXPECT_FALSE(identity.onNetWare) << c.name;
        EXPECT_EQ(identity.loginName, "") << c.name;
        EXPECT_EQ(identity.loginFullName, "") << c.name;
        EXPECT_EQ(identity.newsRights, NewsRights{}) << c.name;
        // The default lies under HOME, not in the programDir that SetUp gives.
        EXPECT_EQ(GetSettings().mailDir, "/home/tester/.local/share/norvane/") << c.name;
    }
}

TEST_F(NetWareTest, DisableIsIgnoredInProtectedMode) {
    LogIn(0x1B, "FRED");
    SetProcessArguments({"-disable_nw"}, {"PROTECT=1"});
    // The same switch as in the cases above, but with protect set it must have no effect and the
    // NetWare directory is used.
    GetSettings().protect = true;
    DetectNetWareIdentity();
    EXPECT_TRUE(GetNetWareIdentity().onNetWare);
    EXPECT_EQ(GetSettings().mailDir, "SYS:MAIL/1B/");
}

TEST_F(NetWareTest, MissingIdentificationGivesAnEmptyFullNameAndAFullFieldIsKept) {
    LogIn(0x1B, "FRED");
    DetectNetWareIdentity();
    EXPECT_TRUE(GetNetWareIdentity().onNetWare);
    // No property is scripted, so the read fails; that costs the full name only, not the identity.
    EXPECT_EQ(GetNetWareIdentity().loginFullName, "");

    // 128 letters leave no zero to end the text, so the read limit must end it. The shell puts
    // 0xFF right behind them, which would show up in the name if the read went one byte too far.
    shell.properties[{"fred", "IDENTIFICATION", 1}] = Bytes(128, 'x');
    DetectNetWareIdentity();
    EXPECT_EQ(GetNetWareIdentity().loginFullName, std::string(128, 'x'));
}

TEST_F(NetWareTest, MembershipFoundInASecondSegment) {
    shell.groups = {{"STAFF", 0x100}, {"NEWSPOSTERS", 0x200}};
    // A segment is 128 bytes, that is 32 IDs of four bytes, high byte first. The filler reads as
    // the ID 0x11111111, which belongs to no group here.
    Bytes first = Concat({Long(0x100), Long(0x300)});
    first.resize(128, 0x11);  // full of IDs: no zero ends it, the read limit does
    std::copy_n(Long(0x100).begin(), 4, first.begin() + 124);
    shell.properties[{"fred", "GROUPS_I'M_IN", 1}] = first;
    // NEWSPOSTERS, 0x200, is only in this segment, so a reader that stopped after the first would
    // miss it.
    shell.properties[{"fred", "GROUPS_I'M_IN", 2}] = Concat({Long(0x400), Long(0x200)});

    EXPECT_TRUE(IsGroupMember("fred", "NEWSPOSTERS"));
    EXPECT_TRUE(IsGroupMember("fred", "STAFF"));
    EXPECT_FALSE(IsGroupMember("fred", "NEWSALL")) << "a group that cannot be looked up";

    shell.requests.clear();
    IsGroupMember("fred", "STAFF");
    // Object ID, then segments 1, 2 and the failing 3: reading goes on after the match.
    ASSERT_EQ(shell.requests.size(), 4u);
    // The length 0x17 is 23: subfunction 1, type 2, "fred" with its length 5, segment 1, and the
    // property name with its length 14.
    EXPECT_EQ(
        shell.requests[3],
        Concat({{0x17, 0x00, 0x3D, 0x00, 0x01}, Name("fred"), {0x03}, Name("GROUPS_I'M_IN")}));
}

TEST_F(NetWareTest, PropertyThatNeverEndsStopsAtTheLastSegmentNumber) {
    shell.groups = {{"NEWSALL", 0x77}};
    shell.everyPropertySegmentExists = true;
    EXPECT_FALSE(IsGroupMember("fred", "NEWSALL"));
    // One object look-up, then segments 1 to 255. The segment number is a single byte, so without
    // this stop it would wrap and the loop would never end.
    EXPECT_EQ(shell.requests.size(), 1u + 255u);
}

TEST_F(NetWareTest, NewsRightsFromGroupMembership) {
    struct Case {
        const char* name;
        std::vector<std::string> existing;
        std::vector<std::string> memberOf;
        NewsRights rights;
    };
    // The flags stand for reading, posting, mailing and subscribing, in that order. With no group
    // on the server everything is allowed; once one exists, a user in none of them gets nothing.
    // Posters and mailers add their own right to reading and subscribing, NEWSNOSUBS takes
    // subscribing away, and NEWSALL sets all four, whatever came before.
    const std::vector<Case> cases = {
        {"no group exists", {}, {}, {true, true, true, true}},
        {"groups exist, member of none", {"NEWSALL"}, {}, {false, false, false, false}},
        {"readers", {"NEWSREADERS"}, {"NEWSREADERS"}, {true, false, false, true}},
        {"posters", {"NEWSPOSTERS"}, {"NEWSPOSTERS"}, {true, true, false, true}},
        {"mailers", {"NEWSMAILERS"}, {"NEWSMAILERS"}, {true, false, true, true}},
        {"no subscribing", {"NEWSNOSUBS"}, {"NEWSNOSUBS"}, {true, false, false, false}},
        {"posters without subscribing",
         {"NEWSPOSTERS", "NEWSNOSUBS"},
         {"NEWSPOSTERS", "NEWSNOSUBS"},
         {true, true, false, false}},
        {"readers after posters still reset first",
         {"NEWSREADERS", "NEWSMAILERS"},
         {"NEWSREADERS", "NEWSMAILERS"},
         {true, false, true, true}},
        {"all wins over no subscribing",
         {"NEWSNOSUBS", "NEWSALL"},
         {"NEWSNOSUBS", "NEWSALL"},
         {true, true, true, true}},
    };
    // Counts on across the cases, so no two groups share an ID. "posters without subscribing" gets
    // 0x1005 and 0x1006, and its property holds 00 00 10 05 00 00 10 06.
    uint32_t nextId = 0x1000;
    for (const Case& c : cases) {
        shell = ScriptedShell();
        LogIn(0x1B, "FRED");
        Bytes memberships;
        for (const std::string& group : c.existing) {
            uint32_t id = nextId++;
            shell.groups[group] = id;
            for (const std::string& member : c.memberOf) {
                if (member == group) memberships = Concat({memberships, Long(id)});
            }
        }
        // Without a membership the property is left out altogether, so the read fails instead of
        // giving a segment of zeros.
        if (!memberships.empty()) shell.properties[{"fred", "GROUPS_I'M_IN", 1}] = memberships;
        DetectNetWareIdentity();
        EXPECT_EQ(GetNetWareIdentity().newsRights, c.rights) << c.name;
    }
}

TEST_F(NetWareTest, GroupQueriesStopAtTheFirstExistingGroup) {
    LogIn(0x1B, "FRED");
    shell.groups = {{"NEWSPOSTERS", 0x20}};
    DetectNetWareIdentity();
    std::vector<std::string> objectLookups;
    for (const Bytes& request : shell.requests) {
        // The name starts at index 6, after the length word, the subfunction, the type word and
        // the name's length byte. Other requests are passed over.
        if (request[2] == kGetBinderyObjectId)
            objectLookups.emplace_back(request.begin() + 6, request.end());
    }
    // NEWSREADERS, then NEWSPOSTERS exists; then one look-up per membership test.
    EXPECT_EQ(objectLookups,
              (std::vector<std::string>{"NEWSREADERS", "NEWSPOSTERS", "NEWSREADERS", "NEWSPOSTERS",
                                        "NEWSMAILERS", "NEWSNOSUBS", "NEWSALL"}));
}

}  // namespace
}  // namespace norvane
