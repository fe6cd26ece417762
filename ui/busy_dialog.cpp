// Busy dialogs: the work runs inside the dialog's own loop; Cancel only raises a flag the
// work polls; status texts reach every window at once.
#include "ui/busy_dialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include "core/text.h"
#include "net/certificate_trust.h"
#include "net/driver.h"
#include "resources/dialog_layouts.h"
#include "ui/list_window.h"
#include "ui/platform/dialog_units.h"
#include "ui/platform/screen_text.h"
#include "ui/platform/user_dialogs.h"

namespace norvane {

namespace {

struct BusyState {
    bool cancelRequested = false;
    // Exit while an operation ran: stays set, so this operation and every one that still
    // follows it on the way out (the QUIT of the close) give up at once.
    bool exitRequested = false;
    BusyDialog* current = nullptr;
    int running = 0;  // RunBusy calls not yet returned, from before the work starts
    bool pumping = false;
};

BusyState& State() {
    static BusyState state;
    return state;
}

}  // namespace

BusyDialog::BusyDialog(QWidget* parent, bool abortable, std::string title, BusyWork work)
    : QDialog(parent), work_(std::move(work)), title_(std::move(title)) {
    State().cancelRequested = false;
    const DialogResource& resource =
        abortable ? BusyAbortDialogResource() : BusyDialogResource();
    setWindowTitle(ScreenText(title_));
    setModal(true);
    const DialogBase base = DialogBaseOf(*this);
    setFixedSize(DialogX(base, resource.rect.width), DialogY(base, resource.rect.height));
    if (parent) {
        const QPoint origin = parent->mapToGlobal(QPoint(0, 0));
        move(origin.x() + DialogX(base, resource.rect.x), origin.y() + DialogY(base, resource.rect.y));
    }
    for (const ControlResource& control : resource.controls) {
        if (control.id == kStatusControl) {
            status_ = new QLabel(this);
            status_->setTextFormat(Qt::PlainText);
            status_->setObjectName(QStringLiteral("status"));
            // Until the work reports, the dialog says what it waits for: without a window
            // manager's title bar (or behind a question of the work) it is never a blank box.
            status_->setText(ScreenText(title_ + "..."));
            PlaceControl(*status_, base, control.rect.x, control.rect.y, control.rect.width,
                         control.rect.height);
        } else if (control.id == 2) {
            auto* cancel = new QPushButton(ScreenText(control.text), this);
            cancel->setObjectName(QStringLiteral("cancel"));
            cancel->setDefault(true);
            PlaceControl(*cancel, base, control.rect.x, control.rect.y, control.rect.width,
                         control.rect.height);
            connect(cancel, &QPushButton::clicked, this, &BusyDialog::reject);
        }
    }
}

BusyDialog::~BusyDialog() {
    if (State().current == this) State().current = nullptr;
}

BusyDialog* BusyDialog::Current() { return State().current; }

int BusyDialog::Execute() {
    // Posted, not called: the work starts once the dialog's own loop is running.
    QMetaObject::invokeMethod(this, &BusyDialog::RunWork, Qt::QueuedConnection);
    ModalReturn back(parentWidget());
    return exec();
}

void BusyDialog::RunWork() {
    if (started_) return;
    started_ = true;
    BusyDialog* outer = State().current;
    State().current = this;
    const int result = work_ ? work_() : 0;
    State().current = outer;
    done(result);
}

void BusyDialog::ReceiveStatus(const std::string& text) { SetStaticText(status_, text); }

void BusyDialog::reject() { State().cancelRequested = true; }

void BusyDialog::closeEvent(QCloseEvent* event) {
    State().cancelRequested = true;
    event->ignore();
}

namespace {
int Run(const std::string& title, BusyWork work, bool abortable) {
    BusyState& state = State();
    ++state.running;
    int result = 0;
    {
        BusyDialog dialog(MainWindow(), abortable, title, std::move(work));
        result = dialog.Execute();
    }
    --state.running;
    // The close that was put off while the operation ran comes again, from the main loop,
    // once nothing of the operation is left on the stack.
    if (state.exitRequested && state.running == 0) {
        if (QWidget* main = MainWindow()) {
            QMetaObject::invokeMethod(main, &QWidget::close, Qt::QueuedConnection);
        }
    }
    return result;
}
}  // namespace

int RunBusy(const std::string& title, BusyWork work) { return Run(title, std::move(work), false); }

int RunBusyAbortable(const std::string& title, BusyWork work) {
    return Run(title, std::move(work), true);
}

void BroadcastStatus(const std::string& text) {
    const std::string shown = CutText(text);
    if (auto* frame = dynamic_cast<StatusReceiver*>(MainWindow())) {
        frame->ReceiveStatus(shown);
    } else if (BusyDialog* dialog = BusyDialog::Current()) {
        dialog->ReceiveStatus(shown);
    }
}

bool BusyCancelRequested() { return State().cancelRequested || State().exitRequested; }

namespace {
// The fingerprint's 32 bytes in two lines of 16: in one line of 95 characters, which has no
// place to break, the question was wider than a small screen and its buttons left it.
std::string FingerprintLines(const std::string& fingerprint) {
    constexpr std::size_t kLine = 16 * 3;  // "AB:" per byte
    std::string lines;
    for (std::size_t at = 0; at < fingerprint.size(); at += kLine) {
        if (at > 0) lines += '\n';
        std::string line = fingerprint.substr(at, kLine);
        if (at + kLine < fingerprint.size() && !line.empty() && line.back() == ':') {
            line.pop_back();
        }
        lines += line;
    }
    return lines;
}
}  // namespace

bool AskTrustCertificate(const CertificateQuestion& question) {
    const std::string place = question.host + " port " + std::to_string(question.port);
    std::string text = "The certificate of " + place + " cannot be trusted: " + question.reason +
                       ".\n\nSHA-256 fingerprint:\n" + FingerprintLines(question.fingerprint) +
                       "\n\n";
    text += question.changed ? "Replace the trusted certificate with this one"
                             : "Trust this certificate";
    text += " for " + place + " from now on?";
    // Owned by the busy dialog when one runs, so the question stays above it.
    return ShowMessage(BusyDialog::Current(), text, "Certificate", MessageIcon::kExclamation,
                       MessageButtons::kYesNo, kAnswerNo) == kAnswerYes;
}

bool BusyOperationRunning() { return State().running > 0; }

void RequestExit() { State().exitRequested = true; }

void InstallEventPump() {
    SetPumpHook([] {
        BusyState& state = State();
        if (state.pumping) return;
        state.pumping = true;
        // Input reaches only the running busy dialog (it is modal); with none running, no
        // input is taken while the network code waits.
        QCoreApplication::processEvents(state.current ? QEventLoop::AllEvents
                                                      : QEventLoop::ExcludeUserInputEvents);
        state.pumping = false;
    });
}

bool InsideNetworkWait() { return State().pumping; }

void ResetBusyState() { State() = BusyState{}; }

}  // namespace norvane
