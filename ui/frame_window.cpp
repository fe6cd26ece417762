// The frame window and the application object.
#include "ui/frame_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <tuple>
#include <utility>

#include "core/settings.h"
#include "net/driver.h"
#include "net/line_connection.h"
#include "net/net_params.h"
#include "news/group_state.h"
#include "news/news_session.h"
#include "ui/article_viewer.h"
#include "ui/busy_dialog.h"
#include "ui/connect_failure_box.h"
#include "ui/help_window.h"
#include "ui/list_window.h"
#include "ui/mail_child.h"
#include "ui/news_window.h"
#include "ui/platform/screen_text.h"
#include "ui/program_resources.h"
#include "ui/platform/user_dialogs.h"
#include "ui/setup_dialog.h"

namespace norvane {

namespace {

constexpr int kTimerMilliseconds = 50;
// The failure of the driver's start: the product's words first, then what the user can do.
constexpr const char* kNoDriverText =
    "No TCP driver\n"
    "The system gives Norvane no network socket, so news and mail cannot reach their "
    "servers; the mail folders can still be read. Close programs that hold many files or "
    "connections open, then start Norvane again.";
// The first frame takes this share of the screen's free area, in its middle.
constexpr double kFirstFrameShare = 0.85;

// r moved, and shrunk where it is larger, to lie inside area.
QRect FitInside(QRect r, const QRect& area) {
    r.setWidth(std::min(r.width(), area.width()));
    r.setHeight(std::min(r.height(), area.height()));
    if (r.right() > area.right()) r.moveRight(area.right());
    if (r.bottom() > area.bottom()) r.moveBottom(area.bottom());
    if (r.left() < area.left()) r.moveLeft(area.left());
    if (r.top() < area.top()) r.moveTop(area.top());
    return r;
}

QScreen* ScreenOf(const QWidget& window) {
    if (QScreen* screen = QGuiApplication::screenAt(window.frameGeometry().center())) return screen;
    if (window.parentWidget() != nullptr && window.parentWidget()->screen() != nullptr) {
        return window.parentWidget()->screen();
    }
    return QGuiApplication::primaryScreen();
}

uint8_t ChildState(const QMdiSubWindow& sub) {
    if (sub.isMinimized()) return kChildMinimized;
    if (sub.isMaximized()) return kChildMaximized;
    return kChildNormal;
}

QKeyCombination KeyOf(const AcceleratorResource& accelerator) {
    const int vk = accelerator.virtualKey;
    int key = 0;
    if (vk >= kVkF1 && vk <= kVkF1 + 23) {
        key = Qt::Key_F1 + (vk - kVkF1);
    } else if (vk == kVkInsert) {
        key = Qt::Key_Insert;
    } else if (vk == kVkDelete) {
        key = Qt::Key_Delete;
    } else if (vk >= 'A' && vk <= 'Z') {
        key = Qt::Key_A + (vk - 'A');
    }
    Qt::KeyboardModifiers modifiers;
    if (accelerator.control) modifiers |= Qt::ControlModifier;
    if (accelerator.shift) modifiers |= Qt::ShiftModifier;
    return QKeyCombination(modifiers, Qt::Key(key));
}

// The modifiers an accelerator names; the keypad flag is not one (Insert and Delete of the
// keypad are the same keys).
constexpr Qt::KeyboardModifiers kAcceleratorModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

}  // namespace

FrameWindow::FrameWindow() {
    setWindowTitle(QStringLiteral("Norvane News Reader"));
    SetMainWindow(this);
    menu_ = new CommandMenu(*menuBar(), NewsMenu());
    connect(menu_, &CommandMenu::Command, this, &FrameWindow::DispatchCommand);
    for (const AcceleratorResource& accelerator : Accelerators1()) {
        accelerators_.push_back({KeyOf(accelerator), accelerator.command});
    }
    setWindowIcon(ProgramIcon());

    const Settings& settings = GetSettings();
    if (settings.winWidth != 0 || settings.winHeight != 0) {
        placementGiven_ = true;
        move(settings.winX, settings.winY);
        resize(std::max<int>(1, settings.winWidth), std::max<int>(1, settings.winHeight));
        placeX = settings.winX;
        placeY = settings.winY;
        placeWidth = settings.winWidth;
        placeHeight = settings.winHeight;
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        QRect first(0, 0, static_cast<int>(area.width() * kFirstFrameShare),
                    static_cast<int>(area.height() * kFirstFrameShare));
        first.moveCenter(area.center());
        setGeometry(first);
    }
    FitWindowInsideScreen(*this);
    closeDone = false;

    mdiArea_ = new QMdiArea(this);
    setCentralWidget(mdiArea_);
    newsWindow = new NewsWindow(nullptr, menu_);
    newsWindow->runSetup = [this] { return RunSetup(); };
    // The mail boxes of a server that cannot be reached offer Setup... as the menu has it.
    SetSetupRunner([this] { return SetupCommand(); });
    newsSub_ = mdiArea_->addSubWindow(newsWindow);
    mailWindow = CreateMailChild(nullptr, menu_);
    if (mailWindow->windowTitle().isEmpty()) mailWindow->setWindowTitle(QStringLiteral("Mail"));
    mailSub_ = mdiArea_->addSubWindow(mailWindow);
    for (QMdiSubWindow* sub : {newsSub_, mailSub_}) sub->installEventFilter(this);
    connect(mdiArea_, &QMdiArea::subWindowActivated, this, &FrameWindow::Activated);

    if (QMenu* windows = menu_->Popup(kWindowMenuPosition)) {
        connect(windows, &QMenu::aboutToShow, this, &FrameWindow::FillWindowList);
    }

    timer_ = new QTimer(this);
    timer_->setInterval(kTimerMilliseconds);
    connect(timer_, &QTimer::timeout, this, [this] {
        // The id of the tick does not matter: the driver gets its background time. Inside a
        // network wait the wait itself drives the socket; the driver's background pull there
        // would take the awaited line from under the wait.
        if (InsideNetworkWait()) return;
        if (newsWindow && newsWindow->connection) newsWindow->connection->Process();
    });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, this, [this] { CanClose(); });
    }
    // The accelerators are translated from the key presses of the frame's own controls, as
    // the message loop translated them against the main window. Qt's shortcuts would serve
    // only the active window, and the keys still reach the focused list when nothing has
    // given the frame the activation (no window manager after a dialog).
    QCoreApplication::instance()->installEventFilter(this);
}

