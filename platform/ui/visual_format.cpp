/*
 * Reads a visual-format string once from left to right and builds layout constraints as it goes.
 * The parser keeps a cursor into the text, remembers the last view and the connection read after
 * it, and turns that pair into a constraint when the next view or the closing bar arrives. Size
 * predicates and gaps share one grammar, so both end up as lists of relation, number and priority.
 * The first failure records its reason and position, and the caller then gets an empty list
 * instead of a partial set.
 */
#include "platform/ui/visual_format.h"

#include <cctype>
#include <charconv>
#include <optional>

#include "platform/runtime/log.h"
#include "platform/ui/view.h"

namespace plat::ui {

namespace {

constexpr double kSiblingSpacing = 8;
constexpr double kSuperviewSpacing = 20;

// One condition as written in parentheses or between dashes. With a view set, the constant stays 0
// and the two sizes are compared directly. Without an operator or '@' the defaults hold, so "44"
// means exactly 44 at required priority.
struct Predicate {
    LayoutRelation relation = LayoutRelation::equal;
    double constant = 0;
    std::shared_ptr<View> view;  // relative to another view's size instead of a number
    float priority = layout_priority::required;
};

// Good for one parse() call, because the cursor, the superview and the error are not reset. The
// text and both maps are held by reference and must outlive the parser.
class Parser {
public:
    Parser(const std::string& text, const std::map<std::string, double>& metrics,
           const std::map<std::string, std::shared_ptr<View>>& views)
        : s_(text), metrics_(metrics), views_(views) {}

