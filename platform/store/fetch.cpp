// Fetching: a predicate is checked against the entity once (names, types), then evaluated on the
// objects the context sees; results are sorted with keys computed once per object.
#include <algorithm>
#include <deque>

#include <fmt/format.h>

#include "platform/store/context_impl.h"
#include "platform/store/fetch.h"
#include "platform/store/graph.h"
#include "platform/store/predicate.h"
#include "platform/store/predicate_node.h"
#include "platform/text/text.h"

namespace plat::store::detail {

namespace {

using PNode = Predicate::Node;

enum class Term { Attribute, ToOne, ToMany };

struct Path {
    std::vector<std::size_t> hops;  // to-one relationships to follow, from the fetched entity on
    std::size_t entity = kNoIndex;  // the entity the terminal belongs to
    Term term = Term::Attribute;
    std::size_t index = kNoIndex;  // attribute or relationship index on `entity`
    AttributeType type = AttributeType::Text;
    std::size_t destination = kNoIndex;  // for relationships
};

struct CNode {
    PNode::Kind kind = PNode::Kind::True;
    std::vector<CNode> kids;
    Path path;
    Comparison op = Comparison::Equal;
    Value value;
    std::string folded;
    std::int64_t objectPk = 0;  // Is: 0 tests for none
    bool never = false;         // Is: an object of another store matches nothing
    std::int64_t count = 0;
    // Compare with a Boolean or integer: the constant as a whole number, for the whole-number columns.
    bool wholeNumber = false;
    std::int64_t whole = 0;
};

struct CompileError {
    std::string message;
};

Path resolve(const Model& m, std::size_t entity, const std::string& keyPath) {
    Path p;
    std::size_t current = entity;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = keyPath.find('.', start);
        std::string part = keyPath.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        const EntityDescription& e = m.entity(current);
        bool last = dot == std::string::npos;
        if (std::size_t a = e.attributeIndex(part); a != kNoIndex) {
            if (!last) throw CompileError{fmt::format("'{}': {} is an attribute, not a relationship", keyPath, part)};
            p.entity = current;
            p.term = Term::Attribute;
            p.index = a;
            p.type = e.attributes()[a].type;
            return p;
        }
        std::size_t r = e.relationshipIndex(part);
        if (r == kNoIndex) throw CompileError{fmt::format("'{}': {} has no key '{}'", keyPath, e.name(), part)};
        const auto& rd = e.relationships()[r];
        if (last) {
            p.entity = current;
            p.term = rd.toMany ? Term::ToMany : Term::ToOne;
            p.index = r;
            p.destination = rd.destinationIndex;
            return p;
        }
        if (rd.toMany) throw CompileError{fmt::format("'{}': {} is a to-many relationship", keyPath, part)};
        p.hops.push_back(r);
        current = rd.destinationIndex;
        start = dot + 1;
    }
}

bool comparable(AttributeType type, const Value& v) {
    if (v.isNone()) return true;
    switch (type) {
        case AttributeType::Integer:
        case AttributeType::Real:
        case AttributeType::Boolean: return v.isNumber();
        case AttributeType::Text: return v.text() != nullptr;
        case AttributeType::Date: return v.date() != nullptr;
        case AttributeType::Bytes: return v.data() != nullptr;
    }
    return false;
}

CNode compile(const ContextImpl& c, std::size_t entity, const PNode& n) {
    const Model& m = *c.store->model;
    CNode out;
    out.kind = n.kind;
    switch (n.kind) {
        case PNode::Kind::True: break;
        case PNode::Kind::And:
        case PNode::Kind::Or:
        case PNode::Kind::Not:
            for (const auto& k : n.kids) out.kids.push_back(compile(c, entity, *k));
            break;
        case PNode::Kind::Compare:
            out.path = resolve(m, entity, n.path);
            if (out.path.term != Term::Attribute)
                throw CompileError{fmt::format("'{}' is a relationship; compare it with is()", n.path)};
            if (!comparable(out.path.type, n.value))
                throw CompileError{fmt::format("'{}' cannot be compared with {}", n.path, n.value.debugText())};
            if (n.value.isNone() && n.op != Comparison::Equal && n.op != Comparison::NotEqual)
                throw CompileError{fmt::format("'{}': only == and != test for an absent value", n.path)};
            if (n.value.data() && n.op != Comparison::Equal && n.op != Comparison::NotEqual)
                throw CompileError{fmt::format("'{}': bytes have no order", n.path)};
            out.op = n.op;
            out.value = n.value;
            if (const std::int64_t* i = n.value.integer()) {
                out.wholeNumber = true;
                out.whole = *i;
            } else if (const bool* b = n.value.boolean()) {
                out.wholeNumber = true;
                out.whole = *b ? 1 : 0;
            }
            break;
        case PNode::Kind::FoldEquals:
            out.path = resolve(m, entity, n.path);
            if (out.path.term != Term::Attribute || out.path.type != AttributeType::Text)
                throw CompileError{fmt::format("'{}' is not a text attribute", n.path)};
            out.folded = plat::text::foldForComparison(n.text);
            break;
        case PNode::Kind::Is:
            out.path = resolve(m, entity, n.path);
            if (out.path.term != Term::ToOne)
                throw CompileError{fmt::format("'{}' is not a to-one relationship", n.path)};
            if (n.object) {
                if (n.object->entityName() != m.entity(out.path.destination).name())
                    throw CompileError{fmt::format("'{}' cannot hold a {}", n.path, n.object->entityName())};
                const auto& id = Access::storeId(*n.object);
                out.never = !id || *id != *c.store->identifier;
                out.objectPk = Access::key(*n.object).pk;
            }
            break;
        case PNode::Kind::Count:
            out.path = resolve(m, entity, n.path);
            if (out.path.term != Term::ToMany)
                throw CompileError{fmt::format("'{}' is not a to-many relationship", n.path)};
            out.op = n.op;
            out.count = n.count;
            break;
    }
    return out;
}

template <class T>
bool ordered(Comparison op, const T& a, const T& b) {
    switch (op) {
        case Comparison::Equal: return a == b;
        case Comparison::NotEqual: return !(a == b);
        case Comparison::Less: return a < b;
        case Comparison::LessOrEqual: return a <= b;
        case Comparison::Greater: return a > b;
        case Comparison::GreaterOrEqual: return a >= b;
    }
    return false;
}

bool compareValues(Comparison op, const Value& a, const Value& b) {
    if (a.isNone() || b.isNone()) {
        bool eq = a.isNone() && b.isNone();
        if (op == Comparison::Equal) return eq;
        if (op == Comparison::NotEqual) return !eq;
        return false;
    }
    if (a.isNumber() && b.isNumber()) {
        if (!a.real() && !b.real()) {
            auto ai = a.integer() ? *a.integer() : std::int64_t{*a.boolean()};
            auto bi = b.integer() ? *b.integer() : std::int64_t{*b.boolean()};
            return ordered(op, ai, bi);
        }
        return ordered(op, a.numberAsDouble(), b.numberAsDouble());
    }
    if (a.text() && b.text()) return ordered(op, *a.text(), *b.text());
    if (a.date() && b.date()) return ordered(op, *a.date(), *b.date());
    if (a.data() && b.data()) {
        bool eq = *a.data() == *b.data();
        return op == Comparison::Equal ? eq : op == Comparison::NotEqual ? !eq : false;
    }
    return op == Comparison::NotEqual;
}

const Value kNone;

// compareValues for a constant that is a whole number, with the usual kinds of stored value first.
bool compareWhole(const CNode& n, const Value& v) {
    if (const bool* b = v.boolean()) return ordered(n.op, std::int64_t{*b}, n.whole);
    if (const std::int64_t* i = v.integer()) return ordered(n.op, *i, n.whole);
    if (v.isNone()) return n.op == Comparison::NotEqual;
    return compareValues(n.op, v, n.value);
}

// The test of a committed row's value by its code in the attribute's whole-number column.
bool testCode(const CNode& n, const Table& t, const WholeColumn& column, std::int64_t pk, std::uint8_t code) {
    if (WholeColumn::isNumber(code)) return ordered(n.op, column.number(rowIndex(pk)), n.whole);
    if (code == WholeColumn::None) return n.op == Comparison::NotEqual;
    return compareValues(n.op, t.attrs(pk)[n.path.index], n.value);
}

// Reads the graph for one fetch. Entities that no context of the chain has pending changes of are
// read straight from the committed rows, without walking the contexts' overlays.
struct Evaluator {
    const ContextImpl& c;
    const CNode* satisfied = nullptr;  // a term the candidates meet by construction
    std::vector<std::uint8_t> clean;   // by entity

