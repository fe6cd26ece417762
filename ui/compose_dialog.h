// The base of the Mail and Post dialogs: the header fields and buttons of a layout, the body
// editor that reflows while the user types, the status line fed by the status relay, the
// close rules (Esc, the Cancel button and the close box ask before typed text is thrown
// away; Enter in a header field only moves on, from the Subject to the text), and the writing
// of the body to post.msg.
#pragma once

#include <QDialog>
#include <QString>
#include <map>
#include <string>
#include <vector>

#include "ui/platform/commands.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QPushButton;

namespace norvane {

struct DialogResource;

// The work file the dialogs write the body to, in the mail directory.
inline constexpr const char* kBodyFileName = "post.msg";

class ComposeDialog : public QDialog, public StatusReceiver {
    Q_OBJECT
public:
    // layout: null when the resource name was not found; Execute then answers 2 at once.
    ComposeDialog(QWidget* parent, const DialogResource* layout);
    ~ComposeDialog() override;

    // Runs the dialog modally: 1 when it ended with OK, 2 when cancelled.
    int Execute();

    QPlainTextEdit* Body() const { return body_; }
    QLineEdit* Field(int id) const;
    QPushButton* Button(int id) const;
    QLabel* StatusControl() const { return status_; }

    // The header field's text as bytes, at most 255 of them.
    std::string FieldText(int id) const;
    void SetFieldText(int id, const std::string& bytes);
    // Sets the body from bytes with CR LF line ends, without reflowing it; the caret at the
    // start.
    void SetBodyText(const std::string& bytes);
    // What SetFieldText and SetBodyText filled in has been changed since.
    bool Changed() const;
    // Each line of the body as bytes; a line longer than 255 bytes comes as several lines
    // of at most 255 (CutLongLine), so nothing typed is lost on the way out.
    std::vector<std::string> BodyLines() const;
    // Rewrites mailDir + "post.msg" with the body lines; true when every step succeeded.
    bool WriteBodyFile() const;
    std::string BodyFilePath() const;

    // Asks whether to discard the text unless it was sent or is as it was filled in, with
    // No (keep it) as the default; true when the dialog may close.
    bool CanClose();
    // Esc, the close box and the Cancel button all end up here.
    void reject() override;

    // The status relay: control 200 shows the text.
    void ReceiveStatus(const std::string& text) override;

    // Where the body editor's selection was when it lost the focus.
    int selStart = 0;
    int selLength = 0;
    // The text was sent, or the user agreed to discard it.
    bool done = false;

protected:
    // The question and caption of CanClose.
    virtual std::string CancelQuestion() const = 0;
    virtual std::string Caption() const = 0;
    // The dialog's own buttons (Send, Post); Cancel is handled here.
    virtual void ButtonPressed(int id) = 0;
    virtual int CancelButtonId() const = 0;
    // After a send or post: success (result 1) ends the dialog with OK at once; otherwise
    // the failure is shown and the dialog stays open with its text.
    void FinishSending(int result, const std::string& failure, const std::string& caption);

    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FitHeader();
    void BodyChanged();
    void CancelPressed();

    bool valid_ = false;
    // Holds the header controls; it scrolls where the screen is narrower than they are.
    QWidget* page_ = nullptr;
    QScrollArea* header_ = nullptr;
    QPlainTextEdit* body_ = nullptr;
    QLabel* status_ = nullptr;
    std::map<int, QLineEdit*> fields_;
    std::map<int, QPushButton*> buttons_;
    // The texts as the dialog filled them in, to tell whether closing would lose anything.
    std::map<int, QString> filledFields_;
    QString filledBody_;
    bool filling_ = false;
    bool wrapping_ = false;
    int undoSteps_ = 0;
};

// The layout a resource name stands for, matched without regard to case ("Mail_dlg",
// "Post_dlg"); null for another name.
const DialogResource* FindComposeLayout(const std::string& resourceName);

}  // namespace norvane
