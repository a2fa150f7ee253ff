/*
 * Does the arithmetic on linear expressions and turns them into text. The compound operators edit
 * the term list and constant in place, and the free operators apply them to a by-value copy of an
 * operand. Terms are not merged or dropped on the way, so readers of the list must expect repeated
 * variables and zero coefficients.
 */
#include "platform/layout/expression.h"

#include <cmath>
#include <cstdio>

namespace plat::layout {

namespace {
// Six significant digits at most: 1234567 prints as 1.23457e+06, so the text is not exact.
std::string number(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}
}  // namespace

bool Expression::finite() const {
    if (!std::isfinite(constant_)) return false;
    for (const Term& t : terms_)
        if (!std::isfinite(t.coefficient)) return false;
    return true;
}

std::vector<Variable> Expression::variables() const {
    std::vector<Variable> out;
    for (const Term& t : terms_) {
        bool seen = false;
        for (const Variable& v : out) seen = seen || v.sameAs(t.variable);
        if (!seen) out.push_back(t.variable);
    }
    return out;
}

// Signs go between the terms and a magnitude of 1 is left out: coefficients -1 and 2.5 with
// constant -10 give "-x + 2.5*y - 10".
std::string Expression::description() const {
    std::string out;
    for (const Term& t : terms_) {
        double c = t.coefficient;
        if (out.empty()) {
            if (c < 0) out += "-";
        } else {
            out += c < 0 ? " - " : " + ";
        }
        double magnitude = std::fabs(c);
        if (magnitude != 1) out += number(magnitude) + "*";
        out += t.variable.label();
    }
    // Without terms the constant is printed even when it is zero, so the text is not blank.
    if (out.empty()) return number(constant_);
    if (constant_ != 0) out += (constant_ < 0 ? " - " : " + ") + number(std::fabs(constant_));
    return out;
}

Expression& Expression::operator+=(const Expression& other) {
    terms_.insert(terms_.end(), other.terms_.begin(), other.terms_.end());
    constant_ += other.constant_;
    return *this;
}

Expression& Expression::operator-=(const Expression& other) {
    // Cancelling terms stay: subtracting y from y leaves coefficients 1 and -1, and variables()
    // still lists y.
    for (const Term& t : other.terms_) terms_.push_back({t.variable, -t.coefficient});
    constant_ -= other.constant_;
    return *this;
}

Expression& Expression::operator*=(double factor) {
    for (Term& t : terms_) t.coefficient *= factor;
    constant_ *= factor;
    return *this;
}

// A zero divisor is not rejected; it leaves infinities or NaNs, which finite() reports.
Expression& Expression::operator/=(double divisor) {
    for (Term& t : terms_) t.coefficient /= divisor;
    constant_ /= divisor;
    return *this;
}

Expression operator+(Expression a, const Expression& b) { return a += b; }
Expression operator-(Expression a, const Expression& b) { return a -= b; }
Expression operator-(Expression a) { return a *= -1; }
Expression operator*(Expression a, double factor) { return a *= factor; }
Expression operator*(double factor, Expression a) { return a *= factor; }
Expression operator/(Expression a, double divisor) { return a /= divisor; }

}  // namespace plat::layout
