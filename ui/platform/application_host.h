// The Qt application for programs that make windows without showing them to anyone (the
// benchmarks): offscreen unless a platform is named. Keeps Qt out of their sources.
#pragma once

#include <memory>

class QWidget;

namespace norvane {

class ApplicationHost {
public:
    ApplicationHost(int& argc, char** argv);
    ~ApplicationHost();
    ApplicationHost(const ApplicationHost&) = delete;
    ApplicationHost& operator=(const ApplicationHost&) = delete;

    // Handles the events waiting now (layout and painting of shown windows).
    static void ProcessEvents();
    // Lays out and paints the widget now, as its first appearance on the screen would.
    static void Render(QWidget& widget);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace norvane
