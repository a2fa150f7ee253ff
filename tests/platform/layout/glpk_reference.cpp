/*
 * Builds a GLPK problem from a list of linear constraints and reads the optimum back as plain
 * vectors. One builder lays out the columns and rows, and the solving functions differ only in the
 * objective they put on its error columns and in how often they solve. The lexicographic path
 * keeps reusing one problem, so the bounds it fixes after one priority restrict the solves that
 * follow. The weighted path sets its objective once, and its persistent form then changes a single
 * row bound per call. Infeasible constraints come back as a result, while other solver failures
 * are thrown.
 */
#include "glpk_reference.h"

#include <glpk.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace layout_reference {

namespace {

using plat::layout::Relation;

// Owns the GLPK problem, hence no copying: two owners would delete it twice. Variable v is column
// v + 1, error columns follow in constraint order, and constraint j is row j + 1. The functions
// below rely on that numbering.
struct Program {
    glp_prob* lp = glp_create_prob();
    // Per constraint, its error columns (none for required ones).
    std::vector<std::vector<int>> errorColumns;

    Program(int variables, const std::vector<LpConstraint>& constraints) {
        glp_set_obj_dir(lp, GLP_MIN);
        glp_add_cols(lp, variables);
        // GLPK creates a column fixed at zero, so without this step each variable would be stuck
        // at 0.
        for (int i = 1; i <= variables; ++i) glp_set_col_bnds(lp, i, GLP_FR, 0, 0);
        for (const LpConstraint& c : constraints) {
            // GLPK reads its arrays from element 1; the leading 0 only fills the unused slot.
            std::vector<int> index{0};
            std::vector<double> value{0};
            for (const auto& [v, coefficient] : c.terms) {
                // GLPK refuses a row that names a column twice, so repeated terms are summed: x +
                // x becomes one element with coefficient 2.
                auto at = std::find(index.begin() + 1, index.end(), v + 1);
                if (at != index.end()) {
                    value[static_cast<std::size_t>(at - index.begin())] += coefficient;
                } else {
                    index.push_back(v + 1);
                    value.push_back(coefficient);
                }
            }
            // Runs backwards so that an erase does not shift the elements still to be visited.
            // Terms that cancel, as in x - x, can leave the row empty; it is still added, which
            // keeps the row numbering intact.
            for (std::size_t k = index.size() - 1; k > 0; --k) {
                if (value[k] != 0) continue;  // GLPK takes no zero elements
                index.erase(index.begin() + static_cast<std::ptrdiff_t>(k));
                value.erase(value.begin() + static_cast<std::ptrdiff_t>(k));
            }
            std::vector<int> errors;
            if (c.priority < plat::layout::priority::required) {
                // Equality: expression - plus + minus = 0. Inequality: the error moves it back into range.
                int count = c.relation == Relation::equal ? 2 : 1;
                int first = glp_add_cols(lp, count);
                for (int k = 0; k < count; ++k) {
                    // An error has no upper limit, so a non-required constraint can always be met
                    // by paying for it and cannot make the program infeasible.
                    glp_set_col_bnds(lp, first + k, GLP_LO, 0, 0);
                    errors.push_back(first + k);
                }
                // For x - 10 == 0 at x = 13 the row reads 13 - first + second = 10, so the
                // cheapest errors are 3 and 0. For >= the single error is added, for <= it is
                // subtracted.
                index.push_back(first);
                value.push_back(c.relation == Relation::greaterOrEqual ? 1.0 : -1.0);
                if (count == 2) {
                    index.push_back(first + 1);
                    value.push_back(1.0);
                }
            }
            int row = glp_add_rows(lp, 1);
            glp_set_mat_row(lp, row, static_cast<int>(index.size()) - 1, index.data(), value.data());
            // The constant moves to the other side: x - 10 >= 0 becomes a row x with lower bound
            // 10. GLPK reads just the bound that the type needs, so both arguments can be the
            // same.
            double bound = -c.constant;
            int type = c.relation == Relation::equal ? GLP_FX : c.relation == Relation::lessOrEqual ? GLP_UP : GLP_LO;
            glp_set_row_bnds(lp, row, type, bound, bound);
            errorColumns.push_back(errors);
        }
    }
    ~Program() { glp_delete_prob(lp); }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // False when the constraints cannot hold together. `exact` refines the answer in rational arithmetic.
    bool solve(bool exact) {
        glp_smcp parm;
        glp_init_smcp(&parm);
        parm.msg_lev = GLP_MSG_OFF;
        // Starts from the basis the problem already holds, which makes a repeated solve cheap. The
        // exact pass then continues from the basis found here, so it has to come second.
        if (glp_simplex(lp, &parm) != 0) throw std::runtime_error("glp_simplex failed");
        if (exact && glp_exact(lp, &parm) != 0) throw std::runtime_error("glp_exact failed");
        int status = glp_get_status(lp);
        if (status == GLP_OPT) return true;
        if (status == GLP_NOFEAS) return false;
        throw std::runtime_error("unexpected GLPK status " + std::to_string(status));
    }

    std::vector<double> values(int variables) const {
        std::vector<double> out;
        for (int i = 1; i <= variables; ++i) out.push_back(glp_get_col_prim(lp, i));
        return out;
    }
};

// Distinct non-required priorities in descending order, the order in which they are minimised.
// Sorting through reverse iterators gives the descending order.
std::vector<double> prioritiesOf(const std::vector<LpConstraint>& constraints) {
    std::vector<double> out;
    for (const LpConstraint& c : constraints)
        if (c.priority < plat::layout::priority::required && std::find(out.begin(), out.end(), c.priority) == out.end())
            out.push_back(c.priority);
    std::sort(out.rbegin(), out.rend());
    return out;
}

}  // namespace