    // For "H:|-(5)-[icon]-[name(>=75)]-|" the result is, in order: icon.leading ==
    // superview.leading + 5, name.width >= 75, name.leading == icon.trailing + 8,
    // superview.trailing == name.trailing + 20. A view's size constraints come before the one
    // tying it to its predecessor. An empty string gives an empty list, not a failure.
    std::optional<std::vector<ConstraintPtr>> parse() {
        bool vertical = false;
        if (s_.rfind("H:", 0) == 0) {
            pos_ = 2;
        } else if (s_.rfind("V:", 0) == 0) {
            pos_ = 2;
            vertical = true;
        }
        auto leadingAttr = vertical ? LayoutAttribute::top : LayoutAttribute::leading;
        auto trailingAttr = vertical ? LayoutAttribute::bottom : LayoutAttribute::trailing;
        auto sizeAttr = vertical ? LayoutAttribute::height : LayoutAttribute::width;

        std::vector<ConstraintPtr> out;
        std::shared_ptr<View> previous;  // none: the superview's leading edge, or nothing yet
        // True only between the opening bar and the first view; after that `previous` is where the
        // next connection starts.
        bool atSuperview = false;
        if (peek('|')) {
            ++pos_;
            atSuperview = true;
        }
        // Two variables tell three cases apart: no pending gap means adjacent, a pending gap with
        // `gap` empty means the standard distance, and a filled `gap` brings its own conditions.
        std::optional<std::vector<Predicate>> gap;
        bool pendingGap = false;
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            if (c == '-') {
                if (pendingGap) return fail("two connections in a row");
                ++pos_;
                pendingGap = true;
                gap.reset();  // standard spacing
                if (peek('(')) {
                    ++pos_;
                    auto preds = predicates();
                    if (!preds || !expect(')')) return std::nullopt;
                    for (auto& p : *preds)
                        if (p.view) return fail("a gap cannot be a view");
                    gap = preds;
                    if (!expect('-')) return std::nullopt;
                } else if (pos_ < s_.size() &&
                           (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.')) {
                    auto p = predicate();
                    if (!p) return std::nullopt;
                    gap = std::vector<Predicate>{*p};
                    // The closing dash belongs to the gap and is consumed here, so "-5[a]" fails
                    // and only a view or '|' may follow "-5-".
                    if (!expect('-')) return std::nullopt;
                }
                continue;
            }
            if (c == '[') {
                ++pos_;
                auto name = identifier();
                auto it = views_.find(name);
                if (name.empty() || it == views_.end() || !it->second) return fail("unknown view '" + name + "'");
                auto view = it->second;
                // The first named view that has a superview decides what '|' stands for; later
                // views are not compared with it.
                if (!superview_) superview_ = view->superview();
                if (peek('(')) {
                    ++pos_;
                    auto preds = predicates();
                    if (!preds || !expect(')')) return std::nullopt;
                    // A list such as "(>=50,<=100)" gives one independent constraint per entry.
                    // Against another view the same dimension is compared: "V:[a(b)]" ties the
                    // height of a to the height of b.
                    for (auto& p : *preds) {
                        auto k = LayoutConstraint::create(view, sizeAttr, p.relation, p.view,
                                                          p.view ? sizeAttr : LayoutAttribute::notAnAttribute, 1,
                                                          p.constant);
                        k->setPriority(p.priority);
                        out.push_back(k);
                    }
                }
                if (!expect(']')) return std::nullopt;
                // A first view without an opening bar gets its size constraints but no position.
                if (previous || atSuperview) {
                    // This cannot be checked at the opening bar, since the superview is known only
                    // after a view has been read.
                    if (!superview_ && atSuperview) return fail("'|' needs views with a superview");
                    auto from = previous ? previous : superview_;
                    auto fromAttr = previous ? trailingAttr : leadingAttr;
                    double standard = previous ? kSiblingSpacing : kSuperviewSpacing;
                    connect(out, view, leadingAttr, from, fromAttr, pendingGap, gap, standard);
                } else if (pendingGap) {
                    return fail("a connection with nothing before it");
                }
                previous = view;
                atSuperview = false;
                pendingGap = false;
                gap.reset();
                continue;
            }
            if (c == '|') {
                ++pos_;
                if (!previous) return fail("'|' with no view before it");
                if (!superview_) return fail("'|' needs views with a superview");
                // superview.trailing == view.trailing + gap
                connect(out, superview_, trailingAttr, previous, trailingAttr, pendingGap, gap, kSuperviewSpacing);
                if (pos_ != s_.size()) return fail("text after the closing '|'");
                return out;
            }
            if (std::isspace(static_cast<unsigned char>(c))) return fail("spaces are not part of the format");
            return fail(std::string("unexpected '") + c + "'");
        }
        // Without a closing bar the last view's trailing edge stays free, but a dangling dash as
        // in "[a]-" is an error.
        if (pendingGap) return fail("a connection with nothing after it");
        return out;
    }

