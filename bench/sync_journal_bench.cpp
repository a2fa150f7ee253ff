// Change-journal benchmark: one pack tap (an item's packed amount raised, the item put among the
// list's packed items when it is fully packed, the list's last-edit date) saved to the store file,
// with the change journal installed against the same taps on an identical store without it, in the
// same run, printed as a ratio. Full mode (no arguments): 688 items, 2,000 amount rows, 50 lists,
// and it fails above the limit; --short uses fewer taps and only prints.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/entry.h"
#include "model/entry_amount.h"
#include "model/holiday_list.h"
#include "model/kit_category.h"
#include "model/kitbag_model.h"
#include "platform/runtime/uuid.h"
#include "platform/services/sync/journal.h"
#include "platform/services/sync/replica.h"
#include "platform/store/store.h"

namespace fs = std::filesystem;
using namespace plat::store;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kItems = 688, kRows = 2000, kLists = 50, kCategories = 20;

struct Sizes {
    int runs, tapsPerRun;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

Date at(double seconds) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

// Every object with a uuid, as the app's creation operations give them.
void buildStore(const fs::path& file) {
    auto stack = Stack::open(file, loadKitbagModel());
    if (!stack->isOpen()) {
        std::fprintf(stderr, "cannot create the store: %s\n", stack->openError().c_str());
        std::exit(2);
    }
    ContextPtr c = stack->defaultContext();
    std::mt19937 rng(11);
    std::vector<std::shared_ptr<KITCategory>> categories;
    for (int i = 0; i < kCategories; ++i) {
        auto cat = c->insert<KITCategory>();
        cat->setUuid(plat::rt::makeUUIDString());
        cat->setEnglishName("Category " + std::to_string(i));
        cat->setIntID(i + 1);
        categories.push_back(cat);
    }
    std::vector<std::shared_ptr<Entry>> items;
    for (int i = 0; i < kItems; ++i) {
        auto e = c->insert<Entry>();
        e->setUuid(plat::rt::makeUUIDString());
        e->setEnglishName("Item " + std::to_string(i));
        e->setIntID(i + 1);
        e->setWeight(static_cast<double>(rng() % 2000));
        e->setCategory(categories[static_cast<std::size_t>(i % kCategories)]);
        items.push_back(e);
    }
    std::vector<std::shared_ptr<HolidayList>> lists;
    for (int l = 0; l < kLists; ++l) {
        auto list = c->insert<HolidayList>();
        list->setUuid(plat::rt::makeUUIDString());
        list->setName("Trip " + std::to_string(l));
        list->setShouldBeSaved(true);
        list->setSortOrder(l);
        lists.push_back(list);
    }
    for (int r = 0; r < kRows; ++r) {
        auto& list = lists[static_cast<std::size_t>(r % kLists)];
        auto& e = items[static_cast<std::size_t>((r * 7) % kItems)];
        list->addSelectedEntriesObject(e);
        auto a = c->insert<EntryAmount>();
        a->setUuid(plat::rt::makeUUIDString());
        a->setAmount(1 + static_cast<std::int64_t>(rng() % 4));
        a->setAmountPacked(0);
        a->setEntry(e);
        list->addEntryAmountsObject(a);
    }
    std::string error;
    if (!c->saveToPersistentStoreAndWait(&error)) {
        std::fprintf(stderr, "cannot save the store: %s\n", error.c_str());
        std::exit(2);
    }
    stack->cleanUp();
}

struct Side {
    std::shared_ptr<Stack> stack;
    std::shared_ptr<plat::sync::Journal> journal;
    std::vector<std::shared_ptr<HolidayList>> lists;
    int tap = 0;
};

Side openSide(const fs::path& file, const fs::path& syncFolder, bool withJournal) {
    Side s;
    s.stack = Stack::open(file, loadKitbagModel());
    if (!s.stack->isOpen()) std::exit(2);
    if (withJournal) {
        std::string error;
        s.journal = plat::sync::Journal::install(s.stack, loadKitbagModel(), &error);
        if (!s.journal) {
            std::fprintf(stderr, "cannot install the journal: %s\n", error.c_str());
            std::exit(2);
        }
        // A device that has journaled all along: every object registered, the mark at the end.
        auto r = plat::sync::Replica(s.stack, s.journal, syncFolder).exportChanges();
        if (!r.ok) {
            std::fprintf(stderr, "cannot export: %s\n", r.error.c_str());
            std::exit(2);
        }
    }
    FetchRequest byOrder(HolidayList::kEntityName);
    byOrder.sortDescriptors = {SortDescriptor::by("sortOrder")};
    s.lists = s.stack->defaultContext()->fetchAs<HolidayList>(byOrder);
    if (s.lists.size() != static_cast<std::size_t>(kLists)) std::exit(2);
    return s;
}

// The row tapped next: the first of the list's rows (in intID order of their items) not fully packed.
std::shared_ptr<EntryAmount> nextRow(const std::shared_ptr<HolidayList>& list) {
    auto rows = list->entryAmounts();
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a->entry()->intID().value_or(0) < b->entry()->intID().value_or(0);
    });
    for (const auto& r : rows)
        if (r->amountPacked().value_or(0) < r->amount().value_or(1)) return r;
    return nullptr;
}

