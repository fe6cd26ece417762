// The settings record, the settings-line syntax, reading and rewriting NEWS.PRM, the order
// of sources at start-up and the POP password scrambling.
#include "core/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <random>

#include "core/instance_lock.h"
#include "core/netware.h"
#include "core/replace_file.h"
#include "core/text.h"
#include "core/text_file.h"
#include "core/text_list.h"
#include "core/viewer_font.h"

namespace norvane {

namespace {

constexpr std::size_t kKeyColumn = 20;
constexpr char kSettingsFileName[] = "NEWS.PRM";
constexpr char kGroupFileName[] = "NEWS.INI";
constexpr uint32_t kScrambleSeed = 0x4E4F5256;
constexpr int kScrambleRange = 96;

std::string WithTrailingSlash(std::string dir, std::size_t width) {
    if (dir.size() > width) dir.resize(width);
    if (dir.empty() || dir.back() != '/') {
        if (dir.size() >= width) dir.resize(width - 1);
        dir += '/';
    }
    return dir;
}

// An empty maildir value asks for the default directory, not the root of the file system.
std::string MailDirValue(std::string_view value) {
    std::string dir = RemoveBlanks(value);
    if (dir.empty()) {
        const Settings& s = GetSettings();
        std::string fallback = s.defaultMailDir.empty() ? DefaultMailDir() : s.defaultMailDir;
        return fallback.empty() ? s.mailDir : fallback;
    }
    return WithTrailingSlash(std::move(dir), kMailDirWidth);
}

// A switch written by this program is "1" or empty; what a person types may be a word.
bool IsYes(std::string_view value) {
    const std::string word = LowerCase(RemoveBlanks(value));
    return word == "1" || word == "yes" || word == "on" || word == "true";
}

// A value that would not read back the same (leading blanks are skipped and a pair of
// enclosing quotes is removed on reading) is written between quotes, which protects it.

std::string ProtectedValue(const std::string& value) {
    bool leadingBlank = !value.empty() && (value[0] == ' ' || value[0] == '\t');
    bool enclosed = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    return (leadingBlank || enclosed) ? '"' + value + '"' : value;
}

// The scramble of every earlier version works on bytes 32 to 127 and keeps them there; it
// folded any other byte (each byte of a UTF-8 letter) into that range, where it was lost.
// It stays as it was for passwords of those bytes, so stored passwords read back unchanged
// and NEWS.PRM stays plain ASCII. Any other password is first written as printable text
// (other bytes and '%' as %XX) behind two DEL characters, which no password typed into a
// field ever began with, and that text is scrambled the old way.
std::string OldScramble(std::string_view text, int direction) {
    // The same generator and seed every call, so both directions draw the same numbers;
    // the modulo (not a distribution) keeps the stored form the same on every library.
    std::minstd_rand random(kScrambleSeed);
    std::string result(text);
    for (char& c : result) {
        int r = static_cast<int>(random() % kScrambleRange);
        int value = static_cast<unsigned char>(c) + direction * r + 64;
        value = ((value % kScrambleRange) + kScrambleRange) % kScrambleRange;
        c = static_cast<char>(value + 32);
    }
    return result;
}

constexpr std::string_view kEncodedMark = "\x7f\x7f";
constexpr char kHexDigits[] = "0123456789ABCDEF";

bool OldScrambleKeeps(std::string_view text) {
    if (text.substr(0, kEncodedMark.size()) == kEncodedMark) return false;
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 127) {
            return false;
        }
    }
    return true;
}

std::string EncodePrintable(std::string_view text) {
    std::string result(kEncodedMark);
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte < 127 && c != '%') {
            result += c;
        } else {
            result += '%';
            result += kHexDigits[byte >> 4];
            result += kHexDigits[byte & 15];
        }
    }
    return result;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string DecodePrintable(std::string_view text) {
    std::string result;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '%' && at + 2 < text.size() && HexValue(text[at + 1]) >= 0 &&
            HexValue(text[at + 2]) >= 0) {
            result += static_cast<char>(HexValue(text[at + 1]) * 16 + HexValue(text[at + 2]));
            at += 2;
        } else if (text[at] != '%') {
            result += text[at];
        }
        // A '%' without its two digits (a stored form cut short) stands for nothing.
    }
    return result;
}

