// The Mail window: mail folders above the items of the selected folder, the viewer for the
// item read. Fetches mail into "Incoming Mail", makes and deletes folders, deletes items
// (the folder is rewritten without them when the user leaves it), and opens the Mail dialog
// for replies, new mail and forwards.
#pragma once

#include <memory>
#include <set>
#include <string>

class QMenu;
class QPoint;

#include "ui/list_window.h"

namespace norvane {

class MailFolders;

// Child ids of the Mail window's own buttons.
inline constexpr int kFetchButtonId = 105;
inline constexpr int kMailButtonId = 106;
inline constexpr int kReplyButtonId = 107;

class MailWindow : public ListWindow {
    Q_OBJECT
public:
    // Scans the mail directory's folders and makes "Incoming Mail" when there is none.
    MailWindow(QWidget* parent, const std::string& title, CommandMenu* menu);
    ~MailWindow() override;

    void LoadItems(bool rescan) override;
    void GroupSelected() override;
    void ShowItem() override;
    void ItemSelected() override;
    void NextFormat() override {}

    bool HandleCommand(int id) override;
    void HandleNotification(int childId, int code) override;
    // Reply, Forward, Move and Copy need a selected mail item; Move and Copy another folder.
    void UpdateCommands() override;
    // The item list's context menu: Move to folder and Copy to folder, as the menu has them.
    std::unique_ptr<QMenu> MakeItemMenu();
    // The folder rows' menu; the item rows have MakeItemMenu.
    std::vector<int> PaneCommands(int paneId) const override;
    // Moves the item on line of the item list into the folder on folderLine of the folder
    // list, as Move to folder does (a mail dragged onto a folder).
    bool MoveItemToFolderLine(int line, int folderLine);

    // Compresses the current folder until it works or the user gives up; true when it
    // worked (or nothing was to be done).
    bool CompressCurrentFolder();

    MailFolders& Folders() { return *mailFolders; }

    std::unique_ptr<MailFolders> mailFolders;

protected:
    std::string* LayoutSetting() override;
    ArticleText* ShownText() override;
    void ShowPaneMenu(int paneId, const QPoint& at) override;

private:
    ListRow ItemRow(int index) const;
    bool RunCommand(int id);
    void FetchMailCommand();
    void InsertFolder();
    void DeleteFolder();
    void DeleteItem();
    // Move to folder (move) or Copy to folder: the user picks one of the other folders.
    void TransferItem(bool move);
    void ShowItemMenu(const QPoint& at);
    void Compose(int command);
    void RefreshItemLine();
    void ShowItemStatus();
    // groupPane lists DisplayTitle of every folder; these map its lines to folders.
    void FillFolderList();
    int FolderOfLine(int line) const;
    int LineOfFolder(int folder) const;
    // Makes the folder list and groupPane agree again after a deletion went wrong.
    void ReloadFolderList(const std::string& selectTitle);

    // Tells the user where the folder just read stops reading as a folder.
    void TellDamage();

    std::set<std::string> damageTold_;  // folder files whose damage was told this run
    bool compressDeclined_ = false;  // the user answered Cancel to the compress question
};

}  // namespace norvane
