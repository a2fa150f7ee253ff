// Random small systems, solved by the solver and by GLPK: every required constraint holds, and the errors
// the solver leaves at each priority are the least possible once the higher priorities are at their least.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "glpk_reference.h"
#include "platform/layout/solver.h"

namespace lay = plat::layout;
using layout_reference::LpConstraint;

namespace {

// Used as it stands for required constraints. For the error sums it is multiplied by 1 + the
// reference error, so large sums get a proportionally wider margin.
constexpr double kDifferentialTolerance = 1e-6;

// Builds "sum of coefficient * variable + constant, compared with 0". The indices in the terms
// refer to positions in vars, the same numbering the reference solver gets.
lay::Constraint toConstraint(const LpConstraint& c, const std::vector<lay::Variable>& vars) {
    lay::Expression e(c.constant);
    for (const auto& [index, coefficient] : c.terms)
        e += lay::Expression(vars[static_cast<std::size_t>(index)], coefficient);
    return lay::Constraint(e, c.relation, c.priority);
}

std::string describe(const LpConstraint& c) {
    std::string out;
    for (const auto& [index, coefficient] : c.terms)
        out += std::to_string(coefficient) + "*x" + std::to_string(index) + " ";
    out += "+ " + std::to_string(c.constant);
    out += c.relation == lay::Relation::equal ? " == 0" : c.relation == lay::Relation::lessOrEqual ? " <= 0" : " >= 0";
    return out + " @" + std::to_string(c.priority);
}

// Drives one solver through a random series of changes and keeps its own record of what the solver
// should hold. After each stage check() hands that record to GLPK, so held_ and edits_ must be
// updated with every change the solver accepts; otherwise the two sides would solve different
// problems.
class RandomSystem {
public:
    // Each random choice is drawn from this one generator, so a seed repeats a whole run. Adding
    // or reordering a draw changes the systems that follow from it.
    explicit RandomSystem(unsigned seed) : rng_(seed) {
        int n = pick(3, 8);
        for (int i = 0; i < n; ++i) vars_.emplace_back("x" + std::to_string(i));
    }

    // Counts refused additions, and the next field refused constant changes; the test reads both
    // after run().
    int refused = 0;
    int refusedChanges = 0;

