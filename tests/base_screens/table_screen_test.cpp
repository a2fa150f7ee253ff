// The row-dictionary table screen in the shell: cells built from row dictionaries (on new and reused
// cells), selection, reloads on appearance and text-size changes, the header and footer, context menus
// with a list preview and its commit, the colours of the table and its cells.
#include <gtest/gtest.h>

#include <ostream>
#include <thread>

#include "base_screens/kit_base_table_view_controller.h"
#include "base_screens/row_content_cell.h"
#include "model/kitbag_model.h"
#include "platform/runtime/paths.h"
#include "platform/store/store.h"
#include "platform/ui/application.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/switch.h"
#include "support/base_screens/screen_test_support.h"
#include "support/service_check.h"

using namespace screentest;
using plat::rt::NotificationCenter;
using plat::ui::Color;
using plat::ui::IndexPath;
using plat::ui::make;

namespace {

// Both looks of a colour, so dynamic colours compare by what they show.
std::string cellLook(const Color& c) {
    // Light and dark are joined into one string, so a colour that is right in only one appearance
    // still fails.
    return c.resolved(plat::ui::UserInterfaceStyle::light).hex() + "/" +
           c.resolved(plat::ui::UserInterfaceStyle::dark).hex();
}

// The values travel as std::any, which keeps the exact type it was given. Strings must therefore
// be written as std::string, since a bare literal would be stored as a const char*, and true and 1
// are different values to a typed lookup.
KITDictionaryRef row(std::initializer_list<std::pair<const char*, std::any>> values) {
    auto r = KITDictionary::make();
    for (const auto& [k, v] : values) r->set(k, v);
    return r;
}

// Sets a value through the dictionary's own setter, which stores it in its canonical type.
template <class T>
KITDictionaryRef with(KITDictionaryRef r, const char* key, T&& value) {
    // Used for blocks and cells: put straight into std::any, a lambda would keep its closure type
    // and a lookup for the block type would not find it.
    r->set(key, std::forward<T>(value));
    return r;
}

KITDictionaryRef sectionOf(std::vector<KITDictionaryRef> rows, std::optional<std::string> title = std::nullopt) {
    auto s = KITMakeSection(std::move(title));
    for (auto& r : rows) s->addRow(r);
    return s;
}

// A screen whose table shows `sections`, rebuilt (and counted) on every reload. It knows one selector.
class TableProbe : public KITBaseTableViewController {
public:
    // Assigning this alone changes nothing on screen. It reaches tableSections, and with it the
    // table, at the next reloadTableData().
    std::vector<KITDictionaryRef> sections;
    int reloads = 0;
    std::vector<std::string> log;

    // Replaces the base class's hook. The sections have to be in place before reloadData(),
    // because the table then asks the screen for its counts and cells.
    void reloadTableData() override {
        ++reloads;
        tableSections = sections;
        tableView()->reloadData();
    }
    // The return value says whether the selector was known. Unknown names are not logged, so the
    // tap test can tell that only the block ran.
    bool performRowSelector(const std::string& name) override {
        if (name != "showDetails") return false;
        log.push_back("selector " + name);
        return true;
    }
    // Only DetailCell gets value1, the style that comes with a detail label. Every other class,
    // and a row without one, gets the default style and so has no place for a subtitle.
    plat::ui::CellStyle cellStyleForCellClass(const std::optional<plat::ui::CellClass>& cls) override {
        return cls && cls->name() == "DetailCell" ? plat::ui::CellStyle::value1 : plat::ui::CellStyle::defaultStyle;
    }
};

// A lists screen: it opens the lists its previews commit.
class ListsProbe : public TableProbe, public KITPackListOpening {
public:
    std::vector<HolidayListPtr> opened;
    void openPackList(const HolidayListPtr& list) override { opened.push_back(list); }
};

// Hands its list back through packList(), which is how a committed preview can tell the screen
// which list to open.
class PreviewProbe : public plat::ui::ViewController, public KITListPreview {
public:
    explicit PreviewProbe(HolidayListPtr list) : list_(std::move(list)) {}
    HolidayListPtr packList() const override { return list_; }

private:
    HolidayListPtr list_;
};

// Shows the title and icon in views of its own and has a switch.
class OwnLabelCell : public KITTableViewCell, public KITRowContentCell {
public:
    using KITTableViewCell::KITTableViewCell;
    // The own views exist only after this has run. Only the label joins the content view; the
    // image view and the switch are read through the members and need no place in the hierarchy.
    void setupCell() override {
        KITTableViewCell::setupCell();
        ownLabel = make<plat::ui::Label>();
        ownImage = make<plat::ui::ImageView>();
        ownSwitch = make<plat::ui::Switch>();
        contentView()->addSubview(ownLabel);
    }
    std::shared_ptr<plat::ui::Label> rowTitleLabel() override { return ownLabel; }
    std::shared_ptr<plat::ui::ImageView> rowImageView() override { return ownImage; }
    void applyRowSwitchOn(bool on) override { ownSwitch->setOn(on, false); }
    std::shared_ptr<plat::ui::Label> ownLabel;
    std::shared_ptr<plat::ui::ImageView> ownImage;
    std::shared_ptr<plat::ui::Switch> ownSwitch;
};

// A cell without a title label or image target.
class BareCell : public KITTableViewCell, public KITRowContentCell {
public:
    using KITTableViewCell::KITTableViewCell;
    // Null means that the cell offers no target. Its case in the table below expects the standard
    // label to stay empty and no accessory to be set, even though the earlier row had a title and
    // a check mark.
    std::shared_ptr<plat::ui::Label> rowTitleLabel() override { return nullptr; }
    std::shared_ptr<plat::ui::ImageView> rowImageView() override { return nullptr; }
};

// Adds nothing of its own. Its registered name is what counts: TableProbe answers it with the
// style that has a detail label.
class DetailCell : public KITTableViewCell {
public:
    using KITTableViewCell::KITTableViewCell;
};

// Records when its colours are set and whether its own view existed then.
class ColorProbeCell : public KITTableViewCell {
public:
    using KITTableViewCell::KITTableViewCell;
    // The base set-up already calls updateColors() once, at a time when badge is still null. The
    // explicit call afterwards is what colours the subclass's own views.
    void setupCell() override {
        KITTableViewCell::setupCell();
        badge = make<plat::ui::View>();
        updateColors();
    }
    // Must cope with a null badge, because its first call comes from the base set-up.
    void updateColors() override {
        KITTableViewCell::updateColors();
        calls.push_back(badge ? "with badge" : "before badge");
        threads.push_back(std::this_thread::get_id());
    }
    std::shared_ptr<plat::ui::View> badge;
    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;
};

class TableScreenTest : public ShellTest {
protected:
    // Rows name their cell class by string, so the names must be registered before a table builds
    // its first cell.
    TableScreenTest() {
        KITTableViewCell::registerCellClasses();
        auto& registry = plat::ui::CellRegistry::shared();
        registry.registerClass<OwnLabelCell>("OwnLabelCell");
        registry.registerClass<BareCell>("BareCell");
        registry.registerClass<DetailCell>("DetailCell");
    }
    // The maker is set on the class, not on a screen, and the one PreviewTest installs captures
    // the fixture. Left in place it would point at a destroyed object in the next test.
    ~TableScreenTest() override { KITBaseTableViewController::setListPreviewMaker(nullptr); }