    Evaluator(const ContextImpl& context, const CNode* met) : c(context), satisfied(met) {
        const auto n = c.store->model->entityCount();
        clean.resize(n);
        for (std::size_t e = 0; e < n; ++e) clean[e] = !chainTouches(c, e);
    }

    const Table& table(std::size_t entity) const { return c.store->tables[entity]; }

    AttrRef attr(const ObjectKey& k, std::size_t index) const {
        if (clean[k.entity]) {
            const Table& t = table(k.entity);
            if (t.row(k.pk)) return {&t.attrs(k.pk)[index], &t, k.pk};
            return {&kNone, nullptr, 0};
        }
        return readAttr(c, k, index);
    }

    std::int64_t toOne(const ObjectKey& k, std::size_t rel) const {
        if (!clean[k.entity]) return readToOne(c, k, rel);
        const Row* row = table(k.entity).row(k.pk);
        if (!row) return 0;
        std::int64_t pk = row->rels[rel].one;
        if (!pk) return 0;
        std::size_t dest = c.store->model->entity(k.entity).relationships()[rel].destinationIndex;
        if (clean[dest]) return table(dest).row(pk) ? pk : 0;
        return exists(c, {dest, pk}) ? pk : 0;
    }

    bool follow(const Path& p, ObjectKey& k) const {
        for (std::size_t hop : p.hops) {
            const auto& rd = c.store->model->entity(k.entity).relationships()[hop];
            std::int64_t pk = toOne(k, hop);
            if (!pk) return false;
            k = {rd.destinationIndex, pk};
        }
        return true;
    }