    // The stages build on each other: add, edit, change constants, remove, then change the smaller
    // system once more. Failed ASSERTs return from here, and one run() is meant per object.
    void run() {
        // With 5 variables this is 5 to 13 constraints, enough to overdetermine some systems and
        // leave others loose.
        const int count = pick(static_cast<int>(vars_.size()), 2 * static_cast<int>(vars_.size()) + 3);
        for (int i = 0; i < count; ++i) {
            // Now and then the same relation again as a new constraint: redundant, or a conflict if a copy
            // of a non-required one comes back required.
            if (!held_.empty() && pick(0, 9) == 0) {
                // Copied by value, because add() may append to held_ and move its elements.
                LpConstraint copy = held_[static_cast<std::size_t>(pick(0, static_cast<int>(held_.size()) - 1))].spec;
                copy.priority = pickPriority();
                add(copy);
            } else {
                add(randomConstraint());
            }
            // add() records failures without stopping, so the run ends here before later stages
            // pile up more of them.
            if (::testing::Test::HasFailure()) return;
        }
        check("after adding");

        // Edits on one or two variables, each suggested a few values.
        const int editCount = pick(1, 2);
        for (int e = 0; e < editCount; ++e) {
            int var = pick(0, static_cast<int>(vars_.size()) - 1);
            // The second round may pick the variable of the first, which already has an edit.
            if (solver_.hasEditVariable(vars_[static_cast<std::size_t>(var)])) continue;
            const double priorities[] = {999, 500, 250};
            double priority = priorities[pick(0, 2)];
            // Recorded as the edit's target: check() below then requires that adding an edit
            // variable alone pulls towards the value the variable has now.
            double start = solver_.value(vars_[static_cast<std::size_t>(var)]);
            ASSERT_TRUE(solver_.addEditVariable(vars_[static_cast<std::size_t>(var)], priority));
            edits_.push_back({var, priority, start});
            check("after adding an edit variable");
        }
        for (int step = 0; step < 3; ++step) {
            for (Edit& e : edits_) {
                // Halves from -60 to 60. Both edits get their values before the check, so it sees
                // them combined.
                e.value = pick(-120, 120) / 2.0;
                ASSERT_TRUE(solver_.suggestValue(vars_[static_cast<std::size_t>(e.var)], e.value));
            }
            check("after suggesting values");
        }

        // Change the constants of a few constraints in place: the solution must be the optimum of the changed
        // system, and a refusal must leave the old constant held and be a true contradiction.
        for (int step = 0; step < 4 && !held_.empty(); ++step) {
            // The reference stays valid because this loop never adds to or removes from held_.
            Held& h = held_[static_cast<std::size_t>(pick(0, static_cast<int>(held_.size()) - 1))];
            LpConstraint changed = h.spec;
            changed.constant = pick(-40, 40);
            lay::SolverResult r = solver_.changeConstant(h.constraint, changed.constant);
            if (r) {
                // Only an accepted change enters the record; after a refusal the spec keeps the
                // old constant, as the solver must.
                h.spec = changed;
                EXPECT_EQ(solver_.constantOf(h.constraint), changed.constant);
            } else {
                ++refusedChanges;
                EXPECT_EQ(r.error, lay::SolverError::unsatisfiable) << describe(changed) << ": " << r.message;
                EXPECT_GE(changed.priority, lay::priority::required) << "only a required constraint can be refused";
                EXPECT_EQ(solver_.constantOf(h.constraint), h.spec.constant);
                std::vector<LpConstraint> withIt;
                // The constraint being changed is left out by address, not by content, since an
                // equal copy may be held as well. Its changed form is added in its place, and the
                // reference must find the whole set infeasible.
                for (const Held& other : held_)
                    if (&other != &h && other.spec.priority >= lay::priority::required) withIt.push_back(other.spec);
                withIt.push_back(changed);
                EXPECT_FALSE(layout_reference::solveLexicographic(static_cast<int>(vars_.size()), withIt).feasible)
                    << "refused although the required constraints allow it: " << describe(changed);
            }
            check("after changing a constant");
        }

        // Remove about a third of the constraints, one by one.
        std::vector<lay::Constraint> removed;
        int removals = static_cast<int>(held_.size()) / 3;
        for (int r = 0; r < removals && !held_.empty(); ++r) {
            std::size_t at = static_cast<std::size_t>(pick(0, static_cast<int>(held_.size()) - 1));
            ASSERT_TRUE(solver_.remove(held_[at].constraint)) << describe(held_[at].spec);
            // Kept before the erase so that one of them can be removed a second time below.
            removed.push_back(held_[at].constraint);
            held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(at));
            check("after removing a constraint");
        }
        if (!removed.empty()) {
            // A refused removal must leave the solution untouched, hence the exact comparison of
            // doubles.
            std::vector<double> before = values();
            EXPECT_EQ(solver_.remove(removed.front()).error, lay::SolverError::unknownConstraint);
            EXPECT_EQ(values(), before);
        }
        // One more suggestion and one more constraint on the smaller system.
        for (Edit& e : edits_) {
            e.value += 7;
            ASSERT_TRUE(solver_.suggestValue(vars_[static_cast<std::size_t>(e.var)], e.value));
        }
        add(randomConstraint());
        check("after the last changes");
    }

private:
    // spec is the plain form for the reference and follows accepted constant changes. constraint
    // is the object given to the solver and is never replaced here; it identifies the entry in
    // later calls.
    struct Held {
        LpConstraint spec;
        lay::Constraint constraint;
    };
    struct Edit {
        int var;
        double priority;
        double value;
    };

    // Both ends are included, so callers subtract 1 from a size when picking an index.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    // Four of the eleven entries are 1000, which makes contradictions frequent enough to test
    // refusals. Close pairs such as 751 and 750 check that even neighbouring levels are kept
    // strictly apart.
    double pickPriority() {
        const double priorities[] = {1000, 1000, 1000, 1000, 999, 751, 750, 251, 250, 50, 1};
        return priorities[pick(0, static_cast<int>(std::size(priorities)) - 1)];
    }

