#include "platform/layout/solver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <utility>

namespace plat::layout {

namespace {

// Coefficients smaller than this are rounding noise and leave their rows.
constexpr double kEpsilon = 1e-8;

bool nearZero(double v) { return v < kEpsilon && v > -kEpsilon; }

// External symbols are the variables (unrestricted). The others are the solver's own and never negative:
// slacks turn inequalities into equations, errors measure how far a non-required constraint is missed, and
// dummies mark required equations (always zero, they never enter the basis by optimisation).
enum class SymbolKind : std::uint8_t { external, slack, error, dummy };

struct Symbol {
    std::uint64_t id = 0;
    SymbolKind kind = SymbolKind::external;

    bool valid() const { return id != 0; }
    bool external() const { return kind == SymbolKind::external; }
    bool dummy() const { return kind == SymbolKind::dummy; }
    bool pivotable() const { return kind == SymbolKind::slack || kind == SymbolKind::error; }
    friend bool operator==(Symbol a, Symbol b) { return a.id == b.id; }
    friend bool operator<(Symbol a, Symbol b) { return a.id < b.id; }
};

// constant + sum(coefficient * symbol), cells kept sorted by symbol. In the tableau a row is the value of
// its basic symbol; while a constraint is being added it is an expression that must equal zero.
class Row {
public:
    using Cell = std::pair<Symbol, double>;

    Row() = default;
    explicit Row(double constant) : constant(constant) {}

    double constant = 0;

    const std::vector<Cell>& cells() const { return cells_; }
    bool empty() const { return cells_.empty(); }

    double coefficient(Symbol s) const {
        auto it = find(s);
        return it != cells_.end() && it->first == s ? it->second : 0.0;
    }

    void add(Symbol s, double coefficient) {
        auto it = find(s);
        if (it != cells_.end() && it->first == s) {
            it->second += coefficient;
            if (nearZero(it->second)) cells_.erase(it);
        } else if (!nearZero(coefficient)) {
            cells_.insert(it, {s, coefficient});
        }
    }

    // this += factor * other
    void add(const Row& other, double factor) {
        constant += other.constant * factor;
        std::vector<Cell> merged;
        merged.reserve(cells_.size() + other.cells_.size());
        auto a = cells_.begin();
        auto b = other.cells_.begin();
        while (a != cells_.end() || b != other.cells_.end()) {
            if (b == other.cells_.end() || (a != cells_.end() && a->first < b->first)) {
                merged.push_back(*a++);
            } else if (a == cells_.end() || b->first < a->first) {
                double c = b->second * factor;
                if (!nearZero(c)) merged.emplace_back(b->first, c);
                ++b;
            } else {
                double c = a->second + b->second * factor;
                if (!nearZero(c)) merged.emplace_back(a->first, c);
                ++a;
                ++b;
            }
        }
        cells_.swap(merged);
    }

    void remove(Symbol s) {
        auto it = find(s);
        if (it != cells_.end() && it->first == s) cells_.erase(it);
    }

    void negate() {
        constant = -constant;
        for (Cell& c : cells_) c.second = -c.second;
    }

    // From 0 = this, the value of `s` (whose coefficient is not zero).
    void solveFor(Symbol s) {
        double factor = -1.0 / coefficient(s);
        remove(s);
        constant *= factor;
        for (Cell& c : cells_) c.second *= factor;
    }

    // From basic = this, the value of `entering` (which appears in the row), basic now a parameter.
    void solveFor(Symbol basic, Symbol entering) {
        add(basic, -1.0);
        solveFor(entering);
    }

    // Replaces `s` by `row`; false when `s` does not appear.
    bool substitute(Symbol s, const Row& row) {
        auto it = find(s);
        if (it == cells_.end() || !(it->first == s)) return false;
        double c = it->second;
        cells_.erase(it);
        add(row, c);
        return true;
    }

private:
    std::vector<Cell>::iterator find(Symbol s) {
        return std::lower_bound(cells_.begin(), cells_.end(), s,
                                [](const Cell& c, Symbol key) { return c.first < key; });
    }
    std::vector<Cell>::const_iterator find(Symbol s) const {
        return std::lower_bound(cells_.begin(), cells_.end(), s,
                                [](const Cell& c, Symbol key) { return c.first < key; });
    }