    bool eval(const CNode& n, ObjectKey k) const {
        if (&n == satisfied) return true;
        switch (n.kind) {
            case PNode::Kind::True: return true;
            case PNode::Kind::And:
                for (const auto& kid : n.kids)
                    if (!eval(kid, k)) return false;
                return true;
            case PNode::Kind::Or:
                for (const auto& kid : n.kids)
                    if (eval(kid, k)) return true;
                return false;
            case PNode::Kind::Not: return !eval(n.kids[0], k);
            case PNode::Kind::Compare: {
                if (!follow(n.path, k)) return compareValues(n.op, kNone, n.value);
                AttrRef a = attr(k, n.path.index);
                if (!n.wholeNumber) return compareValues(n.op, *a.value, n.value);
                if (a.table) {
                    WholeColumn& column = a.table->wholeColumn(n.path.index);
                    return testCode(n, *a.table, column, a.pk, a.table->wholeCode(column, a.pk, n.path.index));
                }
                return compareWhole(n, *a.value);
            }
            case PNode::Kind::FoldEquals: {
                if (!follow(n.path, k)) return false;
                AttrRef a = attr(k, n.path.index);
                if (!a.value->text()) return false;
                if (a.table) return *foldKeyOf(*a.table, a.pk, n.path.index) == n.folded;
                return plat::text::foldForComparison(*a.value->text()) == n.folded;
            }
            case PNode::Kind::Is: {
                if (n.never) return false;
                if (!follow(n.path, k)) return n.objectPk == 0;
                return toOne(k, n.path.index) == n.objectPk;
            }
            case PNode::Kind::Count: {
                if (!follow(n.path, k)) return false;
                auto count = static_cast<std::int64_t>(readToMany(c, k, n.path.index).size());
                return ordered(n.op, count, n.count);
            }
        }
        return false;
    }
};

// A to-one identity test at the top level (alone or in the top AND) narrows the candidates to the
// members of the object's inverse set.
const CNode* indexTerm(const CNode& root) {
    auto usable = [](const CNode& n) {
        return n.kind == PNode::Kind::Is && n.path.hops.empty() && n.objectPk != 0 && !n.never;
    };
    if (usable(root)) return &root;
    if (root.kind == PNode::Kind::And)
        for (const auto& kid : root.kids)
            if (usable(kid)) return &kid;
    return nullptr;
}

// Whether the predicate is nothing but tests of the fetched entity's own attributes against whole
// numbers (alone or ANDed), the shape of most list queries; collects the tests.
bool wholeNumberTests(const CNode& root, std::vector<const CNode*>& tests) {
    auto simple = [](const CNode& n) { return n.kind == PNode::Kind::Compare && n.wholeNumber && n.path.hops.empty(); };
    if (root.kind == PNode::Kind::True) return true;
    if (simple(root)) {
        tests.push_back(&root);
        return true;
    }
    if (root.kind != PNode::Kind::And) return false;
    for (const auto& kid : root.kids) {
        if (!simple(kid)) return false;
        tests.push_back(&kid);
    }
    return true;
}

// The committed rows that pass every test (of the row's own attribute against a whole number), in key
// order, up to `limit` (0: all), tested on the whole-number columns: an equality with a small number is
// one byte to compare.
void scanColumns(const Table& t, const std::vector<const CNode*>& tests, std::size_t limit,
                 std::vector<std::int64_t>& out) {
    struct Test {
        const CNode* node;
        WholeColumn* column;
        const std::uint8_t* codes;
        int equalCode;  // -1 when the test needs more than a byte comparison
    };
    std::vector<Test> ready;
    for (const CNode* test : tests) {
        WholeColumn& column = t.wholeColumn(test->path.index);
        t.completeWholes(column, test->path.index);
        // Values of other kinds (a real 0.0 equals 0) need the full comparison.
        bool byte = test->op == Comparison::Equal && WholeColumn::isSmall(test->whole) && column.others == 0;
        ready.push_back({test, &column, column.codes.data(), byte ? WholeColumn::smallCode(test->whole) : -1});
    }
    const std::size_t rowCount = t.rows.size();
    // A row that is gone has the code Gone in every column, which no equality asks for.
    const bool bytesOnly =
        !ready.empty() && std::all_of(ready.begin(), ready.end(), [](const Test& x) { return x.equalCode >= 0; });
    if (bytesOnly && ready.size() <= 2 && limit == 0) {
        // The usual list query: one or two flags. Counting first makes the list once.
        const std::uint8_t* a = ready[0].codes;
        const std::uint8_t* b = ready.back().codes;
        const auto ca = static_cast<std::uint8_t>(ready[0].equalCode);
        const auto cb = static_cast<std::uint8_t>(ready.back().equalCode);
        std::size_t n = 0;
        for (std::size_t i = 1; i < rowCount; ++i) n += (a[i] == ca) & (b[i] == cb);
        out.reserve(n);
        for (std::size_t i = 1; i < rowCount; ++i)
            if ((a[i] == ca) & (b[i] == cb)) out.push_back(static_cast<std::int64_t>(i));
        return;
    }
    auto passes = [&](std::size_t i) {
        for (const Test& test : ready) {
            std::uint8_t code = test.codes[i];
            bool pass = test.equalCode >= 0
                            ? code == test.equalCode
                            : code != WholeColumn::Gone && testCode(*test.node, t, *test.column, std::int64_t(i), code);
            if (!pass) return false;
        }
        return !ready.empty() || t.rows[i] != nullptr;
    };
    for (std::size_t i = 1; i < rowCount; ++i) {
        if (!passes(i)) continue;
        out.push_back(static_cast<std::int64_t>(i));
        if (limit > 0 && out.size() >= limit) return;
    }
}

// Pending inserts of the entity, in key order, that the chain from `c` holds and no committed row has.
std::vector<std::int64_t> pendingInserts(const ContextImpl& c, std::size_t entity) {
    const Table& t = c.store->tables[entity];
    std::vector<std::int64_t> pending;
    for (const ContextImpl* x = &c; x; x = x->parentImpl)
        for (std::int64_t pk : x->inserted[entity])
            if (!t.row(pk)) pending.push_back(pk);
    std::sort(pending.begin(), pending.end());
    pending.erase(std::unique(pending.begin(), pending.end()), pending.end());
    return pending;
}

struct SortSpec {
    Path path;
    bool ascending = true;
    bool caseInsensitive = false;
};

struct SortKey {
    const Value* value = nullptr;  // none: absent
    std::string_view text;         // case-insensitive text key
};

int compareKeys(const SortSpec& s, const SortKey& a, const SortKey& b) {
    bool an = a.value == nullptr, bn = b.value == nullptr;
    if (an || bn) return an == bn ? 0 : (an ? -1 : 1);
    if (s.caseInsensitive) return a.text.compare(b.text);
    const Value& x = *a.value;
    const Value& y = *b.value;
    if (compareValues(Comparison::Less, x, y)) return -1;
    if (compareValues(Comparison::Less, y, x)) return 1;
    return 0;
}

// The key of the first object of the entity in the order of one whole-number attribute (0 when there
// is no object), as the sort below would give it: absent values before the numbers, equal ones in
// key order. Found from the committed column's kept extremes and the chain's pending inserts, so
// asking for the highest number (the next free one) does not sort every object each time. None when
// that does not tell: a committed object changed or deleted in the chain, or a value that is no whole
// number; the caller then sorts.
std::optional<std::int64_t> firstByNumber(const ContextImpl& c, int entity, const SortSpec& spec) {
    const auto e = static_cast<std::size_t>(entity);
    const Table& t = c.store->tables[e];
    WholeColumn& column = t.wholeColumn(spec.path.index);
    t.completeExtremes(column, spec.path.index);
    if (column.others) return std::nullopt;
    struct Candidate {
        std::int64_t key = 0;
        bool none = false;
        std::int64_t n = 0;
    };
    std::optional<Candidate> best;
    // Whether a comes first: absent values first when ascending (last when descending), then by
    // number, then by key.
    auto first = [&](const Candidate& a, const Candidate& b) {
        if (a.none != b.none) return spec.ascending ? a.none : b.none;
        if (!a.none && a.n != b.n) return spec.ascending ? a.n < b.n : a.n > b.n;
        return a.key < b.key;
    };
    auto offer = [&](const Candidate& x) {
        if (!best || first(x, *best)) best = x;
    };
    if (column.noneKey) offer({column.noneKey, true, 0});
    if (column.highestKey)
        offer({column.highestKey, false, column.number(static_cast<std::size_t>(column.highestKey))});
    if (column.lowestKey) offer({column.lowestKey, false, column.number(static_cast<std::size_t>(column.lowestKey))});
    for (const ContextImpl* x = &c; x; x = x->parentImpl) {
        if (x->overlays.empty() || e >= x->overlayCounts.size() || x->overlayCounts[e] == 0) continue;
        std::size_t inserts = 0;
        if (e < x->inserted.size()) {
            for (std::int64_t pk : x->inserted[e]) {
                const Overlay* ov = x->overlays.find({e, pk});
                if (!ov || !ov->inserted) continue;
                ++inserts;
                if (ov->deleted) continue;
                const Value* v = ov->attr(spec.path.index);
                if (!v || v->isNone()) {
                    offer({pk, true, 0});
                } else if (const std::int64_t* n = v->integer()) {
                    offer({pk, false, *n});
                } else if (const bool* b = v->boolean()) {
                    offer({pk, false, *b ? 1 : 0});
                } else {
                    return std::nullopt;
                }
            }
        }
        // A change or delete of an object this context did not insert may hide a committed value.
        if (inserts != x->overlayCounts[e]) return std::nullopt;
    }
    return best ? best->key : 0;
}

// --- The phases of a fetch (runFetch below) ---

// The request compiled against the model: its predicate and its sort descriptors. False, with the
// reason in `error`, when the request names what the entity does not have.
bool compileRequest(ContextImpl& c, const FetchRequest& r, const EntityDescription& e, CNode& root,
                    std::vector<SortSpec>& specs, std::string* error) {
    const Model& m = *c.store->model;
    try {
        root = compile(c, e.index(), *r.predicate.node());
        for (const auto& sd : r.sortDescriptors) {
            SortSpec s;
            s.path = resolve(m, e.index(), sd.keyPath);
            if (s.path.term != Term::Attribute)
                throw CompileError{fmt::format("cannot sort by relationship '{}'", sd.keyPath)};
            s.ascending = sd.ascending;
            s.caseInsensitive = sd.caseInsensitive && s.path.type == AttributeType::Text;
            specs.push_back(std::move(s));
        }
    } catch (const CompileError& err) {
        if (error) *error = fmt::format("{}: {}", r.entityName, err.message);
        return false;
    }
    return true;
}

// Access path 1: the first object by one whole-number attribute, from the column's kept extremes
// (firstByNumber), for an unfiltered fetch of one object sorted by such an attribute. None when that
// path does not apply or cannot tell; an empty list when there is no object.
std::optional<std::vector<std::int64_t>> firstByNumberIfAsked(ContextImpl& c, std::size_t entity, const CNode& root,
                                                              const std::vector<SortSpec>& specs,
                                                              const FetchRequest& r) {
    if (root.kind != PNode::Kind::True || specs.size() != 1 || !specs[0].path.hops.empty() || r.fetchLimit != 1 ||
        (specs[0].path.type != AttributeType::Integer && specs[0].path.type != AttributeType::Boolean))
        return std::nullopt;
    std::optional<std::int64_t> first = firstByNumber(c, static_cast<int>(entity), specs[0]);
    if (!first) return std::nullopt;
    if (*first == 0) return std::vector<std::int64_t>{};
    return std::vector<std::int64_t>{*first};
}

// The keys of the entity's objects that match `root`, in key order; at most `limit` (0: all) when
// `stopEarly`. Access paths 2 to 4: a scan of the committed columns, the inverse set of a to-one
// identity test, or every committed row with the chain's pending inserts.
std::vector<std::int64_t> matchingKeys(ContextImpl& c, std::size_t entity, const CNode& root, Evaluator& ev,
                                       bool stopEarly, std::size_t limit) {
    const Model& m = *c.store->model;
    const CNode* term = indexTerm(root);
    const bool clean = ev.clean[entity];
    std::size_t termEntity = kNoIndex;  // the entity of the object an index term names
    if (term) termEntity = m.entity(entity).relationships()[term->path.index].destinationIndex;
    // The index term needs no test while the committed rows, which keep both sides in step, are all
    // there is of both entities; readToMany keeps only members that exist, and they all point back.
    if (term && clean && ev.clean[termEntity]) ev.satisfied = term;
    // Deleted candidates need weeding out only when the index did not already.
    const bool mustCheck = !clean && !term;
    std::vector<std::int64_t> out;  // keys of the entity
    // False once the limit is reached.
    auto consider = [&](std::int64_t pk) {
        ObjectKey k{entity, pk};
        if (mustCheck && !exists(c, k)) return true;
        if (!ev.eval(root, k)) return true;
        out.push_back(pk);
        return !(stopEarly && out.size() >= limit);
    };
    const Table& t = c.store->tables[entity];
    std::vector<const CNode*> tests;
    if (!term && clean && wholeNumberTests(root, tests)) {
        // The committed rows are all there is of the entity.
        scanColumns(t, tests, stopEarly ? limit : 0, out);
    } else if (term) {
        // A to-one identity test at the top level narrows the candidates to the object's inverse set.
        const auto& rd = m.entity(entity).relationships()[term->path.index];
        std::vector<std::int64_t> pks;
        for (const Link& l : readToMany(c, {termEntity, term->objectPk}, rd.inverseIndex)) pks.push_back(l.pk);
        std::sort(pks.begin(), pks.end());
        for (std::int64_t pk : pks)
            if (!consider(pk)) break;
    } else {
        // The committed rows and the pending inserts, in key order.
        std::vector<std::int64_t> pending;
        if (!clean) pending = pendingInserts(c, entity);
        std::size_t j = 0;
        bool more = true;
        for (std::size_t i = 1; more && i < t.rows.size(); ++i) {
            if (!t.rows[i]) continue;
            auto pk = static_cast<std::int64_t>(i);
            while (more && j < pending.size() && pending[j] < pk) more = consider(pending[j++]);
            if (more) more = consider(pk);
        }
        while (more && j < pending.size()) more = consider(pending[j++]);
    }
    return out;
}

// Sort 1: by the ranks of a ranked text column (numbers to compare instead of texts), for one
// case-insensitive sort by the entity's own attribute whose values are all committed. Ranks the
// column once when that pays off. False, leaving `out` as it was, when this sort does not apply.
bool sortByRank(ContextImpl& c, std::size_t entity, const SortSpec& spec, Evaluator& ev,
                std::vector<std::int64_t>& out) {
    const std::size_t attr = spec.path.index;
    const Table& table = c.store->tables[entity];
    std::vector<std::int64_t> absent;
    std::vector<std::pair<std::uint32_t, std::int64_t>> ranked;
    for (int attempt = 0; attempt < 2; ++attempt) {
        absent.clear();
        ranked.clear();
        ranked.reserve(out.size());
        bool pending = false, unranked = false;
        for (std::int64_t key : out) {
            AttrRef a = ev.attr({entity, key}, attr);
            if (!a.value || a.value->isNone()) {
                absent.push_back(key);
            } else if (!a.table) {
                pending = true;
                break;
            } else if (std::uint32_t rank = caseRankOf(*a.table, a.pk, attr)) {
                ranked.emplace_back(rank, key);
            } else {
                unranked = true;
                break;
            }
        }
        if (!pending && !unranked) break;
        if (pending || attempt > 0 || !rankingPaysOff(table, attr, out.size())) return false;
        rankCaseKeys(table, attr);
    }
    // The keys came in key order, which breaks ties as a stable sort would.
    if (spec.ascending)
        std::sort(ranked.begin(), ranked.end());
    else
        std::sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) {
            return x.first != y.first ? x.first > y.first : x.second < y.second;
        });
    out.clear();
    if (spec.ascending) out = std::move(absent);
    for (const auto& [rank, key] : ranked) out.push_back(key);
    if (!spec.ascending) out.insert(out.end(), absent.begin(), absent.end());
    return true;
}