    LpConstraint randomConstraint() {
        const double coefficients[] = {-2, -1, -0.5, 0.5, 1, 2, 3};
        LpConstraint c;
        std::vector<int> order(vars_.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
        // Taking the first entries of a shuffled list gives distinct variables within one
        // constraint. Up to three are taken, which fits because a system has at least three.
        std::shuffle(order.begin(), order.end(), rng_);
        int terms = pick(1, 3);
        for (int t = 0; t < terms; ++t)
            c.terms.emplace_back(order[static_cast<std::size_t>(t)], coefficients[pick(0, 6)]);
        c.constant = pick(-40, 40);
        // Relies on the relation values being 0, 1 and 2.
        c.relation = static_cast<lay::Relation>(pick(0, 2));
        c.priority = pickPriority();
        return c;
    }

    std::vector<double> values() const {
        std::vector<double> out;
        for (const lay::Variable& v : vars_) out.push_back(solver_.value(v));
        return out;
    }

    // The record as a problem for GLPK. An edit becomes an equality at its priority: a target of
    // 12.5 turns into x - 12.5 = 0. Feasibility questions need the required constraints alone, so
    // edits are left out then.
    std::vector<LpConstraint> program(bool requiredOnly) const {
        std::vector<LpConstraint> out;
        for (const Held& h : held_)
            if (!requiredOnly || h.spec.priority >= lay::priority::required) out.push_back(h.spec);
        if (!requiredOnly)
            for (const Edit& e : edits_)
                out.push_back(LpConstraint{{{e.var, 1.0}}, -e.value, lay::Relation::equal, e.priority});
        return out;
    }

    void add(const LpConstraint& spec) {
        lay::Constraint c = toConstraint(spec, vars_);
        // Taken before the attempt, to prove that a refusal leaves each value exactly as it was.
        std::vector<double> before = values();
        lay::SolverResult r = solver_.add(c);
        if (r) {
            held_.push_back({spec, c});
            return;
        }
        ++refused;
        EXPECT_EQ(r.error, lay::SolverError::unsatisfiable) << describe(spec) << ": " << r.message;
        EXPECT_GE(spec.priority, lay::priority::required) << "only a required constraint can be refused";
        EXPECT_EQ(values(), before) << "a refused constraint changed the solution: " << describe(spec);
        EXPECT_FALSE(solver_.has(c));
        // It must truly contradict the required constraints held.
        std::vector<LpConstraint> withIt = program(true);
        withIt.push_back(spec);
        EXPECT_FALSE(layout_reference::solveLexicographic(static_cast<int>(vars_.size()), withIt).feasible)
            << "refused although the required constraints allow it: " << describe(spec);
    }

    // Compares error sums rather than variable values, because several solutions can be equally
    // good and the two solvers may settle on different ones.
    void check(const char* stage) {
        SCOPED_TRACE(stage);
        const std::vector<LpConstraint> lp = program(false);
        layout_reference::LpSolution best = layout_reference::solveLexicographic(static_cast<int>(vars_.size()), lp);
        ASSERT_TRUE(best.feasible) << "the required constraints held cannot all hold";
        const std::vector<double> ours = values();
        std::vector<double> errors(best.priorities.size(), 0);
        for (const LpConstraint& c : lp) {
            double error = layout_reference::constraintError(c, ours);
            if (c.priority >= lay::priority::required) {
                EXPECT_LE(error, kDifferentialTolerance) << "required constraint broken: " << describe(c);
                continue;
            }
            auto at = std::find(best.priorities.begin(), best.priorities.end(), c.priority);
            // Errors of the same priority are added up, the quantity the reference minimises level
            // by level.
            errors[static_cast<std::size_t>(at - best.priorities.begin())] += error;
        }
        for (std::size_t k = 0; k < errors.size(); ++k) {
            EXPECT_NEAR(errors[k], best.errors[k], kDifferentialTolerance * (1 + best.errors[k]))
                << "error at priority " << best.priorities[k];
            // Once one level deviates, the lower ones are no longer comparable: a worse result
            // above can leave room for a smaller error below.
            if (std::fabs(errors[k] - best.errors[k]) > kDifferentialTolerance * (1 + best.errors[k])) break;
        }
    }

    std::mt19937 rng_;
    std::vector<lay::Variable> vars_;
    lay::Solver solver_;
    std::vector<Held> held_;
    std::vector<Edit> edits_;
};

TEST(SolverAgainstGlpk, RandomSystemsReachTheOptimumAtEveryPriority) {
    int refused = 0, refusedChanges = 0;
    // Each seed gets a fresh object and solver, so no state passes from one system to the next.
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomSystem system(seed);
        system.run();
        refused += system.refused;
        refusedChanges += system.refusedChanges;
        if (HasFailure()) break;  // one failing system is enough to read
    }
    // The systems must also reach the refusal path, or half of what is compared here goes untested.
    EXPECT_GT(refused, 30);
    EXPECT_GT(refusedChanges, 10);
}

}  // namespace
