// The change journal: what each kind of change leaves in the registers, that a commit and its
// record land together or not at all, and the stamps a commit gets.
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/services/sync/log_format.h"
#include "support/platform/services/sync/sync_harness.h"

using namespace synctest;
using plat::sync::HybridClock;
using plat::sync::MemberRegister;
using plat::sync::ObjectRegister;

namespace {

// Checks what the journal writes by making changes through a real store and reading the registers
// back. Most tests call seed, which commits a small set of objects under one stamp, then change
// something, save, and compare each field's stamp with that first one or with the journal's last.
// A wrapper journal that refuses commits shows that objects and registers are committed together.
// The later tests work on the stored text of a register directly, in its present and its earlier
// form.
class JournalTest : public SyncTest {
public:
    // A list "L" with item "I1" planned and its amount row "A", item "I2" in group "G", and group "H".
    void seed() {
        list = insert("List", {{"uuid", "L"}, {"name", "Alpen"}, {"sortOrder", 1.0}});
        group = insert("Group", {{"uuid", "G"}, {"name", "Kleidung"}});
        other = insert("Group", {{"uuid", "H"}, {"name", "Technik"}});
        i1 = insert("Item", {{"uuid", "I1"}, {"name", "Hose"}, {"weight", 350.0}});
        i2 = insert("Item", {{"uuid", "I2"}, {"name", "Jacke"}});
        i1->setObjectForKey("group", group);
        i2->setObjectForKey("group", group);
        list->addObjectForKey("items", i1);
        amount = insert("Amount", {{"uuid", "A"}, {"amount", 2}, {"packed", 0}});
        amount->setObjectForKey("list", list);
        amount->setObjectForKey("item", i1);
        // One commit for everything, so each register starts out with the same stamp, kept in
        // `seeded`.
        save();
        seeded = journal->lastStamp();
        advance(1);
    }
    // A missing register fails the test and gives an empty one back, so the checks that follow
    // still run.
    ObjectRegister reg(const std::string& entity, const std::string& uuid) {
        auto r = journal->registerOf(entity, uuid);
        EXPECT_TRUE(r) << entity << " " << uuid << " has no register";
        return r ? *r : ObjectRegister{};
    }
    // No value means that no register exists for this member. A member that was removed does have
    // one, with `present` false.
    std::optional<MemberRegister> member(const std::string& entity, const std::string& uuid, const std::string& rel,
                                         const std::string& m) {
        for (auto& x : journal->membersOf(entity, uuid))
            if (x.relationship == rel && x.member == m) return x;
        return std::nullopt;
    }

