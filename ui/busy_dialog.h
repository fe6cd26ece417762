// The busy dialogs every server operation runs under, and the status and cancel procedures
// the News window puts into the network hooks.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "ui/platform/commands.h"

class QLabel;

namespace norvane {

struct CertificateQuestion;

// The operation a busy dialog runs once it is up; its result becomes the dialog's result.
using BusyWork = std::function<int()>;

class BusyDialog : public QDialog, public StatusReceiver {
    Q_OBJECT
public:
    // abortable: BUSYABORT_DLG with its Cancel button, else BUSY_DLG.
    BusyDialog(QWidget* parent, bool abortable, std::string title, BusyWork work);
    ~BusyDialog() override;

    // Runs the dialog modally; the work starts once the dialog's own loop runs.
    int Execute();
    void ReceiveStatus(const std::string& text) override;

    QLabel* StatusControl() const { return status_; }
    const std::string& Title() const { return title_; }
    // The busy dialog running now, null when none is.
    static BusyDialog* Current();

protected:
    // Cancel, Escape and the close box: the request is noted, the work decides when to stop.
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void RunWork();

    BusyWork work_;
    std::string title_;
    QLabel* status_ = nullptr;
    bool started_ = false;
};

// Under BUSY_DLG / BUSYABORT_DLG owned by the main window; the work's result, whatever its sign.
int RunBusy(const std::string& title, BusyWork work);
int RunBusyAbortable(const std::string& title, BusyWork work);

// The status hook: the text reaches the main window and every child window before this
// returns, repainted at once, so a text shown while no input is processed is visible.
void BroadcastStatus(const std::string& text);
// The cancel hook: true after Cancel in the running (or last) busy dialog, and always once
// the user has asked to exit while an operation ran.
bool BusyCancelRequested();
// The certificate hook: asks whether to trust a certificate that failed, naming the host,
// the reason and the fingerprint; No unless the user says Yes.
bool AskTrustCertificate(const CertificateQuestion& question);
// True from the start of RunBusy or RunBusyAbortable until it returns.
bool BusyOperationRunning();
// Exit (File > Exit, the close box, the session's end) while an operation runs: the program
// cannot close under the operation, so the operation and every later wait are cancelled,
// and the main window is closed again once the outermost operation has returned.
void RequestExit();

// The pump the network layer calls during its waits: Qt processes events, so a busy dialog
// repaints and its Cancel button works while the work runs.
void InstallEventPump();
// True while that pump runs, that is inside a network wait.
bool InsideNetworkWait();
void ResetBusyState();

}  // namespace norvane
