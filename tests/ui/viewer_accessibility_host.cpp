// A working window with a shown article, on a real display, for the screen-reader test
// (viewer_accessibility_test.py) to read through AT-SPI. Says "ready" once it is on screen.
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "core/text_list.h"
#include "ui/article_viewer.h"
#include "ui/list_window.h"
#include "ui/platform/sorted_list_box.h"

namespace {

using namespace norvane;

class ArticleWindow : public ListWindow {
public:
    ArticleWindow() : ListWindow(nullptr, "News", nullptr) {
        groupPane->AddStrings({"demo.test"});
        groupPane->SetSelIndex(0);
        itemPane->SetStrings({"Fred  Hello from the test", "Jim  Re: Hello from the test"});
        itemPane->SetSelIndex(0);
    }
    void LoadItems(bool) override {}
    void GroupSelected() override {}
    void ShowItem() override {
        text.Clear();
        for (const char* line : {"From: Fred <fred@example.org>", "Subject: Hello from the test",
                                 "", "Grüße aus Köln, a line to read aloud."}) {
            text.Add(line);
        }
        viewer->SetLines(&text);
        FocusViewer();
    }
    void ItemSelected() override {}
    void NextFormat() override {}
    TextList text;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("viewer-accessibility-host"));
    InitViewerFonts();
    ArticleWindow window;
    window.resize(640, 400);
    window.show();
    // No window manager hands out the activation on a bare X server.
    window.activateWindow();
    window.ShowItem();
    QTimer::singleShot(0, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    return QApplication::exec();
}
