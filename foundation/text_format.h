#pragma once
// Filling the placeholders of table texts. Table texts come from files, so they are never used as a
// printf format: this filler knows a handful of placeholders and checks each against its argument.
#include <climits>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// One argument: a text, an integer or a floating-point number.
class FormatArg {
public:
    using Value = std::variant<std::string, long long, double>;

    FormatArg(std::string text) : value_(std::move(text)) {}
    FormatArg(std::string_view text) : value_(std::string(text)) {}
    FormatArg(const char* text) : value_(std::string(text ? text : "")) {}
    FormatArg(int n) : value_(static_cast<long long>(n)) {}
    FormatArg(long n) : value_(static_cast<long long>(n)) {}
    FormatArg(long long n) : value_(n) {}
    FormatArg(unsigned n) : value_(static_cast<long long>(n)) {}
    FormatArg(unsigned long n) : value_(clamp(n)) {}
    FormatArg(unsigned long long n) : value_(clamp(n)) {}
    FormatArg(double x) : value_(x) {}

    const Value& value() const { return value_; }

private:
    static long long clamp(unsigned long long n) {
        constexpr auto max = static_cast<unsigned long long>(LLONG_MAX);
        return static_cast<long long>(n > max ? max : n);
    }
    Value value_;
};

// Fills `text`'s placeholders with `args`:
//   %@ a text; %d %i %ld %li %lld %lli an integer; %u %lu %llu a non-negative integer;
//   %f and %.Nf (N up to 17) a floating-point number; %% a percent sign;
//   %n$ in front of any of them picks the n-th argument (1-based).
// Anything else (an unknown or incomplete placeholder, an argument of the wrong kind, too few
// arguments, numbered and plain placeholders mixed) leaves the text as it is. Extra arguments are
// ignored.
std::string stringWithFormat(std::string_view text, const std::vector<FormatArg>& args);
