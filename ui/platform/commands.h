// Commands, notifications and status texts between the windows: a command goes to the window
// with the keyboard focus first and then to each of its parents, ending at the frame; child
// controls notify their parent window with their id and a code; the menu grays commands.
#pragma once

#include <QObject>
#include <map>
#include <string>
#include <vector>

#include "resources/news_menu.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace norvane {

// A window that acts on menu and key commands; true when it handled the command.
class CommandTarget {
public:
    virtual ~CommandTarget() = default;
    virtual bool HandleCommand(int id) = 0;
};

// A window whose child controls report to it by child id and notification code.
class NotificationTarget {
public:
    virtual ~NotificationTarget() = default;
    virtual void HandleNotification(int childId, int code) = 0;
};

// A window that shows the status texts the network code reports (the status relay).
class StatusReceiver {
public:
    virtual ~StatusReceiver() = default;
    virtual void ReceiveStatus(const std::string& text) = 0;
};

// Offers id to start, then to each parent in turn; true when one of them handled it.
bool RouteCommand(QWidget* start, int id);
// Hands code to the nearest parent of child that takes notifications.
void NotifyParent(QWidget* child, int childId, int code);

// The program's main window (the frame): owner of busy dialogs, target of BroadcastStatus.
void SetMainWindow(QWidget* window);
QWidget* MainWindow();

// An item's text as the menu shows it: the key after the tab in the desktop's words
// ("Ctrl+R" for "^R"), followed by the function keys that run the same command.
std::string ShownMenuText(const MenuItemResource& item);

// The menu bar built from a menu resource, with one action per command id. Choosing an
// item emits Command; the working windows enable, gray and check items by id.
class CommandMenu : public QObject {
    Q_OBJECT
public:
    CommandMenu(QMenuBar& bar, const std::vector<MenuPopupResource>& menu);

    QAction* Action(int id) const;  // null for an id the menu does not hold
    int PopupCount() const { return static_cast<int>(popups_.size()); }
    QMenu* Popup(int position) const;

    void EnableAll();
    void Enable(int id, bool enabled);
    bool IsEnabled(int id) const;
    void Check(int id, bool checked);
    bool IsChecked(int id) const;

signals:
    void Command(int id);

private:
    std::vector<QMenu*> popups_;
    std::map<int, QAction*> actions_;
};

}  // namespace norvane