// Sort 2, the common case (a list of names): one case-insensitive sort; absent names first, then the
// texts' keys side by side.
void sortByCaseKey(std::size_t entity, const SortSpec& spec, Evaluator& ev, std::vector<std::int64_t>& out) {
    std::vector<std::int64_t> absent;
    std::vector<std::pair<std::string_view, std::int64_t>> keyed;
    keyed.reserve(out.size());
    std::deque<std::string> scratch;
    for (std::int64_t key : out) {
        ObjectKey k{entity, key};
        AttrRef a{nullptr, nullptr, 0};
        if (ev.follow(spec.path, k)) a = ev.attr(k, spec.path.index);
        if (!a.value || a.value->isNone()) {
            absent.push_back(key);
        } else if (a.table) {
            keyed.emplace_back(*caseKeyOf(*a.table, a.pk, spec.path.index), key);
        } else {
            scratch.push_back(plat::text::caseInsensitiveKey(*a.value->text()));
            keyed.emplace_back(scratch.back(), key);
        }
    }
    // The keys came in key order, so the key breaks ties as a stable sort would, without its buffer.
    if (spec.ascending)
        std::sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) {
            const int c = x.first.compare(y.first);
            return c != 0 ? c < 0 : x.second < y.second;
        });
    else
        std::sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) {
            const int c = y.first.compare(x.first);
            return c != 0 ? c < 0 : x.second < y.second;
        });
    out.clear();
    if (spec.ascending) out = std::move(absent);
    for (const auto& [text, key] : keyed) out.push_back(key);
    if (!spec.ascending) out.insert(out.end(), absent.begin(), absent.end());
}