    // The first shell stays with the scene delegate that made it; screens shown later in a shell of
    // their own are released when it is replaced.
    void showScreen(const std::shared_ptr<plat::ui::ViewController>& screen) {
        // The placeholder goes into that first shell once per test, so every screen a test cares
        // about sits in a shell that can be replaced and released.
        if (!placeholderShown_) {
            showShell(make<KitbagProbe>());
            placeholderShown_ = true;
        }
        showShell(screen);
        stage.host.settle();
    }
    template <class Screen = TableProbe>
    std::shared_ptr<Screen> showTable(std::vector<KITDictionaryRef> sections) {
        auto screen = make<Screen>();
        // The sections are set before the screen is shown, so the first reload already displays
        // them and a fresh screen has counted exactly one reload.
        screen->sections = std::move(sections);
        showScreen(screen);
        return screen;
    }
    // Replaces the table's content and lays it out again.
    void showRows(TableProbe& screen, std::vector<KITDictionaryRef> sections) {
        screen.sections = std::move(sections);
        screen.reloadTableData();
        // Layout is what creates the cells, so cellForRow() has something to return afterwards.
        screen.tableView()->layoutIfNeeded();
        stage.host.settle();
    }
    HolidayListPtr makeList(const std::string& name) {
        // Opened at the first list, so tests without lists create no store. The fixture holds the
        // stack, which keeps the context alive as long as the test uses its lists.
        if (!stack) stack = plat::store::Stack::open(plat::rt::paths::home() / "lists.sqlite", loadKitbagModel());
        auto list = stack->defaultContext()->insert<HolidayList>();
        list->setName(name);
        return list;
    }