FrameWindow::~FrameWindow() {
    QCoreApplication::instance()->removeEventFilter(this);
    SetSetupRunner(nullptr);
    timer_->stop();
    // The children go after this object's own part is gone: no signal may reach it then.
    disconnect(mdiArea_, nullptr, this, nullptr);
    if (MainWindow() == this) SetMainWindow(nullptr);
}

ListWindow* FrameWindow::MailListWindow() const { return dynamic_cast<ListWindow*>(mailWindow); }

void FrameWindow::SetupWindow() {
    newsWindow->SetupWindow();
    if (ListWindow* mail = MailListWindow()) mail->SetupWindow();

    show();
    if (placementGiven_) {
        // The saved size is the whole window, frame included.
        const QSize extra = frameGeometry().size() - size();
        if (!extra.isEmpty()) {
            resize(std::max(1, placeWidth - extra.width()), std::max(1, placeHeight - extra.height()));
        }
    }
    FitWindowInsideScreen(*this);
    RestoreChildPlaces();

    timer_->start();
    ShowAbout();
    // A user who only reads mail has no group file; a POP host says the setup was done.
    if (GetSettings().groupFileLoadPath.empty() && GetSettings().popHost.empty()) RunSetup();

    const std::string parameters = ApplyNetworkParameters();
    if (StartDriver(parameters)) {
        RunBusy("Connecting", [this] { return newsWindow->ConnectAction(); });
    } else {
        // The system gave no socket at all: nothing can reach a server until it does.
        SetStaticText(newsWindow->statusLine, "Not connected - no network");
        ShowMessage(this, kNoDriverText, "Network", MessageIcon::kExclamation);
    }
}

