#pragma once
// The colour-scheme chooser: one row per scheme with its name and an icon in that scheme's main colour,
// the current scheme ticked. A tap only tells the delegate (the settings screen), which stores the
// choice and closes the screen; the current scheme's row tells it too.
#include <memory>
#include <vector>

#include "base_screens/base_table_view_controller.h"
#include "foundation/ui/color_scheme_manager.h"

class SelectColorSchemeViewControllerDelegate {
public:
    virtual ~SelectColorSchemeViewControllerDelegate() = default;
    virtual void didSelectColorScheme(KITColorScheme scheme) = 0;
};

class SelectColorSchemeViewController : public BaseTableViewController {
public:
    static constexpr const char* kIconName = "724-info";

    // Held weakly.
    std::weak_ptr<SelectColorSchemeViewControllerDelegate> delegate;
    // The rows, in this order.
    const std::vector<KITColorScheme> schemes{KITColorScheme::brown, KITColorScheme::green, KITColorScheme::purple,
                                              KITColorScheme::blue,  KITColorScheme::red,   KITColorScheme::white};

    void viewDidLoad() override;
    void reloadTableData() override;
    const char* className() const override { return "SelectColorSchemeViewController"; }
};
