#pragma once
// An incremental Cassowary solver (Badros, Borning and Stuckey, "The Cassowary linear arithmetic constraint
// solving algorithm", 2001): required constraints always hold, and among the solutions that satisfy them the
// solver picks one that minimises the errors of the other constraints, priority by priority from the
// highest. Adding or removing a constraint and suggesting a new value for an edit variable re-solve from
// the current solution, touching only the rows involved.
//
// Every call either succeeds or reports why and leaves the solver as it was (SolverError::internal aside:
// numeric trouble the algorithm should never meet, reported rather than crashed on).
#include <memory>
#include <string>
#include <vector>

#include "platform/layout/constraint.h"
#include "platform/layout/variable.h"

namespace plat::layout {

enum class SolverError {
    none,
    nonFinite,            // a coefficient, constant or suggested value is NaN or infinite
    badPriority,          // not in (0, 1000], or required for an edit variable
    duplicateConstraint,  // this constraint is in the solver already
    unknownConstraint,    // removing a constraint the solver does not hold (never added, or removed already)
    unsatisfiable,        // a required constraint that contradicts the required ones held
    duplicateEditVariable,
    unknownEditVariable,
    internal,  // numeric trouble the algorithm should never meet
};

struct SolverResult {
    SolverError error = SolverError::none;
    // Names the constraint or variable at fault, with the variables it involves.
    std::string message;
    // The variables of the refused constraint, or the edit variable at fault.
    std::vector<Variable> variables;

    bool ok() const { return error == SolverError::none; }
    explicit operator bool() const { return ok(); }
};

class Solver {
public:
    Solver();
    ~Solver();
    Solver(Solver&&) noexcept;
    Solver& operator=(Solver&&) noexcept;

    SolverResult add(const Constraint& constraint);
    SolverResult remove(const Constraint& constraint);
    bool has(const Constraint& constraint) const;

    // Holds `constraint` with `constant` in place of its expression's constant (the constraint stays the
    // handle to remove it by). Only the rows that hold its marker change, then the dual simplex repairs what
    // went negative: far cheaper than removing and adding it again. A required constraint that the new
    // constant would make contradict the others is refused (unsatisfiable) and keeps its constant.
    SolverResult changeConstant(const Constraint& constraint, double constant);
    // The constant the solver holds `constraint` with (0 for one it does not hold).
    double constantOf(const Constraint& constraint) const;

    // Makes `variable` editable at `priority` (below required), starting at its current value.
    SolverResult addEditVariable(const Variable& variable, double priority);
    SolverResult removeEditVariable(const Variable& variable);
    bool hasEditVariable(const Variable& variable) const;
    // Asks for `value`; the solver comes as close as the higher-priority constraints let it.
    SolverResult suggestValue(const Variable& variable, double value);

    // The solved value; 0 for a variable that no constraint held by the solver mentions, or that the
    // constraints leave free.
    double value(const Variable& variable) const;

    // Drops every constraint and edit variable.
    void reset();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace plat::layout
