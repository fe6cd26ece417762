// The Mail and Post dialogs as widgets: what they are filled with, reflow in the real body
// editor, the selection kept across the focus, the status line, the close rules, the body
// file, and sending and posting against scripted servers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/text.h"

#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <algorithm>

#include "compose_sink_server.h"
#include "compose_test_support.h"
#include "message/article_text.h"
#include "ui/article_viewer.h"
#include "ui/compose_entry.h"
#include "ui/compose_fill.h"
#include "ui/compose_layouts.h"
#include "ui/mail_dialog.h"
#include "ui/news_settings.h"
#include "ui/post_dialog.h"

namespace norvane {
namespace {

using testing::ReadFile;

// Drives the mail and post dialogs through their widgets and checks what they fill in, ask, write
// and send. The fixture supplies a fake for the message boxes, which takes queued answers and
// records what was asked, and a mail directory for the test. Where the modal run matters, a driver
// is installed with SetModalDriverForTest before Execute(), which lets it act inside the run and
// then returns how the dialog ended; other tests call Send() or Post() directly. Settings are
// shared by the process, so servers and paths are set there before the dialog or session uses
// them.
std::string Repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// The fields and the text lines are filled separately, because the dialogs use both: recipients,
// subject and references come from the fields, while a quote is built from the lines, headers
// included. The Message-ID differs from the one in the references, so a follow-up's chain of two
// can be checked for its order.
ArticleText SampleArticle() {
    ArticleText article;
    article.from = "Ann Other <ann@elsewhere.test>";
    article.subject = "Hello";
    article.messageId = "<1@elsewhere.test>";
    article.newsgroups = "demo.test";
    article.references = "<0@elsewhere.test>";
    article.keywords = "greeting";
    for (const char* l : {"From: Ann Other <ann@elsewhere.test>", "Subject: Hello", "", "hi"}) {
        article.AddTextLine(l);
    }
    return article;
}

// Goes through the document's blocks, since a line that is merely wrapped on the screen stays one
// block. A further entry therefore means that a real line break was put into the text.
std::vector<std::string> Blocks(const QPlainTextEdit& editor) {
    std::vector<std::string> blocks;
    for (QTextBlock b = editor.document()->begin(); b.isValid(); b = b.next()) {
        blocks.push_back(b.text().toStdString());
    }
    return blocks;
}

class ComposeDialogTest : public testing::ComposeTest {};

TEST_F(ComposeDialogTest, MailDialogIsFilledFromItsSource) {
    const ArticleText article = SampleArticle();
    struct Case {
        MailMode mode;
        const char* to;
        const char* subject;
        const char* cc;
        QuoteStyle body;
        // False for kMail, which takes the recipient and subject from the article but leaves the
        // body empty.
        bool hasBody;
    };
    // Forwarding turns the addressing round: To gets the user's own address, Cc stays empty, and
    // the subject keeps its wording without "Re: ".
    const Case cases[] = {
        {MailMode::kMail, "Ann Other <ann@elsewhere.test>", "Re: Hello", "joe@example.test",
         QuoteStyle::kQuote, false},
        {MailMode::kReply, "Ann Other <ann@elsewhere.test>", "Re: Hello", "joe@example.test",
         QuoteStyle::kQuote, true},
        {MailMode::kForward, "joe@example.test", "Hello", "", QuoteStyle::kForward, true},
    };
    for (const Case& c : cases) {
        MailDialog dialog(nullptr, "MAIL_DLG", c.mode, &article);
        EXPECT_EQ(dialog.windowTitle(), "Mail Article");
        EXPECT_EQ(dialog.FieldText(kMailToId), c.to);
        EXPECT_EQ(dialog.FieldText(kMailSubjectId), c.subject);
        EXPECT_EQ(dialog.FieldText(kMailCcId), c.cc);
        EXPECT_FALSE(dialog.Field(kMailToId)->isReadOnly());
        std::string expected = c.hasBody ? QuoteBody(c.body, article) : "";
        // The editor holds the lines; its text joins them with line breaks.
        std::string shown = dialog.Body()->toPlainText().toStdString();
        // QuoteBody ends its lines with CR LF while toPlainText() joins them with a bare LF, so
        // "a\nb" is turned into "a\r\nb" before the two are compared.
        std::string crlf;
        for (char ch : shown) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        EXPECT_EQ(crlf, expected);
        // The caret starts above the quote, so what the user types first goes on top of it.
        EXPECT_EQ(dialog.Body()->textCursor().position(), 0);
    }
    // No source: an empty article.
    MailDialog none(nullptr, "Mail_dlg", MailMode::kReply, nullptr);
    // The prefix is put before the empty subject as well, which gives "Re: " with its blank. Cc is
    // still filled, because it does not come from the article.
    EXPECT_EQ(none.FieldText(kMailSubjectId), "Re: ");
    EXPECT_EQ(none.FieldText(kMailCcId), "joe@example.test");
}

TEST_F(ComposeDialogTest, PostDialogIsFilledFromTheNewsSession) {
    // A null connection is enough here, since filling the dialog reads the session's fields and
    // needs no network.
    NewsSession session(nullptr);
    session.articleText = SampleArticle();
    // The session holds an article, yet a new posting takes neither its groups nor its subject;
    // the follow-up below takes both.
    PostDialog fresh(nullptr, "Post_dlg", PostMode::kNewArticle, session);
    EXPECT_EQ(fresh.windowTitle(), "Post Article");
    EXPECT_EQ(fresh.FieldText(kPostNewsgroupsId), "");  // no current group
    EXPECT_EQ(fresh.FieldText(kPostSubjectId), "");
    EXPECT_TRUE(fresh.Body()->toPlainText().isEmpty());

    PostDialog follow(nullptr, "post_dlg", PostMode::kFollowUp, session);
    EXPECT_EQ(follow.FieldText(kPostNewsgroupsId), "demo.test");
    EXPECT_EQ(follow.FieldText(kPostSubjectId), "Re: Hello");
    EXPECT_EQ(follow.FieldText(kPostKeywordsId), "greeting");
    // The attribution line comes first, then the article's lines marked with ">", beginning with
    // its From header.
    EXPECT_TRUE(follow.Body()->toPlainText().startsWith(
        "In article <1@elsewhere.test> Ann Other <ann@elsewhere.test> writes:\n>From:"));
}

TEST_F(ComposeDialogTest, TabGoesThroughTheFieldsIntoTheTextAndThenToTheButtons) {
    const ArticleText article = SampleArticle();
    NewsSession session(nullptr);
    // Notes the focused widget before each Tab, so entry 0 is the starting field. Ten stops are
    // more than the six of the mail dialog and the eight of the post dialog, which shows that the
    // focus comes round to the start again.
    auto order = [](ComposeDialog& dialog, QWidget* first) {
        dialog.show();
        dialog.activateWindow();
        // Focus belongs to the active window. Without this wait focusWidget() could still be null,
        // and the key click would have no target.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
        first->setFocus();
        std::vector<QWidget*> visited;
        for (int i = 0; i < 10; ++i) {
            visited.push_back(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        return visited;
    };
    MailDialog mail(nullptr, "Mail_dlg", MailMode::kReply, &article);
    // The body stands in the middle of the cycle, so Tab has to leave the editor and not insert a
    // tab character there.
    const std::vector<QWidget*> mailCycle = {mail.Field(kMailToId), mail.Field(kMailSubjectId),
                                             mail.Field(kMailCcId), mail.Body(),
                                             mail.Button(kMailSendId),
                                             mail.Button(kMailCancelId)};
    std::vector<QWidget*> visited = order(mail, mail.Field(kMailToId));
    for (std::size_t i = 0; i < visited.size(); ++i) {
        // The remainder folds the ten stops onto the cycle: stop 7 is compared with entry 1, the
        // Subject.
        EXPECT_EQ(visited[i], mailCycle[i % mailCycle.size()]) << "mail, stop " << i;
    }
    // Hidden before the post dialog is shown, so that it does not compete for the active window.
    mail.hide();

    PostDialog post(nullptr, "Post_dlg", PostMode::kNewArticle, session);
    const std::vector<QWidget*> postCycle = {
        post.Field(kPostNewsgroupsId), post.Field(kPostSubjectId),
        post.Field(kPostKeywordsId),   post.Field(kPostSummaryId),
        post.Field(kPostDistributionId), post.Body(),
        post.Button(kPostPostId),      post.Button(kPostCancelId)};
    visited = order(post, post.Field(kPostNewsgroupsId));
    for (std::size_t i = 0; i < visited.size(); ++i) {
        EXPECT_EQ(visited[i], postCycle[i % postCycle.size()]) << "post, stop " << i;
    }
    post.hide();
}

TEST_F(ComposeDialogTest, AnUnknownLayoutEndsAtOnceAsCancelled) {
    MailDialog dialog(nullptr, "NO_SUCH_DLG", MailMode::kMail, nullptr);
    // A layout name that is not found does not stop the constructor. The failure shows here, and
    // the caller gets the same answer as when the user cancels.
    EXPECT_EQ(dialog.Execute(), kAnswerCancel);
}

TEST_F(ComposeDialogTest, BodyEditorHasTheViewerFontAndFillsTheClientArea) {
    // The second value of the description is the height, and its -15 comes out as a pixel size of
    // 15. The font must be created before the dialog, which takes the viewer font as it stands
    // when the body is built.
    GetViewerFontState().fontDescription = ParseViewerFont("DejaVu Sans Mono,-15,0,0,0,700");
    CreateViewerFont();
    MailDialog dialog(nullptr, "Mail_dlg", MailMode::kMail, nullptr);
    EXPECT_EQ(dialog.Body()->font().family(), GetViewerFonts().viewerFont.family());
    EXPECT_EQ(dialog.Body()->font().pixelSize(), 15);
    // The body's top edge is fixed by the header fields above it. Resizing must keep that edge and
    // give the body the remaining height, 700 - top, and the full width of 900.
    const int top = dialog.Body()->y();
    EXPECT_GT(top, dialog.Field(kMailCcId)->geometry().bottom());
    dialog.resize(900, 700);
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(dialog.Body()->geometry(), QRect(0, top, dialog.width(), dialog.height() - top));
}

TEST_F(ComposeDialogTest, ATextFileDroppedOnTheBodyIsWrittenInWhereItFalls) {
    const std::string text = mailDir.Path() + "note.txt";
    const std::string binary = mailDir.Path() + "picture.bin";
    {
        // Both files live in an inner block, whose end closes them, so their bytes are on disk
        // before the drop reads them.
        QFile file(QString::fromStdString(text));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The literal is split before the "e" because a hex escape takes in the hex digits that
        // follow it, and "e" is one of them.
        file.write("line one\r\nzwei Gr\xc3\xbc\xc3\x9f" "e\r\n");
        QFile other(QString::fromStdString(binary));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        // The length is given because the zero bytes would otherwise end the string: one byte, the
        // three letters and three zeros make 7.
        other.write(QByteArray("\x89PNG\0\0\0", 7));
    }
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> blocks;
    };
    // The drop falls after "Hello ", so the file's first line joins that text. Its CR LF pairs
    // become single line breaks, and the last one leaves "there" on a line of its own.
    const Case cases[] = {
        {"a text file's lines at the drop place", text,
         {"Hello line one", "zwei Grüße", "there"}},
        {"a binary file is not text", binary, {"Hello there"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MailDialog dialog(nullptr, "Mail_dlg", MailMode::kMail, nullptr);
        dialog.resize(600, 400);
        dialog.show();
        QPlainTextEdit& body = *dialog.Body();
        body.setPlainText(QStringLiteral("Hello there"));
        QTextCursor cursor = body.textCursor();
        // Position 6 is just before the "t" of "there". The cursor's rectangle turns it into the
        // point where the drop falls.
        cursor.setPosition(6);
        const QPoint where = body.cursorRect(cursor).center();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(c.file))});
        // The enter event goes first, as in a real drag. Both events are sent to the viewport,
        // which is the widget in a scroll area that receives them.
        QDragEnterEvent enter(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(body.viewport(), &enter);
        QDropEvent drop(QPointF(where), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(body.viewport(), &drop);
        EXPECT_EQ(Blocks(body), c.blocks);
    }
}

TEST_F(ComposeDialogTest, TypingPastColumn79ReflowsInTheEditor) {
    MailDialog dialog(nullptr, "Mail_dlg", MailMode::kMail, nullptr);
    dialog.show();
    QPlainTextEdit* body = dialog.Body();
    body->setFocus();

    // A word without blanks breaks hard after 79; the caret stays at the end of the text.
    QTest::keyClicks(body, QString(85, 'a'));
    // 85 letters make a full line of 79 and a rest of 6.
    EXPECT_EQ(Blocks(*body), (std::vector<std::string>{Repeat('a', 79), Repeat('a', 6)}));
    // The line break counts as one position, so the end of the text is at 79 + 1 + 6 = 86.
    EXPECT_EQ(body->textCursor().position(), 79 + 1 + 6);

    // Typing into the first line of a paragraph pushes its last word into the next line;
    // the empty line below stops the reflow, and the caret stays after the typed letters.
    body->setPlainText(QString::fromStdString(Repeat('w', 70) + " " + Repeat('v', 7) + " \n" +
                                              "next line\n\nafter"));
    QTextCursor at = body->textCursor();
    // The first line is full: 70 letters, a blank, 7 letters and a blank make 79. The "x" typed at
    // position 3 makes it 80, so the last word moves down; that leaves 72, and the "y" fits
    // without another reflow.
    at.setPosition(3);
    body->setTextCursor(at);
    QTest::keyClicks(body, "xy");
    EXPECT_EQ(Blocks(*body),
              (std::vector<std::string>{"www" + std::string("xy") + Repeat('w', 67) + " ",
                                        Repeat('v', 7) + " next line", "", "after"}));
    // The caret counts the two typed letters and nothing else, 3 + 2 = 5; the text moved behind it
    // must not drag it along.
    EXPECT_EQ(body->textCursor().position(), 5);

    // The reply typed above a quote breaks, but the quote is not pulled up into it.
    body->setPlainText(QString::fromStdString(Repeat('m', 75) + " wor\n>quoted\n>more"));
    at = body->textCursor();
    // 75 letters, a blank and "wor" fill the line to 79, so this is its end. The "d" makes 80 and
    // sends "word" down to a new line, and the caret has to go with it for the "s" to make
    // "words".
    at.setPosition(79);
    body->setTextCursor(at);
    QTest::keyClicks(body, "ds");
    EXPECT_EQ(Blocks(*body),
              (std::vector<std::string>{Repeat('m', 75) + " ", "words", ">quoted", ">more"}));

    // Undo takes the reflow back, and then the letter, without reflowing in between.
    body->setPlainText(QString(79, 'a'));
    // The line is exactly full, so the "b" is the eightieth character and goes to a line of its
    // own.
    body->moveCursor(QTextCursor::End);
    QTest::keyClick(body, Qt::Key_B);
    ASSERT_EQ(Blocks(*body).size(), 2u);
    body->undo();
    // The line is one character too long again at this point. If the undo itself set off a reflow,
    // it would be broken at once and the user could not get back past it.
    EXPECT_EQ(Blocks(*body), std::vector<std::string>{Repeat('a', 79) + "b"});
    body->undo();
    EXPECT_EQ(Blocks(*body), std::vector<std::string>{Repeat('a', 79)});
}

TEST_F(ComposeDialogTest, TheBodySelectionIsKeptAcrossTheFocus) {
    MailDialog dialog(nullptr, "Mail_dlg", MailMode::kMail, nullptr);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    dialog.Body()->setPlainText("0123456789");
    dialog.Body()->setFocus();
    QTextCursor cursor = dialog.Body()->textCursor();
    cursor.setPosition(6);
    // Selected backwards, with the anchor at 6 and the caret at 2, to show that the smaller
    // position is kept as the start.
    cursor.setPosition(2, QTextCursor::KeepAnchor);
    dialog.Body()->setTextCursor(cursor);
    dialog.Field(kMailToId)->setFocus();
    QApplication::processEvents();
    // The selection is noted when the body loses the focus, as a start and a length: 2 and 6 - 2 =
    // 4.
    EXPECT_EQ(dialog.selStart, 2);
    EXPECT_EQ(dialog.selLength, 4);

    // Moved while the body is without focus. When the focus returns, the range noted before wins
    // over this position, so the selection is 2 to 6 again and the caret is not left at 9.
    QTextCursor moved = dialog.Body()->textCursor();
    moved.setPosition(9);
    dialog.Body()->setTextCursor(moved);
    dialog.Body()->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(dialog.Body()->textCursor().selectionStart(), 2);
    EXPECT_EQ(dialog.Body()->textCursor().selectionEnd(), 6);
}

TEST_F(ComposeDialogTest, EveryButtonHasATip) {
    NewsSession session(nullptr);
    MailDialog mail(nullptr, "Mail_dlg", MailMode::kMail, nullptr);
    PostDialog post(nullptr, "Post_dlg", PostMode::kNewArticle, session);
    for (QDialog* dialog : {static_cast<QDialog*>(&mail), static_cast<QDialog*>(&post)}) {
        const auto buttons = dialog->findChildren<QPushButton*>();
        // The count guards the loop below, which would pass without checking a thing if no button
        // were found.
        EXPECT_EQ(buttons.size(), 2);
        for (const QPushButton* button : buttons) {
            EXPECT_FALSE(button->toolTip().isEmpty()) << button->text().toStdString();
        }
    }
}

TEST_F(ComposeDialogTest, StatusTextsShowInControl200) {
    MailDialog dialog(nullptr, "Mail_dlg", MailMode::kMail, nullptr);
    dialog.ReceiveStatus("Mailing 10");
    EXPECT_EQ(dialog.StatusControl()->text(), "Mailing 10");
    dialog.ReceiveStatus("");
    EXPECT_EQ(dialog.StatusControl()->text(), "");
}

// How each way out of the dialog ends it, and what it asks on the way: a dialog whose text
// was changed never closes without a question whose default keeps the text, and Enter in a
// header field never leads there at all.
TEST_F(ComposeDialogTest, TypedTextIsNeverThrownAwayWithoutAQuestion) {
    // Typing real keys, not setPlainText(), makes the change come from the user, and that is what
    // the close rules ask about.
    auto type = [](ComposeDialog& d) { QTest::keyClicks(d.Body(), "My words."); };
    auto activate = [](ComposeDialog& d) {
        d.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
    };
    struct Case {
        const char* name;
        std::function<void(ComposeDialog&)> act;  // inside the dialog's modal run
        std::vector<int> answers;                 // to the question, in order
        // How many boxes must have been shown. A case with 0 also has no answers queued.
        std::size_t questions;
    };
    const std::vector<Case> cases = {
        {"Esc with nothing changed closes at once",
         [](ComposeDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); },
         {},
         0},
        {"the close box with nothing changed closes at once",
         [](ComposeDialog& d) { d.close(); },
         {},
         0},
        {"Cancel with nothing changed closes at once",
         [](ComposeDialog& d) { d.Button(kMailCancelId)->click(); },
         {},
         0},
        {"Esc after typing asks, and No keeps the text",
         [&type](ComposeDialog& d) {
             type(d);
             QTest::keyClick(&d, Qt::Key_Escape);
             // The first Esc was answered with No, so the dialog and its text must still be here.
             // The second Esc takes the Yes, without which the run would not end.
             EXPECT_TRUE(d.isVisible());
             EXPECT_EQ(d.Body()->toPlainText(), "My words.");
             QTest::keyClick(&d, Qt::Key_Escape);
         },
         {kAnswerNo, kAnswerYes},
         2},
        {"Esc in the body editor after typing asks",
         [&type](ComposeDialog& d) {
             type(d);
             // The key goes to the editor and not to the dialog, so this also shows that the
             // editor passes it on.
             QTest::keyClick(d.Body(), Qt::Key_Escape);
         },
         {kAnswerYes},
         1},
        {"the close box after a header was changed asks, and Cancel keeps it open",
         [](ComposeDialog& d) {
             // One character in a header counts as a change just as body text does. Cancel in the
             // box then has the effect of No: the first close() leaves the dialog open.
             QTest::keyClicks(d.Field(kMailSubjectId), "!");
             d.close();
             EXPECT_TRUE(d.isVisible());
             d.close();
         },
         {kAnswerCancel, kAnswerYes},
         2},
        {"Cancel after typing, Yes",
         [&type](ComposeDialog& d) {
             type(d);
             d.Button(kMailCancelId)->click();
         },
         {kAnswerYes},
         1},
        {"Enter in a header field moves on to the next field, from the Subject to the text, "
         "and never asks",
         [&type, &activate](ComposeDialog& d) {
             activate(d);
             type(d);
             d.Field(kMailToId)->setFocus();
             QTest::keyClick(d.Field(kMailToId), Qt::Key_Return);
             // Return behaves here as a step to the next field. The text was changed in type(), so
             // a Return that reached the Cancel button would show up as a question.
             EXPECT_EQ(QApplication::focusWidget(), d.Field(kMailSubjectId));
             // End puts the caret behind "Re: " and drops a selection that would be typed over, so
             // the field becomes "Re: again".
             QTest::keyClick(d.Field(kMailSubjectId), Qt::Key_End);
             QTest::keyClicks(d.Field(kMailSubjectId), "again");
             QTest::keyClick(d.Field(kMailSubjectId), Qt::Key_Return);
             EXPECT_EQ(QApplication::focusWidget(), d.Body());
             d.Field(kMailCcId)->setFocus();
             // The keypad's Enter has a key code of its own, so it is tried apart from Return. Cc
             // is the last header field, and the step from it leads to the text.
             QTest::keyClick(d.Field(kMailCcId), Qt::Key_Enter, Qt::KeypadModifier);
             EXPECT_EQ(QApplication::focusWidget(), d.Body());
             EXPECT_TRUE(d.isVisible());
             EXPECT_EQ(d.FieldText(kMailSubjectId), "Re: again");
             // The driver's end: closing as cancelled without the question.
         },
         {},
         0},
    };
    for (const Case& c : cases) {
        // Records and unused answers are both emptied, so that what one case leaves over cannot
        // answer or count in the next.
        dialogs->records.clear();
        dialogs->script.clear();
        for (int answer : c.answers) dialogs->PushResult(answer);
        MailDialog dialog(nullptr, "Mail_dlg", MailMode::kMail, nullptr);
        // Installed before Execute(), which runs it inside the modal loop. The cast holds because
        // the dialog executed next is a MailDialog, which derives from ComposeDialog.
        SetModalDriverForTest([&c](QDialog& d) { c.act(static_cast<ComposeDialog&>(d)); });
        EXPECT_EQ(dialog.Execute(), kAnswerCancel) << c.name;
        EXPECT_FALSE(dialog.isVisible()) << c.name;
        ASSERT_EQ(dialogs->records.size(), c.questions) << c.name;
        for (const auto& r : dialogs->records) {
            EXPECT_EQ(r.text, "Do you wish to cancel this electronic mail") << c.name;
            EXPECT_EQ(r.caption, "Mail Article") << c.name;
            EXPECT_EQ(r.buttons, MessageButtons::kYesNoCancel) << c.name;
            // With No as the default, an Enter pressed without reading the question keeps the
            // text.
            EXPECT_EQ(r.defaultAnswer, kAnswerNo) << c.name;
            EXPECT_EQ(r.icon, MessageIcon::kNone) << c.name;
            EXPECT_EQ(r.owner, &dialog) << c.name;
        }
    }
    // None of the cancelled dialogs above has left its recipient in the shared send fields; those
    // are filled by sending.
    EXPECT_EQ(GetSendFields().to, "");

    // A reply filled with a quote is unchanged until the user writes: it closes at once.
    const ArticleText article = SampleArticle();
    dialogs->records.clear();
    MailDialog reply(nullptr, "Mail_dlg", MailMode::kReply, &article);
    SetModalDriverForTest([](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); });
    EXPECT_EQ(reply.Execute(), kAnswerCancel);
    EXPECT_TRUE(dialogs->records.empty());

    // Enter in the Subject of a new article goes on to the text and keeps the posting, and
    // Enter in the rarer headers walks through them; the posting's own question comes only
    // from the Cancel button.
    NewsSession session(nullptr);
    PostDialog post(nullptr, "Post_dlg", PostMode::kNewArticle, session);
    dialogs->records.clear();
    dialogs->script.clear();
    dialogs->PushResult(kAnswerYes);
    SetModalDriverForTest([&activate](QDialog& d) {
        auto& dialog = static_cast<ComposeDialog&>(d);
        activate(dialog);
        dialog.Field(kPostSubjectId)->setFocus();
        QTest::keyClicks(dialog.Field(kPostSubjectId), "Important");
        QTest::keyClick(dialog.Field(kPostSubjectId), Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget(), dialog.Body());
        dialog.Field(kPostKeywordsId)->setFocus();
        QTest::keyClick(dialog.Field(kPostKeywordsId), Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget(), dialog.Field(kPostSummaryId));
        QTest::keyClick(dialog.Field(kPostSummaryId), Qt::Key_Return);
        // Sent to whatever holds the focus after Summary, so the step between Summary and the text
        // is walked without naming its field.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget(), dialog.Body());
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.FieldText(kPostSubjectId), "Important");
        dialog.Button(kPostCancelId)->click();
    });
    EXPECT_EQ(post.Execute(), kAnswerCancel);
    // A single entry shows that none of the Returns before the click asked a question. Asked()
    // joins caption and text with a colon.
    EXPECT_EQ(Asked(),
              std::vector<std::string>{"Post Article: Do you wish to cancel this posting"});
    EXPECT_EQ(dialogs->records[0].defaultAnswer, kAnswerNo);
}

TEST_F(ComposeDialogTest, TheBodyFileHoldsEveryLineWithCrLf) {
    MailDialog dialog(nullptr, "Mail_dlg", MailMode::kMail, nullptr);
    // A pasted line longer than 255 bytes, with two-byte characters around the cut.
    const std::string longLine = Repeat('x', 254) + "\xc3\xa9\xc3\xa9" + Repeat('y', 10);
    // The first two-byte letter would end at byte 256, over the limit of 255, so the cut falls
    // before it and not through it: one line of 254 bytes and one of 2 + 2 + 10 = 14. The lone dot
    // goes into the file as it was typed.
    dialog.Body()->setPlainText(QString::fromUtf8("first\n\n.\n" + longLine + "\nlast"));
    // Left readable to others by an earlier version: the new body is private all the same.
    testing::WriteFile(mailDir.Path() + "post.msg", "old");
    ::chmod((mailDir.Path() + "post.msg").c_str(), 0644);
    ASSERT_TRUE(dialog.WriteBodyFile());
    struct stat info;
    ASSERT_EQ(::stat((mailDir.Path() + "post.msg").c_str(), &info), 0);
    // Opening an existing file for writing leaves its mode as it was, so the 0644 given above
    // would survive unless the writing changes it or replaces the file. The mask removes the bits
    // for the file type.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadFile(mailDir.Path() + "post.msg"), "first\r\n\r\n.\r\n" + Repeat('x', 254) +
                                                         "\r\n\xc3\xa9\xc3\xa9" + Repeat('y', 10) +
                                                         "\r\nlast\r\n");
    // The lines handed out keep the same limit as the file, and it counts bytes, not letters.
    for (const std::string& line : dialog.BodyLines()) EXPECT_LE(line.size(), 255u);

