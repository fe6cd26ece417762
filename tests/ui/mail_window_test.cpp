// The Mail window as a widget over a private mail directory: the first start, graying and
// buttons, listing and showing items, Delete by where the focus is, the compression before a
// folder is left with its retry question, Fetch mail and its three answers, Insert and
// Delete folder, Save and Append, and the Mail dialog it opens.
#include "ui/mail_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "compose_sink_server.h"
#include "compose_test_support.h"
#include "mail/mail_folders.h"
#include "ui/article_viewer.h"
#include "ui/compose_layouts.h"
#include "ui/mail_child.h"
#include "ui/mail_dialog.h"

namespace norvane {
namespace {

using testing::ReadFile;
using testing::WriteFile;
namespace fs = std::filesystem;

// Drives a mail window over folder files in a private directory and compares its lists, viewer,
// status lines and menu with what the files then hold. The helpers build messages in the stored
// form, a "From sender date" separator line ahead of the headers, and each test writes its folders
// before it opens the window. Tests set a list's index, then send the notification by hand, and
// queue dialog answers ahead of the command that asks. An item deleted or moved away leaves the
// list at once but stays in its file until the folder is left, so many checks look at both.
std::string Message(const std::string& sender, const std::string& date, const std::string& subject,
                    const std::string& body) {
    return "From " + sender + " " + date + "\r\nFrom: " + sender + "\r\nSubject: " + subject +
           "\r\nDate: " + date + "\r\n\r\n" + body + "\r\n";
}

// An OK answer with a typed text or a chosen file name.
ScriptedDialogs::Answer Typed(const std::string& text) {
    ScriptedDialogs::Answer answer;
    answer.text = text;
    return answer;
}

// Adds a menu and the window helpers to the base fixture, which supplies the mail directory and
// the scripted dialogs. Tests own the window they open and can drop it early to see what a later
// start finds on disk.
class MailWindowTest : public testing::ComposeTest {
protected:
    // A folder "Work" with three messages, listed by their date texts.
    void WriteWorkFolder() {
        WriteFile(mailDir.Path() + "WORK.MFL",
                  "/title Work\r\n" + Message("ann@a.test", "Tue, 2 Jan 2024", "second", "two") +
                      Message("bob@b.test", "Mon, 1 Jan 2024", "first", "one") +
                      Message("cat@c.test", "Wed, 3 Jan 2024", "third", "three"));
    }
    std::unique_ptr<MailWindow> Open() {
        auto window = std::make_unique<MailWindow>(nullptr, "Mail", menu.get());
        window->resize(800, 600);
        // The window is really shown, because focus, row rectangles and mouse positions in the
        // tests depend on a laid-out widget.
        window->show();
        return window;
    }
    void SelectFolder(MailWindow& window, const std::string& title) {
        // The index within the folder set is used as the line in the folder list, which holds as
        // long as both keep the same order.
        window.groupPane->SetSelIndex(window.mailFolders->FolderIndex(title));
        // A real double-click selects first and then opens, so both notifications are sent in that
        // order. The first item of a folder that has any is selected afterwards.
        window.HandleNotification(kGroupPaneId, SortedListBox::kSelectionChanged);
        window.HandleNotification(kGroupPaneId, SortedListBox::kDoubleClicked);
    }
    std::vector<std::string> ItemLines(MailWindow& window) { return window.itemPane->Strings(); }

    QMenuBar bar;
    std::unique_ptr<CommandMenu> menu = std::make_unique<CommandMenu>(bar, NewsMenu());
};

TEST_F(MailWindowTest, TheFirstStartMakesIncomingMailListedAlone) {
    auto window = Open();
    EXPECT_EQ(window->windowTitle(), "Mail");
    EXPECT_EQ(window->groupPane->Strings(), std::vector<std::string>{"Incoming Mail"});
    int files = 0;
    // The file name is left open: the loop asks for one file with the right extension that holds
    // the title line and nothing else.
    for (const auto& entry : fs::directory_iterator(mailDir.Path())) {
        EXPECT_EQ(entry.path().extension(), ".MFL");
        EXPECT_EQ(ReadFile(entry.path()), "/title Incoming Mail\r\n");
        ++files;
    }
    EXPECT_EQ(files, 1);

    // The next start finds it and makes no second one.
    window.reset();
    // The first window is gone by now, so the second can know the folder from the directory alone.
    window = Open();
    EXPECT_EQ(window->groupPane->Strings(), std::vector<std::string>{"Incoming Mail"});
}

TEST_F(MailWindowTest, ButtonsAndTheCommandsGrayedWhileActive) {
    auto window = Open();
    std::vector<std::string> captions;
    for (QPushButton* b : window->buttons) captions.push_back(b->text().toStdString());
    EXPECT_EQ(captions, (std::vector<std::string>{"<<", ">>", "View/list", "Format", "Fetch",
                                                  "Mail", "Reply"}));
    for (QPushButton* b : window->buttons) {
        EXPECT_FALSE(b->toolTip().isEmpty()) << b->text().toStdString();
    }
    // Graying is applied to the menu when the window becomes active, so the enabled states are
    // read after this call.
    window->Activated();
    // Reply (501), Forward (503), Move (513) and Copy (514) as well, while no item is selected.
    for (int id : {102, 301, 303, 504, 505, 506, 507, 508, 401, 402, 403, 404, 405, 406, 407, 501,
                   503, 513, 514}) {
        EXPECT_FALSE(menu->IsEnabled(id)) << id;
    }
    for (int id : {101, 104, 105, 103, 302, 304, 305, 502, 509, 510, 601, 602, 603, 901, 999}) {
        EXPECT_TRUE(menu->IsEnabled(id)) << id;
    }
}

// A reply needs an item to reply to: without one, Reply and Forward are grayed in the menu
// and on the button, and their keys open nothing; Mail still starts a new mail.
TEST_F(MailWindowTest, ReplyAndForwardFollowTheSelectedItem) {
    WriteWorkFolder();
    auto window = Open();
    window->Activated();
    std::vector<std::string> opened;
    // The driver stands in for the user: it notes the To field and rejects the dialog, so the
    // command returns instead of waiting for input. The cast holds because the commands used here
    // open mail dialogs and no other kind.
    SetModalDriverForTest([&opened](QDialog& d) {
        auto& mail = static_cast<MailDialog&>(d);
        opened.push_back(mail.FieldText(kMailToId));
        mail.reject();
    });
    QPushButton* reply = window->buttons.back();
    ASSERT_EQ(reply->text(), "Reply");
    struct Step {
        const char* name;
        const char* folder;  // selected first; null: none
        bool item;           // an item is selected afterwards
    };
    // The steps run in one window, one after the other. The last goes from a folder with items to
    // an empty one, which proves that the commands are grayed again and not just enabled once.
    for (const Step& step : {Step{"nothing selected", nullptr, false},
                             Step{"a folder with items selects the first", "Work", true},
                             Step{"an empty folder", "Incoming Mail", false}}) {
        if (step.folder) SelectFolder(*window, step.folder);
        EXPECT_EQ(window->Folders().CurrentItem() != nullptr, step.item) << step.name;
        EXPECT_EQ(menu->IsEnabled(kCmdReply), step.item) << step.name;
        EXPECT_EQ(menu->IsEnabled(kCmdForward), step.item) << step.name;
        EXPECT_EQ(reply->isEnabled(), step.item) << step.name;
        EXPECT_TRUE(menu->IsEnabled(kCmdMail)) << step.name;
        opened.clear();
        window->HandleCommand(kKeyCtrlR);
        window->HandleCommand(kCmdForward);
        // The notification goes straight to the window, past the disabled button. With no item
        // selected the handler itself has to refuse, or a dialog would be recorded.
        window->HandleNotification(kReplyButtonId, 0);
        // Reply and its button go to the sender, Forward to the own address.
        const std::vector<std::string> expected = {"bob@b.test", "joe@example.test", "bob@b.test"};
        // With "Work" chosen, the three requests give bob, the own address and bob again, in the
        // order they were sent. Bob is the sender because his message has the earliest date.
        EXPECT_EQ(opened, step.item ? expected : std::vector<std::string>()) << step.name;
        opened.clear();
        window->HandleCommand(kKeyCtrlM);
        EXPECT_EQ(opened.size(), 1u) << step.name;
    }
}

TEST_F(MailWindowTest, CreateMailChildGraysTheMenuItIsGiven) {
    // A second menu in the same window: the child must take the one it is given, not the
    // first it could find.
    QWidget frame;
    // This menu is made first under the same frame, so code that searched the frame for a menu
    // would come upon it before the right one.
    QMenuBar otherBar(&frame);
    CommandMenu otherMenu(otherBar, NewsMenu());
    QMenuBar frameBar(&frame);
    CommandMenu frameMenu(frameBar, NewsMenu());
    // The child is declared after both menus and is therefore destroyed before them, which keeps
    // its menu pointer valid for its whole life.
    std::unique_ptr<QWidget> child(CreateMailChild(nullptr, &frameMenu));
    auto* window = dynamic_cast<MailWindow*>(child.get());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Menu(), &frameMenu);
    window->Activated();
    EXPECT_FALSE(frameMenu.IsEnabled(kCmdPost));
    // The other menu keeps its Post command, so activation has touched the given menu alone.
    EXPECT_TRUE(otherMenu.IsEnabled(kCmdPost));
}

TEST_F(MailWindowTest, ItemsAreListedByDateAndShownWithTheirStatus) {
    WriteWorkFolder();
    auto window = Open();
    SelectFolder(*window, "Work");
    EXPECT_EQ(ItemLines(*window), (std::vector<std::string>{"bob@b.test\tfirst\tMon, 1 Jan 2024",
                                                            "ann@a.test\tsecond\tTue, 2 Jan 2024",
                                                            "cat@c.test\tthird\tWed, 3 Jan 2024"}));
    // Opening a folder selects its first line without a further click; other tests rely on this
    // when they send a command right after choosing the folder.
    EXPECT_EQ(window->itemPane->GetSelIndex(), 0);
    window->itemPane->SetSelIndex(1);
    // A double-click on an item switches the window from the list to the viewer and fills both
    // lines below. Index 1 is ann's message, which the position line counts from one as "2 of 3".
    window->HandleNotification(kItemPaneId, SortedListBox::kDoubleClicked);
    EXPECT_TRUE(window->viewMode);
    ASSERT_NE(window->viewer->ShownLines(), nullptr);
    const std::vector<std::string>& shown = window->viewer->ShownLines()->Lines();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "two"), shown.end());
    EXPECT_EQ(window->statusLine->text(), "  second, by ann@a.test,  Tue, 2 Jan 2024");
    EXPECT_EQ(window->positionLine->text(), "2 of 3");

    // Format in list mode rebuilds the same lines.
    window->SetViewMode(false);
    const std::vector<std::string> before = ItemLines(*window);
    window->HandleNotification(kFormatButtonId, 0);
    EXPECT_EQ(ItemLines(*window), before);
}

