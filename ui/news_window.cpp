// The News window's commands, keys and buttons, and how its three panes follow the
// NewsSession: group selection, the index scan, fetching, read marks.
#include "ui/news_window.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/settings.h"
#include "core/text.h"
#include "net/certificate_trust.h"
#include "net/line_connection.h"
#include "news/article_fetch.h"
#include "news/news_session.h"
#include "ui/article_viewer.h"
#include "ui/busy_dialog.h"
#include "ui/compose_entry.h"
#include "ui/news_settings.h"
#include "ui/platform/user_dialogs.h"
#include "ui/subscribe_dialog.h"
#include "ui/view_state.h"

namespace norvane {

namespace {
// LoadItems and RefreshItemLine both pass this length and the author width below to ArticleLine.
// The two calls must keep the same values, or a line renewed after a read mark would be laid out
// differently from its neighbours.
constexpr int kArticleLineLength = 255;
constexpr int kAuthorWidth = 30;
constexpr int kFetchWidth = 80;
constexpr const char* kCatchingUpTitle = "Catching up";
constexpr const char* kNoGroupsHint =
    "No newsgroups yet. Choose Group > Subscribe, type part of a name (e.g. linux) "
    "and double-click a group to read it here.";
constexpr const char* kNewsLoginCaption = "News server";

// The commands that act on the selected article. Mail and Post do not: without an article
// they start a new message.
bool NeedsArticle(int command) {
    // Follow and cancel are in the list beside reply and forward because they too refer to an
    // existing article. UpdateCommands grays the same four, so a command added here needs a line
    // there as well.
    return command == kCmdReply || command == kCmdForward || command == kCmdFollow ||
           command == kCmdCancelArticle;
}
}  // namespace

// The order of the steps counts: the connection comes before the session that takes its pointer,
// and both come before UpdateCommands, which reads newsSession without a null test.
NewsWindow::NewsWindow(QWidget* parent, CommandMenu* menu) : ListWindow(parent, "News", menu) {
    AddButton(kSkipAllButtonId, "Skip all")
        ->setToolTip(QStringLiteral("Mark the whole group read and go on to the next one"));
    AddButton(kPostButtonId, "Post")
        ->setToolTip(QStringLiteral("Write a new article for this group (Ctrl+P)"));
    AddButton(kFollowButtonId, "Follow")
        ->setToolTip(QStringLiteral("Answer this article in the newsgroup (Ctrl+F)"));
    AddButton(kNewsReplyButtonId, "Reply")
        ->setToolTip(QStringLiteral("Answer the author of this article by mail (Ctrl+R)"));
    connection = std::make_unique<LineConnection>();
    newsSession = std::make_unique<NewsSession>(connection.get());
    // These six are mail folder and mail item commands, for which RunCommand has no case.
    // UpdateCommands does not touch them, so this one call has to last for the life of the window.
    DisableCommand(kCmdFetchMail);
    DisableCommand(kCmdInsertFolder);
    DisableCommand(kCmdDeleteFolder);
    DisableCommand(kCmdDeleteItem);
    DisableCommand(kCmdMoveItem);
    DisableCommand(kCmdCopyItem);
    groupPane->setAccessibleName(QStringLiteral("Groups"));
    itemPane->setAccessibleName(QStringLiteral("Articles"));
    itemPane->ShowColumns();
    // The pane asks for the count by line when it needs it, so no count is stored here. Code that
    // changes read marks has to repaint the pane's viewport instead, as LoadItems and
    // RefreshItemLine do.
    groupPane->SetBadgeSource([this](int line) { return UnreadCountText(line); });
    RestoreListLayout();
    UpdateCommands();
}

// Hands out the address of the setting itself, not a copy, so whatever is written through the
// pointer lands in the settings.
std::string* NewsWindow::LayoutSetting() { return &GetSettings().newsLists; }

// The address stays the same from one article to the next, since only the contents of articleText
// change. It is good for as long as newsSession lives.
ArticleText* NewsWindow::ShownText() { return &newsSession->articleText; }

// Counts in one of two ways. The current group with a scanned list is counted article by article,
// so the number follows each read mark; any other group is estimated from its stored unread
// numbers. A line outside the list, or a call while there is no session, gives an empty text.
std::string NewsWindow::UnreadCountText(int line) const {
    if (!newsSession || line < 0 ||
        line >= static_cast<int>(newsSession->subscribedGroups.Count())) {
        return {};
    }
    // The line number is used directly as the index into the subscribed groups, so groupPane must
    // list them in the same order and without gaps. SetupWindow fills it that way, and Unsubscribe
    // takes out the one matching line.
    const NewsGroup* group = newsSession->subscribedGroups.Groups()[static_cast<std::size_t>(line)];
    int64_t unread = 0;
    // An empty article list says nothing about the current group, which may not have been scanned
    // yet, so that case goes to the estimate too.
    if (group == newsSession->currentGroup && !newsSession->articles.Empty()) {
        for (int32_t i = 0; i < static_cast<int32_t>(newsSession->articles.Count()); ++i) {
            if (!IsArticleRead(*newsSession, i)) ++unread;
        }
    } else {
        // Without a scan only the numbers up to the group's mark are known.
        if (group->highWater <= 0) return {};
        // The leading run can reach past the last number the group is known to have, so it is cut
        // there: a run of 500 with a highWater of 320 counts as 320. The blocks below are added on
        // top, so they must not repeat numbers of the run.
        unread = std::min<int64_t>(group->unread.LeadingRun(), group->highWater);
        for (const UnreadBlock& block : group->unread.Blocks()) {
            for (int word = 0; word < 4; ++word) {
                // Each block covers 256 article numbers as four words of 64 bits, and a set bit is
                // an unread number. The shift ends the inner loop as soon as no set bits are left.
                uint64_t bits = block.mask[static_cast<std::size_t>(word)];
                for (int bit = 0; bits != 0; ++bit, bits >>= 1) {
                    // Key 1, word 2, bit 5 is article 256 + 128 + 5 = 389. It is counted when
                    // highWater is 389 or more and left out when it is 388. The key is widened to
                    // 64 bits before the multiplication, so large article numbers do not overflow.
                    const int64_t n = int64_t{block.key} * 256 + word * 64 + bit;
                    if ((bits & 1) != 0 && n <= group->highWater) ++unread;
                }
            }
        }
    }
    // Nothing unread gives an empty text rather than "(0)".
    return unread > 0 ? "(" + std::to_string(unread) + ")" : std::string();
}

// Builds the column data for one article; ArticleLine makes the plain text of the same row. The
// entry is used without a null test, so index must lie inside the session's article list.
ListRow NewsWindow::ArticleRow(int32_t index) const {
    ListRow row;
    const ArticleInfo* entry = newsSession->articles.At(static_cast<std::size_t>(index));
    const bool read = IsArticleRead(*newsSession, index);
    row.from = entry->from();
    row.subject = entry->subject();
    row.date = entry->date();
    row.lines = entry->lines();
    // The server's article number serves as the order, which is independent of the row's place in
    // the list.
    row.order = entry->number;
    // The star stands for read, not for new: an unread article has a blank mark and is bold.
    row.mark = read ? '*' : ' ';
    row.bold = !read;
    row.depth = newsSession->articles.Depth(static_cast<std::size_t>(index));
    return row;
}

// Any pane other than the group pane gets the article commands. The zeros are not commands but
// part the groups of the menu.
std::vector<int> NewsWindow::PaneCommands(int paneId) const {
    if (paneId == kGroupPaneId) {
        return {kCmdCatchUp, kCmdReadAll, kCmdUnread20, 0, kCmdUnsubscribe};
    }
    return {kCmdReply, kCmdMail, kCmdForward, kCmdFollow, 0,
            kCmdToggle, kCmdSkip, 0, kCmdSaveToFile};
}

NewsWindow::~NewsWindow() {
    // The viewer may still point at the session's lines; it is destroyed after them.
    viewer->SetLines(nullptr);
    // The session goes before the connection because it holds a plain pointer to it. In the other
    // order it would be left with a dangling pointer while being destroyed.
    newsSession.reset();
    connection.reset();
}

// Fills the session from the group file first and then copies the names into the group pane, so
// the pane's lines match subscribedGroups from the start. Without a configured path the session
// keeps no groups from a file and the hint appears.
void NewsWindow::SetupWindow() {
    itemPane->SetTabStops({120, 140});
    const Settings& settings = GetSettings();
    if (!settings.groupFileLoadPath.empty()) {
        ReadGroupFile(*newsSession, settings.groupFileLoadPath);
    }
    // The hooks let the network code report status, notice a cancel and ask about a certificate
    // without knowing any window. They are in place before this window makes its first connection.
    SetStatusHook(BroadcastStatus);
    SetCancelHook(BusyCancelRequested);
    SetCertificateHook(AskTrustCertificate);
    SetViewMode(false);
    std::vector<std::string> names;
    names.reserve(newsSession->subscribedGroups.Count());
    for (const NewsGroup* group : newsSession->subscribedGroups.Groups()) {
        names.push_back(group->name);
    }
    groupPane->AddStrings(std::move(names));
    ShowNoGroupsHint();
    UpdateCommands();
}

// The first call builds the label and the connections; later calls only set its visibility.
// Keeping the setup inside the null test matters, since each further pass would add another layout
// and another set of connections.
void NewsWindow::ShowNoGroupsHint() {
    // An empty group list on a first start looks broken; it says where the groups come from
    // for as long as it stays empty.
    if (noGroupsHint_ == nullptr) {
        noGroupsHint_ = new QLabel(QString::fromUtf8(kNoGroupsHint), groupPane->viewport());
        noGroupsHint_->setObjectName(QStringLiteral("noGroupsHint"));
        noGroupsHint_->setTextFormat(Qt::PlainText);
        noGroupsHint_->setWordWrap(true);
        noGroupsHint_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        noGroupsHint_->setContentsMargins(4, 4, 4, 4);
        // The label covers the viewport, so it lets mouse events through; otherwise it would
        // swallow clicks meant for the list.
        noGroupsHint_->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* layout = new QVBoxLayout(groupPane->viewport());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(noGroupsHint_);
        QAbstractItemModel* model = groupPane->model();
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
            // Every way the row count can change is watched, so code that adds or deletes groups
            // need not call this method. Giving this as the context ends the connections when the
            // window is destroyed.
            connect(model, signal, this, [this] { ShowNoGroupsHint(); });
        }
        connect(model, &QAbstractItemModel::modelReset, this, [this] { ShowNoGroupsHint(); });
    }
    noGroupsHint_->setVisible(groupPane->Count() == 0);
}

