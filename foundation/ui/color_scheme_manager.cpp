/*
 * Keeps the chosen colour scheme and mode in the user defaults and turns them into colours of the
 * catalogue. The mode is cached once read or set, while the scheme is read from the stores at each
 * use. Role colours take the cached mode as it stands, so colorMode() or setColorMode() has to run
 * first for a stored mode to count. Both setters write the stores, then queue an appearance update
 * followed by the change notification.
 */
#include "foundation/ui/color_scheme_manager.h"

#include <array>
#include <mutex>
#include <vector>

#include "foundation/localization.h"
#include "platform/runtime/invariant.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/user_defaults.h"
#include "platform/ui/appearance.h"
#include "platform/ui/color_catalog.h"

using plat::ui::Color;

namespace {

// Ties a scheme to the text saved in the defaults, its catalogue folder and its title key.
// Changing a stored text makes choices saved under the old one unknown, and they then read as
// brown.
struct SchemeInfo {
    KITColorScheme scheme;
    const char* storedText;
    const char* folder;
    const char* titleKey;
};

// Folder names cannot be derived from the scheme names: white lives in "Gray". Rows are found by
// their scheme, but infoOf falls back on index 5, so brown should stay last.
constexpr std::array<SchemeInfo, 6> kSchemes = {{
    {KITColorScheme::green, "colorscheme_green", "Green", "TXT_COLORSCHEME_GREEN"},
    {KITColorScheme::purple, "colorscheme_purple", "Purple", "TXT_COLORSCHEME_PURPLE"},
    {KITColorScheme::blue, "colorscheme_blue", "Blue", "TXT_COLORSCHEME_BLUE"},
    {KITColorScheme::red, "colorscheme_red", "Red", "TXT_COLORSCHEME_RED"},
    {KITColorScheme::white, "colorscheme_white", "Gray", "TXT_COLORSCHEME_WHITE"},
    {KITColorScheme::brown, "colorscheme_brown", "Brown", "TXT_COLORSCHEME_BROWN"},
}};

const SchemeInfo& infoOf(KITColorScheme scheme) {
    for (const auto& info : kSchemes)
        if (info.scheme == scheme) return info;
    return kSchemes[5];  // not reachable with a valid enum value
}

// An undefined mode shares the "Modern" folder with bright.
const char* modeFolder(KITColorMode mode) { return mode == KITColorMode::dark ? "Vintage" : "Modern"; }

// Guards the shared pointer and the list of retired managers.
std::mutex sharedMutex;
std::shared_ptr<ColorSchemeManager>& sharedInstance() {
    // The pointer itself is allocated and not deleted, so the manager is not destroyed with the
    // statics at exit.
    static auto* instance = new std::shared_ptr<ColorSchemeManager>();
    return *instance;
}
std::vector<std::shared_ptr<ColorSchemeManager>>& retiredInstances() {
    static auto* retired = new std::vector<std::shared_ptr<ColorSchemeManager>>();
    return *retired;
}

}  // namespace

std::optional<KITColorScheme> KITColorSchemeFromRawValue(int raw) {
    KIT_ASSERT_MAIN_THREAD();
    // The range is checked before the cast because a cast alone would accept any number: 6 gives
    // none here. A further scheme needs a higher bound as well as its row in kSchemes.
    if (raw < 0 || raw > 5) return std::nullopt;
    return static_cast<KITColorScheme>(raw);
}

std::optional<KITColorMode> KITColorModeFromRawValue(int raw) {
    KIT_ASSERT_MAIN_THREAD();
    // -1 passes and gives `undefined`, so a result that is present may still name no usable mode.
    if (raw < -1 || raw > 1) return std::nullopt;
    return static_cast<KITColorMode>(raw);
}

ColorSchemeManager& ColorSchemeManager::shared() {
    KIT_ASSERT_MAIN_THREAD();
    std::lock_guard lock(sharedMutex);
    auto& instance = sharedInstance();
    if (!instance)
        instance =
            make(plat::rt::UserDefaults::standard(), plat::rt::UserDefaults::suite(plat::rt::kAppGroupIdentifier));
    return *instance;
}

void ColorSchemeManager::resetSharedForTesting() {
    KIT_ASSERT_MAIN_THREAD();
    std::lock_guard lock(sharedMutex);
    auto& instance = sharedInstance();
    // Retired, not released, since callers may hold the plain reference that shared() returned.
    if (instance) retiredInstances().push_back(std::move(instance));
    instance.reset();
}

