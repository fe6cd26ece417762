// Thread order speed: inserting a group's index into the ArticleList and reading it in
// order, for 10,000 and 100,000 articles, by References and by subject alone; the ratio of
// the two sizes shows whether the cost grows as n log n or worse; and the heap a
// 100,000-article index takes at its peak (the thread order's own work included) against
// the header bytes it holds.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "core/settings.h"
#include "news/article_index.h"

namespace {

// The heap in use through operator new, counted as malloc counts it (the chunk with its
// header), and the most of it at any moment since the last reset: a reading after the index
// is built would miss what the thread order holds only while it works.
std::size_t heapNow = 0;
std::size_t heapPeak = 0;

std::size_t ChunkBytes(void* p) { return malloc_usable_size(p) + sizeof(std::size_t); }

}  // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    heapNow += ChunkBytes(p);
    heapPeak = std::max(heapPeak, heapNow);
    return p;
}
void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    heapNow -= ChunkBytes(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace norvane;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;

// A group as an overview gives it: threads of a few to a few hundred articles, replies
// naming their ancestors (the last few), a tenth of the replies without References, and
// arrival not quite in order, so that some replies come before their parents.
std::vector<ArticleInfo> MakeGroup(int n) {
    std::mt19937 random(1994);
    std::vector<ArticleInfo> group;
    group.reserve(static_cast<std::size_t>(n));
    std::vector<std::size_t> threadStart;  // index of each thread's first article
    std::vector<std::vector<std::size_t>> ancestry;
    for (int i = 0; i < n; ++i) {
        ArticleInfo a;
        a.number = i + 1;
        a.SetMessageId("<" + std::to_string(i) + ".art@news.example>");
        a.SetFrom("Poster " + std::to_string(random() % 5000));
        a.SetLines(std::to_string(random() % 200));
        a.SetDate("Mon, 1 Jan 2024 12:00:00 +0000");
        a.SetXref("news.example.test bench.group:" + std::to_string(i + 1));
        std::vector<std::size_t> chain;
        if (threadStart.empty() || random() % 8 == 0) {
            threadStart.push_back(group.size());
            a.SetSubject("Topic " + std::to_string(threadStart.size()) + " about gear ratios");
        } else {
            // Recent threads are the lively ones.
            const std::size_t window = std::min<std::size_t>(threadStart.size(), 200);
            const std::size_t t = threadStart[threadStart.size() - 1 - random() % window];
            const std::size_t parent = t + random() % (group.size() - t);
            a.SetSubject("Re: " + std::string(group[t].subject()));
            chain = ancestry[parent];
            chain.push_back(parent);
            if (chain.size() > 10) chain.erase(chain.begin(), chain.end() - 10);
            if (random() % 10 != 0) {
                std::string references;
                for (std::size_t p : chain) (references += group[p].messageId()) += " ";
                a.SetReferences(references);
            }
        }
        ancestry.push_back(std::move(chain));
        group.push_back(std::move(a));
    }
    // Arrival a little out of order: neighbours swap now and then.
    for (std::size_t i = 1; i < group.size(); ++i)
        if (random() % 16 == 0) std::swap(group[i - 1], group[i]);
    return group;
}

// Seconds for the best of kRuns: every entry inserted, then the whole list read in order.
double Time(const std::vector<ArticleInfo>& group, bool byReferences) {
    GetSettings().threadByReferences = byReferences;
    double best = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        std::vector<std::unique_ptr<ArticleInfo>> entries;
        entries.reserve(group.size());
        for (const ArticleInfo& a : group) entries.push_back(std::make_unique<ArticleInfo>(a));
        ArticleList list;
        const auto start = Clock::now();
        for (auto& entry : entries) list.Insert(std::move(entry));
        std::size_t check = 0;
        for (std::size_t i = 0; i < list.Count(); ++i)
            check += static_cast<std::size_t>(list.At(i)->number);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (check == 0) std::printf("empty list\n");
        best = std::min(best, seconds);
    }
    return best;
}

std::size_t HeldBytes(const ArticleInfo& a) {
    return a.subject().size() + a.from().size() + a.lines().size() + a.date().size() +
           a.xref().size() + a.messageId().size() + a.references().size();
}

// The heap the index of the group takes per article at its peak, while it is built and put
// in thread order, and once it stands in that order; and the header bytes it holds per
// article.
void Memory(const std::vector<ArticleInfo>& group, double& peakPerArticle, double& steadyPerArticle,
            double& heldPerArticle) {
    GetSettings().threadByReferences = true;
    const std::size_t before = heapNow;
    heapPeak = heapNow;
    std::size_t held = 0;
    {
        ArticleList list;
        for (const ArticleInfo& a : group) {
            held += HeldBytes(a);
            list.Insert(std::make_unique<ArticleInfo>(a));
        }
        if (list.At(0) == nullptr) std::printf("empty list\n");
        const auto n = static_cast<double>(group.size());
        peakPerArticle = static_cast<double>(heapPeak - before) / n;
        steadyPerArticle = static_cast<double>(heapNow - before) / n;
    }
    heldPerArticle = static_cast<double>(held) / static_cast<double>(group.size());
}

}  // namespace

int main() {
    const std::vector<ArticleInfo> small = MakeGroup(10000);
    const std::vector<ArticleInfo> large = MakeGroup(100000);
    const double subjectSmall = Time(small, false);
    const double subjectLarge = Time(large, false);
    std::printf("thread-by=subject: n=10000 %.4f s, n=100000 %.4f s, ratio %.2f\n", subjectSmall,
                subjectLarge, subjectLarge / (10 * subjectSmall));
    const double small_s = Time(small, true);
    const double large_s = Time(large, true);
    std::printf("thread-by=references: n=10000 %.4f s, n=100000 %.4f s\n", small_s, large_s);
    double perArticle = 0, steadyPerArticle = 0, heldPerArticle = 0;
    Memory(large, perArticle, steadyPerArticle, heldPerArticle);
    std::printf(
        "index of 100000: %.0f bytes per article at the peak (%.0f once in order) for "
        "%.0f header bytes (%.2f x)\n",
        perArticle, steadyPerArticle, heldPerArticle, perArticle / heldPerArticle);
    std::printf("RESULT threading n=100000 seconds=%.4f ratio=%.2f bytes_per_article=%.0f "
                "header_bytes=%.0f memory_ratio=%.2f\n",
                large_s, large_s / (10 * small_s), perArticle, heldPerArticle,
                perArticle / heldPerArticle);
    return 0;
}
