// The Mail window; see mail_window.h.
#include "ui/mail_window.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>

#include "core/settings.h"
#include "core/text.h"
#include "mail/mail_folders.h"
#include "mail/pop3.h"
#include "net/certificate_trust.h"
#include "ui/article_viewer.h"
#include "ui/busy_dialog.h"
#include "ui/compose_entry.h"
#include "ui/connect_failure_box.h"
#include "ui/mail_accounts.h"
#include "ui/platform/screen_text.h"
#include "ui/platform/user_dialogs.h"

namespace norvane {

namespace {

constexpr const char* kCompressQuestion = "Error - unable to compress. Try again?";
constexpr const char* kCompressCaption = "Compress mail folder";
constexpr const char* kFetchCaption = "Fetch Mail";
const std::string kFetchFailed = "Error retrieving mail";
constexpr const char* kNoMail = "You have no mail";
constexpr const char* kMailRetrieved = " mail items retrieved";
constexpr const char* kFetchingStatus = "Fetching mail";
constexpr const char* kDuplicateTitle = "A folder with that title already exists";
constexpr const char* kInsertDuplicateCaption = "Insert Folder";
constexpr const char* kInsertCaption = "Insert folder";
constexpr const char* kInsertPrompt = "Title";
constexpr const char* kCreateFailed = "Unable to create folder";
constexpr const char* kDeleteFolderCaption = "Delete Folder";
constexpr const char* kDeleteFolderQuestion = "Delete the folder named ";
constexpr const char* kDeleteFolderFailed = "Unable to delete folder";
constexpr const char* kIncomingNotDeleted =
    "Incoming Mail receives the fetched mail and cannot be deleted";
constexpr const char* kDeleteItemQuestion = "Delete selected item";
constexpr const char* kDeleteItemCaption = "Delete Mail Item";
constexpr const char* kMoveCaption = "Move to Folder";
constexpr const char* kCopyCaption = "Copy to Folder";
constexpr const char* kTransferPrompt = "Folder";
constexpr const char* kMoveFailed = "Unable to move the item to the folder named ";
constexpr const char* kCopyFailed = "Unable to copy the item to the folder named ";
constexpr const char* kMovedStatus = "  Moved to ";
constexpr const char* kCopiedStatus = "  Copied to ";
constexpr const char* kDamagedCaption = "Mail folder";

// Limit for titles typed here, used both as the input box's maximum and as the cut in
// InsertFolder; folder files that already exist may carry longer titles.
constexpr int kFolderTitleLength = 80;
constexpr int kItemLineWidth = 255;

// The hourglass while a folder is read or an item loaded; the previous cursor comes back.
class Hourglass {
public:
    // Qt keeps override cursors on a stack, so each construction must be matched by exactly one
    // destruction. Copying is deleted because a copy would restore once more than was set.
    Hourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Hourglass() { QApplication::restoreOverrideCursor(); }
    Hourglass(const Hourglass&) = delete;
    Hourglass& operator=(const Hourglass&) = delete;
};

}  // namespace

// The order matters: the panes are set up before the kept layout is restored into them, the
// folders are scanned before Incoming Mail is looked for, and the folder list is filled last, when
// the folder set is complete.
MailWindow::MailWindow(QWidget* parent, const std::string& title, CommandMenu* menu)
    : ListWindow(parent, title, menu),
      mailFolders(std::make_unique<MailFolders>(GetSettings().mailDir)) {
    // The fetch may meet a certificate to be asked about before the News window ever
    // connects.
    SetCertificateHook(AskTrustCertificate);
    AddButton(kFetchButtonId, "Fetch")
        ->setToolTip(QStringLiteral("Fetch new mail from the POP server into Incoming Mail"));
    AddButton(kMailButtonId, "Mail")
        ->setToolTip(QStringLiteral("Write a mail to the sender of this item (Ctrl+M)"));
    AddButton(kReplyButtonId, "Reply")
        ->setToolTip(QStringLiteral("Answer this item by mail, quoting it (Ctrl+R)"));
    // These ids go on the window's own gray list. Activated enables every menu command first and
    // then grays that list, so a command left out here would be offered while the Mail window is
    // active.
    for (int id : {kCmdReconnect, kCmdZap, kCmdDiscard, kCmdPost, kCmdFollow, kCmdCancelArticle,
                   kCmdToggle, kCmdSkip}) {
        DisableCommand(id);
    }
    // Relies on the ids from kCmdReadAll to kCmdCatchUp being consecutive; a command numbered into
    // that range is grayed here as well.
    for (int id = kCmdReadAll; id <= kCmdCatchUp; ++id) DisableCommand(id);

    itemPane->SetTabStops({120, 240});
    groupPane->setAccessibleName(QStringLiteral("Folders"));
    itemPane->setAccessibleName(QStringLiteral("Mail items"));
    itemPane->ShowColumns();
    itemPane->Header()->setSectionHidden(kColumnLines, true);  // mail items carry no count
    // A mail dragged from the item list onto a folder moves there.
    itemPane->SetDragSource(true);
    groupPane->SetDropTarget(true);
    // A drop runs outside HandleCommand and HandleNotification, so the handler has to call
    // UpdateCommands itself. The source id is checked because the target takes the line number as
    // an item line, which holds just for drags from the item pane.
    connect(groupPane, &SortedListBox::LineDropped, this,
            [this](int target, int sourceId, int sourceLine) {
                if (sourceId == kItemPaneId) MoveItemToFolderLine(sourceLine, target);
                UpdateCommands();
            });
    // Comes after ShowColumns and the hidden section, since the kept layout is applied to the item
    // list's columns.
    RestoreListLayout();
    {
        Hourglass hourglass;
        mailFolders->ScanFolders();
    }
    // Fetched mail is stored in this folder and DeleteFolder refuses to remove it, so it is
    // created when the scan finds none; FolderIndex gives -1 for a title it does not know.
    if (mailFolders->FolderIndex(kIncomingMail) == -1) mailFolders->CreateFolder(kIncomingMail);
    SetViewMode(false);
    FillFolderList();
}

// Rebuilds the whole pane from the folder set, using display titles because FolderOfLine later
// finds a folder by the text of its line. It selects nothing; callers that want a selection set it
// afterwards.
void MailWindow::FillFolderList() {
    std::vector<std::string> titles;
    titles.reserve(mailFolders->folders.size());
    for (int i = 0; i < static_cast<int>(mailFolders->folders.size()); ++i) {
        titles.push_back(mailFolders->DisplayTitle(i));
    }
    groupPane->ClearList();
    groupPane->AddStrings(std::move(titles));
    UpdateCommands();
}

// Maps a pane line to a folder index through the displayed text, because the two numberings need
// not agree. Returns -1 for a line outside the list, so the -1 of an empty selection can be passed
// straight in.
int MailWindow::FolderOfLine(int line) const {
    if (line < 0 || line >= groupPane->Count()) return -1;
    return mailFolders->DisplayIndex(groupPane->GetString(line));
}

// The reverse of FolderOfLine: searches the pane for the folder's display title and returns -1
// when no line shows it. The pane must have been filled from the current folder set, or the texts
// will not match.
int MailWindow::LineOfFolder(int folder) const {
    const std::string shown = mailFolders->DisplayTitle(folder);
    for (int line = 0; folder >= 0 && line < groupPane->Count(); ++line) {
        if (groupPane->GetString(line) == shown) return line;
    }
    return -1;
}

// Deleted items leave the file when the window goes, so they do not come back at the next
// start; a compression that fails then keeps them in the file, nothing is lost.
MailWindow::~MailWindow() {
    // Calls the folder set directly and not CompressCurrentFolder, so a failure opens no retry box
    // while the window is being destroyed.
    if (mailFolders->modified) mailFolders->CompressFolder();
}

// Fills the item pane from the current folder; rescan reads the folder file again first, otherwise
// the items already in memory are listed. Items are added in index order, and the rest of the
// class uses a pane line directly as an index into mailFolders->items, so both must be changed
// together.
void MailWindow::LoadItems(bool rescan) {
    if (mailFolders->CurrentFolder() == nullptr) return;
    if (rescan) {
        {
            // The inner block ends the hourglass before TellDamage may open its message box.
            Hourglass hourglass;
            mailFolders->ScanFolder();
        }
        TellDamage();
    }
    std::vector<std::string> lines;
    std::vector<ListRow> rows;
    lines.reserve(mailFolders->items.size());
    rows.reserve(mailFolders->items.size());
    for (int i = 0; i < static_cast<int>(mailFolders->items.size()); ++i) {
        lines.push_back(mailFolders->ItemLine(i, kItemLineWidth));
        rows.push_back(ItemRow(i));
    }
    // lines and rows are parallel: entry i of both describes item i.
    itemPane->SetRows(std::move(lines), std::move(rows));
    FocusFirstItem();
}

// Reports lines at the start of a folder file that belong to no message. A negative damagedOffset
// means there is nothing to report.
void MailWindow::TellDamage() {
    const MailFolder* folder = mailFolders->CurrentFolder();
    if (folder == nullptr || mailFolders->damagedOffset < 0) return;
    // Once per folder file and run: the lines stay until the user mends the file.
    if (!damageTold_.insert(folder->fileName).second) return;
    ShowMessage(this,
                "The folder \"" + folder->title + "\" (" + folder->fileName +
                    ") is damaged at byte " + std::to_string(mailFolders->damagedOffset) +
                    ", line " + std::to_string(mailFolders->damagedLine) +
                    ": the lines from there to its first message belong to no message. They "
                    "are not listed and are kept in the file as they are.",
                kDamagedCaption, MessageIcon::kExclamation);
}

// Writes the deletions of the current folder to its file, and returns true once that has worked.
// Retry goes round the loop again, Cancel sets compressDeclined_ and returns false. GroupSelected
// carries on after a false, FetchMailCommand stops.
bool MailWindow::CompressCurrentFolder() {
    while (true) {
        bool compressed;
        {
            // Scoped to the attempt alone, so the normal cursor is back when the question appears.
            Hourglass hourglass;
            compressed = mailFolders->CompressFolder();
        }
        if (compressed) return true;
        // Asked once per run: after a Cancel the folder is tried again quietly.
        if (compressDeclined_) return false;
        if (ShowMessage(this, kCompressQuestion, kCompressCaption, MessageIcon::kExclamation,
                        MessageButtons::kRetryCancel) != kAnswerRetry) {
            compressDeclined_ = true;
            return false;
        }
    }
}

// Makes the folder selected in the pane the current one and leaves the item pane empty; callers
// that want its items listed call LoadItems next.
void MailWindow::GroupSelected() {
    itemPane->ClearList();
    // ShowItem hands the viewer a pointer to the lines of mailFolders->text, so the viewer is
    // emptied before the change of folder can touch that text.
    viewer->ClearLines();
    // Clears the status line too, so a caller with a result to tell must write it after this
    // method.
    SetStaticText(statusLine, "");
    // Items deleted in the folder being left go from its file now.
    if (mailFolders->modified) CompressCurrentFolder();
    // Has to follow the compression, which works on the current folder: after SelectFolder the
    // deletions of the old folder would no longer be the ones written. With no line selected the
    // index passed is -1.
    mailFolders->SelectFolder(FolderOfLine(groupPane->GetSelIndex()));
}

// Brings the current item in step with the pane, loads its text with or without full headers as
// the settings say, and gives it to the viewer. Compose also uses it to get the text it quotes.
void MailWindow::ShowItem() {
    ItemSelected();
    if (mailFolders->CurrentItem() != nullptr) {
        {
            Hourglass hourglass;
            mailFolders->LoadItemText(GetSettings().fullHeaders);
        }
        // The line is built again after the load, so the list shows what ItemLine returns for the
        // item now.
        RefreshItemLine();
        ShowItemStatus();
    }
    viewer->SetLines(&mailFolders->text.lines);
    FocusViewer();
    UpdateCommands();  // Save attachment follows the shown item
}

// Makes the item on the selected line the current one. Methods here that move the selection to
// another line with SetSelIndex call this right after, or the commands would go on acting on the
// previous item.
void MailWindow::ItemSelected() {
    if (mailFolders->CurrentFolder() == nullptr) return;
    mailFolders->SelectItem(itemPane->GetSelIndex());
    ShowItemStatus();
}

void MailWindow::RefreshItemLine() {
    const int selected = itemPane->GetSelIndex();
    if (selected < 0 || selected >= itemPane->Count()) return;
    itemPane->ReplaceRow(selected, mailFolders->ItemLine(selected, kItemLineWidth),
                         ItemRow(selected));
    // Selects the line again, so the replacement cannot leave the selection elsewhere while the
    // current item stays the same.
    itemPane->SetSelIndex(selected);
}

ListRow MailWindow::ItemRow(int index) const {
    ListRow row;
    const MailItem& item = mailFolders->items[static_cast<std::size_t>(index)];
    row.from = item.from;
    row.subject = item.subject;
    row.date = item.date;
    // Item 0 gets 0 and item 3 gets -3, so a higher value means an earlier place in the folder.
    row.order = -index;  // the folder's order: dates as text, equal ones in reverse
    return row;
}

std::string* MailWindow::LayoutSetting() { return &GetSettings().mailLists; }

// The address of one member that lives as long as the folder set, so it is not null even when no
// text is loaded; callers have to look at the lines.
ArticleText* MailWindow::ShownText() { return &mailFolders->text; }

// Covers the folder pane alone, because the item pane's menu is built by MakeItemMenu and reached
// through ShowPaneMenu.
std::vector<int> MailWindow::PaneCommands(int paneId) const {
    if (paneId == kGroupPaneId) return {kCmdInsertFolder, kCmdDeleteFolder};
    return {};
}

void MailWindow::ShowPaneMenu(int paneId, const QPoint& at) {
    if (paneId == kItemPaneId) {
        ShowItemMenu(at);
        return;
    }
    ListWindow::ShowPaneMenu(paneId, at);
}

// The drop counterpart of TransferItem, with the target given as a folder line. Returns true when
// the item has moved; a line outside the list, an unknown folder or the current folder itself
// changes nothing.
bool MailWindow::MoveItemToFolderLine(int line, int folderLine) {
    const int target = FolderOfLine(folderLine);
    if (line < 0 || line >= itemPane->Count() || target < 0 ||
        target == mailFolders->currentFolderIndex) {
        return false;
    }
    if (viewMode) SetViewMode(false);
    // The dragged line need not be the selected one, so it is selected first and the move acts on
    // the current item.
    if (line != itemPane->GetSelIndex()) {
        itemPane->SetSelIndex(line);
        ItemSelected();
    }
    const std::string title = mailFolders->DisplayTitle(target);
    bool done;
    {
        Hourglass hourglass;
        done = mailFolders->MoveItemToFolder(line, target);
    }
    if (!done) {
        ShowMessage(this, kMoveFailed + ("\"" + title + "\""), kMoveCaption,
                    MessageIcon::kExclamation);
        return false;
    }
    itemPane->DeleteString(line);
    itemPane->SetSelIndex(line);
    ItemSelected();
    // Written last, because ItemSelected puts the new current item's subject on the same status
    // line.
    SetStaticText(statusLine, kMovedStatus + title);
    return true;
}

// Without a current item both lines keep their text. The position counts from one: selection 0 in
// a list of 12 reads "1 of 12".
void MailWindow::ShowItemStatus() {
    const MailItem* item = mailFolders->CurrentItem();
    if (item == nullptr) return;
    SetStaticText(statusLine, "  " + item->subject + ", by " + item->from + ",  " + item->date);
    SetStaticText(positionLine,
                  IntToText(itemPane->GetSelIndex() + 1) + " of " + IntToText(itemPane->Count()));
}

// Wraps RunCommand so that the commands are refreshed in one place, whichever of its many returns
// was taken.
bool MailWindow::HandleCommand(int id) {
    const bool handled = RunCommand(id);
    UpdateCommands();
    return handled;
}

void MailWindow::UpdateCommands() {
    // Mail stays: without an item it starts a new mail.
    const bool item = mailFolders->CurrentItem() != nullptr;
    EnableCommand(kCmdReply, kReplyButtonId, item);
    EnableCommand(kCmdForward, 0, item);
    // Moving and copying need a folder other than the current one. MakeItemMenu repeats this
    // condition, so the two must be changed together.
    const bool elsewhere = item && mailFolders->folders.size() > 1;
    EnableCommand(kCmdMoveItem, 0, elsewhere);
    EnableCommand(kCmdCopyItem, 0, elsewhere);
    EnableCommand(kCmdSaveAttachment, 0, item && !mailFolders->text.attachments.empty());
}

// The caller owns the menu, although it also has this window as its Qt parent; deleting it through
// the pointer removes it from the parent.
std::unique_ptr<QMenu> MailWindow::MakeItemMenu() {
    auto menu = std::make_unique<QMenu>(this);
    const bool elsewhere = mailFolders->CurrentItem() != nullptr && mailFolders->folders.size() > 1;
    for (int id : {kCmdMoveItem, kCmdCopyItem}) {
        QAction* action = menu->addAction(ScreenText(MenuText(id)));
        action->setEnabled(elsewhere);
        // id is captured by value, since the action fires long after the loop variable is gone.
        // Going through HandleCommand gives the row menu the same refresh as the frame's menu.
        connect(action, &QAction::triggered, this, [this, id] { HandleCommand(id); });
    }
    return menu;
}

void MailWindow::ShowItemMenu(const QPoint& at) {
    // The menu is for the item under the pointer, which becomes the selected one.
    const int row = itemPane->LineAt(at);
    if (row < 0) return;
    if (row != itemPane->GetSelIndex()) {
        itemPane->SetSelIndex(row);
        ItemSelected();
    }
    UpdateCommands();
    std::unique_ptr<QMenu> menu = MakeItemMenu();
    // at is in viewport coordinates, exec wants screen ones. exec returns when the menu closes, so
    // the menu outlives the action it triggers.
    menu->exec(itemPane->viewport()->mapToGlobal(at));
}

// Menu commands and keys arrive here as the same kind of id. The keys report true even when the
// focus makes them do nothing, so they are not passed on to the base class.
bool MailWindow::RunCommand(int id) {
    switch (id) {
        case kCmdFetchMail:
            FetchMailCommand();
            return true;
        case kCmdInsertFolder:
            InsertFolder();
            return true;
        case kCmdDeleteFolder:
            DeleteFolder();
            return true;
        case kCmdReply:
        case kCmdMail:
        case kCmdForward:
            Compose(id);
            return true;
        case kCmdSaveToFile:
            SaveShownText(mailFolders->text, false);
            return true;
        case kCmdAppendToFile:
            SaveShownText(mailFolders->text, true);
            return true;
        case kCmdSaveAttachment:
            SaveAttachment(mailFolders->text);
            return true;
        case kCmdDeleteItem:
            DeleteItem();
            return true;
        case kCmdMoveItem:
        case kCmdCopyItem:
            TransferItem(id == kCmdMoveItem);
            return true;
        case kKeyInsert:
            if (focusWidget() == groupPane) InsertFolder();
            return true;
        case kKeyDelete:
            // The focus is asked again after the folder command: it may have moved.
            if (focusWidget() == groupPane) DeleteFolder();
            if (focusWidget() == itemPane) DeleteItem();
            return true;
        case kKeyCtrlM:
            Compose(kCmdMail);
            return true;
        case kKeyCtrlR:
            Compose(kCmdReply);
            return true;
        default:
            return ListWindow::HandleCommand(id);
    }
}

// The three buttons of this window are told apart by child id alone; everything else is the base
// class's. The refresh at the end covers a changed list selection as well.
void MailWindow::HandleNotification(int childId, int code) {
    switch (childId) {
        case kFetchButtonId:
            FetchMailCommand();
            break;
        case kMailButtonId:
            Compose(kCmdMail);
            break;
        case kReplyButtonId:
            Compose(kCmdReply);
            break;
        default:
            ListWindow::HandleNotification(childId, code);
            break;
    }
    UpdateCommands();
}

// Fetches into Incoming Mail and then brings the panes in line with the folder set. The count
// decides the outcome: above zero is the number of new items, zero means no mail, and below zero
// is a failure that the report explains.
void MailWindow::FetchMailCommand() {
    SetViewMode(false);
    // Pending deletions must reach their file first, because the fetch can make Incoming Mail the
    // current folder. If they cannot be written, no fetch is started.
    if (mailFolders->modified && !CompressCurrentFolder()) return;
    MailFolders& folders = *mailFolders;
    const Pop3Account account = ConfiguredPop3Account();
    FetchReport report;
    // The lambda captures locals by reference, which holds because RunBusy returns its result
    // before they go out of scope.
    const int count = RunBusy(kFetchingStatus, [&folders, &account, &report] {
        return FetchMail(folders, account, GetPop3Server(), &report);
    });
    // Success is told in the status line: a box to dismiss after every fetch is in the way.
    if (count > 0) {
        // Selecting the line by program is followed by GroupSelected and LoadItems by hand; the
        // rescan brings the new messages in from the file. The count is written after them, since
        // GroupSelected clears the status line.
        groupPane->SetSelIndex(LineOfFolder(mailFolders->IncomingIndex()));
        GroupSelected();
        LoadItems(true);
        SetStaticText(statusLine, IntToText(count) + kMailRetrieved);
        return;
    }
    bool retry = false;
    if (count == 0) {
        SetStaticText(statusLine, kNoMail);
    } else if (IsConnectFailure(report.connectFailure)) {
        SetStaticText(statusLine, "Not connected - " + ConnectFailureText(report.connectFailure));
        // The answer is kept for the end of the method, so the panes and the folder set agree
        // again before another attempt starts.
        retry = AskRetryAfterConnectFailure(this, kFetchFailed, report.connectFailure,
                                            kFetchCaption);
    } else if (report.connectFailure.error == ConnectError::Cancelled) {
        SetStaticText(statusLine, "Not connected - " + ConnectFailureText(report.connectFailure));
    } else {
        // How far a retrieval that ended early came, so the user knows where the mail is.
        const std::string detail = FetchFailureText(report);
        ShowMessage(this, kFetchFailed + (detail.empty() ? "" : "\n" + detail), kFetchCaption);
    }
    // A retrieval that stored some messages before it failed has made "Incoming Mail" the
    // current folder behind the lists' back; the lists and the folder set must agree again,
    // or the next Delete would act on another folder's item.
    if (mailFolders->currentFolderIndex != FolderOfLine(groupPane->GetSelIndex())) {
        GroupSelected();
        LoadItems(true);
    }
    // Runs the whole command anew, which reads the account from the settings again and so picks up
    // a server changed in the meantime.
    if (retry) FetchMailCommand();
}

void MailWindow::InsertFolder() {
    if (viewMode) SetViewMode(false);
    InputRequest request;
    request.owner = this;
    request.caption = kInsertCaption;
    request.prompt = kInsertPrompt;
    request.maxLength = kFolderTitleLength;
    if (!GetUserDialogs().Input(request)) return;
    // The duplicate check below uses the cut title, because that is what would be stored: two
    // 85-character titles that differ only in character 83 count as the same folder.
    const std::string title = CutText(request.text, kFolderTitleLength);
    if (mailFolders->FolderIndex(title) != -1) {
        ShowMessage(this, kDuplicateTitle, kInsertDuplicateCaption, MessageIcon::kExclamation);
        return;
    }
    if (!mailFolders->CreateFolder(title)) {
        ShowMessage(this, kCreateFailed, kInsertCaption, MessageIcon::kExclamation);
        return;
    }
    // AddString returns the line the title landed on, which need not be the last. The plain title
    // will do as line text, since duplicates were refused above.
    groupPane->SetSelIndex(groupPane->AddString(title));
    GroupSelected();
}

// Removes the selected folder after a question. Incoming Mail is refused before anything is asked.
void MailWindow::DeleteFolder() {
    if (viewMode) SetViewMode(false);
    const int line = groupPane->GetSelIndex();
    if (line < 0) return;
    if (FolderOfLine(line) == mailFolders->IncomingIndex()) {
        ShowMessage(this, kIncomingNotDeleted, kDeleteFolderCaption, MessageIcon::kExclamation);
        return;
    }
    // The whole title: a folder file may carry a title longer than the 80 characters of a
    // folder made here, and it must still be found.
    const std::string title = groupPane->GetString(line);
    // Enter keeps the folder: deleting it takes all its mail with it.
    if (ShowMessage(this, kDeleteFolderQuestion + ("\"" + title + "\""), kDeleteFolderCaption,
                    MessageIcon::kNone, MessageButtons::kOkCancel, kAnswerCancel) != kAnswerOk) {
        return;
    }
    const int index = FolderOfLine(line);
    if (index == -1) return;
    if (!mailFolders->DeleteFolder(index)) {
        ShowMessage(this, kDeleteFolderFailed, kDeleteFolderCaption, MessageIcon::kExclamation);
        // The title is passed as text because folder indexes may differ after the directory is
        // read again.
        ReloadFolderList(title);
        return;
    }
    // A folder that shared its title with the deleted one is listed by its title alone now.
    FillFolderList();
    groupPane->SetSelIndex(line < groupPane->Count() ? line : -1);
    GroupSelected();
}

void MailWindow::ReloadFolderList(const std::string& selectTitle) {
    // The folder set forgot the folder although its file is still there: read the
    // directory again, so what is listed is what is on disk.
    {
        Hourglass hourglass;
        mailFolders->ScanFolders();
    }
    FillFolderList();
    groupPane->SetSelIndex(LineOfFolder(mailFolders->DisplayIndex(selectTitle)));
    GroupSelected();
    LoadItems(true);
}

// Takes the item out of the folder set and the pane together, so their numbering stays equal. The
// folder file follows later, when the folder is compressed on leaving it, before a fetch or when
// the window goes.
void MailWindow::DeleteItem() {
    if (viewMode) SetViewMode(false);
    const int line = itemPane->GetSelIndex();
    if (line < 0) return;
    if (ShowMessage(this, kDeleteItemQuestion, kDeleteItemCaption, MessageIcon::kNone,
                    MessageButtons::kOkCancel) != kAnswerOk) {
        return;
    }
    mailFolders->DeleteItem(line);
    itemPane->DeleteString(line);
    itemPane->SetSelIndex(line);
    ItemSelected();
}

void MailWindow::TransferItem(bool move) {
    if (viewMode) SetViewMode(false);
    const int line = itemPane->GetSelIndex();
    if (line < 0 || mailFolders->CurrentItem() == nullptr) return;
    ChoiceRequest request;
    request.owner = this;
    request.caption = move ? kMoveCaption : kCopyCaption;
    request.prompt = kTransferPrompt;
    // Runs parallel to request.choices, because leaving out the current folder shifts the numbers:
    // with folder 1 of four current, targets is {0, 2, 3}, and choice 1 stands for folder 2.
    std::vector<int> targets;
    for (int i = 0; i < static_cast<int>(mailFolders->folders.size()); ++i) {
        if (i == mailFolders->currentFolderIndex) continue;
        request.choices.push_back(mailFolders->DisplayTitle(i));
        targets.push_back(i);
    }
    if (targets.empty() || !GetUserDialogs().Choose(request)) return;
    if (request.chosen < 0 || request.chosen >= static_cast<int>(targets.size())) return;
    const std::string title = request.choices[static_cast<std::size_t>(request.chosen)];
    bool done;
    {
        Hourglass hourglass;
        // The target holds the message on disk before the item leaves this folder.
        done = move ? mailFolders->MoveItemToFolder(line, targets[request.chosen])
                    : mailFolders->CopyItemToFolder(line, targets[request.chosen]);
    }
    if (!done) {
        ShowMessage(this, (move ? kMoveFailed : kCopyFailed) + ("\"" + title + "\""),
                    request.caption, MessageIcon::kExclamation);
        return;
    }
    // A copy leaves this folder's items as they were, so the pane changes for a move alone.
    if (move) {
        itemPane->DeleteString(line);
        itemPane->SetSelIndex(line);
        ItemSelected();
    }
    SetStaticText(statusLine, (move ? kMovedStatus : kCopiedStatus) + title);
}

// Opens the mail dialog for a reply, a new mail or a forward of the current item. A new mail is
// allowed without an item; the other two return at once.
void MailWindow::Compose(int command) {
    // Grayed, but a key may still ask: a reply to nothing would go out with an empty To.
    if (command != kCmdMail && mailFolders->CurrentItem() == nullptr) return;
    // The dialog fills itself from the loaded text, so an item that was selected but not yet
    // opened is loaded first.
    if (mailFolders->text.lines.Empty()) ShowItem();
    const MailMode mode = command == kCmdReply  ? MailMode::kReply
                          : command == kCmdMail ? MailMode::kMail
                                                : MailMode::kForward;
    const std::string sent = OpenMailDialog(this, mode, &mailFolders->text);
    if (!sent.empty()) SetStaticText(statusLine, sent);
}

}  // namespace norvane
