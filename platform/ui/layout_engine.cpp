#include "platform/ui/layout_engine.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "platform/runtime/log.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"

namespace plat::ui {

namespace {
namespace lay = plat::layout;

// Input frames are held just below required, so any constraint that is not required gives way to them.
constexpr double kInputPriority = 999.999;

double solverPriority(float p) { return std::clamp(double(p), 1.0, lay::priority::required); }

// Content sizes at the required priority stay just below it (and below input frames): an explicit required
// width then beats a required hugging instead of contradicting it.
constexpr double kRequiredContentPriority = 999.99;
double contentPriority(double p) { return p >= lay::priority::required ? kRequiredContentPriority : std::max(1.0, p); }

// Rounds away the solver's arithmetic noise (149.99999999 -> 150).
double tidy(double v) {
    double r = std::round(v * 1e6) / 1e6;
    return r == 0 ? 0 : r;
}

// The top-left corner of `v` in `root`'s coordinates (root's own corner is 0,0).
Point cornerIn(const View& v, const View& root) {
    if (&v == &root) return {0, 0};
    Point p = v.frame().origin;
    for (auto s = v.superview(); s; s = s->superview()) {
        Point bo = s->bounds().origin;
        p = {p.x - bo.x, p.y - bo.y};
        if (s.get() == &root) return p;
        p = {p.x + s->frame().x(), p.y + s->frame().y()};
    }
    return p;
}

lay::Relation relationOf(LayoutRelation r) {
    switch (r) {
        case LayoutRelation::lessThanOrEqual:
            return lay::Relation::lessOrEqual;
        case LayoutRelation::greaterThanOrEqual:
            return lay::Relation::greaterOrEqual;
        case LayoutRelation::equal:
            break;
    }
    return lay::Relation::equal;
}
}  // namespace

struct LayoutEngine::ViewState {
    std::weak_ptr<View> view;
    lay::Variable left, top, width, height;
    bool input = false;
    // An input's frame as required constraints (measuring: its place in its superview), and the frame
    // they hold.
    std::vector<lay::Constraint> fixed;
    std::optional<Rect> fixedFor;
    // Intrinsic-size inequalities and what they were made from.
    std::vector<lay::Constraint> intrinsic;
    std::optional<std::array<double, 6>> intrinsicKey;
    // A label's measured sizes by width, kept while its text, font and lines stay the same: measuring text
    // is the dear part of a pass.
    struct LabelKey {
        std::optional<AttributedString> text;
        Font font;
        int lines = 1;
        friend bool operator==(const LabelKey&, const LabelKey&) = default;
    };
    std::optional<LabelKey> labelKey;
    std::vector<std::pair<double, Size>> labelSizes;
    std::uint64_t seen = 0;
};

namespace {
template <class State>
Size measuredLabel(State& s, const Label& label, double width) {
    typename State::LabelKey key{label.attributedText(), label.font(), label.numberOfLines()};
    if (s.labelKey != key) {
        s.labelKey = std::move(key);
        s.labelSizes.clear();
    }
    for (auto& [w, size] : s.labelSizes)
        if (w == width) return size;
    Size size = label.sizeThatFits({width, 0});
    if (s.labelSizes.size() >= 4) s.labelSizes.erase(s.labelSizes.begin());
    s.labelSizes.emplace_back(width, size);
    return size;
}
}  // namespace

struct LayoutEngine::Entry {
    std::weak_ptr<LayoutConstraint> source;
    std::optional<lay::Constraint> built;
    std::optional<lay::Constraint> pending;    // this pass's new form
    std::optional<lay::Constraint> lastTried;  // a broken one's form, tried again when others go
    // What the built constraint was made from: the expression's constant, its priority and relation.
    double constant = 0, priority = 0;
    LayoutRelation relation = LayoutRelation::equal;
    bool broken = false, logged = false, invalid = false;
    std::uint64_t seen = 0;
};

LayoutEngine::LayoutEngine(View& root) : LayoutEngine(root, Mode::window) {}
LayoutEngine::LayoutEngine(View& root, Mode mode) : root_(root), mode_(mode) {}
LayoutEngine::~LayoutEngine() = default;

std::size_t LayoutEngine::constraintCount() const {
    std::size_t n = 0;
    for (auto& [k, e] : entries_) n += e->built ? 1 : 0;
    for (auto& [k, s] : views_) n += s->intrinsic.size();
    return n;
}

bool LayoutEngine::isInput(const View& view) const {
    if (&view == &root_ || view.translatesAutoresizingMaskIntoConstraints()) return true;
    auto s = view.superview();
    return s && s->placesSubview(view);
}

LayoutEngine::ViewState& LayoutEngine::stateFor(const std::shared_ptr<View>& view) {
    auto& slot = views_[view.get()];
    if (slot && slot->view.lock() != view) {
        // The address was reused by another view: the old one's variables go with it.
        for (auto& c : slot->intrinsic) solver_.remove(c);
        for (auto& c : slot->fixed) solver_.remove(c);
        slot.reset();
    }
    if (!slot) {
        slot = std::make_unique<ViewState>();
        slot->view = view;
        std::string name = view->layoutName();
        slot->left = lay::Variable(name + ".minX");
        slot->top = lay::Variable(name + ".minY");
        slot->width = lay::Variable(name + ".width");
        slot->height = lay::Variable(name + ".height");
    }
    slot->seen = pass_;
    return *slot;
}

void LayoutEngine::collect() {
    active_.clear();
    std::vector<View*> stack{&root_};
    while (!stack.empty()) {
        View* v = stack.back();
        stack.pop_back();
        for (auto& c : v->constraints()) active_.push_back(c);
        for (auto it = v->subviews().rbegin(); it != v->subviews().rend(); ++it) stack.push_back(it->get());
    }
    // Earlier activations win: when two required constraints contradict, the later one is broken.
    std::stable_sort(active_.begin(), active_.end(),
                     [](const auto& a, const auto& b) { return a->activationOrder() < b->activationOrder(); });
}

layout::Expression LayoutEngine::attributeExpression(LayoutItem& item, LayoutAttribute attribute, bool& ok) {
    auto owner = item.layoutOwnerView();
    if (!owner || (owner.get() != &root_ && !owner->isDescendantOf(root_))) {
        ok = false;
        return {};
    }
    ViewState& s = stateFor(owner);
    EdgeInsets in{};
    if (auto* guide = dynamic_cast<LayoutGuide*>(&item)) {
        in = owner->safeAreaInsets();
        if (guide->identifier() == "layoutMargins") {
            EdgeInsets m = owner->layoutMargins();
            in = {in.top + m.top, in.left + m.left, in.bottom + m.bottom, in.right + m.right};
        }
    }
    lay::Expression left = lay::Expression(s.left) + in.left;
    lay::Expression top = lay::Expression(s.top) + in.top;
    lay::Expression width = lay::Expression(s.width) - (in.left + in.right);
    lay::Expression height = lay::Expression(s.height) - (in.top + in.bottom);
    switch (attribute) {
        case LayoutAttribute::left:
        case LayoutAttribute::leading:
            return left;
        case LayoutAttribute::right:
        case LayoutAttribute::trailing:
            return left + width;
        case LayoutAttribute::centerX:
            return left + width / 2;
        case LayoutAttribute::top:
            return top;
        case LayoutAttribute::bottom:
            return top + height;
        case LayoutAttribute::centerY:
            return top + height / 2;
        case LayoutAttribute::width:
            return width;
        case LayoutAttribute::height:
            return height;
        case LayoutAttribute::firstBaseline:
        case LayoutAttribute::lastBaseline:
        case LayoutAttribute::notAnAttribute:
            break;
    }
    ok = false;
    return {};
}

void LayoutEngine::buildConstraints() {
    for (auto& c : active_) {
        auto& slot = entries_[c.get()];
        if (slot && slot->source.lock() != c) {
            if (slot->built) solver_.remove(*slot->built);
            slot.reset();
        }
        if (!slot) {
            slot = std::make_unique<Entry>();
            slot->source = c;
        }
        Entry& e = *slot;
        e.seen = pass_;
        e.pending.reset();
        bool ok = true;
        auto first = c->firstItem();
        lay::Expression expr;
        if (first) expr = attributeExpression(*first, c->firstAttribute(), ok);
        else ok = false;
        if (c->secondAttribute() != LayoutAttribute::notAnAttribute) {
            auto second = c->secondItem();
            if (second) expr -= attributeExpression(*second, c->secondAttribute(), ok) * c->multiplier();
            else ok = false;
        }
        expr -= c->constant();
        if (!ok || !expr.finite()) {
            if (!e.invalid) APPLOG_ERROR("ui: constraint {} cannot be laid out; ignored", c->description());
            e.invalid = true;
            continue;
        }
        e.invalid = false;
        double prio = solverPriority(c->priority());
        bool same = (e.built || e.broken) && e.constant == expr.constant() && e.priority == prio &&
                    e.relation == c->relation();
        if (!same) e.pending = lay::Constraint(expr, relationOf(c->relation()), prio);
    }
}

void LayoutEngine::syncConstraints() {
    for (auto& c : active_) {
        Entry& e = *entries_[c.get()];
        if (e.invalid) {
            if (e.built) solver_.remove(*e.built);
            e.built.reset();
            e.broken = false;
            continue;
        }
        if (!e.pending && !(e.broken && retryBroken_)) continue;
        if (e.built) solver_.remove(*e.built);
        e.built.reset();
        if (e.pending) {
            e.constant = e.pending->expression().constant();
            e.priority = e.pending->priority();
            e.relation = c->relation();
        } else {
            e.pending = lay::Constraint(*e.lastTried);
        }
        e.lastTried = e.pending;
        auto r = solver_.add(*e.pending);
        if (r.ok()) {
            e.built = e.pending;
            e.pending.reset();
            e.broken = false;
            continue;
        }
        e.pending.reset();
        e.broken = true;
        if (!e.logged) {
            e.logged = true;
            std::string views;
            for (auto& v : r.variables) views += (views.empty() ? "" : ", ") + v.label();
            APPLOG_ERROR("ui: unable to satisfy {} together with the constraints already held ({}); breaking it",
                         c->description(), views.empty() ? r.message : views);
        }
    }
}

void LayoutEngine::syncIntrinsic(ViewState& s, std::optional<double> widthForHeight) {
    auto view = s.view.lock();
    Size size;
    if (auto* label = dynamic_cast<Label*>(view.get())) {
        // As Label::intrinsicContentSize measures, through the cache.
        int lines = label->numberOfLines();
        double pref = label->preferredMaxLayoutWidth();
        size = measuredLabel(s, *label, pref > 0 ? pref : (lines != 1 ? label->frame().width() : 0));
        if (widthForHeight && lines != 1) size = {size.width, measuredLabel(s, *label, *widthForHeight).height};
    } else {
        size = view->intrinsicContentSize();
    }
    std::array<double, 6> key{size.width,
                              size.height,
                              view->contentHuggingPriority(LayoutAxis::horizontal),
                              view->contentHuggingPriority(LayoutAxis::vertical),
                              view->compressionResistancePriority(LayoutAxis::horizontal),
                              view->compressionResistancePriority(LayoutAxis::vertical)};
    if (s.intrinsicKey == key) return;
    for (auto& c : s.intrinsic) solver_.remove(c);
    s.intrinsic.clear();
    s.intrinsicKey = key;
    auto add = [&](const lay::Constraint& c) {
        if (solver_.add(c)) s.intrinsic.push_back(c);
    };
    // Hugging keeps the view from growing past its content, compression resistance from shrinking below it.
    if (size.width >= 0) {
        add((lay::Expression(s.width) <= size.width) | contentPriority(key[2]));
        add((lay::Expression(s.width) >= size.width) | contentPriority(key[4]));
    }
    if (size.height >= 0) {
        add((lay::Expression(s.height) <= size.height) | contentPriority(key[3]));
        add((lay::Expression(s.height) >= size.height) | contentPriority(key[5]));
    }
}

void LayoutEngine::syncInputs() {
    // Measuring: inputs inside the root follow it by their masks, so their superviews take part too.
    if (mode_ == Mode::measuring) {
        std::vector<std::shared_ptr<View>> pending;
        for (auto& [k, s] : views_)
            if (s->seen == pass_)
                if (auto v = s->view.lock()) pending.push_back(v);
        while (!pending.empty()) {
            auto v = pending.back();
            pending.pop_back();
            if (v.get() == &root_ || !isInput(*v)) continue;
            auto sup = v->superview();
            if (!sup) continue;
            bool known = views_.count(sup.get()) && views_[sup.get()]->seen == pass_;
            stateFor(sup);
            if (!known) pending.push_back(sup);
        }
    }
    for (auto& [k, sp] : views_) {
        ViewState& s = *sp;
        if (s.seen != pass_) continue;
        auto view = s.view.lock();
        if (!view) continue;
        s.input = isInput(*view);
        if (!s.input) continue;
        if (mode_ == Mode::measuring) {
            if (view.get() == &root_ || !s.fixed.empty()) continue;
            auto sup = view->superview();
            ViewState& p = *views_[sup.get()];
            Rect f = view->frame();
            Point bo = sup->bounds().origin;
            Size ss = sup->bounds().size;
            AutoresizingMask m = view->autoresizingMask();
            lay::Expression x = lay::Expression(s.left) - p.left;
            lay::Expression y = lay::Expression(s.top) - p.top;
            s.fixed.push_back(x == f.x() - bo.x);
            s.fixed.push_back(y == f.y() - bo.y);
            if (m & autoresizing::flexibleWidth)
                s.fixed.push_back(lay::Expression(s.width) == lay::Expression(p.width) - (ss.width - f.width()));
            else
                s.fixed.push_back(lay::Expression(s.width) == f.width());
            if (m & autoresizing::flexibleHeight)
                s.fixed.push_back(lay::Expression(s.height) == lay::Expression(p.height) - (ss.height - f.height()));
            else
                s.fixed.push_back(lay::Expression(s.height) == f.height());
            for (auto& c : s.fixed) solver_.add(c);
            continue;
        }
        Point o = cornerIn(*view, root_);
        Rect r{o, view->frame().size};
        if (s.fixedFor == r) continue;
        for (auto& c : s.fixed) solver_.remove(c);
        s.fixed.clear();
        s.fixedFor = r;
        const std::pair<lay::Variable*, double> sides[] = {
            {&s.left, r.x()}, {&s.top, r.y()}, {&s.width, r.width()}, {&s.height, r.height()}};
        for (auto& [var, value] : sides) {
            lay::Constraint c = lay::Expression(*var) == value;
            if (!solver_.add(c)) {
                // Something required already contradicts the frame: hold it as firmly as the solver lets.
                c = c | kInputPriority;
                solver_.add(c);
            }
            s.fixed.push_back(c);
        }
        retryBroken_ = true;
    }
}

bool LayoutEngine::solveWithWidthDependentSizes() {
    // A multi-line label's height depends on the width it gets: measure it at the solved width and
    // solve again until the widths settle.
    bool again = false;
    for (auto& [k, s] : views_) {
        if (s->seen != pass_ || s->input) continue;
        auto view = s->view.lock();
        auto* label = dynamic_cast<Label*>(view.get());
        if (!label || label->numberOfLines() == 1) continue;
        auto before = s->intrinsicKey;
        syncIntrinsic(*s, std::max(0.0, tidy(solver_.value(s->width))));
        again = again || before != s->intrinsicKey;
    }
    return again;
}

bool LayoutEngine::update() {
    ++pass_;
    retryBroken_ = false;
    collect();
    buildConstraints();
    // Gone constraints and views leave the solver first, which may let a broken constraint hold again.
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second->seen == pass_) {
            ++it;
            continue;
        }
        if (it->second->built) {
            solver_.remove(*it->second->built);
            retryBroken_ = true;
        }
        it = entries_.erase(it);
    }
    for (auto it = views_.begin(); it != views_.end();) {
        ViewState& s = *it->second;
        if (s.seen == pass_) {
            ++it;
            continue;
        }
        for (auto& c : s.intrinsic) solver_.remove(c);
        for (auto& c : s.fixed) solver_.remove(c);
        it = views_.erase(it);
    }
    syncInputs();
    for (auto& [k, s] : views_) {
        auto v = s->view.lock();
        if (!v) continue;
        if (!s->input) {
            if (!s->fixed.empty()) {
                for (auto& c : s->fixed) solver_.remove(c);
                s->fixed.clear();
                s->fixedFor.reset();
            }
            syncIntrinsic(*s, std::nullopt);
        } else if (!s->intrinsic.empty()) {
            for (auto& c : s->intrinsic) solver_.remove(c);
            s->intrinsic.clear();
            s->intrinsicKey.reset();
        }
    }
    syncConstraints();
    active_.clear();  // the engine holds constraints only through the views they are installed on
    for (int i = 0; i < 4 && solveWithWidthDependentSizes(); ++i) {
    }
    return mode_ == Mode::window ? apply() : false;
}