    std::vector<Cell> cells_;
};

// The solver's own symbols of one constraint: the marker that identifies its row (slack, dummy, or the
// positive error of a non-required equation), and the second error symbol, if any.
struct Tag {
    Symbol marker;
    Symbol other;
};

// The errors of the constraints of one priority, to be minimised after every higher priority.
struct Level {
    double priority = 0;
    Row row;
    int constraints = 0;
};

// Objectives are compared level by level, highest priority first.
using Objective = std::vector<Level>;

struct Held {
    Constraint constraint;
    Tag tag;
    double constant = 0;  // the expression's constant, as changed in place
};

struct VariableEntry {
    Variable variable;
    Symbol symbol;
    int uses = 0;
};

struct EditEntry {
    Constraint constraint;
    double value = 0;
};

SolverResult failure(SolverError error, std::string message, std::vector<Variable> variables = {}) {
    return SolverResult{error, std::move(message), std::move(variables)};
}

std::string withVariables(const Constraint& c) {
    std::string names;
    for (const Variable& v : c.expression().variables()) names += (names.empty() ? "" : ", ") + v.label();
    return c.description() + (names.empty() ? std::string(" (no variables)") : " (variables: " + names + ")");
}

// Lexicographic "a < b" with rounding tolerance.
bool lexLess(const std::vector<double>& a, const std::vector<double>& b) {
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (a[k] < b[k] - kEpsilon) return true;
        if (a[k] > b[k] + kEpsilon) return false;
    }
    return false;
}

// Far beyond what a tableau of this size needs; stops a loop that rounding might keep alive.
constexpr int kMaxPivots = 100000;

}  // namespace

class Solver::Impl {
public:
    SolverResult add(const Constraint& c) {
        if (!c.expression().finite())
            return failure(SolverError::nonFinite, "constraint has a non-finite number: " + withVariables(c),
                           c.expression().variables());
        if (!(c.priority() > 0 && c.priority() <= priority::required))
            return failure(SolverError::badPriority, "constraint priority must be in (0, 1000]: " + withVariables(c),
                           c.expression().variables());
        if (held_.count(c.id()))
            return failure(SolverError::duplicateConstraint, "constraint is already in the solver: " + withVariables(c),
                           c.expression().variables());
        return addChecked(c);
    }

    SolverResult remove(const Constraint& c) {
        if (!held_.count(c.id()))
            return failure(SolverError::unknownConstraint, "constraint is not in the solver: " + withVariables(c),
                           c.expression().variables());
        return removeChecked(c);
    }

    bool has(const Constraint& c) const { return held_.count(c.id()) != 0; }

    double constantOf(const Constraint& c) const {
        auto it = held_.find(c.id());
        return it == held_.end() ? 0.0 : it->second.constant;
    }

    SolverResult changeConstant(const Constraint& c, double constant) {
        if (!std::isfinite(constant))
            return failure(SolverError::nonFinite, "new constant is not finite for " + withVariables(c),
                           c.expression().variables());
        auto held = held_.find(c.id());
        if (held == held_.end())
            return failure(SolverError::unknownConstraint, "constraint is not in the solver: " + withVariables(c),
                           c.expression().variables());
        double delta = constant - held->second.constant;
        if (delta == 0) return {};
        const Tag tag = held->second.tag;
        // The marker's coefficient in the constraint's own equation (see makeRow).
        double m = c.relation() == Relation::equal ? (c.required() ? 1.0 : -1.0)
                                                   : (c.relation() == Relation::lessOrEqual ? 1.0 : -1.0);
        if (shiftMarker(tag.marker, delta / m) && dualOptimize()) {
            held->second.constant = constant;
            return {};
        }
        // Contradicts the required constraints: back to the old constant, which was feasible from this
        // (still optimal) basis, so the dual simplex finds it again.
        infeasible_.clear();
        shiftMarker(tag.marker, -delta / m);
        for (const auto& [basic, row] : rows_)
            if (!basic.external() && row.constant < 0) infeasible_.push_back(basic);
        if (!dualOptimize())
            return failure(SolverError::internal, "the solver could not restore " + withVariables(c),
                           c.expression().variables());
        return failure(SolverError::unsatisfiable,
                       "required constraint cannot hold with the new constant together with the required "
                       "constraints held: " +
                           withVariables(c),
                       c.expression().variables());
    }

