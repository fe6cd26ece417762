// The Retry / Setup... box for a mail server that could not be reached.
#include "ui/connect_failure_box.h"

#include "ui/platform/user_dialogs.h"

namespace norvane {
namespace {

std::function<bool()>& SetupRunner() {
    static std::function<bool()> runner;
    return runner;
}

}  // namespace

void SetSetupRunner(std::function<bool()> runner) { SetupRunner() = std::move(runner); }

bool RunSetupRunner() { return SetupRunner() ? SetupRunner()() : false; }

bool IsConnectFailure(const ConnectFailure& failure) {
    return failure.error != ConnectError::None && failure.error != ConnectError::Cancelled;
}

bool AskRetryAfterConnectFailure(QWidget* owner, const std::string& first,
                                 const ConnectFailure& failure, const std::string& caption) {
    // The TLS layer's own sentence names the host and says what was wrong with it (a
    // certificate, a handshake) better than a bare "TLS failure".
    const std::string why = failure.error == ConnectError::Tls && !failure.detail.empty()
                                ? failure.detail
                                : ConnectFailureText(failure);
    const int answer = ShowMessage(owner, first + "\n" + why, caption, MessageIcon::kExclamation,
                                   MessageButtons::kRetrySetupCancel, kAnswerRetry);
    if (answer == kAnswerRetry) return true;
    return answer == kAnswerSetup && RunSetupRunner();
}

}  // namespace norvane
