#pragma once
// A commit journal: bookkeeping that rides along with every write of the store file. The root
// context hands it each changed object after the rows are written and before the transaction
// commits; it writes tables of its own on the same connection, so the change and its record land
// together or not at all. Returning false rolls the whole commit back.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store/value.h"

namespace plat::store {

class Model;

enum class ChangeKind { Inserted, Updated, Deleted };

// A member that joined (added) or left one primary many-to-many side.
struct MemberChange {
    int relationship = -1;
    std::int64_t member = 0;
    bool added = false;
};

// One object of a commit. An insert stands for every attribute and to-one relationship and lists
// none of them (an import makes them by the hundred thousand); a delete lists nothing (its last
// values stay readable).
struct ObjectChange {
    int entity = -1;
    std::int64_t key = 0;
    ChangeKind kind = ChangeKind::Updated;
    std::vector<int> attributes;
    std::vector<int> toOne;
    std::vector<MemberChange> members;
};

// Objects as the running commit leaves them (outside a commit: as stored). A deleted object reads
// with its last attribute values; its links read as none.
class StoredValues {
public:
    virtual ~StoredValues() = default;
    virtual bool exists(int entity, std::int64_t key) const = 0;
    // Held by the store: valid while the transaction that passed these values runs (nothing else
    // writes then), so callers compare in place instead of copying texts.
    virtual const Value& attribute(int entity, std::int64_t key, int attribute) const = 0;
    // 0 for none.
    virtual std::int64_t toOne(int entity, std::int64_t key, int relationship) const = 0;
    virtual std::vector<std::int64_t> toMany(int entity, std::int64_t key, int relationship) const = 0;
    // Every existing object of the entity, by key.
    virtual std::vector<std::int64_t> keys(int entity) const = 0;
};

// Statements on the store's connection, inside the running transaction. Statement texts are fixed
// by the caller; every value is bound (Booleans and dates as integers, bytes as blobs).
class JournalWriter {
public:
    using Row = std::vector<Value>;  // integer, real, text, bytes or none, as the column holds it
    virtual ~JournalWriter() = default;
    virtual bool execute(std::string_view sql, const std::vector<Value>& values, std::string* error) = 0;
    // Calls `each` for every row until it returns false.
    virtual bool query(std::string_view sql, const std::vector<Value>& values,
                       const std::function<bool(const Row&)>& each, std::string* error) = 0;
};

class CommitJournal {
public:
    virtual ~CommitJournal() = default;
    // Called inside the store's lock; `changes` in the order the objects were first changed.
    virtual bool record(const Model& model, const std::vector<ObjectChange>& changes, const StoredValues& values,
                        JournalWriter& writer, std::string* error) = 0;
};

}  // namespace plat::store
