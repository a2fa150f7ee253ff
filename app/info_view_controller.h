#pragma once
// The about screen: the app icon, the app's name with version and build, and an information text whose
// links open. Three taps on the icon are a hidden debug action that offers the free edition's data
// takeover again.
#include <memory>
#include <string>

#include "base_screens/base_view_controller.h"

namespace plat::ui {
class ImageView;
class Label;
class TextView;
class GestureRecognizer;
}  // namespace plat::ui

// The standard defaults key that records the takeover of the free edition's data.
inline constexpr const char* FreeToProExportDoneKey = "FreeToProExportDone";

class InfoViewController : public BaseViewController {
public:
    static constexpr double kIconSize = 60;
    static constexpr double kSpacing = 15;

    bool showsRevealMenu() const override { return true; }
    void viewDidLoad() override;

    // Made on first use, then kept.
    std::shared_ptr<plat::ui::ImageView> titleImageView();
    std::shared_ptr<plat::ui::Label> titleLabel();
    std::shared_ptr<plat::ui::TextView> textView();

    // "<name> <version> (<build>)"; a missing or non-text value counts as empty.
    static std::string titleText();
    // The debug action of the icon's triple tap.
    void tapAction(plat::ui::GestureRecognizer& sender);

    const char* className() const override { return "InfoViewController"; }

private:
    std::shared_ptr<plat::ui::ImageView> titleImageView_;
    std::shared_ptr<plat::ui::Label> titleLabel_;
    std::shared_ptr<plat::ui::TextView> textView_;
};