// An environment string is a setting only when its name is written exactly as a settings
// key: lower case, no blanks. The upper-case names belong to other programs.
bool IsSettingsEnvironmentName(std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('='));
    if (name.empty() || name.size() == entry.size()) return false;
    for (char c : name) {
        if ((c >= 'A' && c <= 'Z') || c == ' ' || c == '\t') return false;
    }
    return true;
}

// A receive time-out of 0, of no number or of a number out of range would end every receive
// at once (or wrap round): such a value means the default.
uint16_t TimeoutValue(std::string_view value) {
    const int32_t ticks = TextToInt(value);
    if (ticks <= 0 || ticks > UINT16_MAX) return kDefaultTimeout;
    return static_cast<uint16_t>(ticks);
}

}  // namespace

std::string ScramblePassword(std::string_view text) {
    if (OldScrambleKeeps(text)) return OldScramble(text, 1);
    return OldScramble(EncodePrintable(text), 1);
}

std::string UnscramblePassword(std::string_view text) {
    const std::string plain = OldScramble(text, -1);
    if (plain.substr(0, kEncodedMark.size()) != kEncodedMark) return plain;
    return DecodePrintable(std::string_view(plain).substr(kEncodedMark.size()));
}

namespace {

ReplaceFault FaultOf(SettingsWriteFault fault) {
    switch (fault) {
        case SettingsWriteFault::kCreate:
            return ReplaceFault::kCreate;
        case SettingsWriteFault::kWrite:
            return ReplaceFault::kWrite;
        case SettingsWriteFault::kSync:
            return ReplaceFault::kSync;
        case SettingsWriteFault::kRename:
            return ReplaceFault::kRename;
        case SettingsWriteFault::kNone:
            break;
    }
    return ReplaceFault::kNone;
}

bool ReplaceFile(const std::string& path, const TextList& lines) {
    std::string data;
    for (const std::string& line : lines.Lines()) {
        data += line;
        data += "\r\n";
    }
    return ReplaceFileContents(path, data, FaultOf(GetSettingsHooks().writeFault));
}

bool CreateDirectories(const std::string& dir) {
    std::string partial;
    for (std::size_t at = 0; at < dir.size(); ++at) {
        partial += dir[at];
        if ((dir[at] == '/' || at + 1 == dir.size()) && partial != "/") {
            if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    struct stat info;
    return ::stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

Settings& GetSettings() {
    static Settings settings;
    return settings;
}

void ResetSettings() { GetSettings() = Settings(); }

SettingsHooks& GetSettingsHooks() {
    static SettingsHooks hooks;
    return hooks;
}

void ResetSettingsHooks() { GetSettingsHooks() = SettingsHooks(); }

SettingLine SplitSettingLine(std::string_view line) {
    SettingLine result;
    std::string rest;
    std::size_t equals = line.find('=');
    if (equals != std::string_view::npos) {
        result.key = LowerCase(RemoveBlanks(line.substr(0, equals)));
        rest = std::string(line.substr(equals + 1));
    } else {
        result.key = FirstWord(line);
        rest = AfterFirstWord(line);
    }
    std::size_t start = rest.find_first_not_of(" \t");
    rest.erase(0, start == std::string::npos ? rest.size() : start);
    if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') {
        rest = rest.substr(1, rest.size() - 2);
    }
    result.value = std::move(rest);
    return result;
}

std::string ApplySettingLine(std::string_view line) {
    SettingLine parsed = SplitSettingLine(line);
    const std::string& key = parsed.key;
    const std::string& value = parsed.value;
    Settings& s = GetSettings();
    const NetWareIdentity& identity = GetNetWareIdentity();

    if (key == "nntp-host") {
        s.nntpHost = CutText(LowerCase(RemoveBlanks(value)), kHostWidth);
    } else if (key == "smtp-host") {
        s.smtpHost = CutText(LowerCase(RemoveBlanks(value)), kLongFieldWidth);
    } else if (key == "site") {
        s.site = CutText(value, kFieldWidth);
    } else if (key == "organization") {
        s.organization = CutText(value, kFieldWidth);
    } else if (key == "user") {
        s.user = CutText(value == "*" ? identity.loginName : RemoveBlanks(value), kFieldWidth);
    } else if (key == "fullname") {
        s.fullName = CutText(value == "*" ? identity.loginFullName : value, kFieldWidth);
    } else if (key == "signame") {
        s.sigName = CutText(RemoveBlanks(value), kFieldWidth);
    } else if (key == "maildir") {
        s.mailDir = MailDirValue(value);
    } else if (key == "nobatch") {
        s.batch = false;
    } else if (key == "thread-by") {
        // Anything but "subject" keeps the default, as an unknown word would.
        s.threadByReferences = LowerCase(RemoveBlanks(value)) != "subject";
    } else if (key == "options") {
        s.options = static_cast<uint16_t>(TextToInt(value));
        s.fullHeaders = (s.options & 1) != 0;
        s.wordWrap = (s.options & 4) != 0;
    } else if (key == "news-lists") {
        s.newsLists = CutText(value, kFieldWidth);
    } else if (key == "mail-lists") {
        s.mailLists = CutText(value, kFieldWidth);
    } else if (key == "title-format") {
        s.titleFormat = static_cast<int16_t>(TextToInt(value));
    } else if (key == "connect-timeout") {
        s.connectTimeout = static_cast<uint32_t>(ClampLong(TextToInt(value), 0, 3600));
    } else if (key == "timeout") {
        s.timeout = TimeoutValue(value);
    } else if (key == "viewer-font") {
        GetViewerFontState().fontDescription = ParseViewerFont(value);
    } else if (key == "viewer-colour") {
        s.viewerColour = TextToInt(value);
        s.viewerColourChosen = true;
    } else if (key == "viewer-fixed") {
        GetViewerFontState().useFixedFont = IsYes(value);
    } else if (key == "viewer-zoom") {
        GetViewerFontState().zoom =
            static_cast<int>(ClampLong(TextToInt(value), kZoomStepsOut, kZoomStepsIn));
        GetViewerFontState().zoomChosen = true;
    } else if (key == "win-size") {
        std::string numbers = value;
        for (int16_t* field : {&s.winX, &s.winY, &s.winWidth, &s.winHeight}) {
            *field = static_cast<int16_t>(TakeNumber(numbers));
        }
        s.winMaximized = TakeNumber(numbers) != 0 ? 1 : 0;
    } else if (key == "news-win-size" || key == "mail-win-size") {
        Settings::ChildPlace& place = key == "news-win-size" ? s.newsPlace : s.mailPlace;
        std::string numbers = value;
        for (int16_t* field : {&place.x, &place.y, &place.width, &place.height}) {
            *field = static_cast<int16_t>(TakeNumber(numbers));
        }
        const int32_t state = TakeNumber(numbers);
        place.state = state == kChildMaximized || state == kChildMinimized
                          ? static_cast<uint8_t>(state)
                          : kChildNormal;
    } else if (key == "pop-host") {
        s.popHost = CutText(value, kLongFieldWidth);
    } else if (key == "pop-username") {
        s.popUser = CutText(value, kFieldWidth);
    } else if (key == "pop-password") {
        s.popPassword = CutText(value, kPasswordWidth);
    } else if (key == "nntp-security") {
        s.nntpSecurity = CutText(LowerCase(RemoveBlanks(value)), kFieldWidth);
    } else if (key == "pop-security") {
        s.popSecurity = CutText(LowerCase(RemoveBlanks(value)), kFieldWidth);
    } else if (key == "smtp-security") {
        s.smtpSecurity = CutText(LowerCase(RemoveBlanks(value)), kFieldWidth);
    } else if (key == "nntp-username") {
        s.nntpUser = CutText(value, kFieldWidth);
    } else if (key == "nntp-password") {
        s.nntpPassword = CutText(value, kPasswordWidth);
    } else if (key == "smtp-username") {
        s.smtpUser = CutText(value, kFieldWidth);
    } else if (key == "smtp-password") {
        s.smtpPassword = CutText(value, kPasswordWidth);
    } else if (key == "protect") {
        s.protect = true;
    } else if (key == "nntp-compress") {
        // Only a clear no turns it off: a key left empty or mistyped keeps the default.
        const std::string word = LowerCase(RemoveBlanks(value));
        s.nntpCompress = !(word == "off" || word == "no" || word == "0" || word == "false");
    }
    return parsed.key;
}

bool ReadSettingsFile(const std::string& path, bool lock) {
    // An overlong line is one line, cut: its tail is no setting of its own.
    TextFileReader file(kMaxText, TextFileReader::LongLines::kCut);
    if (!file.Open(path)) return false;
    std::string_view line;
    while (file.ReadLine(line)) {
        std::string key = ApplySettingLine(line);
        if (lock) GetSettings().lockedKeys.insert(key);
    }
    return !file.Failed();
}

bool IsKeyFixed(const std::string& key) {
    const Settings& s = GetSettings();
    if (s.saveFilter.empty()) return s.lockedKeys.count(key) != 0;
    return s.saveFilter.count(key) == 0;
}

bool WriteSettingsFile(const std::string& path) {
    // Lines the user added stay whole, however long. An existing file that cannot be read
    // completely is left alone rather than rewritten without its other lines.
    TextList lines(40);
    TextFileReader file(kNoLineLimit);
    if (file.Open(path)) {
        std::string line;
        while (file.ReadLine(line)) lines.Add(line);
        if (file.Failed()) return false;
        file.Close();
    } else if (errno != ENOENT) {
        return false;
    }

    Settings& s = GetSettings();
    s.options = static_cast<uint16_t>((s.options & ~uint16_t{5}) | (s.fullHeaders ? 1 : 0) |
                                      (s.wordWrap ? 4 : 0));
    std::string winSize;
    for (int value :
         {int{s.winX}, int{s.winY}, int{s.winWidth}, int{s.winHeight}, int{s.winMaximized}}) {
        if (!winSize.empty()) winSize += ' ';
        winSize += IntToText(value);
    }
    auto placeText = [](const Settings::ChildPlace& place) {
        if (!place.Saved()) return std::string();
        std::string text;
        for (int value : {int{place.x}, int{place.y}, int{place.width}, int{place.height},
                          int{place.state}}) {
            if (!text.empty()) text += ' ';
            text += IntToText(value);
        }
        return text;
    };
    struct KeyValue {
        const char* key;
        std::string value;
        // Keys newer than the file format are added only once they hold something, so a
        // file from before them is rewritten as it always was.
        bool addWhenEmpty = true;
        // false: the value is a default of the desktop, not the user's, and is not written.
        bool held = true;
    };
    const KeyValue values[] = {
        {"user", s.user},
        {"site", s.site},
        {"fullname", s.fullName},
        {"nntp-host", s.nntpHost},
        {"smtp-host", s.smtpHost},
        {"organization", s.organization},
        {"signame", s.sigName},
        {"options", IntToText(s.options)},
        {"title-format", IntToText(s.titleFormat)},
        {"viewer-font", FormatViewerFont(GetViewerFontState().fontDescription)},
        {"viewer-colour", IntToText(s.viewerColour), true, s.viewerColourChosen},
        {"win-size", winSize},
        {"pop-host", s.popHost},
        {"pop-username", s.popUser},
        {"pop-password", s.popPassword},
        {"pop-security", s.popSecurity, false},
        {"nntp-security", s.nntpSecurity, false},
        {"nntp-username", s.nntpUser, false},
        {"nntp-password", s.nntpPassword, false},
        {"smtp-security", s.smtpSecurity, false},
        {"smtp-username", s.smtpUser, false},
        {"smtp-password", s.smtpPassword, false},
        {"viewer-fixed", GetViewerFontState().useFixedFont ? "1" : "", false},
        {"viewer-zoom", IntToText(GetViewerFontState().zoom), false,
         GetViewerFontState().zoomChosen},
        {"news-lists", s.newsLists, false},
        {"mail-lists", s.mailLists, false},
        {"news-win-size", placeText(s.newsPlace), false},
        {"mail-win-size", placeText(s.mailPlace), false},
    };
    for (const auto& [key, value, addWhenEmpty, held] : values) {
        if (IsKeyFixed(key) || !held) continue;
        std::string line = key;
        line.resize(kKeyColumn, ' ');
        line += "= " + ProtectedValue(value);
        bool replaced = false;
        for (std::string& existing : lines.Lines()) {
            if (SplitSettingLine(existing).key == key) {
                existing = line;
                replaced = true;
                break;
            }
        }
        if (!replaced && (addWhenEmpty || !value.empty())) lines.Add(line);
    }
    return ReplaceFile(path, lines);
}

const std::set<std::string>& SaveSettingsKeys() {
    static const std::set<std::string> keys = {
        "options",  "title-format", "viewer-font",   "viewer-colour",
        "win-size", "pop-password", "nntp-password", "smtp-password", "viewer-fixed",
        "viewer-zoom", "news-lists", "mail-lists", "news-win-size", "mail-win-size",
    };
    return keys;
}

std::string ProgramFilePath() {
    const std::string& forTest = GetSettingsHooks().programFile;
    if (!forTest.empty()) return forTest;
    char buffer[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::string DefaultMailDir() {
    std::string dataHome = EnvironmentValue("XDG_DATA_HOME");
    // The base directory must be absolute; a relative one is ignored.
    if (dataHome.empty() || dataHome[0] != '/') {
        std::string home = EnvironmentValue("HOME");
        if (home.empty() || home[0] != '/') return GetSettings().programDir;
        dataHome = WithTrailingSlash(home, kMaxText) + ".local/share";
    }
    return WithTrailingSlash(WithTrailingSlash(dataHome, kMaxText) + "norvane", kMailDirWidth);
}

void LoadSettings() {
    Settings& s = GetSettings();
    s.lockedKeys.clear();
    s.saveFilter.clear();

    if (!IsNotSet(LookupOption("protect"))) s.protect = true;

    s.programDir = CutText(DirectoryOf(ProgramFilePath()));
    DetectNetWareIdentity();
    const NetWareIdentity& identity = GetNetWareIdentity();
    s.defaultMailDir = s.mailDir;

    std::string mailDirOption = LookupOption("maildir");
    if (!IsNotSet(mailDirOption)) s.mailDir = MailDirValue(mailDirOption);

    s.settingsPath = s.mailDir + kSettingsFileName;

    // The group file's paths follow mailDir as it stands now, not a later maildir line.
    s.groupFileSavePath = s.mailDir + kGroupFileName;
    if (FileExists(s.groupFileSavePath)) {
        s.groupFileLoadPath = s.groupFileSavePath;
    } else if (!s.programDir.empty() && FileExists(s.programDir + kGroupFileName)) {
        s.groupFileLoadPath = s.programDir + kGroupFileName;
    } else {
        s.groupFileLoadPath.clear();
    }

    // The login name (USER, set by the login for every process) is the user's default, below
    // every source that names a user.
    const std::string loginName = EnvironmentValue("USER");
    if (!loginName.empty()) s.user = CutText(RemoveBlanks(loginName), kFieldWidth);

    if (FileExists(s.settingsPath)) ReadSettingsFile(s.settingsPath, false);

    for (int i = 1; i <= EnvironmentCount(); ++i) {
        std::string entry = EnvironmentString(i);
        if (IsSettingsEnvironmentName(entry)) ApplySettingLine(entry);
    }

    bool hostTaken = false;
    for (const std::string& parameter : CommandLineParameters()) {
        if (!parameter.empty() && parameter[0] == '-') {
            ApplySettingLine(std::string_view(parameter).substr(1));
        } else if (!hostTaken) {
            s.nntpHost = CutText(parameter, kHostWidth);
            hostTaken = true;
        }
    }

    // The news host other Unix news readers take, in the forms nntp-host takes, when no
    // source named one.
    const std::string newsServer = EnvironmentValue("NNTPSERVER");
    if (s.nntpHost.empty() && !RemoveBlanks(newsServer).empty()) {
        ApplySettingLine("nntp-host=" + newsServer);
    }

    if (identity.onNetWare) {
        s.settingsPath = s.programDir + kSettingsFileName;
        if (FileExists(s.settingsPath)) ReadSettingsFile(s.settingsPath, true);
        if (s.user.empty()) s.user = CutText(identity.loginName, kFieldWidth);
    }

    s.settingsPath = s.mailDir + kSettingsFileName;

    // The default directory is made on first start; a directory the user named is not.
    if (s.mailDir == DefaultMailDir() && s.mailDir != s.programDir) CreateDirectories(s.mailDir);
    // A rewrite cut short by a crash leaves its temporary file; the old file is whole. While
    // another reader works in the directory its temporary files are no leftovers, and
    // nothing here is touched: the program then ends without opening any file.
    if (ClaimMailDirectory(s.mailDir) != MailDirClaim::kInUse) {
        RemoveReplacementLeftovers(s.mailDir);
    }
}

}  // namespace norvane