std::shared_ptr<ColorSchemeManager> ColorSchemeManager::make(plat::rt::UserDefaults& standardDefaults,
                                                             plat::rt::UserDefaults* groupDefaults) {
    KIT_ASSERT_MAIN_THREAD();
    // The shared_ptr is what makes weak_from_this() work in the queued update and in the dynamic
    // colour.
    return std::shared_ptr<ColorSchemeManager>(new ColorSchemeManager(standardDefaults, groupDefaults));
}

ColorSchemeManager::ColorSchemeManager(plat::rt::UserDefaults& standard, plat::rt::UserDefaults* group)
    : standardDefaults(standard), groupDefaults(group) {
    KIT_ASSERT_MAIN_THREAD();
}

KITColorMode ColorSchemeManager::colorMode() {
    KIT_ASSERT_MAIN_THREAD();
    // A stored -1 leaves the cache undefined, so the stores are then read again on the next call.
    if (_colorMode != KITColorMode::undefined) return _colorMode;
    // Asking for the key first tells a stored value from an absent one; the standard store counts
    // only when the suite is missing or lacks the key.
    const plat::rt::UserDefaults& store =
        groupDefaults && groupDefaults->hasObjectForKey(KITColorModeDefaultsKey) ? *groupDefaults : standardDefaults;
    switch (store.integerForKey(KITColorModeDefaultsKey)) {
        case 1: _colorMode = KITColorMode::dark; break;
        case -1: _colorMode = KITColorMode::undefined; break;
        default: _colorMode = KITColorMode::bright;
    }
    return _colorMode;
}

void ColorSchemeManager::setColorMode(KITColorMode mode) {
    KIT_ASSERT_MAIN_THREAD();
    // Compares with the cache, not the stores. On a new manager the cache is undefined, so setting
    // bright writes and notifies even if bright is already stored, while setting undefined does
    // nothing.
    if (mode == _colorMode) return;
    _colorMode = mode;
    auto raw = static_cast<std::int64_t>(mode);
    if (groupDefaults) groupDefaults->setInteger(raw, KITColorModeDefaultsKey);
    standardDefaults.setInteger(raw, KITColorModeDefaultsKey);
    queueAppearanceAndNotification();
}

void ColorSchemeManager::setColorScheme(KITColorScheme scheme) {
    KIT_ASSERT_MAIN_THREAD();
    // The text must be in the stores before the update is queued, since applyAppearance reads the
    // scheme back from them.
    const std::string text = storedText(scheme);
    if (groupDefaults) groupDefaults->setObject(text, KITColorSchemeDefaultsKey);
    standardDefaults.setObject(text, KITColorSchemeDefaultsKey);
    if (groupDefaults) groupDefaults->synchronize();
    standardDefaults.synchronize();
    queueAppearanceAndNotification();
}

void ColorSchemeManager::queueAppearanceAndNotification() {
    // Observers run after the setter has returned, with the appearance already updated.
    plat::rt::MainQueue::shared().async([weak = weak_from_this()] {
        // If the manager is gone by its turn, neither the update nor the notification happens.
        // Each setter call that gets this far queues its own turn, so two quick changes notify
        // twice.
        auto self = weak.lock();
        if (!self) return;
        self->applyAppearance();
        plat::rt::NotificationCenter::defaultCenter().post(KitlistColorSchemeDidChange);
    });
}

void ColorSchemeManager::applyAppearance() const {
    KIT_ASSERT_MAIN_THREAD();
    auto& defaults = plat::ui::appearance::current();
    // Uses the cached mode without loading it, so before the first read or set the tint comes from
    // the "Modern" folder.
    defaults.switchOnTintColor = assetColorOrBlue(colorAssetName(_colorMode, storedColorScheme(), "main"));
    defaults.tableViewSeparatorInset = plat::ui::EdgeInsets{};
    defaults.tableViewCellSeparatorInset = plat::ui::EdgeInsets{};
}

KITColorScheme ColorSchemeManager::storedColorScheme() const {
    KIT_ASSERT_MAIN_THREAD();
    std::optional<std::string> text;
    // Any text in the suite settles the matter: an unknown one there gives brown without a look at
    // the standard store.
    if (groupDefaults) text = groupDefaults->stringForKey(KITColorSchemeDefaultsKey);
    if (!text) text = standardDefaults.stringForKey(KITColorSchemeDefaultsKey);
    if (text)
        for (const auto& info : kSchemes)
            if (*text == info.storedText) return info.scheme;
    return KITColorScheme::brown;
}

