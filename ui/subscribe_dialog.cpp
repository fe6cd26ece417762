// The Subscribe dialog's lists, filters, moves and layout.
#include "ui/subscribe_dialog.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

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
// Controls at or right of this x (dialog units) belong to the right-hand column.
constexpr int kRightColumn = 136;

constexpr const char* kSearchPlaceholder = "part of a name, e.g. linux";
constexpr const char* kSubscribeTip =
    "Subscribe to the group selected on the right (or double-click it, or press Enter)";
constexpr const char* kUnsubscribeTip =
    "Unsubscribe from the group selected on the left (or double-click it, or press Enter)";
constexpr const char* kSearchTip =
    "Shows only the groups whose name contains this text; capitals do not matter";

unsigned char Lower(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

// needle must be lower case already; a name is compared as ASCII without regard to case,
// as the list's own prefix search does.
bool ContainsNoCase(std::string_view name, std::string_view needle) {
    if (needle.empty()) return true;
    if (name.size() < needle.size()) return false;
    const unsigned char first = static_cast<unsigned char>(needle[0]);
    const std::size_t last = name.size() - needle.size();
    for (std::size_t i = 0; i <= last; ++i) {
        if (Lower(name[i]) != first) continue;
        std::size_t k = 1;
        while (k < needle.size() && Lower(name[i + k]) == static_cast<unsigned char>(needle[k])) {
            ++k;
        }
        if (k == needle.size()) return true;
    }
    return false;
}

// The most a dialog of owner's may take on owner's screen, less a window frame as large as
// owner's own.
QSize RoomOnScreen(QWidget* owner) {
    QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    QSize frame(0, 0);
    if (owner != nullptr) frame = owner->window()->frameGeometry().size() - owner->window()->size();
    return screen->availableGeometry().size() - frame;
}

bool IsStretched(int id) { return id == kSubscribedListId || id == kUnsubscribedListId; }
bool IsWidened(int id) {
    return IsStretched(id) || id == kSubscribedSearchId || id == kUnsubscribedSearchId;
}
bool IsButton(int id) { return id == kSubscribeButtonId || id == kUnsubscribeButtonId; }
}  // namespace

SubscribeDialog::SubscribeDialog(QWidget* parent, NewsWindow& newsWindow)
    : QDialog(parent), newsWindow_(newsWindow) {
    const DialogResource& resource = SubscribeDialogResource();
    setWindowTitle(ScreenText(resource.caption));
    setSizeGripEnabled(true);
    const DialogBase base = FitTexts(DialogBaseOf(*this), font(), LabelsOf(resource));
    page_ = ScrollingPage(*this);
    for (const ControlResource& control : resource.controls) {
        QWidget* widget = nullptr;
        switch (control.id) {
            case kSubscribedSearchId:
                widget = subscribedSearch = new QLineEdit(page_);
                break;
            case kUnsubscribedSearchId:
                widget = unsubscribedSearch = new QLineEdit(page_);
                break;
            case kSubscribedListId:
                widget = subscribedList = new SortedListBox(page_, control.id, true);
                break;
            case kUnsubscribedListId:
                widget = unsubscribedList = new SortedListBox(page_, control.id, true);
                break;
            case kUnsubscribeButtonId:
            case kSubscribeButtonId: {
                auto* button = new QPushButton(ScreenText(control.text), page_);
                // Enter belongs to the search fields and lists, never to a button by default.
                button->setAutoDefault(false);
                (control.id == kSubscribeButtonId ? subscribeButton : unsubscribeButton) = button;
                widget = button;
                break;
            }
            default: {
                auto* label = new QLabel(ScreenText(control.text), page_);
                label->setTextFormat(Qt::PlainText);
                widget = label;
                break;
            }
        }
        controls_.emplace_back(widget, &control);
    }
    const int minWidth = DialogX(base, resource.rect.width + 2 * kInset);
    const int minHeight = DialogY(base, resource.rect.height + 2 * kInset);
    // The layout's size is the least the lists need; the dialog itself may be smaller, on
    // a small screen, with the page scrolling.
    page_->setMinimumSize(minWidth, minHeight);
    page_->installEventFilter(this);
    setMinimumSize(QSize(minWidth, minHeight).boundedTo(RoomOnScreen(parent)));
    resize(minWidth, minHeight);
    PlaceControls();

    for (QLineEdit* search : {subscribedSearch, unsubscribedSearch}) {
        search->setMaxLength(static_cast<int>(kMaxText));
        search->setPlaceholderText(ScreenText(kSearchPlaceholder));
        search->setToolTip(ScreenText(kSearchTip));
        search->installEventFilter(this);
    }
    subscribeButton->setToolTip(ScreenText(kSubscribeTip));
    unsubscribeButton->setToolTip(ScreenText(kUnsubscribeTip));

    subscribed_.search = subscribedSearch;
    subscribed_.list = subscribedList;
    unsubscribed_.search = unsubscribedSearch;
    unsubscribed_.list = unsubscribedList;
    for (const NewsGroup* group : newsWindow_.newsSession->allGroups.Groups()) {
        (group->subscribed ? subscribed_ : unsubscribed_).names.push_back(group->name);
    }
    for (Side* side : {&subscribed_, &unsubscribed_}) {
        // The list box sorts them as it would have added them; its order is the one kept.
        side->list->AddStrings(side->names);
        side->names = side->list->Strings();
    }

    connect(subscribedSearch, &QLineEdit::textChanged, this, [this] { Filter(subscribed_); });
    connect(unsubscribedSearch, &QLineEdit::textChanged, this, [this] { Filter(unsubscribed_); });
    // A single click only selects: a stray click once moved a group the user only looked
    // at. Queued: the line moves once the list has finished handling the double click.
    connect(
        subscribedList, &SortedListBox::Notify, this,
        [this](int, int code) {
            if (code == SortedListBox::kDoubleClicked) Unsubscribe();
        },
        Qt::QueuedConnection);
    connect(
        unsubscribedList, &SortedListBox::Notify, this,
        [this](int, int code) {
            if (code == SortedListBox::kDoubleClicked) Subscribe();
        },
        Qt::QueuedConnection);
    connect(subscribeButton, &QPushButton::clicked, this, &SubscribeDialog::Subscribe);
    connect(unsubscribeButton, &QPushButton::clicked, this, &SubscribeDialog::Unsubscribe);
    subscribedList->installEventFilter(this);
    unsubscribedList->installEventFilter(this);
}