bool FrameWindow::CanClose() {
    if (BusyOperationRunning()) {
        // Not now, with the operation's loop and its connection on the stack: the operation
        // is cancelled (a server that keeps sending would otherwise hold the exit for as long
        // as it likes), and the close comes again when it has returned.
        RequestExit();
        return false;
    }
    if (!closeDone) {
        RunBusy("Disconnecting", [this] { return newsWindow->DisconnectAction(); });
        SaveSettings();
        closeDone = true;
    }
    CloseHelp();
    return true;
}

void FrameWindow::closeEvent(QCloseEvent* event) {
    if (CanClose()) {
        event->accept();
    } else {
        event->ignore();
    }
}

void FrameWindow::RestoreChildPlaces() {
    const Settings& settings = GetSettings();
    if (!settings.newsPlace.Saved() || !settings.mailPlace.Saved()) {
        // Behind the maximised News window, Mail waits at a size one can work in, and News
        // has one to return to when it is restored.
        const QRect area = mdiArea_->viewport()->rect();
        const QSize room(area.width() * 2 / 3, area.height() * 2 / 3);
        mailSub_->setGeometry(
            FitInside(QRect(QPoint(area.width() / 3, area.height() / 3), room), area));
        newsSub_->setGeometry(FitInside(QRect(QPoint(0, 0), room), area));
        mailSub_->show();
        newsSub_->showMaximized();
        mdiArea_->setActiveSubWindow(newsSub_);
        return;
    }
    // A place saved in a larger frame is brought inside this one.
    const QRect inside = mdiArea_->viewport()->rect();
    QMdiSubWindow* active = newsSub_;
    for (auto [sub, place] : {std::pair{mailSub_, settings.mailPlace},
                              std::pair{newsSub_, settings.newsPlace}}) {
        sub->setGeometry(FitInside(QRect(place.x, place.y, place.width, place.height), inside));
        if (place.state == kChildMaximized) {
            sub->showMaximized();
            active = sub;
        } else if (place.state == kChildMinimized) {
            sub->showMinimized();
        } else {
            sub->showNormal();
        }
    }
    // The News window comes first unless it was minimised while Mail filled the frame.
    if (settings.newsPlace.state == kChildMaximized ||
        settings.mailPlace.state != kChildMaximized) {
        active = newsSub_;
    }
    mdiArea_->setActiveSubWindow(active);
}

void FrameWindow::Cascade() {
    mdiArea_->cascadeSubWindows();
    // The cascade gives each window its size hint, which a list window does not have (a
    // title bar and nothing below it): each takes two thirds of the area from where the
    // cascade put it, as far as the area reaches.
    const QRect area = mdiArea_->viewport()->rect();
    const QSize wanted(area.width() * 2 / 3, area.height() * 2 / 3);
    for (QMdiSubWindow* sub : mdiArea_->subWindowList()) {
        if (sub->isMinimized() || sub->isMaximized()) continue;
        sub->setGeometry(FitInside(QRect(sub->pos(), wanted), area));
    }
}

void FrameWindow::RecordChildPlaces() {
    Settings& settings = GetSettings();
    for (auto [sub, place, normal] : {std::tuple{newsSub_, &settings.newsPlace, newsNormal_},
                                      std::tuple{mailSub_, &settings.mailPlace, mailNormal_}}) {
        place->x = static_cast<int16_t>(normal.x());
        place->y = static_cast<int16_t>(normal.y());
        place->width = static_cast<int16_t>(normal.width());
        place->height = static_cast<int16_t>(normal.height());
        place->state = ChildState(*sub);
    }
}

