// MAIL_DLG: new mail, a reply and a forward of the fetched article or mail item, sent
// through the SMTP relay.
#pragma once

#include <string>

#include "ui/compose_dialog.h"
#include "ui/compose_entry.h"

namespace norvane {

class ArticleText;

class MailDialog : public ComposeDialog {
    Q_OBJECT
public:
    // source: read only while the dialog fills itself; null stands for an empty article.
    MailDialog(QWidget* parent, const std::string& resourceName, MailMode mode,
               const ArticleText* source);

    // The Send button: write post.msg, send it under "Mailing article", end on success.
    void Send();

    MailMode mode;
    const ArticleText* source;

protected:
    std::string CancelQuestion() const override;
    std::string Caption() const override;
    void ButtonPressed(int id) override;
    int CancelButtonId() const override;
};

}  // namespace norvane