    // A quoted article line of 255 bytes is 256 with its mark: its last word goes on a line
    // of its own that is still quoted, not a letter left over as if the user wrote it.
    ArticleText article = SampleArticle();
    // 250 letters and the 5 of " last" make the full 255 bytes, so the ">" of the quote is what
    // pushes the line over.
    const std::string words = Repeat('w', 250) + " last";
    article.AddTextLine(words);
    MailDialog reply(nullptr, "Mail_dlg", MailMode::kReply, &article);
    ASSERT_TRUE(reply.WriteBodyFile());
    const std::string written = ReadFile(mailDir.Path() + "post.msg");
    // The cut falls at the blank, which stays at the end of the first line: 1 + 250 + 1 = 252
    // bytes. The second line gets a mark of its own.
    EXPECT_NE(written.find("\r\n>" + Repeat('w', 250) + " \r\n>last\r\n"), std::string::npos)
        << written;
}

TEST_F(ComposeDialogTest, AnUnwritableBodyFileStopsSendingAndPosting) {
    // The directory does not exist, so the body file cannot be created. It is written before the
    // network is used: the post session below has no connection at all.
    GetSettings().mailDir = mailDir.Path() + "missing/";
    MailDialog mail(nullptr, "Mail_dlg", MailMode::kMail, nullptr);
    mail.Send();
    NewsSession session(nullptr);
    PostDialog post(nullptr, "Post_dlg", PostMode::kNewArticle, session);
    post.Post();
    EXPECT_EQ(Asked(),
              (std::vector<std::string>{"mail Article: Unable to save mail to temporary file",
                                        "Post Article: Posting failed"}));
    for (const auto& r : dialogs->records) EXPECT_EQ(r.icon, MessageIcon::kExclamation);
    // done marks a dialog whose text has gone out. It must stay false after a failure, or the
    // dialog would count as finished with its text lost.
    EXPECT_FALSE(mail.done);
    EXPECT_FALSE(post.done);
}

