#pragma once
// The reference optimum for the solver's tests and benchmark: the same constraints as a linear program,
// solved by GLPK. A non-required constraint gets error columns (the amount it is missed by), and the errors
// of each priority are minimised in turn, highest first, each optimum held while the next is minimised.
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/layout/constraint.h"

namespace layout_reference {

// sum(coefficient * x[index]) + constant (relation) 0, at a priority (1000: required).
struct LpConstraint {
    std::vector<std::pair<int, double>> terms;
    double constant = 0;
    plat::layout::Relation relation = plat::layout::Relation::equal;
    double priority = plat::layout::priority::required;
};

struct LpSolution {
    bool feasible = false;  // the required constraints can hold together
    std::vector<double> values;
    // The priorities of the non-required constraints, highest first, and the least total error of each
    // (solveLexicographic only).
    std::vector<double> priorities;
    std::vector<double> errors;
};

// One LP per priority, refined in exact arithmetic.
LpSolution solveLexicographic(int variables, const std::vector<LpConstraint>& constraints);
// One LP whose objective weighs the errors of priority p by weight(p), in floating point only: the
// benchmark's baseline.
LpSolution solveWeighted(int variables, const std::vector<LpConstraint>& constraints, double (*weight)(double));

// The weighted LP of solveWeighted kept between solves: after one constraint's constant changes (an
// edit variable's suggested value), GLPK solves again from the basis of the last answer, as an
// incremental solver re-solves from its last tableau.
class WeightedProgram {
public:
    WeightedProgram(int variables, const std::vector<LpConstraint>& constraints, double (*weight)(double));
    ~WeightedProgram();
    WeightedProgram(const WeightedProgram&) = delete;
    WeightedProgram& operator=(const WeightedProgram&) = delete;

    // Sets constraint `index`'s constant and solves from the last basis.
    LpSolution resolve(std::size_t index, double constant);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// The amount the constraint is missed by at `values`.
double constraintError(const LpConstraint& c, const std::vector<double>& values);

}  // namespace layout_reference