// Returns 1 when connected and 2 when not. The outcomes are tested from the most specific on: a
// stated problem, success, no server set, a cancel by the user, and last a plain failure that
// offers a retry.
int NewsWindow::ConnectAction() {
    std::string greeting;
    NewsSession& session = *newsSession;
    const bool connected = OpenNews(session, NewsAccountFromSettings(), greeting);
    // A connection that could not be protected as asked, or a refused login: the reason
    // in words, which the status line would show for a moment only.
    if (!session.problem.empty()) {
        ShowMessage(this, session.problem, kNewsLoginCaption, MessageIcon::kExclamation);
        SetStaticText(statusLine, session.problem);
        // A problem does not rule out a connection: the server may be reachable although the login
        // was refused. The result therefore follows connected and not the presence of the message.
        return connected ? 1 : 2;
    }
    if (connected) {
        SetStaticText(statusLine, greeting);
        return 1;
    }
    // One box that says which server, which port and why, with the two ways on from here.
    const ConnectFailure& failure = session.connectFailure;
    const std::string why = "Unable to open NNTP: " + ConnectFailureText(failure);
    // No server named yet (Setup was cancelled on a first start): nothing failed that a box
    // could explain; the status line says what to do.
    if (failure.error == ConnectError::NotConfigured) {
        SetStaticText(statusLine, "Not connected - no news server is set: File > Setup names one");
        return 2;
    }
    SetStaticText(statusLine, "Not connected - " + ConnectFailureText(failure));
    // The user stopped this attempt, so the status line is enough and no box asks about it.
    if (failure.error == ConnectError::Cancelled) return 2;
    const int answer = ShowMessage(this, why, kNewsLoginCaption, MessageIcon::kExclamation,
                                   MessageButtons::kRetrySetupCancel, kAnswerRetry);
    // Calling the method again reads the account from the settings anew, so values just changed in
    // Setup count for this attempt. Each further round needs another answer from the user.
    if (answer == kAnswerRetry) return ConnectAction();
    // Setup leads to a new attempt only when a runSetup function was given and it returns true.
    // Otherwise the window stays unconnected.
    if (answer == kAnswerSetup && runSetup && runSetup()) return ConnectAction();
    return 2;
}

