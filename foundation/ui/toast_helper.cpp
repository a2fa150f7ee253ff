/*
 * Builds a toast's style afresh for each call, reading the background from the colour scheme
 * manager, and hands it to the toolkit.
 */
#include "foundation/ui/toast_helper.h"

#include "foundation/ui/color_scheme_manager.h"
#include "platform/ui/toast.h"

void ToastHelper::showToast(std::optional<std::string> title, std::optional<std::string> message, bool atTop,
                            const std::shared_ptr<plat::ui::View>& view, double duration) {
    if (!view) return;
    plat::ui::ToastStyle style;
    style.backgroundColor = ColorSchemeManager::shared().backgroundColor();
    style.titleColor = plat::ui::Color::label();
    style.messageColor = plat::ui::Color::label();
    style.titleFont = plat::ui::Font::boldSystemFont(14);
    style.messageFont = plat::ui::Font::systemFont(12);
    style.horizontalPadding = 8;
    style.verticalPadding = 8;
    style.titleAlignment = plat::ui::TextAlignment::center;
    style.messageAlignment = plat::ui::TextAlignment::center;
    // The toolkit takes the message before the title, the reverse of this method's order. Both
    // have the same type, so the compiler would not notice a swap.
    plat::ui::toast::show(view, std::move(message), std::move(title),
                          atTop ? plat::ui::ToastPosition::top : plat::ui::ToastPosition::bottom, duration, style);
}
