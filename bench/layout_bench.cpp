// Constraint-solver benchmark: a table cell's layout (eight views, about forty constraints at seven
// priorities, the cell width an edit variable), timed against GLPK solving the same linear program in
// the same run.
//
//   (a) solve the cell from nothing           vs  GLPK building and solving the LP from scratch
//   (b) re-solve after the width changes      vs  GLPK re-solving its LP for the new width from the last
//                                                 answer's basis (the width row's bound changed)
//
// Before timing, every width's answer is compared with GLPK's, so both solve the same problem.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "glpk_reference.h"
#include "platform/layout/solver.h"

namespace lay = plat::layout;
using layout_reference::LpConstraint;

namespace {

// A view's frame.
struct Frame {
    int left, top, width, height;
};

// The cell as numbered variables and constraints, turned into solver constraints and GLPK rows alike.
struct Cell {
    int variables = 0;
    int cellWidth = 0;
    std::vector<LpConstraint> constraints;
    std::vector<Frame> frames;

    int variable() { return variables++; }
    Frame frame() {
        Frame f{variable(), variable(), variable(), variable()};
        frames.push_back(f);
        return f;
    }
    // sum(terms) + constant (relation) 0
    void add(std::vector<std::pair<int, double>> terms, double constant, lay::Relation relation,
             double priority = lay::priority::required) {
        constraints.push_back(LpConstraint{std::move(terms), constant, relation, priority});
    }
};

Cell makeCell() {
    using lay::Relation;
    const Relation eq = Relation::equal, le = Relation::lessOrEqual, ge = Relation::greaterOrEqual;
    Cell c;
    c.cellWidth = c.variable();
    const int height = c.variable();
    const Frame icon = c.frame(), title = c.frame(), subtitle = c.frame(), badge = c.frame(), detail = c.frame(),
                accessory = c.frame(), separator = c.frame(), highlight = c.frame();

    // The icon: fixed size, 16 from the leading edge, centred vertically.
    c.add({{icon.left, 1}}, -16, eq);
    c.add({{icon.width, 1}}, -40, eq);
    c.add({{icon.height, 1}}, -40, eq);
    c.add({{icon.top, 1}, {icon.height, 0.5}, {height, -0.5}}, 0, eq);
    // The title: after the icon, at the top; wants its text width (compression 750, hugging 250).
    c.add({{title.left, 1}, {icon.left, -1}, {icon.width, -1}}, -12, eq);
    c.add({{title.top, 1}}, -11, eq);
    c.add({{title.height, 1}}, -21, eq);
    c.add({{title.width, 1}}, 0, ge);
    c.add({{title.width, 1}}, -180, ge, 750);
    c.add({{title.width, 1}}, -180, le, 250);
    // The subtitle: under the title, left-aligned with it; compression 749.
    c.add({{subtitle.left, 1}, {title.left, -1}}, 0, eq);
    c.add({{subtitle.top, 1}, {title.top, -1}, {title.height, -1}}, -2, eq);
    c.add({{subtitle.height, 1}}, -17, eq);
    c.add({{subtitle.width, 1}}, 0, ge);
    c.add({{subtitle.width, 1}}, -240, ge, 749);
    c.add({{subtitle.width, 1}}, -240, le, 250);
    // The badge: right after the title (hugging it at 300), centred on it, fixed size.
    c.add({{badge.left, 1}, {title.left, -1}, {title.width, -1}}, -8, ge);
    c.add({{badge.left, 1}, {title.left, -1}, {title.width, -1}}, -8, eq, 300);
    c.add({{badge.width, 1}}, -28, eq);
    c.add({{badge.height, 1}}, -20, eq);
    c.add({{badge.top, 1}, {badge.height, 0.5}, {title.top, -1}, {title.height, -0.5}}, 0, eq);
    // The detail text: trailing, before the accessory; compression 751, hugging 251.
    c.add({{detail.left, 1}, {detail.width, 1}, {accessory.left, -1}}, 8, eq);
    c.add({{detail.left, 1}, {badge.left, -1}, {badge.width, -1}}, -8, ge);
    c.add({{detail.width, 1}}, -60, ge, 751);
    c.add({{detail.width, 1}}, -60, le, 251);
    c.add({{detail.height, 1}}, -20, eq);
    c.add({{detail.top, 1}, {detail.height, 0.5}, {height, -0.5}}, 0, eq);
    c.add({{subtitle.left, 1}, {subtitle.width, 1}, {detail.left, -1}}, 8, le);
    // The accessory: 16 from the trailing edge, fixed size, centred vertically.
    c.add({{accessory.left, 1}, {accessory.width, 1}, {c.cellWidth, -1}}, 16, eq);
    c.add({{accessory.width, 1}}, -12, eq);
    c.add({{accessory.height, 1}}, -20, eq);
    c.add({{accessory.top, 1}, {accessory.height, 0.5}, {height, -0.5}}, 0, eq);
    // The separator: from the title's leading edge to the cell's trailing edge, at the bottom.
    c.add({{separator.left, 1}, {title.left, -1}}, 0, eq);
    c.add({{separator.left, 1}, {separator.width, 1}, {c.cellWidth, -1}}, 0, eq);
    c.add({{separator.height, 1}}, -0.5, eq);
    c.add({{separator.top, 1}, {separator.height, 1}, {height, -1}}, 0, eq);
    // The selection highlight fills the cell.
    c.add({{highlight.left, 1}}, 0, eq);
    c.add({{highlight.top, 1}}, 0, eq);
    c.add({{highlight.width, 1}, {c.cellWidth, -1}}, 0, eq);
    c.add({{highlight.height, 1}, {height, -1}}, 0, eq);
    // The height: around the content, and as small as that allows (fitting size).
    c.add({{height, 1}, {subtitle.top, -1}, {subtitle.height, -1}}, -11, ge);
    c.add({{height, 1}, {icon.height, -1}}, -16, ge);
    c.add({{height, 1}}, 0, eq, lay::priority::fittingSizeLevel);
    return c;
}

constexpr double kEditPriority = 999;

// A weight per priority far enough apart for this cell that one LP gives the ordered optimum; checked
// against the solver (and so against the ordered answer the tests establish) before timing.
double weight(double priority) {
    const double priorities[] = {50, 250, 251, 300, 749, 750, 751, kEditPriority};
    double w = 1;
    for (double p : priorities) {
        if (p == priority) return w;
        w *= 10;
    }
    return w;
}

// The cell's constraints with the width asked for, as GLPK gets them.
std::vector<LpConstraint> program(const Cell& cell, double width) {
    std::vector<LpConstraint> out = cell.constraints;
    out.push_back(LpConstraint{{{cell.cellWidth, 1}}, -width, lay::Relation::equal, kEditPriority});
    return out;
}

struct Ours {
    std::vector<lay::Variable> vars;
    lay::Solver solver;
};

// Builds the solver from nothing and solves for `width`; false on any refusal.
bool solveFromScratch(const Cell& cell, double width, Ours& out) {
    out.vars.clear();
    for (int i = 0; i < cell.variables; ++i) out.vars.emplace_back();
    out.solver.reset();
    for (const LpConstraint& c : cell.constraints) {
        lay::Expression e(c.constant);
        for (const auto& [index, coefficient] : c.terms)
            e += lay::Expression(out.vars[static_cast<std::size_t>(index)], coefficient);
        if (!out.solver.add(lay::Constraint(e, c.relation, c.priority))) return false;
    }
    return out.solver.addEditVariable(out.vars[static_cast<std::size_t>(cell.cellWidth)], kEditPriority) &&
           out.solver.suggestValue(out.vars[static_cast<std::size_t>(cell.cellWidth)], width);
}

double readAll(const Ours& ours, std::vector<double>& values) {
    double sum = 0;
    for (std::size_t i = 0; i < ours.vars.size(); ++i) sum += values[i] = ours.solver.value(ours.vars[i]);
    return sum;
}

constexpr double kWidths[] = {375, 320, 414, 768, 300, 1024, 360, 390};

// Every variable's value for each width in turn; equal when every value is within 1e-6 of the other's.
struct Answers {
    std::vector<std::vector<double>> perWidth;

