// The Setup dialog: fields from the settings, read-only where the administrator fixed
// them; OK and the close box take the typed values, Cancel and Escape do not.
#include "ui/setup_dialog.h"

#include <pwd.h>
#include <cctype>
#include <unistd.h>

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/settings.h"
#include "core/text.h"
#include "resources/dialog_layouts.h"
#include "ui/busy_dialog.h"
#include "ui/platform/dialog_units.h"
#include "ui/platform/screen_text.h"
#include "ui/platform/user_dialogs.h"
#include "ui/server_check.h"

namespace norvane {

namespace {
constexpr int kOkId = 1;
constexpr int kCancelId = 2;
constexpr const char* kTestCaption = "Test servers";
// The entries of a security choice, in the order of Security.
constexpr const char* kSecurityTexts[] = {"None", "STARTTLS", "TLS"};
// Room the drop-down arrow takes from a choice's width, in dialog units.
constexpr int kArrowUnits = 14;
// The least the dialog may be shrunk to, in pixels, with the page scrolling inside.
constexpr int kSmallestSide = 120;

// What an empty field takes, shown in it until the user types.
struct Example {
    int id;
    const char* text;
};
constexpr Example kExamples[] = {
    {101, "news.example.com  or  news.example.com:563"},
    {102, "smtp.example.com:587"},
    {103, "example.com (the part after @ in your address)"},
    {104, "Example Ltd (may stay empty)"},
    {105, "your login, e.g. jane"},
    {106, "Jane Doe"},
    {107, "/home/jane/.signature (may stay empty)"},
    {108, "pop.example.com:995"},
    {109, "e.g. jane"},
    {112, "if asked"},
    {115, "if asked"},
};

std::function<SystemAccount()>& AccountSource() {
    static std::function<SystemAccount()> source;
    return source;
}

// A typed password is kept to the field's width without splitting a UTF-8 letter.
std::string CutAtCharacter(std::string text, std::size_t width) {
    if (text.size() <= width) return text;
    std::size_t end = width;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}
}  // namespace

SetupDialog::SetupDialog(QWidget* parent) : QDialog(parent) {
    Settings& s = GetSettings();
    fields_ = {
        {101, "nntp-host", &s.nntpHost, kHostWidth, false, nullptr},
        {102, "smtp-host", &s.smtpHost, kLongFieldWidth, false, nullptr},
        {103, "site", &s.site, kFieldWidth, false, nullptr},
        {104, "organization", &s.organization, kFieldWidth, false, nullptr},
        {105, "user", &s.user, kFieldWidth, false, nullptr},
        {106, "fullname", &s.fullName, kFieldWidth, false, nullptr},
        {107, "signame", &s.sigName, kFieldWidth, false, nullptr},
        {108, "pop-host", &s.popHost, kLongFieldWidth, false, nullptr},
        {109, "pop-username", &s.popUser, kFieldWidth, false, nullptr},
        {110, "pop-password", &s.popPassword, kFieldWidth, true, nullptr},
        {112, "nntp-username", &s.nntpUser, kFieldWidth, false, nullptr},
        {113, "nntp-password", &s.nntpPassword, kFieldWidth, true, nullptr},
        {115, "smtp-username", &s.smtpUser, kFieldWidth, false, nullptr},
        {116, "smtp-password", &s.smtpPassword, kFieldWidth, true, nullptr},
    };
    choices_ = {
        {111, "nntp-security", ServerKind::kNews, &s.nntpSecurity, 101, nullptr},
        {114, "smtp-security", ServerKind::kSmtp, &s.smtpSecurity, 102, nullptr},
        {117, "pop-security", ServerKind::kPop3, &s.popSecurity, 108, nullptr},
    };

    const DialogResource& resource = SetupDialogResource();
    setWindowTitle(ScreenText(resource.caption));
    std::vector<SizedText> texts = LabelsOf(resource);
    // The entries of a choice must fit beside its arrow as the labels fit their places.
    for (const ControlResource& control : resource.controls) {
        for (const SecurityBinding& choice : choices_) {
            if (choice.id != control.id) continue;
            for (const char* text : kSecurityTexts) {
                texts.push_back({ScreenText(text), control.rect.width - kArrowUnits});
            }
        }
    }
    const DialogBase base = FitTexts(DialogBaseOf(*this), font(), texts);
    // The controls keep their dialog-unit places on a page of the full size; on a screen
    // too small for it (1366x768 at scale 2) the dialog is shrunk to the screen and the page
    // scrolls, so every field and the buttons stay reachable.
    const QSize full(DialogX(base, resource.rect.width), DialogY(base, resource.rect.height));
    auto* content = new QWidget;
    content->setFixedSize(full);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Tab goes from field to field; the page follows the focus by itself.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    setMinimumSize(kSmallestSide, kSmallestSide);
    setMaximumSize(full);
    resize(full);
    // Controls are made in the order of the resource, which is the order Tab takes.
    for (const ControlResource& control : resource.controls) {
        QWidget* widget = nullptr;
        SecurityBinding* choice = nullptr;
        for (SecurityBinding& binding : choices_) {
            if (binding.id == control.id) choice = &binding;
        }
        if (control.id == kLabel) {
            auto* label = new QLabel(ScreenText(control.text), content);
            label->setTextFormat(Qt::PlainText);
            widget = label;
        } else if (control.id == kOkId || control.id == kCancelId) {
            auto* button = new QPushButton(ScreenText(control.text), content);
            if (control.id == kOkId) {
                button->setDefault(true);
                connect(button, &QPushButton::clicked, this, [this] {
                    CloseCheck();
                    done(kOkId);
                });
            } else {
                button->setAutoDefault(false);
                connect(button, &QPushButton::clicked, this, &SetupDialog::reject);
            }
            widget = button;
        } else if (control.id == kSetupTestId) {
            auto* button = new QPushButton(ScreenText(control.text), content);
            button->setAutoDefault(false);
            button->setToolTip(QStringLiteral("Connect to each server with the values above"));
            connect(button, &QPushButton::clicked, this, &SetupDialog::TestServers);
            widget = button;
        } else if (choice != nullptr) {
            auto* combo = new QComboBox(content);
            combo->setObjectName(QString::number(control.id));
            for (const char* text : kSecurityTexts) combo->addItem(ScreenText(text));
            choice->combo = combo;
            widget = combo;
        } else {
            auto* edit = new QLineEdit(content);
            edit->setObjectName(QString::number(control.id));
            for (Binding& field : fields_) {
                if (field.id == control.id) field.edit = edit;
            }
            widget = edit;
        }
        PlaceControl(*widget, base, control.rect.x, control.rect.y, control.rect.width,
                     control.rect.height);
    }

    for (Binding& field : fields_) {
        if (field.edit == nullptr) continue;
        field.edit->setMaxLength(static_cast<int>(field.width));
        if (field.password) {
            field.edit->setEchoMode(QLineEdit::Password);
            field.edit->setText(ScreenText(UnscramblePassword(*field.value)));
        } else {
            field.edit->setText(ScreenText(*field.value));
        }
        field.edit->setReadOnly(IsKeyFixed(field.key));
    }
    for (SecurityBinding& choice : choices_) ShowSecurity(choice);
    for (const Example& example : kExamples) {
        if (QLineEdit* edit = Field(example.id)) edit->setPlaceholderText(ScreenText(example.text));
    }
    // A first setup need not ask what the system knows; OK takes the defaults like typed text.
    const SystemAccount account = CurrentSystemAccount();
    const std::pair<int, const std::string*> defaults[] = {{105, &account.login},
                                                           {106, &account.fullName}};
    for (const auto& [id, text] : defaults) {
        QLineEdit* edit = Field(id);
        if (edit != nullptr && edit->text().isEmpty() && !edit->isReadOnly()) {
            edit->setText(ScreenText(CutText(*text)));
        }
    }
}

std::string FullNameFromGecos(std::string_view gecos, std::string_view login) {
    const std::string_view name = gecos.substr(0, gecos.find(','));
    std::string full;
    for (const char c : name) {
        if (c != '&') {
            full += c;
        } else if (!login.empty()) {
            full += static_cast<char>(std::toupper(static_cast<unsigned char>(login[0])));
            full.append(login.substr(1));
        }
    }
    return full;
}

SystemAccount CurrentSystemAccount() {
    if (AccountSource()) return AccountSource()();
    SystemAccount account;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr) {
        account.login = found->pw_name ? found->pw_name : "";
        account.fullName = FullNameFromGecos(found->pw_gecos ? found->pw_gecos : "", account.login);
    }
    return account;
}

