// How long the News window takes to list 50,000 article lines and the Subscribe dialog to
// take 100,000 groups, against building the same strings alone.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/settings.h"
#include "news/article_index.h"
#include "news/group_state.h"
#include "news/news_session.h"
#include "ui/article_viewer.h"
#include "ui/news_window.h"
#include "ui/platform/application_host.h"
#include "ui/platform/sorted_list_box.h"
#include "ui/subscribe_dialog.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kArticles = 50000;
constexpr int kGroups = 100000;
constexpr int kRounds = 5;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The best of a few rounds: the machine is shared and noisy.
template <typename Work>
double Best(Work work) {
    // Larger than any time a round could take, so the first round always replaces it.
    double best = 1e9;
    for (int round = 0; round < kRounds; ++round) best = std::min(best, work());
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace norvane;
    ApplicationHost host(argc, argv);
    InitViewerFonts();

    NewsWindow window(nullptr, nullptr);
    window.resize(1000, 700);
    window.show();
    NewsSession& session = *window.newsSession;
    auto group = std::make_unique<NewsGroup>();
    group->name = "bench.articles";
    group->subscribed = true;
    group->highWater = kArticles;
    // The plain pointer is taken before the move empties group; the subscribed list and the pane
    // below still need the same object.
    NewsGroup* current = group.get();
    session.allGroups.Insert(std::move(group));
    session.subscribedGroups.Insert(current);
    window.groupPane->AddString(current->name);
    window.groupPane->SetSelIndex(0);
    SelectGroup(session, 0);
    for (int n = 1; n <= kArticles; ++n) {
        auto info = std::make_unique<ArticleInfo>();
        info->number = n;
        info->SetSubject("Subject of article number " + std::to_string(n) + " in a long thread");
        info->SetFrom("Writer " + std::to_string(n % 977));
        info->SetLines(std::to_string(n % 300));
        info->SetDate("Mon, 01 Jan 2024 10:00:00 GMT");
        session.articles.Insert(std::move(info));
    }

    // The baseline: the text of every line, without a window. The space is reserved beforehand so
    // that growth of the vector stays small in the figure, and the time is read before the strings
    // are freed.
    const double buildOnly = Best([&session] {
        const auto start = Clock::now();
        std::vector<std::string> lines;
        lines.reserve(kArticles);
        for (int32_t i = 0; i < kArticles; ++i) {
            lines.push_back(ArticleLine(session, i, GetSettings().titleFormat, 255, 30));
        }
        return Seconds(start);
    });
    // A round covers loading the items, handling the pending events and painting the pane. Without
    // the last two, work put off until the list is shown would be missing from the time.
    const double articleList = Best([&window] {
        const auto start = Clock::now();
        window.LoadItems(false);
        ApplicationHost::ProcessEvents();
        ApplicationHost::Render(*window.itemPane);  // laid out and painted
        return Seconds(start);
    });
    // A list that is short of lines would look fast, so the time counts only when every article is
    // there.
    if (window.itemPane->Count() != kArticles) {
        std::printf("article list holds %d lines, not %d\n", window.itemPane->Count(), kArticles);
        return 1;
    }

    for (int g = 0; g < kGroups; ++g) {
        auto extra = std::make_unique<NewsGroup>();
        // 7919 shares no factor with 100,000, so the remainders run through every number from 0 to
        // 99,999 once, in scattered order: g = 1 gives 7919, g = 13 gives 102,947 and so 2947. The
        // names are thus unique but do not arrive sorted. The largest product, about 792 million,
        // still fits an int.
        extra->name = "bench.group." + std::to_string(g * 7919 % kGroups);
        // Every fiftieth group, 2,000 in all, so that both lists of the dialog get entries.
        extra->subscribed = g % 50 == 0;
        NewsGroup* raw = extra.get();
        // The pointer is followed only when Insert answered true, since ownership of the group
        // went with the move. The order of the two conditions matters.
        if (session.allGroups.Insert(std::move(extra)) && raw->subscribed) {
            session.subscribedGroups.Insert(raw);
        }
    }
    // The baseline for the dialog: the same names divided into the same two lists, with no sorting
    // or drawing.
    const double namesOnly = Best([&session] {
        const auto start = Clock::now();
        std::vector<std::string> subscribed, unsubscribed;
        for (const NewsGroup* g : session.allGroups.Groups()) {
            (g->subscribed ? subscribed : unsubscribed).push_back(g->name);
        }
        return Seconds(start);
    });
    // The dialog is built afresh in every round, inside the timed part, so its construction counts
    // along with showing and painting it. The time is read before the check of the counts and
    // before the dialog is destroyed.
    const double subscribeDialog = Best([&window] {
        const auto start = Clock::now();
        SubscribeDialog dialog(nullptr, window);
        dialog.show();
        ApplicationHost::ProcessEvents();
        ApplicationHost::Render(dialog);
        const double seconds = Seconds(start);
        // One more than kGroups, because the group bench.articles from the first measurement is
        // still in the session.
        if (dialog.unsubscribedList->Count() + dialog.subscribedList->Count() != kGroups + 1) {
            std::printf("subscribe dialog lists the wrong number of groups\n");
        }
        return seconds;
    });

    std::printf("article lines built alone:         %8.4f s (%d lines)\n", buildOnly, kArticles);
    std::printf("article list filled and shown:     %8.4f s (ratio %.2f)\n", articleList,
                articleList / buildOnly);
    std::printf("group names gathered alone:        %8.4f s (%d groups)\n", namesOnly, kGroups + 1);
    std::printf("subscribe dialog filled and shown: %8.4f s (ratio %.2f)\n", subscribeDialog,
                subscribeDialog / namesOnly);
    std::printf("RESULT ui_lists seconds=%.4f target=0.3\n", articleList);
    // Only the article list decides the exit status; the dialog's time and both ratios are for
    // reading.
    return articleList <= 0.3 ? 0 : 1;
}