// A relay in place of the frame: every status text reaches the open dialogs.
class RelayFrame : public QWidget, public StatusReceiver {
public:
    // findChildren goes down through the whole tree, and the dialog is in it because the frame is
    // its parent. The cast picks the receivers, since StatusReceiver is a plain class beside
    // QWidget that findChildren cannot look for.
    void ReceiveStatus(const std::string& text) override {
        shown.push_back(text);
        for (QWidget* child : findChildren<QWidget*>()) {
            if (auto* receiver = dynamic_cast<StatusReceiver*>(child))
                receiver->ReceiveStatus(text);
        }
    }
    std::vector<std::string> shown;
};

TEST_F(ComposeDialogTest, SendMailsThroughTheRelayAndEndsTheDialog) {
    // One reply for each step of the client: hello, sender, two recipients, the start of the data,
    // its end, and the goodbye. There are two recipients because a reply has an address in To and
    // one in Cc.
    testing::SinkServer server("220 fake", {"250 hello", "250 sender", "250 rcpt", "250 rcpt",
                                            "354 go", "250 queued", "221 bye"});
    GetSettings().smtpHost = "127.0.0.1:" + std::to_string(server.Port());
    GetSettings().sigName = mailDir.Path() + "sig";
    testing::WriteFile(GetSettings().sigName, "-- \r\nJoe\r\n");
    RelayFrame frame;
    SetMainWindow(&frame);
    // Completes the way of a status text: the sending calls the hook, BroadcastStatus hands the
    // text to the main window, and the frame passes it on to the dialog. Window and hook have to
    // be in place before Send() starts.
    SetStatusHook(BroadcastStatus);
    const ArticleText article = SampleArticle();
    MailDialog dialog(&frame, "Mail_dlg", MailMode::kReply, &article);
    dialog.Body()->appendPlainText("My answer.");
    // Send() runs inside the modal loop, so Execute() returning kAnswerOk shows that a successful
    // sending ends the dialog by itself.
    SetModalDriverForTest([](QDialog& d) { static_cast<MailDialog&>(d).Send(); });
    EXPECT_EQ(dialog.Execute(), kAnswerOk);
    EXPECT_TRUE(dialog.done);
    EXPECT_TRUE(dialogs->records.empty());
    // Checked before the lines are read, so that they cover the whole exchange.
    ASSERT_TRUE(server.Ended());
    const std::vector<std::string> lines = server.Lines();
    ASSERT_GE(lines.size(), 5u);
    // Entry 0 is the client's hello, so the sender is at 1 and the recipients follow it.
    EXPECT_EQ(lines[1], "MAIL FROM: <joe@example.test>");
    EXPECT_EQ(lines[2], "RCPT TO:<ann@elsewhere.test>");
    EXPECT_EQ(lines[3], "RCPT TO:<joe@example.test>");
    const std::string message = server.Joined();
    EXPECT_NE(message.find("Subject: Re: Hello\r\n"), std::string::npos);
    // The empty line ends the headers, and the attribution line must be the first of the body.
    EXPECT_NE(message.find("\r\n\r\nIn article <1@elsewhere.test> Ann Other"), std::string::npos);
    EXPECT_NE(message.find(">hi\r\n"), std::string::npos);
    // The signature follows the last line of the text directly, with its own "-- " line taken from
    // the file.
    EXPECT_NE(message.find("My answer.\r\n-- \r\nJoe\r\n"), std::string::npos);
    EXPECT_EQ(GetSendFields().to, "Ann Other <ann@elsewhere.test>");
    // Sent mail does not stay behind in the mail directory.
    EXPECT_FALSE(norvane::FileExists(mailDir.Path() + "post.msg"));
    // The status texts of the sending went through the relay.
    EXPECT_FALSE(frame.shown.empty());
}