    SolverResult addEditVariable(const Variable& v, double priority) {
        if (edits_.count(v.id()))
            return failure(SolverError::duplicateEditVariable, "variable is already edited: " + v.label(), {v});
        if (!(priority > 0 && priority < priority::required))
            return failure(SolverError::badPriority,
                           "edit priority must be in (0, 1000) (an edit cannot be required): " + v.label(), {v});
        double start = value(v);
        Constraint c(Expression(v) - start, Relation::equal, priority);
        SolverResult r = addChecked(c);
        if (r) edits_.emplace(v.id(), EditEntry{c, start});
        return r;
    }

    SolverResult removeEditVariable(const Variable& v) {
        auto it = edits_.find(v.id());
        if (it == edits_.end())
            return failure(SolverError::unknownEditVariable, "variable is not edited: " + v.label(), {v});
        SolverResult r = removeChecked(it->second.constraint);
        if (r) edits_.erase(it);
        return r;
    }

    bool hasEditVariable(const Variable& v) const { return edits_.count(v.id()) != 0; }

    // The edit constraint reads v - value = plus - minus. Moving `value` by delta is the same system with
    // plus (or minus) shifted by delta, so only the rows holding those symbols change; the restricted ones
    // that turn negative are repaired by the dual simplex.
    SolverResult suggestValue(const Variable& v, double value) {
        if (!std::isfinite(value))
            return failure(SolverError::nonFinite, "suggested value is not finite for " + v.label(), {v});
        auto it = edits_.find(v.id());
        if (it == edits_.end())
            return failure(SolverError::unknownEditVariable, "variable is not edited: " + v.label(), {v});
        double delta = value - it->second.value;
        it->second.value = value;
        const Tag tag = held_.at(it->second.constraint.id()).tag;
        if (auto row = rows_.find(tag.marker); row != rows_.end()) {
            row->second.constant -= delta;
            if (row->second.constant < 0) infeasible_.push_back(tag.marker);
        } else if (auto minus = rows_.find(tag.other); minus != rows_.end()) {
            minus->second.constant += delta;
            if (minus->second.constant < 0) infeasible_.push_back(tag.other);
        } else {
            for (auto& [basic, r] : rows_) {
                double c = r.coefficient(tag.marker);
                if (c == 0) continue;
                r.constant += c * delta;
                if (!basic.external() && r.constant < 0) infeasible_.push_back(basic);
            }
        }
        if (!dualOptimize())
            return failure(SolverError::internal,
                           "the solver could not re-solve after a suggested value for " + v.label(), {v});
        return {};
    }

    double value(const Variable& v) const {
        auto entry = variables_.find(v.id());
        if (entry == variables_.end()) return 0;
        auto row = rows_.find(entry->second.symbol);
        return row == rows_.end() ? 0.0 : row->second.constant;
    }

private:
    // The constraint's equation with its constant moved is the old one with marker = marker' + shift: rows
    // that hold the marker move by coefficient * shift (its own row, if basic, by -shift). Restricted rows
    // that turn negative wait for the dual simplex; false when a required equation (a dummy's row) no
    // longer holds.
    bool shiftMarker(Symbol marker, double shift) {
        bool ok = true;
        auto moved = [&](Symbol basic, const Row& r) {
            if (basic.dummy()) {
                if (!nearZero(r.constant)) ok = false;
            } else if (!basic.external() && r.constant < 0) {
                infeasible_.push_back(basic);
            }
        };
        if (auto own = rows_.find(marker); own != rows_.end()) {
            own->second.constant -= shift;
            moved(marker, own->second);
        }
        for (auto& [basic, r] : rows_) {
            double a = r.coefficient(marker);
            if (a == 0) continue;
            r.constant += a * shift;
            moved(basic, r);
        }
        for (Level& l : objective_) l.row.constant += l.row.coefficient(marker) * shift;
        return ok;
    }

