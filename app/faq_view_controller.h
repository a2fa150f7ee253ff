#pragma once
// The FAQ screen: each entry of the shipped FAQ as a section of its own, the question as a header row
// with a question-mark icon and the answer below it. Without entries it shows its no-results label.
// Nothing on it reacts to a tap.
#include <optional>
#include <vector>

#include "app/faq_manager.h"
#include "base_screens/base_table_view_controller.h"

class FaqViewController : public BaseTableViewController {
public:
    static constexpr const char* kQuestionIconName = "739-question-toolbar";

    // None: not loaded, or the FAQ could not be read.
    std::optional<std::vector<FaqItem>> faqItems;

    void viewDidLoad() override;
    void reloadTableData() override;
    const char* className() const override { return "FaqViewController"; }
};
