// The one settings record, the settings-line syntax, NEWS.PRM reading and writing, the
// order of sources at start-up, and the scrambling under which the POP password is held.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace norvane {

struct Settings {
    // Keys of NEWS.PRM; widths are kept when a value is assigned from a line.
    std::string nntpHost;      // 79
    std::string smtpHost;      // 255
    std::string site;          // 80
    std::string organization;  // 80
    std::string user;          // 80
    std::string fullName;      // 80
    std::string sigName;       // 80
    std::string mailDir;       // 79, always ends in '/'
    bool batch = true;         // key nobatch
    uint16_t options = 0;
    int16_t titleFormat = 4;
    uint16_t timeout = 600;
    int32_t viewerColour = 0;  // Windows colour value 0x00BBGGRR
    int16_t winX = 0, winY = 0, winWidth = 0, winHeight = 0;
    uint8_t winMaximized = 0;
    std::string popHost;      // 255
    std::string popUser;      // 80
    std::string popPassword;  // 80, scrambled as held
    bool protect = false;

    // View flags held apart from options while the program runs (bits 0 and 2).
    bool fullHeaders = false;
    bool wordWrap = false;

    // Paths and key sets of the settings machinery.
    std::string programDir;  // with trailing '/'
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

std::string ScramblePassword(std::string_view text);
std::string UnscramblePassword(std::string_view text);

}  // namespace norvane