// A multipart mail as mailers send it today: an encoded subject and name, a
// quoted-printable text part and two attachments.
const std::string kMultipartMail =
    "From ann@a.test Thu, 4 Jan 2024\r\n"
    "From: =?UTF-8?Q?J=C3=BCrgen?= <j@a.test>\r\n"
    "Subject: =?UTF-8?B?R3LDvMOfZQ==?=\r\n"
    "Date: Thu, 4 Jan 2024\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b\"\r\n"
    "\r\n"
    "--b\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "Sch=C3=B6ne Gr=C3=BC=C3=9Fe\r\n"
    "--b\r\n"
    "Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
    "Content-Disposition: attachment; filename=\"../data.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "AAEC/w==\r\n"
    "--b\r\n"
    "Content-Type: text/plain; name=\"notes.txt\"\r\n"
    "Content-Disposition: attachment; filename=\"notes.txt\"\r\n"
    "\r\n"
    "notes\r\n"
    "--b--\r\n";

TEST_F(MailWindowTest, AMultipartMailShowsItsTextAndAttachmentsAndSavesOne) {
    WriteFile(mailDir.Path() + "WORK.MFL", "/title Work\r\n" + kMultipartMail);
    auto window = Open();
    SelectFolder(*window, "Work");
    // The literals are split before the "e" because a hex escape takes in every hex digit that
    // follows: "\x9fe" would be read as one escape instead of a byte and a letter.
    EXPECT_EQ(ItemLines(*window), std::vector<std::string>{"J\xc3\xbcrgen\tGr\xc3\xbc\xc3\x9f"
                                                           "e\tThu, 4 Jan 2024"});
    EXPECT_FALSE(menu->IsEnabled(kCmdSaveAttachment));  // not shown yet
    window->HandleNotification(kItemPaneId, SortedListBox::kDoubleClicked);
    ASSERT_NE(window->viewer->ShownLines(), nullptr);
    // The sizes are those of the decoded parts: four bytes for the base64 one, and five for
    // "notes", as the line break before the boundary belongs to the boundary. The sender's "../"
    // is still shown here, where it is mere text.
    EXPECT_EQ(
        window->viewer->ShownLines()->Lines(),
        (std::vector<std::string>{"From: J\xc3\xbcrgen <j@a.test>",
                                  "Subject: Gr\xc3\xbc\xc3\x9f"
                                  "e",
                                  "Date: Thu, 4 Jan 2024", "",
                                  "Sch\xc3\xb6ne Gr\xc3\xbc\xc3\x9f"
                                  "e",
                                  "", "Attachment: ../data.bin (application/octet-stream, 4 bytes)",
                                  "Attachment: notes.txt (text/plain, 5 bytes)"}));
    EXPECT_EQ(window->statusLine->text(),
              QString::fromUtf8("  Gr\xc3\xbc\xc3\x9f"
                                "e, by J\xc3\xbcrgen,  Thu, 4 Jan 2024"));
    // Showing the mail is what makes its attachments known to the window, so the command comes
    // alive here and not on selection.
    EXPECT_TRUE(menu->IsEnabled(kCmdSaveAttachment));

    // Which one, then where: the sender's name offers no directory.
    GetViewState().lastFileName = mailDir.Path() + "earlier.txt";
    ScriptedDialogs::Answer which =
        Typed("Attachment: ../data.bin (application/octet-stream, 4 bytes)");
    // Two dialogs follow one another, so the answers are queued in that order: the attachment's
    // line first, then the target path.
    dialogs->Push(which);
    dialogs->Push(Typed(mailDir.Path() + "saved.bin"));
    window->HandleCommand(kCmdSaveAttachment);
    ASSERT_EQ(dialogs->records.size(), 2u);
    EXPECT_EQ(dialogs->records[0].kind, ScriptedDialogs::Record::Kind::kChoice);
    EXPECT_EQ(dialogs->records[0].choices.size(), 2u);
    EXPECT_EQ(dialogs->records[1].kind, ScriptedDialogs::Record::Kind::kFile);
    EXPECT_EQ(dialogs->records[1].text, mailDir.Path() + "data.bin");
    // The length is given because the content starts with a zero byte; built from the literal
    // alone, the expected string would be empty.
    EXPECT_EQ(ReadFile(mailDir.Path() + "saved.bin"), std::string("\x00\x01\x02\xff", 4));
    // The mask leaves the read, write and execute bits, so the comparison says that the saved
    // attachment is not executable and that group and others may read it.
    EXPECT_EQ(fs::status(mailDir.Path() + "saved.bin").permissions() & fs::perms::all,
              fs::perms(0644));

    // A cancelled file dialog writes nothing.
    dialogs->records.clear();
    // Just the first dialog gets an answer. The script is empty when the file dialog comes, and an
    // unanswered dialog counts as cancelled.
    dialogs->Push(Typed("Attachment: notes.txt (text/plain, 5 bytes)"));
    window->HandleCommand(kCmdSaveAttachment);
    EXPECT_FALSE(fs::exists(mailDir.Path() + "notes.txt"));

    // Save to file keeps the mail as stored, encodings and all.
    dialogs->Push(Typed(mailDir.Path() + "mail.txt"));
    window->HandleCommand(kCmdSaveToFile);
    // The first line is the separator that the folder file puts ahead of a message and is no part
    // of the saved mail. The search finds its line end, and the 2 steps over CR and LF.
    const std::string stored = kMultipartMail.substr(kMultipartMail.find("\r\n") + 2);
    EXPECT_EQ(ReadFile(mailDir.Path() + "mail.txt"), stored);
}

