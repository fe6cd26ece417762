// The entry point: the start-up steps in their fixed order, the message loop, and the end.
#include <QApplication>
#include <cstdlib>

#include "core/instance_lock.h"
#include "core/settings.h"
#include "core/text.h"
#include "net/driver.h"
#include "net/line_connection.h"
#include "news/news_session.h"
#include "ui/article_viewer.h"
#include "ui/frame_window.h"
#include "ui/platform/user_dialogs.h"

int main(int argc, char** argv, char** envp) {
    using namespace norvane;
    // 1. The platform: Qt's application object (fonts and the palette exist only after it).
    // It takes its own parameters (-style, -platform, -geometry, ...) out of argv.
    QApplication platform(argc, argv);
    // The parameters as Qt left them, so that "-style Fusion" is neither a setting nor the
    // news host, and the environment as the process got it.
    CaptureProcessArguments(argc, argv, envp);

    // 2. The driver interface; its end comes after everything else, as the process ends.
    DriverConnect();
    std::atexit([] { DriverDisconnect(); });

    // 3. The line connection's hooks do nothing until the News window installs its own.
    ResetHooks();

    // 4. (The framework's text window: the program opens none.)

    // 5. The news unit: status text goes nowhere yet.
    InitNewsUnit();

    // 6. The viewer's defaults, so that viewer-font and viewer-colour settings override them.
    InitViewerFonts();

    // 7. The settings: NEWS.PRM, the environment, the command line; the claim on the mail
    // directory.
    LoadSettings();
    if (MailDirectoryClaim() == MailDirClaim::kInUse) {
        // Two readers would overwrite each other's NEWS.INI, NEWS.PRM and folders.
        ShowMessage(nullptr,
                    "Norvane is already running with this mail directory.\r\r" +
                        GetSettings().mailDir,
                    "Norvane", MessageIcon::kStop);
        return 0;
    }

    // 8-10. The application makes the frame, runs the message loop until the frame is
    // closed, and is destroyed before the process ends.
    {
        ReaderApplication application("Norvane");
        application.Run();
    }
    return 0;
}
