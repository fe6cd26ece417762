// SETUP_DLG: the servers and the user's identity. Locked keys are shown read-only; the
// password is shown as placeholder characters.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QLineEdit;

namespace norvane {

class SetupDialog : public QDialog {
    Q_OBJECT
public:
    explicit SetupDialog(QWidget* parent);

    // The field of a control id (101 to 110), null for another id.
    QLineEdit* Field(int id) const;
    // Copies every field whose key is not fixed into the settings.
    void CloseCheck();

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
        QLineEdit* edit;
    };
    std::vector<Binding> fields_;
};

}  // namespace norvane