TEST_F(ComposeDialogTest, AForwardGoesWithoutTheSignature) {
    // One recipient reply fewer than for a reply with Cc, because a forward fills To alone. A
    // second RCPT would take the 354 meant for the data and put the exchange out of step.
    testing::SinkServer server(
        "220 fake", {"250 hello", "250 sender", "250 rcpt", "354 go", "250 queued", "221 bye"});
    GetSettings().smtpHost = "127.0.0.1:" + std::to_string(server.Port());
    GetSettings().sigName = mailDir.Path() + "sig";
    testing::WriteFile(GetSettings().sigName, "SIGNATURE\r\n");
    const ArticleText article = SampleArticle();
    MailDialog dialog(nullptr, "Mail_dlg", MailMode::kForward, &article);
    // Called without a modal run, so done is what tells that the sending went through.
    dialog.Send();
    EXPECT_TRUE(dialog.done);
    ASSERT_TRUE(server.Ended());
    EXPECT_EQ(server.Lines()[2], "RCPT TO:<joe@example.test>");
    EXPECT_EQ(server.Joined().find("SIGNATURE"), std::string::npos);
    EXPECT_NE(server.Joined().find("--- Forwarded message follows ---\r\n"), std::string::npos);
}

TEST_F(ComposeDialogTest, AFailedSendKeepsTheDialogAndItsText) {
    // The server refuses in its greeting, so there is no command left to script a reply for.
    testing::SinkServer server("554 go away", {});
    GetSettings().smtpHost = "127.0.0.1:" + std::to_string(server.Port());
    MailDialog dialog(nullptr, "Mail_dlg", MailMode::kMail, nullptr);
    dialog.Body()->setPlainText("keep me");
    dialogs->PushResult(kAnswerOk);   // the failure box
    dialogs->PushResult(kAnswerYes);  // the question when the user then gives up
    SetModalDriverForTest([](QDialog& d) {
        auto& mail = static_cast<MailDialog&>(d);
        mail.Send();
        // The failure box has been answered by now. Still being visible, with the text in place,
        // means that Send() did not end the run.
        EXPECT_TRUE(mail.isVisible());
        EXPECT_EQ(mail.Body()->toPlainText(), "keep me");
        mail.Button(kMailCancelId)->click();
    });
    EXPECT_EQ(dialog.Execute(), kAnswerCancel);
    EXPECT_EQ(Asked(), (std::vector<std::string>{
                           "mail Article: Mail failed to be transmitted",
                           "Mail Article: Do you wish to cancel this electronic mail"}));
    EXPECT_EQ(dialogs->records[0].icon, MessageIcon::kExclamation);
}

