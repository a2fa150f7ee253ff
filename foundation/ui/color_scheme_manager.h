#pragma once
// The user's colour scheme and colour mode: kept in the user defaults, turned into names of the
// colour table, handed out as the role colours screens use, applied to the global appearance and
// announced with "KitlistColorSchemeDidChange". Main thread.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/color.h"

namespace plat::rt {
class UserDefaults;
}

enum class KITColorScheme : int { green = 0, purple = 1, blue = 2, red = 3, white = 4, brown = 5 };
// None for a raw value outside 0 to 5.
std::optional<KITColorScheme> KITColorSchemeFromRawValue(int raw);

// `undefined`: the mode has not been read yet.
enum class KITColorMode : int { undefined = -1, bright = 0, dark = 1 };
// None for a raw value other than -1, 0 and 1.
std::optional<KITColorMode> KITColorModeFromRawValue(int raw);

inline constexpr const char* KitlistColorSchemeDidChange = "KitlistColorSchemeDidChange";
// User-defaults keys, each kept in the app group's suite and in the standard store.
inline constexpr const char* KITColorSchemeDefaultsKey = "colorscheme";  // the scheme's stored text
inline constexpr const char* KITColorModeDefaultsKey = "colormode";      // the mode's raw value

class ColorSchemeManager : public std::enable_shared_from_this<ColorSchemeManager> {
public:
    // Created on first use over the standard store and the app group's suite.
    static ColorSchemeManager& shared();
    // Tests only: the next shared() is a new manager (cached mode undefined) over the stores of the
    // then current home. Earlier managers stay alive, so references handed out remain valid.
    static void resetSharedForTesting();

    // A manager over the given stores (`groupDefaults` may be none); both must outlive it. It is
    // owned by a shared_ptr, which its queued changes and its dynamic colour hold weakly.
    static std::shared_ptr<ColorSchemeManager> make(plat::rt::UserDefaults& standardDefaults,
                                                    plat::rt::UserDefaults* groupDefaults);

    plat::rt::UserDefaults& standardDefaults;
    plat::rt::UserDefaults* const groupDefaults;  // none when the suite could not be created

    // The cached mode; while it is undefined, reads "colormode" (the suite when it holds the key,
    // else the standard store): 1 dark, -1 undefined, anything else bright.
    KITColorMode colorMode();
    // Nothing when `mode` equals the cached mode; otherwise caches it, writes it to both stores and
    // queues the appearance update and the notification.
    void setColorMode(KITColorMode mode);
    // Always writes and synchronises both stores, then queues the appearance update and the
    // notification, even when the scheme is already stored.
    void setColorScheme(KITColorScheme scheme);
    // Switches made from now on take the "main" colour as their on-tint; tables and cells made from
    // now on have zero separator insets.
    void applyAppearance() const;

    // The mode as cached, without reading the stores (undefined until read or set once).
    KITColorMode cachedColorMode() const { return _colorMode; }
    // The scheme stored in this manager's stores: the suite's text, else the standard store's;
    // brown when absent or unknown.
    KITColorScheme storedColorScheme() const;

    // Role colours of the current scheme for the cached mode; a colour missing from the table is
    // blue, darkened as the role darkens.
    plat::ui::Color darkerColor() const;
    plat::ui::Color brighterColor() const;
    plat::ui::Color backgroundColor() const;
    plat::ui::Color secondaryBackgroundColor() const;
    plat::ui::Color dimmedBackgroundColor() const;
    // Dark mode: "main" under "Vintage". Otherwise a colour that, each time it is resolved, reads
    // the cached mode and the scheme again: "main" in dark appearance, else "darker".
    plat::ui::Color mainColor() const;

    // The scheme stored in the shared manager's stores.
    static KITColorScheme currentColorScheme();
    // Mode folder "/" scheme folder "/" colour name ("main" when none).
    static std::string colorAssetName(KITColorMode mode, KITColorScheme scheme,
                                      std::optional<std::string_view> colorName = std::nullopt);
    // Localised title; none for `undefined`.
    static std::optional<std::string> colorModeTitle(KITColorMode mode);
    static std::string colorSchemeTitle(KITColorScheme scheme);

    // The stored text of a scheme ("colorscheme_green", ...).
    static std::string storedText(KITColorScheme scheme);
    // Table colour `name` (full asset name), or blue when the table lacks it.
    static plat::ui::Color assetColorOrBlue(const std::string& assetName);

    ColorSchemeManager(const ColorSchemeManager&) = delete;
    ColorSchemeManager& operator=(const ColorSchemeManager&) = delete;

private:
    ColorSchemeManager(plat::rt::UserDefaults& standardDefaults, plat::rt::UserDefaults* groupDefaults);
    // The colour `name` of the current scheme in the folder of `mode`.
    plat::ui::Color schemeColor(KITColorMode mode, const char* name) const;
    void queueAppearanceAndNotification();

    KITColorMode _colorMode = KITColorMode::undefined;
};
