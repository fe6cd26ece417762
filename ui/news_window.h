// The News window: subscribed groups above the unread articles of the selected group, the
// viewer for the article read. Owns the news server connection and the NewsSession.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/list_window.h"

namespace norvane {

class LineConnection;
class NewsSession;

// Child ids of the News window's own buttons.
inline constexpr int kSkipAllButtonId = 105;
inline constexpr int kPostButtonId = 106;
inline constexpr int kFollowButtonId = 107;
inline constexpr int kNewsReplyButtonId = 108;

class NewsWindow : public ListWindow {
    Q_OBJECT
public:
    NewsWindow(QWidget* parent, CommandMenu* menu);
    ~NewsWindow() override;

    // Reads NEWS.INI, installs the status and cancel hooks, lists the subscribed groups.
    void SetupWindow() override;

    void LoadItems(bool rescan) override;
    void GroupSelected() override;
    void ShowItem() override;
    void ItemSelected() override;
    void NextFormat() override;

    bool HandleCommand(int id) override;
    void HandleNotification(int childId, int code) override;
    // Reply, Forward, Follow and Cancel need a selected article.
    void UpdateCommands() override;

    // The works of "Connecting" and "Disconnecting".
    int ConnectAction();
    int DisconnectAction();
    // The settings' news account for the reconnects the session makes itself (after Setup).
    void UpdateAccount();
    // What Setup... in the box of a failed connect runs; true when the user pressed OK.
    std::function<bool()> runSetup;
    // Disconnects and connects again, with the settings as they are now.
    void Reconnect();

    void RefreshItemLine();
    void ShowItemStatus();

    // The row menus: the group's and the article's commands.
    std::vector<int> PaneCommands(int paneId) const override;
    // "(12)" after a group with 12 unread articles, as far as they are known.
    std::string UnreadCountText(int line) const;

    std::unique_ptr<LineConnection> connection;
    std::unique_ptr<NewsSession> newsSession;  // destroyed before connection

protected:
    std::string* LayoutSetting() override;
    ArticleText* ShownText() override;

private:
    ListRow ArticleRow(int32_t index) const;
    bool RunCommand(int id);
    void ZapGroups();
    void DiscardUnsubscribed();
    void ReadAll();
    void Unread(int count);
    void Subscribe();
    void Unsubscribe();
    void CatchUpGroup();
    void SkipAll();
    void Compose(int command);
    void Toggle();
    void Skip();
    void EmptyArticles();
    void SelectNextItem();
    // Shows, over the empty group list, how to subscribe; hides it once a group is listed.
    void ShowNoGroupsHint();

    QLabel* noGroupsHint_ = nullptr;
};

}  // namespace norvane
