// The Subscribe dialog: subscribed groups on the left, the others on the right; a choice in
// either list moves the group across at once and keeps the News window's group list in step.
#pragma once

#include <QDialog>

class QLineEdit;

namespace norvane {

class NewsWindow;
class SortedListBox;

inline constexpr int kSubscribedSearchId = 101;
inline constexpr int kSubscribedListId = 102;
inline constexpr int kUnsubscribedSearchId = 103;
inline constexpr int kUnsubscribedListId = 104;

class SubscribeDialog : public QDialog {
    Q_OBJECT
public:
    SubscribeDialog(QWidget* parent, NewsWindow& newsWindow);

    QLineEdit* subscribedSearch = nullptr;    // 101
    SortedListBox* subscribedList = nullptr;  // 102
    QLineEdit* unsubscribedSearch = nullptr;  // 103
    SortedListBox* unsubscribedList = nullptr;  // 104

    // The user's choice of a line in list 102 or 104.
    void Unsubscribe();
    void Subscribe();
    // The search of field 101 or 103 over the list beside it.
    static void Search(SortedListBox& list, const QString& text);

protected:
    // Enter or Space in a list chooses its selected line, as a click on it does: after a
    // search the line found is selected already, and an arrow key would move a neighbour.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    NewsWindow& newsWindow_;
};

}  // namespace norvane
