/*
 * Checks the layout solver through its public calls, with expected values small enough to work out
 * by hand. The tests cover editing, strict priorities, required conflicts, rejected input,
 * constant changes and the text form of expressions. Most build a solver, add required constraints
 * plus weaker wishes that make the answer unique, and then read variable values. Where a call must
 * be refused, the values before and after are compared exactly, and later calls on the same solver
 * show whether hidden state was disturbed.
 */
#include "platform/layout/solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace lay = plat::layout;
using lay::Constraint;
using lay::Expression;
using lay::Relation;
using lay::Solver;
using lay::SolverError;
using lay::Variable;

namespace {

// Absolute slack for values that come out of a solve. Comparisons meant to show that nothing
// changed use exact equality instead.
constexpr double kTolerance = 1e-7;

// Values in the order of `vars`, so that two snapshots can be compared element by element.
std::vector<double> valuesOf(const Solver& s, const std::vector<Variable>& vars) {
    std::vector<double> out;
    for (const Variable& v : vars) out.push_back(s.value(v));
    return out;
}

// The Cassowary paper's running example: a midpoint between two ends inside a window, with weak wishes for
// where the ends stay. The two stays have different priorities so every answer below is unique.
struct Midpoint : ::testing::Test {
    // The variables must be declared before the constraints, since the member initialisers below
    // build expressions from them.
    Variable xl{"xl"}, xm{"xm"}, xr{"xr"};
    Solver solver;
    Constraint mid = xm * 2 == xl + xr;
    Constraint order = xl + 10 <= xr;
    Constraint leftBound = xl >= -10;
    Constraint rightBound = xr <= 100;
    // Both stays fit the required constraints at first, giving 90, 95, 100. When an edit makes
    // them compete, 251 beats 250, so the right end gives way first.
    Constraint stayLeft = (xl == 90) | 251;
    Constraint stayRight = (xr == 100) | 250;