    // These belong to the store that seed ran on. After a reopen, tests fetch the objects again
    // with byUuid.
    ObjectPtr list, group, other, i1, i2, amount;
    // A field whose stamp still equals this was not touched by the change under test.
    std::uint64_t seeded = 0;
};

TEST_F(JournalTest, EachKindOfChangeStampsExactlyItsFields) {
    // Both functions take the fixture as an argument, because the objects they use are made afresh
    // by seed for each case.
    struct Case {
        const char* name;
        std::function<void(JournalTest&)> change;
        std::function<void(JournalTest&, std::uint64_t stamp)> check;
    };
    const std::vector<Case> cases = {
        {"insert: existence, every attribute and every link",
         [](JournalTest& t) {
             auto i3 = t.insert("Item", {{"uuid", "I3"}, {"name", "Schal"}});
             i3->setObjectForKey("group", t.other);
         },
         [](JournalTest& t, std::uint64_t s) {
             ObjectRegister r = t.reg("Item", "I3");
             EXPECT_FALSE(r.deleted);
             EXPECT_EQ(r.existence.clock, s);
             EXPECT_EQ(r.existence.device, t.journal->deviceId());
             EXPECT_EQ(r.newestLocal, s);
             // weight, hidden and intID were never set, yet an insert stamps them like the rest.
             for (const char* a : {"name", "weight", "hidden", "intID", "uuid"})
                 EXPECT_EQ(r.attributes[a].clock, s) << a;
             EXPECT_EQ(r.links["group"].stamp.clock, s);
             EXPECT_EQ(r.links["group"].target, std::optional<std::string>("H"));
         }},
        {"attribute edit: that attribute only", [](JournalTest& t) { t.list->setValueForKey("name", "Alpen 2026"); },
         [](JournalTest& t, std::uint64_t s) {
             ObjectRegister r = t.reg("List", "L");
             EXPECT_EQ(r.attributes["name"].clock, s);
             EXPECT_EQ(r.attributes["sortOrder"].clock, t.seeded);
             EXPECT_EQ(r.existence.clock, t.seeded);
             EXPECT_EQ(r.newestLocal, s);
             // The item is a member of the edited list, but an edit of the list's name does not
             // reach it.
             EXPECT_EQ(t.reg("Item", "I1").newestLocal, t.seeded);
         }},
        {"to-one set: the link names the new target", [](JournalTest& t) { t.amount->setObjectForKey("item", t.i2); },
         [](JournalTest& t, std::uint64_t s) {
             ObjectRegister r = t.reg("Amount", "A");
             EXPECT_EQ(r.links["item"].stamp.clock, s);
             EXPECT_EQ(r.links["item"].target, std::optional<std::string>("I2"));
             EXPECT_EQ(r.links["list"].stamp.clock, t.seeded);
             EXPECT_EQ(r.attributes["amount"].clock, t.seeded);
         }},
        {"to-one cleared: the link names no target", [](JournalTest& t) { t.i2->setObjectForKey("group", nullptr); },
         [](JournalTest& t, std::uint64_t s) {
             ObjectRegister r = t.reg("Item", "I2");
             EXPECT_EQ(r.links["group"].stamp.clock, s);
             // Clearing is recorded as a stamped link without a target. The entry stays, so the
             // clearing has a stamp of its own.
             EXPECT_EQ(r.links["group"].target, std::nullopt);
         }},
        {"member added: in, on the primary side", [](JournalTest& t) { t.list->addObjectForKey("items", t.i2); },
         [](JournalTest& t, std::uint64_t s) {
             auto m = t.member("List", "L", "items", "I2");
             ASSERT_TRUE(m);
             EXPECT_TRUE(m->present);
             EXPECT_EQ(m->stamp.clock, s);
             EXPECT_EQ(t.member("List", "L", "items", "I1")->stamp.clock, t.seeded);
             EXPECT_EQ(t.reg("List", "L").newestLocal, s);
             // The relationship has two sides but one register, kept with the list; the item's
             // side holds none.
             EXPECT_TRUE(t.journal->membersOf("Item", "I2").empty());
         }},
        {"member removed: out", [](JournalTest& t) { t.i1->removeObjectForKey("lists", t.list); },
         [](JournalTest& t, std::uint64_t s) {
             // The change was made through the item's `lists`, and it still lands in the list's
             // register.
             auto m = t.member("List", "L", "items", "I1");
             ASSERT_TRUE(m);
             EXPECT_FALSE(m->present);
             EXPECT_EQ(m->stamp.clock, s);
         }},
        {"delete: tombstones with last values, cascades, memberships out",
         [](JournalTest& t) { t.ctx->deleteObject(t.i1); },
         [](JournalTest& t, std::uint64_t s) {
             ObjectRegister r = t.reg("Item", "I1");
             EXPECT_TRUE(r.deleted);
             EXPECT_EQ(r.existence.clock, s);
             EXPECT_EQ(r.lastValues["name"], Value("Hose"));
             EXPECT_EQ(r.lastValues["weight"], Value(350.0));
             // An attribute that had no value is kept among the last values as an empty one.
             EXPECT_EQ(r.lastValues["intID"], Value());
             // The amount row was not deleted by the test itself: it goes with its item, and gets
             // a tombstone with its own last values.
             ObjectRegister a = t.reg("Amount", "A");
             EXPECT_TRUE(a.deleted);
             EXPECT_EQ(a.lastValues["amount"], Value(std::int64_t{2}));
             auto m = t.member("List", "L", "items", "I1");
             ASSERT_TRUE(m);
             EXPECT_FALSE(m->present);
             EXPECT_EQ(m->stamp.clock, s);
             EXPECT_FALSE(t.reg("Group", "G").deleted);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new store, so no stamp of an earlier case can satisfy a check. The
        // store is closed before its files are removed.
        close();
        for (const char* f : {"Test.sqlite", "Test.sqlite-wal", "Test.sqlite-shm"}) fs::remove(dir / f);
        open();
        seed();
        c.change(*this);
        save();
        const std::uint64_t s = journal->lastStamp();
        // The checks tell touched fields from untouched ones by these two stamps, so they would
        // prove nothing if the stamps were equal.
        EXPECT_GT(s, seeded);
        c.check(*this, s);
    }
}

// A journal that hands every commit to the real one and may then refuse it.
class Refusing : public CommitJournal {
public:
    explicit Refusing(std::shared_ptr<Journal> inner) : inner_(std::move(inner)) {}
    bool record(const Model& model, const std::vector<ObjectChange>& changes, const StoredValues& values,
                JournalWriter& writer, std::string* error) override {
        // The real journal records first. When the refusal comes, the registers are already
        // written through the writer, so the commit has something to undo.
        if (!inner_->record(model, changes, values, writer, error)) return false;
        if (fail && throws) throw std::runtime_error("broken");
        if (fail) *error = "refused";
        return !fail;
    }
    // Refuses from the start. `throws` only chooses how a refusal is made and has no effect once
    // `fail` is false.
    bool fail = true;
    bool throws = false;

private:
    std::shared_ptr<Journal> inner_;
};

TEST_F(JournalTest, ACommitWhoseJournalRefusesOrThrowsLeavesStoreAndRegistersUnchanged) {
    for (bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "throws" : "refuses");
        close();
        for (const char* f : {"Test.sqlite", "Test.sqlite-wal", "Test.sqlite-shm"}) fs::remove(dir / f);
        open();
        seed();
        // The stack now commits through the wrapper, while the fixture's `journal` remains the
        // real one and can still read the registers.
        auto refusing = std::make_shared<Refusing>(journal);
        refusing->throws = throws;
        stack->setJournal(refusing);
        insert("Item", {{"uuid", "I3"}, {"name", "Schal"}});
        list->setValueForKey("name", "Nordsee");
        std::string error;
        EXPECT_FALSE(ctx->saveToPersistentStoreAndWait(&error));
        // A refusal's text reaches the caller unchanged. An exception does not escape the save:
        // its message comes back behind a prefix.
        EXPECT_EQ(error, throws ? "the commit journal failed: broken" : "refused");
        EXPECT_FALSE(journal->registerOf("Item", "I3"));
        EXPECT_EQ(reg("List", "L").attributes["name"].clock, seeded);
        {
            // What the file holds: another stack on it sees the state before the save.
            auto look = Stack::open(dir / "Test.sqlite", model);
            ASSERT_TRUE(look->isOpen());
            FetchRequest r("Item");
            r.predicate = Key("uuid") == std::string("I3");
            EXPECT_TRUE(look->defaultContext()->fetch(r).empty());
            auto lists = look->defaultContext()->fetch(FetchRequest("List"));
            ASSERT_EQ(lists.size(), 1u);
            EXPECT_EQ(lists[0]->valueForKey("name"), Value("Alpen"));
            look->cleanUp();
        }
        // The changes stay pending and go through once the journal takes them, with their stamps.
        refusing->fail = false;
        // Nothing is changed again before this save; it commits the edits still pending in the
        // context from the failed one.
        save();
        EXPECT_EQ(reg("Item", "I3").existence.clock, journal->lastStamp());
        EXPECT_EQ(reg("List", "L").attributes["name"].clock, journal->lastStamp());
    }
}

TEST_F(JournalTest, ObjectsWithoutUuidWaitForTheirFirstUuidWhichLogsThemInFull) {
    seed();
    auto loose = insert("Item", {{"name", "Mütze"}});
    loose->setObjectForKey("group", other);
    list->addObjectForKey("items", loose);
    auto looseGroup = insert("Group", {{"name", "Zelt"}});
    // I2 now points in the store at a group that has no uuid, a target its register cannot name
    // yet.
    i2->setObjectForKey("group", looseGroup);
    save();
    const std::uint64_t before = journal->lastStamp();
    // The membership has no register yet, since there is no uuid to name the member by.
    EXPECT_FALSE(member("List", "L", "items", "Mütze"));
    // The link to a target without uuid waits for the target's uuid.
    EXPECT_EQ(reg("Item", "I2").links["group"].target, std::optional<std::string>("G"));
    advance(1);
    loose->setValueForKey("uuid", "I9");
    looseGroup->setValueForKey("uuid", "G9");
    save();
    const std::uint64_t s = journal->lastStamp();
    EXPECT_GT(s, before);
    ObjectRegister r = reg("Item", "I9");
    // The item was stored by the earlier save, but its register begins here, so its existence and
    // its name carry the stamp of this commit.
    EXPECT_EQ(r.existence.clock, s);
    EXPECT_EQ(r.attributes["name"].clock, s);
    EXPECT_EQ(r.links["group"].target, std::optional<std::string>("H"));
    auto m = member("List", "L", "items", "I9");
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->present);
    EXPECT_EQ(m->stamp.clock, s);
    // This save does not change I2 itself. Its link is stamped because the group it already
    // pointed to got a uuid, and the register moves from G to G9.
    ObjectRegister holder = reg("Item", "I2");
    EXPECT_EQ(holder.links["group"].target, std::optional<std::string>("G9"));
    EXPECT_EQ(holder.links["group"].stamp.clock, s);
}

TEST_F(JournalTest, StampsGrowWithinOneMillisecondAndWhenTheClockGoesBackAndSurviveAReopen) {
    seed();
    // Filled in order: index 0 is the seed's stamp, 1 to 6 are the edits a to f.
    std::vector<std::uint64_t> stamps{journal->lastStamp()};
    auto edit = [&](const char* name) {
        list->setValueForKey("name", name);
        save();
        stamps.push_back(journal->lastStamp());
        EXPECT_EQ(reg("List", "L").attributes["name"].clock, stamps.back());
    };
    edit("a");
    edit("b");  // same millisecond
    now -= 3600;
    edit("c");  // an hour back
    edit("d");
    reopen();
    // The edit function uses `list` by reference, so fetching it again here is enough for it to go
    // on with the reopened store.
    list = byUuid("List", "L");
    ASSERT_TRUE(list);
    edit("e");  // still an hour back, after a reopen
    // Back 3600 and forward 7200 leaves the time an hour ahead of where the test began, past all
    // stamps given so far.
    now += 7200;
    edit("f");
    for (std::size_t i = 1; i < stamps.size(); ++i) EXPECT_GT(stamps[i], stamps[i - 1]) << i;
    // Edits a and b share their millisecond, yet b's stamp is greater, so what orders them lies in
    // the part of the stamp below the milliseconds.
    EXPECT_EQ(HybridClock::millis(stamps[2]), HybridClock::millis(stamps[1]));
    // Once the real time has passed the last stamp, the clock follows it again instead of counting
    // on from the old value.
    EXPECT_EQ(HybridClock::millis(stamps.back()), static_cast<std::uint64_t>((now)*1000));
}

TEST_F(JournalTest, TheDeviceIdIsMadeOnceAndKept) {
    const std::string id = journal->deviceId();
    // 32 lower-case hexadecimal digits. Tests that need another device build an id of the same
    // shape.
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    reopen();
    EXPECT_EQ(journal->deviceId(), id);
}

TEST_F(JournalTest, AStoreSavedWithoutAJournalIsNotStampedAndTheJournalSurvivesAReopen) {
    seed();
    reopen(false);
    byUuid("List", "L")->setValueForKey("name", "ohne");
    save();
    reopen();
    // The store now holds the name `ohne`, but the register still has the seed's stamp: neither
    // the save without a journal nor the reopen stamped it.
    EXPECT_EQ(reg("List", "L").attributes["name"].clock, seeded);
    byUuid("List", "L")->setValueForKey("name", "mit");
    save();
    EXPECT_GT(reg("List", "L").attributes["name"].clock, seeded);
}

}  // namespace

