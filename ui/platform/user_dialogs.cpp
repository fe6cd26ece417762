// The Qt dialogs behind every question to the user, and the scripted stand-in for tests.
#include "ui/platform/user_dialogs.h"

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/article_viewer.h"
#include "ui/platform/commands.h"
#include "ui/platform/screen_text.h"

namespace norvane {

namespace {

// Message texts use CR for line breaks, as the product's boxes did.
QString MessageText(const std::string& text) {
    QString shown = ScreenText(text);
    // The pair goes first: were single CRs replaced before it, "a\r\nb" would become "a\n\nb" and
    // show an empty line between the two.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

// The sixteen colours the font dialog offered, as Windows colour values.
constexpr int32_t kBasicColours[] = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x808080,
    0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
// Runs parallel to kBasicColours, one name for each value at the same index. The values hold blue
// in the high byte and red in the low one, so 0x000080 is Maroon and 0xFF0000 is Blue; reorder or
// extend both arrays together, along with the loop bound of 16 in ChooseFont.
const char* const kColourNames[] = {"Black", "Maroon", "Green",  "Olive",  "Navy", "Purple",
                                    "Teal",  "Gray",   "Silver", "Red",    "Lime", "Yellow",
                                    "Blue",  "Fuchsia", "Aqua",  "White"};

// The font chooser is a dialog of its own set inside the Font dialog: its Enter and Esc
// would end only the chooser, hiding it and leaving an empty Font dialog open. They end the
// Font dialog instead, as OK and Cancel.
class ChooserKeys : public QObject {
public:
    // The parent, here the chooser, owns the filter, so nobody has to remove or delete it by hand.
    ChooserKeys(QDialog& outer, QObject* parent) : QObject(parent), outer_(outer) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        // The Enter key of the number pad carries KeypadModifier, so that one is masked out before
        // the test. With Shift, Ctrl or Alt held the key goes on to the chooser untouched.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        switch (key->key()) {
            case Qt::Key_Return:
            // Returning true swallows the key, so the chooser does not act on it as well and hide
            // itself.
            case Qt::Key_Enter: outer_.accept(); return true;
            case Qt::Key_Escape: outer_.reject(); return true;
            default: return false;
        }
    }

private:
    QDialog& outer_;
};

// Builds a Qt dialog for each request and runs it under a ModalReturn, so the activation goes back
// to the window below. The four methods that take a changeable request write to it only after the
// user accepted; a cancelled dialog leaves the offered values as they were.
class QtDialogs : public UserDialogs {
public:
    int Message(const MessageRequest& request) override {
        QMessageBox box(request.owner);
        // The default format guesses, and would render a text that looks like HTML as markup;
        // plain text shows it literally.
        box.setTextFormat(Qt::PlainText);
        box.setWindowTitle(ScreenText(request.caption));
        box.setText(MessageText(request.text));
        switch (request.icon) {
            case MessageIcon::kNone: box.setIcon(QMessageBox::NoIcon); break;
            case MessageIcon::kExclamation: box.setIcon(QMessageBox::Warning); break;
            case MessageIcon::kQuestion: box.setIcon(QMessageBox::Question); break;
            case MessageIcon::kInformation: box.setIcon(QMessageBox::Information); break;
            case MessageIcon::kStop: box.setIcon(QMessageBox::Critical); break;
        }
        // Stays null except for kRetrySetupCancel. Setup... is not a standard button, so exec()
        // has no standard value for it and the button itself must be compared afterwards.
        QAbstractButton* setup = nullptr;
        switch (request.buttons) {
            case MessageButtons::kOk:
                box.setStandardButtons(QMessageBox::Ok);
                break;
            case MessageButtons::kOkCancel:
                box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
                break;
            case MessageButtons::kYesNo:
                box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
                break;
            case MessageButtons::kYesNoCancel:
                box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
                break;
            case MessageButtons::kRetryCancel:
                box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
                break;
            case MessageButtons::kRetrySetupCancel:
                box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
                setup = box.addButton(QObject::tr("Setup..."), QMessageBox::ActionRole);
                break;
        }
        // A default of 0 matches no case and leaves the choice of the Enter button to the box.
        switch (request.defaultAnswer) {
            case kAnswerOk: box.setDefaultButton(QMessageBox::Ok); break;
            case kAnswerCancel: box.setDefaultButton(QMessageBox::Cancel); break;
            case kAnswerRetry: box.setDefaultButton(QMessageBox::Retry); break;
            case kAnswerYes: box.setDefaultButton(QMessageBox::Yes); break;
            case kAnswerNo: box.setDefaultButton(QMessageBox::No); break;
            default: break;
        }
        // Declared outside the block so that the ModalReturn ends, and hands the activation back,
        // as soon as the box has closed and before the answer is worked out. Input, Choose and
        // ChooseFont use the same kind of block.
        int answer;
        {
            ModalReturn back(request.owner);
            answer = box.exec();
        }
        // Must come before the switch, whose default would turn Setup... into a Cancel.
        if (setup != nullptr && box.clickedButton() == setup) return kAnswerSetup;
        switch (answer) {
            case QMessageBox::Ok: return kAnswerOk;
            case QMessageBox::Yes: return kAnswerYes;
            case QMessageBox::No: return kAnswerNo;
            case QMessageBox::Retry: return kAnswerRetry;
            // The Cancel button has no case of its own and lands here too, ending in the last
            // return.
            default:
                // Escape or the close box: the box's cautious answer.
                if (request.buttons == MessageButtons::kOk) return kAnswerOk;
                if (request.buttons == MessageButtons::kYesNo) return kAnswerNo;
                return kAnswerCancel;
        }
    }