// A recipient that is no address is named, nothing reaches the server, and the mail
// stays in its window to be mended.
TEST_F(ComposeDialogTest, ABadAddressKeepsTheDialogAndNamesIt) {
    testing::SinkServer server("220 fake", {"250 hello", "250 sender", "250 rcpt", "354 go"});
    GetSettings().smtpHost = "127.0.0.1:" + std::to_string(server.Port());
    MailDialog dialog(nullptr, "Mail_dlg", MailMode::kMail, nullptr);
    // The comma inside the quotes belongs to the name and must not split the entry. The list
    // therefore has two addresses, of which the first is good and "ann@" lacks its domain.
    dialog.SetFieldText(kMailToId, "\"Doe, John\" <jd@example.test>, ann@");
    dialog.Body()->setPlainText("keep me");
    dialogs->PushResult(kAnswerOk);   // the failure box
    dialogs->PushResult(kAnswerYes);  // the question when the user then gives up
    SetModalDriverForTest([](QDialog& d) {
        auto& mail = static_cast<MailDialog&>(d);
        mail.Send();
        EXPECT_TRUE(mail.isVisible());
        EXPECT_EQ(mail.Body()->toPlainText(), "keep me");
        mail.Button(kMailCancelId)->click();
    });
    EXPECT_EQ(dialog.Execute(), kAnswerCancel);
    EXPECT_EQ(Asked(), (std::vector<std::string>{
                           "mail Article: Mail failed to be transmitted\nThe address ann@ is not "
                           "valid, and the mail is not sent",
                           "Mail Article: Do you wish to cancel this electronic mail"}));
    // The addresses are checked before the first command goes out, so the good recipient does not
    // get a mail that the other one would miss.
    EXPECT_TRUE(server.Lines().empty());
}

