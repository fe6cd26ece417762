// The entry point: the start-up steps in their fixed order, the message loop, and the end.
#include <QApplication>
#include <cstdlib>

#include "core/settings.h"
#include "core/text.h"
#include "net/driver.h"
#include "net/line_connection.h"
#include "news/news_session.h"
#include "ui/article_viewer.h"
#include "ui/frame_window.h"

int main(int argc, char** argv, char** envp) {
    using namespace norvane;
    // The parameters and the environment as the process got them, before Qt takes its own
    // parameters out of argv.
    CaptureProcessArguments(argc, argv, envp);

    // 1. The platform: Qt's application object (fonts and the palette exist only after it).
    QApplication platform(argc, argv);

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

    // 7. The settings: NEWS.PRM, the environment, the command line.
    LoadSettings();

    // 8-10. The application makes the frame, runs the message loop until the frame is
    // closed, and is destroyed before the process ends.
    {
        ReaderApplication application("Norvane");
        application.Run();
    }
    return 0;
}