    std::shared_ptr<plat::store::Stack> stack;

private:
    bool placeholderShown_ = false;
};

// What a built cell shows.
struct Shown {
    std::string cellClass;
    std::string title;
    std::optional<std::string> subtitle{};  // none: the cell has no detail label
    std::string image{};                    // the icon's name, empty for none
    std::string accessory{};                // "checkmark", "chevron.right", "view" or empty
    int lines = 1;
    bool redTitle = false;
    // The earlier row of each case made the cell selectable; rows without the key leave it so.
    plat::ui::CellSelectionStyle selection = plat::ui::CellSelectionStyle::blue;
    std::string accessibilityIdentifier{};
    friend bool operator==(const Shown&, const Shown&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Shown& s) {
        return os << "{" << s.cellClass << ", title '" << s.title << "', subtitle '" << s.subtitle.value_or("<none>")
                  << "', image '" << s.image << "', accessory '" << s.accessory << "', lines " << s.lines << ", red "
                  << s.redTitle << ", selection " << static_cast<int>(s.selection) << ", id '"
                  << s.accessibilityIdentifier << "'}";
    }
};

// Reads back what a cell displays, from the label and image view its class really uses.
// ownAccessory is the view a row may have supplied; it is recognised by identity.
Shown shownBy(plat::ui::TableViewCell& cell, const std::shared_ptr<plat::ui::View>& ownAccessory) {
    Shown s;
    s.cellClass = cell.className();
    std::shared_ptr<plat::ui::Label> title = cell.textLabel();
    std::shared_ptr<plat::ui::ImageView> image = cell.imageView();
    // The test's own classes are told apart by casts instead of className(), and OwnLabelCell also
    // redirects title and icon to its own views.
    if (auto* own = dynamic_cast<OwnLabelCell*>(&cell)) {
        s.cellClass = "OwnLabelCell";
        title = own->ownLabel;
        image = own->ownImage;
    } else if (dynamic_cast<BareCell*>(&cell)) {
        s.cellClass = "BareCell";
    } else if (dynamic_cast<DetailCell*>(&cell)) {
        s.cellClass = "DetailCell";
    }
    s.title = title->text();
    s.accessibilityIdentifier = title->accessibilityIdentifier();
    // The subtitle stays unset when there is no detail label, which keeps "no label" distinct from
    // "an empty label".
    if (cell.hasDetailTextLabel()) s.subtitle = cell.detailTextLabel()->text();
    // An icon that is not a template gets a suffix, so it fails against the bare name and the
    // message says why.
    if (image->image()) s.image = image->image()->name() + (image->image()->isTemplate() ? "" : " (not template)");
    if (auto accessory = cell.accessoryView()) {
        auto* symbol = dynamic_cast<plat::ui::ImageView*>(accessory.get());
        // The row's own view is tested first, then a symbol image. Anything else becomes "other",
        // which no case expects.
        if (accessory == ownAccessory)
            s.accessory = "view";
        else if (symbol && symbol->image() && symbol->image()->isSymbol())
            s.accessory = symbol->image()->name();
        else
            s.accessory = "other";
    }
    // Line count and colour are read from the standard label even for a cell with its own title
    // label, because that is where the row's values are applied.
    s.lines = cell.textLabel()->numberOfLines();
    s.redTitle = cell.textLabel()->textColor() == Color::red();
    s.selection = cell.selectionStyle();
    return s;
}

TEST_F(TableScreenTest, EachRowIsBuiltFromItsDictionaryOnNewAndReusedCells) {
    using Sel = plat::ui::CellSelectionStyle;
    auto accessoryView = make<plat::ui::View>();
    auto attributed = plat::ui::AttributedString("Bold title");
    struct Case {
        const char* what;
        KITDictionaryRef row;
        Shown expected;
    };
    // An expectation names only what differs from the defaults of Shown: one line, no red title,
    // selection blue. Blue is the value left by the earlier row, so a case ending in blue without
    // a valid key shows that the selection was not touched.
    const std::vector<Case> cases = {
        {"a plain titled row on the base cell",
         row({{ZRBaseTableViewKeyRowTitle, std::string("Socks")}}),
         {"KITTableViewCell", "Socks"}},
        {"a registered class by name",
         row({{ZRBaseTableViewKeyRowClass, std::string("OwnLabelCell")},
              {ZRBaseTableViewKeyRowTitle, std::string("Hat")}}),
         {"OwnLabelCell", "Hat"}},
        {"an unknown class name falls back to the base cell",
         row({{ZRBaseTableViewKeyRowClass, std::string("NoSuchCell")},
              {ZRBaseTableViewKeyRowTitle, std::string("Cap")}}),
         {"KITTableViewCell", "Cap"}},
        {"the attributed title wins over the plain one",
         row({{ZRBaseTableViewKeyRowTitleAttributedText, attributed},
              {ZRBaseTableViewKeyRowTitle, std::string("Plain")}}),
         {"KITTableViewCell", "Bold title"}},
        {"no title clears the text the reused cell showed", row({}), {"KITTableViewCell", ""}},
        {"a subtitle without a detail label is ignored",
         row({{ZRBaseTableViewKeyRowSubTitle, std::string("2 pieces")}}),
         {"KITTableViewCell", ""}},
        {"a subtitle shows on a cell with a detail label",
         row({{ZRBaseTableViewKeyRowClass, std::string("DetailCell")},
              {ZRBaseTableViewKeyRowSubTitle, std::string("2 pieces")}}),
         {"DetailCell", "", "2 pieces"}},
        {"a detail label without a subtitle is cleared",
         row({{ZRBaseTableViewKeyRowClass, std::string("DetailCell")}}),
         {"DetailCell", "", ""}},
        {"a known icon is shown as a template",
         row({{ZRBaseTableViewKeyRowIcon, std::string("suitcase")}}),
         {"KITTableViewCell", "", std::nullopt, "suitcase"}},
        {"an unknown icon leaves the image empty",
         row({{ZRBaseTableViewKeyRowIcon, std::string("no-such-image")}}),
         {"KITTableViewCell", ""}},
        {"the icon goes to the cell's own image view",
         row({{ZRBaseTableViewKeyRowClass, std::string("OwnLabelCell")},
              {ZRBaseTableViewKeyRowIcon, std::string("suitcase")}}),
         {"OwnLabelCell", "", std::nullopt, "suitcase"}},
        {"the check mark beats the accessory view",
         row({{ZRBaseTableViewKeyRowAccessoryCheckmark, true}, {ZRBaseTableViewKeyRowAccessoryView, accessoryView}}),
         {"KITTableViewCell", "", std::nullopt, "", "checkmark"}},
        {"the check mark counts by presence, whatever its value",
         row({{ZRBaseTableViewKeyRowAccessoryCheckmark, std::string("no")}}),
         {"KITTableViewCell", "", std::nullopt, "", "checkmark"}},
        {"the chevron for a disclosure indicator",
         row({{ZRBaseTableViewKeyRowAccessoryDisclosureIndicator, 0}}),
         {"KITTableViewCell", "", std::nullopt, "", "chevron.right"}},
        {"an accessory view of its own",
         row({{ZRBaseTableViewKeyRowAccessoryView, accessoryView}}),
         {"KITTableViewCell", "", std::nullopt, "", "view"}},
        {"no accessory on a cell without a title label",
         row({{ZRBaseTableViewKeyRowClass, std::string("BareCell")}, {ZRBaseTableViewKeyRowAccessoryCheckmark, true}}),
         {"BareCell", ""}},
        {"lines and colour act on the standard label",
         row({{ZRBaseTableViewKeyRowNumberOfLines, 0}, {ZRBaseTableViewKeyRowTitleColor, Color::red()}}),
         {"KITTableViewCell", "", std::nullopt, "", "", 0, true}},
        {"lines and colour act on the standard label even with a label of the cell's own",
         row({{ZRBaseTableViewKeyRowClass, std::string("OwnLabelCell")},
              {ZRBaseTableViewKeyRowNumberOfLines, 3},
              {ZRBaseTableViewKeyRowTitleColor, Color::red()}}),
         {"OwnLabelCell", "", std::nullopt, "", "", 3, true}},
        {"unselectable",
         row({{ZRBaseTableViewKeyRowUnselectable, true}}),
         {"KITTableViewCell", "", std::nullopt, "", "", 1, false, Sel::none}},
        {"selectable again",
         row({{ZRBaseTableViewKeyRowUnselectable, false}}),
         {"KITTableViewCell", "", std::nullopt, "", "", 1, false, Sel::blue}},
        {"the accessibility identifier goes to the title label",
         row({{ZRBaseTableViewKeyRowAccessibilityIdentifier, std::string("menu.help")}}),
         {"KITTableViewCell", "", std::nullopt, "", "", 1, false, Sel::blue, "menu.help"}},
        {"wrongly typed values count as absent",
         row({{ZRBaseTableViewKeyRowClass, 7},
              {ZRBaseTableViewKeyRowTitle, 5},
              {ZRBaseTableViewKeyRowIcon, true},
              {ZRBaseTableViewKeyRowNumberOfLines, std::string("3")},
              {ZRBaseTableViewKeyRowTitleColor, std::string("red")},
              {ZRBaseTableViewKeyRowUnselectable, 1},
              {ZRBaseTableViewKeyRowAccessoryView, std::string("view")},
              {ZRBaseTableViewKeyRowAccessibilityIdentifier, 3}}),
         {"KITTableViewCell", ""}},
    };

    auto screen = showTable({});
    auto table = screen->tableView();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // First the same class showing everything a row can leave behind, then the case's row.
        const std::string* cls = c.row->string(ZRBaseTableViewKeyRowClass);
        // Fills title, subtitle, icon, check mark, identifier, line count and selection. Whatever
        // the case's row fails to reset would then show up in the comparison.
        auto earlier = row({{ZRBaseTableViewKeyRowTitle, std::string("Earlier")},
                            {ZRBaseTableViewKeyRowSubTitle, std::string("Earlier note")},
                            {ZRBaseTableViewKeyRowIcon, std::string("suitcase")},
                            {ZRBaseTableViewKeyRowAccessoryCheckmark, true},
                            {ZRBaseTableViewKeyRowAccessibilityIdentifier, std::string("earlier")},
                            {ZRBaseTableViewKeyRowNumberOfLines, 4},
                            {ZRBaseTableViewKeyRowUnselectable, false}});
        // The class must match, since a cell is reused only for rows of its own class name.
        if (cls) earlier->set(ZRBaseTableViewKeyRowClass, *cls);
        showRows(*screen, {sectionOf({earlier})});
        auto first = table->cellForRow({0, 0});
        ASSERT_TRUE(first);
        showRows(*screen, {sectionOf({c.row})});
        auto cell = table->cellForRow({0, 0});
        ASSERT_TRUE(cell);
        EXPECT_EQ(shownBy(*cell, accessoryView), c.expected);
        // Reuse is checked only for rows that name a registered class. "NoSuchCell" falls back to
        // the base cell and is left out.
        if (cls && plat::ui::CellRegistry::shared().contains(*cls)) {
            EXPECT_EQ(cell, first) << "cells of a class are reused under its name";
        }
    }
}