void NewsWindow::UpdateAccount() { SetNewsAccount(*newsSession, NewsAccountFromSettings()); }

// Returns 1 whatever the server replied, so the result tells the busy dialog that the step is over
// and not that the server agreed.
int NewsWindow::DisconnectAction() {
    std::string reply;
    CloseNews(*newsSession, reply);
    SetStaticText(statusLine, reply);
    return 1;
}

// With rescan the server is asked for the group's articles first; without it the list is rebuilt
// from what the session already holds, for instance after a change of title format. Nothing
// happens while no group is selected.
void NewsWindow::LoadItems(bool rescan) {
    NewsSession& session = *newsSession;
    if (session.currentGroup == nullptr) return;
    // Without a connection (none was made, or the user closed it) a scan could only fail;
    // an abandoned one is opened again by the scan itself.
    LineConnection& link = *session.connection;
    if (rescan && link.Socket().handle == 0 && !link.OutOfStep()) {
        SetStaticText(statusLine, "Not connected to the news server - Reconnect connects");
        return;
    }
    if (rescan) {
        RunBusyAbortable("Scanning newsgroup", [&session] {
            ScanGroup(session);
            return 1;
        });
    }
    std::vector<std::string> lines;
    std::vector<ListRow> rows;
    // The count is taken after the scan, which may have replaced the whole list. A scan that was
    // broken off still leads here, and the articles the session then holds are shown.
    const auto count = static_cast<int32_t>(session.articles.Count());
    lines.reserve(static_cast<std::size_t>(count));
    rows.reserve(static_cast<std::size_t>(count));
    const int32_t format = GetSettings().titleFormat;
    for (int32_t i = 0; i < count; ++i) {
        // Text and columns are built in the same loop so that entry i of both describes article i.
        // RefreshItemLine and ItemSelected rely on this and use the row number as the article
        // index.
        lines.push_back(ArticleLine(session, i, format, kArticleLineLength, kAuthorWidth));
        rows.push_back(ArticleRow(i));
    }
    itemPane->SetRows(std::move(lines), std::move(rows));
    // The scan can change the unread count of the current group, so its badge has to be painted
    // again.
    groupPane->viewport()->update();
    FocusFirstItem();
}

