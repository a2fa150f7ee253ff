#pragma once
// The side menu behind the root's front screen: one section of rows, one per installed screen plus the
// rating page and the info screen. A row puts its screen in front of the container, or only closes the
// menu when that screen is already the front's top.
#include <cstdint>
#include <optional>
#include <string>

#include "app/shell_screens.h"
#include "base_screens/kit_base_table_view_controller.h"

class KITMenuViewController : public KITBaseTableViewController {
public:
    // The info key of the review page's address; "APP_ID" in it stands for the app's store id.
    static constexpr const char* kRatingUrlTemplateKey = "ratingURLTemplate";

    void reloadTableData() override;
    bool showsBackgroundImageView() const override { return false; }

    // Puts a new screen of the role in a new navigation controller in front (animated), or only closes
    // the menu when the front's top is already one.
    virtual void showScreen(const KITShellScreen& screen);
    // Opens the app's review page named by "ratingAppId" and closes the menu; a missing or malformed id
    // opens nothing and leaves the menu open.
    virtual void rateApp();

    // A store id: a decimal integer (an optional sign, digits only, within 64 bits) above zero.
    static std::optional<std::int64_t> parseRatingAppId(const std::string& text);

    const char* className() const override { return "KITMenuViewController"; }
};
