#include "platform/ui/layout_engine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "platform/runtime/log.h"
#include "platform/ui/label.h"
#include "platform/ui/stack_view.h"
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
        case LayoutRelation::lessThanOrEqual: return lay::Relation::lessOrEqual;
        case LayoutRelation::greaterThanOrEqual: return lay::Relation::greaterOrEqual;
        case LayoutRelation::equal: break;
    }
    return lay::Relation::equal;
}
}  // namespace

struct LayoutEngine::Component {
    lay::Solver solver;
    // Something in it changed since its frames were last written back.
    bool dirty = true;
    bool claimed = false;
};

struct LayoutEngine::ViewState {
    std::weak_ptr<View> view;
    lay::Variable left, top, width, height;
    bool input = false;
    bool placed = false;  // by its superview (an arranged view of a stack view)
    bool fresh = true;    // made in this pass: constraints on it are built anew
    // Where a view laid out by constraints is solved.
    Component* comp = nullptr;
    // An input's frame as required constraints, in every component that refers to it (measuring: its place
    // in its superview), and the frame they hold.
    struct Fixed {
        Component* comp = nullptr;
        std::vector<lay::Constraint> constraints;
        bool needed = true;
    };
    std::vector<Fixed> fixed;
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
    bool multiLineLabel = false;
    // The superview's state, if it is tracked; for an input, the tracked views laid out by constraints above
    // it (when the engine moves one, the input moves with it).
    ViewState* parent = nullptr;
    std::vector<ViewState*> solvedAncestors;
    std::uint64_t movedAt = 0;
    std::uint64_t seen = 0;
    int node = -1;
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

// A column that holds a label of several lines: its height depends on the width it gets.
bool isColumnOfLongLabels(const StackView& stack) {
    if (stack.axis() != LayoutAxis::vertical) return false;
    for (const auto& v : stack.arrangedSubviews())
        if (const auto* label = dynamic_cast<const Label*>(v.get());
            label && !label->isHidden() && label->numberOfLines() != 1 && label->preferredMaxLayoutWidth() <= 0)
            return true;
    return false;
}

// The column's height at `width`: each such label as tall as its text at that width, in place of the
// height its own frame gave it.
double columnHeightAt(const StackView& stack, double width, double height) {
    for (const auto& v : stack.arrangedSubviews())
        if (const auto* label = dynamic_cast<const Label*>(v.get());
            label && !label->isHidden() && label->numberOfLines() != 1 && label->preferredMaxLayoutWidth() <= 0)
            height += label->sizeThatFits({width, 0}).height - std::max(0.0, label->intrinsicContentSize().height);
    return std::max(0.0, height);
}

// The insets a guide adds to its owning view's frame; none for a view.
std::optional<EdgeInsets> guideInsets(LayoutItem& item, const View& owner) {
    auto* guide = dynamic_cast<LayoutGuide*>(&item);
    if (!guide) return std::nullopt;
    EdgeInsets in = owner.safeAreaInsets();
    if (guide->identifier() == "layoutMargins") {
        EdgeInsets m = owner.layoutMargins();
        in = {in.top + m.top, in.left + m.left, in.bottom + m.bottom, in.right + m.right};
    }
    return in;
}

bool sameInsets(const EdgeInsets& a, const EdgeInsets& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// Frames the engine writes back are not news to the engines (setFrame counts them otherwise).
struct Quiet {
    Quiet() { ++LayoutChanges::quiet; }
    ~Quiet() { --LayoutChanges::quiet; }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;
};

// --- Measurements, remembered ---
// A measurement solves a fresh system built from what the engine reads in the measured tree, so it is a
// function of that alone. Table rows are measured again at every reload though most did not change:
// each measured root keeps its last few results with a print of everything the measurement read, and an
// equal print answers without building or solving anything. The print holds the size aimed at; the
// constraints installed in the tree in activation order (identity, attributes, relation, multiplier,
// constant, priority, the views their items belong to, whether those are inside the root, the insets of
// guides); for every view the engine tracks, whether it is an input, an input's frame with its
// superview's bounds and mask, and for the others their content size (a label by its text, font, lines
// and preferred width) with their hugging and compression priorities.

bool isInputIn(const View& view, const View& root) {
    if (&view == &root || view.translatesAutoresizingMaskIntoConstraints()) return true;
    auto s = view.superview();
    return s && s->placesSubview(view);
}

struct FittingPrint {
    std::vector<std::uint64_t> words;
    std::vector<const Label*> labels;  // their texts and fonts are compared apart
};

struct FittingResult {
    struct LabelText {
        std::optional<AttributedString> text;
        Font font;
    };
    std::vector<std::uint64_t> words;
    std::vector<LabelText> labels;
    Size size;

    bool matches(const FittingPrint& p) const {
        if (words != p.words || labels.size() != p.labels.size()) return false;
        for (std::size_t i = 0; i < labels.size(); ++i)
            if (labels[i].font != p.labels[i]->font() || labels[i].text != p.labels[i]->attributedText()) return false;
        return true;
    }
};

struct FittingMemo {
    std::weak_ptr<View> view;
    std::vector<FittingResult> results;  // the most recently used last
};

// Enough for a cell that moves between a few rows at each reload.
constexpr std::size_t kFittingResultsKept = 4;

std::unordered_map<const View*, FittingMemo>& fittingMemos() {
    static std::unordered_map<const View*, FittingMemo> memos;
    return memos;
}

FittingMemo& fittingMemoFor(View& root) {
    auto& memos = fittingMemos();
    static std::size_t pruneAt = 256;
    if (memos.size() >= pruneAt) {
        std::erase_if(memos, [](const auto& entry) { return entry.second.view.expired(); });
        pruneAt = std::max<std::size_t>(256, memos.size() * 2);
    }
    FittingMemo& memo = memos[&root];
    auto held = memo.view.lock();
    if (held.get() != &root) {
        // A new view at the address of one gone.
        memo.view = std::static_pointer_cast<View>(root.shared_from_this());
        memo.results.clear();
    }
    return memo;
}

void fittingPrint(View& root, Size target, float horizontalPriority, float verticalPriority, FittingPrint& out) {
    auto& w = out.words;
    w.reserve(256);
    auto number = [&w](double d) { w.push_back(std::bit_cast<std::uint64_t>(d)); };
    auto pointer = [&w](const void* p) { w.push_back(reinterpret_cast<std::uintptr_t>(p)); };
    number(target.width);
    number(target.height);
    number(horizontalPriority);
    number(verticalPriority);

    // The constraints in the order the engine builds them, and the views of the tree.
    std::vector<LayoutConstraint*> active;
    std::vector<const View*> inside;
    std::vector<View*> stack{&root};
    while (!stack.empty()) {
        View* v = stack.back();
        stack.pop_back();
        inside.push_back(v);
        for (auto& c : v->constraints()) active.push_back(c.get());
        for (auto it = v->subviews().rbegin(); it != v->subviews().rend(); ++it) stack.push_back(it->get());
    }
    std::sort(inside.begin(), inside.end());
    std::stable_sort(active.begin(), active.end(),
                     [](const auto* a, const auto* b) { return a->activationOrder() < b->activationOrder(); });

    std::vector<View*> tracked{&root};
    auto track = [&tracked](View* v) {
        if (std::find(tracked.begin(), tracked.end(), v) == tracked.end()) tracked.push_back(v);
    };
    for (LayoutConstraint* c : active) {
        pointer(c);
        w.push_back(std::uint64_t(c->firstAttribute()) | std::uint64_t(c->secondAttribute()) << 8 |
                    std::uint64_t(c->relation()) << 16);
        number(c->multiplier());
        number(c->constant());
        number(c->priority());
        for (int i = 0; i < 2; ++i) {
            if (i == 1 && c->secondAttribute() == LayoutAttribute::notAnAttribute) break;
            auto item = i == 0 ? c->firstItem() : c->secondItem();
            auto owner = item ? item->layoutOwnerView() : nullptr;
            pointer(item.get());
            pointer(owner.get());
            const bool within = owner && std::binary_search(inside.begin(), inside.end(), owner.get());
            w.push_back(within);
            if (!within) break;
            track(owner.get());
            // A view is its own item; anything else may be a guide.
            auto in = item.get() == static_cast<LayoutItem*>(owner.get()) ? std::nullopt : guideInsets(*item, *owner);
            w.push_back(in.has_value());
            if (in) {
                number(in->top);
                number(in->left);
                number(in->bottom);
                number(in->right);
            }
        }
    }
    // Inputs follow their superviews, which are tracked too.
    for (std::size_t i = 0; i < tracked.size(); ++i) {
        View* v = tracked[i];
        if (v == &root || !isInputIn(*v, root)) continue;
        if (auto s = v->superview()) track(s.get());
    }
    // In the order the engine keeps its views.
    std::sort(tracked.begin(), tracked.end());
    for (View* v : tracked) {
        pointer(v);
        const bool input = isInputIn(*v, root);
        w.push_back(input);
        if (input) {
            if (v == &root) continue;
            auto s = v->superview();
            pointer(s.get());
            if (!s) continue;
            Rect f = v->frame(), b = s->bounds();
            for (double d : {f.x(), f.y(), f.width(), f.height(), b.x(), b.y(), b.width(), b.height()}) number(d);
            w.push_back(v->autoresizingMask() & (autoresizing::flexibleWidth | autoresizing::flexibleHeight));
            continue;
        }
        if (const auto* label = dynamic_cast<const Label*>(v)) {
            const int lines = label->numberOfLines();
            const double pref = label->preferredMaxLayoutWidth();
            w.push_back(1);
            w.push_back(std::uint64_t(lines));
            number(pref > 0 ? pref : 0);
            out.labels.push_back(label);
        } else {
            Size size = v->intrinsicContentSize();
            w.push_back(0);
            number(size.width);
            number(size.height);
        }
        for (LayoutAxis axis : {LayoutAxis::horizontal, LayoutAxis::vertical}) {
            number(v->contentHuggingPriority(axis));
            number(v->compressionResistancePriority(axis));
        }
    }
}
}  // namespace

struct LayoutEngine::Entry {
    std::weak_ptr<LayoutConstraint> source;
    std::optional<lay::Constraint> built;
    // This pass's form, and whether the built one must be replaced (new, or its relation, priority,
    // views or component changed); a changed constant alone is changed in place.
    std::optional<lay::Expression> expression;
    bool rebuild = true;
    // What the built constraint holds: the expression's constant, its priority and relation.
    double constant = 0, priority = 0;
    LayoutRelation relation = LayoutRelation::equal;
    bool broken = false, logged = false, invalid = false;
    Component* comp = nullptr;
    // The views it refers to, and the insets of the guides among its items.
    std::vector<ViewState*> touched;
    std::optional<EdgeInsets> guides[2];
    std::uint64_t seen = 0;
};

LayoutEngine::LayoutEngine(View& root) : LayoutEngine(root, Mode::window) {}
LayoutEngine::LayoutEngine(View& root, Mode mode) : root_(root), mode_(mode) {}
LayoutEngine::~LayoutEngine() = default;

void LayoutEngine::constantChanged(const std::shared_ptr<LayoutConstraint>& constraint) {
    changedConstants_.push_back(constraint);
}

bool LayoutEngine::isInput(const View& view) const {
    if (&view == &root_ || view.translatesAutoresizingMaskIntoConstraints()) return true;
    auto s = view.superview();
    return s && s->placesSubview(view);
}

double LayoutEngine::valueOf(const ViewState& s, const lay::Variable& v) const {
    return s.comp ? s.comp->solver.value(v) : 0.0;
}

void LayoutEngine::dropState(ViewState& s) {
    if (s.comp)
        for (auto& c : s.intrinsic) s.comp->solver.remove(c);
    s.intrinsic.clear();
    s.intrinsicKey.reset();
    for (auto& f : s.fixed)
        for (auto& c : f.constraints) f.comp->solver.remove(c);
    s.fixed.clear();
    s.fixedFor.reset();
}

LayoutEngine::ViewState& LayoutEngine::stateFor(const std::shared_ptr<View>& view) {
    auto& slot = views_[view.get()];
    if (slot && slot->view.lock() != view) {
        // The address was reused by another view: the old one's variables go with it.
        dropState(*slot);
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

layout::Expression LayoutEngine::attributeExpression(LayoutItem& item, LayoutAttribute attribute, bool& ok,
                                                     EdgeInsets* used) {
    auto owner = item.layoutOwnerView();
    if (!owner || (owner.get() != &root_ && !owner->isDescendantOf(root_))) {
        ok = false;
        return {};
    }
    ViewState& s = stateFor(owner);
    EdgeInsets in = guideInsets(item, *owner).value_or(EdgeInsets{});
    if (used) *used = in;
    lay::Expression left = lay::Expression(s.left) + in.left;
    lay::Expression top = lay::Expression(s.top) + in.top;
    lay::Expression width = lay::Expression(s.width) - (in.left + in.right);
    lay::Expression height = lay::Expression(s.height) - (in.top + in.bottom);
    switch (attribute) {
        case LayoutAttribute::left:
        case LayoutAttribute::leading: return left;
        case LayoutAttribute::right:
        case LayoutAttribute::trailing: return left + width;
        case LayoutAttribute::centerX: return left + width / 2;
        case LayoutAttribute::top: return top;
        case LayoutAttribute::bottom: return top + height;
        case LayoutAttribute::centerY: return top + height / 2;
        case LayoutAttribute::width: return width;
        case LayoutAttribute::height: return height;
        case LayoutAttribute::firstBaseline:
        case LayoutAttribute::lastBaseline:
        case LayoutAttribute::notAnAttribute: break;
    }
    ok = false;
    return {};
}

// The constraint as "expression (relation) 0"; none when it cannot be laid out. With `entry`, notes the views
// it refers to and the insets of its guides.
std::optional<layout::Expression> LayoutEngine::expressionFor(LayoutConstraint& c, Entry* entry) {
    bool ok = true;
    auto first = c.firstItem();
    lay::Expression expr;
    EdgeInsets used{};
    if (entry) {
        entry->touched.clear();
        entry->guides[0].reset();
        entry->guides[1].reset();
    }
    auto note = [&](LayoutItem& item, int index) {
        if (!entry) return;
        auto owner = item.layoutOwnerView();
        if (!owner) return;
        auto it = views_.find(owner.get());
        if (it != views_.end() && it->second->seen == pass_) entry->touched.push_back(it->second.get());
        if (dynamic_cast<LayoutGuide*>(&item)) entry->guides[index] = used;
    };
    if (first) {
        expr = attributeExpression(*first, c.firstAttribute(), ok, &used);
        if (ok) note(*first, 0);
    } else {
        ok = false;
    }
    if (ok && c.secondAttribute() != LayoutAttribute::notAnAttribute) {
        auto second = c.secondItem();
        if (second) {
            expr -= attributeExpression(*second, c.secondAttribute(), ok, &used) * c.multiplier();
            if (ok) note(*second, 1);
        } else {
            ok = false;
        }
    }
    expr -= c.constant();
    if (!ok || !expr.finite()) return std::nullopt;
    return expr;
}

void LayoutEngine::buildConstraints() {
    guideEntries_.clear();
    for (auto& c : active_) buildEntry(c);
}

void LayoutEngine::buildEntry(const std::shared_ptr<LayoutConstraint>& c) {
    {
        auto& slot = entries_[c.get()];
        if (slot && slot->source.lock() != c) {
            if (slot->built) slot->comp->solver.remove(*slot->built);
            slot.reset();
        }
        if (!slot) {
            slot = std::make_unique<Entry>();
            slot->source = c;
        }
        Entry& e = *slot;
        e.seen = pass_;
        e.expression = expressionFor(*c, &e);
        if (!e.expression) {
            if (!e.invalid) APPLOG_ERROR("ui: constraint {} cannot be laid out; ignored", c->description());
            e.invalid = true;
            e.touched.clear();
            return;
        }
        e.invalid = false;
        if (e.guides[0] || e.guides[1]) guideEntries_.push_back(&e);
        double prio = solverPriority(c->priority());
        bool fresh = std::any_of(e.touched.begin(), e.touched.end(), [](const ViewState* s) { return s->fresh; });
        e.rebuild = !(e.built || e.broken) || e.priority != prio || e.relation != c->relation() || fresh;
    }
}

// A constraint on views whose superviews place them (a stack view's arranged views) and no view laid out
// by constraints: the stack view applies it when it places them.
bool LayoutEngine::sizedByStack(const Entry& e) const {
    bool placed = false;
    for (const ViewState* t : e.touched) {
        if (!t->input) return false;
        placed = placed || t->placed;
    }
    return placed && mode_ == Mode::window;
}

void LayoutEngine::partition() {
    std::vector<ViewState*> nodes;
    for (auto& [k, s] : views_)
        if (s->seen == pass_) {
            s->node = int(nodes.size());
            nodes.push_back(s.get());
        }
    for (auto& c : components_) c->claimed = false;
    std::vector<Component*> target(nodes.size(), nullptr);
    std::vector<std::pair<Entry*, int>> placed;  // valid entries and their node
    if (mode_ == Mode::measuring) {
        if (components_.empty()) components_.push_back(std::make_unique<Component>());
        components_.front()->claimed = true;
        std::fill(target.begin(), target.end(), components_.front().get());
        for (auto& c : active_) {
            Entry& e = *entries_[c.get()];
            if (!e.invalid && !e.touched.empty()) placed.emplace_back(&e, e.touched.front()->node);
        }
    } else {
        // Views laid out by constraints that share a constraint share a solver; inputs tie nothing together.
        std::vector<int> up(nodes.size());
        for (std::size_t i = 0; i < up.size(); ++i) up[i] = int(i);
        auto find = [&](int i) {
            while (up[std::size_t(i)] != i) i = up[std::size_t(i)] = up[std::size_t(up[std::size_t(i)])];
            return i;
        };
        for (auto& c : active_) {
            Entry& e = *entries_[c.get()];
            if (e.invalid || e.touched.empty() || sizedByStack(e)) continue;
            int first = -1;
            for (ViewState* t : e.touched) {
                if (t->input) continue;
                if (first < 0)
                    first = t->node;
                else
                    up[std::size_t(find(t->node))] = find(first);
            }
            placed.emplace_back(&e, first >= 0 ? first : e.touched.front()->node);
        }
        // Each group keeps the component most of its members are in already, so the solvers carry over.
        std::map<int, std::map<Component*, int>> votes;
        std::vector<int> order;
        auto vote = [&](int root, Component* comp) {
            auto [it, inserted] = votes.try_emplace(root);
            if (inserted) order.push_back(root);
            if (comp) ++it->second[comp];
        };
        for (ViewState* s : nodes)
            if (!s->input) vote(find(s->node), s->comp);
        for (auto& [e, node] : placed) vote(find(node), e->comp);
        std::map<int, Component*> chosen;
        for (int root : order) {
            Component* best = nullptr;
            int most = 0;
            for (auto& [comp, n] : votes[root])
                if (!comp->claimed && n > most) {
                    best = comp;
                    most = n;
                }
            if (!best) {
                components_.push_back(std::make_unique<Component>());
                best = components_.back().get();
            }
            best->claimed = true;
            chosen[root] = best;
        }
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            auto it = chosen.find(find(int(i)));
            if (it != chosen.end()) target[i] = it->second;
        }
    }

    // Views and constraints that change component leave the old solver and are added to the new one.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        ViewState& s = *nodes[i];
        Component* to = s.input ? nullptr : target[i];
        if (s.comp == to) continue;
        if (s.comp)
            for (auto& c : s.intrinsic) s.comp->solver.remove(c);
        s.intrinsic.clear();
        s.intrinsicKey.reset();
        s.comp = to;
    }
    for (auto& [e, node] : placed) {
        Component* to = target[std::size_t(node)];
        if (e->comp == to) continue;
        if (e->built) e->comp->solver.remove(*e->built);
        e->built.reset();
        e->comp = to;
        e->rebuild = true;
    }
    for (auto& c : active_) {
        Entry& e = *entries_[c.get()];
        if (!e.invalid && !e.touched.empty() && !sizedByStack(e)) continue;
        if (e.built) e.comp->solver.remove(*e.built);
        e.built.reset();
        e.broken = false;
        e.comp = nullptr;
    }

    // An input's frame is held in every component that refers to it.
    for (ViewState* s : nodes)
        for (auto& f : s->fixed) f.needed = false;
    for (auto& [e, node] : placed) {
        for (ViewState* t : e->touched) {
            if (!t->input) continue;
            auto it = std::find_if(t->fixed.begin(), t->fixed.end(), [&, e = e](auto& f) { return f.comp == e->comp; });
            if (it == t->fixed.end())
                t->fixed.push_back({e->comp, {}, true});
            else
                it->needed = true;
        }
    }
    if (mode_ == Mode::measuring) {
        // Inputs inside the root follow it: each holds its place in its superview, which is tracked too.
        // The root itself is held by the size it is measured for.
        for (ViewState* s : nodes) {
            bool isRoot = s->view.lock().get() == &root_;
            if (isRoot)
                s->fixed.clear();
            else if (s->input && s->fixed.empty())
                s->fixed.push_back({components_.front().get(), {}, true});
        }
    }
    for (ViewState* s : nodes) {
        for (auto it = s->fixed.begin(); it != s->fixed.end();) {
            bool keep = s->input && it->needed && it->comp->claimed;
            if (keep || mode_ == Mode::measuring) {
                ++it;
                continue;
            }
            if (it->comp->claimed) {
                for (auto& c : it->constraints) it->comp->solver.remove(c);
                retryBroken_ = true;
            }
            it = s->fixed.erase(it);
        }
        if (s->fixed.empty()) s->fixedFor.reset();
    }
    std::erase_if(components_, [](const auto& c) { return !c->claimed; });
}

bool LayoutEngine::syncInput(ViewState& s) {
    auto view = s.view.lock();
    if (mode_ == Mode::measuring) {
        ViewState::Fixed& f = s.fixed.front();
        if (!f.constraints.empty()) return false;
        auto sup = view->superview();
        ViewState& p = *views_[sup.get()];
        Rect fr = view->frame();
        Point bo = sup->bounds().origin;
        Size ss = sup->bounds().size;
        AutoresizingMask m = view->autoresizingMask();
        lay::Expression x = lay::Expression(s.left) - p.left;
        lay::Expression y = lay::Expression(s.top) - p.top;
        f.constraints.push_back(x == fr.x() - bo.x);
        f.constraints.push_back(y == fr.y() - bo.y);
        if (m & autoresizing::flexibleWidth)
            f.constraints.push_back(lay::Expression(s.width) == lay::Expression(p.width) - (ss.width - fr.width()));
        else
            f.constraints.push_back(lay::Expression(s.width) == fr.width());
        if (m & autoresizing::flexibleHeight)
            f.constraints.push_back(lay::Expression(s.height) == lay::Expression(p.height) - (ss.height - fr.height()));
        else
            f.constraints.push_back(lay::Expression(s.height) == fr.height());
        for (auto& c : f.constraints) f.comp->solver.add(c);
        return true;
    }
    Point o = cornerIn(*view, root_);
    Rect r{o, view->frame().size};
    bool moved = s.fixedFor != r;
    s.fixedFor = r;
    const std::pair<const lay::Variable*, double> sides[] = {
        {&s.left, r.x()}, {&s.top, r.y()}, {&s.width, r.width()}, {&s.height, r.height()}};
    bool changed = false;
    for (auto& f : s.fixed) {
        if (f.constraints.empty()) {
            for (auto& [var, value] : sides) {
                lay::Constraint c = lay::Expression(*var) == value;
                if (!f.comp->solver.add(c)) {
                    // Something required already contradicts the frame: hold it as firmly as the solver lets.
                    c = c | kInputPriority;
                    f.comp->solver.add(c);
                }
                f.constraints.push_back(c);
            }
            f.comp->dirty = true;
            changed = true;
            continue;
        }
        if (!moved) continue;
        for (std::size_t i = 0; i < 4; ++i) {
            lay::Constraint& c = f.constraints[i];
            double value = sides[i].second;
            if (f.comp->solver.changeConstant(c, -value)) continue;
            f.comp->solver.remove(c);
            c = lay::Expression(*sides[i].first) == value;
            if (!f.comp->solver.add(c)) {
                c = c | kInputPriority;
                f.comp->solver.add(c);
            }
        }
        f.comp->dirty = true;
        changed = true;
    }
    if (moved) s.movedAt = tick_;
    return changed;
}

void LayoutEngine::syncInputs() {
    for (auto& [k, sp] : views_) {
        ViewState& s = *sp;
        if (s.seen != pass_ || !s.input || s.fixed.empty()) continue;
        if (syncInput(s)) retryBroken_ = true;
    }
}

void LayoutEngine::syncConstraints() {
    for (auto& c : active_) {
        Entry& e = *entries_[c.get()];
        if (e.invalid || !e.comp) continue;
        lay::Solver& solver = e.comp->solver;
        double constant = e.expression->constant();
        if (e.built && !e.rebuild) {
            if (constant == e.constant) continue;
            if (solver.changeConstant(*e.built, constant)) {
                e.constant = constant;
                e.comp->dirty = true;
                continue;
            }
        } else if (!e.built && e.broken && !e.rebuild && !retryBroken_ && constant == e.constant) {
            continue;
        }
        if (e.built) solver.remove(*e.built);
        e.built.reset();
        lay::Constraint made(*e.expression, relationOf(c->relation()), solverPriority(c->priority()));
        e.constant = constant;
        e.priority = made.priority();
        e.relation = c->relation();
        e.rebuild = false;
        e.comp->dirty = true;
        auto r = solver.add(made);
        if (r.ok()) {
            e.built = made;
            e.broken = false;
            continue;
        }
        e.broken = true;
        if (!e.logged && LayoutPasses::reportBroken) {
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
        // Through the cache. A label of several lines is as wide as its text unwrapped and as tall as the
        // text wrapped at the width it is solved to, never measured at its frame's width: that frame may
        // still hold an earlier text's width (a reused cell), which would make the width it asks for, and
        // so the height of its row, the old text's.
        int lines = label->numberOfLines();
        double pref = label->preferredMaxLayoutWidth();
        s.multiLineLabel = lines != 1;
        size = measuredLabel(s, *label, pref > 0 ? pref : 0);
        if (widthForHeight && lines != 1) size = {size.width, measuredLabel(s, *label, *widthForHeight).height};
    } else if (auto* stack = dynamic_cast<StackView*>(view.get()); stack && isColumnOfLongLabels(*stack)) {
        s.multiLineLabel = true;
        size = view->intrinsicContentSize();
        if (widthForHeight) size.height = columnHeightAt(*stack, std::max(1.0, *widthForHeight), size.height);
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
    lay::Solver& solver = s.comp->solver;
    s.comp->dirty = true;
    // Only the sizes changed: the same inequalities with new constants.
    if (s.intrinsicKey && s.intrinsic.size() == 4 && (*s.intrinsicKey)[0] >= 0 && (*s.intrinsicKey)[1] >= 0 &&
        size.width >= 0 && size.height >= 0 && std::equal(key.begin() + 2, key.end(), s.intrinsicKey->begin() + 2)) {
        const double constants[] = {-size.width, -size.width, -size.height, -size.height};
        bool ok = true;
        for (std::size_t i = 0; i < 4 && ok; ++i) ok = solver.changeConstant(s.intrinsic[i], constants[i]).ok();
        if (ok) {
            s.intrinsicKey = key;
            return;
        }
    }
    for (auto& c : s.intrinsic) solver.remove(c);
    s.intrinsic.clear();
    s.intrinsicKey = key;
    auto add = [&](const lay::Constraint& c) {
        if (solver.add(c)) s.intrinsic.push_back(c);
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

bool LayoutEngine::solveWithWidthDependentSizes(bool all) {
    // A multi-line label's height depends on the width it gets: measure it at the solved width and
    // solve again until the widths settle.
    bool again = false;
    for (auto& [k, s] : views_) {
        if (s->seen != pass_ || s->input || !s->multiLineLabel || !s->comp) continue;
        if (!all && !s->comp->dirty) continue;
        auto view = s->view.lock();
        auto* label = dynamic_cast<Label*>(view.get());
        if (label ? label->numberOfLines() == 1 : !dynamic_cast<StackView*>(view.get())) continue;
        auto before = s->intrinsicKey;
        syncIntrinsic(*s, std::max(0.0, tidy(valueOf(*s, s->width))));
        again = again || before != s->intrinsicKey;
    }
    return again;
}

bool LayoutEngine::update(const std::vector<LayoutRequest>& requests, bool overflowed) {
    if (mode_ == Mode::measuring || !synced_ || overflowed) return fullUpdate();
    if (requests.empty()) return fastUpdate();
    if (!LayoutPasses::partialAllowed) return fullUpdate();
    return partialUpdate(requests);
}

bool LayoutEngine::fullUpdate() {
    if (mode_ == Mode::window) ++LayoutPasses::full;
    seenFrames_ = LayoutChanges::frames;
    ++pass_;
    ++tick_;
    retryBroken_ = false;
    changedConstants_.clear();
    collect();
    buildConstraints();
    return settle(nullptr);
}

bool LayoutEngine::partialUpdate(const std::vector<LayoutRequest>& requests) {
    // Where a view is: outside the tree, inside it but in no added subtree, or in one.
    enum class Place : std::uint8_t { outside, kept, added };
    std::unordered_set<const View*> askers, added;
    std::vector<std::shared_ptr<View>> asking, adding;
    for (const auto& r : requests) {
        auto v = r.view.lock();
        if (!v) continue;
        if (v.get() == &root_) return fullUpdate();
        if (askers.insert(v.get()).second) asking.push_back(v);
        if (r.subtree && added.insert(v.get()).second) adding.push_back(std::move(v));
    }
    std::unordered_map<const View*, Place> places;
    places.reserve(views_.size() * 2);
    std::vector<const View*> chain;
    auto placeOf = [&](const View* v) {
        chain.clear();
        Place p = Place::outside;
        for (const View* a = v;;) {
            if (auto it = places.find(a); it != places.end()) {
                p = it->second;
                break;
            }
            chain.push_back(a);
            if (a == &root_) {
                p = Place::kept;
                break;
            }
            // The superview stays alive: its own superview holds it, as long as the tree stands still.
            const View* up = a->superview().get();
            if (!up) break;
            a = up;
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            if (p == Place::kept && added.count(*it)) p = Place::added;
            places[*it] = p;
        }
        return p;
    };

    seenFrames_ = LayoutChanges::frames;
    ++pass_;
    ++tick_;
    retryBroken_ = false;
    std::unordered_set<const LayoutConstraint*> changed;
    for (auto& weak : std::exchange(changedConstants_, {}))
        if (auto c = weak.lock()) changed.insert(c.get());

    // Constraints installed elsewhere keep their entries and the views they refer to; built again are
    // those installed on a view that asked, and those whose form may have changed though nothing asked:
    // a new constant, guides (their insets follow their views' frames), those that could not be laid out.
    active_.clear();
    std::vector<std::shared_ptr<LayoutConstraint>> again;
    for (auto& [k, ep] : entries_) {
        Entry& e = *ep;
        auto c = e.source.lock();
        if (!c) continue;
        auto on = c->installedOn();
        if (!on || placeOf(on.get()) != Place::kept) continue;  // gone, or built again below
        if (askers.count(on.get()) || e.invalid || e.guides[0] || e.guides[1] || changed.count(c.get())) {
            again.push_back(std::move(c));
            continue;
        }
        // A view gone without its superview asking for layout: look at the whole tree.
        if (std::any_of(e.touched.begin(), e.touched.end(), [](const ViewState* t) { return t->view.expired(); }))
            return fullUpdate();
        e.seen = pass_;
        for (ViewState* t : e.touched) t->seen = pass_;
        active_.push_back(std::move(c));
    }
    // The views that asked, and every view of an added subtree: their constraints are built again and
    // their content sizes read again, and their ancestors' too (a stack view's follows its views').
    std::unordered_set<const View*> scope;
    auto ancestors = [&](const View& v) {
        for (auto a = v.superview(); a && scope.insert(a.get()).second && a.get() != &root_; a = a->superview()) {
        }
    };
    for (auto& v : asking) {
        if (placeOf(v.get()) != Place::kept) continue;
        scope.insert(v.get());
        for (auto& c : v->constraints()) again.push_back(c);
        ancestors(*v);
    }
    std::vector<View*> stack;
    for (auto& v : adding) {
        if (placeOf(v.get()) != Place::added) continue;
        auto up = v->superview();
        if (up && placeOf(up.get()) == Place::added) continue;  // inside another added subtree
        ancestors(*v);
        stack.push_back(v.get());
        while (!stack.empty()) {
            View* w = stack.back();
            stack.pop_back();
            scope.insert(w);
            for (auto& c : w->constraints()) again.push_back(c);
            for (auto& sub : w->subviews()) stack.push_back(sub.get());
        }
    }
    // In the order a whole pass builds them (activation orders are unique).
    std::sort(again.begin(), again.end(),
              [](const auto& a, const auto& b) { return a->activationOrder() < b->activationOrder(); });
    again.erase(std::unique(again.begin(), again.end()), again.end());
    for (auto& c : again) buildEntry(c);
    active_.insert(active_.end(), again.begin(), again.end());
    std::sort(active_.begin(), active_.end(),
              [](const auto& a, const auto& b) { return a->activationOrder() < b->activationOrder(); });
    guideEntries_.clear();
    for (auto& c : active_) {
        Entry& e = *entries_[c.get()];
        if (!e.invalid && (e.guides[0] || e.guides[1])) guideEntries_.push_back(&e);
    }
    ++LayoutPasses::partial;
    return settle(&scope);
}

bool LayoutEngine::settle(const std::unordered_set<const View*>* scope) {
    // Gone constraints and views leave the solvers first, which may let a broken constraint hold again.
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second->seen == pass_) {
            ++it;
            continue;
        }
        if (it->second->built) {
            it->second->comp->solver.remove(*it->second->built);
            retryBroken_ = true;
        }
        it = entries_.erase(it);
    }
    for (auto it = views_.begin(); it != views_.end();) {
        if (it->second->seen == pass_) {
            ++it;
            continue;
        }
        dropState(*it->second);
        it = views_.erase(it);
    }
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
    for (auto& [k, s] : views_) {
        if (s->seen != pass_) continue;
        auto v = s->view.lock();
        s->input = v && isInput(*v);
        auto sup = v ? v->superview() : nullptr;
        s->placed = sup && v.get() != &root_ && sup->placesSubview(*v);
    }
    for (auto& [k, s] : views_) {
        if (s->seen != pass_) continue;
        auto v = s->view.lock();
        s->parent = nullptr;
        s->solvedAncestors.clear();
        if (!v) continue;
        bool direct = true;
        for (auto a = v->superview(); a && v.get() != &root_; a = a->superview()) {
            auto it = views_.find(a.get());
            ViewState* as = it != views_.end() && it->second->seen == pass_ ? it->second.get() : nullptr;
            if (direct) s->parent = as;
            direct = false;
            if (!s->input) break;
            if (as && !as->input) s->solvedAncestors.push_back(as);
            if (a.get() == &root_) break;
        }
    }
    partition();
    syncInputs();
    // A content size outside the scope is the one the last pass read, unless the view's component changed
    // (its inequalities were dropped) or it depends on the width (read at its solved width last time).
    for (auto& [k, s] : views_)
        if (s->seen == pass_ && !s->input && s->comp &&
            (!scope || scope->count(k) || !s->intrinsicKey || s->multiLineLabel))
            syncIntrinsic(*s, std::nullopt);
    syncConstraints();
    active_.clear();  // the engine holds constraints only through the views they are installed on
    for (int i = 0; i < 4 && solveWithWidthDependentSizes(true); ++i) {
    }
    for (auto& [k, s] : views_) s->fresh = false;
    synced_ = true;
    inputsCheckedAt_ = tick_;
    bool changed = mode_ == Mode::window ? apply(true) : false;
    for (auto& c : components_) c->dirty = false;
    return changed;
}

bool LayoutEngine::fastUpdate() {
    ++tick_;
    bool foreignFrames = LayoutChanges::frames != seenFrames_;
    seenFrames_ = LayoutChanges::frames;
    // Constants changed in place.
    auto changes = std::exchange(changedConstants_, {});
    for (auto& weak : changes) {
        auto c = weak.lock();
        if (!c) continue;  // gone: its deactivation asked for layout
        auto it = entries_.find(c.get());
        if (it == entries_.end() || it->second->source.lock() != c || !it->second->built) return fullUpdate();
        Entry& e = *it->second;
        auto expr = expressionFor(*c, nullptr);
        if (!expr) return fullUpdate();
        if (expr->constant() == e.constant) continue;
        // A contradiction is reported and broken by the full pass.
        if (!e.comp->solver.changeConstant(*e.built, expr->constant())) return fullUpdate();
        e.constant = expr->constant();
        // A later partial pass keeps this entry's form as it is: it must be the new one.
        e.expression = std::move(expr);
        e.comp->dirty = true;
    }
    // Inputs that moved: every one after frames moved outside the engine, else those under views it moved.
    bool inputMoved = false;
    std::uint64_t since = inputsCheckedAt_;
    inputsCheckedAt_ = tick_;
    bool anyMoved = foreignFrames || lastMoveTick_ >= since;
    if (anyMoved) {
        for (auto& [k, sp] : views_) {
            ViewState& s = *sp;
            if (!s.input || s.fixed.empty()) continue;
            if (!foreignFrames && std::none_of(s.solvedAncestors.begin(), s.solvedAncestors.end(),
                                               [&](const ViewState* a) { return a->movedAt >= since; }))
                continue;
            if (syncInput(s)) inputMoved = true;
        }
        if (inputMoved &&
            std::any_of(entries_.begin(), entries_.end(), [](const auto& kv) { return kv.second->broken; }))
            return fullUpdate();  // a broken constraint may hold now
        // Guides follow the frames of their views.
        for (Entry* e : guideEntries_) {
            auto c = e->source.lock();
            if (!c) continue;
            bool same = true;
            std::shared_ptr<LayoutItem> items[] = {c->firstItem(), c->secondItem()};
            for (int i = 0; i < 2 && same; ++i) {
                if (!e->guides[i] || !items[i]) continue;
                auto owner = items[i]->layoutOwnerView();
                auto in = owner ? guideInsets(*items[i], *owner) : std::nullopt;
                same = in && sameInsets(*in, *e->guides[i]);
            }
            if (same) continue;
            if (!e->built) return fullUpdate();
            auto expr = expressionFor(*c, nullptr);
            if (!expr) return fullUpdate();
            for (int i = 0; i < 2; ++i)
                if (e->guides[i] && items[i])
                    if (auto owner = items[i]->layoutOwnerView()) e->guides[i] = guideInsets(*items[i], *owner);
            if (expr->constant() == e->constant) continue;
            if (!e->comp->solver.changeConstant(*e->built, expr->constant())) return fullUpdate();
            e->constant = expr->constant();
            e->expression = std::move(expr);
            e->comp->dirty = true;
        }
    }
    bool all = inputMoved || foreignFrames;
    for (int i = 0; i < 4 && solveWithWidthDependentSizes(all); ++i) {
    }
    bool changed = apply(all);
    for (auto& c : components_) c->dirty = false;
    return changed;
}

bool LayoutEngine::apply(bool all) {
    Quiet quiet;
    bool changed = false;
    auto solvedCorner = [&](const View& v, const ViewState* tracked) -> Point {
        if (tracked && !tracked->input && tracked->comp)
            return {tidy(valueOf(*tracked, tracked->left)), tidy(valueOf(*tracked, tracked->top))};
        return cornerIn(v, root_);
    };
    // A child's frame is taken against its parent's solved place, so the order does not matter.
    std::vector<std::pair<std::shared_ptr<View>, ViewState*>> laid;
    for (auto& [k, s] : views_) {
        if (s->seen != pass_ || s->input || !s->comp) continue;
        bool parentMoved = s->parent && !s->parent->input && s->parent->comp && s->parent->comp->dirty;
        if (!all && !s->comp->dirty && !parentMoved) continue;
        if (auto v = s->view.lock()) laid.emplace_back(std::move(v), s.get());
    }
    for (auto& [view, s] : laid) {
        auto sup = view->superview();
        if (!sup) continue;
        Point p = solvedCorner(*sup, s->parent);
        Point bo = sup->bounds().origin;
        Rect f{tidy(valueOf(*s, s->left)) - p.x + bo.x, tidy(valueOf(*s, s->top)) - p.y + bo.y,
               std::max(0.0, tidy(valueOf(*s, s->width))), std::max(0.0, tidy(valueOf(*s, s->height)))};
        if (view->frame() == f) continue;
        view->setFrame(f);
        s->movedAt = tick_;
        lastMoveTick_ = tick_;
        changed = true;
    }
    return changed;
}

Size LayoutEngine::fittingSize(View& root, Size target, float horizontalPriority, float verticalPriority) {
    FittingPrint print;
    fittingPrint(root, target, horizontalPriority, verticalPriority, print);
    FittingMemo& memo = fittingMemoFor(root);
    for (auto it = memo.results.rbegin(); it != memo.results.rend(); ++it) {
        if (!it->matches(print)) continue;
        Size size = it->size;
        std::rotate(it.base() - 1, it.base(), memo.results.end());
        return size;
    }
    Size size = solveFitting(root, target, horizontalPriority, verticalPriority);
    // Solving can measure other roots (a content size may be a measurement), which moves the memos.
    FittingMemo& kept = fittingMemoFor(root);
    if (kept.results.size() >= kFittingResultsKept) kept.results.erase(kept.results.begin());
    FittingResult result{std::move(print.words), {}, size};
    for (const Label* label : print.labels) result.labels.push_back({label->attributedText(), label->font()});
    kept.results.push_back(std::move(result));
    return size;
}

Size LayoutEngine::solveFitting(View& root, Size target, float horizontalPriority, float verticalPriority) {
    LayoutEngine e(root, Mode::measuring);
    auto self = std::static_pointer_cast<View>(root.shared_from_this());
    e.components_.push_back(std::make_unique<Component>());
    lay::Solver& solver = e.components_.front()->solver;
    e.pass_ = 1;
    ViewState& r = e.stateFor(self);
    solver.add(lay::Expression(r.left) == 0);
    solver.add(lay::Expression(r.top) == 0);
    solver.add((lay::Expression(r.width) == target.width) | solverPriority(horizontalPriority));
    solver.add((lay::Expression(r.height) == target.height) | solverPriority(verticalPriority));
    e.pass_ = 0;  // the update counts on; the root stays seen
    r.seen = 1;
    e.fullUpdate();
    auto it = e.views_.find(&root);
    if (it == e.views_.end()) return target;
    return {std::max(0.0, tidy(solver.value(it->second->width))),
            std::max(0.0, tidy(solver.value(it->second->height)))};
}

}  // namespace plat::ui
