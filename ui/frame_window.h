// The application object and its main window: the MDI frame with the News window and the
// Mail window, the menu and accelerators, the 50 ms driver timer, the status relay, Setup,
// Save settings, Font, help, About, and the close path that disconnects and saves once.
#pragma once

#include <QKeyCombination>
#include <QMainWindow>
#include <QRect>
#include <memory>
#include <string>
#include <vector>

#include "ui/platform/commands.h"

class QAction;
class QKeyEvent;
class QMdiArea;
class QMdiSubWindow;
class QTimer;

namespace norvane {

class ListWindow;
class NewsWindow;

class FrameWindow : public QMainWindow, public CommandTarget, public StatusReceiver {
    Q_OBJECT
public:
    FrameWindow();
    ~FrameWindow() override;

    // Shows the frame and the News window, starts the timer, shows the About box, runs
    // Setup when no NEWS.INI was found, starts the driver and connects.
    void SetupWindow();
    // The close check: disconnects and saves the first time and allows the close; while a
    // busy operation runs, it cancels the operation and puts the close off until it returns.
    bool CanClose();
    void SaveSettings();
    // True when the user pressed OK.
    bool RunSetup();

    bool HandleCommand(int id) override;
    // Relays the text to the News and Mail windows and every dialog open on the frame.
    void ReceiveStatus(const std::string& text) override;
    // Offers a command to the focused window and its parents, ending here.
    void DispatchCommand(int id);

    CommandMenu* Menu() const { return menu_; }
    QMdiArea* MdiArea() const { return mdiArea_; }
    QMdiSubWindow* NewsSubWindow() const { return newsSub_; }
    QMdiSubWindow* MailSubWindow() const { return mailSub_; }
    // The Mail child as a working window, null while it is not one.
    ListWindow* MailListWindow() const;

    NewsWindow* newsWindow = nullptr;
    QWidget* mailWindow = nullptr;
    bool closeDone = false;
    // The placement as last recorded: the whole window in screen coordinates.
    int placeX = 0, placeY = 0, placeWidth = 0, placeHeight = 0;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Setup as the menu runs it: not while the settings are protected, and a changed news
    // server is connected at once. True when the user pressed OK.
    bool SetupCommand();
    void ShowAbout();
    void ChooseFont();
    void Activated(QMdiSubWindow* sub);
    void FillWindowList();
    void RecordPlacement(bool moveOnly);
    // The News and Mail windows where the settings last left them (else Mail shown and News
    // maximised), and their places and states back into the settings.
    void RestoreChildPlaces();
    void RecordChildPlaces();
    void Cascade();
    // The command of the accelerator the key press stands for, 0 for none.
    int AcceleratorCommand(const QKeyEvent& event) const;

    CommandMenu* menu_ = nullptr;
    QMdiArea* mdiArea_ = nullptr;
    QMdiSubWindow* newsSub_ = nullptr;
    QMdiSubWindow* mailSub_ = nullptr;
    QTimer* timer_ = nullptr;
    bool placementGiven_ = false;
    QRect newsNormal_, mailNormal_;  // inside the MDI area, while not maximised or minimised
    std::vector<QAction*> windowListActions_;
    struct Accelerator {
        QKeyCombination key;
        int command;
    };
    std::vector<Accelerator> accelerators_;  // ACCELERATORS_1
};

// Moves the window, and shrinks it where it is larger, into the free area of its screen.
void FitWindowInsideScreen(QWidget& window);

// The application: made once at start-up, named "Norvane"; makes the frame and runs the
// message loop until the frame is closed.
class ReaderApplication {
public:
    explicit ReaderApplication(const std::string& name);
    ~ReaderApplication();
    int Run();
    FrameWindow* Frame() const { return frame_.get(); }

private:
    std::unique_ptr<FrameWindow> frame_;
};

inline constexpr const char* kAboutText = "Norvane for Windows 1.06 Rev  beta 8";
inline constexpr const char* kAboutNotice =
    "A Usenet news reader with an integrated mailer, running on Linux with Qt.";

}  // namespace norvane
