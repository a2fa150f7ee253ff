/*
 * Turns the loaded FAQ entries into table sections. viewDidLoad sets the fixed texts and hands
 * this controller to FaqManager; reloadTableData builds the rows from faqItems, which nothing here
 * fills. Each run starts from empty sections, so it can be repeated without doubling rows.
 */
#include "app/faq_view_controller.h"

#include <string>

#include "base_screens/title_cells.h"
#include "foundation/localization.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"

namespace {
// Looked up once per process.
const std::string& screenTitle() {
    static const std::string text = localizedString("TXT_FAQ");
    return text;
}
const std::string& noResultsText() {
    static const std::string text = localizedString("TXT_NO_FAQ_RESULTS");
    return text;
}
}  // namespace

void FaqViewController::viewDidLoad() {
    BaseTableViewController::viewDidLoad();
    navigationItem()->setTitle(screenTitle());
    noResultsLabel()->setText(noResultsText());
    FaqManager::loadFaq(std::static_pointer_cast<FaqViewController>(selfController()));
}

void FaqViewController::reloadTableData() {
    baseSections.clear();
    auto table = tableView();
    // An FAQ that is not loaded and one without entries end the same way: the table reloads with
    // no sections, which drops the rows of an earlier run, and the label shows.
    if (!faqItems || faqItems->empty()) {
        table->reloadData();
        noResultsLabel()->setHidden(false);
        return;
    }
    noResultsLabel()->setHidden(true);
    auto icon = plat::ui::Image::named(kQuestionIconName);
    // A template image is drawn in the tint colour instead of its own. If the image is not found,
    // the question rows carry none.
    if (icon) icon = icon->withRenderingMode(plat::ui::ImageRenderingMode::alwaysTemplate);
    for (const auto& item : *faqItems) {
        HeaderTableViewCellData question;
        // The texts may be keys of the text table; any other text shows as it is.
        question.title = localizedString(item.question);
        question.titleNumberOfLines = 0;
        question.image = icon;
        question.selectable = false;
        question.shouldAddBottomSeparator = false;
        auto answer = TitleSubtitleTableViewCellData::initWithTitle(localizedString(item.answer));
        answer.titleNumberOfLines = 0;

        BaseTableViewSection section;
        section.rowConfigurators.push_back(makeConfigurator<HeaderTableViewCell>(question));
        section.rowConfigurators.push_back(makeConfigurator<TitleSubtitleTableViewCell>(answer));
        baseSections.push_back(section);
        // The table has to know each cell class by its reuse identifier before reloadData below
        // asks for cells.
        for (const auto& row : baseSections.back().rowConfigurators)
            table->registerCellClass(row->cellClass(), row->reuseIdentifier());
    }
    table->reloadData();
}
