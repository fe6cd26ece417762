// The order of sources at start-up, with real files, a given environment and parameter
// list, and on NetWare a scripted shell and the administrator's file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/netware.h"
#include "core/settings.h"
#include "core/text.h"
#include "scripted_netware_shell.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;

// Lays out real files below a temporary root, loads the settings from them and compares the
// result, so that each test shows which source wins. Every test goes through the fixture's Load,
// which hands over parameters and environment and then calls LoadSettings. The settings, the
// hooks, the NetWare identity and the shell are shared by the whole process, so the fixture resets
// them before and after each test, and tests that load more than once reset the settings in
// between. NetWareLoadTest adds a scripted login and a changed working directory, since NetWare
// paths are relative here.
void WriteBytes(const std::string& path, std::string_view bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Holds two directories that matter: programDir, where the program file is said to be, and
// mailDir, the default the program should work out from the environment. SetUp creates only the
// first, so tests can see whether the second gets made.
class LoadSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSettings();
        ResetSettingsHooks();
        ResetNetWareIdentity();
        SetNetWareShell(nullptr);
        char pattern[] = "/tmp/norvane_load_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = std::string(pattern) + "/";
        programDir = root + "prog/";
        fs::create_directories(programDir);
        // The hook places the program in the temporary tree, so a NEWS.PRM or NEWS.INI beside the
        // program is one the test wrote.
        GetSettingsHooks().programFile = programDir + "norvane";
        mailDir = root + "data/norvane/";
        // XDG_DATA_HOME is root + "data", and the program appends "norvane/", which gives the
        // mailDir of the line above.
        baseEnvironment = {"XDG_DATA_HOME=" + root + "data", "HOME=" + root + "home"};
    }
    void TearDown() override {
        SetNetWareShell(nullptr);
        SetProcessArguments({}, {});
        ResetSettingsHooks();
        ResetSettings();
        ResetNetWareIdentity();
        fs::remove_all(root);
    }
    // Puts the base environment in front of the test's own variables, so each load knows a home
    // below root unless the test empties baseEnvironment. It doesn't reset the settings; a second
    // call in one test needs ResetSettings first, or values of the earlier load could remain.
    void Load(std::vector<std::string> parameters, std::vector<std::string> environment = {}) {
        environment.insert(environment.begin(), baseEnvironment.begin(), baseEnvironment.end());
        SetProcessArguments(std::move(parameters), std::move(environment));
        LoadSettings();
    }
    std::string root, programDir, mailDir;
    std::vector<std::string> baseEnvironment;
};

TEST_F(LoadSettingsTest, FileThenEnvironmentThenCommandLine) {
    WriteBytes(mailDir + "NEWS.PRM",
               "user jim\r\n"
               "nntp-host = file.news\r\n"
               "site = file.site\r\n"
               "organization = File Org\r\n"
               "smtp-host = file.smtp\r\n");
    // The site goes from file.site to env.site to cmd.site, one step per source. Only the first
    // bare word becomes the host, so second.host is ignored, and -organization without a value
    // wipes out File Org.
    Load({"-site=cmd.site", "Cmd.Host.Example", "second.host", "-organization", "-nobatch"},
         {"nntp-host=env.news", "site=env.site", "smtp-host=env.smtp", "user=fred"});
    const Settings& s = GetSettings();
    EXPECT_EQ(s.user, "fred") << "the environment after the file";
    EXPECT_EQ(s.smtpHost, "env.smtp");
    EXPECT_EQ(s.site, "cmd.site") << "the command line after the environment";
    EXPECT_EQ(s.nntpHost, "Cmd.Host.Example") << "first parameter without '-', case kept";
    EXPECT_EQ(s.organization, "") << "a switch without a value sets the empty value";
    EXPECT_FALSE(s.batch);
    EXPECT_EQ(s.mailDir, mailDir);
    EXPECT_EQ(s.programDir, programDir);
    EXPECT_EQ(s.settingsPath, mailDir + "NEWS.PRM");
    EXPECT_TRUE(s.lockedKeys.empty());
    EXPECT_FALSE(GetNetWareIdentity().onNetWare);
}

