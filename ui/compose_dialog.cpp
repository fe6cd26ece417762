// The composition dialogs' common part; see compose_dialog.h.
#include "ui/compose_dialog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QUrl>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QTextBlock>
#include <QTextCursor>

#include "core/settings.h"
#include "core/text.h"
#include "core/text_file.h"
#include "ui/article_viewer.h"
#include "ui/compose_layouts.h"
#include "ui/platform/dialog_units.h"
#include "ui/platform/screen_text.h"
#include "ui/platform/user_dialogs.h"
#include "ui/reflow.h"

namespace norvane {

namespace {

// The text keeps at least this height (five lines) when the dialog shrinks, and the
// header controls this room right of them, in dialog units.
constexpr int kLeastBodyUnits = 40;
constexpr int kInset = 4;

// Files larger than this are no text to write into a mail.
constexpr qint64 kMaxDroppedFile = 1 << 20;

// The text of a dropped local text file; false for anything else (a binary, too large, not
// readable), which then is no drop of a file's text.
bool DroppedFileText(const QUrl& url, QString& text) {
    if (!url.isLocalFile()) return false;
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxDroppedFile) return false;
    const QByteArray bytes = file.read(kMaxDroppedFile + 1);
    if (bytes.size() > kMaxDroppedFile || bytes.contains('\0')) return false;
    text = ScreenText(bytes.toStdString());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return true;
}

// Local files, as a file manager drags them (links from a browser are not).
bool AreLocalFiles(const QMimeData& source) {
    if (!source.hasUrls() || source.urls().isEmpty()) return false;
    for (const QUrl& url : source.urls()) {
        if (!url.isLocalFile()) return false;
    }
    return true;
}

// The body editor: a text file dropped on it is written in at the drop place, where a plain
// editor would insert the file's name; a file that is no text is not taken at all.
class BodyEditor : public QPlainTextEdit {
public:
    explicit BodyEditor(QWidget* parent) : QPlainTextEdit(parent) {}

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override {
        if (!AreLocalFiles(*source)) return QPlainTextEdit::canInsertFromMimeData(source);
        QString ignored;
        for (const QUrl& url : source->urls()) {
            if (DroppedFileText(url, ignored)) return true;
        }
        return false;
    }
    void insertFromMimeData(const QMimeData* source) override {
        if (!AreLocalFiles(*source)) {
            QPlainTextEdit::insertFromMimeData(source);
            return;
        }
        QString all;
        for (const QUrl& url : source->urls()) {
            QString text;
            if (DroppedFileText(url, text)) all += text;
        }
        if (!all.isEmpty()) textCursor().insertText(all);
    }
};

// The body editor as the reflow sees it. A line break is one character in the document.
// The reflow's edits form one undo step.
class EditorWrapTarget : public WrapTarget {
public:
    explicit EditorWrapTarget(QPlainTextEdit& editor)
        : editor_(editor), document_(*editor.document()), edit_(&document_) {}

    int BreakLength() const override { return 1; }
    int TextLength() const override { return document_.characterCount() - 1; }
    int LineCount() const override { return document_.blockCount(); }
    int LineFromPosition(int position) const override {
        return document_.findBlock(position).blockNumber();
    }
    int LineStart(int line) const override { return document_.findBlockByNumber(line).position(); }
    int LineLength(int line) const override {
        return document_.findBlockByNumber(line).length() - 1;
    }
    bool IsBlankAt(int position) const override {
        return position >= 0 && position < TextLength() &&
               document_.characterAt(position) == QLatin1Char(' ');
    }
    bool IsQuoteMarkAt(int position) const override {
        return position >= 0 && position < TextLength() &&
               document_.characterAt(position) == QLatin1Char('>');
    }
    void InsertText(int position, const std::string& text) override {
        edit_.setPosition(position);
        edit_.insertText(QString::fromStdString(text));
    }
    void InsertLineBreak(int position) override {
        edit_.setPosition(position);
        edit_.insertBlock();
    }
    void RemoveBreakAfter(int line) override {
        const QTextBlock block = document_.findBlockByNumber(line);
        edit_.setPosition(block.position() + block.length() - 1);
        edit_.deleteChar();
    }
    int Caret() const override { return editor_.textCursor().position(); }
    void SetCaret(int position) override {
        QTextCursor caret = editor_.textCursor();
        caret.setPosition(position);
        editor_.setTextCursor(caret);
    }
    void SetRedraw(bool on) override {
        editor_.viewport()->setUpdatesEnabled(on);
        if (on) {
            edit_.endEditBlock();
        } else {
            edit_.beginEditBlock();
        }
    }

private:
    QPlainTextEdit& editor_;
    QTextDocument& document_;
    QTextCursor edit_;
};

}  // namespace