// A plain click on an attachment line saves that attachment without asking which; a click
// elsewhere, beside the line's text or at the end of a drag that selects saves nothing.
TEST_F(MailWindowTest, AClickOnAnAttachmentLineSavesIt) {
    WriteFile(mailDir.Path() + "WORK.MFL", "/title Work\r\n" + kMultipartMail);
    auto window = Open();
    SelectFolder(*window, "Work");
    window->HandleNotification(kItemPaneId, SortedListBox::kDoubleClicked);
    ArticleViewer& viewer = *window->viewer;
    ASSERT_NE(viewer.ShownLines(), nullptr);
    // Lines count from 0: three headers, a blank, the text, a blank, and then the attachments at 6
    // and 7. The positions below rest on this layout, so the test stops if it changes.
    ASSERT_EQ(viewer.LineCount(), 8);
    QWidget* port = viewer.viewport();
    // Gives the middle of a character in viewport coordinates, which the mouse functions expect.
    // Aiming at characters keeps the cases independent of the font's size.
    const auto on = [&viewer](int line, int column) {
        return viewer.CharacterRect({line, column}).center();
    };
    GetViewState().lastFileName = mailDir.Path() + "earlier.txt";
    // Each case carries its mouse action as a function, so the positions are worked out when the
    // case runs and not when the table is built.
    struct Case {
        const char* what;
        std::function<void()> act;
        std::string offered;  // the file name the dialog offers; empty: no dialog
        std::string bytes;
    };
    const Case cases[] = {
        {"the first attachment's line",
         [&] { QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, on(6, 3)); },
         mailDir.Path() + "data.bin", std::string("\x00\x01\x02\xff", 4)},
        {"the second attachment's line",
         [&] { QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, on(7, 30)); },
         mailDir.Path() + "notes.txt", "notes"},
        {"a text line", [&] { QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, on(4, 2)); },
         "", ""},
        {"beside the attachment line's text",
         [&] {
             // The point has the height of the attachment line but lies 4 pixels from the right
             // edge, past the end of the text. A test of the line number alone would take it for a
             // hit.
             QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier,
                               QPoint(port->width() - 4, on(7, 0).y()));
         },
         "", ""},
        {"below the last line",
         [&] {
             QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier,
                               QPoint(on(7, 3).x(), port->height() - 4));
         },
         "", ""},
        {"a drag that ends on an attachment line",
         [&] {
             // The press is on a text line and the release on an attachment line, so a check of
             // the release position alone would save the file.
             QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, on(4, 1));
             QTest::mouseMove(port, on(6, 5));
             QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, on(6, 5));
         },
         "", ""},
        {"a Shift+click that extends the selection",
         [&] { QTest::mouseClick(port, Qt::LeftButton, Qt::ShiftModifier, on(6, 3)); }, "", ""},
    };
    int saved = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The drag leaves text selected; clearing it lets each case start as a plain click would.
        viewer.ClearSelection();
        dialogs->records.clear();
        // The number goes up with each save, giving "saved0.bin" and "saved1.bin", so the second
        // comparison cannot be met by the first one's file.
        const std::string target = mailDir.Path() + "saved" + std::to_string(saved) + ".bin";
        // An answer is queued just where a dialog is expected. One left unused would be taken by
        // the next case's dialog.
        if (!c.offered.empty()) dialogs->Push(Typed(target));
        c.act();
        if (c.offered.empty()) {
            // An empty record list is the proof that nothing was offered, and without a dialog
            // there is no target file to look at.
            EXPECT_TRUE(dialogs->records.empty());
            continue;
        }
        ++saved;
        ASSERT_EQ(dialogs->records.size(), 1u);
        EXPECT_EQ(dialogs->records[0].kind, ScriptedDialogs::Record::Kind::kFile);
        EXPECT_EQ(dialogs->records[0].text, c.offered);
        EXPECT_EQ(ReadFile(target), c.bytes);
    }
}

TEST_F(MailWindowTest, DeleteActsOnTheItemOrTheFolderByTheFocus) {
    WriteWorkFolder();
    auto window = Open();
    SelectFolder(*window, "Work");
    ASSERT_EQ(window->itemPane->Count(), 3);

    // The focus in the item list: the item goes, the folder stays.
    window->itemPane->setFocus();
    window->itemPane->SetSelIndex(1);
    window->HandleNotification(kItemPaneId, SortedListBox::kSelectionChanged);
    dialogs->PushResult(kAnswerOk);
    window->HandleCommand(kKeyDelete);
    EXPECT_EQ(Asked(), std::vector<std::string>{"Delete Mail Item: Delete selected item"});
    EXPECT_EQ(dialogs->records[0].buttons, MessageButtons::kOkCancel);
    EXPECT_EQ(window->itemPane->Count(), 2);
    // The index stays at 1 while the line there is now the third message, which has moved up into
    // the gap.
    EXPECT_EQ(window->itemPane->GetSelIndex(), 1);  // the next item
    // The deletion has been noted for the folder but not yet written; this flag is what makes
    // leaving the folder rewrite its file.
    EXPECT_TRUE(window->mailFolders->modified);
    EXPECT_EQ(window->groupPane->Count(), 2);

    // The focus in the folder list: it asks about the folder; Cancel keeps it.
    dialogs->records.clear();
    window->groupPane->setFocus();
    dialogs->PushResult(kAnswerCancel);
    window->HandleCommand(kKeyDelete);
    EXPECT_EQ(Asked(), std::vector<std::string>{"Delete Folder: Delete the folder named \"Work\""});
    EXPECT_EQ(dialogs->records[0].buttons, MessageButtons::kOkCancel);
    EXPECT_EQ(dialogs->records[0].defaultAnswer, kAnswerCancel);  // Enter keeps the folder
    EXPECT_EQ(window->groupPane->Count(), 2);
    EXPECT_EQ(window->itemPane->Count(), 2);

    // Deleting the last item leaves none selected.
    dialogs->records.clear();
    window->itemPane->setFocus();
    // Index 1 is now the last of two lines. With nothing after it to move up, the selection
    // becomes -1 instead of falling back to the line above.
    window->itemPane->SetSelIndex(1);
    window->HandleNotification(kItemPaneId, SortedListBox::kSelectionChanged);
    dialogs->PushResult(kAnswerOk);
    window->HandleCommand(kCmdDeleteItem);
    EXPECT_EQ(window->itemPane->GetSelIndex(), -1);
    EXPECT_EQ(window->mailFolders->CurrentItem(), nullptr);
}