TEST_F(TableScreenTest, TheSwitchValueReachesTheCellsOwnSwitchAndAReadyCellIsUsedAsItIs) {
    // This cell is made outside the table and handed over in the row, so the table has to use this
    // very object.
    auto ready = make<KITTableViewCell>(plat::ui::CellStyle::defaultStyle, std::string{});
    auto screen = showTable({sectionOf({
        row({{ZRBaseTableViewKeyRowClass, std::string("OwnLabelCell")}, {ZRBaseTableViewKeyRowSwitchOn, true}}),
        row({{ZRBaseTableViewKeyRowClass, std::string("OwnLabelCell")}, {ZRBaseTableViewKeyRowSwitchOn, false}}),
        with(row({{ZRBaseTableViewKeyRowTitle, std::string("Reminder")}}), ZRBaseTableViewKeyRowCell, ready),
    })});
    auto table = screen->tableView();
    auto on = std::dynamic_pointer_cast<OwnLabelCell>(table->cellForRow({0, 0}));
    auto off = std::dynamic_pointer_cast<OwnLabelCell>(table->cellForRow({0, 1}));
    ASSERT_TRUE(on && off);
    EXPECT_TRUE(on->ownSwitch->isOn());
    EXPECT_FALSE(off->ownSwitch->isOn());
    // Compares the pointers: the same object comes back, not a new cell that looks alike. It still
    // receives the row's title, as the next check shows.
    EXPECT_EQ(table->cellForRow({0, 2}), ready);
    EXPECT_EQ(ready->textLabel()->text(), "Reminder");
}

TEST_F(TableScreenTest, RowsThatAreNoDictionariesAndSectionsWithoutAnArrayOfRows) {
    auto good = KITMakeSection("Bags");
    good->addRow(row({{ZRBaseTableViewKeyRowTitle, std::string("Backpack")}}));
    // Two entries of wrong type in a real array: they still count as rows, so the table asks for
    // cells that have no dictionary behind them.
    auto strangeRows = KITMakeSection();
    strangeRows->set(ZRBaseTableViewKeySectionRows, KITRowArray{std::string("not a row"), 42});
    // Here the value under the rows key is itself no array, which counts as zero rows.
    auto notAnArray = KITDictionary::make();
    notAnArray->set(ZRBaseTableViewKeySectionRows, std::string("rows"));
    // No rows at all, and a number as title: the section must come out with neither rows nor a
    // header.
    auto noRowsKey = KITDictionary::make();
    noRowsKey->set(ZRBaseTableViewKeySectionTitle, 3);

    auto screen = showTable({good, strangeRows, notAnArray, noRowsKey});
    auto table = screen->tableView();
    EXPECT_EQ(table->numberOfSections(), 4);
    // Sections 9 and -1 are asked of the screen directly, since the table has only 0 to 3. Both
    // must answer 0 rows and not index out of range.
    const std::vector<int> rows = {table->numberOfRows(0),          table->numberOfRows(1),
                                   table->numberOfRows(2),          table->numberOfRows(3),
                                   screen->numberOfRows(*table, 9), screen->numberOfRows(*table, -1)};
    EXPECT_EQ(rows, (std::vector<int>{1, 2, 0, 0, 0, 0}));

    // Rows that are no dictionaries show plain empty cells.
    for (int r = 0; r < 2; ++r) {
        auto cell = screen->cellForRow(*table, {1, r});
        // The plain platform cell is expected here, not KITTableViewCell, which would be the
        // fallback for a row that does have a dictionary.
        EXPECT_STREQ(cell->className(), "TableViewCell");
        EXPECT_EQ(cell->textLabel()->text(), "");
    }
    // A section that does not exist is answered with the same plain cell.
    EXPECT_STREQ(screen->cellForRow(*table, {7, 0})->className(), "TableViewCell");
    EXPECT_FALSE(screen->rowDictionaryForIndexPath({1, 0}));
    EXPECT_FALSE(screen->rowDictionaryForIndexPath({0, 1}));
    EXPECT_TRUE(screen->rowDictionaryForIndexPath({0, 0}));

    // The section title: a string gives a header 24 high, anything else none.
    EXPECT_EQ(screen->titleForHeader(*table, 0), "Bags");
    EXPECT_EQ(screen->heightForHeader(*table, 0), 24.0);
    EXPECT_EQ(screen->titleForHeader(*table, 3), std::nullopt);
    EXPECT_EQ(screen->heightForHeader(*table, 3), 0.0);
}

