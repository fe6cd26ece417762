// The help window: a browser over the program's HTML help with Contents, Back, Forward,
// Close and a find field. One window at a time; the help commands bring it forward.
#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>
#include <string>

class QHideEvent;
class QKeyEvent;
class QLineEdit;
class QPushButton;
class QTextBrowser;

namespace norvane {

// Where the help pages are: the installed copy beside the program
// (<prefix>/share/norvane/help) when there is one, else the copy built into the program.
QUrl HelpBaseUrl();
// The page and anchor a help command opens: "" the contents, "keyboard", "commands",
// "procedures", "using-help".
QUrl HelpUrl(const std::string& anchor);

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent);

    void Open(const QUrl& url);
    QTextBrowser* Browser() const { return browser_; }
    QLineEdit* FindField() const { return find_; }
    QPushButton* BackButton() const { return back_; }
    QPushButton* ForwardButton() const { return forward_; }
    // The next place the find field's text occurs, from the caret on (wrapping round).
    bool FindNext();

    // The open help window, null when none is open.
    static HelpWindow* Current();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The window it was opened from takes the activation back (without a window manager
    // nobody would hand it over).
    void hideEvent(QHideEvent* event) override;

private:
    QTextBrowser* browser_ = nullptr;
    QLineEdit* find_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* forward_ = nullptr;
};

}  // namespace norvane