// Sort 3, any sort descriptors: a stable sort by each descriptor's key in turn.
void sortBySpecs(std::size_t entity, const std::vector<SortSpec>& specs, Evaluator& ev,
                 std::vector<std::int64_t>& out) {
    const std::size_t ns = specs.size();
    std::vector<SortKey> keys(out.size() * ns);
    std::deque<std::string> scratch;  // keys of values that are not committed rows
    for (std::size_t i = 0; i < out.size(); ++i) {
        for (std::size_t s = 0; s < ns; ++s) {
            ObjectKey k{entity, out[i]};
            SortKey& key = keys[i * ns + s];
            if (!ev.follow(specs[s].path, k)) continue;
            AttrRef a = ev.attr(k, specs[s].path.index);
            if (a.value->isNone()) continue;
            key.value = a.value;
            if (specs[s].caseInsensitive) {
                if (a.table) {
                    key.text = *caseKeyOf(*a.table, a.pk, specs[s].path.index);
                } else {
                    scratch.push_back(plat::text::caseInsensitiveKey(*a.value->text()));
                    key.text = scratch.back();
                }
            }
        }
    }
    std::vector<std::uint32_t> idx(out.size());
    for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(idx.begin(), idx.end(), [&](std::uint32_t a, std::uint32_t b) {
        for (std::size_t s = 0; s < ns; ++s) {
            int cmp = compareKeys(specs[s], keys[a * ns + s], keys[b * ns + s]);
            if (cmp != 0) return specs[s].ascending ? cmp < 0 : cmp > 0;
        }
        return false;
    });
    std::vector<std::int64_t> sorted;
    sorted.reserve(out.size());
    for (std::uint32_t i : idx) sorted.push_back(out[i]);
    out = std::move(sorted);
}