    bool SaveFileName(FileRequest& request) override {
        QFileDialog::Options options;
        if (!request.confirmOverwrite) options |= QFileDialog::DontConfirmOverwrite;
        ModalReturn back(request.owner);
        // The offered name goes in as the starting path: Qt opens its directory and preselects the
        // file name part.
        const QString chosen = QFileDialog::getSaveFileName(
            request.owner, ScreenText(request.caption), ScreenText(request.fileName), QString(),
            nullptr, options);
        // Qt returns an empty string when the user cancels.
        if (chosen.isEmpty()) return false;
        request.fileName = BytesFromScreen(chosen);
        return true;
    }

    bool Input(InputRequest& request) override {
        QInputDialog dialog(request.owner);
        dialog.setWindowTitle(ScreenText(request.caption));
        dialog.setLabelText(ScreenText(request.prompt));
        dialog.setTextValue(ScreenText(request.text));
        // QInputDialog offers no length limit itself, so it is set on the line edit inside it. An
        // offered text longer than the limit is cut at once.
        if (auto* edit = dialog.findChild<QLineEdit*>()) edit->setMaxLength(request.maxLength);
        {
            ModalReturn back(request.owner);
            if (dialog.exec() != QDialog::Accepted) return false;
        }
        request.text = BytesFromScreen(dialog.textValue());
        // The line edit counts UTF-16 units, but the limit here is in bytes. If ten characters
        // turn into twelve bytes and maxLength is 10, the last two bytes are dropped.
        if (static_cast<int>(request.text.size()) > request.maxLength) {
            request.text.resize(static_cast<std::size_t>(request.maxLength));
        }
        return true;
    }

    bool Choose(ChoiceRequest& request) override {
        // With nothing to choose from no dialog appears; entries.front() below also relies on at
        // least one entry.
        if (request.choices.empty()) return false;
        QInputDialog dialog(request.owner);
        dialog.setWindowTitle(ScreenText(request.caption));
        dialog.setLabelText(ScreenText(request.prompt));
        QStringList entries;
        for (const std::string& choice : request.choices) entries.push_back(ScreenText(choice));
        dialog.setComboBoxItems(entries);
        dialog.setComboBoxEditable(false);
        // Makes the dialog show a QListView in place of a combo box. The lookup after exec()
        // depends on that view to learn the row.
        dialog.setOption(QInputDialog::UseListViewForComboBoxItems);
        // Preselects the first entry, so OK without any move chooses index 0.
        dialog.setTextValue(entries.front());
        {
            ModalReturn back(request.owner);
            if (dialog.exec() != QDialog::Accepted) return false;
        }
        // By position: two entries may look alike on the screen.
        if (auto* list = dialog.findChild<QListView*>()) {
            // With the entries "Inbox", "Inbox" and the second one picked, the row is 1, while a
            // search by text would find 0.
            request.chosen = list->currentIndex().row();
        } else {
            request.chosen = static_cast<int>(entries.indexOf(dialog.textValue()));
        }
        // A view without a current row gives -1, which counts as no choice even though the dialog
        // was accepted.
        return request.chosen >= 0 && request.chosen < static_cast<int>(request.choices.size());
    }

