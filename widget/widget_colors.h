#pragma once
// The widget's own colour assets (resources/widget/colors.json): "WidgetBackground" and the scheme
// colours the app's feed names. An entry is "#RRGGBB" (or with alpha) or {"light": ..., "dark": ...}.
#include <optional>
#include <string>

#include "widget/widget_view.h"

// The asset of that name; none when the widget's table lacks it or its entry is malformed. The table
// is read on first use for the resources folder of that moment. Thread-safe.
std::optional<WidgetColorValue> widgetColorNamed(const std::string& name);
