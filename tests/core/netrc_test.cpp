// The netrc tokens and look-up, and the credentials the settings and netrc give a server.
#include "core/netrc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/credentials.h"
#include "core/settings.h"
#include "core/text.h"

namespace norvane {
namespace {

// Runs netrc texts through three layers: parsing and look-up, the merge with given credentials,
// and ServerCredentials with a real file on disk. The first two tests are tables of pure calls, so
// they need no set-up. The last one changes the process arguments and the global settings, which
// later tests share, and so puts both back at its end. An entry that exists but has empty fields
// is kept apart from no entry at all, since the merge treats them differently.
struct Found {
    const char* login;
    const char* password;
};

// The login and password found for host and user, or "-" for no entry.
Found Look(const std::vector<NetrcEntry>& entries, const char* host, const char* user) {
    // Static because the returned Found holds bare pointers into these strings. The next call that
    // finds an entry overwrites them, so a result must be used before Look is called again.
    static std::string login, password;
    const NetrcEntry* entry = FindNetrcEntry(entries, host, user);
    // "-" stands for a null entry, which leaves "" free to mean an entry whose field is missing.
    if (entry == nullptr) return {"-", "-"};
    login = entry->login;
    password = entry->password;
    return {login.c_str(), password.c_str()};
}

TEST(Netrc, TokensAndLookUp) {
    struct Case {
        const char* name;
        const char* text;
        const char* host;
        const char* user;
        Found expected;
    };
    // An empty user asks for the first entry of the host; a given user must match the entry's
    // login unless the entry has none. In the quoted row the file holds "p a\"ss\\" and the parser
    // must give p a"ss\, one character for each escape. The row cut after "login" expects "" and
    // not "-": the machine word alone has already made an entry.
    const Case cases[] = {
        {"one line",
         "machine news.example login fred password secret",
         "news.example",
         "",
         {"fred", "secret"}},
        {"lines and tabs",
         "machine news.example\n\tlogin fred\n\tpassword secret\n",
         "news.example",
         "",
         {"fred", "secret"}},
        {"CR LF lines",
         "machine news.example\r\nlogin fred\r\npassword secret\r\n",
         "news.example",
         "",
         {"fred", "secret"}},
        {"host compared without regard to case",
         "machine News.Example login fred password s",
         "news.EXAMPLE",
         "",
         {"fred", "s"}},
        {"another host is no match",
         "machine other login fred password s",
         "news.example",
         "",
         {"-", "-"}},
        {"the first machine entry wins",
         "machine news login a password 1 machine news login b password 2",
         "news",
         "",
         {"a", "1"}},
        {"the given user picks its entry",
         "machine news login a password 1 machine news login b password 2",
         "news",
         "b",
         {"b", "2"}},
        {"another user's password is never taken",
         "machine news login a password 1",
         "news",
         "b",
         {"-", "-"}},
        {"an entry without a login serves any user",
         "machine news password 1",
         "news",
         "b",
         {"", "1"}},
        {"default serves an unlisted host",
         "machine other login a password 1\ndefault login anon password guest",
         "news",
         "",
         {"anon", "guest"}},
        {"a machine entry wins over an earlier default",
         "default login anon password guest machine news login a password 1",
         "news",
         "",
         {"a", "1"}},
        {"quoted tokens hold blanks and escapes",
         "machine news login \"Fred Bloggs\" password \"p a\\\"ss\\\\\"",
         "news",
         "",
         {"Fred Bloggs", "p a\"ss\\"}},
        {"a password of UTF-8 bytes",
         "machine news login fred password p\xc3\xa4ss",
         "news",
         "",
         {"fred", "p\xc3\xa4ss"}},
        {"a macro body is skipped up to its empty line",
         "macdef init\nmachine evil login x password y\n\nmachine news login a password 1",
         "news",
         "",
         {"a", "1"}},
        {"a macro body with CR LF lines",
         "macdef init\r\nmachine news login x password y\r\n\r\nmachine news login a password 1",
         "news",
         "",
         {"a", "1"}},
        {"comments are passed over",
         "# machine news login x password y\nmachine news login a password 1 # note",
         "news",
         "",
         {"a", "1"}},
        {"account and unknown words are passed over",
         "machine news account acct port 119 login a password 1",
         "news",
         "",
         {"a", "1"}},
        {"login before any machine belongs to nobody",
         "login a password 1 machine news",
         "news",
         "",
         {"", ""}},
        {"a file cut after a keyword", "machine news login", "news", "", {"", ""}},
        {"an empty host finds nothing", "default login a password 1", "", "", {"-", "-"}},
    };
    for (const Case& c : cases) {
        // The case name is streamed into each failure below, as the line number is the same for
        // the whole table.
        const Found found = Look(ParseNetrc(c.text), c.host, c.user);
        EXPECT_STREQ(found.login, c.expected.login) << c.name;
        EXPECT_STREQ(found.password, c.expected.password) << c.name;
    }
}

TEST(Netrc, CompletesOnlyWhatTheSettingsLeaveOut) {
    // The default entry has a login but no password, so a host that falls through to it can be
    // completed only in part.
    const char* netrc = "machine news login fred password secret\ndefault login anon";
    struct Case {
        const char* name;
        Credentials given;
        const char* host;
        const char* user;
        const char* password;
    };
    // A given field is never replaced. For {"ann", ""} on news the look-up finds only fred's
    // entry, so the password stays empty rather than pairing ann with "secret". For {"", "mine"}
    // the login fred is filled in and "mine" stays.
    const Case cases[] = {
        {"nothing set", {"", ""}, "news", "fred", "secret"},
        {"user set, password from its entry", {"fred", ""}, "news", "fred", "secret"},
        {"another user gets no password", {"ann", ""}, "news", "ann", ""},
        {"password set, user from netrc", {"", "mine"}, "news", "fred", "mine"},
        {"both set: netrc not used", {"ann", "mine"}, "news", "ann", "mine"},
        {"default gives a login only", {"", ""}, "other", "anon", ""},
    };
    for (const Case& c : cases) {
        const Credentials result = CompleteFromNetrc(c.given, c.host, netrc);
        EXPECT_EQ(result.user, c.user) << c.name;
        EXPECT_EQ(result.password, c.password) << c.name;
    }
}

TEST(Netrc, ServerCredentialsReadTheSettingsThenTheFile) {
    namespace fs = std::filesystem;
    // A writable array, because mkdtemp puts the real name in place of the X's.
    char pattern[] = "/tmp/norvane_netrc_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    // The unnamed stream is closed at the end of the statement, so the text is on disk before the
    // credentials are read.
    std::ofstream(dir + "/netrc") << "machine news.example login fred password from-netrc\n"
                                     "machine mx.example login mail password sub\n";
    // A netrc that others may read is used all the same.
    fs::permissions(dir + "/netrc",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // HOME points nowhere, so the entries below can only have come through NETRC.
    SetProcessArguments({}, {"NETRC=" + dir + "/netrc", "HOME=/nonexistent"});
    ResetSettings();
    Settings& s = GetSettings();
    // The port must be split off before the look-up: the file's machine name is news.example,
    // without ":563".
    s.nntpHost = "news.example:563";
    s.smtpHost = "mx.example";
    // A user without a password, to be completed from the entry whose login is the same.
    s.smtpUser = "mail";
    s.popHost = "pop.example";
    s.popUser = "pop";
    // Settings hold passwords scrambled; ServerCredentials must give back the plain bytes, here
    // with a two-byte UTF-8 letter. The netrc has no entry for this host.
    s.popPassword = ScramblePassword("p\xc3\xa4ss");

    const Credentials news = ServerCredentials(ServerKind::kNews);
    EXPECT_EQ(news.user, "fred");
    EXPECT_EQ(news.password, "from-netrc");
    const Credentials smtp = ServerCredentials(ServerKind::kSmtp);
    EXPECT_EQ(smtp.user, "mail");
    EXPECT_EQ(smtp.password, "sub");
    const Credentials pop = ServerCredentials(ServerKind::kPop3);
    EXPECT_EQ(pop.user, "pop");
    EXPECT_EQ(pop.password, "p\xc3\xa4ss");

    // The file still has a password for this host, so this shows that the setting wins.
    s.nntpPassword = ScramblePassword("typed");
    EXPECT_EQ(ServerCredentials(ServerKind::kNews).password, "typed");

    // Without NETRC the file is looked for in the home directory.
    SetProcessArguments({}, {"HOME=" + dir});
    // The path is worked out even though no file of that name exists yet.
    EXPECT_EQ(NetrcPath(), dir + "/.netrc");
    fs::rename(dir + "/netrc", dir + "/.netrc");
    // The typed password would otherwise win again and hide whether the renamed file is read.
    s.nntpPassword.clear();
    EXPECT_EQ(ServerCredentials(ServerKind::kNews).password, "from-netrc");

    // Drops the paths into the directory before it is deleted, so that later tests do not inherit
    // them.
    SetProcessArguments({}, {});
    ResetSettings();
    fs::remove_all(dir);
}

}  // namespace
}  // namespace norvane
