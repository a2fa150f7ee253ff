#pragma once
// The environment a screen is shown in: size classes, light or dark, text size, direction, device.
namespace plat::ui {

enum class SizeClass { unspecified, compact, regular };
enum class UserInterfaceStyle { unspecified, light, dark };
enum class LayoutDirection { leftToRight, rightToLeft };
enum class DeviceIdiom { phone, pad };

// The user's preferred text size, smallest to largest.
enum class ContentSizeCategory {
    extraSmall,
    small,
    medium,
    large,  // the default
    extraLarge,
    extraExtraLarge,
    extraExtraExtraLarge,
    accessibilityMedium,
    accessibilityLarge,
    accessibilityExtraLarge,
    accessibilityExtraExtraLarge,
    accessibilityExtraExtraExtraLarge,
};

struct TraitCollection {
    SizeClass horizontalSizeClass = SizeClass::compact;
    SizeClass verticalSizeClass = SizeClass::regular;
    UserInterfaceStyle userInterfaceStyle = UserInterfaceStyle::light;
    ContentSizeCategory preferredContentSizeCategory = ContentSizeCategory::large;
    LayoutDirection layoutDirection = LayoutDirection::leftToRight;
    DeviceIdiom userInterfaceIdiom = DeviceIdiom::phone;
    double displayScale = 3;

    // Light versus dark only; an unspecified style counts as light.
    bool hasDifferentColorAppearance(const TraitCollection& other) const {
        auto dark = [](UserInterfaceStyle s) { return s == UserInterfaceStyle::dark; };
        return dark(userInterfaceStyle) != dark(other.userInterfaceStyle);
    }

    friend bool operator==(const TraitCollection&, const TraitCollection&) = default;
};

// The traits colours resolve against when no view is given (the application keeps them current).
const TraitCollection& currentTraitCollection();
void setCurrentTraitCollection(const TraitCollection& traits);

}  // namespace plat::ui
