// The two-pane list window: layout, list and view mode, navigation, and the menu graying
// of the active working window.
#include "ui/list_window.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <cmath>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "core/settings.h"
#include "core/text.h"
#include "message/article_text.h"
#include "ui/article_viewer.h"
#include "ui/platform/screen_text.h"
#include "ui/platform/user_dialogs.h"
#include "ui/view_state.h"

namespace norvane {

PaneListBox::PaneListBox(QWidget* parent, int id, int columns, bool sorted)
    : SortedListBox(parent, id, sorted), columns(columns) {
    SetColumns(columns);
}

void PaneListBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter acts as a double click.
        NotifyParent(this, Id(), kDoubleClicked);
        event->accept();
        return;
    }
    SortedListBox::keyPressEvent(event);
}

void PaneListBox::resizeEvent(QResizeEvent* event) {
    SortedListBox::resizeEvent(event);
    if (event->size().width() != 0 && columns > 0) {
        SetColumnWidth(event->size().width() / columns);
    }
}

ListWindow::ListWindow(QWidget* parent, const std::string& title, CommandMenu* menu)
    : QWidget(parent), menu_(menu) {
    setWindowTitle(ScreenText(title));
    setFocusPolicy(Qt::StrongFocus);

    viewer = new ArticleViewer(this, kViewerId);
    viewer->setFrameShape(QFrame::Box);
    CreateViewerFont();

    groupPane = new PaneListBox(this, kGroupPaneId, 2, true);
    groupPane->setObjectName(QStringLiteral("News Groups"));
    itemPane = new PaneListBox(this, kItemPaneId, 1, false);
    itemPane->setObjectName(QStringLiteral("News Items"));
    for (PaneListBox* pane : {groupPane, itemPane}) {
        connect(pane, &SortedListBox::Notify, this,
                [this](int id, int code) { HandleNotification(id, code); });
    }

    // The status and position lines tell of the current item; once a change of the item
    // list leaves none selected (another group, a deleted item, an emptied list) they would
    // tell of a line that is gone.
    auto forgetItem = [this] {
        if (itemPane->GetSelIndex() >= 0) return;
        SetStaticText(statusLine, "");
        SetStaticText(positionLine, "");
    };
    connect(itemPane->model(), &QAbstractItemModel::modelReset, this, forgetItem);
    connect(itemPane->model(), &QAbstractItemModel::rowsRemoved, this, forgetItem);
    connect(itemPane->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            forgetItem);

    statusLine = new QLabel(this);
    positionLine = new QLabel(this);
    for (QLabel* label : {statusLine, positionLine}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setContentsMargins(3, 0, 3, 0);  // the text does not touch the window's edge
    }
    statusLine->setObjectName(QStringLiteral("statusLine"));
    positionLine->setObjectName(QStringLiteral("positionLine"));

    buttons.reserve(10);
    disabledCommands.reserve(10);
    AddButton(kPreviousButtonId, "<<");
    AddButton(kNextButtonId, ">>");
    AddButton(kViewListButtonId, "View/list");
    AddButton(kFormatButtonId, "Format");
    viewMode = false;
    viewer->hide();
}

ListWindow::~ListWindow() = default;

QPushButton* ListWindow::AddButton(int id, const std::string& caption) {
    auto* button = new QPushButton(ScreenText(caption), this);
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setFocusPolicy(Qt::NoFocus);
    button->setGeometry(0, 0, 0, 0);
    button->setProperty("childId", id);
    connect(button, &QPushButton::clicked, this, [this, id] { HandleNotification(id, 0); });
    buttons.push_back(button);
    Layout();
    return button;
}

void ListWindow::DisableCommand(int id) { disabledCommands.push_back(id); }

ListWindow::LayoutSizes ListWindow::Sizes() const {
    LayoutSizes sizes;
    const QFontMetrics metrics(font());
    sizes.statusHeight = std::max(sizes.statusHeight, metrics.height() + 2);
    sizes.buttonHeight = std::max(sizes.buttonHeight, metrics.height() + 6);
    for (const QPushButton* button : buttons) {
        sizes.buttonWidth =
            std::max(sizes.buttonWidth, metrics.horizontalAdvance(button->text()) + 16);
    }
    return sizes;
}