// Registers are stored as text. The writer takes a direct path for plain names and uuids; what it
// writes must read back exactly and match the JSON library's text (stores written before read the
// same), and odd strings, last values and large clocks must survive as well.
TEST_F(JournalTest, RegisterTextReadsBackExactlyWhateverItHolds) {
    const std::string own = journal->deviceId();
    const std::string other(32, 'b');
    // Entity and uuid are not part of the encoded text, so a register to decode into needs them
    // filled in first.
    auto withBasics = [&](ObjectRegister r) {
        r.entity = "Item";
        r.uuid = "U";
        return r;
    };
    std::vector<std::pair<const char*, ObjectRegister>> cases;
    {
        ObjectRegister r;
        r.existence = {7, own};
        r.attributes = {{"name", {9, own}}, {"weight", {12, other}}};
        r.links = {{"group", {{10, own}, std::string("G-1")}}, {"list", {{11, other}, std::nullopt}}};
        cases.push_back({"plain, both devices", withBasics(r)});
    }
    {
        ObjectRegister r;
        // Clock 0 with empty maps: the smallest register, where nothing may be mistaken for
        // missing.
        r.existence = {0, other};
        cases.push_back({"no fields, lowest stamp", withBasics(r)});
    }
    {
        ObjectRegister r;
        // This is 2^63 + 5, one that a signed 64-bit number cannot hold; the attribute below takes
        // the largest unsigned value.
        r.existence = {(std::uint64_t{1} << 63) + 5, own};  // past what the direct reader takes
        r.attributes = {{"name", {std::numeric_limits<std::uint64_t>::max(), other}}};
        cases.push_back({"clocks near the 64-bit edge", withBasics(r)});
    }
    {
        ObjectRegister r;
        r.existence = {3, own};
        // The quote, the backslash and the control character must be escaped in JSON, while the
        // letter between them may stand as it is.
        r.links = {{"group", {{4, own}, std::string("quote\" back\\slash \xC3\xA4 \x01")}}};
        r.attributes = {{"n\xC3\xA4me", {5, own}}};
        cases.push_back({"a target and a name that need escapes", withBasics(r)});
    }
    {
        ObjectRegister r;
        r.existence = {3, own};
        r.links = {{"category", {{4, own}, std::string("cat-K\xC3\xB6rperpflege \xE2\x82\xAC \xF0\x9F\x8E\x92")}}};
        r.attributes = {{"a\xC4\x9F\xC4\xB1rl\xC4\xB1k", {5, own}}};
        cases.push_back({"German and Turkish letters and an emoji", withBasics(r)});
    }
    {
        ObjectRegister r;
        r.deleted = true;
        r.existence = {8, own};
        r.attributes = {{"name", {6, own}}};
        // The three values are text, a real number and the uuid, each of which must come back with
        // its type.
        r.lastValues = {{"name", Value("Hose")}, {"weight", Value(2.5)}, {"uuid", Value("U")}};
        cases.push_back({"a deleted object's last values", withBasics(r)});
    }
    for (const auto& [name, r] : cases) {
        SCOPED_TRACE(name);
        const std::string text = journal->encodeState(r);
        ObjectRegister back = withBasics(ObjectRegister{});
        // The deleted flag is handed to the decoder the same way as entity and uuid, not read out
        // of the text.
        back.deleted = r.deleted;
        std::string error;
        ASSERT_TRUE(journal->decodeState(text, back, &error)) << error << "\n" << text;
        EXPECT_EQ(back.existence, r.existence);
        EXPECT_EQ(back.attributes, r.attributes);
        EXPECT_EQ(back.links, r.links);
        EXPECT_EQ(back.lastValues, r.lastValues);
        // The same text the library writes for the same register.
        nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
        ASSERT_TRUE(j.is_array()) << text;
        // The library dumps object keys in sorted order and without spaces, so this holds only if
        // the direct path writes names sorted and compact, and leaves letters beyond ASCII
        // unescaped.
        EXPECT_EQ(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), text);
    }
    {
        // Bytes that are no UTF-8 (a lone lead byte, an overlong slash, a surrogate, a lone
        // continuation) never go into the text as they are: it stays JSON that reads back.
        for (const char* bad : {"x\xC3", "\xC0\xAF", "\xED\xA0\x80", "\x80y", "\xF4\x90\x80\x80"}) {
            ObjectRegister r = withBasics(ObjectRegister{});
            r.existence = {3, own};
            r.links = {{"group", {{4, own}, std::string(bad)}}};
            const std::string text = journal->encodeState(r);
            ASSERT_FALSE(nlohmann::json::parse(text, nullptr, false).is_discarded()) << text;
            ObjectRegister back = withBasics(ObjectRegister{});
            std::string error;
            ASSERT_TRUE(journal->decodeState(text, back, &error)) << error << "\n" << text;
            ASSERT_TRUE(back.links.at("group").target.has_value());
            // These three bytes are the replacement character U+FFFD. So, unlike attribute values
            // in a log file, a target that is not valid UTF-8 does not come back as it was: its
            // bad bytes are replaced.
            EXPECT_NE(back.links.at("group").target->find("\xEF\xBF\xBD"), std::string::npos) << text;
        }
    }
    {
        // Each stamp is written once, however many fields share it: another device's id appears once.
        ObjectRegister r = withBasics(ObjectRegister{});
        // Stamp 40 of the other device is used seven times: for existence, five attributes and one
        // link. Stamp 42 is used once, and 41 belongs to this device.
        r.existence = {40, other};
        for (const char* a : {"name", "notes", "weight", "hidden", "uuid"}) r.attributes[a] = {40, other};
        r.attributes["intID"] = {41, own};
        r.links = {{"group", {{40, other}, std::string("G-1")}}, {"list", {{42, other}, std::nullopt}}};
        const std::string text = journal->encodeState(r);
        std::size_t named = 0;
        for (auto at = text.find(other); at != std::string::npos; at = text.find(other, at + 1)) ++named;
        // Eight fields carry a stamp of the other device, but its id is written once per distinct
        // stamp, so twice.
        EXPECT_EQ(named, 2u) << text;  // the stamps 40 and 42
        ObjectRegister back = withBasics(ObjectRegister{});
        std::string error;
        ASSERT_TRUE(journal->decodeState(text, back, &error)) << error;
        EXPECT_EQ(back.existence, r.existence);
        EXPECT_EQ(back.attributes, r.attributes);
        EXPECT_EQ(back.links, r.links);
    }
    // Text the direct reader does not take still reads through the library; broken text is an error.
    ObjectRegister spaced = withBasics(ObjectRegister{});
    // An object instead of an array, with spaces, and with links left out. A bare number such as 5
    // is a stamp of this device; a pair names the device as well.
    ASSERT_TRUE(
        journal->decodeState("{ \"exists\": [4, \"" + other + "\"], \"attributes\": {\"name\": 5} }", spaced, nullptr));
    EXPECT_EQ(spaced.existence, (plat::sync::Stamp{4, other}));
    EXPECT_EQ(spaced.attributes.at("name"), (plat::sync::Stamp{5, own}));
    // The array form is: the list of stamps, the position of the existence stamp in it,
    // attributes, links and, optionally, last values. So `[[5],1,{},{}]` fails because position 1
    // is past the only stamp, as does `"name":1`; `[0]` is a link without its target part, and
    // `[2,null]` is again out of range. Three or six elements are the wrong number, and `bad` is
    // no known kind of value.
    for (const char* broken :
         {"", "{", "{\"attributes\":{}}", "{\"exists\":\"x\"}", "{\"exists\":1,\"links\":{\"g\":[1]}}", "[[],0,{},{}]",
          "[[5],1,{},{}]", "[[5],0,{\"name\":1},{}]", "[[5],0,{},{\"g\":[0]}]", "[[5],0,{},{\"g\":[2,null]}]",
          "[[5],0,{}]", "[[5],0,{},{},{},{}]", "[[\"x\"],0,{},{}]", "[[5],0,{},{},{\"name\":{\"bad\":1}}]"}) {
        ObjectRegister r = withBasics(ObjectRegister{});
        std::string error;
        EXPECT_FALSE(journal->decodeState(broken, r, &error)) << broken;
        EXPECT_FALSE(error.empty()) << broken;
    }
}