    const std::string& error() const { return error_; }

private:
    // Keeps the first message only, so a caller failing after an inner method cannot overwrite the
    // more precise reason. The nullopt result converts to whichever optional the calling method
    // returns. The position is where the cursor stands now, which for an unknown view is just
    // after its name.
    std::nullopt_t fail(std::string why) {
        if (error_.empty()) error_ = std::move(why) + " at " + std::to_string(pos_);
        return std::nullopt;
    }
    bool peek(char c) const { return pos_ < s_.size() && s_[pos_] == c; }
    bool expect(char c) {
        if (peek(c)) {
            ++pos_;
            return true;
        }
        fail(std::string("expected '") + c + "'");
        return false;
    }
    // Gives an empty string and leaves the cursor alone when no name starts here; the callers test
    // for that.
    std::string identifier() {
        std::size_t start = pos_;
        while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) ++pos_;
        return s_.substr(start, pos_ - start);
    }
    // A number or a metric name.
    std::optional<double> value() {
        if (pos_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.')) {
            std::size_t start = pos_;
            while (pos_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.')) ++pos_;
            double v = 0;
            auto [p, ec] = std::from_chars(s_.data() + start, s_.data() + pos_, v);
            // The whole run must be consumed: of "1.2.3" from_chars reads 1.2 and stops early, so
            // the text is rejected.
            if (ec != std::errc() || p != s_.data() + pos_) return fail("bad number");
            return v;
        }
        auto name = identifier();
        auto it = metrics_.find(name);
        if (name.empty() || it == metrics_.end()) return fail("unknown metric '" + name + "'");
        return it->second;
    }
    // Reads an optional relation, then a view or value, then an optional priority: ">=75@750"
    // becomes greaterThanOrEqual, 75 and 750.
    std::optional<Predicate> predicate() {
        Predicate p;
        if (s_.compare(pos_, 2, "==") == 0) {
            pos_ += 2;
        } else if (s_.compare(pos_, 2, ">=") == 0) {
            pos_ += 2;
            p.relation = LayoutRelation::greaterThanOrEqual;
        } else if (s_.compare(pos_, 2, "<=") == 0) {
            pos_ += 2;
            p.relation = LayoutRelation::lessThanOrEqual;
        }
        // A view's name here means "as large as that view".
        std::size_t save = pos_;
        // Tried as a view's name first and rewound if it is none: "12.5" gives "12" here, then
        // value() starts over at the 1. A name found in both maps counts as the metric.
        auto name = identifier();
        if (auto it = views_.find(name); !name.empty() && it != views_.end() && !metrics_.count(name)) {
            p.view = it->second;
        } else {
            pos_ = save;
            auto v = value();
            if (!v) return std::nullopt;
            p.constant = *v;
        }
        if (peek('@')) {
            ++pos_;
            auto v = value();
            if (!v) return std::nullopt;
            p.priority = float(*v);
        }
        return p;
    }
    // Needs at least one entry; "()" fails as an unknown metric. The closing parenthesis is left
    // to the caller.
    std::optional<std::vector<Predicate>> predicates() {
        std::vector<Predicate> out;
        for (;;) {
            auto p = predicate();
            if (!p) return std::nullopt;
            out.push_back(*p);
            if (!peek(',')) return out;
            ++pos_;
        }
    }
    // to.attr (relation) from.attr + gap; no connection at all means adjacent.
    static void connect(std::vector<ConstraintPtr>& out, const std::shared_ptr<View>& to, LayoutAttribute toAttr,
                        const std::shared_ptr<View>& from, LayoutAttribute fromAttr, bool hasConnection,
                        const std::optional<std::vector<Predicate>>& gap, double standard) {
        // The edge further along is on the left of the relation, so a positive constant pushes the
        // two apart and ">=" sets a minimum: "-(>=8)-" gives view.leading >= previous.trailing +
        // 8.
        std::vector<Predicate> preds;
        if (!hasConnection)
            preds.push_back({LayoutRelation::equal, 0, nullptr, layout_priority::required});
        else if (!gap)
            preds.push_back({LayoutRelation::equal, standard, nullptr, layout_priority::required});
        else
            preds = *gap;
        for (auto& p : preds) {
            auto k = LayoutConstraint::create(to, toAttr, p.relation, from, fromAttr, 1, p.constant);
            k->setPriority(p.priority);
            out.push_back(k);
        }
    }

    const std::string& s_;
    const std::map<std::string, double>& metrics_;
    const std::map<std::string, std::shared_ptr<View>>& views_;
    std::size_t pos_ = 0;
    std::shared_ptr<View> superview_;
    std::string error_;
};

}  // namespace

std::vector<ConstraintPtr> constraintsWithVisualFormat(const std::string& format,
                                                       const std::map<std::string, double>& metrics,
                                                       const std::map<std::string, std::shared_ptr<View>>& views) {
    Parser parser(format, metrics, views);
    auto out = parser.parse();
    // The optional separates a failure from a valid format that needs no constraints, such as
    // "[a]" alone; only the failure is logged.
    if (!out) {
        APPLOG_ERROR("ui: visual format \"{}\": {}", format, parser.error());
        return {};
    }
    return *out;
}

}  // namespace plat::ui
