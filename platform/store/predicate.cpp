/*
 * Builds predicates as trees of nodes and prints such a tree as text. A comparison on a Key or a
 * CountOf makes one leaf; the operators put new nodes above existing ones and share those by
 * pointer instead of copying them. A node is filled in while it is still mutable and then handed
 * to a Predicate, which keeps it as const, so one subtree can belong to several predicates.
 */
#include "platform/store/predicate.h"

#include <fmt/format.h>

#include "platform/store/predicate_node.h"

namespace plat::store {

namespace {
using Node = Predicate::Node;
std::shared_ptr<Node> make(Node::Kind kind) {
    auto n = std::make_shared<Node>();
    n->kind = kind;
    return n;
}
const char* opText(Comparison op) {
    switch (op) {
        case Comparison::Equal: return "==";
        case Comparison::NotEqual: return "!=";
        case Comparison::Less: return "<";
        case Comparison::LessOrEqual: return "<=";
        case Comparison::Greater: return ">";
        case Comparison::GreaterOrEqual: return ">=";
    }
    // Reached only by a value outside the enumerators; with no default case, a compiler can warn
    // when a new one has no text.
    return "?";
}
std::string describe(const Node& n) {
    switch (n.kind) {
        case Node::Kind::True: return "TRUEPREDICATE";
        case Node::Kind::And:
        case Node::Kind::Or: {
            std::string out;
            for (const auto& k : n.kids) {
                if (!out.empty()) out += n.kind == Node::Kind::And ? " AND " : " OR ";
                // Brackets go only around a nested And or Or: `a && (b || c)` prints as a AND (b
                // OR c).
                bool group = k->kind == Node::Kind::And || k->kind == Node::Kind::Or;
                out += group ? "(" + describe(*k) + ")" : describe(*k);
            }
            return out;
        }
        // Relies on a Not node having a kid, which operator! gives it.
        case Node::Kind::Not: return "NOT (" + describe(*n.kids[0]) + ")";
        case Node::Kind::Compare: return fmt::format("{} {} {}", n.path, opText(n.op), n.value.debugText());
        case Node::Kind::FoldEquals: return fmt::format("{} ==[cd] \"{}\"", n.path, n.text);
        case Node::Kind::Is:
            return n.object ? fmt::format("{} == {}", n.path, n.object->uriRepresentation())
                            : fmt::format("{} == nil", n.path);
        case Node::Kind::Count: return fmt::format("{}.@count {} {}", n.path, opText(n.op), n.count);
    }
    return "?";
}
// An operand of the same kind hands over its kids instead of itself, so `(a && b) && c` becomes
// one And with the kids a, b, c, in that order.
Predicate combine(Node::Kind kind, const Predicate& a, const Predicate& b) {
    auto n = make(kind);
    for (const Predicate* p : {&a, &b}) {
        if (p->node()->kind == kind) {
            n->kids.insert(n->kids.end(), p->node()->kids.begin(), p->node()->kids.end());
        } else {
            n->kids.push_back(p->node());
        }
    }
    return Predicate(std::move(n));
}
}  // namespace

// Even the empty predicate gets a node, because the operators and description() dereference it
// without a null check.
Predicate::Predicate() : node_(make(Node::Kind::True)) {}

Predicate operator&&(const Predicate& a, const Predicate& b) {
    // Match-everything adds nothing to an And, so conditions can be gathered onto a default
    // Predicate without a leading TRUEPREDICATE.
    if (a.node()->kind == Node::Kind::True) return b;
    if (b.node()->kind == Node::Kind::True) return a;
    return combine(Node::Kind::And, a, b);
}

Predicate operator||(const Predicate& a, const Predicate& b) { return combine(Node::Kind::Or, a, b); }

Predicate operator!(const Predicate& a) {
    auto n = make(Node::Kind::Not);
    n->kids.push_back(a.node());
    return Predicate(std::move(n));
}

std::string Predicate::description() const { return describe(*node_); }

Predicate Key::compare(Comparison op, const Value& v) const {
    auto n = make(Node::Kind::Compare);
    n->path = path_;
    n->op = op;
    n->value = v;
    return Predicate(std::move(n));
}

Predicate Key::equalsIgnoringCaseAndDiacritics(std::string text) const {
    auto n = make(Node::Kind::FoldEquals);
    n->path = path_;
    n->text = std::move(text);
    return Predicate(std::move(n));
}

Predicate Key::is(const ObjectPtr& object) const {
    auto n = make(Node::Kind::Is);
    n->path = path_;
    n->object = object;
    return Predicate(std::move(n));
}

CountOf Key::count() const { return CountOf(path_); }

Predicate CountOf::compare(Comparison op, std::int64_t count) const {
    auto n = make(Node::Kind::Count);
    n->path = path_;
    n->op = op;
    n->count = count;
    return Predicate(std::move(n));
}

}  // namespace plat::store
