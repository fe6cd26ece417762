// The one settings record, the settings-line syntax, NEWS.PRM reading and writing, the
// order of sources at start-up, and the scrambling under which the passwords are held.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace norvane {

// Widths of the settings fields; a value assigned from a line is cut to its field.
inline constexpr std::size_t kHostWidth = 79;        // nntp-host
inline constexpr std::size_t kLongFieldWidth = 255;  // smtp-host, pop-host
inline constexpr std::size_t kFieldWidth = 80;       // site, organization, user, ...
// A password is typed as at most kFieldWidth bytes; its scrambled form may be longer (a
// byte outside printable ASCII takes three), so the held form has room for that.
inline constexpr std::size_t kPasswordWidth = 255;
// maildir: wide enough for a Linux path, and short enough that the directory plus any of
// the program's file names stays within one text.
inline constexpr std::size_t kMailDirWidth = 243;
// The receive time-out in clock ticks (about 33 s) when the timeout key gives no usable one.
inline constexpr uint16_t kDefaultTimeout = 600;

inline constexpr uint8_t kChildNormal = 0;
inline constexpr uint8_t kChildMaximized = 1;
inline constexpr uint8_t kChildMinimized = 2;

struct Settings {
    // Keys of NEWS.PRM; widths are kept when a value is assigned from a line.
    std::string nntpHost;      // 79
    std::string smtpHost;      // 255
    std::string site;          // 80
    std::string organization;  // 80
    std::string user;          // 80
    std::string fullName;      // 80
    std::string sigName;       // 80
    std::string mailDir;       // kMailDirWidth, always ends in '/'
    bool batch = true;         // key nobatch
    // key thread-by: false for "subject", which orders the index by subjects alone
    bool threadByReferences = true;
    uint16_t options = 0;
    int16_t titleFormat = 4;
    uint16_t timeout = kDefaultTimeout;
    // connect-timeout: seconds a connect may take in all; 0 means the default of 30.
    uint32_t connectTimeout = 30;
    int32_t viewerColour = 0;  // Windows colour value 0x00BBGGRR
    // Only a colour the user chose (a setting line or the font dialog) is written back: the
    // default follows the desktop's palette, which a theme switch changes under us.
    bool viewerColourChosen = false;
    int16_t winX = 0, winY = 0, winWidth = 0, winHeight = 0;
    uint8_t winMaximized = 0;
    // Where the News and Mail windows lie inside the frame (keys news-win-size and
    // mail-win-size); width and height 0 when never saved.
    struct ChildPlace {
        int16_t x = 0, y = 0, width = 0, height = 0;
        uint8_t state = 0;  // kChildNormal, kChildMaximized or kChildMinimized
        bool Saved() const { return width > 0 && height > 0; }
    };
    ChildPlace newsPlace;
    ChildPlace mailPlace;
    std::string popHost;      // 255
    std::string popUser;      // 80
    std::string popPassword;  // kPasswordWidth, scrambled as held
    // Security of each server: "none", "starttls" or "tls" as written (lower case, no
    // blanks); empty when not set, which server_choice.h reads by the port.
    std::string nntpSecurity;
    std::string popSecurity;
    std::string smtpSecurity;
    // Logins for news and mail submission, passwords scrambled like popPassword.
    std::string nntpUser;      // 80
    std::string nntpPassword;  // kPasswordWidth
    std::string smtpUser;      // 80
    std::string smtpPassword;  // kPasswordWidth
    bool protect = false;
    bool nntpCompress = true;  // key nntp-compress; not written back
    // Keys news-lists and mail-lists: where the divider between a window's two lists
    // stands (per mille of their height) and the item list's column widths and sort.
    std::string newsLists;
    std::string mailLists;

    // View flags held apart from options while the program runs (bits 0 and 2).
    bool fullHeaders = false;
    bool wordWrap = false;

    // Paths and key sets of the settings machinery.
    std::string programDir;  // with trailing '/'
    // mailDir as NetWare or the XDG default gave it, before any maildir key: what an empty
    // maildir value stands for.
    std::string defaultMailDir;
    std::string settingsPath;
    std::string groupFileLoadPath;
    std::string groupFileSavePath;
    std::set<std::string> lockedKeys;
    std::set<std::string> saveFilter;
};

Settings& GetSettings();
void ResetSettings();

struct SettingLine {
    std::string key;
    std::string value;
};
SettingLine SplitSettingLine(std::string_view line);
std::string ApplySettingLine(std::string_view line);
bool ReadSettingsFile(const std::string& path, bool lock);
bool IsKeyFixed(const std::string& key);
bool WriteSettingsFile(const std::string& path);
void LoadSettings();

// Every byte sequence round-trips; printable ASCII gives the same stored form as ever.
std::string ScramblePassword(std::string_view text);
std::string UnscramblePassword(std::string_view text);

// The keys Save settings writes (the view state, the placement and the passwords).
const std::set<std::string>& SaveSettingsKeys();

// Where the user's files live when neither NetWare nor a maildir key names a directory:
// $XDG_DATA_HOME/norvane/, else $HOME/.local/share/norvane/ (from the captured environment),
// else the program directory. Always ends in '/'.
std::string DefaultMailDir();
// The program file's path: /proc/self/exe unless a test set SettingsHooks::programFile.
std::string ProgramFilePath();

// Test seams of the settings files: a program path, and a failure injected into the rewrite
// of NEWS.PRM (root can write into a read-only directory, so chmod alone cannot show it).
enum class SettingsWriteFault { kNone, kCreate, kWrite, kSync, kRename };
struct SettingsHooks {
    std::string programFile;
    SettingsWriteFault writeFault = SettingsWriteFault::kNone;
};
SettingsHooks& GetSettingsHooks();
void ResetSettingsHooks();

}  // namespace norvane