void FrameWindow::SaveSettings() {
    Settings& settings = GetSettings();
    RecordChildPlaces();
    NewsSession& session = *newsWindow->newsSession;
    if (session.modified) SaveGroupFile(session, settings.groupFileSavePath);
    settings.winMaximized = isMaximized() ? 1 : 0;
    settings.winX = static_cast<int16_t>(placeX);
    settings.winY = static_cast<int16_t>(placeY);
    settings.winWidth = static_cast<int16_t>(placeWidth);
    settings.winHeight = static_cast<int16_t>(placeHeight);
    settings.saveFilter = SaveSettingsKeys();
    if (!WriteSettingsFile(settings.settingsPath)) {
        ShowMessage(this, "Unable to save setup", "Norvane", MessageIcon::kExclamation);
    }
    settings.saveFilter.clear();
}

namespace {

bool NewsServerChanged(const Settings& before, const Settings& after) {
    return before.nntpHost != after.nntpHost || before.nntpSecurity != after.nntpSecurity ||
           before.nntpUser != after.nntpUser;
}

}  // namespace

bool FrameWindow::SetupCommand() {
    if (GetSettings().protect) return false;
    const Settings before = GetSettings();
    if (!RunSetup()) return false;
    // A new news server is used at once, not only at the next start.
    if (NewsServerChanged(before, GetSettings())) newsWindow->Reconnect();
    return true;
}

bool FrameWindow::RunSetup() {
    SetupDialog dialog(this);
    if (ExecModal(dialog) != 1) return false;
    newsWindow->UpdateAccount();
    Settings& settings = GetSettings();
    settings.saveFilter.clear();
    // The typed settings would otherwise be lost at the next start without a word.
    if (!WriteSettingsFile(settings.settingsPath)) {
        ShowMessage(this, "Unable to save setup", "Norvane", MessageIcon::kExclamation);
    }
    return true;
}

void FrameWindow::ShowAbout() {
    ShowMessage(this, std::string(kAboutText) + "\r\r" + kAboutNotice + "\r\r", "Norvane");
}

void FrameWindow::ChooseFont() {
    newsWindow->viewer->ChooseViewerFont();
    if (ListWindow* mail = MailListWindow()) {
        mail->viewer->UpdateScrollRanges(true);
        mail->viewer->viewport()->update();
    }
}

bool FrameWindow::HandleCommand(int id) {
    switch (id) {
        case kCmdSetup: SetupCommand(); return true;
        case kCmdExit: close(); return true;
        case kCmdSaveSettings: SaveSettings(); return true;
        case kCmdFont: ChooseFont(); return true;
        case kCmdHelpIndex: ShowHelp(this, ""); return true;
        case kCmdHelpKeyboard: ShowHelp(this, "keyboard"); return true;
        case kCmdHelpCommands: ShowHelp(this, "commands"); return true;
        case kCmdHelpProcedures: ShowHelp(this, "procedures"); return true;
        case kCmdHelpUsing: ShowHelp(this, "using-help"); return true;
        case kCmdAbout: ShowAbout(); return true;
        case kCmdTile: mdiArea_->tileSubWindows(); return true;
        case kCmdCascade: Cascade(); return true;
        default: return false;
    }
}

void FrameWindow::DispatchCommand(int id) {
    // The frame's own focus child: the control that has the focus, or will have it again
    // when the frame is active (a dialog that just closed may not have handed it back yet).
    QWidget* focus = focusWidget();
    if (focus != nullptr && isAncestorOf(focus)) {
        RouteCommand(focus, id);
    } else {
        HandleCommand(id);
    }
}

void FrameWindow::ReceiveStatus(const std::string& text) {
    for (QWidget* child : {static_cast<QWidget*>(newsWindow), mailWindow}) {
        if (auto* receiver = dynamic_cast<StatusReceiver*>(child)) receiver->ReceiveStatus(text);
    }
    for (QDialog* dialog : findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
        if (!dialog->isVisible()) continue;
        if (auto* receiver = dynamic_cast<StatusReceiver*>(dialog)) receiver->ReceiveStatus(text);
    }
}

