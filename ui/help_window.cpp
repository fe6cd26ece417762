// The help window of the program and the help commands' entry points.
#include "ui/help_window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "ui/help_browser.h"
#include "ui/program_resources.h"

namespace norvane {

namespace {

// The one slot shared by HelpWindow::Current, ShowHelp and CloseHelp. A QPointer turns null by
// itself when its object is destroyed, so after the user closes the window the next ShowHelp finds
// the slot empty and makes a new one.
QPointer<HelpWindow>& OpenHelpWindow() {
    static QPointer<HelpWindow> window;
    return window;
}

constexpr const char* kContentsPage = "norvane.html";
constexpr const char* kUsingHelpPage = "using-help.html";

}  // namespace

QUrl HelpBaseUrl() {
    RegisterProgramResources();
    // An installed program keeps its help in <prefix>/share/norvane/help beside <prefix>/bin.
    const QString installed =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/norvane/help");
    // Looks for the contents page itself, so a help directory without it falls back to the
    // built-in copy. Both results end in a slash because QUrl::resolved replaces what follows the
    // last one.
    if (QFileInfo::exists(installed + "/" + kContentsPage)) {
        return QUrl::fromLocalFile(installed + "/");
    }
    return QUrl("qrc:/help/");
}

// "keyboard" gives norvane.html#keyboard and "" gives norvane.html#contents; "using-help" is a
// page of its own and gets no fragment. Other anchors pass through unchecked.
QUrl HelpUrl(const std::string& anchor) {
    const QUrl base = HelpBaseUrl();
    if (anchor == "using-help") return base.resolved(QUrl(kUsingHelpPage));
    QUrl url = base.resolved(QUrl(kContentsPage));
    url.setFragment(anchor.empty() ? QString("contents") : QString::fromStdString(anchor));
    return url;
}

// Qt::Window makes this a top-level window although it has a parent; the parent still owns it, and
// hideEvent finds the window to activate through it.
HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Norvane Help");
    setWindowIcon(ProgramIcon());
    resize(760, 600);

    auto* contents = new QPushButton("&Contents", this);
    back_ = new QPushButton("&Back", this);
    forward_ = new QPushButton("&Forward", this);
    auto* closeButton = new QPushButton("Cl&ose", this);
    back_->setShortcut(QKeySequence::Back);
    forward_->setShortcut(QKeySequence::Forward);
    // There is no history yet; the browser's backwardAvailable and forwardAvailable signals,
    // connected below, switch the buttons from here on.
    back_->setEnabled(false);
    forward_->setEnabled(false);
    for (QPushButton* b : {contents, back_, forward_, closeButton}) b->setAutoDefault(false);

    browser_ = new QTextBrowser(this);
    browser_->setOpenLinks(true);
    browser_->setOpenExternalLinks(false);

    auto* findLabel = new QLabel("F&ind:", this);
    find_ = new QLineEdit(this);
    findLabel->setBuddy(find_);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {contents, back_, forward_}) buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(closeButton);
    auto* findRow = new QHBoxLayout;
    findRow->addWidget(findLabel);
    findRow->addWidget(find_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(browser_, 1);
    layout->addLayout(findRow);

    connect(contents, &QPushButton::clicked, this, [this] { Open(HelpUrl("")); });
    connect(back_, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward_, &QPushButton::clicked, browser_, &QTextBrowser::forward);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QPushButton::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QPushButton::setEnabled);
    connect(find_, &QLineEdit::returnPressed, this, [this] { FindNext(); });
    auto* findKey = new QShortcut(QKeySequence::Find, this);
    connect(findKey, &QShortcut::activated, this, [this] {
        find_->setFocus();
        find_->selectAll();
    });
}

void HelpWindow::Open(const QUrl& url) {
    browser_->setSource(url);
    // setSource does not scroll again when only the fragment of the page shown changes.
    if (!url.fragment().isEmpty()) browser_->scrollToAnchor(url.fragment());
}

// Each match becomes the selection, so the next search goes on behind it. After a miss the caret
// goes to the start and the search runs once more; false then means the page shown does not hold
// the text, and the caret stays at the top.
bool HelpWindow::FindNext() {
    const QString text = find_->text();
    if (text.isEmpty()) return false;
    if (browser_->find(text)) return true;
    QTextCursor top = browser_->textCursor();
    top.movePosition(QTextCursor::Start);
    browser_->setTextCursor(top);
    return browser_->find(text);
}

HelpWindow* HelpWindow::Current() { return OpenHelpWindow().data(); }

void HelpWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HelpWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Without a parent there is nothing to activate. If some third window of the program is
    // active, a dialog for instance, it keeps the activation.
    QWidget* below = parentWidget() ? parentWidget()->window() : nullptr;
    QWidget* active = QApplication::activeWindow();
    // Qt may count the window below as active already while the system has not made it so.
    if (below && below->isVisible() && (active == nullptr || active == this || active == below)) {
        below->activateWindow();
    }
}

void ShowHelp(QWidget* parent, const std::string& anchor) {
    QPointer<HelpWindow>& window = OpenHelpWindow();
    // The parent counts only when the window is made; later calls reuse the open one, whoever
    // asks, and just move it to the new anchor.
    if (!window) window = new HelpWindow(parent ? parent->window() : nullptr);
    window->Open(HelpUrl(anchor));
    window->show();
    window->raise();
    window->activateWindow();
}

void CloseHelp() {
    QPointer<HelpWindow>& window = OpenHelpWindow();
    if (window) {
        // Closed and gone at once, so nothing outlives the program's last window.
        window->hide();
        // Hiding first lets hideEvent run while the object is still a complete HelpWindow; from
        // within the base destructor the override would no longer be reached.
        delete window.data();
    }
    window = nullptr;
}

}  // namespace norvane