void ListWindow::Layout() {
    const int w = width();
    const int h = height();
    const LayoutSizes sizes = Sizes();
    const int avail = h - sizes.statusHeight - sizes.buttonHeight;
    const int split = static_cast<int>(std::lround(avail * 3.0 / 8.0));
    const int top = sizes.statusHeight;
    statusLine->setGeometry(0, 0, w, sizes.statusHeight);
    groupPane->setGeometry(-1, top, w + 2, split - 2);
    itemPane->setGeometry(-1, split + top, w + 2, avail - split - 2);
    viewer->setGeometry(-1, top, w + 2, avail);
    const int n = static_cast<int>(buttons.size());
    for (int k = 0; k < n; ++k) {
        buttons[static_cast<std::size_t>(k)]->setGeometry(sizes.buttonWidth * k,
                                                          h - sizes.buttonHeight,
                                                          sizes.buttonWidth, sizes.buttonHeight);
    }
    positionLine->setGeometry(sizes.buttonWidth * n + 10, h - sizes.buttonHeight, w - 410,
                              sizes.buttonHeight);
}

void ListWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout();
}

void ListWindow::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    Activated();
}

void ListWindow::closeEvent(QCloseEvent* event) { event->ignore(); }

void ListWindow::Activated() {
    if (viewMode) {
        viewer->setFocus();
    } else {
        itemPane->setFocus();
    }
    if (menu_) {
        menu_->EnableAll();
        for (int id : disabledCommands) menu_->Enable(id, false);
    }
    UpdateCommands();
}

void ListWindow::EnableCommand(int command, int buttonId, bool enabled) {
    for (QPushButton* button : buttons) {
        if (buttonId != 0 && button->property("childId").toInt() == buttonId) {
            button->setEnabled(enabled);
        }
    }
    if (menu_ == nullptr) return;
    // The other working window's state must not gray the menu of the active one. The
    // current window counts even while a dialog holds the activation.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        if (sub->mdiArea() != nullptr && sub->mdiArea()->currentSubWindow() != sub) return;
    }
    menu_->Enable(command, enabled);
}

void ListWindow::FocusFirstItem() {
    if (itemPane->Count() > 0) {
        itemPane->SetSelIndex(0);
        itemPane->setFocus();
        ItemSelected();
    } else {
        groupPane->setFocus();
    }
}

void ListWindow::FocusViewer() {
    // ShowItem ends here: the viewer shows what its fetch got, even nothing. Going through
    // SetViewMode would fetch an empty article a second time, one request per user action.
    if (!viewMode) ShowPanes(true);
    viewer->setFocus();
}

void ListWindow::SetViewMode(bool view) {
    viewMode = view;
    if (view) {
        if (itemPane->Count() == 0) LoadItems(true);
        if (viewer->LineCount() == 0) ShowItem();
    }
    ShowPanes(view);
}

void ListWindow::ShowPanes(bool view) {
    viewMode = view;
    if (view) {
        groupPane->hide();
        itemPane->hide();
        viewer->show();
        viewer->setFocus();
    } else {
        groupPane->show();
        itemPane->show();
        viewer->hide();
        if (itemPane->Count() > 0) {
            itemPane->setFocus();
        } else {
            groupPane->setFocus();
        }
    }
}

void ListWindow::GoNext() {
    if (viewMode) {
        const int sel = itemPane->GetSelIndex();
        if (sel < itemPane->Count() - 1) {
            itemPane->SetSelIndex(sel + 1);
            ShowItem();
        } else {
            SetViewMode(false);
        }
        return;
    }
    if (groupPane->GetSelIndex() >= groupPane->Count() - 1) return;
    while (true) {
        const int next = groupPane->GetSelIndex() + 1;
        groupPane->SetSelIndex(next);
        GroupSelected();
        LoadItems(true);
        if (itemPane->Count() > 0) break;
        if (groupPane->GetSelIndex() >= groupPane->Count() - 1) break;
        if (UserInterrupt()) break;
    }
}