    SolverResult addChecked(const Constraint& c) {
        retainVariables(c);
        Tag tag;
        Row row = makeRow(c, tag);
        Symbol subject = chooseSubject(row, tag);
        if (!subject.valid() && allDummies(row)) {
            // A required equation implied by (or contradicting) the required equations held.
            if (!nearZero(row.constant)) {
                releaseVariables(c);
                return unsatisfiable(c);
            }
            subject = tag.marker;
        }
        if (subject.valid()) {
            if (!c.required()) addErrors(c.priority(), tag);
            row.solveFor(subject);
            substitute(subject, row);
            rows_[subject] = std::move(row);
        } else if (!addWithArtificial(row, tag)) {
            releaseVariables(c);
            return unsatisfiable(c);
        }
        held_.emplace(c.id(), Held{c, tag, c.expression().constant()});
        if (!optimize(objective_))
            return failure(SolverError::internal, "the solver could not optimise after adding " + withVariables(c),
                           c.expression().variables());
        return {};
    }

    SolverResult removeChecked(const Constraint& c) {
        auto held = held_.find(c.id());
        const Tag tag = held->second.tag;
        held_.erase(held);
        if (!c.required()) removeErrors(c.priority(), tag);
        if (auto row = rows_.find(tag.marker); row != rows_.end()) {
            rows_.erase(row);
        } else {
            Symbol leaving = markerLeavingRow(tag.marker);
            if (leaving.valid()) {
                pivot(tag.marker, leaving);
                rows_.erase(tag.marker);
            }
            // No row holds the marker: the constraint's equation already left the tableau with it.
        }
        releaseVariables(c);
        if (!optimize(objective_))
            return failure(SolverError::internal, "the solver could not optimise after removing " + withVariables(c),
                           c.expression().variables());
        return {};
    }

    SolverResult unsatisfiable(const Constraint& c) {
        return failure(
            SolverError::unsatisfiable,
            "required constraint cannot be satisfied together with the required constraints held: " + withVariables(c),
            c.expression().variables());
    }

    Symbol newSymbol(SymbolKind kind) { return Symbol{++lastSymbol_, kind}; }

    void retainVariables(const Constraint& c) {
        for (const Term& t : c.expression().terms()) {
            auto [it, inserted] = variables_.try_emplace(t.variable.id(), VariableEntry{t.variable, {}, 0});
            if (inserted) it->second.symbol = newSymbol(SymbolKind::external);
        }
        for (const Variable& v : c.expression().variables()) ++variables_.at(v.id()).uses;
    }

    // A variable no held constraint mentions has left every row (rows are combinations of the held
    // constraints); what rounding may have left of it goes too.
    void releaseVariables(const Constraint& c) {
        for (const Variable& v : c.expression().variables()) {
            auto it = variables_.find(v.id());
            if (--it->second.uses > 0) continue;
            Symbol s = it->second.symbol;
            rows_.erase(s);
            for (auto& [basic, row] : rows_) row.remove(s);
            for (Level& level : objective_) level.row.remove(s);
            variables_.erase(it);
        }
    }

