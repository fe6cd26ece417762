// Busy dialogs: the work runs inside the dialog's loop and gives its result; status texts
// reach the dialog; Cancel raises the flag the scan reads, while the scan runs.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "fakes/line_server.h"
#include "net/certificate_trust.h"
#include "news/article_index.h"
#include "news/group_state.h"
#include "ui/news_settings.h"
#include "windows_support.h"

namespace norvane::windows_test {
namespace {

// Runs work under a modal busy dialog and checks what the work sees of it: RunBusy and
// RunBusyAbortable take a callable, call it while the dialog is up and hand back its int. The work
// finds the dialog through BusyDialog::Current(), sends it texts with BroadcastStatus, and learns
// of a cancel by polling BusyCancelRequested(). That flag outlives the dialog that raised it and
// is lowered by the next run. Work that must receive events while it holds the thread needs the
// event pump installed before it starts.
class BusyTest : public WindowsTest {};

TEST_F(BusyTest, TheResultIsTheWorksWhateverItsSign) {
    // 0 and 1 are also QDialog's own Rejected and Accepted codes, so a work result of 0 must come
    // back as 0 and not be taken for a dismissal.
    for (int result : {1, 2, -1, 0, 17}) {
        EXPECT_EQ(RunBusy("Loading article", [result] { return result; }), result);
        EXPECT_EQ(RunBusyAbortable("Scanning newsgroup", [result] { return result; }), result);
    }
}

TEST_F(BusyTest, TheWorkRunsOnceTheDialogIsUpAndModal) {
    struct Seen {
        bool modal = false;
        std::string caption;
        bool hasCancel = false;
    };
    for (bool abortable : {false, true}) {
        // Filled from inside the work, because Current() is null again once the run has returned.
        Seen seen;
        int calls = 0;
        auto work = [&] {
            ++calls;
            BusyDialog* dialog = BusyDialog::Current();
            seen.modal = dialog != nullptr && dialog->isVisible() &&
                         QApplication::activeModalWidget() == dialog;
            if (dialog) {
                seen.caption = dialog->windowTitle().toStdString();
                seen.hasCancel = dialog->findChild<QPushButton*>("cancel") != nullptr;
            }
            return 1;
        };
        if (abortable) {
            RunBusyAbortable("Scanning newsgroup", work);
        } else {
            RunBusy("Connecting", work);
        }
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(seen.modal);
        EXPECT_EQ(seen.caption, abortable ? "Scanning newsgroup" : "Connecting");
        EXPECT_EQ(seen.hasCancel, abortable);
        EXPECT_EQ(BusyDialog::Current(), nullptr);
    }
}

TEST_F(BusyTest, TheLatestStatusTextStandsAndTheEmptyTextClears) {
    std::vector<std::string> shown;
    RunBusy("Fetching mail", [&shown] {
        QLabel* status = BusyDialog::Current()->StatusControl();
        // Before the work says anything, the dialog says what it waits for.
        shown.push_back(status->text().toStdString());
        BroadcastStatus("Reading 10");
        BroadcastStatus("Reading 20");
        shown.push_back(status->text().toStdString());
        // The empty text is a clear and not a return to the opening text, so the third reading is
        // "" and not "Fetching mail...".
        BroadcastStatus("");
        shown.push_back(status->text().toStdString());
        return 1;
    });
    EXPECT_EQ(shown, (std::vector<std::string>{"Fetching mail...", "Reading 20", ""}));
}

TEST_F(BusyTest, CancelRaisesTheFlagWithoutClosingAndTheNextDialogClearsIt) {
    InstallEventPump();
    bool openAfterCancel = false;
    const int result = RunBusyAbortable("Scanning newsgroup", [&] {
        // A zero timer fires at the next handling of events, so the click lands while the work is
        // already running.
        QTimer::singleShot(0, [] {
            if (BusyDialog* d = BusyDialog::Current()) {
                d->findChild<QPushButton*>("cancel")->click();
            }
        });
        // The network waits pump; the click arrives in one of them.
        for (int slice = 0; slice < 1000 && !BusyCancelRequested(); ++slice) CallPumpHook();
        // Cancelling is a request to the work: the dialog has to stay up until the work returns by
        // itself.
        openAfterCancel = BusyDialog::Current() != nullptr && BusyDialog::Current()->isVisible();
        // 5 tells a cancelled run from one that used up its 1000 slices and returns 1.
        return BusyCancelRequested() ? 5 : 1;
    });
    EXPECT_EQ(result, 5);
    EXPECT_TRUE(openAfterCancel);
    EXPECT_TRUE(BusyCancelRequested());  // stays set after the dialog
    bool clearedInNext = false;
    RunBusy("Loading article", [&] {
        // Read inside the second run: a flag left over from the first would stop new abortable
        // work before its first step.
        clearedInNext = !BusyCancelRequested();
        return 1;
    });
    EXPECT_TRUE(clearedInNext);
    // Escape and the close box in the plain dialog set the flag too; nothing reads it there.
    RunBusy("Connecting", [] {
        QTest::keyClick(BusyDialog::Current(), Qt::Key_Escape);
        BusyDialog::Current()->close();
        return BusyDialog::Current()->isVisible() ? 1 : 2;
    });
    EXPECT_TRUE(BusyCancelRequested());
    SetPumpHook(nullptr);
}

// The scan over a scripted server: Cancel pressed while the first chunk's replies are
// still on their way ends the scan at once, without waiting for them, and gives up the
// connection, which is out of step.
TEST_F(BusyTest, CancelDuringAScanEndsItAtOnce) {
    using namespace fakes;
    std::vector<Step> script = {Send("200 news.example ready"), Expect("GROUP misc.test"),
                                Send("211 20 1 20 misc.test")};
    // Five requests are expected before the first reply goes out, so the client must send them
    // together; each asks for one header of articles 1 to 10.
    for (const char* field : {"SUBJECT", "FROM", "LINES", "DATE", "XREF"}) {
        script.push_back(Expect(std::string("XHDR ") + field + " 1-10"));
    }
    // This long pause keeps the five replies back, so the click after 50 ms finds the scan waiting
    // for them.
    script.push_back(Wait(60000));
    for (const char* field : {"SUBJECT", "FROM", "LINES", "DATE", "XREF"}) {
        script.push_back(Send(std::string("221 ") + field + " follows"));
        for (int n = 1; n <= 10; ++n) script.push_back(Send(std::to_string(n) + " value" + std::to_string(n)));
        script.push_back(Send("."));
    }
    ScriptedLineServer server(script);
    GetSettings().nntpHost = "127.0.0.1:" + std::to_string(server.Port());
    InstallEventPump();
    SetCancelHook(BusyCancelRequested);

    LineConnection connection;
    NewsSession session(&connection);
    std::string greeting;
    ASSERT_TRUE(OpenNews(session, NewsAccountFromSettings(), greeting));
    auto group = std::make_unique<NewsGroup>();
    group->name = "misc.test";
    group->subscribed = true;
    // Taken before the move, which empties the unique_ptr; allGroups owns the group and
    // subscribedGroups gets the bare pointer to the same object.
    NewsGroup* raw = group.get();
    session.allGroups.Insert(std::move(group));
    session.subscribedGroups.Insert(raw);
    SelectGroup(session, 0);

    RunBusyAbortable("Scanning newsgroup", [&session] {
        QTimer::singleShot(50, [] {
            if (BusyDialog* d = BusyDialog::Current()) d->findChild<QPushButton*>("cancel")->click();
        });
        ScanGroup(session);
        return 1;
    });
    EXPECT_EQ(session.articles.Count(), 0u);
    EXPECT_EQ(raw->highWater, 0);  // the next scan starts again at 1
    // Five replies are still owed, so the next command sent here would be answered by an old
    // header listing.
    EXPECT_TRUE(connection.OutOfStep());
    EXPECT_EQ(server.Received().find("1-20"), std::string::npos);
    EXPECT_EQ(server.Received().find("11-20"), std::string::npos);
    connection.Close();
    SetPumpHook(nullptr);
}

TEST_F(BusyTest, ACertificateQuestionNamesHostReasonAndFingerprintAndDefaultsToNo) {
    CertificateQuestion question;
    question.host = "news.example.test";
    question.port = 563;
    question.reason = "the certificate is self-signed";
    question.fingerprint = "AB:CD:EF";
    struct Case {
        bool changed;
        int answer;  // 0: the script is empty and the box answers the cautious way
        bool trusted;
        const char* ask;
    };
    // The middle case queues no answer, so the box gives its default, No, and the certificate
    // stays untrusted. With changed set the wording turns from Trust to Replace, because a
    // certificate accepted earlier would be given up.
    for (const Case& c : {Case{false, kAnswerYes, true, "Trust this certificate"},
                          Case{false, 0, false, "Trust this certificate"},
                          Case{true, kAnswerNo, false,
                               "Replace the trusted certificate with this one"}}) {
        dialogs->records.clear();
        if (c.answer != 0) dialogs->PushResult(c.answer);
        question.changed = c.changed;
        EXPECT_EQ(AskTrustCertificate(question), c.trusted);
        ASSERT_EQ(dialogs->records.size(), 1u);
        const auto& record = dialogs->records[0];
        EXPECT_EQ(record.text,
                  "The certificate of news.example.test port 563 cannot be trusted: the "
                  "certificate is self-signed.\n\nSHA-256 fingerprint:\nAB:CD:EF\n\n" +
                      std::string(c.ask) + " for news.example.test port 563 from now on?");
        EXPECT_EQ(record.caption, "Certificate");
        EXPECT_EQ(record.buttons, MessageButtons::kYesNo);
        EXPECT_EQ(record.defaultAnswer, kAnswerNo);
    }
}

}  // namespace
}  // namespace norvane::windows_test