void ListWindow::GoPrevious() {
    if (viewMode) {
        const int sel = itemPane->GetSelIndex();
        if (sel > 0) {
            itemPane->SetSelIndex(sel - 1);
            ShowItem();
        } else {
            SetViewMode(false);
        }
        return;
    }
    if (groupPane->GetSelIndex() <= 0) return;
    while (true) {
        groupPane->SetSelIndex(groupPane->GetSelIndex() - 1);
        GroupSelected();
        LoadItems(true);
        if (itemPane->Count() > 0) break;
        if (groupPane->GetSelIndex() <= 0) break;
        if (UserInterrupt()) break;
    }
}

namespace {

// Looks at the input meant for one window while the events waiting so far are handled: a
// key press or a right-button press counts as the user's wish to stop and is taken. A left
// click stops the walk too, but it was aimed at a line or a button: it goes on to its
// widget, so the line is selected or the button pressed as if no walk had run.
class InterruptWatch : public QObject {
public:
    explicit InterruptWatch(QWidget* window) : window_(window) {}
    bool interrupted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::MouseButtonPress) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr || (widget != window_ && !window_->isAncestorOf(widget))) {
            return false;
        }
        const Qt::MouseButton button = type == QEvent::MouseButtonPress
                                           ? static_cast<QMouseEvent*>(event)->button()
                                           : Qt::NoButton;
        if (type == QEvent::KeyPress || button == Qt::RightButton || button == Qt::LeftButton) {
            interrupted = true;
        }
        return button != Qt::LeftButton;  // nothing else happens in the window while it walks
    }

private:
    QWidget* window_;
};

}  // namespace

bool ListWindow::UserInterrupt() {
    InterruptWatch watch(this);
    QCoreApplication::instance()->installEventFilter(&watch);
    QCoreApplication::processEvents();
    QCoreApplication::instance()->removeEventFilter(&watch);
    return watch.interrupted;
}

void ListWindow::FormatButton() {
    if (!viewMode) {
        NextFormat();
        LoadItems(false);
        return;
    }
    bool& fixed = GetViewerFontState().useFixedFont;
    fixed = !fixed;
    viewer->viewport()->update();
    viewer->setFocus();
}

bool ListWindow::HandleCommand(int id) {
    switch (id) {
        case kCmdFullHeaders:
        case kCmdWordWrap:
        case kCmdRot13: ToggleViewFlag(id); return true;
        case kCmdCopy: CopyToClipboard(); return true;
        case kKeyF7: HandleNotification(kPreviousButtonId, 0); return true;
        case kKeyF8: HandleNotification(kNextButtonId, 0); return true;
        case kKeyF9: HandleNotification(kViewListButtonId, 0); return true;
        case kKeyF10: HandleNotification(kFormatButtonId, 0); return true;
        default: return false;
    }
}