    // The constraint as "row = 0" over the parameters of the tableau, with its slack, error or dummy
    // symbols; the constant is made non-negative.
    Row makeRow(const Constraint& c, Tag& tag) {
        Row row(c.expression().constant());
        for (const Term& t : c.expression().terms()) {
            if (nearZero(t.coefficient)) continue;
            Symbol s = variables_.at(t.variable.id()).symbol;
            if (auto basic = rows_.find(s); basic != rows_.end())
                row.add(basic->second, t.coefficient);
            else
                row.add(s, t.coefficient);
        }
        if (c.relation() == Relation::equal) {
            if (c.required()) {
                tag.marker = newSymbol(SymbolKind::dummy);
                row.add(tag.marker, 1.0);
            } else {
                // expression = plus - minus
                tag.marker = newSymbol(SymbolKind::error);
                tag.other = newSymbol(SymbolKind::error);
                row.add(tag.marker, -1.0);
                row.add(tag.other, 1.0);
            }
        } else {
            // expression <= 0: expression + slack = 0 (+ error when it may be missed); >= mirrors it.
            double sign = c.relation() == Relation::lessOrEqual ? 1.0 : -1.0;
            tag.marker = newSymbol(SymbolKind::slack);
            row.add(tag.marker, sign);
            if (!c.required()) {
                tag.other = newSymbol(SymbolKind::error);
                row.add(tag.other, -sign);
            }
        }
        if (row.constant < 0) row.negate();
        return row;
    }

    // A variable if the row has one; else a new slack or error symbol that can take the row's value
    // without going negative; else none.
    static Symbol chooseSubject(const Row& row, const Tag& tag) {
        for (const auto& [s, c] : row.cells())
            if (s.external()) return s;
        if (tag.marker.pivotable() && row.coefficient(tag.marker) < 0) return tag.marker;
        if (tag.other.valid() && tag.other.pivotable() && row.coefficient(tag.other) < 0) return tag.other;
        return {};
    }

    static bool allDummies(const Row& row) {
        return std::all_of(row.cells().begin(), row.cells().end(), [](const Row::Cell& c) { return c.first.dummy(); });
    }

    Level& level(double priority) {
        auto it =
            std::find_if(objective_.begin(), objective_.end(), [&](const Level& l) { return l.priority <= priority; });
        if (it == objective_.end() || it->priority != priority) it = objective_.insert(it, Level{priority, Row(), 0});
        return *it;
    }

    void addErrors(double priority, const Tag& tag) {
        Level& l = level(priority);
        ++l.constraints;
        for (Symbol s : {tag.marker, tag.other})
            if (s.valid() && s.kind == SymbolKind::error) l.row.add(s, 1.0);
    }

    void removeErrors(double priority, const Tag& tag) {
        auto it =
            std::find_if(objective_.begin(), objective_.end(), [&](const Level& l) { return l.priority == priority; });
        if (it == objective_.end()) return;
        for (Symbol s : {tag.marker, tag.other}) {
            if (!s.valid() || s.kind != SymbolKind::error) continue;
            if (auto row = rows_.find(s); row != rows_.end())
                it->row.add(row->second, -1.0);
            else
                it->row.add(s, -1.0);
        }
        if (--it->constraints == 0) objective_.erase(it);
    }