    // Sets a whole QFontDialog as a plain widget into a scrolling page, adds a colour row below it
    // and keeps one pair of OK and Cancel buttons outside the scroll area. Font and colour are
    // read from the widgets after the dialog has ended but before it is destroyed.
    bool ChooseFont(FontRequest& request) override {
        QDialog dialog(request.owner);
        dialog.setWindowTitle(QStringLiteral("Font"));
        // The chooser and the colour scroll on a small screen; OK and Cancel stay in sight
        // below them.
        auto* outer = new QVBoxLayout(&dialog);
        auto* scroll = new QScrollArea(&dialog);
        scroll->setFrameShape(QFrame::NoFrame);
        // Keeps the scroll area itself out of the Tab order, so Tab moves only among the real
        // controls.
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->setWidgetResizable(true);
        // Has no parent yet; setWidget below hands it to the scroll area, which then owns it and
        // all it contains.
        auto* page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* fonts = new QFontDialog(page);
        // A QDialog is a top-level window even when it has a parent; this flag turns it into an
        // ordinary child that the layout can place.
        fonts->setWindowFlags(Qt::Widget);
        // The chooser's own buttons would end only the chooser, so they are left out in favour of
        // the ones at the bottom of the outer dialog.
        fonts->setOptions(QFontDialog::NoButtons);
        fonts->setCurrentFont(FontFromDescription(request.font));
        fonts->installEventFilter(new ChooserKeys(dialog, fonts));
        // Enter in the chooser's lists accepts the chooser itself.
        QObject::connect(fonts, &QDialog::accepted, &dialog, &QDialog::accept);
        QObject::connect(fonts, &QDialog::rejected, &dialog, &QDialog::reject);
        layout->addWidget(fonts);
        auto* colourRow = new QHBoxLayout;
        auto* colourLabel = new QLabel(QStringLiteral("&Colour:"), page);
        auto* colours = new QComboBox(page);
        colourLabel->setBuddy(colours);
        int current = -1;
        for (int i = 0; i < 16; ++i) {
            QPixmap swatch(16, 16);
            swatch.fill(ColourFromValue(kBasicColours[i]));
            // The item data carries the colour value, which is what the dialog returns in the end;
            // the name is only for show.
            colours->addItem(QIcon(swatch), QString::fromLatin1(kColourNames[i]), kBasicColours[i]);
            if (kBasicColours[i] == request.colour) current = i;
        }
        // A colour outside the sixteen gets an entry of its own, so that OK without a change
        // returns it exactly. For 0x123456 no entry matches, "Current" is added at index 16 and
        // becomes the selection.
        if (current < 0) {
            QPixmap swatch(16, 16);
            swatch.fill(ColourFromValue(request.colour));
            colours->addItem(QIcon(swatch), QStringLiteral("Current"), request.colour);
            current = colours->count() - 1;
        }
        // The data -1 marks the entry that opens the colour dialog. It cannot clash with a colour,
        // as 0x00BBGGRR values are not negative.
        colours->addItem(QStringLiteral("Other..."), -1);
        colours->setCurrentIndex(current);
        // The last entry that stood for a real colour: the place to return to when the colour
        // dialog is cancelled, and the colour that dialog starts from.
        int lastChoice = current;
        // The signal activated comes from the user's choices only, so the setCurrentIndex calls
        // inside do not run the handler again. Capturing locals by reference works because the
        // handler is needed only while exec() below is running.
        QObject::connect(colours, &QComboBox::activated, &dialog, [&](int index) {
            if (colours->itemData(index).toInt() != -1) {
                lastChoice = index;
                return;
            }
            // Owned by the font dialog, not by the request's owner: the activation has to return
            // to the dialog that is still open.
            ModalReturn back(&dialog);
            const QColor picked = QColorDialog::getColor(
                ColourFromValue(colours->itemData(lastChoice).toInt()), &dialog);
            // An invalid colour means cancelled; the selection moves off "Other..." again.
            if (!picked.isValid()) {
                colours->setCurrentIndex(lastChoice);
                return;
            }
            QPixmap swatch(16, 16);
            swatch.fill(picked);
            // Goes in at the place of "Other...", which moves down by one. With "Other..." at 16,
            // the new colour takes 16 and "Other..." becomes 17, ready for another pick; the
            // entries before it keep their indexes.
            colours->insertItem(index, QIcon(swatch), picked.name(), ValueFromColour(picked));
            colours->setCurrentIndex(index);
            lastChoice = index;
        });
        colourRow->addWidget(colourLabel);
        colourRow->addWidget(colours, 1);
        layout->addLayout(colourRow);
        // Called once the page has its layout and contents; Qt does not show a page whose layout
        // is added after this call.
        scroll->setWidget(page);
        outer->addWidget(scroll, 1);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel,
                                             &dialog);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        outer->addWidget(buttons);
        // Where the screen has the room, the whole chooser shows without scrolling.
        dialog.resize(page->sizeHint() + QSize(outer->contentsMargins().left() * 2,
                                               buttons->sizeHint().height() +
                                                   outer->contentsMargins().top() * 3));
        {
            ModalReturn back(request.owner);
            if (dialog.exec() != QDialog::Accepted) return false;
        }
        request.font = DescriptionFromFont(fonts->currentFont());
        request.colour = colours->currentData().toInt();
        return true;
    }
};

