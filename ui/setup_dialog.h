// SETUP_DLG: the servers with their security and logins, and the user's identity. Locked
// keys are shown read-only; the passwords are shown as placeholder characters.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/server_choice.h"

class QComboBox;
class QLineEdit;

namespace norvane {

// Who runs the program, as the system knows it: the defaults of an empty User name and
// Full name.
struct SystemAccount {
    std::string login;
    std::string fullName;
};
// The full name in a passwd GECOS field: up to the first comma, with "&" standing for the
// login with a capital, as finger and mail programs read it.
std::string FullNameFromGecos(std::string_view gecos, std::string_view login);
// The account of the real user id from the passwd database; a test puts its own source in
// its place (null: the database again).
SystemAccount CurrentSystemAccount();
void SetSystemAccountSourceForTest(std::function<SystemAccount()> source);

class SetupDialog : public QDialog {
    Q_OBJECT
public:
    explicit SetupDialog(QWidget* parent);

    // The field of a control id (101 to 110, 112, 113, 115, 116), null for another id.
    QLineEdit* Field(int id) const;
    // The security choice of a control id (111 news, 114 mail relay, 117 POP), null for
    // another id. Its entries are None, STARTTLS and TLS in that order.
    QComboBox* Choice(int id) const;
    // Copies every field whose key is not fixed into the settings.
    void CloseCheck();
    // The Test button: connects to each server named in the fields, under the abortable
    // busy dialog, and says in one box how each went. Nothing typed is taken or saved.
    void TestServers();

protected:
    // Cancel and Escape end the dialog without taking the typed values.
    void reject() override;
    // The close box takes the typed values and ends the dialog as cancelled.
    void closeEvent(QCloseEvent* event) override;

private:
    struct Binding {
        int id;
        const char* key;
        std::string* value;
        std::size_t width;
        bool password;
        QLineEdit* edit;
    };
    struct SecurityBinding {
        int id;
        const char* key;
        ServerKind kind;
        std::string* value;
        int hostId;  // the field whose port the absent setting is read by
        QComboBox* combo;
    };
    void ShowSecurity(SecurityBinding& binding);
    void TakeSecurity(const SecurityBinding& binding);

    std::vector<Binding> fields_;
    std::vector<SecurityBinding> choices_;
};

}  // namespace norvane