    // A required constraint without an easy subject: its row gets a temporary basic symbol whose value is
    // minimised; the constraint can hold exactly when that minimum is zero. On failure every row and the
    // objective are put back as they were.
    bool addWithArtificial(const Row& row, const Tag& tag) {
        std::map<Symbol, std::optional<Row>> saved;
        const Objective savedObjective = objective_;
        const std::size_t savedInfeasible = infeasible_.size();
        journal_ = &saved;

        Symbol art = newSymbol(SymbolKind::slack);
        touch(art);
        rows_[art] = row;
        Objective artObjective{Level{priority::required, row, 1}};
        artificial_ = &artObjective.front().row;
        bool success = optimize(artObjective) && nearZero(artObjective.front().row.constant);
        artificial_ = nullptr;

        if (success) {
            if (auto it = rows_.find(art); it != rows_.end()) {
                // Basic at zero: swap it for a symbol of its row before it goes.
                touch(art);
                Row r = std::move(it->second);
                rows_.erase(it);
                if (!r.empty()) {
                    Symbol entering = pivotableIn(r);
                    if (!entering.valid())
                        entering = r.coefficient(tag.marker) != 0 ? tag.marker : r.cells().front().first;
                    r.solveFor(art, entering);
                    substitute(entering, r);
                    touch(entering);
                    rows_[entering] = std::move(r);
                }
            }
            for (auto& [basic, r] : rows_) {
                if (r.coefficient(art) == 0) continue;
                touch(basic);
                r.remove(art);
            }
            for (Level& l : objective_) l.row.remove(art);
        }

        journal_ = nullptr;
        if (!success) {
            for (auto& [basic, original] : saved) {
                if (original)
                    rows_[basic] = std::move(*original);
                else
                    rows_.erase(basic);
            }
            objective_ = savedObjective;
            infeasible_.resize(savedInfeasible);
        }
        return success;
    }

    static Symbol pivotableIn(const Row& row) {
        for (const auto& [s, c] : row.cells())
            if (s.pivotable()) return s;
        return {};
    }

    // Records a row before its first change while an artificial variable is being tried.
    void touch(Symbol basic) {
        if (!journal_ || journal_->count(basic)) return;
        auto it = rows_.find(basic);
        journal_->emplace(basic, it == rows_.end() ? std::nullopt : std::optional<Row>(it->second));
    }

    // Replaces `s` by `row` everywhere: rows, the objective, and the artificial objective being minimised.
    void substitute(Symbol s, const Row& row) {
        for (auto& [basic, r] : rows_) {
            if (r.coefficient(s) == 0) continue;
            touch(basic);
            r.substitute(s, row);
            if (!basic.external() && r.constant < 0) infeasible_.push_back(basic);
        }
        for (Level& l : objective_) l.row.substitute(s, row);
        if (artificial_) artificial_->substitute(s, row);
    }

    void pivot(Symbol entering, Symbol leaving) {
        touch(leaving);
        auto it = rows_.find(leaving);
        Row row = std::move(it->second);
        rows_.erase(it);
        row.solveFor(leaving, entering);
        substitute(entering, row);
        touch(entering);
        rows_[entering] = std::move(row);
    }

    // Primal simplex on a lexicographic objective, Bland's rule (lowest symbol first) against cycling.
    bool optimize(Objective& objective) {
        for (int n = 0; n < kMaxPivots; ++n) {
            Symbol entering = enteringSymbol(objective);
            if (!entering.valid()) return true;
            Symbol leaving;
            double best = std::numeric_limits<double>::infinity();
            for (const auto& [basic, row] : rows_) {
                if (basic.external()) continue;
                double c = row.coefficient(entering);
                if (c >= 0) continue;
                double ratio = std::max(row.constant, 0.0) / -c;
                if (ratio < best) {
                    best = ratio;
                    leaving = basic;
                }
            }
            // The objective is bounded below by zero, so a row always limits the entering symbol.
            if (!leaving.valid()) return false;
            pivot(entering, leaving);
        }
        return false;
    }

    // The lowest symbol whose first non-zero objective coefficient (highest level first) is negative.
    static Symbol enteringSymbol(const Objective& objective) {
        if (objective.size() == 1) {
            for (const auto& [s, c] : objective.front().row.cells())
                if (c < 0 && s.pivotable()) return s;
            return {};
        }
        std::map<Symbol, double> leading;
        for (const Level& l : objective)
            for (const auto& [s, c] : l.row.cells()) leading.emplace(s, c);
        for (const auto& [s, c] : leading)
            if (c < 0 && s.pivotable()) return s;
        return {};
    }

