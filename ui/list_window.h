// The two-pane window both working windows are built on: groups above items, the article
// viewer in their place in view mode, a status line, a row of buttons, navigation from item
// to item and group to group, and the menu commands it grays while it is active.
#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "ui/platform/commands.h"
#include "ui/platform/sorted_list_box.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace norvane {

class ArticleText;
class ArticleViewer;
class CommandMenu;

// Child ids of the list window's controls.
inline constexpr int kGroupPaneId = 201;
inline constexpr int kItemPaneId = 202;
inline constexpr int kViewerId = 203;
inline constexpr int kPreviousButtonId = 204;  // "<<"
inline constexpr int kNextButtonId = 205;      // ">>"
inline constexpr int kViewListButtonId = 206;  // "View/list"
inline constexpr int kFormatButtonId = 207;    // "Format"

// A list of the window: Enter acts as a double click; the column width follows the width.
class PaneListBox : public SortedListBox {
    Q_OBJECT
public:
    PaneListBox(QWidget* parent, int id, int columns, bool sorted);
    int columns;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

class ListWindow : public QWidget,
                   public CommandTarget,
                   public NotificationTarget,
                   public StatusReceiver {
    Q_OBJECT
public:
    // menu: the frame's menu, used only to enable, gray and check commands.
    ListWindow(QWidget* parent, const std::string& title, CommandMenu* menu);
    ~ListWindow() override;

    // Run by the frame once the window is on the screen (reading the state it shows).
    virtual void SetupWindow() {}

    // What a group, an item and its fetching are, the derived windows say.
    virtual void LoadItems(bool rescan) = 0;
    virtual void GroupSelected() = 0;
    virtual void ShowItem() = 0;
    virtual void ItemSelected() = 0;
    virtual void SetViewMode(bool view);
    virtual void NextFormat() = 0;
    // True when a key press, a right-button press (both taken) or a left click (passed on to
    // its widget) on this window was waiting.
    virtual bool UserInterrupt();

    QPushButton* AddButton(int id, const std::string& caption);
    void DisableCommand(int id);
    const std::vector<int>& DisabledCommands() const { return disabledCommands; }

    void FocusFirstItem();
    void FocusViewer();
    void GoNext();
    void GoPrevious();

    // MDI activation or focus: focus the viewer or the item list, enable every menu
    // command, gray this window's own list, then UpdateCommands.
    void Activated();
    // Grays what needs a selected item while none is selected (reply, forward...); derived
    // windows run it after each of their commands and notifications.
    virtual void UpdateCommands() {}

    // Commands both working windows handle alike: Copy, the View flags and F7 to F10. Derived
    // windows handle theirs first and pass the rest here.
    bool HandleCommand(int id) override;
    // Child notifications: the lists, the viewer and the buttons (code 0 is a click).
    void HandleNotification(int childId, int code) override;
    // The status relay: statusLine shows the text, repainted at once.
    void ReceiveStatus(const std::string& text) override;

    CommandMenu* Menu() const { return menu_; }

    // The live filter over the item list (Ctrl+Shift+F): shows the field, or takes the
    // typed text; an empty text shows every item again.
    void ShowFilter();
    void SetItemFilter(const std::string& text);
    QLineEdit* filterEdit = nullptr;
    // The divider between the lists, as a share of their height (0.375 at first).
    double DividerShare() const { return dividerShare_; }
    void SetDividerShare(double share);
    QWidget* divider = nullptr;
    // The menu of a list row: the commands that apply to it, enabled as in the frame's
    // menu. Null when the pane has none.
    virtual std::unique_ptr<QMenu> MakePaneMenu(int paneId);
    // The commands a row's menu offers in a pane; none by default.
    virtual std::vector<int> PaneCommands(int paneId) const;

    // The layout's fixed sizes in pixels: 16 for the status line, 20 for the button row and
    // 80 for a button, or more when the font needs it, so no text is clipped.
    struct LayoutSizes {
        int statusHeight = 16;
        int buttonHeight = 20;
        int buttonWidth = 80;
    };
    LayoutSizes Sizes() const;

    PaneListBox* groupPane = nullptr;
    PaneListBox* itemPane = nullptr;
    ArticleViewer* viewer = nullptr;
    QLabel* statusLine = nullptr;
    QLabel* positionLine = nullptr;
    std::vector<QPushButton*> buttons;
    std::vector<int> disabledCommands;
    bool viewMode = false;

protected:
    // The settings text that keeps this window's divider and columns (news-lists or
    // mail-lists); null keeps nothing.
    virtual std::string* LayoutSetting() { return nullptr; }
    // Reads the kept layout into the divider and the item list's columns, and keeps every
    // change the user makes from then on.
    void RestoreListLayout();
    void KeepListLayout();
    // A row's menu asked for at a point of a pane's viewport.
    virtual void ShowPaneMenu(int paneId, const QPoint& at);

    // Full headers, word wrap and rot 13: invert the flag, set the check mark, show the item
    // again when one is shown.
    void ToggleViewFlag(int command);
    // Save to file / Append to file of the shown text, fetching it first when empty.
    void SaveShownText(ArticleText& text, bool append);
    // File > Save attachment: asks which (when there are several), then the file name, and
    // writes the attachment's decoded bytes.
    void SaveAttachment(ArticleText& text);
    // The same without asking which: the file name, then the bytes of attachment index.
    void SaveAttachmentFile(ArticleText& text, std::size_t index);
    // The item whose lines the viewer shows (null: none); a click on one of its attachment
    // lines saves that attachment.
    virtual ArticleText* ShownText() { return nullptr; }
    void ViewerLineClicked();
    // Edit Copy: the viewer's selection, else the whole text shown in it, or the selected
    // line of the list that has the focus, to the clipboard.
    void CopyToClipboard();
    // Find (asks for the text) and Find next (asks only when nothing was looked for yet) in
    // the viewer, which is shown first; a miss is told on the status line.
    void FindInViewer(bool again);
    // Enables or grays command in the frame's menu while this window is the active one
    // (the menu is shared), and the button that stands for it (0: none).
    void EnableCommand(int command, int buttonId, bool enabled);

    // The viewer in place of the lists (true) or the lists: the half of SetViewMode that
    // fetches nothing.
    void ShowPanes(bool view);

    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void closeEvent(QCloseEvent* event) override;  // ignored: lives as long as the frame
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Layout();
    void FormatButton();

    CommandMenu* menu_;
    double dividerShare_ = 3.0 / 8.0;
    bool restoring_ = false;
    bool keepingLayout_ = false;
};

// An entry's text as the frame's menu has it, so the row menus read the same.
std::string MenuText(int id);

// Sets a static control's text (cut to 255 bytes), repainted at once.
void SetStaticText(QLabel* control, const std::string& text);

}  // namespace norvane
