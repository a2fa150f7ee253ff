#pragma once
// Transient messages over a view in the app's colours.
#include <memory>
#include <optional>
#include <string>

namespace plat::ui {
class View;
}

class ToastHelper {
public:
    // Shows the title and message on `view` for `duration` seconds, at its top or its bottom, on the
    // scheme's background colour. Nothing without a view.
    static void showToast(std::optional<std::string> title, std::optional<std::string> message, bool atTop,
                          const std::shared_ptr<plat::ui::View>& view, double duration);
};