const DialogResource* FindComposeLayout(const std::string& resourceName) {
    const std::string name = LowerCase(resourceName);
    if (name == "mail_dlg") return &MailDialogResource();
    if (name == "post_dlg") return &PostDialogResource();
    return nullptr;
}

ComposeDialog::ComposeDialog(QWidget* parent, const DialogResource* layout)
    : QDialog(parent), valid_(layout != nullptr) {
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    setSizeGripEnabled(true);
    if (!layout) return;
    setWindowTitle(layout->caption);
    const DialogBase base = DialogBaseOf(*this);
    // The header part scrolls where the screen is narrower than it; the text below it always
    // takes the dialog's whole width and what is left of its height.
    page_ = ScrollingPage(*this);
    header_ = qobject_cast<QScrollArea*>(QDialog::layout()->itemAt(0)->widget());
    header_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QSize least(0, 0);
    for (const ControlResource& control : layout->controls) {
        const auto& r = control.rect;
        QWidget* widget = nullptr;
        if (control.id == kBodyEditorId) {
            body_ = new BodyEditor(this);
            body_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            body_->setTabChangesFocus(true);
            body_->installEventFilter(this);
            widget = body_;
        } else if (control.id == kStatusControl) {
            status_ = new QLabel(page_);
            status_->setTextFormat(Qt::PlainText);
            widget = status_;
        } else if (control.id == kLabel) {
            auto* label = new QLabel(QString::fromUtf8(control.text), page_);
            widget = label;
            PlaceControl(*widget, base, r.x, r.y, r.width, r.height);
            // A font wider than the layout's must not clip the label's text.
            label->resize(std::max(label->width(), label->sizeHint().width()), label->height());
            least = least.expandedTo(QSize(label->geometry().right(), label->geometry().bottom()));
            continue;
        } else if (*control.text) {
            auto* button = new QPushButton(QString::fromUtf8(control.text), page_);
            // Enter in a field moves on to the next one, never presses Send or Post.
            button->setAutoDefault(false);
            const int id = control.id;
            connect(button, &QPushButton::clicked, this, [this, id] {
                if (id == CancelButtonId()) {
                    CancelPressed();
                } else {
                    ButtonPressed(id);
                }
            });
            buttons_[id] = button;
            widget = button;
        } else {
            auto* field = new QLineEdit(page_);
            fields_[control.id] = field;
            widget = field;
        }
        PlaceControl(*widget, base, r.x, r.y, r.width, r.height);
        if (widget == body_) {
            body_->setMinimumHeight(DialogY(base, kLeastBodyUnits));
            least = least.expandedTo(QSize(0, body_->y()));
        } else {
            least = least.expandedTo(QSize(widget->geometry().right() + DialogX(base, kInset),
                                           widget->geometry().bottom()));
        }
    }
    page_->setMinimumSize(least);
    if (body_) {
        least.setHeight(body_->y());
        page_->setMinimumSize(least);
        auto* column = static_cast<QVBoxLayout*>(QDialog::layout());
        column->setSpacing(0);
        column->addWidget(body_, 1);
    }
    // The header follows the focus also when it comes from the text, outside the header.
    for (const auto& [id, field] : fields_) field->installEventFilter(this);
    for (const auto& [id, button] : buttons_) button->installEventFilter(this);
    FitHeader();
    // Labels name the field that follows them.
    QLabel* pending = nullptr;
    for (QObject* child : page_->children()) {
        if (auto* label = qobject_cast<QLabel*>(child); label && label != status_) {
            pending = label;
        } else if (auto* field = qobject_cast<QLineEdit*>(child); field && pending) {
            pending->setBuddy(field);
            pending = nullptr;
        }
    }
    // Tab goes from the header fields into the text and only then to the buttons: the
    // order of the layout would put Send between the last field and the text.
    QWidget* previous = nullptr;
    auto chain = [this, &previous](QWidget* next) {
        if (previous) setTabOrder(previous, next);
        previous = next;
    };
    for (const auto& [id, field] : fields_) chain(field);
    if (body_) chain(body_);
    for (const auto& [id, button] : buttons_) chain(button);
    if (body_) {
        const ViewerFonts& fonts = GetViewerFonts();
        body_->setFont(fonts.hasViewerFont
                           ? fonts.viewerFont
                           : FontFromDescription(GetViewerFontState().fontDescription));
        connect(body_, &QPlainTextEdit::textChanged, this, &ComposeDialog::BodyChanged);
    }
    const auto& place = layout->rect;
    resize(DialogX(base, place.width), DialogY(base, place.height));
    if (parent) move(parent->mapToGlobal(QPoint(DialogX(base, place.x), DialogY(base, place.y))));
}

