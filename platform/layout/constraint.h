#pragma once
// Constraints: a linear relation between two expressions, held at a priority.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/layout/expression.h"

namespace plat::layout {

enum class Relation { equal, lessOrEqual, greaterOrEqual };

// Priorities on the toolkit's scale. Any value in (0, 1000] may be used; a higher one always wins over any
// number of lower ones (priorities are ordered, not weighed against each other), and constraints of one
// priority share it by the sum of their errors.
namespace priority {
constexpr double required = 1000;
constexpr double defaultHigh = 750;
constexpr double defaultLow = 250;
constexpr double fittingSizeLevel = 50;
}  // namespace priority

// Copies are the same constraint (the solver knows a constraint by this identity); withPriority() makes
// another one.
class Constraint {
public:
    // expression (relation) 0
    Constraint(Expression expression, Relation relation, double priority = priority::required);

    // Left side minus right side.
    const Expression& expression() const { return data_->expression; }
    Relation relation() const { return data_->relation; }
    double priority() const { return data_->priority; }
    bool required() const { return data_->priority >= priority::required; }
    std::uint64_t id() const { return data_->id; }
    bool sameAs(const Constraint& other) const { return data_ == other.data_; }

    Constraint withPriority(double priority) const;
    // "left + 10 - right <= 0 (priority 750)", for messages.
    std::string description() const;

private:
    struct Data {
        std::uint64_t id;
        Expression expression;
        Relation relation;
        double priority;
    };
    std::shared_ptr<const Data> data_;
};

// Required constraints; `(x == 10) | 250` gives one of another priority.
Constraint operator==(const Expression& a, const Expression& b);
Constraint operator<=(const Expression& a, const Expression& b);
Constraint operator>=(const Expression& a, const Expression& b);
Constraint operator|(const Constraint& c, double priority);

}  // namespace plat::layout