TEST_F(MailWindowTest, TheStatusAndPositionGoWithTheItemTheyTellOf) {
    WriteWorkFolder();
    auto window = Open();
    SelectFolder(*window, "Work");
    // Joins both lines with a bar so that one comparison covers the pair; a lone "|" means that
    // both are empty.
    auto lines = [&window] {
        return window->statusLine->text().toStdString() + "|" +
               window->positionLine->text().toStdString();
    };
    window->itemPane->SetSelIndex(2);
    window->HandleNotification(kItemPaneId, SortedListBox::kSelectionChanged);
    EXPECT_EQ(lines(), "  third, by cat@c.test,  Wed, 3 Jan 2024|3 of 3");
    // The last item deleted: nothing is selected, and nothing tells of the deleted item.
    dialogs->PushResult(kAnswerOk);
    window->HandleCommand(kCmdDeleteItem);
    EXPECT_EQ(lines(), "|");
    // Another item chosen, then another folder, which is empty.
    window->itemPane->SetSelIndex(0);
    window->HandleNotification(kItemPaneId, SortedListBox::kSelectionChanged);
    EXPECT_EQ(lines(), "  first, by bob@b.test,  Mon, 1 Jan 2024|1 of 2");
    SelectFolder(*window, "Incoming Mail");
    EXPECT_EQ(window->itemPane->Count(), 0);
    EXPECT_EQ(lines(), "|");
    // A status text from the network still shows.
    window->ReceiveStatus("Fetching mail");
    // The position line stays empty: a network text takes over the status line and does not bring
    // back an item.
    EXPECT_EQ(lines(), "Fetching mail|");
}

TEST_F(MailWindowTest, LeavingAFolderWritesItWithoutTheDeletedItems) {
    WriteWorkFolder();
    auto window = Open();
    SelectFolder(*window, "Work");
    for (int i = 0; i < 3; ++i) {
        // Index 0 serves all three rounds, since the remaining messages move up after each
        // deletion.
        window->itemPane->SetSelIndex(0);
        window->HandleNotification(kItemPaneId, SortedListBox::kSelectionChanged);
        dialogs->PushResult(kAnswerOk);
        window->HandleCommand(kCmdDeleteItem);
    }
    // Until the folder is left, the messages stay in the file.
    EXPECT_NE(ReadFile(mailDir.Path() + "WORK.MFL").find("three"), std::string::npos);
    SelectFolder(*window, "Incoming Mail");
    // A folder without messages keeps its title line, so it still exists under its name at the
    // next start.
    EXPECT_EQ(ReadFile(mailDir.Path() + "WORK.MFL"), "/title Work\r\n");
    EXPECT_FALSE(window->mailFolders->modified);
    EXPECT_EQ(window->mailFolders->CurrentFolder()->title, "Incoming Mail");
}

TEST_F(MailWindowTest, CompressionIsRetriedUntilItWorksOrTheUserCancels) {
    const std::string work = mailDir.Path() + "WORK.MFL";
    const std::string obstacle = mailDir.Path() + "WORK.MFL.new";
    // Each case pairs the queued answers with the moment the obstacle goes away, and states how
    // many questions and which outcome must follow.
    struct Case {
        const char* name;
        std::vector<int> answers;
        int clearObstacleAtAsk;  // the ask (from 1) at which the obstacle goes; 0: never
        std::size_t asks;
        bool compressed;
    };
    const std::vector<Case> cases = {
        {"Retry after the cause is gone", {kAnswerRetry}, 1, 1, true},
        {"Retry twice, then it works", {kAnswerRetry, kAnswerRetry}, 2, 2, true},
        {"Cancel leaves the folder as it was", {kAnswerCancel}, 0, 1, false},
    };
    for (const Case& c : cases) {
        WriteWorkFolder();
        const std::string original = ReadFile(work);
        // A directory under the work file's name blocks its creation, and so makes the compression
        // fail without any change to permissions.
        fs::create_directory(obstacle);  // the temporary file cannot be made
        dialogs->records.clear();
        dialogs->script.clear();
        for (int a : c.answers) dialogs->PushResult(a);
        int asks = 0;
        // The hook runs while the question is being asked, before its answer takes effect. In the
        // second case the obstacle is still there after the first Retry and goes at the second
        // question, so the second Retry succeeds: two questions in all.
        dialogs->onAsk = [&](const ScriptedDialogs::Record& r) {
            if (r.caption == "Compress mail folder" && ++asks == c.clearObstacleAtAsk) {
                fs::remove(obstacle);
            }
        };
        auto window = Open();
        SelectFolder(*window, "Work");
        window->itemPane->SetSelIndex(0);
        window->HandleNotification(kItemPaneId, SortedListBox::kSelectionChanged);
        // The deletion asks before any compression does, so its answer has to go ahead of the ones
        // already queued.
        dialogs->script.push_front(Typed(""));  // the Delete question
        window->HandleCommand(kCmdDeleteItem);
        // Leaving "Work" with a deleted item is what starts the compression and its questions.
        SelectFolder(*window, "Incoming Mail");
        std::size_t questions = 0;
        for (const auto& r : dialogs->records) {
            if (r.caption != "Compress mail folder") continue;
            ++questions;
            EXPECT_EQ(r.text, "Error - unable to compress. Try again?") << c.name;
            EXPECT_EQ(r.buttons, MessageButtons::kRetryCancel) << c.name;
            EXPECT_EQ(r.icon, MessageIcon::kExclamation) << c.name;
        }
        EXPECT_EQ(questions, c.asks) << c.name;
        // The outcome is read from the file itself: changed if the compression worked, byte for
        // byte the same if it was cancelled. The folder is left in either case, and after a cancel
        // the flag stays set, as the deletion is still unwritten.
        EXPECT_EQ(ReadFile(work) != original, c.compressed) << c.name;
        EXPECT_EQ(window->mailFolders->modified, !c.compressed) << c.name;
        EXPECT_EQ(window->mailFolders->CurrentFolder()->title, "Incoming Mail") << c.name;
        // The hook refers to variables of this round of the loop, so it is taken away before they
        // go out of scope.
        dialogs->onAsk = nullptr;
        fs::remove(obstacle);
    }
}

// POP3 replies for a retrieval of the given messages.
std::vector<std::string> PopReplies(const std::vector<std::string>& messages) {
    std::vector<std::string> replies = {"+OK user", "+OK logged in",
                                        "+OK " + std::to_string(messages.size()) + " 100"};
    // The ids are asked for when there is mail to fetch. With an empty mailbox this entry would be
    // out of step and answer the farewell instead.
    if (!messages.empty()) replies.push_back("-ERR no UIDL here");
    for (const std::string& m : messages) {
        // Each message text ends with a line break, so the dot added here stands alone on its
        // line, which is how POP3 marks the end of a message.
        replies.push_back("+OK message follows\r\n" + m + ".");
        replies.push_back("+OK deleted");
    }
    replies.push_back("+OK bye");
    return replies;
}