bool LayoutEngine::apply() {
    bool changed = false;
    auto solvedCorner = [&](const View& v) -> Point {
        auto it = views_.find(&v);
        if (it != views_.end() && it->second->seen == pass_)
            return {tidy(solver_.value(it->second->left)), tidy(solver_.value(it->second->top))};
        return cornerIn(v, root_);
    };
    // A child's frame is taken against its parent's solved place, so the order does not matter.
    std::vector<std::pair<View*, ViewState*>> laid;
    for (auto& [k, s] : views_) {
        if (s->seen != pass_ || s->input) continue;
        if (auto v = s->view.lock()) laid.emplace_back(v.get(), s.get());
    }
    for (auto& [view, s] : laid) {
        auto sup = view->superview();
        if (!sup) continue;
        Point p = solvedCorner(*sup);
        Point bo = sup->bounds().origin;
        Rect f{tidy(solver_.value(s->left)) - p.x + bo.x, tidy(solver_.value(s->top)) - p.y + bo.y,
               std::max(0.0, tidy(solver_.value(s->width))), std::max(0.0, tidy(solver_.value(s->height)))};
        if (view->frame() == f) continue;
        view->setFrame(f);
        changed = true;
    }
    return changed;
}

Size LayoutEngine::fittingSize(View& root, Size target, float horizontalPriority, float verticalPriority) {
    LayoutEngine e(root, Mode::measuring);
    auto self = std::static_pointer_cast<View>(root.shared_from_this());
    ++e.pass_;
    ViewState& r = e.stateFor(self);
    e.solver_.add(lay::Expression(r.left) == 0);
    e.solver_.add(lay::Expression(r.top) == 0);
    e.solver_.add((lay::Expression(r.width) == target.width) | solverPriority(horizontalPriority));
    e.solver_.add((lay::Expression(r.height) == target.height) | solverPriority(verticalPriority));
    e.pass_ = 0;  // update() counts on
    r.seen = 1;
    e.update();
    auto it = e.views_.find(&root);
    if (it == e.views_.end()) return target;
    return {std::max(0.0, tidy(e.solver_.value(it->second->width))),
            std::max(0.0, tidy(e.solver_.value(it->second->height)))};
}

}  // namespace plat::ui
