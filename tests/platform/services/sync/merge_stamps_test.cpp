// What a merge records: merged values keep their devices' stamps and are not logged again, what the
// merge caused here (a cascade) is, the clock moves past what was merged, a merge that cannot be
// saved leaves no trace, and the default context's unsaved edits outlive it.
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support/platform/services/sync/sync_harness.h"

using namespace synctest;
using nlohmann::json;

namespace {

std::vector<json> objectLines(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<json> out;
    for (std::string line; std::getline(in, line);) {
        json j = json::parse(line);
        if (j.contains("entity")) out.push_back(j);
    }
    return out;
}

std::string stampedText(const ObjectPtr& o, const char* key) {
    if (!o) return "<gone>";
    Value v = o->valueForKey(key);
    return v.text() ? *v.text() : "<none>";
}

// Refuses commits while `fail` is set; otherwise the real journal records them.
class RefusingJournal : public CommitJournal {
public:
    explicit RefusingJournal(std::shared_ptr<Journal> inner) : inner_(std::move(inner)) {}
    bool record(const Model& model, const std::vector<ObjectChange>& changes, const StoredValues& values,
                JournalWriter& writer, std::string* error) override {
        if (fail) {
            if (error) *error = "the disk is full";
            return false;
        }
        return inner_->record(model, changes, values, writer, error);
    }
    bool fail = false;

private:
    std::shared_ptr<Journal> inner_;
};

class MergeStamps : public SyncHarness {
protected:
    void SetUp() override {
        SyncHarness::SetUp();
        a = &addDevice("A");
        b = &addDevice("B");
        a->insert("List", "L1", {{"name", "Trip"}});
        a->insert("Item", "I1", {{"name", "Tent"}});
        a->insert("Amount", "R1", {{"amount", 1}});
        a->save();
        a->link("Amount", "R1", "list", "List", "L1");
        a->save();
        ASSERT_TRUE(syncAll());
    }
    Device* a = nullptr;
    Device* b = nullptr;
};

TEST_F(MergeStamps, MergedChangesAreNotLoggedAgainButTheirCascadesAre) {
    // B's amount row on the list, already logged by B but not yet seen by A.
    advance(1);
    b->insert("Amount", "R2", {{"amount", 2}});
    b->link("Amount", "R2", "list", "List", "L1");
    b->save();
    ASSERT_TRUE(b->exportChanges());

    // A, its clock far ahead, renames the item and deletes the list (and its amount row R1).
    advance(1000);
    a->set("Item", "I1", "name", "Dome");
    a->remove("List", "L1");
    a->save();
    auto fa = a->exportChanges();
    ASSERT_TRUE(fa);
    const std::uint64_t aStamp = a->journal->lastStamp();
    advance(-999);

    deliver(*fa, *b);
    ASSERT_EQ(b->merge().applied.size(), 1u);
    EXPECT_EQ(stampedText(b->find("Item", "I1"), "name"), "Dome");
    EXPECT_FALSE(b->find("Amount", "R2")) << "the cascade of the list's delete";
    EXPECT_GT(b->journal->lastStamp(), aStamp) << "the clock moves past every stamp merged";

    auto fb = b->exportChanges();
    ASSERT_TRUE(fb) << "the cascade is B's own change and is logged";
    auto lines = objectLines(*fb);
    ASSERT_EQ(lines.size(), 1u) << "nothing merged is logged again";
    EXPECT_EQ(lines[0]["uuid"], "R2");
    EXPECT_EQ(lines[0].value("deleted", false), true);
    EXPECT_GT(lines[0]["stamp"].get<std::uint64_t>(), aStamp);

    // A second merge of the same folder changes nothing and logs nothing.
    auto again = b->merge();
    EXPECT_TRUE(again.applied.empty());
    EXPECT_FALSE(again.committed);
    EXPECT_FALSE(b->exportChanges());

    ASSERT_TRUE(syncAll());
    EXPECT_EQ(a->dump(), b->dump());
}

TEST_F(MergeStamps, AMergeThatCannotBeSavedAppliesNothingAndTheNextOneAppliesTheSameFiles) {
    advance(1);
    a->set("Item", "I1", "name", "Dome");
    a->remove("Amount", "R1");
    a->save();
    auto fa = a->exportChanges();
    ASSERT_TRUE(fa);
    deliver(*fa, *b);

    auto refusing = std::make_shared<RefusingJournal>(b->journal);
    b->stack->setJournal(refusing);
    const std::string before = b->dump();
    refusing->fail = true;
    auto failed = b->replica->merge();
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(failed.applied.empty());
    EXPECT_FALSE(failed.error.empty());
    EXPECT_EQ(b->dump(), before);
    refusing->fail = false;

    // A later local save carries nothing of the failed merge with it.
    advance(1);
    b->set("List", "L1", "name", "Hike");
    b->save();
    EXPECT_EQ(stampedText(b->find("Item", "I1"), "name"), "Tent");
    EXPECT_TRUE(b->find("Amount", "R1"));
    auto local = b->exportChanges();
    ASSERT_TRUE(local);
    auto lines = objectLines(*local);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["uuid"], "L1");

    auto merged = b->merge();
    EXPECT_EQ(merged.applied.size(), 1u);
    EXPECT_EQ(stampedText(b->find("Item", "I1"), "name"), "Dome");
    EXPECT_FALSE(b->find("Amount", "R1"));
    EXPECT_FALSE(b->exportChanges()) << "the merged changes keep A's stamps";
}

TEST_F(MergeStamps, UnsavedEditsOfTheDefaultContextStayAndWinWhenSaved) {
    advance(1);
    b->set("Item", "I1", "name", "Mine");  // pending in B's default context
    advance(1);
    a->set("Item", "I1", "name", "Theirs");
    a->set("List", "L1", "name", "Hike");
    a->save();
    auto fa = a->exportChanges();
    ASSERT_TRUE(fa);
    deliver(*fa, *b);
    ASSERT_EQ(b->merge().applied.size(), 1u);
    EXPECT_TRUE(b->ctx->hasChanges());
    EXPECT_EQ(stampedText(b->find("Item", "I1"), "name"), "Mine");
    EXPECT_EQ(stampedText(b->find("List", "L1"), "name"), "Hike");
    b->save();
    ASSERT_TRUE(syncAll());
    EXPECT_EQ(stampedText(a->find("Item", "I1"), "name"), "Mine");
    EXPECT_EQ(a->dump(), b->dump());
}

}  // namespace
