// Shared set-up of the composition and Mail window tests: a private mail directory, the
// user's identity, scripted message boxes, and the program-wide records put back after.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/settings.h"
#include "core/viewer_font.h"
#include "mail/pop3.h"
#include "mail/smtp.h"
#include "net/driver.h"
#include "net/line_connection.h"
#include "news/news_session.h"
#include "news/posting.h"
#include "ui/busy_dialog.h"
#include "ui/platform/commands.h"
#include "ui/platform/user_dialogs.h"
#include "ui/view_state.h"

namespace norvane::testing {

// A fresh directory under the temporary directory, removed with the object.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "norvane-ui-XXXXXX").string();
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // With the trailing '/', as maildir always is.
    std::string Path() const { return path_ + "/"; }

private:
    std::string path_;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The program-wide records the composition code touches, fresh for every test.
class ComposeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAll();
        Settings& settings = GetSettings();
        settings.user = "joe";
        settings.site = "example.test";
        settings.fullName = "Joe Bloggs";
        settings.mailDir = mailDir.Path();
        dialogs = &UseScriptedDialogs();
    }
    void TearDown() override {
        SetModalDriverForTest(nullptr);
        ResetAll();
    }
    static void ResetAll() {
        ResetSettings();
        ResetUserDialogs();
        ResetViewState();
        ResetViewerFontState();
        ResetPostHeaders();
        ResetSendFields();
        ResetSmtpServer();
        ResetPop3Server();
        ResetNewsEndpoint();
        ResetNetInfo();
        ResetHooks();
        ResetBusyState();
        SetMainWindow(nullptr);
    }
    // The messages asked so far, as "caption: text".
    std::vector<std::string> Asked() const {
        std::vector<std::string> asked;
        for (const auto& r : dialogs->records) asked.push_back(r.caption + ": " + r.text);
        return asked;
    }

    TemporaryDirectory mailDir;
    ScriptedDialogs* dialogs = nullptr;
};

}  // namespace norvane::testing