// Works on the 0-based values, independently of GLPK. For x - 10 >= 0 at x = 7, v is -3 and the
// error 3; at x = 12 it is 0.
double constraintError(const LpConstraint& c, const std::vector<double>& values) {
    double v = c.constant;
    for (const auto& [index, coefficient] : c.terms) v += coefficient * values[static_cast<std::size_t>(index)];
    switch (c.relation) {
        case Relation::equal: return std::fabs(v);
        case Relation::lessOrEqual: return std::max(0.0, v);
        case Relation::greaterOrEqual: return std::max(0.0, -v);
    }
    return 0;
}

LpSolution solveLexicographic(int variables, const std::vector<LpConstraint>& constraints) {
    glp_term_out(GLP_OFF);
    Program p(variables, constraints);
    LpSolution out;
    out.priorities = prioritiesOf(constraints);
    // No objective is set yet, so this solve only tests feasibility. On failure the result carries
    // the priorities but no values or errors.
    if (!p.solve(true)) return out;
    out.feasible = true;
    for (double priority : out.priorities) {
        std::vector<int> index{0};
        for (std::size_t j = 0; j < constraints.size(); ++j)
            if (constraints[j].priority == priority)
                for (int col : p.errorColumns[j]) index.push_back(col);
        // Clears the previous priority's objective; its optimum is now held by fixed bounds
        // instead.
        for (int col = 1; col <= glp_get_num_cols(p.lp); ++col) glp_set_obj_coef(p.lp, col, 0);
        for (std::size_t k = 1; k < index.size(); ++k) glp_set_obj_coef(p.lp, index[k], 1);
        if (!p.solve(true)) throw std::runtime_error("lost feasibility between priorities");
        double best = glp_get_obj_val(p.lp);
        out.errors.push_back(best);
        // Keep to the optimal face of this priority while the lower ones are minimised: every column and
        // row whose reduced cost is not zero stays at the bound it rests on. The duals come from the exact
        // solution, so a zero is exactly zero and no tolerance lets a lower priority gain from a higher one.
        for (int col = 1; col <= glp_get_num_cols(p.lp); ++col) {
            if (glp_get_col_dual(p.lp, col) == 0) continue;
            double at = glp_get_col_prim(p.lp, col);
            glp_set_col_bnds(p.lp, col, GLP_FX, at, at);
        }
        for (int row = 1; row <= glp_get_num_rows(p.lp); ++row) {
            if (glp_get_row_dual(p.lp, row) == 0) continue;
            // Equality rows are fixed already and match neither case. For GLP_FX GLPK reads the
            // lower bound alone, so the 0 passed as upper bound has no effect.
            int type = glp_get_row_type(p.lp, row);
            if (type == GLP_UP) glp_set_row_bnds(p.lp, row, GLP_FX, glp_get_row_ub(p.lp, row), 0);
            if (type == GLP_LO) glp_set_row_bnds(p.lp, row, GLP_FX, glp_get_row_lb(p.lp, row), 0);
        }
    }
    out.values = p.values(variables);
    return out;
}

LpSolution solveWeighted(int variables, const std::vector<LpConstraint>& constraints, double (*weight)(double)) {
    glp_term_out(GLP_OFF);
    Program p(variables, constraints);
    // All priorities share one objective, so how strictly a higher one wins depends on the
    // weights: many small low-priority errors can add up to more than one high-priority error.
    for (std::size_t j = 0; j < constraints.size(); ++j)
        for (int col : p.errorColumns[j]) glp_set_obj_coef(p.lp, col, weight(constraints[j].priority));
    LpSolution out;
    out.feasible = p.solve(false);
    if (!out.feasible) return out;
    out.values = p.values(variables);
    return out;
}

// Keeps its own copy of the constraints, because resolve needs their relations after the caller's
// list may be gone.
struct WeightedProgram::Impl {
    int variables;
    std::vector<LpConstraint> constraints;
    Program program;
    Impl(int v, const std::vector<LpConstraint>& c) : variables(v), constraints(c), program(v, c) {}
};

WeightedProgram::WeightedProgram(int variables, const std::vector<LpConstraint>& constraints,
                                 double (*weight)(double)) {
    glp_term_out(GLP_OFF);
    d_ = std::make_unique<Impl>(variables, constraints);
    for (std::size_t j = 0; j < constraints.size(); ++j)
        for (int col : d_->program.errorColumns[j])
            glp_set_obj_coef(d_->program.lp, col, weight(constraints[j].priority));
}

WeightedProgram::~WeightedProgram() = default;

// The new bound stays in the problem, even after an infeasible answer, so changes to different
// constraints accumulate over calls. An index out of range throws from at() before GLPK is
// touched.
LpSolution WeightedProgram::resolve(std::size_t index, double constant) {
    // One row per constraint, in order; the row's bound is the constant moved to the other side.
    const LpConstraint& c = d_->constraints.at(index);
    const int row = static_cast<int>(index) + 1;
    const int type = c.relation == Relation::equal ? GLP_FX : c.relation == Relation::lessOrEqual ? GLP_UP : GLP_LO;
    glp_set_row_bnds(d_->program.lp, row, type, -constant, -constant);
    LpSolution out;
    out.feasible = d_->program.solve(false);
    if (out.feasible) out.values = d_->program.values(d_->variables);
    return out;
}

}  // namespace layout_reference