    bool operator==(const Answers& other) const {
        if (perWidth.size() != other.perWidth.size()) return false;
        for (std::size_t w = 0; w < perWidth.size(); ++w) {
            if (perWidth[w].size() != other.perWidth[w].size()) return false;
            for (std::size_t i = 0; i < perWidth[w].size(); ++i)
                if (!(std::fabs(perWidth[w][i] - other.perWidth[w][i]) <= 1e-6)) return false;
        }
        return true;
    }
};

// Says on stderr where two answers part, so a failed check names the width and variable.
void printFirstDifference(const Answers& ours, const Answers& glpk) {
    for (std::size_t w = 0; w < ours.perWidth.size() && w < glpk.perWidth.size(); ++w) {
        const auto& a = ours.perWidth[w];
        const auto& b = glpk.perWidth[w];
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
            if (!(std::fabs(a[i] - b[i]) <= 1e-6)) {
                std::fprintf(stderr, "width %g: variable %zu is %g, GLPK says %g\n", kWidths[w], i, a[i], b[i]);
                return;
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench::Report report("layout", bench::Mode::parse(argc, argv));
    const int runs = 15;
    const int rounds = report.mode().pick(static_cast<int>(std::size(kWidths)), 400);  // solves per timed run
    const Cell cell = makeCell();
    const char* const scratchCase = "(a) solve the cell from nothing";
    const char* const resolveCase = "(b) re-solve for a new width";
    report.note(std::to_string(cell.constraints.size() + 1) + " constraints, " + std::to_string(cell.variables) +
                " variables, " + std::to_string(rounds) + " solves per run; the times are of a whole run");

    // Same answers first: ours from scratch and re-solved, GLPK's for every width.
    bool scratchOk = true, resolveOk = true;
    {
        Answers fresh, resolved, glpk, glpkResolved;
        layout_reference::WeightedProgram warm(cell.variables, program(cell, kWidths[0]), weight);
        Ours incremental;
        if (!solveFromScratch(cell, kWidths[0], incremental)) {
            report.differs(scratchCase, "the solver refused the cell");
            report.differs(resolveCase, "the solver refused the cell");
            return report.finish();
        }
        const lay::Variable width = incremental.vars[static_cast<std::size_t>(cell.cellWidth)];
        std::vector<double> values(static_cast<std::size_t>(cell.variables));
        for (double w : kWidths) {
            Ours scratch;
            if (!solveFromScratch(cell, w, scratch) && scratchOk) {
                report.differs(scratchCase, "the solver refused the cell at width " + std::to_string(w));
                scratchOk = false;
            }
            readAll(scratch, values);
            fresh.perWidth.push_back(values);
            if (!incremental.solver.suggestValue(width, w) && resolveOk) {
                report.differs(resolveCase, "the solver refused the width " + std::to_string(w));
                resolveOk = false;
            }
            readAll(incremental, values);
            resolved.perWidth.push_back(values);
            layout_reference::LpSolution s = layout_reference::solveWeighted(cell.variables, program(cell, w), weight);
            if (!s.feasible) {
                report.differs(scratchCase, "GLPK finds no solution at width " + std::to_string(w));
                report.differs(resolveCase, "GLPK finds no solution at width " + std::to_string(w));
                return report.finish();
            }
            glpk.perWidth.push_back(s.values);
            layout_reference::LpSolution again = warm.resolve(cell.constraints.size(), -w);
            if (!again.feasible) {
                report.differs(resolveCase, "GLPK's re-solve finds no solution at width " + std::to_string(w));
                resolveOk = false;
            }
            glpkResolved.perWidth.push_back(again.values);
        }
        bench::spoil(fresh.perWidth);
        bench::spoil(resolved.perWidth);
        if (scratchOk && !report.checkEqual(scratchCase, fresh, glpk)) {
            printFirstDifference(fresh, glpk);
            scratchOk = false;
        }
        if (resolveOk && !report.checkEqual(resolveCase, resolved, glpk)) {
            printFirstDifference(resolved, glpk);
            resolveOk = false;
        }
        if (resolveOk && !report.checkEqual(resolveCase, resolved, glpkResolved)) {
            printFirstDifference(resolved, glpkResolved);
            resolveOk = false;
        }
    }
    if (!scratchOk && !resolveOk) return report.finish();

    // (a) and (b) each alternate with the baseline round by round, on this thread's CPU time.
    std::vector<double> values(static_cast<std::size_t>(cell.variables));
    double sink = 0;
    Ours incremental;
    solveFromScratch(cell, kWidths[0], incremental);
    const lay::Variable width = incremental.vars[static_cast<std::size_t>(cell.cellWidth)];
    {
        auto fromNothing = [&] {
            for (int r = 0; r < rounds; ++r) {
                Ours fresh;
                solveFromScratch(cell, kWidths[r % std::size(kWidths)], fresh);
                sink += readAll(fresh, values);
            }
        };
        auto resolved = [&] {
            for (int r = 0; r < rounds; ++r) {
                incremental.solver.suggestValue(width, kWidths[r % std::size(kWidths)]);
                sink += readAll(incremental, values);
            }
        };
        auto glpk = [&] {
            for (int r = 0; r < rounds; ++r) {
                layout_reference::LpSolution s = layout_reference::solveWeighted(
                    cell.variables, program(cell, kWidths[r % std::size(kWidths)]), weight);
                sink += s.values.front();
            }
        };
        // The width row is the last, after the cell's constraints.
        layout_reference::WeightedProgram warm(cell.variables, program(cell, kWidths[0]), weight);
        auto glpkResolved = [&] {
            for (int r = 0; r < rounds; ++r)
                sink += warm.resolve(cell.constraints.size(), -kWidths[r % std::size(kWidths)]).values.front();
        };
        // Limit: about 1.5x the largest median of six final runs on a busy 8-core machine (load 10-46, some beside a
        // -j3 build or the test suite): 0.53-0.68.
        // Two cores with two busy loops on them, five runs: 0.53-0.61.
        // Limit now, between the largest of those (0.68) and the smallest slowed ratio of two runs (quiet, and pinned
        // to two cores with two busy loops), 1.25; six normal runs there: 0.54-0.65.
        if (scratchOk)
            report.add(scratchCase, bench::alternate(report.mode(), {.rounds = runs}, fromNothing, glpk), 0.92);
        // Judged by each side's quickest round: a re-solve takes microseconds, and one run's medians swung from 0.13 to
        // 0.20 with the machine's load, so that a doubled side (0.31) came under a limit set from older runs.
        // Limit: 1.2x over the largest of thirty runs at their quickest: 0.14-0.21 (0.15 in most, 0.19-0.21 in about
        // one run of three at any load, with ASLR off too), under the slowed runs' 0.28-0.40 (a 2x slowdown of the
        // quickest normal run, 0.14, gives 0.28).
        if (resolveOk)
            report.add(resolveCase,
                       bench::alternate(report.mode(), {.rounds = runs, .quickest = true}, resolved, glpkResolved),
                       0.26);
    }
    bench::keep(sink);
    return report.finish();
}