TEST_F(TableScreenTest, EditingFollowsTheDeletableAndMovableKeys) {
    // The third row carries a string and an integer where a bool is expected. Such values count as
    // absent, so it can be neither deleted nor moved.
    auto screen = showTable({sectionOf({
        row({{ZRBaseTableViewKeyRowDeletable, true}, {ZRBaseTableViewKeyRowMovable, true}}),
        row({{ZRBaseTableViewKeyRowDeletable, false}}),
        row({{ZRBaseTableViewKeyRowDeletable, std::string("yes")}, {ZRBaseTableViewKeyRowMovable, 1}}),
    })});
    auto table = screen->tableView();
    using ES = plat::ui::EditingStyle;
    const std::vector<ES> styles = {screen->editingStyleForRow(*table, {0, 0}),
                                    screen->editingStyleForRow(*table, {0, 1}),
                                    screen->editingStyleForRow(*table, {0, 2})};
    EXPECT_EQ(styles, (std::vector<ES>{ES::deletion, ES::none, ES::none}));
    EXPECT_TRUE(screen->shouldIndentWhileEditing(*table, {0, 0}));
    EXPECT_FALSE(screen->shouldIndentWhileEditing(*table, {0, 2}));
    EXPECT_TRUE(screen->canMoveRow(*table, {0, 0}));
    EXPECT_FALSE(screen->canMoveRow(*table, {0, 2}));
    // The table has a single section, so this index path has no row. The answer must be no,
    // without an access outside the array.
    EXPECT_FALSE(screen->canMoveRow(*table, {3, 0}));
}

TEST_F(TableScreenTest, ATapDeselectsTheRowThenRunsTheKnownSelectorThenTheBlock) {
    std::vector<std::string> blocks;
    // Made by hand and not through showTable(), because the blocks in the rows need a pointer to
    // the screen before the sections are set.
    auto screen = make<TableProbe>();
    // The screen owns its rows and the rows own this block, so a strong pointer would form a cycle
    // and the screen would never be released. The log shared by block and selector records their
    // order.
    auto block = [&blocks, weak = std::weak_ptr<TableProbe>(screen)](plat::ui::TableView&, const IndexPath& ip) {
        if (auto s = weak.lock()) s->log.push_back("block " + ip.description());
    };
    screen->sections = {sectionOf({
        with(row({{ZRBaseTableViewKeyRowSelector, std::string("showDetails")}}), ZRBaseTableViewKeyRowSelectBlock,
             block),
        with(row({{ZRBaseTableViewKeyRowSelector, std::string("noSuchSelector")}}), ZRBaseTableViewKeyRowSelectBlock,
             block),
        row({{ZRBaseTableViewKeyRowSelector, std::string("showDetails")}}),
        row({{ZRBaseTableViewKeyRowSelectBlock, std::string("not a block")}}),
    })};
    showScreen(screen);
    auto table = screen->tableView();

    struct Case {
        IndexPath row;
        std::vector<std::string> log;
    };
    // Row 0 shows the order, selector before block. Row 1 has an unknown selector, yet its block
    // still runs. Row 3 has a value that is no block, so the tap does nothing but deselect.
    const std::vector<Case> cases = {
        {{0, 0}, {"selector showDetails", "block [0, 0]"}},
        {{0, 1}, {"block [0, 1]"}},
        {{0, 2}, {"selector showDetails"}},
        {{0, 3}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row.description());
        screen->log.clear();
        ASSERT_TRUE(stage.host.tapRow(table, c.row));
        EXPECT_EQ(screen->log, c.log);
        EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
    }

    // The table and the rows' blocks do not keep the screen: once it leaves, nothing reaches it.
    std::weak_ptr<TableProbe> weakScreen = screen;
    // The local pointer is the test's own strong reference; without this reset the screen could
    // not expire.
    screen.reset();
    showShell(make<TableProbe>());
    stage.host.advance(1);
    EXPECT_TRUE(weakScreen.expired());
    // The test still holds the table here. An empty delegate and data source show that the table
    // referred to the screen without owning it.
    EXPECT_FALSE(table->delegate());
    EXPECT_FALSE(table->dataSource());
}

TEST_F(TableScreenTest, TheNoReloadFlagSkipsExactlyOneAppearanceAndATextSizeChangeReloadsOnce) {
    auto screen = showTable({sectionOf({row({{ZRBaseTableViewKeyRowTitle, std::string("Tent")}})})});
    auto& host = stage.host;
    EXPECT_EQ(screen->reloads, 1);

    // Pushing and popping without animation makes the screen appear again, which is the event that
    // normally reloads it. The covering screen is a new one with a counter of its own.
    auto coverAndUncover = [&] {
        frontNav->pushViewController(make<TableProbe>(), false);
        host.settle();
        frontNav->popViewController(false);
        host.settle();
    };
    screen->doNotReloadOnNextWillAppear = true;
    coverAndUncover();
    EXPECT_EQ(screen->reloads, 1);
    // The screen clears the flag itself, which is why the next appearance reloads again and the
    // count goes from 1 to 2.
    EXPECT_FALSE(screen->doNotReloadOnNextWillAppear);
    coverAndUncover();
    EXPECT_EQ(screen->reloads, 2);

    host.setContentSizeCategory(plat::ui::ContentSizeCategory::extraLarge);
    EXPECT_EQ(screen->reloads, 3);
    // While covered the screen does not listen.
    frontNav->pushViewController(make<TableProbe>(), false);
    host.settle();
    // Read after the push, so only a reload caused by the size change itself could alter the
    // count.
    const int covered = screen->reloads;
    host.setContentSizeCategory(plat::ui::ContentSizeCategory::large);
    EXPECT_EQ(screen->reloads, covered);
}

