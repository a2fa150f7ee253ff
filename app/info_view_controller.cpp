/*
 * Lays out the about screen from three views, each built by an accessor the first time it is asked
 * for. viewDidLoad fetches them, adds them to the root view and ties them together with
 * constraints. The texts come from the text table and the info file. The icon also carries a
 * gesture that leads to tapAction, which resets a stored flag.
 */
#include "app/info_view_controller.h"

#include <string>

#include "foundation/localization.h"
#include "foundation/ui/alerts.h"
#include "foundation/ui/color_scheme_manager.h"
#include "platform/runtime/bundle.h"
#include "platform/runtime/user_defaults.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/font.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/layout.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/text_view.h"

namespace {
// Looked up once per process.
const std::string& infoTitle() {
    // The function-local static is filled at the first call, so a text looked up once stays the
    // same until the process ends.
    static const std::string text = localizedString("TXT_INFO");
    return text;
}
const std::string& appName() {
    static const std::string text = localizedString("TXT_KITLISTPRO");
    return text;
}
// The information text with the app's web address in place of its placeholder.
const std::string& infoText() {
    static const std::string text = [] {
        std::string t = localizedString("TXT_INFO_TEXT");
        const std::string placeholder = "APPURL";
        std::string address = plat::rt::bundle::infoString("APPURL").value_or("");
        // Without an address the text keeps its placeholder as it stands.
        if (address.empty()) return t;
        // The search goes on behind the inserted address, so an address that itself contains the
        // placeholder cannot make the loop endless. With a match at 4 and an address of 20
        // characters, the next search starts at 24.
        for (auto at = t.find(placeholder); at != std::string::npos; at = t.find(placeholder, at + address.size()))
            t.replace(at, placeholder.size(), address);
        return t;
    }();
    return text;
}

plat::ui::Color textColor() {
    // Read when the label and the text view are made. Dark mode gets a fixed white; any other mode
    // takes the platform's label colour.
    return ColorSchemeManager::shared().colorMode() == KITColorMode::dark ? plat::ui::Color::whiteColor()
                                                                          : plat::ui::Color::label();
}
}  // namespace

std::string InfoViewController::titleText() {
    auto version = plat::rt::bundle::infoString("CFBundleShortVersionString").value_or("");
    auto build = plat::rt::bundle::infoString("CFBundleVersion").value_or("");
    // Version 2.1 with build 45 gives the name followed by "2.1 (45)". The separators are fixed,
    // so a missing version leaves two spaces before the bracket and a missing build leaves "()".
    return appName() + " " + version + " (" + build + ")";
}

std::shared_ptr<plat::ui::ImageView> InfoViewController::titleImageView() {
    // The stored view is returned on later calls, so the gesture is attached once and every caller
    // works with the same object. The label and the text view follow the same pattern.
    if (titleImageView_) return titleImageView_;
    auto view = plat::ui::make<plat::ui::ImageView>(plat::ui::Image::named("AppIcon60x60.png"));
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Image views ignore touches by default; without this the gesture below would not fire.
    view->setUserInteractionEnabled(true);
    view->layer().cornerRadius = 10;
    // The corner radius alone does not cut the image; clipping makes the rounded corners visible.
    view->setClipsToBounds(true);
    // The view is owned by this controller and owns the gesture, so a strong pointer in the
    // handler would close a circle and neither would be freed.
    std::weak_ptr<InfoViewController> weakSelf = std::static_pointer_cast<InfoViewController>(selfController());
    auto tap = std::make_shared<plat::ui::TapGestureRecognizer>([weakSelf](plat::ui::GestureRecognizer& sender) {
        if (auto self = weakSelf.lock()) self->tapAction(sender);
    });
    tap->setNumberOfTapsRequired(3);
    view->addGestureRecognizer(tap);
    titleImageView_ = view;
    return view;
}

std::shared_ptr<plat::ui::Label> InfoViewController::titleLabel() {
    if (titleLabel_) return titleLabel_;
    auto label = plat::ui::make<plat::ui::Label>();
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Zero means no line limit, so a long name or a large text size wraps instead of being cut
    // off.
    label->setNumberOfLines(0);
    label->setAdjustsFontForContentSizeCategory(true);
    label->setFont(plat::ui::Font::preferredFont(plat::ui::TextStyle::headline));
    label->setTextColor(textColor());
    label->setText(titleText());
    titleLabel_ = label;
    return label;
}

std::shared_ptr<plat::ui::TextView> InfoViewController::textView() {
    if (textView_) return textView_;
    auto view = plat::ui::make<plat::ui::TextView>();
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Links react to a tap only while the text cannot be edited, so this and the link detection
    // below belong together.
    view->setEditable(false);
    view->setBackgroundColor(plat::ui::Color::clear());
    view->setAdjustsFontForContentSizeCategory(true);
    view->setFont(plat::ui::Font::preferredFont(plat::ui::TextStyle::body));
    view->setTextColor(textColor());
    view->setDataDetectorTypes(plat::ui::data_detector::link);
    view->setText(infoText());
    textView_ = view;
    return view;
}

void InfoViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    navigationItem()->setTitle(infoTitle());

    auto root = view();
    auto icon = titleImageView();
    auto label = titleLabel();
    auto text = textView();
    // The views must be in the hierarchy before the constraints are activated, since a constraint
    // needs a common ancestor for both of its sides.
    root->addSubview(icon);
    root->addSubview(label);
    root->addSubview(text);
    auto safe = root->safeAreaLayoutGuide();
    auto margins = root->layoutMarginsGuide();
    // The icon sits at the top left with the label centred beside it, and the text fills the full
    // margin width below. Its top is 15 + 60 + 15 = 90 points under the safe area's top. The
    // bottom spacing is negative because offsets count downwards, so the text ends 15 points above
    // the safe area's bottom.
    plat::ui::LayoutConstraint::activate({
        icon->topAnchor().equalTo(safe->topAnchor(), kSpacing),
        icon->leadingAnchor().equalTo(margins->leadingAnchor()),
        icon->widthAnchor().equalToConstant(kIconSize),
        icon->heightAnchor().equalToConstant(kIconSize),
        label->centerYAnchor().equalTo(icon->centerYAnchor()),
        label->leadingAnchor().equalTo(icon->trailingAnchor(), kSpacing),
        label->trailingAnchor().equalTo(margins->trailingAnchor()),
        text->leadingAnchor().equalTo(icon->leadingAnchor()),
        text->trailingAnchor().equalTo(label->trailingAnchor()),
        text->topAnchor().equalTo(icon->bottomAnchor(), kSpacing),
        text->bottomAnchor().equalTo(safe->bottomAnchor(), -kSpacing),
    });
}

void InfoViewController::tapAction(plat::ui::GestureRecognizer&) {
    auto& defaults = plat::rt::UserDefaults::standard();
    // Storing false marks the takeover as not done. The takeover itself does not run here, and the
    // alert is the only sign that the taps counted.
    defaults.setBool(false, FreeToProExportDoneKey);
    defaults.synchronize();
    showAlert(localizedString("TXT_INFO"), std::string("Debug action"));
}