// Registers kept by earlier builds name every field's stamp in an object. Such a store must read
// the same registers, go on stamping from them, and write them back in the present form.
TEST_F(JournalTest, RegistersKeptInTheEarlierFormStillReadAndAreRewrittenWhenChanged) {
    using nlohmann::json;
    const std::string own = journal->deviceId();
    const std::string other(32, 'c');
    // Exactly as earlier builds wrote them: this device's stamps as their clock, others' with the device.
    const std::string plainText = "{\"attributes\":{\"name\":9,\"weight\":[12,\"" + other +
                                  "\"]},\"exists\":7,\"links\":{\"group\":[10,\"G-1\"],\"list\":[[11,\"" + other +
                                  "\"],null]}}";
    const std::string deletedText =
        "{\"attributes\":{\"name\":6},\"exists\":[8,\"" + other +
        "\"],\"last\":{\"name\":{\"text\":\"Hose\"},\"weight\":{\"real\":2.5}},\"links\":{}}";
    ObjectRegister a;
    a.entity = "Item";
    a.uuid = "U";
    std::string error;
    ASSERT_TRUE(journal->decodeState(plainText, a, &error)) << error;
    // The bare 7 gets its device from the journal doing the decoding, so such text reads correctly
    // only in the store of the device that wrote it.
    EXPECT_EQ(a.existence, (plat::sync::Stamp{7, own}));
    EXPECT_EQ(a.attributes.at("name"), (plat::sync::Stamp{9, own}));
    EXPECT_EQ(a.attributes.at("weight"), (plat::sync::Stamp{12, other}));
    EXPECT_EQ(a.links.at("group"), (plat::sync::LinkRegister{{10, own}, std::string("G-1")}));
    EXPECT_EQ(a.links.at("list"), (plat::sync::LinkRegister{{11, other}, std::nullopt}));
    ObjectRegister d;
    ASSERT_TRUE(journal->decodeState(deletedText, d, &error)) << error;
    EXPECT_EQ(d.existence, (plat::sync::Stamp{8, other}));
    EXPECT_EQ(d.lastValues.at("name"), Value("Hose"));
    EXPECT_EQ(d.lastValues.at("weight"), Value(2.5));

    // A whole store whose registers are all in the earlier form.
    seed();
    // One more edit and one delete, so that the store holds mixed stamps and a tombstone with last
    // values besides the plain registers.
    byUuid("Group", "H")->setValueForKey("name", "Elektronik");
    ctx->deleteObject(byUuid("Item", "I2"));
    save();
    // Writes a register in the earlier form. A stamp {9, own} becomes 9, and {12, other} becomes
    // [12, the other id], matching the two fixed texts above.
    auto named = [&](const ObjectRegister& r) {
        auto stamp = [&](const plat::sync::Stamp& s) {
            return s.device == own ? json(s.clock) : json::array({s.clock, s.device.str()});
        };
        json j = json::object();
        j["exists"] = stamp(r.existence);
        j["attributes"] = json::object();
        for (const auto& [n, s] : r.attributes) j["attributes"][n] = stamp(s);
        j["links"] = json::object();
        for (const auto& [n, l] : r.links)
            j["links"][n] = json::array({stamp(l.stamp), l.target ? json(*l.target) : json()});
        // The key for last values appears only when there are some, as in the deleted text above
        // and not in the plain one.
        if (!r.lastValues.empty()) {
            j["last"] = json::object();
            for (const auto& [n, v] : r.lastValues) j["last"][n] = plat::sync::logfmt::encodeValue(v);
        }
        return j.dump();
    };
    const std::vector<std::pair<std::string, std::string>> ids = {{"List", "L"},  {"Group", "G"}, {"Group", "H"},
                                                                  {"Item", "I1"}, {"Item", "I2"}, {"Amount", "A"}};
    std::map<std::pair<std::string, std::string>, ObjectRegister> before;
    // Taken before the rows are rewritten; these are what the reopened store is compared with.
    for (const auto& id : ids) before[id] = reg(id.first, id.second);
    const ObjectRegister& gone = before[{"Item", "I2"}];
    ASSERT_TRUE(gone.deleted);
    ASSERT_FALSE(gone.lastValues.empty());
    // Replaces only the state column, going around the journal's own encoder. The rows' other
    // columns stay as they were.
    ASSERT_TRUE(stack->writeJournal(
        [&](plat::store::JournalWriter& w, const plat::store::StoredValues&, std::string* e) {
            for (const auto& [id, r] : before)
                if (!w.execute("UPDATE sync_objects SET state = ? WHERE entity = ? AND uuid = ?",
                               {Value(named(r)), Value(id.first), Value(id.second)}, e))
                    return false;
            return true;
        },
        &error))
        << error;
    // Reopening makes the journal read the rewritten rows from the file, whatever it may have held
    // in memory.
    reopen();
    for (const auto& [id, r] : before) {
        SCOPED_TRACE(id.first + " " + id.second);
        ObjectRegister now = reg(id.first, id.second);
        EXPECT_EQ(now.deleted, r.deleted);
        EXPECT_EQ(now.existence, r.existence);
        EXPECT_EQ(now.attributes, r.attributes);
        EXPECT_EQ(now.links, r.links);
        EXPECT_EQ(now.lastValues, r.lastValues);
        // The newest local stamp is not in the text written above, so it has to come from the rest
        // of the row.
        EXPECT_EQ(now.newestLocal, r.newestLocal);
    }
    // A change stamps its field and keeps the others; the register is written in the present form.
    advance(1);
    // Only I1 is changed, and it is fetched anew because seed's pointer belongs to the store
    // before the reopen.
    byUuid("Item", "I1")->setValueForKey("weight", 400.0);
    save();
    ObjectRegister i1 = reg("Item", "I1");
    const ObjectRegister& was = before[{"Item", "I1"}];
    // The new stamp must be above one that was read from the earlier form, which shows that
    // stamping goes on from there.
    EXPECT_GT(i1.attributes.at("weight"), was.attributes.at("weight"));
    EXPECT_EQ(i1.attributes.at("name"), was.attributes.at("name"));
    EXPECT_EQ(i1.links, was.links);
    // Read straight from the table, because registerOf takes both forms and could not show which
    // one is stored.
    std::string state;
    ASSERT_TRUE(stack->writeJournal(
        [&](plat::store::JournalWriter& w, const plat::store::StoredValues&, std::string* e) {
            return w.query(
                "SELECT state FROM sync_objects WHERE entity = 'Item' AND uuid = 'I1'", {},
                [&](const plat::store::JournalWriter::Row& row) {
                    if (row[0].text()) state = *row[0].text();
                    return false;
                },
                e);
        },
        &error))
        << error;
    // The present form is an array, the earlier one an object, so the first character tells them
    // apart.
    EXPECT_EQ(state.substr(0, 1), "[") << state;
}