TEST_F(TableScreenTest, HeaderAndFooterAreMeasuredAndOnlyTheHeaderIsShadedInDarkMode) {
    struct Case {
        KITColorMode mode;
        std::string headerLook, footerLook;
    };
    const std::string clear = cellLook(Color::clear());
    const std::string shaded = cellLook(Color::systemBackground().withAlpha(0.9));
    const std::vector<Case> cases = {{KITColorMode::bright, clear, clear}, {KITColorMode::dark, shaded, clear}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        // The mode is stored before the screen is made, so the header and footer are built in it
        // from the start.
        storeColorMode(c.mode);
        auto screen = make<TableProbe>();
        screen->headerText = "Ready to go";
        screen->footerText = "Everything is packed and the bags are by the door, ready for the morning train";
        screen->headerTextColor = Color::orange();
        showScreen(screen);
        auto table = screen->tableView();
        const double width = screen->view()->frame().width();

        auto header = table->tableHeaderView();
        ASSERT_TRUE(header);
        // The text is measured 1 narrower than its label: the label is width - 20 wide, 10 being
        // left free on each side, while the measuring width is width - 21. Screen and test must
        // use the same figure, or the line breaks and heights can differ.
        auto oneLine = plat::ui::text::boundingRect(*screen->headerText, plat::ui::Font::systemFont(14),
                                                    {width - 21, plat::ui::text::kUnlimited});
        // The extra 10 is the space of 5 above and 5 below the label, matching the label's y of 5
        // checked further down.
        EXPECT_EQ(header->frame().height(), oneLine.height() + 10);
        // A header without any background counts as clear here, since both look the same.
        EXPECT_EQ(cellLook(header->backgroundColor().value_or(Color::clear())), c.headerLook);
        auto headerLabel = std::dynamic_pointer_cast<plat::ui::Label>(header->subviews().at(0));
        ASSERT_TRUE(headerLabel);
        EXPECT_EQ(headerLabel->text(), "Ready to go");
        EXPECT_EQ(headerLabel->textColor(), Color::orange());
        EXPECT_EQ(headerLabel->frame(), (plat::ui::Rect{10, 5, width - 20, oneLine.height()}));

        auto footer = table->tableFooterView();
        ASSERT_TRUE(footer);
        auto lines = plat::ui::text::boundingRect(*screen->footerText, plat::ui::Font::systemFont(16),
                                                  {width - 21, plat::ui::text::kUnlimited});
        // Makes sure the text is long enough. With a single line the height check below would not
        // show that wrapping is taken into account.
        EXPECT_GT(lines.height(), oneLine.height() * 1.5) << "the footer text wraps";
        EXPECT_EQ(footer->frame().height(), lines.height() + 10);
        EXPECT_EQ(cellLook(footer->backgroundColor().value_or(Color::clear())), c.footerLook);
        auto footerLabel = std::dynamic_pointer_cast<plat::ui::Label>(footer->subviews().at(0));
        ASSERT_TRUE(footerLabel);
        EXPECT_EQ(footerLabel->textAlignment(), plat::ui::TextAlignment::center);
    }
}

TEST_F(TableScreenTest, TheHeaderIsRebuiltForANewWidthAfterASizeChange) {
    const std::string text = "Everything for the long weekend in the mountains, boots included";
    auto screen = make<TableProbe>();
    screen->headerText = text;
    showScreen(screen);
    // The same rule as for the fixed header: text at 14 points, measured at the view's width less
    // 21, plus 10 for the margins.
    auto heightFor = [&](double viewWidth) {
        return plat::ui::text::boundingRect(text, plat::ui::Font::systemFont(14),
                                            {viewWidth - 21, plat::ui::text::kUnlimited})
                   .height() +
               10;
    };
    const double portraitWidth = screen->view()->frame().width();
    const double portrait = screen->tableView()->tableHeaderView()->frame().height();
    EXPECT_EQ(portrait, heightFor(portraitWidth));

    const auto size = screen->view()->window()->frame().size;
    // Width and height are swapped, as in a rotation. The time advanced next lets the size change
    // finish before anything is measured.
    stage.host.resizeScreen({size.height, size.width});
    stage.host.advance(1);
    const double landscapeWidth = screen->view()->frame().width();
    ASSERT_NE(landscapeWidth, portraitWidth);
    // Guards the test itself: if both widths gave the same height, a header that was never rebuilt
    // would pass as well.
    ASSERT_LT(heightFor(landscapeWidth), portrait) << "the text needs fewer lines when wide";
    EXPECT_EQ(screen->tableView()->tableHeaderView()->frame().height(), heightFor(landscapeWidth));
}

TEST_F(TableScreenTest, TheTableIsPinnedToTheSafeAreaAndTheNoResultsLabelWaitsHidden) {
    auto screen = showTable({});
    auto table = screen->tableView();
    auto root = screen->view();
    ASSERT_TRUE(screen->tableViewTopConstraint);
    EXPECT_TRUE(screen->tableViewTopConstraint->isActive());
    const auto safe = root->safeAreaLayoutGuide()->layoutFrame();
    EXPECT_EQ(table->frame(), safe);
    // The constraint is exposed so that a screen can make room above the table. Raising the
    // constant by 40 must move the table's top by exactly that much.
    screen->tableViewTopConstraint->setConstant(40);
    stage.host.settle();
    EXPECT_EQ(table->frame().y(), safe.y() + 40);

    auto label = screen->noResultsLabel();
    EXPECT_TRUE(label->isHidden());
    EXPECT_EQ(label->text(), "No results");
    EXPECT_EQ(label->numberOfLines(), 0);
    EXPECT_EQ(label->frame().x(), 5);
    EXPECT_EQ(label->frame().maxX(), root->frame().width() - 5);
    // The fallback is deliberately a colour other than clear, so a table with no background set
    // fails here.
    EXPECT_EQ(cellLook(table->backgroundColor().value_or(Color::label())), cellLook(Color::clear()));
    EXPECT_EQ(cellLook(label->textColor()), cellLook(Color::secondaryLabel()));
}

