#pragma once
// Linear expressions over variables: sum(coefficient * variable) + constant.
#include <string>
#include <vector>

#include "platform/layout/variable.h"

namespace plat::layout {

struct Term {
    Variable variable;
    double coefficient = 1;
};

// Variables and numbers convert to expressions, so `2 * x + y - 10` reads as written. A product of two
// expressions is not linear and does not compile.
class Expression {
public:
    Expression(double constant = 0) : constant_(constant) {}  // NOLINT: implicit on purpose
    Expression(const Variable& variable, double coefficient = 1) : terms_{{variable, coefficient}} {}  // NOLINT

    // As written: a variable may appear in several terms.
    const std::vector<Term>& terms() const { return terms_; }
    double constant() const { return constant_; }

    // Every coefficient and the constant are finite numbers.
    bool finite() const;
    // The distinct variables, in the order they first appear.
    std::vector<Variable> variables() const;
    // "2*width + left - 10", for messages.
    std::string description() const;

    Expression& operator+=(const Expression& other);
    Expression& operator-=(const Expression& other);
    Expression& operator*=(double factor);
    Expression& operator/=(double divisor);

private:
    std::vector<Term> terms_;
    double constant_ = 0;
};

Expression operator+(Expression a, const Expression& b);
Expression operator-(Expression a, const Expression& b);
Expression operator-(Expression a);
Expression operator*(Expression a, double factor);
Expression operator*(double factor, Expression a);
Expression operator/(Expression a, double divisor);

}  // namespace plat::layout