    void SetUp() override {
        // The loop adds copies from the braced list, yet tests later remove constraints through
        // the members, so a copy has to count as the same constraint.
        for (const Constraint& c : {mid, order, leftBound, rightBound, stayLeft, stayRight}) ASSERT_TRUE(solver.add(c));
    }
    void expect(double l, double m, double r, const std::string& what) {
        EXPECT_NEAR(solver.value(xl), l, kTolerance) << what;
        EXPECT_NEAR(solver.value(xm), m, kTolerance) << what;
        EXPECT_NEAR(solver.value(xr), r, kTolerance) << what;
    }
};

// At 999 the edit outranks both stays but not the required constraints. For 50 the ends must sum
// to 100 and lie at least 10 apart, so the left end gets no nearer to 90 than 45 and the right end
// lands on 55.
TEST_F(Midpoint, DraggingTheMidpointMovesTheEndsWithinTheirBounds) {
    expect(90, 95, 100, "before editing");
    ASSERT_TRUE(solver.addEditVariable(xm, 999));
    expect(90, 95, 100, "an edit starts where the variable is");
    struct Case {
        double suggested, l, m, r;
    };
    // One solver through the whole table: each row re-solves from the previous one.
    const Case cases[] = {
        {50, 45, 50, 55},    // the left end keeps as close to 90 as the order allows
        {60, 55, 60, 65},    //
        {120, 90, 95, 100},  // the midpoint cannot pass (90 + 100) / 2
        {0, -5, 0, 5},       //
        {-50, -10, -5, 0},   // nor fall below (-10 + 0) / 2
        {97, 90, 95, 100},   //
        {95, 90, 95, 100},   //
        {50, 45, 50, 55},    //
    };
    // Suggestion 50 comes back as the last row after both limits have been hit, so an answer that
    // depended on the path taken would show up here.
    for (const Case& c : cases) {
        ASSERT_TRUE(solver.suggestValue(xm, c.suggested));
        expect(c.l, c.m, c.r, "suggested " + std::to_string(c.suggested));
    }
}

TEST_F(Midpoint, RemovingAndRestoringAConstraintWhileEditing) {
    ASSERT_TRUE(solver.addEditVariable(xm, 999));
    ASSERT_TRUE(solver.suggestValue(xm, 50));
    expect(45, 50, 55, "with the order");
    ASSERT_TRUE(solver.remove(order));
    // With the midpoint held at 50 the ends sum to 100. The stronger left stay takes 90, which
    // leaves 10 for the right end, now on the other side.
    expect(90, 50, 10, "the left end goes back to its stay once nothing keeps it left of the right end");
    ASSERT_TRUE(solver.suggestValue(xm, 70));
    expect(90, 70, 50, "without the order");
    // Adding the order at 90, 70, 50 starts from a solution that violates it. The edit still holds
    // 70, so the ends sum to 140 and settle 10 apart at 65 and 75.
    ASSERT_TRUE(solver.add(order));
    expect(65, 70, 75, "the order back");
    ASSERT_TRUE(solver.removeEditVariable(xm));
    expect(90, 95, 100, "the stays alone once the edit goes");
    // Without its stay the left end has no unique value, and without `mid` nothing ties the
    // midpoint. From here only the right end and the bounds on the left end can be checked.
    ASSERT_TRUE(solver.remove(stayLeft));
    ASSERT_TRUE(solver.remove(mid));
    EXPECT_NEAR(solver.value(xr), 100, kTolerance);
    EXPECT_LE(solver.value(xl) + 10, solver.value(xr) + kTolerance);
    EXPECT_GE(solver.value(xl), -10 - kTolerance);
}

TEST(SolverPriorities, AHigherPriorityWinsOverAnyNumberOfLowerOnes) {
    // A wish reads x (relation) target at a priority, repeated `copies` times.
    struct Wish {
        Relation relation;
        double target, priority;
        int copies;
    };
    struct Case {
        const char* name;
        std::vector<Wish> wishes;
        double expected;
    };
    // Between priorities numbers do not count: fifty wishes at 750 miss by 10 each, 500 in total,
    // and still lose to one at 751. Within one priority the errors add up: two wishes for 0
    // against one for 10 cost 10 at x = 0 but 20 at x = 10.
    const Case cases[] = {
        {"999 over 751 over 750",
         {{Relation::equal, 30, 750, 1}, {Relation::equal, 20, 751, 1}, {Relation::equal, 10, 999, 1}},
         10},
        {"one at 751 against fifty at 750", {{Relation::equal, 30, 750, 50}, {Relation::equal, 20, 751, 1}}, 20},
        {"one at 251 against ten at 250", {{Relation::equal, 7, 250, 10}, {Relation::equal, 5, 251, 1}}, 5},
        {"fitting size against 1", {{Relation::equal, 3, 1, 1}, {Relation::equal, 4, 50, 1}}, 4},
        {"fractional priorities keep their order", {{Relation::equal, 3, 999, 1}, {Relation::equal, 4, 999.5, 1}}, 4},
        {"one priority: two wishes outweigh one", {{Relation::equal, 0, 500, 2}, {Relation::equal, 10, 500, 1}}, 0},
        {"one priority: the other way round", {{Relation::equal, 0, 500, 1}, {Relation::equal, 10, 500, 2}}, 10},
        {"required over 999", {{Relation::equal, 0, 999, 1}, {Relation::equal, 42, 1000, 1}}, 42},
        {"upper bound at 751 over lower bound at 750",
         {{Relation::greaterOrEqual, 10, 750, 1}, {Relation::lessOrEqual, 5, 751, 1}},
         5},
        {"lower bound at 751 over upper bound at 750",
         {{Relation::greaterOrEqual, 10, 751, 1}, {Relation::lessOrEqual, 5, 750, 1}},
         10},
        {"a required bound over an equation at 999",
         {{Relation::equal, 0, 999, 1}, {Relation::greaterOrEqual, 10, 1000, 1}},
         10},
    };
    for (const Case& c : cases) {
        Solver s;
        Variable x("x");
        // Each pass constructs a new Constraint, so the copies are separate wishes. Adding one
        // object repeatedly would be refused as a duplicate.
        for (const Wish& w : c.wishes)
            for (int i = 0; i < w.copies; ++i) ASSERT_TRUE(s.add(Constraint(x - w.target, w.relation, w.priority)));
        EXPECT_NEAR(s.value(x), c.expected, kTolerance) << c.name;
    }
}

TEST(SolverPriorities, LowerPrioritiesStillDecideWhatTheHigherOnesLeaveOpen) {
    // Content hugging and compression resistance of a label in a row of fixed width.
    Solver s;
    Variable left("left"), width("width"), gap("gap");
    ASSERT_TRUE(s.add(left == 16));
    ASSERT_TRUE(s.add(left + width + gap == 300));
    ASSERT_TRUE(s.add(gap >= 8));
    ASSERT_TRUE(s.add((width >= 200) | 750));  // compression resistance
    ASSERT_TRUE(s.add((width <= 200) | 250));  // hugging
    // The equation leaves 300 - 16 = 284 for width and gap. The two wishes at 750 and 250 meet
    // only at 200, so the gap takes the other 84.
    EXPECT_NEAR(s.value(width), 200, kTolerance);
    EXPECT_NEAR(s.value(gap), 84, kTolerance);
    // A gap of 8 needs a width of 276. That breaks only the wish at 250, which 500 outranks, and
    // still satisfies the lower bound at 750.
    ASSERT_TRUE(s.add((gap == 8) | 500));  // stretches the label against its hugging
    EXPECT_NEAR(s.value(width), 276, kTolerance);
    // 600 outranks the gap's 500, so the width stops at 250 and the gap grows to 284 - 250 = 34,
    // no longer its wished 8.
    ASSERT_TRUE(s.add((width <= 250) | 600));
    EXPECT_NEAR(s.value(width), 250, kTolerance);
    EXPECT_NEAR(s.value(gap), 34, kTolerance);
}

// A required constraint that contradicts the held ones is refused, named, and leaves the solution as it
// was; a solver that never saw it agrees on everything that follows.
TEST(SolverRequired, ConflictsAreRefusedAndChangeNothing) {
    struct Case {
        const char* name;
        // Builds the held constraints and returns the conflicting one.
        Constraint (*build)(Solver&, const std::vector<Variable>&);
    };
    const Case cases[] = {
        {"bounds that cross",
         [](Solver& s, const std::vector<Variable>& v) {
             EXPECT_TRUE(s.add(v[0] >= 10));
             return Constraint(v[0] <= 5);
         }},
        {"a second value for a fixed variable",
         [](Solver& s, const std::vector<Variable>& v) {
             EXPECT_TRUE(s.add(v[0] == 10));
             return Constraint(v[0] == 11);
         }},
        {"an equation that the others contradict",
         [](Solver& s, const std::vector<Variable>& v) {
             EXPECT_TRUE(s.add(v[0] + v[1] == 10));
             EXPECT_TRUE(s.add(v[0] == 3));
             // The two held equations already give v[1] = 10 - 3 = 7.
             return Constraint(v[1] == 8);
         }},
        {"a bound that needs moving other variables first and still fails",
         [](Solver& s, const std::vector<Variable>& v) {
             EXPECT_TRUE(s.add(v[0] >= 0));
             EXPECT_TRUE(s.add(v[0] <= 3));
             // v[0] can rise to 3 at most, so v[1] reaches 13 and falls short of the 14 asked for
             // below.
             EXPECT_TRUE(s.add(v[1] == v[0] + 10));
             return Constraint(v[1] >= 14);
         }},
        {"a chain of inequalities",
         [](Solver& s, const std::vector<Variable>& v) {
             EXPECT_TRUE(s.add(v[0] + 10 <= v[1]));
             EXPECT_TRUE(s.add(v[1] + 10 <= v[2]));
             // The chain puts v[2] at 0 + 10 + 10 = 20 or more, so an upper bound of 15 cannot
             // hold.
             EXPECT_TRUE(s.add(v[0] >= 0));
             return Constraint(v[2] <= 15);
         }},
        {"a constant that is false",
         [](Solver&, const std::vector<Variable>&) { return Constraint(Expression(5) <= 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Variable> vars{Variable("a"), Variable("b"), Variable("c")};
        // Both solvers share the variables, which lets their values be compared directly. The
        // conflicting constraint built for the twin is dropped, so the twin never attempts it.
        Solver s, twin;
        Constraint conflict = c.build(s, vars);
        c.build(twin, vars);
        // Wishes that a careless failed attempt would leave unoptimised.
        for (Solver* solver : {&s, &twin}) {
            ASSERT_TRUE(solver->add((vars[0] == 1) | 250));
            ASSERT_TRUE(solver->add((vars[1] == 12) | 250));
            ASSERT_TRUE(solver->add((vars[2] == 30) | 100));
        }
        const std::vector<double> before = valuesOf(s, vars);

        lay::SolverResult r = s.add(conflict);
        EXPECT_EQ(r.error, SolverError::unsatisfiable);
        EXPECT_NE(r.message.find(conflict.description()), std::string::npos) << r.message;
        // The error must name the variables of the refused constraint, in the message and in the
        // list. The list is matched by identity, not by name. A constraint of constants alone has
        // no variables, so this loop checks nothing for it.
        for (const Variable& v : conflict.expression().variables()) {
            EXPECT_NE(r.message.find(v.name()), std::string::npos) << r.message;
            bool listed = false;
            for (const Variable& w : r.variables) listed = listed || w.sameAs(v);
            EXPECT_TRUE(listed) << v.name();
        }
        // Exact equality on purpose: a refusal has to bring back the very same values, not a
        // solution that is merely close.
        EXPECT_EQ(valuesOf(s, vars), before);
        EXPECT_FALSE(s.has(conflict));
        EXPECT_EQ(s.remove(conflict).error, SolverError::unknownConstraint);

        // Both solvers go on alike.
        for (Solver* solver : {&s, &twin}) {
            // Equal values right after the refusal do not prove equal internal state. An edit, a
            // suggestion and a further wish force both solvers to re-solve, where leftovers of the
            // failed attempt would make them differ.
            ASSERT_TRUE(solver->addEditVariable(vars[2], 999));
            ASSERT_TRUE(solver->suggestValue(vars[2], 55));
            ASSERT_TRUE(solver->add((vars[0] == 2) | 500));
        }
        for (std::size_t i = 0; i < vars.size(); ++i)
            EXPECT_NEAR(s.value(vars[i]), twin.value(vars[i]), kTolerance) << vars[i].name();
    }
}

TEST(SolverRequired, ConsistentRedundantEquationsAreHeldAndRemovedOneByOne) {
    Solver s;
    Variable x("x"), y("y");
    Constraint fixX = x == 10, fixXAgain = x == 10, sum = x + y == 16, fixY = y == 6;
    // The pulls towards 0 at priority 1 reveal what is still held: as soon as no required equation
    // fixes a variable, it drops to 0.
    ASSERT_TRUE(s.add((x == 0) | 1));
    ASSERT_TRUE(s.add((y == 0) | 1));
    // Once x == 10 and the sum are in, both the second x == 10 and y == 6 add nothing new, but
    // each must still be kept as a constraint of its own.
    for (const Constraint& c : {fixX, fixXAgain, sum, fixY}) ASSERT_TRUE(s.add(c)) << c.description();
    EXPECT_NEAR(s.value(x), 10, kTolerance);
    EXPECT_NEAR(s.value(y), 6, kTolerance);
    ASSERT_TRUE(s.remove(fixX));
    ASSERT_TRUE(s.remove(fixY));
    EXPECT_NEAR(s.value(x), 10, kTolerance) << "the copy still holds x";
    EXPECT_NEAR(s.value(y), 6, kTolerance) << "the sum still holds y";
    ASSERT_TRUE(s.remove(fixXAgain));
    // Only the sum is left. Any split of 16 between two non-negative values costs the two pulls
    // the same, so x and y are not checked one by one.
    EXPECT_NEAR(s.value(x) + s.value(y), 16, kTolerance);
    ASSERT_TRUE(s.remove(sum));
    EXPECT_NEAR(s.value(x), 0, kTolerance);
    EXPECT_NEAR(s.value(y), 0, kTolerance);
    // A leftover of the sum or of y == 6 could make this fail or shift the result.
    EXPECT_TRUE(s.add(y == 7)) << "the removed equations no longer bind";
    EXPECT_NEAR(s.value(y), 7, kTolerance);
}

// Removing one of two copies of a required equation must leave the other holding, whichever side each
// expression is written on and in whatever order the constraints came.
TEST(SolverRequired, RemovingOneCopyOfAnEquationKeepsTheOther) {
    for (bool constantOnTheLeft : {false, true}) {
        // Has to start sorted: next_permutation stops after the last arrangement in ascending
        // sequence. Five constraints give 120 orders, run for both spellings and both removals,
        // 480 solvers in all.
        int order[] = {0, 1, 2, 3, 4};
        do {
            for (int removed = 0; removed < 2; ++removed) {
                Variable a("a"), b("b"), c("c");
                // Every call makes a new constraint, so the two copies of the equation are
                // separate and can be added and removed on their own.
                auto midpoint = [&] { return constantOnTheLeft ? -37 == (a + b) / 2 : (a + b) / 2 == -37; };
                const Constraint cs[] = {midpoint(), midpoint(), -6 == -a, -7 <= c, -32 >= c + 2 * b};
                Solver s;
                for (int i : order) ASSERT_TRUE(s.add(cs[i]));
                ASSERT_TRUE(s.remove(cs[removed]));
                // The remaining copy demands a + b = -74, and a is 6, so b is -80. That leaves c
                // anywhere from -7 to -32 + 160 = 128, which is why c is only checked against its
                // bounds.
                EXPECT_NEAR(s.value(a) + s.value(b), -74, kTolerance)
                    << "order " << order[0] << order[1] << order[2] << order[3] << order[4] << ", removed " << removed
                    << (constantOnTheLeft ? ", constant on the left" : "");
                EXPECT_NEAR(s.value(a), 6, kTolerance);
                EXPECT_GE(s.value(c), -7 - kTolerance);
                EXPECT_LE(s.value(c) + 2 * s.value(b), -32 + kTolerance);
            }
        } while (std::next_permutation(std::begin(order), std::end(order)));
    }
}

TEST(SolverRequired, ConstraintsWithoutVariables) {
    struct Case {
        Constraint constraint;
        SolverError expected;
    };
    // Without variables a constraint is simply true or false. A false one is refused when
    // required, but accepted at 500, where it is a wish that stays unfulfilled.
    const Case cases[] = {
        {Expression(5) >= 3, SolverError::none},         {Expression(5) <= 3, SolverError::unsatisfiable},
        {Expression(0) == 0, SolverError::none},         {Expression(1) == 0, SolverError::unsatisfiable},
        {(Expression(1) == 0) | 500, SolverError::none},
    };
    for (const Case& c : cases) {
        Solver s;
        Variable x("x");
        // An unrelated fixed variable shows that neither accepting nor refusing a constant
        // constraint moves the rest.
        ASSERT_TRUE(s.add(x == 4));
        EXPECT_EQ(s.add(c.constraint).error, c.expected) << c.constraint.description();
        EXPECT_NEAR(s.value(x), 4, kTolerance);
        EXPECT_EQ(s.has(c.constraint), c.expected == SolverError::none);
    }
}

TEST(SolverBadInput, RefusedWithAClearErrorAndNothingChanged) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Variable x("x"), y("y");
    struct Case {
        const char* name;
        Constraint constraint;
        SolverError expected;
    };
    // Building these constraints must succeed; the error is expected from add. The priorities
    // tried lie outside the accepted range, which is above 0 and up to 1000.
    const Case cases[] = {
        {"NaN constant", x == nan, SolverError::nonFinite},
        {"infinite constant", (x <= inf) | 500, SolverError::nonFinite},
        {"coefficient divided by zero", x / 0.0 == 3, SolverError::nonFinite},
        {"NaN coefficient", x * nan >= y, SolverError::nonFinite},
        {"priority zero", (x == 3) | 0, SolverError::badPriority},
        {"negative priority", (x == 3) | -5, SolverError::badPriority},
        {"priority above required", (x == 3) | 1001, SolverError::badPriority},
        {"NaN priority", (x == 3) | nan, SolverError::badPriority},
    };
    for (const Case& c : cases) {
        Solver s;
        // The wishes cannot both hold: x takes 20 at priority 250 and the gap pushes y to 30. A
        // disturbed solver would therefore have visible values to lose.
        ASSERT_TRUE(s.add(x + 10 <= y));
        ASSERT_TRUE(s.add((x == 20) | 250));
        ASSERT_TRUE(s.add((y == 20) | 100));
        const std::vector<double> before = valuesOf(s, {x, y});
        lay::SolverResult r = s.add(c.constraint);
        EXPECT_EQ(r.error, c.expected) << c.name;
        EXPECT_FALSE(r.message.empty()) << c.name;
        EXPECT_FALSE(s.has(c.constraint)) << c.name;
        EXPECT_EQ(valuesOf(s, {x, y}), before) << c.name;
    }
}

TEST(SolverBadInput, DuplicatesAndSecondRemovals) {
    Solver s;
    Variable x("x"), y("y");
    Constraint gap = x + 10 <= y;
    Constraint wish = (x == 20) | 250;
    ASSERT_TRUE(s.add(gap));
    ASSERT_TRUE(s.add(wish));
    ASSERT_TRUE(s.add((y == 20) | 100));
    // With the gap in force x is 20 and y is 30, against its wish for 20. Once the gap is removed
    // below, y can fall back to 20.
    const std::vector<double> before = valuesOf(s, {x, y});
    EXPECT_EQ(s.add(gap).error, SolverError::duplicateConstraint);
    EXPECT_EQ(s.add(wish).error, SolverError::duplicateConstraint);
    EXPECT_EQ(valuesOf(s, {x, y}), before);

    ASSERT_TRUE(s.remove(gap)) << "the duplicate attempt did not add a second copy to remove";
    const std::vector<double> without = valuesOf(s, {x, y});
    EXPECT_NEAR(without[0], 20, kTolerance);
    EXPECT_NEAR(without[1], 20, kTolerance);
    lay::SolverResult again = s.remove(gap);
    EXPECT_EQ(again.error, SolverError::unknownConstraint);
    EXPECT_NE(again.message.find("x"), std::string::npos);
    EXPECT_EQ(valuesOf(s, {x, y}), without);
    // This is a newly built constraint, so the solver has no entry for it.
    EXPECT_EQ(s.remove(Constraint(x == 1)).error, SolverError::unknownConstraint) << "never added";
    EXPECT_TRUE(s.has(wish));
}

TEST(SolverBadInput, ConstantChangesRefusedWithAClearError) {
    Solver s;
    Variable x("x"), y("y");
    Constraint gap = x + 10 <= y;
    Constraint cap = y <= 50;
    ASSERT_TRUE(s.add(gap));
    ASSERT_TRUE(s.add(cap));
    ASSERT_TRUE(s.add((x == 20) | 250));
    const std::vector<double> before = valuesOf(s, {x, y});
    struct Case {
        const char* name;
        Constraint constraint;
        double constant;
        SolverError expected;
    };
    // The non-finite cases use a constraint the solver holds, and the unknown one uses a finite
    // constant, so each case has a single reason to be refused.
    const Case cases[] = {
        {"NaN", gap, std::numeric_limits<double>::quiet_NaN(), SolverError::nonFinite},
        {"infinite", gap, std::numeric_limits<double>::infinity(), SolverError::nonFinite},
        {"never added", Constraint(x == 1), 2, SolverError::unknownConstraint},
    };
    for (const Case& c : cases) {
        lay::SolverResult r = s.changeConstant(c.constraint, c.constant);
        EXPECT_EQ(r.error, c.expected) << c.name;
        EXPECT_FALSE(r.message.empty()) << c.name;
        EXPECT_EQ(valuesOf(s, {x, y}), before) << c.name;
    }
    // x + 10 <= y is kept as x - y + 10 <= 0, so its constant is 10 and a larger constant means a
    // wider gap.
    EXPECT_EQ(s.constantOf(gap), 10);
    // Required x == 30 makes a gap of 30 contradict the cap of 50: refused, and the gap keeps 10.
    ASSERT_TRUE(s.add(x == 30));
    // It would need y >= 30 + 30 = 60 against the cap of 50. Constant, x and both bounds are
    // checked afterwards, because the old gap must go on holding.
    lay::SolverResult r = s.changeConstant(gap, 30);
    EXPECT_EQ(r.error, SolverError::unsatisfiable);
    EXPECT_EQ(s.constantOf(gap), 10);
    EXPECT_NEAR(s.value(x), 30, kTolerance);
    EXPECT_LE(s.value(x) + 10, s.value(y) + kTolerance);
    EXPECT_LE(s.value(y), 50 + kTolerance);
    // A change that fits moves the solution, and removing the changed constraint works by its handle.
    ASSERT_TRUE(s.changeConstant(gap, 20));
    // x is fixed at 30 and the gap is now 20, so y has to reach 50, the highest value the cap
    // permits.
    EXPECT_GE(s.value(y), 50 - kTolerance);
    ASSERT_TRUE(s.remove(gap));
    EXPECT_FALSE(s.has(gap));
}

TEST(SolverEdit, SuggestionsMoveTheVariableAsFarAsHigherPrioritiesAllow) {
    Solver s;
    Variable width("width"), label("label");
    ASSERT_TRUE(s.add((width == 320) | 250));
    ASSERT_TRUE(s.add(label == width - 32));
    ASSERT_TRUE(s.add(label >= 100));
    ASSERT_TRUE(s.addEditVariable(width, 999));
    EXPECT_NEAR(s.value(width), 320, kTolerance) << "adding an edit does not move the variable";
    struct Step {
        double suggested, width;
    };
    // The label must be at least 100 and is 32 narrower than the width, so the width cannot go
    // below 132: 50 is held there, while 132.5 just passes. Nothing required limits it upwards, so
    // 1024 is taken in full.
    for (const Step& step : {Step{400, 400}, Step{50, 132}, Step{1024, 1024}, Step{132.5, 132.5}}) {
        ASSERT_TRUE(s.suggestValue(width, step.suggested));
        EXPECT_NEAR(s.value(width), step.width, kTolerance) << step.suggested;
        EXPECT_NEAR(s.value(label), step.width - 32, kTolerance) << step.suggested;
    }
    // Without the edit at 999 the wish for 320 at 250 decides the width again.
    ASSERT_TRUE(s.removeEditVariable(width));
    EXPECT_NEAR(s.value(width), 320, kTolerance);
    EXPECT_FALSE(s.hasEditVariable(width));
}

TEST(SolverEdit, BadEditsAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Solver s;
    Variable x("x"), loose("loose");
    ASSERT_TRUE(s.add((x == 5) | 250));
    // An edit's priority must lie strictly between 0 and required. A required edit could conflict
    // with other required constraints, whereas a weaker one simply yields.
    EXPECT_EQ(s.addEditVariable(x, lay::priority::required).error, SolverError::badPriority);
    EXPECT_EQ(s.addEditVariable(x, 0).error, SolverError::badPriority);
    EXPECT_EQ(s.addEditVariable(x, nan).error, SolverError::badPriority);
    EXPECT_FALSE(s.hasEditVariable(x));
    EXPECT_EQ(s.suggestValue(x, 7).error, SolverError::unknownEditVariable);
    EXPECT_EQ(s.removeEditVariable(x).error, SolverError::unknownEditVariable);

    ASSERT_TRUE(s.addEditVariable(x, 999));
    // One edit per variable, whatever the priority: a different one does not replace the first.
    EXPECT_EQ(s.addEditVariable(x, 500).error, SolverError::duplicateEditVariable);
    ASSERT_TRUE(s.suggestValue(x, 7));
    for (double bad : {nan, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        lay::SolverResult r = s.suggestValue(x, bad);
        EXPECT_EQ(r.error, SolverError::nonFinite);
        EXPECT_NE(r.message.find("x"), std::string::npos);
        EXPECT_NEAR(s.value(x), 7, kTolerance);
    }
    ASSERT_TRUE(s.suggestValue(x, 8)) << "a refused suggestion leaves the last good one in force";
    EXPECT_NEAR(s.value(x), 8, kTolerance);

    ASSERT_TRUE(s.addEditVariable(loose, 500)) << "a variable no constraint mentions can be edited";
    ASSERT_TRUE(s.suggestValue(loose, -3));
    EXPECT_NEAR(s.value(loose), -3, kTolerance);
    ASSERT_TRUE(s.removeEditVariable(loose));
    EXPECT_EQ(s.removeEditVariable(loose).error, SolverError::unknownEditVariable);
    // After its edit is removed nothing mentions the variable, and its value is exactly 0 again,
    // not the last suggestion.
    EXPECT_EQ(s.value(loose), 0);
}

TEST(SolverVariables, ValuesAfterEveryConstraintIsGoneAndBack) {
    Solver s;
    Variable x("x"), y("y");
    Constraint a = x == 3, b = y == x * 2 + 1;
    // Later rounds would expose anything a removal left behind. With both constraints in, y is 2 *
    // 3 + 1 = 7; with both gone the values must be exactly 0.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(s.add(a));
        ASSERT_TRUE(s.add(b));
        EXPECT_NEAR(s.value(y), 7, kTolerance);
        ASSERT_TRUE(s.remove(a));
        ASSERT_TRUE(s.remove(b));
        EXPECT_EQ(s.value(x), 0);
        EXPECT_EQ(s.value(y), 0);
    }
    ASSERT_TRUE(s.add(a));
    // A reset drops the held constraints without individual removals, so the handle `a` is unknown
    // to the solver afterwards.
    s.reset();
    EXPECT_FALSE(s.has(a));
    EXPECT_EQ(s.value(x), 0);
    ASSERT_TRUE(s.add(a)) << "after a reset the same constraint is new again";
}

TEST(SolverExpressions, ArithmeticAndDescriptions) {
    Variable x("x"), y("y"), unnamed;
    Expression e = 2 * x + y / 4 - 10 - (x - 3) * 0.5;
    double sum = 0;
    // Weighing x by 1 and y by 100 checks both coefficients in one number, whether or not terms of
    // the same variable were merged: x gives 2 - 0.5, y gives 0.25 * 100.
    for (const lay::Term& t : e.terms()) sum += t.coefficient * (t.variable.sameAs(x) ? 1 : 100);
    EXPECT_DOUBLE_EQ(sum, 2 + 25 - 0.5);
    // The subtracted bracket contributes +1.5, so the constant is -10 + 1.5 = -8.5.
    EXPECT_DOUBLE_EQ(e.constant(), -8.5);
    // x occurs twice in the expression but is listed once.
    EXPECT_EQ(e.variables().size(), 2u);
    EXPECT_EQ((2 * x - y + 3).description(), "2*x - y + 3");
    EXPECT_EQ((-x).description(), "-x");
    EXPECT_EQ(Expression(4).description(), "4");
    EXPECT_EQ(Expression(unnamed).description(), "v" + std::to_string(unnamed.id()));
    // The right side is moved to the left, so y appears negated and the comparison is with 0. The
    // priority is printed here but not for the required constraint below.
    EXPECT_EQ(((x + 10 <= y) | 750).description(), "x - y + 10 <= 0 (priority 750)");
    EXPECT_EQ((x == y).description(), "x - y == 0");
}

}  // namespace