TEST_F(MailWindowTest, FetchMailShowsItsThreeAnswers) {
    GetSettings().popUser = "joe";
    GetSettings().popPassword = ScramblePassword("secret");
    // No separator line here: these are messages as the server sends them, and the window adds
    // what its folder file needs.
    const std::string ann =
        "From: Ann <ann@a.test>\r\nSubject: hello\r\nDate: Thu, 4 Jan 2024\r\n\r\nhi\r\n";
    const std::string bob =
        "From: bob@b.test\r\nSubject: again\r\nDate: Fri, 5 Jan 2024\r\n\r\nho\r\n";
    struct Case {
        const char* name;
        std::string greeting;
        std::vector<std::string> replies;
        std::string answer;
        bool selectsIncoming;
        bool box = false;  // a failure is a box to read; success goes to the status line
    };
    // The cases differ in the point at which the session goes wrong: at the greeting, at the
    // second message, at the farewell, or not at all. Where something was stored before the
    // failure, the box gives the count as well.
    const std::vector<Case> cases = {
        {"nothing waiting", "+OK ready", PopReplies({}), "You have no mail", false},
        {"a server that refuses", "-ERR not today", {"+OK bye"}, "Error retrieving mail", false,
         true},
        {"two messages", "+OK ready", PopReplies({ann, bob}), "2 mail items retrieved", true},
        // The first message is stored before the second fails: the window must not be left
        // listing one folder while the folder set holds another.
        {"a failure after one message was stored",
         "+OK ready",
         {"+OK user", "+OK logged in", "+OK 2 100", "-ERR no UIDL here",
          "+OK message follows\r\n" + ann + ".", "+OK deleted", "-ERR no such message", "+OK bye"},
         "Error retrieving mail\n1 of 2 messages fetched; the rest stay on the server",
         false,
         true},
        // A QUIT the server refuses deletes nothing: the mail is stored, but not "retrieved".
        {"a refused QUIT",
         "+OK ready",
         {"+OK user", "+OK logged in", "+OK 1 100", "-ERR no UIDL here",
          "+OK message follows\r\n" + ann + ".", "+OK deleted", "-ERR cannot update"},
         "Error retrieving mail\n1 of 1 messages fetched; the server did not delete them, so "
         "they stay on the server",
         false,
         true},
    };
    for (const Case& c : cases) {
        // Every round starts from a fresh folder and a server of its own, because the previous
        // round's messages would otherwise change the lists compared below.
        WriteWorkFolder();
        testing::SinkServer server(c.greeting, c.replies);
        GetSettings().popHost = "127.0.0.1:" + std::to_string(server.Port());
        ResetPop3Server();
        dialogs->records.clear();
        auto window = Open();
        SelectFolder(*window, "Work");
        window->HandleNotification(kFetchButtonId, 0);
        if (c.box) {
            EXPECT_EQ(Asked(), std::vector<std::string>{"Fetch Mail: " + c.answer}) << c.name;
        } else {
            EXPECT_TRUE(Asked().empty()) << c.name;
            EXPECT_EQ(window->statusLine->text().toStdString(), c.answer) << c.name;
        }
        // The highlighted line and the folder loaded behind it are compared with each other, so a
        // fetch that switches one without the other is caught.
        const std::string selected = window->groupPane->GetString(window->groupPane->GetSelIndex());
        EXPECT_EQ(selected, c.selectsIncoming ? "Incoming Mail" : "Work") << c.name;
        EXPECT_EQ(window->mailFolders->CurrentFolder()->title, selected) << c.name;
        if (c.selectsIncoming) {
            // By the dates, not by the weekday names of their texts.
            EXPECT_EQ(ItemLines(*window),
                      (std::vector<std::string>{"Ann\thello\tThu, 4 Jan 2024",
                                                "bob@b.test\tagain\tFri, 5 Jan 2024"}))
                << c.name;
        } else {
            // After anything but success the three items of "Work" are still listed and still held
            // by the folder set, even when a message went into Incoming Mail meanwhile.
            EXPECT_EQ(window->itemPane->Count(), 3) << c.name;
            EXPECT_EQ(window->mailFolders->items.size(), 3u) << c.name;
        }
        // The password goes to the server unscrambled.
        const std::vector<std::string> lines = server.Lines();
        // A server that refuses in its greeting gets no login to look at. Otherwise the second
        // line received is the password command, after the user name.
        if (c.greeting.starts_with("+OK")) {
            ASSERT_GE(lines.size(), 2u) << c.name;
            EXPECT_EQ(lines[1], "PASS secret") << c.name;
        }
        // The window goes before its files, so it cannot write to a directory that is being
        // emptied for the next round.
        window.reset();
        for (const auto& entry : fs::directory_iterator(mailDir.Path())) fs::remove(entry.path());
    }
}

TEST_F(MailWindowTest, FetchWritesTheLeftFolderFirstAndACancelStopsIt) {
    WriteWorkFolder();
    testing::SinkServer server("+OK ready", PopReplies({}));
    GetSettings().popHost = "127.0.0.1:" + std::to_string(server.Port());
    auto window = Open();
    SelectFolder(*window, "Work");
    // A deletion leaves "Work" with unwritten changes; without it the fetch would have nothing to
    // write first and no question could come up.
    dialogs->PushResult(kAnswerOk);
    window->HandleCommand(kCmdDeleteItem);

    // The folder cannot be written and the user cancels: no fetch.
    const std::string obstacle = mailDir.Path() + "WORK.MFL.new";
    fs::create_directory(obstacle);
    dialogs->records.clear();
    dialogs->PushResult(kAnswerCancel);
    window->HandleCommand(kCmdFetchMail);
    EXPECT_EQ(Asked(), std::vector<std::string>{
                           "Compress mail folder: Error - unable to compress. Try again?"});
    // Cancelling stops the command before a single line is sent, so the same scripted server is
    // still unused for the second try.
    EXPECT_TRUE(server.Lines().empty());

    // Once it can be written, the fetch writes it first.
    fs::remove(obstacle);
    dialogs->records.clear();
    window->HandleCommand(kCmdFetchMail);
    EXPECT_TRUE(Asked().empty());
    EXPECT_EQ(window->statusLine->text().toStdString(), "You have no mail");
    // The deleted message is gone from the file although the user never chose another folder: the
    // fetch itself had it written.
    EXPECT_EQ(ReadFile(mailDir.Path() + "WORK.MFL").find("first"), std::string::npos);
}

