// The Subscribe dialog: subscribed groups on the left, the others on the right; a double
// click, Enter or the button under a list moves its selected group across at once and keeps
// the News window's group list in step. The search fields filter their list by part of a name.
#pragma once

#include <QDialog>
#include <string>
#include <utility>
#include <vector>

class QLineEdit;
class QPushButton;

namespace norvane {

class NewsWindow;
struct ControlResource;
class SortedListBox;

inline constexpr int kSubscribedSearchId = 101;
inline constexpr int kSubscribedListId = 102;
inline constexpr int kUnsubscribedSearchId = 103;
inline constexpr int kUnsubscribedListId = 104;
inline constexpr int kUnsubscribeButtonId = 105;
inline constexpr int kSubscribeButtonId = 106;

class SubscribeDialog : public QDialog {
    Q_OBJECT
public:
    SubscribeDialog(QWidget* parent, NewsWindow& newsWindow);

    QLineEdit* subscribedSearch = nullptr;      // 101
    SortedListBox* subscribedList = nullptr;    // 102
    QLineEdit* unsubscribedSearch = nullptr;    // 103
    SortedListBox* unsubscribedList = nullptr;  // 104
    QPushButton* unsubscribeButton = nullptr;   // 105
    QPushButton* subscribeButton = nullptr;     // 106

    // Moves the selected line of list 102 or 104 across.
    void Unsubscribe();
    void Subscribe();

protected:
    // Enter or Space in a list chooses its selected line; Enter in a search field chooses
    // the line the search found, so a group is subscribed by part of its name without the
    // mouse.
    // The page's resizing places the controls anew.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One of the two columns: every name it holds, and the ones its search lets through.
    struct Side {
        QLineEdit* search = nullptr;
        SortedListBox* list = nullptr;
        std::vector<std::string> names;  // in the list's byte order
        std::string filter;
    };
    // Shows the names of side that contain its search text, blind to letter case.
    void Filter(Side& side);
    void Move(Side& from, Side& to, bool subscribe);
    void PlaceControls();

    NewsWindow& newsWindow_;
    // Holds the controls; it scrolls where the screen is smaller than the layout.
    QWidget* page_ = nullptr;
    // Each control with its place in the resource, which outlives the dialog.
    std::vector<std::pair<QWidget*, const ControlResource*>> controls_;
    Side subscribed_;
    Side unsubscribed_;
};

}  // namespace norvane