void SetSystemAccountSourceForTest(std::function<SystemAccount()> source) {
    AccountSource() = std::move(source);
}

void SetupDialog::ShowSecurity(SecurityBinding& binding) {
    if (binding.combo == nullptr) return;
    const std::string host = BytesFromScreen(Field(binding.hostId)->text());
    const ServerChoice effective = ChooseServer(binding.kind, host, *binding.value);
    // A first setup (no server yet, no choice made) starts from TLS; a server already
    // set keeps the security it connects with now.
    const bool firstSetup = host.empty() && binding.value->empty();
    const Security shown = firstSetup ? Security::kTls : effective.security;
    binding.combo->setCurrentIndex(static_cast<int>(shown));
    // A locked choice cannot be changed; a combo box has no read-only state of its own.
    binding.combo->setEnabled(!IsKeyFixed(binding.key));
}

void SetupDialog::TakeSecurity(const SecurityBinding& binding) {
    if (binding.combo == nullptr || IsKeyFixed(binding.key)) return;
    const Security chosen = static_cast<Security>(binding.combo->currentIndex());
    const uint16_t port = SplitHostPort(BytesFromScreen(Field(binding.hostId)->text())).port;
    // Settings without the key keep going without it while it means the same: an older
    // program reading the file then behaves alike, and a port typed later still decides.
    if (binding.value->empty() && chosen == SecurityWhenAbsent(binding.kind, port)) return;
    *binding.value = std::string(SecurityName(chosen));
}