class PreviewTest : public TableScreenTest {
protected:
    // The maker captures the fixture so that it can record its calls. The base fixture's
    // destructor removes it again.
    void installMaker() {
        KITBaseTableViewController::setListPreviewMaker([this](const HolidayListPtr& list) {
            made.push_back(list);
            return make<PreviewProbe>(list);
        });
    }
    // Four rows, one per combination: menu and list, menu only, list only, and a list beside a
    // menu value of the wrong type. The tests refer to them by these positions, 0 to 3.
    std::vector<KITDictionaryRef> rowsFor(const HolidayListPtr& list) {
        auto menu = plat::ui::Menu::create("", nullptr, {}, plat::ui::menu_option::none,
                                           {plat::ui::MenuAction::create("Copy", nullptr, "copy", {})});
        return {sectionOf({
            row({{ZRBaseTableViewKeyRowContextualMenu, menu}, {ZRBaseTableViewKeyPackList, list}}),
            row({{ZRBaseTableViewKeyRowContextualMenu, menu}}),
            row({{ZRBaseTableViewKeyPackList, list}}),
            row({{ZRBaseTableViewKeyRowContextualMenu, std::string("menu")}, {ZRBaseTableViewKeyPackList, list}}),
        })};
    }
    std::vector<HolidayListPtr> made;
};

TEST_F(PreviewTest, ALongPressShowsTheListPreviewAndItsCommitOpensTheListOnAListsScreen) {
    installMaker();
    auto list = makeList("Alps");
    auto screen = showTable<ListsProbe>(rowsFor(list));
    auto table = screen->tableView();
    auto& host = stage.host;

    ASSERT_TRUE(host.longPressRow(table, {0, 0}));
    auto shown = table->shownContextMenu();
    ASSERT_TRUE(shown && shown->preview);
    // The maker ran exactly once, and with the row's own list.
    EXPECT_EQ(made, std::vector<HolidayListPtr>{list});
    // The preview probe sets no size, so the 300 x 250 has to come from the table screen.
    EXPECT_EQ(shown->preview->preferredContentSize(), (plat::ui::Size{300, 250}));
    ASSERT_TRUE(shown->menu);
    EXPECT_TRUE(shown->menu->actionWithIdentifier("copy"));
    // Tapping the preview commits it. The list then reaches openPackList() through the commit's
    // completion, hence the settle before the check.
    ASSERT_TRUE(host.tapMenuPreview(table));
    host.settle();
    EXPECT_EQ(screen->opened, std::vector<HolidayListPtr>{list});
    EXPECT_FALSE(table->shownContextMenu());
}

TEST_F(PreviewTest, ElsewhereTheCommitOnlyClosesAndRowsWithoutAListShowTheCellItself) {
    installMaker();
    auto list = makeList("Coast");
    // TableProbe does not implement KITPackListOpening, so the commit finds nobody to open the
    // list and just closes the menu.
    auto screen = showTable<TableProbe>(rowsFor(list));
    auto table = screen->tableView();
    auto& host = stage.host;

    ASSERT_TRUE(host.longPressRow(table, {0, 0}));
    ASSERT_TRUE(host.tapMenuPreview(table));
    host.settle();
    EXPECT_FALSE(table->shownContextMenu());

    // A menu without a list: no preview, the pressed cell stands for it.
    ASSERT_TRUE(host.longPressRow(table, {0, 1}));
    EXPECT_FALSE(table->shownContextMenu()->preview);
    // With no preview controller, the menu points at the pressed cell through a weak reference,
    // which has to be locked for the comparison.
    EXPECT_EQ(table->shownContextMenu()->previewedView.lock(), table->cellForRow({0, 1}));
    host.dismissMenu(table);
    // No menu, or a menu value that is no menu: no context menu at all.
    EXPECT_FALSE(host.longPressRow(table, {0, 2}));
    EXPECT_FALSE(host.longPressRow(table, {0, 3}));
    // Only the first long press asked the maker for a preview. Row 1 has no list, and rows 2 and 3
    // never get as far as a menu.
    EXPECT_EQ(made.size(), 1u);
}

TEST_F(PreviewTest, WithoutAMakerTheCellItselfIsShownAndACommitOnAGoneScreenDoesNothing) {
    auto list = makeList("Forest");
    auto screen = showTable<ListsProbe>(rowsFor(list));
    auto table = screen->tableView();
    {
        // Collects the reports of services that were not set up. The scope limits this to the one
        // long press that is meant to run without a maker.
        testing_support::ExpectMissingServices missing;
        ASSERT_TRUE(stage.host.longPressRow(table, {0, 0}));
        EXPECT_FALSE(table->shownContextMenu()->preview);
        EXPECT_EQ(missing.reports(), std::vector<std::string>{"KITBaseTableViewController::setListPreviewMaker"});
    }
    stage.host.dismissMenu(table);

    // The completion holds the screen weakly.
    installMaker();
    ASSERT_TRUE(stage.host.longPressRow(table, {0, 0}));
    auto config = table->shownContextMenu()->configuration;
    // The animator is built by hand so that the test decides when the completions run. Through the
    // host they would run while the screen still exists.
    plat::ui::PreviewCommitAnimator animator(table->shownContextMenu()->preview);
    stage.host.dismissMenu(table);
    // Only registers the completion. It has not run yet when the screen is released below.
    screen->willPerformPreviewAction(*table, *config, animator);
    std::weak_ptr<ListsProbe> weak = screen;
    auto opened = screen->opened;
    screen.reset();
    showShell(make<TableProbe>());
    stage.host.advance(1);
    EXPECT_TRUE(weak.expired());
    // Runs the completion after its screen has gone. It must notice that the weak pointer is empty
    // and return.
    animator.scheduleCompletions();
    stage.host.settle();
    EXPECT_TRUE(opened.empty());
}

// --- Colours ---

class TableColorTest : public TableScreenTest {};