TEST_F(ComposeDialogTest, ARefusedLoginOrSecurityKeepsTheDialogAndSaysWhy) {
    struct Case {
        const char* what;
        const char* security;
        std::vector<std::string> replies;
        std::string reason;
    };
    // In the first case the server offers a login and then refuses it with 535. In the second its
    // hello reply has no STARTTLS line, and since the setting demands it, the sending has to stop
    // there and not go on unencrypted.
    const std::vector<Case> cases = {
        {"a refused login",
         "none",
         {"250-mx\r\n250 AUTH PLAIN", "535 Incorrect authentication data"},
         "The SMTP server 127.0.0.1 refused the user name or password (535 Incorrect "
         "authentication data)"},
        {"no STARTTLS",
         "starttls",
         {"250 mx"},
         "The SMTP server 127.0.0.1 does not offer STARTTLS, and the mail is not sent in clear"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs->records.clear();
        testing::SinkServer server("220 fake", c.replies);
        GetSettings().smtpHost = "127.0.0.1:" + std::to_string(server.Port());
        GetSettings().smtpSecurity = c.security;
        GetSettings().smtpUser = "joe";
        // The settings hold the password in scrambled form, so it is put in that way. The checks
        // at the end look for the plain form.
        GetSettings().smtpPassword = ScramblePassword("pw-secret");
        std::vector<std::string> shown;
        // Collects the status texts in place of showing them, so they can be searched for the
        // password afterwards.
        SetStatusHook([&shown](const std::string& text) { shown.push_back(text); });
        MailDialog dialog(nullptr, "Mail_dlg", MailMode::kMail, nullptr);
        dialog.Body()->setPlainText("keep me");
        dialogs->PushResult(kAnswerOk);   // the failure box
        dialogs->PushResult(kAnswerYes);  // the question when the user then gives up
        SetModalDriverForTest([](QDialog& d) {
            auto& mail = static_cast<MailDialog&>(d);
            mail.Send();
            EXPECT_TRUE(mail.isVisible());
            EXPECT_EQ(mail.Body()->toPlainText(), "keep me");
            mail.Button(kMailCancelId)->click();
        });
        EXPECT_EQ(dialog.Execute(), kAnswerCancel);
        EXPECT_EQ(Asked(), (std::vector<std::string>{
                               "mail Article: Mail failed to be transmitted\n" + c.reason,
                               "Mail Article: Do you wish to cancel this electronic mail"}));
        // The text stays on disk for a retry, too.
        EXPECT_TRUE(norvane::FileExists(mailDir.Path() + "post.msg"));
        for (const std::string& text : shown) EXPECT_EQ(text.find("pw-secret"), std::string::npos);
        for (const std::string& line : server.Lines()) {
            // Neither case may get as far as naming the sender, which is the first command that
            // belongs to the mail itself.
            EXPECT_EQ(line.find("MAIL FROM"), std::string::npos) << line;
        }
    }
}

// A news session connected to a sink server.
struct SinkNews {
    // The address must be in the settings before OpenNews, because the account is read from there.
    // A constructor cannot return the outcome, so it is kept in connected, and tests assert that
    // before they use the session.
    explicit SinkNews(std::vector<std::string> replies)
        : server("200 fake news", std::move(replies)), session(&connection) {
        GetSettings().nntpHost = "127.0.0.1:" + std::to_string(server.Port());
        std::string greeting;
        connected = OpenNews(session, NewsAccountFromSettings(), greeting);
    }
    // Closing sends a last command, which is why the scripts end with a 205 reply. The members are
    // still alive while this body runs, so the server can answer it.
    ~SinkNews() {
        std::string reply;
        CloseNews(session, reply);
    }
    // The order matters: the session is given the address of the connection, so the connection is
    // declared before it. Destruction runs the other way, and the session goes first.
    testing::SinkServer server;
    LineConnection connection;
    NewsSession session;
    bool connected = false;
};

TEST_F(ComposeDialogTest, PostSendsTheHeadersOfAFollowUpWithItsReferences) {
    // 340 asks for the article after POST, 240 accepts it, and 205 answers the closing in the
    // destructor.
    SinkNews news({"340 send", "240 posted", "205 bye"});
    ASSERT_TRUE(news.connected);
    news.session.articleText = SampleArticle();
    PostDialog dialog(nullptr, "Post_dlg", PostMode::kFollowUp, news.session);
    dialog.SetFieldText(kPostDistributionId, "local");
    dialog.Post();
    EXPECT_TRUE(dialog.done);
    EXPECT_TRUE(dialogs->records.empty());
    const PostHeaders& headers = GetPostHeaders();
    // The chain is the article's own references followed by its Message-ID, oldest first: <0@...>
    // and then <1@...>.
    EXPECT_EQ(headers.references, "<0@elsewhere.test> <1@elsewhere.test>");
    EXPECT_EQ(headers.distribution, "local");
    // Empty for an ordinary posting; CancelArticle is what puts a value here.
    EXPECT_EQ(headers.control, "");
    const std::string sent = news.server.Joined();
    EXPECT_NE(sent.find("Newsgroups: demo.test\r\n"), std::string::npos);
    EXPECT_NE(sent.find("Subject: Re: Hello\r\n"), std::string::npos);
    EXPECT_NE(sent.find("References: <0@elsewhere.test> <1@elsewhere.test>\r\n"),
              std::string::npos);
    EXPECT_NE(sent.find("Distribution: local\r\n"), std::string::npos);
    EXPECT_NE(sent.find(">hi\r\n"), std::string::npos);
}

TEST_F(ComposeDialogTest, ANewArticleHasNoReferencesAndAFailedPostKeepsTheDialog) {
    SinkNews news({"340 send", "441 refused", "205 bye"});
    ASSERT_TRUE(news.connected);
    news.session.articleText = SampleArticle();
    // The session holds an article with references. A new article must not take them over, or it
    // would be sorted into a thread it does not belong to.
    PostDialog dialog(nullptr, "Post_dlg", PostMode::kNewArticle, news.session);
    dialog.SetFieldText(kPostNewsgroupsId, "demo.test");
    dialog.Post();
    // The 441 comes after the whole article was sent, and even then the dialog is not finished.
    EXPECT_FALSE(dialog.done);
    EXPECT_EQ(GetPostHeaders().references, "");
    EXPECT_EQ(news.server.Joined().find("References:"), std::string::npos);
    EXPECT_EQ(Asked(), std::vector<std::string>{"Post Article: Posting failed"});
}

// A post or mail that went says so in words for the status line, and with no box; a
// cancelled dialog or a failure has nothing to tell there.
TEST_F(ComposeDialogTest, WhatWentIsToldForTheStatusLineWithoutABox) {
    {
        SinkNews news({"340 send", "240 posted", "205 bye"});
        ASSERT_TRUE(news.connected);
        news.session.articleText = SampleArticle();
        SetModalDriverForTest([](QDialog& d) { static_cast<PostDialog&>(d).Post(); });
        EXPECT_EQ(OpenPostDialog(nullptr, PostMode::kFollowUp, news.session),
                  "Posted to demo.test");
        EXPECT_TRUE(dialogs->records.empty());
    }
    {
        SinkNews news({"340 send", "441 refused", "205 bye"});
        ASSERT_TRUE(news.connected);
        news.session.articleText = SampleArticle();
        // A failed post leaves the modal run going, so the driver has to end it. reject() does so
        // without the question, and the failure stays the one box on record.
        SetModalDriverForTest([](QDialog& d) {
            static_cast<PostDialog&>(d).Post();
            d.reject();
        });
        EXPECT_EQ(OpenPostDialog(nullptr, PostMode::kFollowUp, news.session), "");
        EXPECT_EQ(Asked(), std::vector<std::string>{"Post Article: Posting failed"});
    }
    testing::SinkServer server("220 fake", {"250 hello", "250 sender", "250 rcpt", "250 rcpt",
                                            "354 go", "250 queued", "221 bye"});
    GetSettings().smtpHost = "127.0.0.1:" + std::to_string(server.Port());
    const ArticleText article = SampleArticle();
    dialogs->records.clear();
    SetModalDriverForTest([](QDialog& d) { static_cast<MailDialog&>(d).Send(); });
    // The text names what is in To; the Cc address, which also got the mail, is not mentioned.
    EXPECT_EQ(OpenMailDialog(nullptr, MailMode::kReply, &article),
              "Mail sent to Ann Other <ann@elsewhere.test>");
    EXPECT_TRUE(dialogs->records.empty());
    SetModalDriverForTest([](QDialog& d) { d.reject(); });
    EXPECT_EQ(OpenMailDialog(nullptr, MailMode::kMail, nullptr), "");
    // The driver is shared by the process, so it is taken out before another test runs a dialog.
    SetModalDriverForTest(nullptr);
}

// The cancel command: who may cancel, the question, and the retry after a refusal.
TEST_F(ComposeDialogTest, CancelArticleChecksTheAuthorAndRetries) {
    struct Case {
        const char* name;
        const char* from;
        std::vector<std::string> serverReplies;  // after the greeting
        std::vector<int> answers;
        std::vector<std::string> asked;
        int posts;  // POST commands the server saw
    };
    const std::string question = "Cancel Article: Do you wish to cancel the article";
    const std::string retry = "Cancel article: Error cancelling article - try again?";
    // The author is compared by the bare address, without regard to capitals or display name, but
    // with the site included. A refused cancel asks whether to try again, and Yes leads back to
    // the first question and not straight to another POST, so the fifth case needs the answers OK,
    // Yes, OK for its two posts.
    const std::vector<Case> cases = {
        {"own address in capitals behind a display name",
         "Joe Bloggs <JOE@EXAMPLE.TEST>",
         {"340 send", "240 cancelled"},
         {kAnswerOk},
         {question},
         1},
        {"another address is refused",
         "Ann Other <ann@elsewhere.test>",
         {},
         {},
         {"Cancel Article: Not allowed to cancel other peoples articles"},
         0},
        {"the same name at another site is refused",
         "joe@elsewhere.test",
         {},
         {},
         {"Cancel Article: Not allowed to cancel other peoples articles"},
         0},
        {"Cancel at the question sends nothing",
         "joe@example.test",
         {},
         {kAnswerCancel},
         {question},
         0},
        {"a refusal, Yes, and the second try works",
         "joe@example.test",
         {"340 send", "441 no", "340 send", "240 cancelled"},
         {kAnswerOk, kAnswerYes, kAnswerOk},
         {question, retry, question},
         2},
        {"a refusal and No ends it",
         "joe@example.test",
         {"340 send", "441 no"},
         {kAnswerOk, kAnswerNo},
         {question, retry},
         1},
    };
    for (const Case& c : cases) {
        dialogs->records.clear();
        dialogs->script.clear();
        for (int answer : c.answers) dialogs->PushResult(answer);
        std::vector<std::string> replies = c.serverReplies;
        // The destructor of SinkNews closes the session after the tries, however many there were,
        // so this reply goes last.
        replies.push_back("205 bye");
        // Declared outside the block because it is read after the session has been closed and the
        // server is gone.
        std::vector<std::string> sent;
        {
            SinkNews news(replies);
            ASSERT_TRUE(news.connected) << c.name;
            news.session.articleText = SampleArticle();
            news.session.articleText.from = c.from;
            news.session.articleText.messageId = "<9@example.test>";
            QWidget window;
            CancelArticle(&window, news.session);
            EXPECT_EQ(Asked(), c.asked) << c.name;
            for (const auto& r : dialogs->records) EXPECT_EQ(r.owner, &window) << c.name;
            // The first box is either the question or the refusal, and its icon tells them apart:
            // a question mark where the user may go on, an exclamation mark where the cancel ends.
            if (!c.asked.empty() && c.asked[0] == question) {
                EXPECT_EQ(dialogs->records[0].icon, MessageIcon::kQuestion) << c.name;
                EXPECT_EQ(dialogs->records[0].buttons, MessageButtons::kOkCancel) << c.name;
            } else if (!c.asked.empty()) {
                EXPECT_EQ(dialogs->records[0].icon, MessageIcon::kExclamation) << c.name;
            }
            // A second box can only be the retry. It offers Yes, No and Cancel where the first
            // question offers OK and Cancel.
            if (c.asked.size() > 1) {
                EXPECT_EQ(dialogs->records[1].buttons, MessageButtons::kYesNoCancel) << c.name;
                EXPECT_EQ(dialogs->records[1].icon, MessageIcon::kExclamation) << c.name;
            }
            sent = news.server.Lines();
            if (c.posts > 0) {
                const std::string message = news.server.Joined();
                EXPECT_NE(message.find("Control: cancel <9@example.test>\r\n"), std::string::npos)
                    << c.name;
                EXPECT_NE(message.find("Newsgroups: demo.test\r\n"), std::string::npos) << c.name;
            }
        }
        // Counts the lines that are exactly "POST", so article text holding that word would not
        // add to it. One refusal and one success give 2.
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "POST"), c.posts) << c.name;
    }
    // The post headers are shared by the process and keep the control value of the last cancel,
    // here from the case that ended with No.
    EXPECT_EQ(GetPostHeaders().control, "cancel <9@example.test>");
}

}  // namespace
}  // namespace norvane