void SubscribeDialog::PlaceControls() {
    const DialogResource& resource = SubscribeDialogResource();
    const DialogBase base = FitTexts(DialogBaseOf(*this), font(), LabelsOf(resource));
    // What the dialog has grown by goes to the lists: half the width to each column, all
    // the height to both; the buttons stay under their lists.
    const int extraWidth =
        std::max(0, page_->width() - DialogX(base, resource.rect.width + 2 * kInset));
    const int extraHeight =
        std::max(0, page_->height() - DialogY(base, resource.rect.height + 2 * kInset));
    const int leftExtra = extraWidth / 2;
    for (const auto& [widget, control] : controls_) {
        const int id = control->id;
        QRect place = PixelRect(base, control->rect.x + kInset, control->rect.y + kInset,
                                control->rect.width, control->rect.height);
        const bool right = control->rect.x >= kRightColumn;
        if (right) place.translate(leftExtra, 0);
        if (IsWidened(id))
            place.setWidth(place.width() + (right ? extraWidth - leftExtra : leftExtra));
        if (IsStretched(id)) place.setHeight(place.height() + extraHeight);
        if (IsButton(id)) place.translate(0, extraHeight);
        widget->setGeometry(place);
    }
}

bool SubscribeDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == page_ && event->type() == QEvent::Resize) PlaceControls();
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        const bool list = watched == subscribedList || watched == unsubscribedList;
        const bool search = watched == subscribedSearch || watched == unsubscribedSearch;
        if (plain && (enter || (list && key->key() == Qt::Key_Space)) && (list || search)) {
            if (watched == subscribedList || watched == subscribedSearch) {
                Unsubscribe();
            } else {
                Subscribe();
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void SubscribeDialog::Filter(Side& side) {
    const std::string text = CutText(BytesFromScreen(side.search->text()));
    side.filter = LowerCase(text);
    SortedListBox& list = *side.list;
    const int selected = list.GetSelIndex();
    const std::string previous = selected >= 0 ? list.GetString(selected) : std::string();
    std::vector<std::string> shown;
    if (side.filter.empty()) {
        shown = side.names;
    } else {
        for (const std::string& name : side.names) {
            if (ContainsNoCase(name, side.filter)) shown.push_back(name);
        }
    }
    list.SetStrings(std::move(shown));
    // A name that begins with the text is found first, at the top, as the search always
    // did; otherwise the group selected before keeps its place, or the first match is taken.
    const int found = text.empty() ? -1 : list.FindPrefix(text);
    if (found >= 0) {
        list.SetSelIndex(found);
        list.SetTopIndex(found);
        return;
    }
    const int again = previous.empty() ? -1 : list.FindExact(previous);
    if (again >= 0) {
        list.SetSelIndex(again);
        list.scrollTo(list.model()->index(again, 0), QAbstractItemView::PositionAtCenter);
    } else if (!text.empty() && list.Count() > 0) {
        list.SetSelIndex(0);
        list.SetTopIndex(0);
    }
}

void SubscribeDialog::Move(Side& from, Side& to, bool subscribe) {
    SortedListBox& fromList = *from.list;
    const int line = fromList.GetSelIndex();
    if (line < 0) return;
    const std::string name = fromList.GetString(line);
    SetSubscribed(*newsWindow_.newsSession, name, subscribe);
    PaneListBox& groups = *newsWindow_.groupPane;
    if (subscribe) {
        groups.SetSelIndex(groups.AddString(name));
    } else {
        // The group's own line, found by its exact name: a prefix search, blind to case,
        // could meet another group first and leave the list out of step.
        const int shown = groups.FindExact(name);
        if (shown >= 0) {
            groups.DeleteString(shown);
            groups.SetSelIndex(shown);
        }
    }
    newsWindow_.GroupSelected();

    const auto [first, last] = std::equal_range(from.names.begin(), from.names.end(), name);
    if (first != last) from.names.erase(first);
    to.names.insert(std::lower_bound(to.names.begin(), to.names.end(), name), name);
    if (ContainsNoCase(name, to.filter)) to.list->AddString(name);
    // The list stays where it was scrolled to, with the next group selected.
    const int top = fromList.TopIndex();
    fromList.DeleteString(line);
    fromList.SetSelIndex(line);
    if (top >= 0 && top < fromList.Count()) fromList.SetTopIndex(top);
}

void SubscribeDialog::Unsubscribe() { Move(subscribed_, unsubscribed_, false); }

void SubscribeDialog::Subscribe() { Move(unsubscribed_, subscribed_, true); }

}  // namespace norvane