// One pack tap and its save; the time of the tap and save.
double tap(Side& s) {
    const auto& list = s.lists[static_cast<std::size_t>(s.tap % kLists)];
    auto row = nextRow(list);
    if (!row) {
        std::fprintf(stderr, "no row left to pack\n");
        std::exit(2);
    }
    const double editTime = 1'780'000'000.0 + s.tap;
    ++s.tap;
    auto t0 = Clock::now();
    const std::int64_t packed = row->amountPacked().value_or(0) + 1;
    row->setAmountPacked(packed);
    if (packed == row->amount().value_or(1)) list->addPackedEntriesObject(row->entry());
    list->setLastEditDate(at(editTime));
    std::string error;
    if (!s.stack->defaultContext()->saveToPersistentStoreAndWait(&error)) {
        std::fprintf(stderr, "save failed: %s\n", error.c_str());
        std::exit(2);
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// What the taps left: every row's packed amount and every list's packed items and last edit.
std::string state(const Side& s) {
    std::string out;
    for (const auto& list : s.lists) {
        out += list->name().value_or("") + ":" + std::to_string(list->lastEditDate() ? 1 : 0);
        for (const auto& r : list->entryAmounts())
            out += "," + std::to_string(r->amountPacked().value_or(-1)) +
                   (list->packedEntriesContains(r->entry()) ? "p" : "");
        out += ";";
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const bool shortMode = argc > 1 && std::strcmp(argv[1], "--short") == 0;
    const Sizes n = shortMode ? Sizes{5, 10} : Sizes{15, 40};
    std::string dirTemplate = (fs::temp_directory_path() / "kitlist-sync-journal-bench-XXXXXX").string();
    if (!::mkdtemp(dirTemplate.data())) return 2;
    const fs::path dir = dirTemplate;
    buildStore(dir / "plain.sqlite");
    fs::copy_file(dir / "plain.sqlite", dir / "journaled.sqlite");

    Side plain = openSide(dir / "plain.sqlite", dir / "Sync", false);
    Side journaled = openSide(dir / "journaled.sqlite", dir / "Sync", true);

    // The same taps must leave the same store, and the journal must have stamped them.
    const std::uint64_t before = journaled.journal->lastStamp();
    tap(plain);
    tap(journaled);
    if (state(plain) != state(journaled) || journaled.journal->lastStamp() <= before) {
        std::fprintf(stderr, "the two stores differ after the same tap, or the tap was not stamped\n");
        return 2;
    }

    std::vector<double> withJournal, without;
    for (int run = 0; run < n.runs; ++run) {
        double a = 0, b = 0;
        // Alternate which side goes first so neither always meets a warmer cache.
        for (int t = 0; t < n.tapsPerRun; ++t) {
            if ((run + t) % 2) {
                a += tap(journaled);
                b += tap(plain);
            } else {
                b += tap(plain);
                a += tap(journaled);
            }
        }
        withJournal.push_back(a / n.tapsPerRun);
        without.push_back(b / n.tapsPerRun);
    }
    const bool same = state(plain) == state(journaled);
    plain.stack->cleanUp();
    journaled.stack->cleanUp();
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (!same) {
        std::fprintf(stderr, "the two stores differ after the timed taps\n");
        return 2;
    }

    const double limit = 1.3;
    const double ratio = median(withJournal) / median(without);
    const bool over = ratio > limit;
    std::printf("change journal benchmark (%s: %d items, %d amount rows, %d lists, %d taps)\n",
                shortMode ? "short" : "full", kItems, kRows, kLists, n.runs * n.tapsPerRun);
    std::printf("  %-48s journal %9.3f ms  without %9.3f ms  ratio %5.2f  (limit %.1f)%s\n",
                "one pack tap saved to the store file", median(withJournal) * 1e3, median(without) * 1e3, ratio,
                limit, over && !shortMode ? "  OVER" : "");
    if (shortMode) return 0;  // small runs on a loaded machine say little; only the full run judges
    return over ? 1 : 0;
}