// Holds the one instance. Being a local static it is created on first use, so it does not depend
// on the order in which other files' globals are set up.
std::unique_ptr<UserDialogs>& Slot() {
    static std::unique_ptr<UserDialogs> dialogs;
    return dialogs;
}

std::function<void(QDialog&)>& ModalDriver() {
    static std::function<void(QDialog&)> driver;
    return driver;
}

}  // namespace

// Creates the Qt dialogs whenever the slot is empty: at the first call, and again after
// ResetUserDialogs or after a null was set. The reference dies with the next replacement or reset,
// so fetch it anew for each question rather than keeping it.
UserDialogs& GetUserDialogs() {
    if (!Slot()) Slot() = std::make_unique<QtDialogs>();
    return *Slot();
}

void SetUserDialogs(std::unique_ptr<UserDialogs> dialogs) { Slot() = std::move(dialogs); }
void ResetUserDialogs() { Slot().reset(); }

int ShowMessage(QWidget* owner, const std::string& text, const std::string& caption,
                MessageIcon icon, MessageButtons buttons, int defaultAnswer) {
    MessageRequest request;
    request.owner = owner;
    request.text = text;
    request.caption = caption;
    request.icon = icon;
    request.buttons = buttons;
    request.defaultAnswer = defaultAnswer;
    return GetUserDialogs().Message(request);
}

// Must be constructed before the dialog runs, while the window below is still the active one.
// Without an active window the owner's window is taken, and failing that the main window. The
// QPointer turns null if that window is destroyed while the dialog is up.
ModalReturn::ModalReturn(QWidget* owner) : previous_(QApplication::activeWindow()) {
    if (previous_ == nullptr && owner != nullptr) previous_ = owner->window();
    if (previous_ == nullptr) previous_ = MainWindow();
}

ModalReturn::~ModalReturn() {
    // A dialog still open below the one that ended comes first: it is what the user was in.
    QWidget* target = QApplication::activeModalWidget();
    if (target == nullptr) target = previous_.data();
    // A window destroyed or hidden in the meantime is left alone.
    if (target == nullptr || !target->isVisible()) return;
    // Only a visible window counts as another one below; the dialog that has just ended may still
    // be reported as active although it is hidden.
    QWidget* active = QApplication::activeWindow();
    // Another window has it (the user went on elsewhere). Qt may count the target as active
    // already while the system has not made it so; asking again does no harm.
    if (active != nullptr && active != target && active->isVisible()) return;
    target->activateWindow();
}

// The driver has to be queued before exec(), which blocks; the zero timer then fires from the
// dialog's own event loop, when the dialog is already running.
int ExecModal(QDialog& dialog) {
    ModalReturn back(dialog.parentWidget());
    if (ModalDriver()) {
        QPointer<QDialog> guard(&dialog);
        // A copy, so the running driver survives a call of SetModalDriverForTest made from inside
        // it.
        std::function<void(QDialog&)> driver = ModalDriver();
        QTimer::singleShot(0, &dialog, [guard, driver] {
            if (!guard) return;
            driver(*guard);
            // A driver that left the dialog open would hang the test: end it as cancelled.
            if (guard && guard->isVisible()) guard->done(QDialog::Rejected);
        });
    }
    return dialog.exec();
}

// Reaches only dialogs run through ExecModal; the QtDialogs methods call exec() themselves and are
// replaced by ScriptedDialogs instead. The driver stays for all later runs until an empty function
// is set.
void SetModalDriverForTest(std::function<void(QDialog&)> driver) {
    ModalDriver() = std::move(driver);
}