ComposeDialog::~ComposeDialog() = default;

int ComposeDialog::Execute() {
    if (!valid_) return kAnswerCancel;
    return ExecModal(*this) == QDialog::Accepted ? kAnswerOk : kAnswerCancel;
}

QLineEdit* ComposeDialog::Field(int id) const {
    auto it = fields_.find(id);
    return it == fields_.end() ? nullptr : it->second;
}

QPushButton* ComposeDialog::Button(int id) const {
    auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

std::string ComposeDialog::FieldText(int id) const {
    const QLineEdit* field = Field(id);
    return field ? CutBetweenCharacters(BytesFromScreen(field->text())) : std::string();
}

void ComposeDialog::SetFieldText(int id, const std::string& bytes) {
    if (QLineEdit* field = Field(id)) {
        field->setText(ScreenText(bytes));
        field->setReadOnly(false);
        field->setCursorPosition(0);
        filledFields_[id] = field->text();
    }
}

void ComposeDialog::SetBodyText(const std::string& bytes) {
    if (!body_) return;
    // Each line is turned into screen text by itself, so one line in another encoding does
    // not spoil the rest of a quoted article.
    QStringList lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = bytes.find("\r\n", start);
        lines.append(ScreenText(std::string_view(bytes).substr(
            start, end == std::string::npos ? std::string::npos : end - start)));
        if (end == std::string::npos) break;
        start = end + 2;
    }
    filling_ = true;
    body_->setPlainText(lines.join(QLatin1Char('\n')));
    body_->setReadOnly(false);
    body_->moveCursor(QTextCursor::Start);
    undoSteps_ = body_->document()->availableUndoSteps();
    filledBody_ = body_->toPlainText();
    filling_ = false;
}

bool ComposeDialog::Changed() const {
    for (const auto& [id, field] : fields_) {
        const auto filled = filledFields_.find(id);
        if (field->text() != (filled == filledFields_.end() ? QString() : filled->second)) {
            return true;
        }
    }
    return body_ && body_->toPlainText() != filledBody_;
}

std::vector<std::string> ComposeDialog::BodyLines() const {
    std::vector<std::string> lines;
    if (!body_) return lines;
    for (QTextBlock block = body_->document()->begin(); block.isValid(); block = block.next()) {
        for (std::string& piece : CutLongLine(BytesFromScreen(block.text()), kMaxText)) {
            lines.push_back(std::move(piece));
        }
    }
    return lines;
}

std::string ComposeDialog::BodyFilePath() const { return GetSettings().mailDir + kBodyFileName; }

