// The Subscribe dialog's lists, searches and moves.
#include "ui/subscribe_dialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "core/text.h"
#include "news/news_session.h"
#include "resources/dialog_layouts.h"
#include "ui/news_window.h"
#include "ui/platform/dialog_units.h"
#include "ui/platform/screen_text.h"
#include "ui/platform/sorted_list_box.h"

namespace norvane {

namespace {
// The controls stand this far in from the dialog's edges.
constexpr int kInset = 4;
}  // namespace

SubscribeDialog::SubscribeDialog(QWidget* parent, NewsWindow& newsWindow)
    : QDialog(parent), newsWindow_(newsWindow) {
    const DialogResource& resource = SubscribeDialogResource();
    setWindowTitle(ScreenText(resource.caption));
    const DialogBase base = FitTexts(DialogBaseOf(*this), font(), LabelsOf(resource));
    resize(DialogX(base, resource.rect.width + 2 * kInset),
           DialogY(base, resource.rect.height + 2 * kInset));
    for (const ControlResource& control : resource.controls) {
        QWidget* widget = nullptr;
        switch (control.id) {
            case kSubscribedSearchId: widget = subscribedSearch = new QLineEdit(this); break;
            case kUnsubscribedSearchId: widget = unsubscribedSearch = new QLineEdit(this); break;
            case kSubscribedListId:
                widget = subscribedList = new SortedListBox(this, control.id, true);
                break;
            case kUnsubscribedListId:
                widget = unsubscribedList = new SortedListBox(this, control.id, true);
                break;
            default: {
                auto* label = new QLabel(ScreenText(control.text), this);
                label->setTextFormat(Qt::PlainText);
                widget = label;
                break;
            }
        }
        PlaceControl(*widget, base, control.rect.x + kInset, control.rect.y + kInset,
                     control.rect.width, control.rect.height);
    }
    subscribedSearch->setMaxLength(static_cast<int>(kMaxText));
    unsubscribedSearch->setMaxLength(static_cast<int>(kMaxText));

    std::vector<std::string> subscribed;
    std::vector<std::string> unsubscribed;
    for (const NewsGroup* group : newsWindow_.newsSession->allGroups.Groups()) {
        (group->subscribed ? subscribed : unsubscribed).push_back(group->name);
    }
    subscribedList->AddStrings(std::move(subscribed));
    unsubscribedList->AddStrings(std::move(unsubscribed));

    connect(subscribedSearch, &QLineEdit::textChanged, this,
            [this](const QString& text) { Search(*subscribedList, text); });
    connect(unsubscribedSearch, &QLineEdit::textChanged, this,
            [this](const QString& text) { Search(*unsubscribedList, text); });
    // Queued: the line moves once the list has finished handling the click or key.
    connect(
        subscribedList, &SortedListBox::Notify, this,
        [this](int, int code) {
            if (code == SortedListBox::kSelectionChanged) Unsubscribe();
        },
        Qt::QueuedConnection);
    connect(
        unsubscribedList, &SortedListBox::Notify, this,
        [this](int, int code) {
            if (code == SortedListBox::kSelectionChanged) Subscribe();
        },
        Qt::QueuedConnection);
    subscribedList->installEventFilter(this);
    unsubscribedList->installEventFilter(this);
}

bool SubscribeDialog::eventFilter(QObject* watched, QEvent* event) {
    const bool list = watched == subscribedList || watched == unsubscribedList;
    if (list && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool choose = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                            key->key() == Qt::Key_Space;
        if (choose && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (watched == subscribedList) {
                Unsubscribe();
            } else {
                Subscribe();
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void SubscribeDialog::Search(SortedListBox& list, const QString& text) {
    const std::string prefix = CutText(BytesFromScreen(text));
    const int found = list.SelectByPrefix(prefix);
    if (found >= 0) list.SetTopIndex(found);
}

void SubscribeDialog::Unsubscribe() {
    const int line = subscribedList->GetSelIndex();
    if (line < 0) return;
    const std::string name = subscribedList->GetString(line);
    SetSubscribed(*newsWindow_.newsSession, name, false);
    // The group's own line, found by its exact name: a prefix search, blind to case, could
    // meet another group first and leave the list out of step with the subscriptions.
    PaneListBox& groups = *newsWindow_.groupPane;
    const int shown = groups.FindExact(name);
    if (shown >= 0) {
        groups.DeleteString(shown);
        groups.SetSelIndex(shown);
    }
    newsWindow_.GroupSelected();
    unsubscribedList->AddString(name);
    subscribedList->DeleteString(line);
    subscribedList->SetSelIndex(line);
}

void SubscribeDialog::Subscribe() {
    const int line = unsubscribedList->GetSelIndex();
    if (line < 0) return;
    const std::string name = unsubscribedList->GetString(line);
    SetSubscribed(*newsWindow_.newsSession, name, true);
    PaneListBox& groups = *newsWindow_.groupPane;
    groups.SetSelIndex(groups.AddString(name));
    newsWindow_.GroupSelected();
    subscribedList->AddString(name);
    unsubscribedList->DeleteString(line);
    unsubscribedList->SetSelIndex(line);
}

}  // namespace norvane