    // Dual simplex: repairs rows made negative by a suggested value while the objective stays optimal.
    bool dualOptimize() {
        for (int n = 0; !infeasible_.empty(); ++n) {
            if (n >= kMaxPivots) return false;
            Symbol leaving = infeasible_.back();
            infeasible_.pop_back();
            auto it = rows_.find(leaving);
            if (it == rows_.end() || it->second.constant >= 0) continue;
            Symbol entering = dualEnteringSymbol(it->second);
            if (!entering.valid()) {
                if (it->second.constant > -kEpsilon) continue;  // rounding, not a real violation
                return false;
            }
            pivot(entering, leaving);
        }
        return true;
    }

    // Among the row's symbols that raise it, the one whose objective costs per unit are lowest.
    Symbol dualEnteringSymbol(const Row& row) const {
        Symbol best;
        std::vector<double> bestRatio, ratio(objective_.size());
        for (const auto& [s, c] : row.cells()) {
            if (c <= 0 || !s.pivotable()) continue;
            for (std::size_t k = 0; k < objective_.size(); ++k) ratio[k] = objective_[k].row.coefficient(s) / c;
            if (!best.valid() || lexLess(ratio, bestRatio)) {
                best = s;
                bestRatio = ratio;
            }
        }
        return best;
    }

    // Where the marker of a constraint being removed enters the basis so that every other row stays
    // feasible: a dummy's row (a redundant required equation: the marker must stay zero), else the restricted
    // row it limits most, else any restricted row, else a variable's row.
    Symbol markerLeavingRow(Symbol marker) const {
        double negativeRatio = std::numeric_limits<double>::infinity();
        double positiveRatio = negativeRatio;
        Symbol negative, positive, unrestricted;
        for (const auto& [basic, row] : rows_) {
            double c = row.coefficient(marker);
            if (c == 0) continue;
            if (basic.dummy()) return basic;
            if (basic.external()) {
                if (!unrestricted.valid()) unrestricted = basic;
            } else if (c < 0) {
                double ratio = -row.constant / c;
                if (ratio < negativeRatio) {
                    negativeRatio = ratio;
                    negative = basic;
                }
            } else {
                double ratio = row.constant / c;
                if (ratio < positiveRatio) {
                    positiveRatio = ratio;
                    positive = basic;
                }
            }
        }
        return negative.valid() ? negative : positive.valid() ? positive : unrestricted;
    }

    std::map<Symbol, Row> rows_;
    Objective objective_;
    std::vector<Symbol> infeasible_;
    std::map<std::uint64_t, Held> held_;
    std::map<std::uint64_t, VariableEntry> variables_;
    std::map<std::uint64_t, EditEntry> edits_;
    std::uint64_t lastSymbol_ = 0;
    Row* artificial_ = nullptr;
    std::map<Symbol, std::optional<Row>>* journal_ = nullptr;
};

Solver::Solver() : impl_(std::make_unique<Impl>()) {}
Solver::~Solver() = default;
Solver::Solver(Solver&&) noexcept = default;
Solver& Solver::operator=(Solver&&) noexcept = default;

SolverResult Solver::add(const Constraint& constraint) { return impl_->add(constraint); }
SolverResult Solver::remove(const Constraint& constraint) { return impl_->remove(constraint); }
bool Solver::has(const Constraint& constraint) const { return impl_->has(constraint); }
SolverResult Solver::changeConstant(const Constraint& constraint, double constant) {
    return impl_->changeConstant(constraint, constant);
}
double Solver::constantOf(const Constraint& constraint) const { return impl_->constantOf(constraint); }
SolverResult Solver::addEditVariable(const Variable& variable, double priority) {
    return impl_->addEditVariable(variable, priority);
}
SolverResult Solver::removeEditVariable(const Variable& variable) { return impl_->removeEditVariable(variable); }
bool Solver::hasEditVariable(const Variable& variable) const { return impl_->hasEditVariable(variable); }
SolverResult Solver::suggestValue(const Variable& variable, double value) {
    return impl_->suggestValue(variable, value);
}
double Solver::value(const Variable& variable) const { return impl_->value(variable); }
void Solver::reset() { impl_ = std::make_unique<Impl>(); }

}  // namespace plat::layout