TEST_F(MailWindowTest, InsertAndDeleteFolders) {
    auto window = Open();
    struct Case {
        const char* title;
        std::string asked;  // empty: made
    };
    // The cases build on each other in one window: the second "Work" is refused because the first
    // case made it.
    const std::vector<Case> cases = {
        {"Work", ""},
        {"Incoming Mail", "Insert Folder: A folder with that title already exists"},
        {"incoming mail", ""},  // another title, by its capitals
        {"Work", "Insert Folder: A folder with that title already exists"},
    };
    for (const Case& c : cases) {
        dialogs->records.clear();
        dialogs->Push(Typed(c.title));
        // The Insert key makes a folder while the focus is in the folder list, so the focus is set
        // again before every try.
        window->groupPane->setFocus();
        window->HandleCommand(kKeyInsert);
        ASSERT_FALSE(dialogs->records.empty());
        EXPECT_EQ(dialogs->records[0].caption, "Insert folder");
        EXPECT_EQ(dialogs->records[0].prompt, "Title");
        EXPECT_EQ(dialogs->records[0].maxLength, 80);
        if (c.asked.empty()) {
            // A single record means that the title was asked for and no complaint followed. The
            // new folder is then both highlighted and current.
            EXPECT_EQ(dialogs->records.size(), 1u) << c.title;
            EXPECT_EQ(window->groupPane->GetString(window->groupPane->GetSelIndex()), c.title);
            EXPECT_EQ(window->mailFolders->CurrentFolder()->title, c.title);
        } else {
            ASSERT_EQ(dialogs->records.size(), 2u) << c.title;
            EXPECT_EQ(dialogs->records[1].caption + ": " + dialogs->records[1].text, c.asked);
        }
    }
    // Capitals sort before small letters here, so "incoming mail" comes after "Work" and not next
    // to the folder it resembles.
    EXPECT_EQ(window->groupPane->Strings(),
              (std::vector<std::string>{"Incoming Mail", "Work", "incoming mail"}));
    // Insert with the focus in the item list does nothing.
    dialogs->records.clear();
    window->itemPane->setFocus();
    window->HandleCommand(kKeyInsert);
    EXPECT_TRUE(dialogs->records.empty());

    // Delete folder: the line and the file go, the next folder is selected.
    window->groupPane->SetSelIndex(1);
    window->HandleNotification(kGroupPaneId, SortedListBox::kSelectionChanged);
    // The path is taken while the folder is still current; after the deletion the same call would
    // name the folder that follows it.
    const std::string file = window->mailFolders->FolderPath(*window->mailFolders->CurrentFolder());
    dialogs->PushResult(kAnswerOk);
    window->HandleCommand(kCmdDeleteFolder);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(window->groupPane->Strings(),
              (std::vector<std::string>{"Incoming Mail", "incoming mail"}));
    // The index is again 1, but the line there is now "incoming mail", which moved up when "Work"
    // went.
    EXPECT_EQ(window->groupPane->GetSelIndex(), 1);
    EXPECT_EQ(window->mailFolders->CurrentFolder()->title, "incoming mail");
}

TEST_F(MailWindowTest, AFailedFolderDeletionLeavesTheListAsTheDiskIs) {
    WriteWorkFolder();
    auto window = Open();
    SelectFolder(*window, "Work");
    // The file goes behind the program's back, so deleting it fails.
    fs::remove(mailDir.Path() + "WORK.MFL");
    window->groupPane->setFocus();
    dialogs->PushResult(kAnswerOk);
    window->HandleCommand(kKeyDelete);
    EXPECT_EQ(Asked(), (std::vector<std::string>{"Delete Folder: Delete the folder named \"Work\"",
                                                 "Delete Folder: Unable to delete folder"}));
    EXPECT_EQ(dialogs->records[1].icon, MessageIcon::kExclamation);
    EXPECT_EQ(window->groupPane->Strings(), std::vector<std::string>{"Incoming Mail"});
    // The folder set is checked as well as the visible list. If one kept the lost folder, the line
    // numbers of the two would no longer match.
    ASSERT_EQ(window->mailFolders->folders.size(), 1u);
    EXPECT_EQ(window->mailFolders->folders[0].title, "Incoming Mail");
}

TEST_F(MailWindowTest, SaveAndAppendTheShownItem) {
    WriteWorkFolder();
    auto window = Open();
    SelectFolder(*window, "Work");
    const std::string saved = mailDir.Path() + "saved.txt";
    dialogs->Push(Typed(saved));
    window->HandleCommand(kCmdSaveToFile);  // fetches the selected item first
    const std::string once = ReadFile(saved);
    // The selected item is the first by date, so bob's message is the one saved although nothing
    // was opened in the viewer.
    EXPECT_NE(once.find("Subject: first\r\n"), std::string::npos);
    EXPECT_NE(once.find("\r\none\r\n"), std::string::npos);
    dialogs->Push(Typed(saved));
    window->HandleCommand(kCmdAppendToFile);
    // Appending adds the same text once more and nothing between the copies, so the file is
    // exactly the first save twice over.
    EXPECT_EQ(ReadFile(saved), once + once);
    EXPECT_EQ(GetViewState().lastFileName, saved);

    dialogs->records.clear();
    // No file of this name exists. Append reports the failure in a box, which is the second record
    // after the file dialog.
    dialogs->Push(Typed(mailDir.Path() + "none"));
    window->HandleCommand(kCmdAppendToFile);
    ASSERT_EQ(dialogs->records.size(), 2u);
    EXPECT_EQ(dialogs->records[0].text, saved);  // the name chosen last is offered
    EXPECT_EQ(dialogs->records[1].caption + ": " + dialogs->records[1].text,
              "Append article: Error appending to file");
}

TEST_F(MailWindowTest, ReplyMailAndForwardOpenTheMailDialogOnTheItem) {
    WriteWorkFolder();
    auto window = Open();
    SelectFolder(*window, "Work");
    struct Seen {
        std::string to, subject, cc, body;
    };
    std::vector<Seen> seen;
    // Copies the fields before the dialog is rejected, since they can be read just as long as it
    // lives. The values are pushed in the order in which the struct declares them.
    SetModalDriverForTest([&seen](QDialog& d) {
        auto& mail = static_cast<MailDialog&>(d);
        seen.push_back({mail.FieldText(kMailToId), mail.FieldText(kMailSubjectId),
                        mail.FieldText(kMailCcId), mail.Body()->toPlainText().toStdString()});
        mail.reject();
    });
    // Four requests, by two buttons, a menu command and a key, fill the records in this order:
    // reply, new mail, forward, reply.
    window->HandleNotification(kReplyButtonId, 0);
    window->HandleNotification(kMailButtonId, 0);
    window->HandleCommand(kCmdForward);
    window->HandleCommand(kKeyCtrlR);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].to, "bob@b.test");
    EXPECT_EQ(seen[0].subject, "Re: first");
    EXPECT_EQ(seen[0].cc, "joe@example.test");
    // The line break before the mark shows that the quoted text begins a line of its own, after
    // whatever introduces it.
    EXPECT_NE(seen[0].body.find("\n>one"), std::string::npos);
    EXPECT_EQ(seen[1].body, "");
    EXPECT_EQ(seen[2].to, "joe@example.test");
    EXPECT_EQ(seen[2].subject, "first");
    // The forwarding line has to open the body; `rfind` from 0 does not accept it further down.
    EXPECT_EQ(seen[2].body.rfind("--- Forwarded message follows ---", 0), 0u);
    EXPECT_EQ(seen[3].subject, "Re: first");
}