TEST_F(LoadSettingsTest, OnlyEnvironmentNamesWrittenAsKeysAreSettings) {
    struct Case {
        const char* name;
        std::string file;  // NEWS.PRM
        std::vector<std::string> parameters;
        std::vector<std::string> environment;
        std::function<std::string()> field;
        std::string expected;
    };
    // Bound once, before the loop, and read by the lambdas after every reset; this relies on
    // ResetSettings refilling the same object instead of replacing it.
    const Settings& s = GetSettings();
    auto timeout = [&] { return std::to_string(s.timeout); };
    auto site = [&] { return s.site; };
    auto host = [&] { return s.nntpHost; };
    // Joins the number and the header flag in one string, so a case expecting "0" also fails if
    // full headers were switched on.
    auto options = [&] { return std::to_string(s.options) + (s.fullHeaders ? " full" : ""); };
    const std::vector<Case> cases = {
        {"TIMEOUT is another program's", "", {}, {"TIMEOUT=5"}, timeout, "600"},
        {"timeout as written", "", {}, {"timeout=5"}, timeout, "5"},
        {"OPTIONS is another program's", "", {}, {"OPTIONS=5"}, options, "0"},
        {"SITE is another program's", "site = file.site\r\n", {}, {"SITE=env"}, site,
         "file.site"},
        {"a key in mixed case", "", {}, {"Site=env"}, site, ""},
        {"site as written", "site = file.site\r\n", {}, {"site=env.site"}, site, "env.site"},
        {"nntp-host as written", "", {}, {"nntp-host=News.Example"}, host, "news.example"},
        {"NNTP-HOST is another program's", "", {}, {"NNTP-HOST=env.news"}, host, ""},
        {"a blank in the name", "", {}, {"nntp-host =env.news"}, host, ""},
        {"NNTPSERVER without nntp-host", "", {}, {"NNTPSERVER=news.example"}, host,
         "news.example"},
        {"NNTPSERVER with a port", "", {}, {"NNTPSERVER=News.Example:8119"}, host,
         "news.example:8119"},
        {"NNTPSERVER as an IPv6 address", "", {}, {"NNTPSERVER=[::1]:119"}, host, "[::1]:119"},
        {"NNTPSERVER empty", "", {}, {"NNTPSERVER="}, host, ""},
        {"NNTPSERVER below the file", "nntp-host = file.news\r\n", {},
         {"NNTPSERVER=env.news"}, host, "file.news"},
        {"NNTPSERVER below nntp-host", "", {}, {"NNTPSERVER=other", "nntp-host=env.news"}, host,
         "env.news"},
        {"NNTPSERVER below the command line", "", {"Cmd.News"}, {"NNTPSERVER=other"}, host,
         "Cmd.News"},
        {"NNTPSERVER when the file leaves nntp-host empty", "nntp-host =\r\n", {},
         {"NNTPSERVER=env.news"}, host, "env.news"},
        {"nntpserver is no key", "", {}, {"nntpserver=env.news"}, host, ""},
    };
    for (const Case& c : cases) {
        ResetSettings();
        // Removes the previous case's NEWS.PRM together with its directory; a case with an empty
        // file text then runs with no settings file at all.
        fs::remove_all(mailDir);
        if (!c.file.empty()) WriteBytes(mailDir + "NEWS.PRM", c.file);
        Load(c.parameters, c.environment);
        EXPECT_EQ(c.field(), c.expected) << c.name;
    }

    ResetSettings();
    Load({}, {"MAILDIR=" + root + "elsewhere"});
    EXPECT_EQ(GetSettings().mailDir, mailDir) << "MAILDIR is the Maildir programs' variable";
}

// The login name in USER ranks below the file, whereas the lower-case variable user ranks above
// it: with "user jim" in the file, USER=root leaves jim, but user=fred would give fred.
TEST_F(LoadSettingsTest, LoginUserIsOnlyADefault) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> parameters;
        std::string user;
    };
    const std::vector<Case> cases = {
        {"no user line", "", {}, "root"},
        {"the file's user line", "user jim\r\n", {}, "jim"},
        {"the command line", "user jim\r\n", {"-user=ann"}, "ann"},
    };
    for (const Case& c : cases) {
        ResetSettings();
        fs::remove_all(mailDir);
        if (!c.file.empty()) WriteBytes(mailDir + "NEWS.PRM", c.file);
        Load(c.parameters, {"USER=root"});
        EXPECT_EQ(GetSettings().user, c.user) << c.name;
    }
}