// The keys in the order the sort descriptors ask for, by the quickest sort that gives it.
void sortKeys(ContextImpl& c, std::size_t entity, const std::vector<SortSpec>& specs, Evaluator& ev,
              std::vector<std::int64_t>& out) {
    if (specs.empty() || out.size() < 2) return;
    const bool oneTextSort = specs.size() == 1 && specs[0].caseInsensitive;
    if (oneTextSort && specs[0].path.hops.empty() && sortByRank(c, entity, specs[0], ev, out)) return;
    if (oneTextSort)
        sortByCaseKey(entity, specs[0], ev, out);
    else
        sortBySpecs(entity, specs, ev, out);
}

}  // namespace

std::vector<std::int64_t> runFetch(ContextImpl& c, const FetchRequest& r, std::size_t& entityIndex,
                                   std::string* error) {
    const EntityDescription* e = c.store->model->entity(r.entityName);
    if (!e) {
        if (error) *error = fmt::format("unknown entity '{}'", r.entityName);
        return {};
    }
    CNode root;
    std::vector<SortSpec> specs;
    if (!compileRequest(c, r, *e, root, specs, error)) return {};
    const std::size_t entity = e->index();
    entityIndex = entity;
    if (auto first = firstByNumberIfAsked(c, entity, root, specs, r)) return std::move(*first);
    Evaluator ev(c, nullptr);
    // Without a sort, the scan stops at the limit; with one, every match is sorted first.
    const bool stopEarly = specs.empty() && r.fetchLimit > 0;
    std::vector<std::int64_t> out = matchingKeys(c, entity, root, ev, stopEarly, r.fetchLimit);
    sortKeys(c, entity, specs, ev, out);
    if (r.fetchLimit > 0 && out.size() > r.fetchLimit) out.resize(r.fetchLimit);
    return out;
}

}  // namespace plat::store::detail
