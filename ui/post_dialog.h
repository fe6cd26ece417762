// POST_DLG: a new article to the current group, or a follow-up to the fetched article,
// posted through the News window's session.
#pragma once

#include <string>

#include "ui/compose_dialog.h"
#include "ui/compose_entry.h"

namespace norvane {

class NewsSession;

class PostDialog : public ComposeDialog {
    Q_OBJECT
public:
    PostDialog(QWidget* parent, const std::string& resourceName, PostMode mode,
               NewsSession& session);

    // The Post button: write post.msg, post it under "Posting article", end on success.
    void Post();

    PostMode mode;

protected:
    std::string CancelQuestion() const override;
    std::string Caption() const override;
    void ButtonPressed(int id) override;
    int CancelButtonId() const override;

private:
    NewsSession& session_;
};

}  // namespace norvane
