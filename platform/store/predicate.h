#pragma once
// Fetch requests and their typed predicates. A predicate is a C++ value built from key paths and
// values; text from a caller is only ever a value to compare with, never parsed as syntax.
//
//   using namespace plat::store;
//   FetchRequest r("Entry");
//   r.predicate = Key("shouldBeSaved") == 1 && Key("hidden") == 0 && Key("category").is(category)
//              && Key("englishName").equalsIgnoringCaseAndDiacritics(name);
//   r.sortDescriptors = {SortDescriptor::caseInsensitive("englishName")};
//   r.fetchLimit = 1;
//   auto items = context->fetchAs<Entry>(r, &error);
//
// Key paths name an attribute or relationship of the entity, or go through to-one relationships
// ("category.hidden"). A comparison with an absent value is false, except == and != with an
// absent value (Value()), which test absence; != is always the negation of ==.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/store/managed_object.h"
#include "platform/store/value.h"

namespace plat::store {

class Predicate {
public:
    struct Node;
    Predicate();  // matches everything
    explicit Predicate(std::shared_ptr<const Node> node) : node_(std::move(node)) {}

    friend Predicate operator&&(const Predicate& a, const Predicate& b);
    friend Predicate operator||(const Predicate& a, const Predicate& b);
    friend Predicate operator!(const Predicate& a);

    // A readable form for log lines, e.g. shouldBeSaved == 1 AND name ==[cd] "x".
    std::string description() const;
    const std::shared_ptr<const Node>& node() const { return node_; }

private:
    std::shared_ptr<const Node> node_;
};

enum class Comparison { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual };

class CountOf;

class Key {
public:
    explicit Key(std::string keyPath) : path_(std::move(keyPath)) {}

    Predicate operator==(const Value& v) const { return compare(Comparison::Equal, v); }
    Predicate operator!=(const Value& v) const { return compare(Comparison::NotEqual, v); }
    Predicate operator<(const Value& v) const { return compare(Comparison::Less, v); }
    Predicate operator<=(const Value& v) const { return compare(Comparison::LessOrEqual, v); }
    Predicate operator>(const Value& v) const { return compare(Comparison::Greater, v); }
    Predicate operator>=(const Value& v) const { return compare(Comparison::GreaterOrEqual, v); }
    Predicate compare(Comparison op, const Value& v) const;

    // "==[cd]": equal after folding case and removing diacritics (plat::text::foldForComparison).
    // An absent attribute never matches.
    Predicate equalsIgnoringCaseAndDiacritics(std::string text) const;
    // A to-one relationship is that object (compared by object ID, so an object of any context
    // of the store will do); none tests for "no object".
    Predicate is(const ObjectPtr& object) const;
    // "@count" of a to-many relationship.
    CountOf count() const;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

class CountOf {
public:
    explicit CountOf(std::string path) : path_(std::move(path)) {}
    Predicate operator==(std::int64_t n) const { return compare(Comparison::Equal, n); }
    Predicate operator!=(std::int64_t n) const { return compare(Comparison::NotEqual, n); }
    Predicate operator<(std::int64_t n) const { return compare(Comparison::Less, n); }
    Predicate operator<=(std::int64_t n) const { return compare(Comparison::LessOrEqual, n); }
    Predicate operator>(std::int64_t n) const { return compare(Comparison::Greater, n); }
    Predicate operator>=(std::int64_t n) const { return compare(Comparison::GreaterOrEqual, n); }
    Predicate compare(Comparison op, std::int64_t n) const;

private:
    std::string path_;
};

struct SortDescriptor {
    std::string keyPath;
    bool ascending = true;
    // Text compared ignoring case, without locale (plat::text::compareCaseInsensitive).
    bool caseInsensitive = false;

    static SortDescriptor by(std::string keyPath, bool ascending = true) {
        return {std::move(keyPath), ascending, false};
    }
    static SortDescriptor caseInsensitiveBy(std::string keyPath, bool ascending = true) {
        return {std::move(keyPath), ascending, true};
    }
};

// Sorting puts absent values first (ascending; last when descending) and keeps the store's
// order among equal keys. Without sort descriptors the order is the order of insertion.
// The limit (0: none) applies after sorting.
struct FetchRequest {
    std::string entityName;
    Predicate predicate;
    std::vector<SortDescriptor> sortDescriptors;
    std::size_t fetchLimit = 0;

    FetchRequest() = default;
    explicit FetchRequest(std::string entity) : entityName(std::move(entity)) {}
};

}  // namespace plat::store