// Only makes the group current and clears what belonged to the last one; the articles come with
// LoadItems.
void NewsWindow::GroupSelected() {
    itemPane->ClearList();
    viewer->ClearLines();
    SetStaticText(statusLine, "");
    SelectGroup(*newsSession, groupPane->GetSelIndex());
}

// Takes the article from the list selection, fetches it, marks it read if it came whole and opens
// the viewer. Compose relies on it to get the text of an article that was selected but not yet
// opened, so replying can mark an article read.
void NewsWindow::ShowItem() {
    ItemSelected();
    NewsSession& session = *newsSession;
    if (session.currentArticle != nullptr) {
        const Settings& settings = GetSettings();
        // The options are copied before the fetch begins, so one article is laid out with one set
        // of values.
        const bool wordWrap = settings.wordWrap;
        const bool fullHeaders = settings.fullHeaders;
        const bool rot13 = GetViewState().rot13;
        // With a Cancel button: an article can be endless, and the user needs a way out
        // that does not lose what was shown so far.
        bool shown = false;
        RunBusyAbortable("Loading article", [&session, &shown, wordWrap, fullHeaders, rot13] {
            shown = FetchArticle(session, wordWrap, fullHeaders, rot13, kFetchWidth);
            return 1;
        });
        // A refused, timed-out or cancelled fetch showed the user nothing whole: the article
        // stays as it was, unread if it was.
        if (shown) {
            MarkArticle(session, session.currentArticleIndex, true);
            // The mark is part of the row's text and columns, so it must be set before the line is
            // rebuilt.
            RefreshItemLine();
        }
        ShowItemStatus();
    }
    // The viewer is given a pointer to the session's lines, not a copy. This is why the destructor
    // takes the pointer back before it frees the session.
    viewer->SetLines(&session.articleText.lines);
    FocusViewer();
    UpdateCommands();  // Save attachment follows the shown item
}