void ListWindow::CopyToClipboard() {
    QString text;
    if (viewMode) {
        if (const TextList* shown = viewer->ShownLines()) {
            QStringList lines;
            for (const std::string& line : shown->Lines()) lines << ScreenText(line);
            text = lines.join(QLatin1Char('\n'));
        }
    } else {
        const PaneListBox* list = focusWidget() == groupPane ? groupPane : itemPane;
        if (list->GetSelIndex() >= 0) text = ScreenText(list->GetString(list->GetSelIndex()));
    }
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void ListWindow::HandleNotification(int childId, int code) {
    switch (childId) {
        case kGroupPaneId:
            if (code == SortedListBox::kSelectionChanged) {
                GroupSelected();
            } else if (code == SortedListBox::kDoubleClicked) {
                LoadItems(true);
            }
            break;
        case kItemPaneId:
            if (code == SortedListBox::kDoubleClicked) {
                ShowItem();
            } else if (code == SortedListBox::kSelectionChanged) {
                ItemSelected();
            }
            break;
        case kViewerId:
            if (code == kViewerNextItem) {
                GoNext();
            } else if (code == kViewerPreviousItem) {
                GoPrevious();
            }
            break;
        case kPreviousButtonId: GoPrevious(); break;
        case kNextButtonId: GoNext(); break;
        case kViewListButtonId: SetViewMode(!viewMode); break;
        case kFormatButtonId: FormatButton(); break;
        default: break;
    }
}

void ListWindow::ReceiveStatus(const std::string& text) { SetStaticText(statusLine, text); }

void ListWindow::ToggleViewFlag(int command) {
    Settings& settings = GetSettings();
    bool* flag = nullptr;
    switch (command) {
        case kCmdFullHeaders: flag = &settings.fullHeaders; break;
        case kCmdWordWrap: flag = &settings.wordWrap; break;
        case kCmdRot13: flag = &GetViewState().rot13; break;
        default: return;
    }
    *flag = !*flag;
    if (menu_) menu_->Check(command, *flag);
    if (itemPane->Count() > 0 && viewMode) ShowItem();
}

void ListWindow::SaveAttachment(ArticleText& text) {
    if (text.lines.Empty()) ShowItem();
    if (text.attachments.empty()) return;
    std::size_t chosen = 0;
    if (text.attachments.size() > 1) {
        ChoiceRequest choice;
        choice.owner = this;
        choice.caption = "Save attachment";
        choice.prompt = "Attachment:";
        for (const Attachment& attachment : text.attachments)
            choice.choices.push_back(AttachmentLine(attachment));
        if (!GetUserDialogs().Choose(choice) || choice.chosen < 0 ||
            choice.chosen >= static_cast<int>(text.attachments.size()))
            return;
        chosen = static_cast<std::size_t>(choice.chosen);
    }
    const Attachment& attachment = text.attachments[chosen];
    // The sender's name offers only a file name, never a place: no directories, no dot
    // files; it goes where the last file was saved.
    std::string name = attachment.name.substr(attachment.name.find_last_of("/\\") + 1);
    name.erase(0, name.find_first_not_of('.'));
    if (name.empty()) name = "attachment";
    FileRequest request;
    request.owner = this;
    request.caption = "File Save As";
    request.fileName = DirectoryOf(GetViewState().lastFileName) + name;
    request.confirmOverwrite = true;
    if (!GetUserDialogs().SaveFileName(request)) return;
    std::string bytes;
    bool ok = !text.raw.empty() && AttachmentBytes(text.raw, attachment.part, bytes);
    if (ok) {
        const int fd =
            ::open(request.fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ok = fd >= 0;
        for (std::size_t at = 0; ok && at < bytes.size();) {
            const ssize_t written = ::write(fd, bytes.data() + at, bytes.size() - at);
            if (written < 0 && errno == EINTR) continue;
            ok = written > 0;
            if (ok) at += static_cast<std::size_t>(written);
        }
        if (fd >= 0) ok = ::close(fd) == 0 && ok;
    }
    if (!ok) ShowMessage(this, "Error saving attachment", "Save attachment");
}

void ListWindow::SaveShownText(ArticleText& text, bool append) {
    if (text.lines.Empty()) ShowItem();
    if (text.lines.Empty()) return;
    ViewState& state = GetViewState();
    FileRequest request;
    request.owner = this;
    request.caption = "File Save As";
    request.fileName = state.lastFileName;
    request.confirmOverwrite = !append;
    if (!GetUserDialogs().SaveFileName(request)) return;
    state.lastFileName = CutText(request.fileName);
    if (!text.SaveArticleText(state.lastFileName, append)) {
        if (append) {
            ShowMessage(this, "Error appending to file", "Append article");
        } else {
            ShowMessage(this, "Error saving to file", "Save article");
        }
    }
}

void SetStaticText(QLabel* control, const std::string& text) {
    if (control == nullptr) return;
    control->setText(ScreenText(CutBetweenCharacters(text)));
    // At once: a text shown while no input is handled (a reply shown for two seconds)
    // must be on the screen for that time.
    if (control->isVisible()) control->repaint();
}

void ShowDebugMessage(const std::string& text) { ShowMessage(nullptr, CutText(text), "Debug"); }

}  // namespace norvane