QLineEdit* SetupDialog::Field(int id) const {
    for (const Binding& field : fields_) {
        if (field.id == id) return field.edit;
    }
    return nullptr;
}

QComboBox* SetupDialog::Choice(int id) const {
    for (const SecurityBinding& choice : choices_) {
        if (choice.id == id) return choice.combo;
    }
    return nullptr;
}

void SetupDialog::CloseCheck() {
    // The security is read against the host field as typed, before it enters the settings.
    for (const SecurityBinding& choice : choices_) TakeSecurity(choice);
    for (const Binding& field : fields_) {
        if (field.edit == nullptr || IsKeyFixed(field.key)) continue;
        const std::string typed = CutText(BytesFromScreen(field.edit->text()));
        if (field.password) {
            *field.value =
                CutText(ScramblePassword(CutAtCharacter(typed, field.width)), kPasswordWidth);
        } else {
            *field.value = CutText(typed, field.width);
        }
    }
}

void SetupDialog::TestServers() {
    // The accounts are read as a connect reads them, from the record with the typed values
    // in it; the record is put back at once, so Cancel still discards what was typed.
    const Settings saved = GetSettings();
    CloseCheck();
    const ServerCheckAccounts accounts = ServerCheckAccountsFromSettings();
    GetSettings() = saved;
    std::vector<ServerCheckLine> lines;
    RunBusyAbortable("Testing servers", [&] {
        lines = CheckServers(accounts);
        return 1;
    });
    std::string text;
    bool allOk = !lines.empty();
    for (const ServerCheckLine& line : lines) {
        text += (text.empty() ? "" : "\n") + line.text;
        allOk = allOk && line.ok;
    }
    if (lines.empty()) text = "No server is set: type the host name of a server first.";
    ShowMessage(this, text, kTestCaption,
                allOk ? MessageIcon::kInformation : MessageIcon::kExclamation);
}

void SetupDialog::reject() { done(kCancelId); }

void SetupDialog::closeEvent(QCloseEvent* event) {
    CloseCheck();
    event->accept();
    done(kCancelId);
}

}  // namespace norvane