void NewsWindow::ItemSelected() {
    if (newsSession->currentGroup == nullptr) return;
    // Brings the session's current article in line with the selected row. Commands such as Reply
    // and Skip look at the session, not at the list.
    SelectArticle(*newsSession, itemPane->GetSelIndex());
    ShowItemStatus();
}

void NewsWindow::NextFormat() {
    int16_t& format = GetSettings().titleFormat;
    // Steps through 1, 2, 3, 4 and back to 1: 3 % 4 + 1 is 4, and 4 % 4 + 1 is 1. Only the setting
    // changes here; the lines keep their old format until they are built again.
    format = static_cast<int16_t>(format % 4 + 1);
}

// Rebuilds the selected row after its read mark changed, which spares a full LoadItems and keeps
// the selection. The group pane is repainted as well, because its unread count depends on the same
// mark.
void NewsWindow::RefreshItemLine() {
    const int sel = itemPane->GetSelIndex();
    // Without a selection there is no line to renew.
    if (sel < 0 || sel >= itemPane->Count()) return;
    itemPane->ReplaceRow(sel,
                         ArticleLine(*newsSession, sel, GetSettings().titleFormat,
                                     kArticleLineLength, kAuthorWidth),
                         ArticleRow(sel));
    groupPane->viewport()->update();
}

void NewsWindow::ShowItemStatus() {
    const ArticleInfo* article = newsSession->currentArticle;
    if (article == nullptr) return;
    std::string status = "  ";
    status.append(article->subject()).append(", by ").append(article->from()).append(",  ");
    status.append(article->date());
    SetStaticText(statusLine, status);
    // Rows count from 0 and the user's from 1, so row 0 of 25 reads "1 of 25".
    SetStaticText(positionLine, IntToText(itemPane->GetSelIndex() + 1) + " of " +
                                    IntToText(itemPane->Count()));
}

// Pointer and index are reset together with the list. Toggle, Skip, Compose and UpdateCommands
// test currentArticle against null, and a pointer left behind would let them act on an article
// that is gone. The panes are not touched, so callers clear those themselves.
void NewsWindow::EmptyArticles() {
    NewsSession& session = *newsSession;
    session.articles.Clear();
    session.currentArticle = nullptr;
    session.currentArticleIndex = -1;
}

// Drops the articles from both the panes and the session before the line is closed. The connect
// follows whatever the disconnect gave, and the article list stays empty until a group is loaded
// again.
void NewsWindow::Reconnect() {
    SetViewMode(false);
    itemPane->ClearList();
    EmptyArticles();
    viewer->ClearLines();
    newsSession->articleText.lines.Clear();
    RunBusy("Disconnecting", [this] { return DisconnectAction(); });
    RunBusy("Connecting", [this] { return ConnectAction(); });
}

void NewsWindow::ZapGroups() {
    if (ShowMessage(this, "Do you really want to zap (delete) all news groups?", "Zap Groups",
                    MessageIcon::kExclamation, MessageButtons::kYesNo) != kAnswerYes) {
        return;
    }
    GroupSelected();
    // Emptying the list also brings back the hint for an empty group pane, through the signals of
    // its model.
    groupPane->ClearList();
    UnsubscribeAll(*newsSession);
}

void NewsWindow::DiscardUnsubscribed() {
    if (ShowMessage(this, "Do you really want to discard all unsubscribed news groups?",
                    "Discard Unsubscribed Groups", MessageIcon::kExclamation,
                    MessageButtons::kYesNo) != kAnswerYes) {
        return;
    }
    // No pane needs an update, since the group pane lists subscribed groups only.
    DiscardGroups(*newsSession, true);
}

// Marks the current group read without a busy dialog, unlike CatchUpGroup. The group stays
// current, so SkipAll and Unread can scan it again right after.
void NewsWindow::ReadAll() {
    if (newsSession->currentGroup == nullptr) return;
    MarkAllRead(*newsSession);
    EmptyArticles();
    SetViewMode(false);
    itemPane->ClearList();
    viewer->ClearLines();
}

