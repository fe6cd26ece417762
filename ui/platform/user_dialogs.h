// Every question the program asks the user goes through here: message boxes and the file,
// input and font dialogs. The program uses the Qt dialogs; tests put ScriptedDialogs in
// their place, answer from a script and read back what was asked.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "core/viewer_font.h"

class QDialog;

namespace norvane {

enum class MessageIcon { kNone, kExclamation, kQuestion, kInformation, kStop };
enum class MessageButtons { kOk, kOkCancel, kYesNo, kYesNoCancel, kRetryCancel, kRetrySetupCancel };

// Answers, numbered as the product's message boxes number them.
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerCancel = 2;
inline constexpr int kAnswerRetry = 4;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;
// The Setup... button of a failed connection's box.
inline constexpr int kAnswerSetup = 100;

struct MessageRequest {
    QWidget* owner = nullptr;  // null: a box with no owner window
    std::string text;
    std::string caption;
    MessageIcon icon = MessageIcon::kNone;
    MessageButtons buttons = MessageButtons::kOk;
    // The answer Enter gives; 0 leaves it to the box (its first button).
    int defaultAnswer = 0;
};

struct FileRequest {
    QWidget* owner = nullptr;
    std::string caption;   // "File Save As"
    std::string fileName;  // offered; the chosen name on OK
    bool confirmOverwrite = true;  // false when the file is appended to
};

struct InputRequest {
    QWidget* owner = nullptr;
    std::string caption;
    std::string prompt;
    std::string text;  // offered; the typed text on OK
    int maxLength = 255;
};

// A pick of one entry from a list (the target folder of a move or copy).
struct ChoiceRequest {
    QWidget* owner = nullptr;
    std::string caption;
    std::string prompt;
    std::vector<std::string> choices;
    int chosen = -1;  // the chosen entry's index on OK
};

struct FontRequest {
    QWidget* owner = nullptr;
    FontDescription font;  // offered; the chosen font on OK
    int32_t colour = 0;    // 0x00BBGGRR; the chosen colour on OK
};

class UserDialogs {
public:
    virtual ~UserDialogs() = default;
    virtual int Message(const MessageRequest& request) = 0;
    // true on OK; the request then holds the answer.
    virtual bool SaveFileName(FileRequest& request) = 0;
    virtual bool Input(InputRequest& request) = 0;
    virtual bool ChooseFont(FontRequest& request) = 0;
    // true on OK with an entry chosen.
    virtual bool Choose(ChoiceRequest& request) = 0;
};

// The one instance; the Qt dialogs unless a test put others in place.
UserDialogs& GetUserDialogs();
void SetUserDialogs(std::unique_ptr<UserDialogs> dialogs);
void ResetUserDialogs();

// Short forms of the program's calls.
int ShowMessage(QWidget* owner, const std::string& text, const std::string& caption,
                MessageIcon icon = MessageIcon::kNone, MessageButtons buttons = MessageButtons::kOk,
                int defaultAnswer = 0);

// Hands the activation back to the window below a modal dialog once the dialog is gone. A
// window manager does that by itself; on a bare X server nobody does, and the frame would
// stay inactive: its accelerators dead, its selections drawn as unfocused, and typed keys
// going wherever the pointer happens to be. Every modal run of the program holds one.
class ModalReturn {
public:
    // owner: the dialog's parent; its window takes the activation when none was active.
    explicit ModalReturn(QWidget* owner);
    ~ModalReturn();
    ModalReturn(const ModalReturn&) = delete;
    ModalReturn& operator=(const ModalReturn&) = delete;

private:
    QPointer<QWidget> previous_;
};

// Runs a dialog modally and returns its result. Tests may take the dialog over while it
// runs (SetModalDriverForTest); the driver must end it.
int ExecModal(QDialog& dialog);
void SetModalDriverForTest(std::function<void(QDialog&)> driver);

// The scripted stand-in for tests: every request is recorded; answers come from the
// script in order, and an empty script answers the most cautious way (Cancel, No, or OK
// when OK is the only button; file, input and font dialogs are cancelled).
class ScriptedDialogs : public UserDialogs {
public:
    struct Answer {
        int result = kAnswerOk;  // message boxes; for the other dialogs kAnswerOk is OK
        std::string text;        // file name or typed text
        FontDescription font;
        int32_t colour = 0;
    };
    struct Record {
        enum class Kind { kMessage, kFile, kInput, kFont, kChoice };
        Kind kind = Kind::kMessage;
        QWidget* owner = nullptr;
        std::string text;     // message text, offered file name or input text
        std::string caption;
        std::string prompt;
        MessageIcon icon = MessageIcon::kNone;
        MessageButtons buttons = MessageButtons::kOk;
        int defaultAnswer = 0;  // message boxes: the answer Enter would give, 0 the first
        int maxLength = 0;
        std::vector<std::string> choices;  // a choice: the entries offered
        int answer = 0;
    };

    void Push(Answer answer) { script.push_back(std::move(answer)); }
    void PushResult(int result) {
        Answer answer;
        answer.result = result;
        script.push_back(std::move(answer));
    }
    // Called with each request's record before it is answered (for looking at the windows
    // while the "dialog" is up).
    std::function<void(const Record&)> onAsk;

    int Message(const MessageRequest& request) override;
    bool SaveFileName(FileRequest& request) override;
    bool Input(InputRequest& request) override;
    bool ChooseFont(FontRequest& request) override;
    // The answer's text names the entry; a text that names none cancels.
    bool Choose(ChoiceRequest& request) override;

    std::deque<Answer> script;
    std::vector<Record> records;

private:
    bool Take(Answer& answer);
    // Records the request, answers it from the script or with fallback.
    Answer Ask(Record record, int fallback);
};

// Installs a ScriptedDialogs as the instance and returns it (owned by the instance slot).
ScriptedDialogs& UseScriptedDialogs();

}  // namespace norvane
