#pragma once
// Constraints written as one line of the visual format: "H:|-(5)-[icon]-(5)-[name]-(gap)-[info(>=75)]-|".
// Understood: the "H:" / "V:" prefix (horizontal without one), "|" for the superview, "[name]" for a
// view of `views`, a size predicate after the name ("[name(44)]", "(>=75)", "(<=name)", "(==40@750)"),
// and between elements "-" (8 points between views, 20 to the superview), "-n-" or "-(predicate)-" for a
// gap, or nothing for none. Metric names stand for numbers of `metrics`.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/layout.h"

namespace plat::ui {

// The constraints, not yet active. A format that is malformed or names an unknown view or metric gives
// none and logs why.
std::vector<ConstraintPtr> constraintsWithVisualFormat(const std::string& format,
                                                       const std::map<std::string, double>& metrics,
                                                       const std::map<std::string, std::shared_ptr<View>>& views);

}  // namespace plat::ui