// Makes the last count articles unread again; RunCommand passes -1 for all of them. The new scan
// is needed because the changed marks decide what the list should hold.
void NewsWindow::Unread(int count) {
    if (newsSession->currentGroup == nullptr) return;
    UnreadLast(*newsSession, count);
    SetViewMode(false);
    LoadItems(true);
}

void NewsWindow::Subscribe() {
    NewsSession& session = *newsSession;
    // The merge is skipped once listMerged is set. While it is not, each call tries again, and the
    // dialog opens whether or not the merge was finished.
    if (!session.listMerged) {
        RunBusyAbortable("Merging newsgroups", [&session] {
            MergeGroupList(session);
            return 1;
        });
    }
    // The moves change the group list and the current group: show the lists, not an
    // article of a group that may no longer be current.
    SetViewMode(false);
    SubscribeDialog dialog(MainWindow(), *this);
    ExecModal(dialog);
}

void NewsWindow::Unsubscribe() {
    const int line = groupPane->GetSelIndex();
    if (line < 0) return;
    // The group is found by its name, so the text must be read before the line is deleted.
    SetSubscribed(*newsSession, groupPane->GetString(line), false);
    groupPane->DeleteString(line);
    groupPane->SetSelIndex(line);
    GroupSelected();
}

void NewsWindow::CatchUpGroup() {
    if (newsSession->currentGroup == nullptr) return;
    // GROUP goes to the server like every other command: under a busy dialog, or a slow
    // server would freeze the window without a word for as long as the time-out.
    NewsSession& session = *newsSession;
    RunBusy(kCatchingUpTitle, [&session] {
        CatchUp(session);
        return 1;
    });
    // The session's list and the panes are emptied together, as in ReadAll, so that no row is left
    // without an article behind it.
    EmptyArticles();
    SetViewMode(false);
    itemPane->ClearList();
    viewer->ClearLines();
}

// Marks everything read and scans once more, so articles that arrived meanwhile are shown instead
// of being passed over. Only a list that is still empty moves on to the next group. That also
// happens without a connection: LoadItems returns early and the list ReadAll emptied stays empty.
void NewsWindow::SkipAll() {
    SetViewMode(false);
    ReadAll();
    LoadItems(true);
    if (newsSession->articles.Empty()) GoNext();
}

void NewsWindow::Compose(int command) {
    NewsSession& session = *newsSession;
    // Grayed, but a key may still ask: a reply to nothing would go out with an empty To.
    if (NeedsArticle(command) && session.currentArticle == nullptr) return;
    // This differs from the NeedsArticle function above: here Mail counts too, because its dialog
    // is handed the article text. Mail is let through without an article, but a selected one is
    // loaded first.
    const bool needsArticle = command != kCmdPost;
    if (needsArticle && session.articleText.lines.Empty()) ShowItem();
    QWidget* owner = MainWindow() ? MainWindow() : window();
    std::string sent;
    switch (command) {
        case kCmdReply: sent = OpenMailDialog(owner, MailMode::kReply, &session.articleText); break;
        case kCmdMail: sent = OpenMailDialog(owner, MailMode::kMail, &session.articleText); break;
        case kCmdForward:
            sent = OpenMailDialog(owner, MailMode::kForward, &session.articleText);
            break;
        case kCmdPost: sent = OpenPostDialog(owner, PostMode::kNewArticle, session); break;
        case kCmdFollow: sent = OpenPostDialog(owner, PostMode::kFollowUp, session); break;
        case kCmdCancelArticle: CancelArticle(owner, session); break;
        default: break;
    }
    // An empty text means there is nothing to report, as after a cancelled article, and the status
    // line keeps what it shows.
    if (!sent.empty()) SetStaticText(statusLine, sent);
}

// Does nothing when NextShown finds no further row, so at the end of the list the selection stays.
// ItemSelected is called here so that the session's current article moves along with the row.
void NewsWindow::SelectNextItem() {
    const int next = itemPane->NextShown(itemPane->GetSelIndex());
    if (next >= 0) {
        itemPane->SetSelIndex(next);
        ItemSelected();
    }
}

void NewsWindow::Toggle() {
    NewsSession& session = *newsSession;
    if (session.currentArticle == nullptr) return;
    SetViewMode(false);
    const int32_t index = session.currentArticleIndex;
    MarkArticle(session, index, !IsArticleRead(session, index));
    // RefreshItemLine works on the selected row, so it has to run before SelectNextItem moves the
    // selection. The same holds in Skip.
    RefreshItemLine();
    SelectNextItem();
}