// Questions that keep the user's work: Incoming Mail is never deleted, a deleted item
// stays deleted after the window is gone, and a declined compression is not asked again.
TEST_F(MailWindowTest, DeletionsAndQuestionsKeepTheUsersMail) {
    WriteWorkFolder();
    {
        auto window = Open();
        SelectFolder(*window, "Incoming Mail");
        dialogs->records.clear();
        // The queued OK would confirm a deletion if that were asked. The command refuses with a
        // notice instead, and the folder is still found afterwards.
        dialogs->PushResult(kAnswerOk);  // would be the delete question
        window->HandleCommand(kCmdDeleteFolder);
        EXPECT_EQ(Asked(), std::vector<std::string>{"Delete Folder: Incoming Mail receives the "
                                                    "fetched mail and cannot be deleted"});
        EXPECT_NE(window->mailFolders->IncomingIndex(), -1);
        // Whatever is left of the script is dropped here, so a stray OK cannot answer a later
        // question.
        dialogs->script.clear();

        SelectFolder(*window, "Work");
        window->itemPane->SetSelIndex(0);
        window->HandleNotification(kItemPaneId, SortedListBox::kSelectionChanged);
        dialogs->PushResult(kAnswerOk);
        window->HandleCommand(kCmdDeleteItem);
        // The window is destroyed at the end of this block with the deletion still unwritten and
        // no other folder chosen. The two items counted later show that closing writes it too.
        EXPECT_TRUE(window->mailFolders->modified);
    }
    auto again = Open();
    SelectFolder(*again, "Work");
    again->LoadItems(true);
    EXPECT_EQ(again->itemPane->Count(), 2);

    // The work file cannot be made: the first failure asks, later ones do not.
    fs::create_directory(mailDir.Path() + "WORK.MFL.new");
    again->itemPane->SetSelIndex(0);
    again->HandleNotification(kItemPaneId, SortedListBox::kSelectionChanged);
    dialogs->PushResult(kAnswerOk);
    again->HandleCommand(kCmdDeleteItem);
    dialogs->records.clear();
    // One Cancel serves the three folder changes that follow. The first leaves "Work" and asks,
    // the second comes back to it, and the third leaves it again without asking.
    dialogs->PushResult(kAnswerCancel);
    SelectFolder(*again, "Incoming Mail");
    SelectFolder(*again, "Work");
    SelectFolder(*again, "Incoming Mail");
    std::size_t asked = 0;
    // Other records may be among these, so only the compression questions are added up.
    for (const auto& r : dialogs->records) asked += r.caption == "Compress mail folder" ? 1 : 0;
    EXPECT_EQ(asked, 1u);
    fs::remove(mailDir.Path() + "WORK.MFL.new");
}

// A folder file with lines before its first message: its mail is listed all the same, and
// the user is told once where the file is damaged.
TEST_F(MailWindowTest, ADamagedFolderShowsItsMailAndSaysWhere) {
    WriteFile(mailDir.Path() + "WORK.MFL",
              "/title Work\r\n\r\ncut off\r\n" + Message("ann@a.test", "Tue", "kept", "two"));
    auto window = Open();
    SelectFolder(*window, "Work");
    EXPECT_EQ(ItemLines(*window), std::vector<std::string>{"ann@a.test\tkept\tTue"});
    EXPECT_EQ(Asked(), std::vector<std::string>{
                           "Mail folder: The folder \"Work\" (WORK.MFL) is damaged at byte 15, "
                           "line 3: the lines from there to its first message belong to no "
                           "message. They are not listed and are kept in the file as they are."});
    EXPECT_EQ(dialogs->records[0].icon, MessageIcon::kExclamation);
    SelectFolder(*window, "Incoming Mail");
    SelectFolder(*window, "Work");
    // The folder was left and opened again, yet the count of dialogs is unchanged: the warning is
    // not repeated on a second visit in the same window.
    EXPECT_EQ(dialogs->records.size(), 1u);
    EXPECT_EQ(window->itemPane->Count(), 1);
}

// Move to folder and Copy to folder, from the menu and from the item list's context menu:
// the user picks one of the other folders; the message reaches the target's file before it
// leaves the source, and leaves the source's file when the folder is left.
class TransferTest : public MailWindowTest {
protected:
    // The base set-up comes first because the mail directory and dialogs are used here. The folder
    // files have to be on disk before the window opens and reads them, and activation brings the
    // menu to life.
    void SetUp() override {
        MailWindowTest::SetUp();
        WriteWorkFolder();
        WriteFile(mailDir.Path() + "ARCH.MFL", "/title Archive\r\n");
        window = Open();
        window->Activated();
        SelectFolder(*window, "Work");
    }
    void SelectItem(int line) {
        window->itemPane->SetSelIndex(line);
        window->HandleNotification(kItemPaneId, SortedListBox::kSelectionChanged);
    }
    // The files are read anew at every call, so these show what is on disk at that moment and not
    // what the window holds.
    std::string Archive() const { return ReadFile(mailDir.Path() + "ARCH.MFL"); }
    std::string Work() const { return ReadFile(mailDir.Path() + "WORK.MFL"); }

    // Built with the same values as the messages in "Work", so a transferred message can be
    // compared byte for byte, separator line included.
    const std::string first = Message("bob@b.test", "Mon, 1 Jan 2024", "first", "one");
    const std::string second = Message("ann@a.test", "Tue, 2 Jan 2024", "second", "two");
    // Declared in the derived class, the window is destroyed before the menu in the base that it
    // was given.
    std::unique_ptr<MailWindow> window;
};

TEST_F(TransferTest, CopyAndMoveThroughTheMenu) {
    const std::string workBefore = Work();
    SelectItem(0);
    EXPECT_TRUE(menu->IsEnabled(kCmdCopyItem));
    EXPECT_TRUE(menu->IsEnabled(kCmdMoveItem));
    dialogs->Push(Typed("Archive"));
    window->HandleCommand(kCmdCopyItem);
    ASSERT_EQ(dialogs->records.size(), 1u);
    // This refers to an element of the record list and must not be used once the records are
    // cleared for the move below.
    const ScriptedDialogs::Record& asked = dialogs->records[0];
    EXPECT_EQ(asked.kind, ScriptedDialogs::Record::Kind::kChoice);
    EXPECT_EQ(asked.caption, "Copy to Folder");
    EXPECT_EQ(asked.prompt, "Folder");
    // The other folders, not the one the item is in.
    EXPECT_EQ(asked.choices, (std::vector<std::string>{"Archive", "Incoming Mail"}));
    // The message goes in behind the title line just as it was stored. The target's file has it as
    // soon as the command returns, with no folder change needed.
    EXPECT_EQ(Archive(), "/title Archive\r\n" + first);
    EXPECT_EQ(Work(), workBefore);
    EXPECT_EQ(window->itemPane->Count(), 3);
    // A copy takes nothing from the source, so there is nothing to write when that folder is left.
    EXPECT_FALSE(window->mailFolders->modified);
    EXPECT_EQ(window->statusLine->text().toStdString(), "  Copied to Archive");

    dialogs->records.clear();
    SelectItem(1);
    dialogs->Push(Typed("Archive"));
    window->HandleCommand(kCmdMoveItem);
    EXPECT_EQ(dialogs->records.at(0).caption, "Move to Folder");
    // The moved message is added after the copied one; the target keeps the order of arrival, not
    // of dates.
    EXPECT_EQ(Archive(), "/title Archive\r\n" + first + second);
    EXPECT_EQ(ItemLines(*window), (std::vector<std::string>{"bob@b.test\tfirst\tMon, 1 Jan 2024",
                                                            "cat@c.test\tthird\tWed, 3 Jan 2024"}));
    EXPECT_EQ(window->itemPane->GetSelIndex(), 1);  // the next item
    // Gone from the source's file as a deleted item goes: when the folder is left.
    EXPECT_EQ(Work(), workBefore);
    // Opening "Archive" leaves "Work" and so triggers the rewrite that drops the moved message.
    SelectFolder(*window, "Archive");
    EXPECT_EQ(Work().find("second"), std::string::npos);
    EXPECT_NE(Work().find("third"), std::string::npos);
    EXPECT_EQ(window->itemPane->Count(), 2);

    // A cancelled choice does nothing.
    dialogs->records.clear();
    SelectItem(0);
    // No answer is queued, so the choice counts as cancelled. The one record proves that the user
    // was asked and that no error followed.
    window->HandleCommand(kCmdMoveItem);
    EXPECT_EQ(dialogs->records.size(), 1u);
    EXPECT_EQ(window->itemPane->Count(), 2);
    EXPECT_FALSE(window->mailFolders->modified);
}