namespace {
// Fills what the kinds of request share; the callers add the fields of their own kind, and the
// others keep their defaults.
ScriptedDialogs::Record NewRecord(ScriptedDialogs::Record::Kind kind, QWidget* owner,
                                  const std::string& text, const std::string& caption) {
    ScriptedDialogs::Record record;
    record.kind = kind;
    record.owner = owner;
    record.text = text;
    record.caption = caption;
    return record;
}
}  // namespace

// On an empty script answer is left untouched, which is how the fallback set by Ask survives.
bool ScriptedDialogs::Take(Answer& answer) {
    if (script.empty()) return false;
    answer = std::move(script.front());
    script.pop_front();
    return true;
}

ScriptedDialogs::Answer ScriptedDialogs::Ask(Record record, int fallback) {
    // Runs before the script is read, so the hook can still push the answer to this very request.
    // The record's answer is 0 at this point, and a request made from inside the hook is recorded
    // ahead of this one.
    if (onAsk) onAsk(record);
    Answer answer;
    // Needed because a fresh Answer says kAnswerOk; without it an empty script would accept every
    // dialog.
    answer.result = fallback;
    Take(answer);
    record.answer = answer.result;
    records.push_back(std::move(record));
    return answer;
}

int ScriptedDialogs::Message(const MessageRequest& request) {
    Record record = NewRecord(Record::Kind::kMessage, request.owner, request.text, request.caption);
    record.icon = request.icon;
    record.buttons = request.buttons;
    record.defaultAnswer = request.defaultAnswer;
    // The same cautious answers that QtDialogs gives for Escape. A scripted result is returned as
    // it is, without a check that the box has such a button.
    int fallback = kAnswerCancel;
    if (request.buttons == MessageButtons::kOk) fallback = kAnswerOk;
    if (request.buttons == MessageButtons::kYesNo) fallback = kAnswerNo;
    return Ask(std::move(record), fallback).result;
}

bool ScriptedDialogs::SaveFileName(FileRequest& request) {
    const Answer answer = Ask(
        NewRecord(Record::Kind::kFile, request.owner, request.fileName, request.caption),
        kAnswerCancel);
    // Only kAnswerOk accepts; any other result, kAnswerYes included, counts as cancelled.
    if (answer.result != kAnswerOk) return false;
    request.fileName = answer.text;
    return true;
}

bool ScriptedDialogs::Input(InputRequest& request) {
    Record record = NewRecord(Record::Kind::kInput, request.owner, request.text, request.caption);
    record.prompt = request.prompt;
    record.maxLength = request.maxLength;
    const Answer answer = Ask(std::move(record), kAnswerCancel);
    if (answer.result != kAnswerOk) return false;
    // Cut to the limit in bytes as the Qt dialog does: "abcdef" with a maxLength of 4 gives
    // "abcd".
    request.text = answer.text.substr(0, static_cast<std::size_t>(request.maxLength));
    return true;
}

// Only the face name of the offered font is recorded. An answer made with PushResult(kAnswerOk)
// carries a default font and colour 0, and both overwrite the request, so push a full Answer to
// accept a particular font.
bool ScriptedDialogs::ChooseFont(FontRequest& request) {
    const Answer answer = Ask(
        NewRecord(Record::Kind::kFont, request.owner, request.font.faceName, "Font"),
        kAnswerCancel);
    if (answer.result != kAnswerOk) return false;
    request.font = answer.font;
    request.colour = answer.colour;
    return true;
}

bool ScriptedDialogs::Choose(ChoiceRequest& request) {
    Record record = NewRecord(Record::Kind::kChoice, request.owner, {}, request.caption);
    record.prompt = request.prompt;
    record.choices = request.choices;
    const Answer answer = Ask(std::move(record), kAnswerCancel);
    if (answer.result != kAnswerOk) return false;
    // Compares whole texts byte for byte and takes the first match, so a script cannot reach the
    // second of two equal entries. When none matches, the call returns false although the record
    // shows kAnswerOk.
    const auto at = std::find(request.choices.begin(), request.choices.end(), answer.text);
    if (at == request.choices.end()) return false;
    request.chosen = static_cast<int>(at - request.choices.begin());
    return true;
}

ScriptedDialogs& UseScriptedDialogs() {
    auto dialogs = std::make_unique<ScriptedDialogs>();
    // Taken before the move, which leaves the local pointer empty. The reference holds until the
    // instance is replaced or reset.
    ScriptedDialogs& ref = *dialogs;
    SetUserDialogs(std::move(dialogs));
    return ref;
}

}  // namespace norvane