// Unlike Toggle it can only mark as read, so repeated use never makes an article unread, and it
// leaves the view mode alone.
void NewsWindow::Skip() {
    NewsSession& session = *newsSession;
    if (session.currentArticle == nullptr) return;
    MarkArticle(session, session.currentArticleIndex, true);
    RefreshItemLine();
    SelectNextItem();
}

// Nearly every command can change the current article or its attachments, so the enabled state is
// worked out again after each one, handled or not.
bool NewsWindow::HandleCommand(int id) {
    const bool handled = RunCommand(id);
    UpdateCommands();
    return handled;
}

void NewsWindow::UpdateCommands() {
    const bool article = newsSession->currentArticle != nullptr;
    // The second argument is the button that goes with the command, or 0 where the window has
    // none. Mail and Post are left out because they work without an article.
    EnableCommand(kCmdReply, kNewsReplyButtonId, article);
    EnableCommand(kCmdForward, 0, article);
    EnableCommand(kCmdFollow, kFollowButtonId, article);
    EnableCommand(kCmdCancelArticle, 0, article);
    // Attachments are known only once the text was fetched, so this stays gray for an article that
    // is merely selected.
    EnableCommand(kCmdSaveAttachment, 0, article && !newsSession->articleText.attachments.empty());
}

bool NewsWindow::RunCommand(int id) {
    switch (id) {
        case kCmdReconnect: Reconnect(); return true;
        case kCmdZap: ZapGroups(); return true;
        case kCmdDiscard: DiscardUnsubscribed(); return true;
        case kCmdReadAll: ReadAll(); return true;
        // The -1 asks Unread for all articles instead of a number of them.
        case kCmdUnreadAll: Unread(-1); return true;
        case kCmdUnread20: Unread(20); return true;
        case kCmdUnread10: Unread(10); return true;
        case kCmdSubscribe: Subscribe(); return true;
        case kCmdUnsubscribe: Unsubscribe(); return true;
        case kCmdCatchUp: CatchUpGroup(); return true;
        case kCmdSkipAll: SkipAll(); return true;
        case kCmdReply:
        case kCmdMail:
        case kCmdForward:
        case kCmdPost:
        case kCmdFollow:
        case kCmdCancelArticle: Compose(id); return true;
        case kCmdToggle: Toggle(); return true;
        case kCmdSkip: Skip(); return true;
        case kCmdSaveToFile: SaveShownText(newsSession->articleText, false); return true;
        case kCmdAppendToFile: SaveShownText(newsSession->articleText, true); return true;
        case kCmdSaveAttachment: SaveAttachment(newsSession->articleText); return true;
        // Keys that stand for other commands.
        case kKeyF5: return HandleCommand(kKeyCtrlT);
        case kKeyF6: return HandleCommand(kCmdSkip);
        case kKeyCtrlU: return HandleCommand(kCmdUnread20);
        case kKeyCtrlS: return HandleCommand(kCmdSkip);
        case kKeyCtrlT: return HandleCommand(kCmdToggle);
        case kKeyCtrlP: return HandleCommand(kCmdPost);
        case kKeyCtrlF: return HandleCommand(kCmdFollow);
        case kKeyCtrlM: return HandleCommand(kCmdMail);
        case kKeyCtrlR: return HandleCommand(kCmdReply);
        // The class name is needed: a plain HandleCommand would come back to this class and call
        // itself without end.
        default: return ListWindow::HandleCommand(id);
    }
}

// Buttons run the same commands as menu and keys, with the same checks.
void NewsWindow::HandleNotification(int childId, int code) {
    switch (childId) {
        case kSkipAllButtonId: HandleCommand(kCmdSkipAll); break;
        case kPostButtonId: HandleCommand(kCmdPost); break;
        case kFollowButtonId: HandleCommand(kCmdFollow); break;
        case kNewsReplyButtonId: HandleCommand(kCmdReply); break;
        default: ListWindow::HandleNotification(childId, code); break;
    }
    // HandleCommand has already done this for the buttons. It is needed for the default case,
    // where the base class handles list events that can change the current article.
    UpdateCommands();
}

}  // namespace norvane