void FrameWindow::Activated(QMdiSubWindow* sub) {
    if (sub == nullptr) return;
    if (auto* window = dynamic_cast<ListWindow*>(sub->widget())) {
        window->Activated();
    } else {
        menu_->EnableAll();
    }
}

void FrameWindow::FillWindowList() {
    QMenu* windows = menu_->Popup(kWindowMenuPosition);
    for (QAction* action : windowListActions_) {
        windows->removeAction(action);
        delete action;
    }
    windowListActions_.clear();
    windowListActions_.push_back(windows->addSeparator());
    int number = 1;
    for (QMdiSubWindow* sub : mdiArea_->subWindowList()) {
        QAction* action =
            windows->addAction(QStringLiteral("&%1 %2").arg(number++).arg(sub->windowTitle()));
        // Only the active window carries a mark; the others show no empty box either.
        const bool active = sub == mdiArea_->activeSubWindow();
        action->setCheckable(active);
        action->setChecked(active);
        connect(action, &QAction::triggered, this, [this, sub] { mdiArea_->setActiveSubWindow(sub); });
        windowListActions_.push_back(action);
    }
}

void FrameWindow::RecordPlacement(bool moveOnly) {
    const QRect whole = frameGeometry();
    placeX = whole.x();
    placeY = whole.y();
    if (!moveOnly) {
        placeWidth = whole.width();
        placeHeight = whole.height();
    }
}

void FrameWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    RecordPlacement(false);
}

void FrameWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (!isMinimized() && !isMaximized()) RecordPlacement(true);
}

int FrameWindow::AcceleratorCommand(const QKeyEvent& event) const {
    const QKeyCombination pressed(event.modifiers() & kAcceleratorModifiers,
                                  Qt::Key(event.key()));
    for (const Accelerator& accelerator : accelerators_) {
        if (accelerator.key == pressed) return accelerator.command;
    }
    return 0;
}

bool FrameWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        if (const int command = AcceleratorCommand(*static_cast<QKeyEvent*>(event))) {
            DispatchCommand(command);
            return true;
        }
    }
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        // Every window and dialog opens inside the free area of its screen; menus and tips
        // are placed by Qt already.
        auto* window = static_cast<QWidget*>(watched);
        const Qt::WindowType type = window->windowType();
        if (window->isWindow() && type != Qt::Popup && type != Qt::ToolTip) {
            FitWindowInsideScreen(*window);
        }
    }
    // The normal places of the working windows, which a maximised window keeps hidden.
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
        (watched == newsSub_ || watched == mailSub_)) {
        auto* sub = static_cast<QMdiSubWindow*>(watched);
        if (!sub->isMaximized() && !sub->isMinimized()) {
            (sub == newsSub_ ? newsNormal_ : mailNormal_) = sub->geometry();
        }
    }
    // The working windows live as long as the frame: their close box does nothing.
    if (event->type() == QEvent::Close && (watched == newsSub_ || watched == mailSub_)) {
        event->ignore();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void FitWindowInsideScreen(QWidget& window) {
    QScreen* screen = ScreenOf(window);
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    const QRect whole = window.frameGeometry();
    const QRect fitted = FitInside(whole, area);
    if (fitted == whole) return;
    // The window manager's frame stays around the window: the inner size shrinks by as much.
    const QSize inner = (fitted.size() - (whole.size() - window.size()))
                            .expandedTo(window.minimumSize())
                            .expandedTo(QSize(1, 1));
    if (inner != window.size()) window.resize(inner);
    window.move(fitted.topLeft());
}

ReaderApplication::ReaderApplication(const std::string& name) {
    QCoreApplication::setApplicationName(ScreenText(name));
    QGuiApplication::setWindowIcon(ProgramIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("norvane"));
    InstallEventPump();
    frame_ = std::make_unique<FrameWindow>();
}

ReaderApplication::~ReaderApplication() { frame_.reset(); }

int ReaderApplication::Run() {
    frame_->SetupWindow();
    if (!frame_->isVisible()) return 0;
    return QApplication::exec();
}

}  // namespace norvane