TEST_F(LoadSettingsTest, DefaultDirectoryIsCreatedOnFirstStart) {
    Load({});
    struct stat info;
    ASSERT_EQ(::stat(mailDir.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask keeps just the permission bits, so the directory must be open to its owner and
    // nobody else.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(GetSettings().mailDir, mailDir);
    EXPECT_EQ(GetSettings().groupFileLoadPath, "");
    EXPECT_EQ(GetSettings().groupFileSavePath, mailDir + "NEWS.INI");

    ResetSettings();
    // A relative XDG_DATA_HOME is passed over, and the path falls back to .local/share below HOME.
    baseEnvironment = {"XDG_DATA_HOME=relative/ignored", "HOME=" + root + "home"};
    Load({});
    EXPECT_EQ(GetSettings().mailDir, root + "home/.local/share/norvane/");
    EXPECT_TRUE(fs::is_directory(root + "home/.local/share/norvane"));

    ResetSettings();
    baseEnvironment = {};
    Load({});
    EXPECT_EQ(GetSettings().mailDir, programDir) << "no home at all: the program directory";
}

TEST_F(LoadSettingsTest, MailDirOptionMovesEverythingButIsNotCreated) {
    std::string custom = root + "custom";
    WriteBytes(custom + "/NEWS.PRM", "site = custom.site\r\n");
    // The directory is given without its final slash; the settings must hold it with one, because
    // file names are appended directly.
    Load({"-maildir=" + custom});
    EXPECT_EQ(GetSettings().mailDir, custom + "/");
    EXPECT_EQ(GetSettings().site, "custom.site");
    EXPECT_EQ(GetSettings().settingsPath, custom + "/NEWS.PRM");
    EXPECT_FALSE(fs::exists(mailDir)) << "the default directory is not made when unused";

    ResetSettings();
    Load({}, {"maildir=" + root + "nowhere"});
    EXPECT_EQ(GetSettings().mailDir, root + "nowhere/");
    EXPECT_FALSE(fs::exists(root + "nowhere")) << "a directory the user named is not made";
}

TEST_F(LoadSettingsTest, AnEmptyMailDirMeansTheDefaultFromEverySource) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> parameters;
        std::vector<std::string> environment;
    };
    // The last case sets a directory in the file and takes it back with an empty switch: the
    // result is the default, not root + "elsewhere".
    const std::vector<Case> cases = {
        {"NEWS.PRM", "maildir =\r\nsite = s\r\n", {}, {}},
        {"NEWS.PRM, blanks", "maildir    \r\n", {}, {}},
        {"environment", "", {}, {"maildir="}},
        {"command line, no value", "", {"-maildir"}, {}},
        {"command line, empty value", "", {"-maildir="}, {}},
        {"command line after a file", "maildir = " + root + "elsewhere\r\n", {"-maildir="}, {}},
    };
    for (const Case& c : cases) {
        ResetSettings();
        fs::remove_all(mailDir);
        if (!c.file.empty()) WriteBytes(mailDir + "NEWS.PRM", c.file);
        Load(c.parameters, c.environment);
        EXPECT_EQ(GetSettings().mailDir, mailDir) << c.name;
        EXPECT_EQ(GetSettings().settingsPath, mailDir + "NEWS.PRM") << c.name;
        EXPECT_TRUE(fs::is_directory(mailDir)) << c.name;
    }
}

TEST_F(LoadSettingsTest, GroupFilePathsFollowTheEarlyMailDir) {
    struct Case {
        const char* name;
        bool inMailDir, inProgramDir;
        std::string load;
    };
    for (const Case& c : std::vector<Case>{{"in the mail directory", true, true, "mail"},
                                           {"only beside the program", false, true, "prog"},
                                           {"nowhere", false, false, ""}}) {
        ResetSettings();
        fs::remove_all(root + "data");
        fs::remove(programDir + "NEWS.INI");
        if (c.inMailDir) WriteBytes(mailDir + "NEWS.INI", "");
        if (c.inProgramDir) WriteBytes(programDir + "NEWS.INI", "");
        // This file is found in mailDir and then names another directory. The group file paths
        // stay with mailDir, where the search began, while mailDir in the settings and the path
        // for saving them move to root + "later/".
        WriteBytes(mailDir + "NEWS.PRM", "maildir = " + root + "later\r\n");
        Load({});
        // When both directories have a NEWS.INI, the one in the mail directory wins; the copy
        // beside the program is only a fallback for loading, and saving never goes there.
        std::string expected = c.load == "mail"   ? mailDir + "NEWS.INI"
                               : c.load == "prog" ? programDir + "NEWS.INI"
                                                  : "";
        EXPECT_EQ(GetSettings().groupFileLoadPath, expected) << c.name;
        EXPECT_EQ(GetSettings().groupFileSavePath, mailDir + "NEWS.INI") << c.name;
        EXPECT_EQ(GetSettings().mailDir, root + "later/") << c.name;
        EXPECT_EQ(GetSettings().settingsPath, root + "later/NEWS.PRM")
            << "saves follow the final maildir";
    }
}