bool ComposeDialog::WriteBodyFile() const {
    // The body is mail or an article not yet sent: only its owner may read it, also when
    // an earlier version left the file readable to others.
    const int fd = ::open(BodyFilePath().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::fchmod(fd, 0600) != 0) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    ::close(fd);
    TextFileWriter file;
    if (!file.Open(BodyFilePath(), TextFileWriter::Mode::Create)) return false;
    for (const std::string& line : BodyLines()) {
        if (!file.WriteLine(line)) break;
    }
    return file.Close();
}

bool ComposeDialog::CanClose() {
    if (done) return true;
    // Nothing the user wrote would be lost.
    if (!Changed()) return true;
    // A second Enter after a stray key must not throw the text away: the default keeps it.
    done = ShowMessage(this, CancelQuestion(), Caption(), MessageIcon::kNone,
                       MessageButtons::kYesNoCancel, kAnswerNo) == kAnswerYes;
    return done;
}

void ComposeDialog::reject() {
    if (CanClose()) QDialog::reject();
}

void ComposeDialog::ReceiveStatus(const std::string& text) {
    if (!status_) return;
    status_->setText(ScreenText(CutBetweenCharacters(text)));
    status_->repaint();
}

void ComposeDialog::FinishSending(int result, const std::string& failure,
                                  const std::string& caption) {
    if (result != 1) {
        ShowMessage(this, failure, caption, MessageIcon::kExclamation);
        return;
    }
    done = true;
    QDialog::done(QDialog::Accepted);
}

void ComposeDialog::CancelPressed() { reject(); }

void ComposeDialog::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        QWidget* focus = focusWidget();
        if (auto* button = qobject_cast<QPushButton*>(focus)) {
            button->click();
        } else if (qobject_cast<QLineEdit*>(focus)) {
            // Enter after a header is typed means "on to the next one", as Tab does; ending
            // the dialog here lost many a message typed in a hurry. After the Subject the
            // text is what one writes next: the rarer headers are left to Tab.
            if (focus == Field(kSubjectFieldId) && body_) {
                body_->setFocus(Qt::TabFocusReason);
            } else {
                focusNextChild();
            }
        }
        return;
    }
    // Esc reaches QDialog, which calls reject().
    QDialog::keyPressEvent(event);
}

void ComposeDialog::FitHeader() {
    // As tall as its controls, and as much again as the scroll bar a narrow dialog shows.
    const bool narrow = width() < page_->minimumWidth();
    header_->setFixedHeight(page_->minimumHeight() +
                            (narrow ? header_->horizontalScrollBar()->sizeHint().height() : 0));
}

void ComposeDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (header_) FitHeader();
}

bool ComposeDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn && watched != body_ && watched->isWidgetType()) {
        header_->ensureWidgetVisible(static_cast<QWidget*>(watched), 0, 0);
    }
    if (watched == body_) {
        if (event->type() == QEvent::FocusOut) {
            const QTextCursor cursor = body_->textCursor();
            selStart = cursor.selectionStart();
            selLength = cursor.selectionEnd() - cursor.selectionStart();
        } else if (event->type() == QEvent::FocusIn) {
            QTextCursor cursor = body_->textCursor();
            const int end = body_->document()->characterCount() - 1;
            cursor.setPosition(std::min(selStart, end));
            cursor.setPosition(std::min(selStart + selLength, end), QTextCursor::KeepAnchor);
            body_->setTextCursor(cursor);
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ComposeDialog::BodyChanged() {
    if (filling_ || wrapping_) return;
    // An undo takes a step back: reflowing at once would redo the very break the user just
    // took back, and Undo could never get past it.
    const int undoSteps = body_->document()->availableUndoSteps();
    const bool undone = undoSteps < undoSteps_;
    if (!undone) {
        wrapping_ = true;
        EditorWrapTarget target(*body_);
        WrapCurrentLine(target);
        wrapping_ = false;
    }
    undoSteps_ = body_->document()->availableUndoSteps();
}

}  // namespace norvane
