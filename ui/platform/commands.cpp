// Command routing along the parent chain, child notifications, and the menu by command id.
#include "ui/platform/commands.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QWidget>
#include <string>
#include <string_view>

#include "ui/platform/screen_text.h"

namespace norvane {

namespace {
QPointer<QWidget>& MainWindowSlot() {
    static QPointer<QWidget> window;
    return window;
}

// The name of the key an accelerator command stands for, as desktop menus write it ("F5"),
// or "" when the table has no such command.
std::string AcceleratorKeyName(int keyCommand) {
    for (const AcceleratorResource& key : Accelerators1()) {
        if (key.command != keyCommand) continue;
        std::string name = key.control ? "Ctrl+" : "";
        if (key.virtualKey >= kVkF1 && key.virtualKey < kVkF1 + 12) {
            return name + "F" + std::to_string(key.virtualKey - kVkF1 + 1);
        }
        if (key.virtualKey == kVkInsert) return name + "Ins";
        if (key.virtualKey == kVkDelete) return name + "Del";
        return name + static_cast<char>(key.virtualKey);
    }
    return "";
}
}  // namespace

std::string ShownMenuText(const MenuItemResource& item) {
    const std::string_view text = item.text;
    const std::size_t tab = text.find('\t');
    std::string label(text.substr(0, tab));
    std::string keys;
    if (tab != std::string_view::npos) {
        keys = text.substr(tab + 1);
        // The product writes Control as a caret; menus here say Ctrl+, as every other
        // program on the desktop does.
        if (keys.size() == 2 && keys[0] == '^') keys = "Ctrl+" + keys.substr(1);
    }
    for (const MenuKeyAlias& alias : MenuKeyAliases()) {
        if (alias.command != item.id) continue;
        const std::string name = AcceleratorKeyName(alias.keyCommand);
        if (name.empty()) continue;
        keys += keys.empty() ? name : ", " + name;
    }
    return keys.empty() ? label : label + "\t" + keys;
}

bool RouteCommand(QWidget* start, int id) {
    for (QWidget* w = start; w != nullptr; w = w->parentWidget()) {
        if (auto* target = dynamic_cast<CommandTarget*>(w)) {
            if (target->HandleCommand(id)) return true;
        }
    }
    return false;
}

void NotifyParent(QWidget* child, int childId, int code) {
    for (QWidget* w = child ? child->parentWidget() : nullptr; w != nullptr;
         w = w->parentWidget()) {
        if (auto* target = dynamic_cast<NotificationTarget*>(w)) {
            target->HandleNotification(childId, code);
            return;
        }
    }
}

void SetMainWindow(QWidget* window) { MainWindowSlot() = window; }
QWidget* MainWindow() { return MainWindowSlot().data(); }

CommandMenu::CommandMenu(QMenuBar& bar, const std::vector<MenuPopupResource>& menu)
    : QObject(&bar) {
    for (const MenuPopupResource& popup : menu) {
        QMenu* qmenu = bar.addMenu(ScreenText(popup.title));
        popups_.push_back(qmenu);
        for (const MenuItemResource& item : popup.items) {
            if (item.id == kSeparator) {
                qmenu->addSeparator();
                continue;
            }
            // The text after the tab is shown as the item's key; the keys themselves are
            // the accelerator table's, so the actions carry no shortcut of their own.
            QAction* action = qmenu->addAction(ScreenText(ShownMenuText(item)));
            action->setData(item.id);
            const int id = item.id;
            connect(action, &QAction::triggered, this, [this, action, id](bool checked) {
                // A check mark changes only when a window's command sets it.
                if (action->isCheckable()) {
                    const QSignalBlocker blocker(action);
                    action->setChecked(!checked);
                }
                emit Command(id);
            });
            actions_[id] = action;
        }
    }
}

QAction* CommandMenu::Action(int id) const {
    const auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

QMenu* CommandMenu::Popup(int position) const {
    if (position < 0 || position >= PopupCount()) return nullptr;
    return popups_[static_cast<std::size_t>(position)];
}

void CommandMenu::EnableAll() {
    for (QMenu* popup : popups_) {
        popup->menuAction()->setEnabled(true);
        for (QAction* action : popup->actions()) action->setEnabled(true);
    }
}

void CommandMenu::Enable(int id, bool enabled) {
    if (QAction* action = Action(id)) action->setEnabled(enabled);
}

bool CommandMenu::IsEnabled(int id) const {
    const QAction* action = Action(id);
    return action != nullptr && action->isEnabled();
}

void CommandMenu::Check(int id, bool checked) {
    if (QAction* action = Action(id)) {
        action->setCheckable(true);
        action->setChecked(checked);
    }
}

bool CommandMenu::IsChecked(int id) const {
    const QAction* action = Action(id);
    return action != nullptr && action->isChecked();
}

}  // namespace norvane