TEST_F(TransferTest, AFolderThatCannotBeWrittenKeepsTheItem) {
    const std::string workBefore = Work();
    // The target's file goes while the window still lists the folder, so it can be chosen but not
    // written to.
    fs::remove(mailDir.Path() + "ARCH.MFL");
    SelectItem(1);
    dialogs->Push(Typed("Archive"));
    window->HandleCommand(kCmdMoveItem);
    // The first entry is the choice, which has a prompt and no text, hence nothing after its
    // caption. The second is the failure.
    EXPECT_EQ(Asked(),
              (std::vector<std::string>{
                  "Move to Folder: ",
                  "Move to Folder: Unable to move the item to the folder named \"Archive\""}));
    EXPECT_EQ(dialogs->records[1].icon, MessageIcon::kExclamation);
    EXPECT_EQ(window->itemPane->Count(), 3);
    EXPECT_FALSE(window->mailFolders->modified);
    // Leaving the folder would write out a removal if one had been noted. The file stays as it
    // was, so the failed move did not cost the message.
    SelectFolder(*window, "Incoming Mail");
    EXPECT_EQ(Work(), workBefore);
    EXPECT_FALSE(fs::exists(mailDir.Path() + "ARCH.MFL"));
}

TEST_F(TransferTest, GrayedWithoutAnItemOrAnotherFolder) {
    SelectFolder(*window, "Incoming Mail");  // no items
    EXPECT_FALSE(menu->IsEnabled(kCmdMoveItem));
    EXPECT_FALSE(menu->IsEnabled(kCmdCopyItem));
    dialogs->records.clear();
    window->HandleCommand(kCmdMoveItem);  // asked anyway, by a key or a script
    EXPECT_TRUE(dialogs->records.empty());

    // Only one folder: an item, but nowhere to put it.
    window.reset();
    fs::remove(mailDir.Path() + "ARCH.MFL");
    for (const auto& entry : fs::directory_iterator(mailDir.Path())) {
        if (entry.path().filename() != "WORK.MFL") fs::remove(entry.path());
    }
    // The one remaining file takes the title "Incoming Mail". Under another title, the start would
    // add an incoming folder, and there would again be two to choose from.
    WriteFile(mailDir.Path() + "WORK.MFL", "/title Incoming Mail\r\n" + first);
    window = Open();
    window->Activated();
    SelectFolder(*window, "Incoming Mail");
    ASSERT_NE(window->mailFolders->CurrentItem(), nullptr);
    // Reply needs no more than an item, so its being enabled shows that the two commands below are
    // gray for want of a target folder.
    EXPECT_TRUE(menu->IsEnabled(kCmdReply));
    EXPECT_FALSE(menu->IsEnabled(kCmdMoveItem));
    EXPECT_FALSE(menu->IsEnabled(kCmdCopyItem));
    // The context menu is built on its own, without a click, to see that it follows the same rule
    // as the main menu.
    std::unique_ptr<QMenu> context = window->MakeItemMenu();
    for (QAction* action : context->actions()) EXPECT_FALSE(action->isEnabled());
}

TEST_F(TransferTest, TheContextMenuMovesTheItemUnderThePointer) {
    SelectItem(0);
    const QRect row = window->itemPane->visualRect(window->itemPane->model()->index(2, 0));
    std::vector<std::string> offered;
    // The popup is answered once it is up: its Move entry is chosen.
    QTimer::singleShot(0, [&offered] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (popup == nullptr) return;
        for (QAction* action : popup->actions()) offered.push_back(action->text().toStdString());
        // `value(0)` gives null for an empty menu instead of failing, which the check before the
        // trigger relies on.
        QAction* move = popup->actions().value(0);
        // The popup is closed before the entry is triggered, so the folder question that follows
        // does not come up underneath an open menu.
        popup->close();
        if (move != nullptr) move->trigger();
    });
    dialogs->Push(Typed("Archive"));
    // The event carries the point twice: relative to the viewport, to find the row, and on the
    // screen, to place the popup.
    QContextMenuEvent click(QContextMenuEvent::Mouse, row.center(),
                            window->itemPane->viewport()->mapToGlobal(row.center()));
    QApplication::sendEvent(window->itemPane->viewport(), &click);
    EXPECT_EQ(offered, (std::vector<std::string>{"&Move to folder...", "&Copy to folder..."}));
    // The third message has moved although the first was selected before the click.
    EXPECT_EQ(Archive(),
              "/title Archive\r\n" + Message("cat@c.test", "Wed, 3 Jan 2024", "third", "three"));
    EXPECT_EQ(window->itemPane->Count(), 2);
    EXPECT_TRUE(window->mailFolders->modified);
}

}  // namespace
}  // namespace norvane

namespace norvane {
namespace {

// A mail dragged from the item list and dropped on a folder's line moves there, as Move to
// folder would; the item list, the folder it came from and the status line follow.
TEST_F(TransferTest, AMailDroppedOnAFolderMovesThere) {
    SelectItem(2);
    const int archiveLine = window->groupPane->FindExact("Archive");
    ASSERT_GE(archiveLine, 0);
    const QRect target =
        window->groupPane->visualRect(window->groupPane->model()->index(archiveLine, 0));
    auto* data = new QMimeData;
    // The dragged data is plain text: the id of the list it comes from, a space, and the line
    // number, here 2.
    data->setData(SortedListBox::kDragFormat,
                  QByteArray::number(kItemPaneId) + ' ' + QByteArray::number(2));
    // A drop is preceded by an enter event, as in a real drag, and Qt delivers the drop to the
    // widget that accepted the enter. The accepted state is therefore checked first.
    QDragEnterEvent enter(target.center(), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window->groupPane->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(target.center()), Qt::MoveAction, data, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(window->groupPane->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(Archive(),
              "/title Archive\r\n" + Message("cat@c.test", "Wed, 3 Jan 2024", "third", "three"));
    // No dialog is scripted here: the line under the pointer names the folder, so the choice that
    // the menu command asks for falls away.
    EXPECT_EQ(window->itemPane->Count(), 2);
    EXPECT_TRUE(window->mailFolders->modified);
    EXPECT_EQ(window->statusLine->text().toStdString(), "  Moved to Archive");
    // The events do not own the data, so the test frees it, after both have been delivered.
    delete data;
}

TEST_F(MailWindowTest, TheListsAreNamedForAScreenReaderAndAMailWithoutSenderSaysSo) {
    // The separator has two spaces because the sender between them is empty, and there is no From
    // header to fall back on. There is no Date header either, so the listed date comes from the
    // separator.
    WriteFile(mailDir.Path() + "WORK.MFL",
              "/title Work\r\nFrom  Mon, 1 Jan 2024\r\nSubject: anon\r\n\r\nbody\r\n");
    auto window = Open();
    EXPECT_EQ(window->groupPane->accessibleName(), "Folders");
    EXPECT_EQ(window->itemPane->accessibleName(), "Mail items");
    SelectFolder(*window, "Work");
    ASSERT_EQ(window->itemPane->Count(), 1);
    EXPECT_EQ(window->itemPane->GetString(0), "(no sender)\tanon\tMon, 1 Jan 2024");
    ASSERT_NE(window->itemPane->Row(0), nullptr);
    EXPECT_EQ(window->itemPane->Row(0)->from, "(no sender)");
}

}  // namespace
}  // namespace norvane