TEST_F(TableColorTest, TheSeparatorFollowsTheSchemeThenTheTintThenTheSchemeAgain) {
    auto screen = showTable({sectionOf({row({})})});
    auto table = screen->tableView();
    auto& center = NotificationCenter::defaultCenter();
    auto& manager = ColorSchemeManager::shared();
    // The expected colour is worked out from the current mode and the stored scheme, so the test
    // does not depend on which scheme is the default.
    const Color main = ColorSchemeManager::assetColorOrBlue(
        ColorSchemeManager::colorAssetName(manager.colorMode(), manager.storedColorScheme(), "main"));
    // If the scheme's main colour were orange itself, the steps below could not tell tint and
    // scheme apart.
    ASSERT_NE(main, Color::orange());

    center.post(KitlistColorSchemeDidChange);
    EXPECT_EQ(table->separatorColor(), main);
    // A tint set later wins for the moment, and the next scheme notice takes the separator back.
    // Whichever came last decides.
    table->setTintColor(Color::orange());
    EXPECT_EQ(table->separatorColor(), Color::orange());
    center.post(KitlistColorSchemeDidChange);
    EXPECT_EQ(table->separatorColor(), main);

    // Without the colour in the table the separator is plain blue.
    EXPECT_EQ(ColorSchemeManager::assetColorOrBlue("no/such/colour"), Color::blue());
}

TEST_F(TableColorTest, CellsTakeTheDarkLookAndBackAndAWorkerThreadsNoticeLandsOnTheMainQueue) {
    plat::ui::CellRegistry::shared().registerClass<ColorProbeCell>("ColorProbeCell");
    auto screen = showTable({sectionOf({row({{ZRBaseTableViewKeyRowClass, std::string("ColorProbeCell")}}),
                                        row({{ZRBaseTableViewKeyRowClass, std::string("DetailCell")}})})});
    auto table = screen->tableView();
    auto probe = std::dynamic_pointer_cast<ColorProbeCell>(table->cellForRow({0, 0}));
    auto detail = std::dynamic_pointer_cast<KITTableViewCell>(table->cellForRow({0, 1}));
    ASSERT_TRUE(probe && detail);
    // The base set-up colours the cell before the subclass's own views exist.
    ASSERT_GE(probe->calls.size(), 2u);
    EXPECT_EQ(probe->calls[0], "before badge");
    EXPECT_EQ(probe->calls[1], "with badge");
    EXPECT_EQ(probe->selectedBackgroundView(), probe->highlightedImageView);
    EXPECT_EQ(probe->separatorInset(), plat::ui::EdgeInsets{});

    struct Case {
        KITColorMode mode;
        bool fromWorker;
        std::string background;
    };
    // The modes alternate, so each notice has to change the background. A repeated mode would pass
    // even if the notice were ignored.
    const std::vector<Case> cases = {{KITColorMode::dark, false, cellLook(Color::systemBackground().withAlpha(0.9))},
                                     {KITColorMode::bright, false, cellLook(Color::clear())},
                                     {KITColorMode::dark, true, cellLook(Color::systemBackground().withAlpha(0.9))}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        const std::string before = cellLook(probe->backgroundColor().value_or(Color::clear()));
        // The mode is stored first and the notice posted by hand afterwards, which lets the test
        // choose the thread it comes from.
        storeColorMode(c.mode);
        if (c.fromWorker) {
            const auto calls = probe->calls.size();
            std::thread worker([] { NotificationCenter::defaultCenter().post(KitlistColorSchemeDidChange); });
            worker.join();
            // The worker has been joined, so its post has returned. An unchanged count and
            // background show that the recolouring was only queued, and the settle then carries it
            // out.
            EXPECT_EQ(probe->calls.size(), calls) << "nothing happens on the worker thread";
            EXPECT_EQ(cellLook(probe->backgroundColor().value_or(Color::clear())), before);
            stage.host.settle();
            EXPECT_EQ(probe->threads.back(), std::this_thread::get_id());
        } else {
            // Posted on the main thread, the notice must take effect before post() returns; no
            // settle follows in this branch.
            NotificationCenter::defaultCenter().post(KitlistColorSchemeDidChange);
        }
        // The cast gives both list elements the same pointer type, which the braced list needs.
        // The base cell class does the colouring, so both cells are held to the same look.
        for (auto* cell : {static_cast<KITTableViewCell*>(probe.get()), detail.get()}) {
            EXPECT_EQ(cellLook(cell->backgroundColor().value_or(Color::clear())), c.background);
            EXPECT_EQ(cell->highlightedImageView->backgroundColor(), ColorSchemeManager::shared().brighterColor());
            EXPECT_EQ(cell->textLabel()->textColor(), Color::label());
        }
        // Checked on the detail cell alone, as the probe cell has the default style and no detail
        // label.
        EXPECT_EQ(detail->detailTextLabel()->textColor(), Color::secondaryLabel());
    }

    // A change between light and dark appearance recolours too.
    const auto calls = probe->calls.size();
    // No colour mode is stored and no notice posted here, so the extra calls come from the change
    // of appearance alone.
    stage.host.setUserInterfaceStyle(plat::ui::UserInterfaceStyle::dark);
    EXPECT_GT(probe->calls.size(), calls);
}

TEST_F(TableColorTest, ReleasedTablesAndCellsLeaveTheCentreAndReuseDropsTheAccessory) {
    auto& center = NotificationCenter::defaultCenter();
    // Other objects may already be observing, so the test compares with this starting count and
    // not with zero.
    const auto before = center.observerCount(KitlistColorSchemeDidChange);
    {
        auto table = make<KITTableView>();
        auto cell = make<KITTableViewCell>(plat::ui::CellStyle::defaultStyle, std::string("KITTableViewCell"));
        // One observer for the table and one for the cell. A further registration in either class
        // would change this number.
        EXPECT_EQ(center.observerCount(KitlistColorSchemeDidChange), before + 2);
        cell->setAccessoryView(make<plat::ui::View>());
        cell->prepareForReuse();
        EXPECT_FALSE(cell->accessoryView());
    }
    // Leaving the block destroyed both objects, and each must have taken its registration with it.
    // Otherwise the post below would call into freed memory.
    EXPECT_EQ(center.observerCount(KitlistColorSchemeDidChange), before);
    center.post(KitlistColorSchemeDidChange);  // reaches nothing released

    KITTableViewCell::registerCellClasses();
    // Creates the cell by name alone, as a table does for a row, and the cast then confirms that
    // the name leads to the right class.
    auto made = plat::ui::CellRegistry::shared().create("KITTableViewCell", plat::ui::CellStyle::defaultStyle, "x");
    EXPECT_TRUE(std::dynamic_pointer_cast<KITTableViewCell>(made));
}

}  // namespace
