// What the window tests share: a private mail directory, the program-wide records fresh for
// each test, scripted dialogs, and small helpers to read files and drive list boxes.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/settings.h"
#include "core/viewer_font.h"
#include "net/driver.h"
#include "net/line_connection.h"
#include "news/news_session.h"
#include "ui/article_viewer.h"
#include "ui/busy_dialog.h"
#include "ui/platform/commands.h"
#include "ui/platform/sorted_list_box.h"
#include "ui/platform/user_dialogs.h"
#include "ui/view_state.h"

// Readable QStrings in test failures.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace norvane::windows_test {

// Owns one directory in the system's temporary place, from construction until its destructor
// removes it with its contents.
class ScratchDirectory {
public:
    ScratchDirectory() {
        std::string name = (std::filesystem::temp_directory_path() / "norvane-win-XXXXXX").string();
        // mkdtemp replaces the X's in the string itself, so it needs a writable buffer. The name
        // is kept only if the directory was really made, and an empty root_ makes the destructor
        // remove nothing.
        if (mkdtemp(name.data()) != nullptr) root_ = name;
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        // The overload with an error code does not throw over a failed removal, which a destructor
        // must not do.
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }
    // A copy would remove the directory while the other object still uses it.
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    std::string Slash() const { return root_ + "/"; }

private:
    std::string root_;
};

// Binary mode leaves the line ends as they are, so tests can look for "\r\n" in what was written.
inline std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

inline void PutFile(const std::string& path, const std::string& bytes) {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the caller goes on.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A click on line index of a list, as the user makes it.
inline void ClickLine(SortedListBox& list, int index) {
    // visualRect speaks in viewport coordinates, so the click has to go to the viewport as well.
    const QRect where = list.visualRect(list.model()->index(index, 0));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, where.center());
}

inline void DoubleClickLine(SortedListBox& list, int index) {
    const QRect where = list.visualRect(list.model()->index(index, 0));
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, where.center());
}

// Handles the events pending now, without waiting for later ones.
inline void Settle() { QCoreApplication::processEvents(); }

class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleaning here too protects a test from what ran before it outside this fixture. It comes
        // first because it would wipe the paths, fonts and scripted dialogs set below.
        Fresh();
        Settings& settings = GetSettings();
        settings.mailDir = mailDir.Slash();
        settings.settingsPath = mailDir.Slash() + "NEWS.PRM";
        settings.groupFileSavePath = mailDir.Slash() + "NEWS.INI";
        InitViewerFonts();
        dialogs = &UseScriptedDialogs();
    }
    void TearDown() override { Fresh(); }
    static void Fresh() {
        SetModalDriverForTest(nullptr);
        ResetSettings();
        ResetViewerFontState();
        ResetViewerFonts();
        ResetViewState();
        ResetBusyState();
        ResetHooks();
        ResetNewsEndpoint();
        ResetUserDialogs();
        SetMainWindow(nullptr);
    }
    // "caption|text" of every message box asked so far.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> shown;
        for (const auto& record : dialogs->records) {
            if (record.kind == ScriptedDialogs::Record::Kind::kMessage) {
                shown.push_back(record.caption + "|" + record.text);
            }
        }
        return shown;
    }

    // The test framework makes a new fixture object per test, so each test gets its own directory.
    ScratchDirectory mailDir;
    ScriptedDialogs* dialogs = nullptr;
};

}  // namespace norvane::windows_test
