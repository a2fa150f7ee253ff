/*
 * Builds constraints as immutable shared data, reducing a comparison of two expressions to their
 * difference against zero.
 */
#include "platform/layout/constraint.h"

#include <atomic>
#include <cstdio>

namespace plat::layout {

namespace {
// Incremented before use, so ids start at 1; atomic, so constraints built on several threads get
// distinct ids.
std::atomic<std::uint64_t> lastConstraintId{0};
}

Constraint::Constraint(Expression expression, Relation relation, double priority)
    : data_(std::make_shared<const Data>(Data{++lastConstraintId, std::move(expression), relation, priority})) {}

// Goes through the constructor and so gets a new id: a solver holding the original does not
// recognise the result.
Constraint Constraint::withPriority(double priority) const { return Constraint(expression(), relation(), priority); }

std::string Constraint::description() const {
    const char* op = relation() == Relation::equal ? "==" : relation() == Relation::lessOrEqual ? "<=" : ">=";
    std::string out = expression().description() + " " + op + " 0";
    if (!required()) {
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, " (priority %g)", priority());
        out += buffer;
    }
    return out;
}

// For example, x <= 10 is stored as x - 10 <= 0.
Constraint operator==(const Expression& a, const Expression& b) { return Constraint(a - b, Relation::equal); }
Constraint operator<=(const Expression& a, const Expression& b) { return Constraint(a - b, Relation::lessOrEqual); }
Constraint operator>=(const Expression& a, const Expression& b) { return Constraint(a - b, Relation::greaterOrEqual); }
Constraint operator|(const Constraint& c, double priority) { return c.withPriority(priority); }

}  // namespace plat::layout