TEST_F(LoadSettingsTest, ProtectRules) {
    // The shell reports a valid login throughout, so where onNetWare is false below, disable_nw is
    // the cause and not a missing connection.
    ScriptedShell shell;
    shell.connection = 3;
    shell.objectId = 0x1B;
    shell.objectName = "FRED";
    SetNetWareShell(&shell);

    // A protect line in the file comes after the NetWare step: disable_nw already held.
    WriteBytes(mailDir + "NEWS.PRM", "protect\r\n");
    Load({"-disable_nw"});
    EXPECT_TRUE(GetSettings().protect);
    EXPECT_FALSE(GetNetWareIdentity().onNetWare);

    // Protected from the environment: disable_nw has no effect.
    ResetSettings();
    Load({"-disable_nw"}, {"protect=yes"});
    EXPECT_TRUE(GetSettings().protect);
    EXPECT_TRUE(GetNetWareIdentity().onNetWare);

    // An empty variable is not set for the NetWare step, but as a settings line any
    // value, the empty one too, switches protected mode on.
    ResetSettings();
    Load({"-disable_nw"}, {"protect="});
    EXPECT_FALSE(GetNetWareIdentity().onNetWare);
    EXPECT_TRUE(GetSettings().protect);
}

class NetWareLoadTest : public LoadSettingsTest {
protected:
    void SetUp() override {
        LoadSettingsTest::SetUp();
        // The old directory is saved before the change, as TearDown has to return to it.
        ASSERT_EQ(::getcwd(previousDir, sizeof previousDir), previousDir);
        // The NetWare mail directory is a volume path; here it resolves below root.
        ASSERT_EQ(::chdir(root.c_str()), 0);
        shell.connection = 3;
        // The id becomes the directory name in hexadecimal without its leading zero: 0x0A00001B
        // gives SYS:MAIL/A00001B/.
        shell.objectId = 0x0A00001B;
        shell.objectName = "FRED";
        // The key is in lower case although the shell reports FRED, because the login name is
        // lowered before the full name is looked up.
        shell.properties[{"fred", "IDENTIFICATION", 1}] = {'F', 'r', 'e', 'd'};
        SetNetWareShell(&shell);
    }
    void TearDown() override {
        // Leaves root before the base class deletes it, so the process isn't left in a directory
        // that no longer exists.
        ASSERT_EQ(::chdir(previousDir), 0);
        LoadSettingsTest::TearDown();
    }
    char previousDir[4096];
    ScriptedShell shell;
};

TEST_F(NetWareLoadTest, AdministratorFileOverridesAndLocks) {
    WriteBytes(root + "SYS:MAIL/A00001B/NEWS.PRM",
               "user = jim\r\nsite = user.site\r\nfullname = Jim\r\n");
    // A NEWS.PRM beside the program is the administrator's file and is applied last. The host goes
    // from cmd.host to Admin.News, stored in lower case, and the user from jim to the login name.
    // Both keys it names become locked; site isn't named, so the command line's value stays and
    // remains changeable.
    WriteBytes(programDir + "NEWS.PRM", "user = *\r\nnntp-host = Admin.News\r\n");
    Load({"cmd.host", "-site=cmd.site"}, {"NNTP-HOST=env.news"});
    const Settings& s = GetSettings();
    EXPECT_EQ(s.mailDir, "SYS:MAIL/A00001B/");
    EXPECT_EQ(s.user, "fred") << "the star is the login name";
    EXPECT_EQ(s.nntpHost, "admin.news") << "the administrator's file overrides the command line";
    EXPECT_EQ(s.site, "cmd.site");
    EXPECT_EQ(s.fullName, "Jim");
    EXPECT_EQ(s.lockedKeys, (std::set<std::string>{"user", "nntp-host"}));
    EXPECT_EQ(s.settingsPath, "SYS:MAIL/A00001B/NEWS.PRM");
    EXPECT_TRUE(IsKeyFixed("user"));
    EXPECT_FALSE(IsKeyFixed("site"));
}

// With no NEWS.PRM and no user in the environment, the name can come only from the shell: FRED,
// lowered to fred, with the full name taken from its property.
TEST_F(NetWareLoadTest, EmptyUserTakesTheLoginName) {
    Load({});
    EXPECT_EQ(GetSettings().user, "fred");
    EXPECT_TRUE(GetSettings().lockedKeys.empty()) << "no administrator's file, no locks";
    EXPECT_EQ(GetNetWareIdentity().loginFullName, "Fred");
    EXPECT_FALSE(fs::exists(mailDir)) << "the NetWare directory replaces the default one";
}

}  // namespace
}  // namespace norvane
