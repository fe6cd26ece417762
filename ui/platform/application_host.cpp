// The offscreen Qt application of the benchmarks.
#include "ui/platform/application_host.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>

namespace norvane {

struct ApplicationHost::Impl {
    Impl(int& argc, char** argv) : application(argc, argv) {}
    QApplication application;
};

ApplicationHost::ApplicationHost(int& argc, char** argv) {
    // QApplication picks its platform plugin while it is constructed, so the variable must be set
    // before impl_ is made. A platform already named in the environment is kept; without one, no
    // display is needed.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    impl_ = std::make_unique<Impl>(argc, argv);
}

ApplicationHost::~ApplicationHost() = default;

void ApplicationHost::ProcessEvents() { QCoreApplication::processEvents(); }

void ApplicationHost::Render(QWidget& widget) { (void)widget.grab(); }

}  // namespace norvane