// With dark mode, the red scheme and "main" this asks for "Vintage/Red/main".
Color ColorSchemeManager::schemeColor(KITColorMode mode, const char* name) const {
    return assetColorOrBlue(colorAssetName(mode, storedColorScheme(), name));
}

Color ColorSchemeManager::darkerColor() const {
    KIT_ASSERT_MAIN_THREAD();
    if (_colorMode == KITColorMode::dark) return schemeColor(KITColorMode::dark, "darker").darker(0.2);
    return schemeColor(_colorMode, "brighter");
}

Color ColorSchemeManager::brighterColor() const {
    KIT_ASSERT_MAIN_THREAD();
    if (_colorMode == KITColorMode::dark) return schemeColor(KITColorMode::dark, "brighter").darker(0.1);
    return schemeColor(_colorMode, "brighter");
}

// Scheme and mode are settled at the call, so a screen that keeps the colour must ask again after
// a change.
Color ColorSchemeManager::backgroundColor() const {
    KIT_ASSERT_MAIN_THREAD();
    return schemeColor(_colorMode, "brighter");
}

Color ColorSchemeManager::secondaryBackgroundColor() const {
    KIT_ASSERT_MAIN_THREAD();
    return schemeColor(_colorMode, "brighter");
}

Color ColorSchemeManager::dimmedBackgroundColor() const {
    KIT_ASSERT_MAIN_THREAD();
    // Starts from the same catalogue colour as backgroundColor, so a change to that entry moves
    // both.
    return schemeColor(_colorMode, "brighter").darker(0.2);
}

Color ColorSchemeManager::mainColor() const {
    KIT_ASSERT_MAIN_THREAD();
    // This colour is fixed when handed out; unlike the dynamic one below, it does not follow a
    // later change of mode or scheme.
    if (_colorMode == KITColorMode::dark) return schemeColor(KITColorMode::dark, "main");
    // Held weakly so that a colour kept by a view does not keep the manager alive; once the
    // manager is gone it resolves to blue. Resolving must happen on the main thread, which the
    // calls inside assert.
    return Color::dynamic([weak = weak_from_this()](const plat::ui::TraitCollection& traits) {
        auto self = weak.lock();
        if (!self) return Color::blue();
        // This is the appearance of the traits, not the KITColorMode. In bright mode with the blue
        // scheme, a dark appearance gives "Modern/Blue/main" and any other "Modern/Blue/darker".
        bool dark = traits.userInterfaceStyle == plat::ui::UserInterfaceStyle::dark;
        return self->schemeColor(self->_colorMode, dark ? "main" : "darker");
    });
}

KITColorScheme ColorSchemeManager::currentColorScheme() {
    KIT_ASSERT_MAIN_THREAD();
    // Creates the shared manager if there is none yet.
    return shared().storedColorScheme();
}

std::string ColorSchemeManager::colorAssetName(KITColorMode mode, KITColorScheme scheme,
                                               std::optional<std::string_view> colorName) {
    KIT_ASSERT_MAIN_THREAD();
    std::string name = modeFolder(mode);
    name += '/';
    name += infoOf(scheme).folder;
    name += '/';
    // For bright, white and no colour name the result is "Modern/Gray/main".
    name += colorName ? *colorName : std::string_view("main");
    return name;
}

std::optional<std::string> ColorSchemeManager::colorModeTitle(KITColorMode mode) {
    KIT_ASSERT_MAIN_THREAD();
    switch (mode) {
        case KITColorMode::bright: return localizedString("TXT_COLORMODE_MODERN");
        case KITColorMode::dark: return localizedString("TXT_COLORMODE_VINTAGE");
        default: return std::nullopt;
    }
}

std::string ColorSchemeManager::colorSchemeTitle(KITColorScheme scheme) {
    KIT_ASSERT_MAIN_THREAD();
    return localizedString(infoOf(scheme).titleKey);
}

std::string ColorSchemeManager::storedText(KITColorScheme scheme) {
    KIT_ASSERT_MAIN_THREAD();
    return infoOf(scheme).storedText;
}

Color ColorSchemeManager::assetColorOrBlue(const std::string& assetName) {
    KIT_ASSERT_MAIN_THREAD();
    return plat::ui::colorNamed(assetName).value_or(Color::blue());
}
