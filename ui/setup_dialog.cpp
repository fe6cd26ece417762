// The Setup dialog: fields from the settings, read-only where the administrator fixed
// them; OK and the close box take the typed values, Cancel and Escape do not.
#include "ui/setup_dialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/settings.h"
#include "core/text.h"
#include "resources/dialog_layouts.h"
#include "ui/platform/dialog_units.h"
#include "ui/platform/screen_text.h"

namespace norvane {

namespace {
constexpr int kPasswordId = 110;
constexpr int kOkId = 1;
constexpr int kCancelId = 2;
}  // namespace

SetupDialog::SetupDialog(QWidget* parent) : QDialog(parent) {
    Settings& s = GetSettings();
    fields_ = {
        {101, "nntp-host", &s.nntpHost, 79, nullptr},
        {102, "smtp-host", &s.smtpHost, 255, nullptr},
        {103, "site", &s.site, 80, nullptr},
        {104, "organization", &s.organization, 80, nullptr},
        {105, "user", &s.user, 80, nullptr},
        {106, "fullname", &s.fullName, 80, nullptr},
        {107, "signame", &s.sigName, 80, nullptr},
        {108, "pop-host", &s.popHost, 255, nullptr},
        {109, "pop-username", &s.popUser, 80, nullptr},
        {kPasswordId, "pop-password", &s.popPassword, 80, nullptr},
    };

    const DialogResource& resource = SetupDialogResource();
    setWindowTitle(ScreenText(resource.caption));
    const DialogBase base = FitTexts(DialogBaseOf(*this), font(), LabelsOf(resource));
    setFixedSize(DialogX(base, resource.rect.width), DialogY(base, resource.rect.height));
    for (const ControlResource& control : resource.controls) {
        QWidget* widget = nullptr;
        if (control.id == kLabel) {
            auto* label = new QLabel(ScreenText(control.text), this);
            label->setTextFormat(Qt::PlainText);
            widget = label;
        } else if (control.id == kOkId || control.id == kCancelId) {
            auto* button = new QPushButton(ScreenText(control.text), this);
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
        } else {
            auto* edit = new QLineEdit(this);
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
        if (field.id == kPasswordId) {
            field.edit->setEchoMode(QLineEdit::Password);
            field.edit->setText(ScreenText(UnscramblePassword(*field.value)));
        } else {
            field.edit->setText(ScreenText(*field.value));
        }
        field.edit->setReadOnly(IsKeyFixed(field.key));
    }
}

QLineEdit* SetupDialog::Field(int id) const {
    for (const Binding& field : fields_) {
        if (field.id == id) return field.edit;
    }
    return nullptr;
}

void SetupDialog::CloseCheck() {
    for (const Binding& field : fields_) {
        if (field.edit == nullptr || IsKeyFixed(field.key)) continue;
        const std::string typed = CutText(BytesFromScreen(field.edit->text()));
        if (field.id == kPasswordId) {
            *field.value = CutText(ScramblePassword(typed), field.width);
        } else {
            *field.value = CutText(typed, field.width);
        }
    }
}

void SetupDialog::reject() { done(kCancelId); }

void SetupDialog::closeEvent(QCloseEvent* event) {
    CloseCheck();
    event->accept();
    done(kCancelId);
}

}  // namespace norvane
