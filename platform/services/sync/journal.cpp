#include "platform/services/sync/journal.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"
#include "platform/runtime/uuid.h"
#include "platform/services/sync/log_format.h"
#include "platform/support/utf8.h"
#include "platform/text/environment.h"

namespace plat::sync {

using nlohmann::json;
using store::ChangeKind;
using store::JournalWriter;
using store::ObjectChange;
using store::StoredValues;
using store::Value;

namespace {

constexpr const char* kUuid = "uuid";

const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS sync_meta (key TEXT PRIMARY KEY NOT NULL, value TEXT)",
    "CREATE TABLE IF NOT EXISTS sync_objects (entity TEXT NOT NULL, uuid TEXT NOT NULL, pk INTEGER,"
    " deleted INTEGER NOT NULL DEFAULT 0, state TEXT NOT NULL, local INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY (entity, uuid))",
    "CREATE INDEX IF NOT EXISTS sync_objects_local ON sync_objects (local)",
    "CREATE TABLE IF NOT EXISTS sync_members (entity TEXT NOT NULL, uuid TEXT NOT NULL,"
    " relationship TEXT NOT NULL, member TEXT NOT NULL, present INTEGER NOT NULL, clock INTEGER NOT NULL,"
    " device TEXT NOT NULL, PRIMARY KEY (entity, uuid, relationship, member)) WITHOUT ROWID",
};

std::string newDeviceId() {
    std::string id;
    for (char c : rt::makeUUIDString())
        if (c != '-') id += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return id;
}

bool isDeviceId(const std::string& s) {
    return s.size() == 32 &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Rows for one table gathered into statements of many rows each: a statement's own cost (finding
// it, starting and ending it) falls on a batch instead of on every row. The rows go in the order
// added, so of two for one key the later stands.
class RowBatch {
public:
    RowBatch(JournalWriter& w, std::string_view head, std::size_t columns, std::string_view tail = {})
        : w_(w), head_(head), tail_(tail), columns_(columns) {}

    template <class... V>
    bool add(std::string* error, V&&... values) {
        static_assert(sizeof...(V) > 0);
        if (values_.empty()) values_.reserve(kRows * columns_);
        (values_.emplace_back(std::forward<V>(values)), ...);
        return ++rows_ < kRows || flush(error);
    }
    bool flush(std::string* error) {
        if (rows_ == 0) return true;
        if (rows_ == kRows && full_.empty()) full_ = statement(kRows);
        const std::string partial = rows_ == kRows ? std::string() : statement(rows_);
        const bool ok = w_.execute(rows_ == kRows ? full_ : partial, values_, error);
        rows_ = 0;
        values_.clear();
        return ok;
    }

private:
    static constexpr std::size_t kRows = 32;
    std::string statement(std::size_t rows) const {
        std::string row = "(";
        for (std::size_t c = 0; c < columns_; ++c) row += c ? ", ?" : "?";
        row += ')';
        std::string sql = head_;
        for (std::size_t r = 0; r < rows; ++r) {
            if (r) sql += ", ";
            sql += row;
        }
        return sql + tail_;
    }
    JournalWriter& w_;
    std::string head_;  // up to and with "VALUES "
    std::string tail_;  // after the rows
    std::size_t columns_;
    std::vector<Value> values_;
    std::size_t rows_ = 0;
    std::string full_;  // the statement of a full batch, once built
};

std::optional<std::uint64_t> parseNumber(const std::optional<std::string>& text) {
    if (!text || text->empty() || text->size() > 20) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : *text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

json stampJson(const Stamp& s, const std::string& own) {
    if (s.device == own) return json(s.clock);
    return json::array({s.clock, s.device.str()});
}

bool readStamp(const json& j, const std::string& own, Stamp& s) {
    if (j.is_number_unsigned()) {
        s.clock = j.get<std::uint64_t>();
        s.device = own;
        return true;
    }
    if (!j.is_array() || j.size() < 2 || !j[0].is_number_unsigned() || !j[1].is_string()) return false;
    s.clock = j[0].get<std::uint64_t>();
    s.device = j[1].get<std::string>();
    return true;
}

}  // namespace

// ---- state text ----
//
// A register is kept as a JSON array: the distinct stamps it holds (this device's as their clock
// alone, others' with their device), then its existence, attributes and links naming those stamps
// by their place, then a deleted object's last values when it has any:
//   [[[clock,"device"],clock],0,{"name":0,"notes":1},{"group":[0,"uuid"]}]
// Most fields share one or two stamps, so a device id is written once per register instead of once
// per field. Registers kept before (an object naming every field's stamp) still read.
//
// Registers are read and written for every object a commit or a merge touches, so the common
// shape (plain names, device ids and uuids, no last values) has a direct writer and reader that
// give and take the same text the JSON library does; anything else goes through the library.

namespace {

// Printable ASCII without quote or backslash: written as is inside JSON quotes.
constexpr auto kPlainByte = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x7f; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

// The length of the well-formed UTF-8 sequence of two to four bytes at s[i], 0 when there is none.
// Such text goes into JSON as it is, as the library writes it; anything else is left to the library.
std::size_t utf8Sequence(std::string_view s, std::size_t i) {
    if (static_cast<unsigned char>(s[i]) < 0x80) return 0;
    const support::utf8::Decoded d = support::utf8::decodeAt(s, i);
    return d.wellFormed ? d.length : 0;
}

bool plain(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return kPlainByte[static_cast<unsigned char>(c)]; });
}

// Writes into room made beforehand: a merge writes thousands of registers, and appending byte by
// byte to a string costs a capacity check each.
class Cursor {
public:
    explicit Cursor(char* at) : p_(at) {}
    char* at() const { return p_; }
    void put(char c) { *p_++ = c; }
    void put(std::string_view s) {
        std::memcpy(p_, s.data(), s.size());
        p_ += s.size();
    }
    void number(std::uint64_t n) { p_ = std::to_chars(p_, p_ + 20, n).ptr; }
    // `s` quoted; false when it is not plain (what was written is then of no use).
    // Names and uuids in German and Turkish (a shipped category's) are plain too.
    bool plain(std::string_view s) {
        *p_++ = '"';
        for (std::size_t i = 0; i < s.size();) {
            if (kPlainByte[static_cast<unsigned char>(s[i])]) {
                *p_++ = s[i++];
                continue;
            }
            const std::size_t n = utf8Sequence(s, i);
            if (n == 0) return false;
            std::memcpy(p_, s.data() + i, n);
            p_ += n;
            i += n;
        }
        *p_++ = '"';
        return true;
    }

private:
    char* p_;
};

// Device ids repeat in nearly every register: the last one found plain is remembered (the texts
// are kept for the process, so the same pointer is the same text).
bool plain(const DeviceName& d) {
    thread_local const std::string* known = nullptr;
    if (&d.str() == known) return true;
    if (!plain(d.str())) return false;
    known = &d.str();
    return true;
}

void putStamp(Cursor& out, const Stamp& s, const DeviceName& own) {
    if (s.device == own) {
        out.number(s.clock);
        return;
    }
    out.put('[');
    out.number(s.clock);
    out.put(',');
    out.put('"');
    out.put(s.device.str());
    out.put('"');
    out.put(']');
}

// The distinct stamps of a register, in the order its fields first name them, and each field's
// place among them (existence, attributes, links).
struct StampTable {
    std::vector<Stamp> stamps;
    std::vector<std::uint32_t> refs;

    explicit StampTable(const ObjectRegister& reg) {
        refs.reserve(1 + reg.attributes.size() + reg.links.size());
        add(reg.existence);
        for (const auto& [name, s] : reg.attributes) add(s);
        for (const auto& [name, l] : reg.links) add(l.stamp);
    }

private:
    void add(const Stamp& s) {
        if (!refs.empty() && stamps[refs.back()] == s) {
            refs.push_back(refs.back());
            return;
        }
        auto it = std::find(stamps.begin(), stamps.end(), s);
        if (it == stamps.end()) it = stamps.insert(stamps.end(), s);
        refs.push_back(static_cast<std::uint32_t>(it - stamps.begin()));
    }
};

// Reads exactly what the direct writer writes, or a register kept in the earlier form; false on
// anything else (the caller then tries the JSON library, which also reports what is broken).
class StateReader {
public:
    StateReader(std::string_view text, const DeviceName& own) : t_(text), own_(own) {}

    bool read(ObjectRegister& reg) { return i_ < t_.size() && t_[i_] == '[' ? readTable(reg) : readNamed(reg); }

private:
    bool readTable(ObjectRegister& reg) {
        // Reused: a merge reads thousands of registers.
        thread_local std::vector<Stamp> stamps;
        stamps.clear();
        auto ref = [&](Stamp& s) {
            std::uint64_t n = 0;
            if (!number(n) || n >= stamps.size()) return false;
            s = stamps[n];
            return true;
        };
        if (!eat('[') || !eat('[')) return false;
        do {
            Stamp s;
            if (!stamp(s)) return false;
            stamps.push_back(s);
        } while (eat(','));
        if (!eat(']') || !eat(',') || !ref(reg.existence) || !eat(',')) return false;
        if (!members([&](std::string name) { return ref(reg.attributes[std::move(name)]); }) || !eat(',')) return false;
        if (!members([&](std::string name) {
                LinkRegister& link = reg.links[std::move(name)];
                return eat('[') && ref(link.stamp) && eat(',') && target(link) && eat(']');
            }))
            return false;
        return eat(']') && i_ == t_.size();  // last values are left to the library
    }

    bool readNamed(ObjectRegister& reg) {
        if (!eat('{')) return false;
        bool exists = false;
        if (eat('}')) return false;
        do {
            std::string key;
            if (!string(key) || !eat(':')) return false;
            if (key == "exists") {
                if (!stamp(reg.existence)) return false;
                exists = true;
            } else if (key == "attributes") {
                if (!members([&](std::string name) { return stamp(reg.attributes[std::move(name)]); })) return false;
            } else if (key == "links") {
                if (!members([&](std::string name) {
                        LinkRegister& link = reg.links[std::move(name)];
                        return eat('[') && stamp(link.stamp) && eat(',') && target(link) && eat(']');
                    }))
                    return false;
            } else {
                return false;  // "last" and anything unexpected
            }
        } while (eat(','));
        return eat('}') && i_ == t_.size() && exists;
    }

    bool eat(char c) {
        if (i_ < t_.size() && t_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    bool literal(std::string_view word) {
        if (t_.substr(i_, word.size()) != word) return false;
        i_ += word.size();
        return true;
    }
    bool string(std::string& out) {
        std::string_view raw;
        if (!rawString(raw)) return false;
        out.assign(raw);
        return true;
    }
    bool rawString(std::string_view& out) {
        if (!eat('"')) return false;
        const std::size_t start = i_;
        while (i_ < t_.size() && t_[i_] != '"') {
            const auto c = static_cast<unsigned char>(t_[i_]);
            if (c >= 0x80) {
                const std::size_t n = utf8Sequence(t_, i_);
                if (n == 0) return false;
                i_ += n;
                continue;
            }
            if (c == '\\' || c < 0x20 || c == 0x7f) return false;
            ++i_;
        }
        if (i_ == t_.size()) return false;
        out = t_.substr(start, i_ - start);
        ++i_;
        return true;
    }
    bool number(std::uint64_t& out) {
        const std::size_t start = i_;
        std::uint64_t n = 0;
        while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') {
            if (i_ - start >= 19) return false;  // leaves anything near the 64-bit edge to the library
            n = n * 10 + static_cast<std::uint64_t>(t_[i_] - '0');
            ++i_;
        }
        if (i_ == start || (t_[start] == '0' && i_ - start > 1)) return false;
        out = n;
        return true;
    }
    bool stamp(Stamp& s) {
        if (eat('[')) {
            std::string_view device;
            if (!number(s.clock) || !eat(',') || !rawString(device) || !eat(']')) return false;
            if (device != lastDevice_.str()) lastDevice_ = DeviceName(device);
            s.device = lastDevice_;
            return true;
        }
        if (!number(s.clock)) return false;
        s.device = own_;
        return true;
    }
    bool target(LinkRegister& link) {
        if (literal("null")) {
            link.target.reset();
            return true;
        }
        std::string target;
        if (!string(target)) return false;
        link.target = std::move(target);
        return true;
    }
    template <class F>
    bool members(F&& each) {
        if (!eat('{')) return false;
        if (eat('}')) return true;
        do {
            std::string name;
            if (!string(name) || !eat(':') || !each(std::move(name))) return false;
        } while (eat(','));
        return eat('}');
    }

    std::string_view t_;
    const DeviceName& own_;
    DeviceName lastDevice_;
    std::size_t i_ = 0;
};

}  // namespace

std::string Journal::encodeState(const ObjectRegister& reg) const {
    const StampTable table(reg);
    if (reg.lastValues.empty()) {
        // Written in one pass, keys in the library's (sorted) order so both writers give the same
        // text; a name, device or target that is not plain leaves it to the library. The room is
        // counted first: numbers take at most 20 digits.
        std::size_t room = 32;
        for (const Stamp& st : table.stamps) room += 26 + st.device.str().size();
        for (const auto& [name, st] : reg.attributes) room += 24 + name.size();
        for (const auto& [name, l] : reg.links) room += 32 + name.size() + (l.target ? l.target->size() : 0);
        std::string out(room, '\0');
        Cursor c(out.data());
        bool direct = true;
        c.put("[[");
        for (std::size_t i = 0; direct && i < table.stamps.size(); ++i) {
            if (i) c.put(',');
            direct = plain(table.stamps[i].device);
            putStamp(c, table.stamps[i], ownName_);
        }
        c.put("],");
        std::size_t r = 0;
        c.number(table.refs[r++]);
        c.put(",{");
        bool first = true;
        for (auto a = reg.attributes.begin(); direct && a != reg.attributes.end(); ++a) {
            if (!first) c.put(',');
            first = false;
            direct = c.plain(a->first);
            if (!direct) break;
            c.put(':');
            c.number(table.refs[r++]);
        }
        if (direct) c.put("},{");
        first = true;
        for (auto l = reg.links.begin(); direct && l != reg.links.end(); ++l) {
            if (!first) c.put(',');
            first = false;
            direct = c.plain(l->first);
            if (!direct) break;
            c.put(":[");
            c.number(table.refs[r++]);
            c.put(',');
            if (l->second.target) {
                direct = c.plain(*l->second.target);
                if (!direct) break;
            } else {
                c.put("null");
            }
            c.put(']');
        }
        if (direct) {
            c.put("}]");
            out.resize(static_cast<std::size_t>(c.at() - out.data()));
        }
        if (direct) return out;
    }
    json stamps = json::array();
    for (const Stamp& s : table.stamps) stamps.push_back(stampJson(s, device_));
    std::size_t r = 1;
    json attrs = json::object();
    for (const auto& [name, s] : reg.attributes) attrs[name] = table.refs[r++];
    json links = json::object();
    for (const auto& [name, l] : reg.links)
        links[name] = json::array({json(table.refs[r++]), l.target ? json(*l.target) : json(nullptr)});
    json j = json::array();
    j.push_back(std::move(stamps));
    j.push_back(table.refs[0]);
    j.push_back(std::move(attrs));
    j.push_back(std::move(links));
    if (!reg.lastValues.empty()) {
        json last = json::object();
        for (const auto& [name, v] : reg.lastValues) last[name] = logfmt::encodeValue(v);
        j.push_back(std::move(last));
    }
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool Journal::decodeState(const std::string& text, ObjectRegister& reg, std::string* error) const {
    if (reg.attributes.empty() && reg.links.empty() && reg.lastValues.empty()) {
        // Read in place; what a failed read left is undone for the library.
        const Stamp existence = reg.existence;
        if (StateReader(text, ownName_).read(reg)) return true;
        reg.attributes.clear();
        reg.links.clear();
        reg.existence = existence;
    } else {
        ObjectRegister quick = reg;
        if (StateReader(text, ownName_).read(quick)) {
            reg = std::move(quick);
            return true;
        }
    }
    json j = json::parse(text, nullptr, false);
    auto fail = [&] {
        if (error) *error = "a sync register of " + reg.entity + " " + reg.uuid + " cannot be read";
        return false;
    };
    auto lastValues = [&](const json& last) {
        if (!last.is_object()) return false;
        for (auto v = last.begin(); v != last.end(); ++v) {
            auto value = logfmt::decodeValue(v.value(), error);
            if (!value) return false;
            reg.lastValues[v.key()] = std::move(*value);
        }
        return true;
    };
    auto link = [&](const json& v, LinkRegister& l, auto&& stampOf) {
        if (!v.is_array() || v.size() != 2 || !stampOf(v[0], l.stamp)) return false;
        if (v[1].is_string())
            l.target = v[1].get<std::string>();
        else if (v[1].is_null())
            l.target.reset();
        else
            return false;
        return true;
    };
    if (j.is_array()) {
        if (j.size() < 4 || j.size() > 5 || !j[0].is_array() || !j[2].is_object() || !j[3].is_object()) return fail();
        std::vector<Stamp> stamps(j[0].size());
        for (std::size_t i = 0; i < stamps.size(); ++i)
            if (!readStamp(j[0][i], device_, stamps[i])) return fail();
        auto ref = [&](const json& v, Stamp& s) {
            if (!v.is_number_unsigned() || v.get<std::uint64_t>() >= stamps.size()) return false;
            s = stamps[v.get<std::size_t>()];
            return true;
        };
        if (!ref(j[1], reg.existence)) return fail();
        for (auto a = j[2].begin(); a != j[2].end(); ++a)
            if (!ref(a.value(), reg.attributes[a.key()])) return fail();
        for (auto l = j[3].begin(); l != j[3].end(); ++l)
            if (!link(l.value(), reg.links[l.key()], ref)) return fail();
        if (j.size() == 5 && !lastValues(j[4])) return fail();
        return true;
    }
    auto stampOf = [&](const json& v, Stamp& s) { return readStamp(v, device_, s); };
    if (!j.is_object() || !stampOf(j.value("exists", json()), reg.existence)) return fail();
    if (auto it = j.find("attributes"); it != j.end() && it->is_object())
        for (auto a = it->begin(); a != it->end(); ++a)
            if (!stampOf(a.value(), reg.attributes[a.key()])) return fail();
    if (auto it = j.find("links"); it != j.end() && it->is_object())
        for (auto l = it->begin(); l != it->end(); ++l)
            if (!link(l.value(), reg.links[l.key()], stampOf)) return fail();
    if (auto it = j.find("last"); it != j.end() && it->is_object() && !lastValues(*it)) return fail();
    return true;
}

// ---- reading and writing the tables ----

bool Journal::readMeta(JournalWriter& w, const std::string& key, std::optional<std::string>& out, std::string* error) {
    out.reset();
    return w.query(
        "SELECT value FROM sync_meta WHERE key = ?", {Value(key)},
        [&](const JournalWriter::Row& row) {
            if (const std::string* t = row[0].text()) out = *t;
            return false;
        },
        error);
}

bool Journal::writeMeta(JournalWriter& w, const std::string& key, const std::string& value, std::string* error) {
    return w.execute("INSERT OR REPLACE INTO sync_meta (key, value) VALUES (?, ?)", {Value(key), Value(value)}, error);
}

bool Journal::readRegister(JournalWriter& w, const std::string& entity, const std::string& uuid,
                           std::optional<ObjectRegister>& out, std::string* error) const {
    out.reset();
    bool decoded = true;
    bool ok = w.query(
        "SELECT pk, deleted, state, local FROM sync_objects WHERE entity = ? AND uuid = ?",
        {Value(entity), Value(uuid)},
        [&](const JournalWriter::Row& row) {
            ObjectRegister reg;
            reg.entity = entity;
            reg.uuid = uuid;
            reg.key = row[0].integer() ? *row[0].integer() : 0;
            reg.deleted = row[1].integer() && *row[1].integer() != 0;
            reg.newestLocal = row[3].integer() ? static_cast<std::uint64_t>(*row[3].integer()) : 0;
            const std::string* state = row[2].text();
            decoded = state && decodeState(*state, reg, error);
            if (decoded) out = std::move(reg);
            return false;
        },
        error);
    return ok && decoded;
}

bool Journal::readMembers(JournalWriter& w, const std::string& entity, const std::string& uuid,
                          std::vector<MemberRegister>& out, std::string* error) {
    out.clear();
    return w.query(
        "SELECT relationship, member, present, clock, device FROM sync_members WHERE entity = ? AND uuid = ?"
        " ORDER BY relationship, member",
        {Value(entity), Value(uuid)},
        [&](const JournalWriter::Row& row) {
            MemberRegister m;
            if (row[0].text()) m.relationship = *row[0].text();
            if (row[1].text()) m.member = *row[1].text();
            m.present = row[2].integer() && *row[2].integer() != 0;
            if (row[3].integer()) m.stamp.clock = static_cast<std::uint64_t>(*row[3].integer());
            if (row[4].text()) m.stamp.device = *row[4].text();
            out.push_back(std::move(m));
            return true;
        },
        error);
}

// ---- one commit (or one bookkeeping pass) ----

class RecordPass {
public:
    RecordPass(Journal& journal, const store::Model& model, const StoredValues& values, JournalWriter& writer,
               std::string* error, std::optional<std::uint64_t> fixedStamp = std::nullopt)
        : journal_(journal), model_(model), values_(values), w_(writer), error_(error), stamp_(fixedStamp) {
        std::lock_guard lock(journal_.mutex_);
        if (journal_.plan_ && !journal_.plan_->recorded) plan_ = journal_.plan_;
    }

    // A commit of saveShipped's takes its shipped stamp first.
    bool begin() {
        {
            std::lock_guard lock(journal_.mutex_);
            shipped_ = journal_.shippedCommit_;
        }
        return !shipped_ || takeShippedClock();
    }

    // Room for the registers of that many objects.
    void reserve(std::size_t objects) { entries_.reserve(objects); }
    bool apply(const ObjectChange& change);
    bool finish();
    bool stampedHere() const { return stamp_.has_value(); }

private:
    struct Entry {
        ObjectRegister reg;
        bool found = false;
        std::uint64_t foundLocal = 0;  // the newest local stamp as found
        bool dirty = false;
        bool merged = false;                     // inserted or revived by the merge: every field was stamped then
        bool localExistence = false;             // existence stamped here in this pass
        std::set<std::string> local;             // fields stamped here in this pass ("a:", "l:", "m:")
        std::set<const void*> plannedMembers;    // the plan's member keys written with the plan's stamp
        const PlannedObject* planned = nullptr;  // what the merge plans for it
    };

    Stamp here() {
        if (lowest_) return {Journal::kLowestStamp, journal_.ownName_};
        if (!stamp_) stamp_ = journal_.nextStamp();
        return {*stamp_, journal_.ownName_};
    }
    // The stamp of a field this pass sets, which held `held` before: in a shipped commit the
    // shipped stamp, unless the field holds a person's edit (the shipped value now stands over it).
    Stamp over(const Stamp& held) {
        if (!shipped_ || lowest_ || Journal::isPersonsStamp(held.clock)) {
            Stamp s = here();
            // Else the change loses, on every device, against the value it replaced.
            KIT_ASSERT(lowest_ || !(s < held), "a change made here is stamped above the stamp it replaces");
            return s;
        }
        return {shippedClock_, journal_.ownName_};
    }
    // The commit's shipped stamp: past the last one this store made, the wall clock's seconds
    // where they are further on (so later shipped data wins among shipped data), kept in sync_meta.
    bool takeShippedClock() {
        std::optional<std::string> text;
        if (!Journal::readMeta(w_, "shipped", text, error_)) return false;
        std::uint64_t last = Journal::kLowestStamp;
        if (text && !text->empty() && text->size() <= 19 &&
            std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; }))
            last = std::max(last, static_cast<std::uint64_t>(std::stoull(*text)));
        const double now = text::Environment::now();
        std::uint64_t next = last + 1;
        if (std::isfinite(now) && now > static_cast<double>(next) &&
            now < static_cast<double>(Journal::kShippedCeiling))
            next = static_cast<std::uint64_t>(now);
        shippedClock_ = std::min(next, Journal::kShippedCeiling - 1);
        return Journal::writeMeta(w_, "shipped", std::to_string(shippedClock_), error_);
    }
    // The object's uuid as the store holds it; none without one.
    const std::string* uuidOf(int entity, std::int64_t key) const {
        int a = model_.entity(entity).attributeIndex(kUuid);
        if (a < 0 || key == 0) return nullptr;
        const std::string* t = values_.attribute(entity, key, a).text();
        return t && !t->empty() ? t : nullptr;
    }
    // The register of the object, read once per pass; none when reading failed.
    Entry* entry(int entity, const std::string& uuid) {
        const std::string& name = model_.entity(entity).name();
        const ObjectIdLess::View id{name, uuid};
        if (plan_) {
            if (MergePlan::Object* p = plan_->find(name, uuid)) return plannedEntry(p->first, p->second);
        }
        const std::size_t hash = ObjectIdHash()(id);
        if (Entry* known = entries_.find(hash, id)) return known;
        std::optional<ObjectRegister> reg;
        if (!journal_.readRegister(w_, name, uuid, reg, error_)) return nullptr;
        Entry& e = entryStore_.add(made(std::move(reg), name, uuid, nullptr));
        // Found again by the entry's own entity and uuid, which stay where they are.
        entries_.insert(hash, &e);
        return &e;
    }
    // The same for an object of the merge plan, kept by its plan record: the register the merge
    // read is taken over instead of read again.
    Entry* plannedEntry(const std::pair<std::string, std::string>& id, PlannedObject& p) {
        if (p.recordedBy == serial_) return &plannedEntries_[p.recordEntry];
        std::optional<ObjectRegister> reg;
        if (p.registerRead) {
            reg = std::move(p.registered);
            p.registered.reset();
            p.registerRead = false;
        } else if (!journal_.readRegister(w_, id.first, id.second, reg, error_)) {
            return nullptr;
        }
        // Reserved whole: entries stay where they are while the pass runs.
        if (plannedEntries_.empty()) plannedEntries_.reserve(plan_->objects.size());
        p.recordedBy = serial_;
        p.recordEntry = plannedEntries_.size();
        plannedEntries_.push_back(made(std::move(reg), id.first, id.second, &p));
        return &plannedEntries_.back();
    }
    static Entry made(std::optional<ObjectRegister>&& reg, const std::string& entity, const std::string& uuid,
                      const PlannedObject* planned) {
        Entry e;
        e.found = reg.has_value();
        if (reg) {
            e.foundLocal = reg->newestLocal;
            e.reg = std::move(*reg);
        } else {
            e.reg.entity = entity;
            e.reg.uuid = uuid;
            e.reg.deleted = true;  // not there until an insert says so
        }
        e.planned = planned;
        return e;
    }
    // Whether this pass stamped the field here ("a:", "l:" or "m:" and its name).
    static bool isLocal(const Entry& e, const char* kind, const std::string& name) {
        return !e.local.empty() && e.local.count(kind + name) > 0;
    }
    void touch(Entry& e) {
        e.reg.newestLocal = here().clock;
        e.dirty = true;
    }
    const PlannedObject* planned(const Entry& e) const { return e.planned; }
    // Whether an object of the entity with that uuid is stored as the commit leaves it.
    bool stored(int entity, const std::string& uuid, std::int64_t key = 0) {
        // Most often the object is where its register says.
        if (key != 0 && values_.exists(entity, key)) {
            const int a = model_.entity(entity).attributeIndex(kUuid);
            if (a >= 0) {
                const Value& v = values_.attribute(entity, key, a);
                if (const std::string* t = v.text(); t && *t == uuid) return true;
            }
        }
        auto it = storedUuids_.find(entity);
        if (it == storedUuids_.end()) {
            std::set<std::string> all;
            int a = model_.entity(entity).attributeIndex(kUuid);
            if (a >= 0)
                for (std::int64_t k : values_.keys(entity)) {
                    const Value& v = values_.attribute(entity, k, a);
                    if (const std::string* t = v.text()) all.insert(*t);
                }
            it = storedUuids_.emplace(entity, std::move(all)).first;
        }
        return it->second.count(uuid) > 0;
    }
    bool setMember(int entity, const std::string& uuid, const std::string& relationship, const std::string& member,
                   bool present) {
        const std::string& name = model_.entity(entity).name();
        Stamp held;
        if (shipped_ && !readMemberStamp(name, uuid, relationship, member, held)) return false;
        return writeMember(name, uuid, relationship, member, present, over(held));
    }
    // A member register's stamp as stored before this commit (none: no register).
    bool readMemberStamp(const std::string& entity, const std::string& uuid, const std::string& relationship,
                         const std::string& member, Stamp& out) {
        return w_.query(
            "SELECT clock, device FROM sync_members WHERE entity = ? AND uuid = ? AND relationship = ?"
            " AND member = ?",
            {Value(entity), Value(uuid), Value(relationship), Value(member)},
            [&](const JournalWriter::Row& row) {
                if (row[0].integer()) out.clock = static_cast<std::uint64_t>(*row[0].integer());
                if (row[1].text()) out.device = *row[1].text();
                return false;
            },
            error_);
    }
    // Member registers are only written in a pass, never read: they go in batches, the last at the end.
    bool writeMember(const std::string& entity, const std::string& uuid, const std::string& relationship,
                     const std::string& member, bool present, const Stamp& s) {
        return members_.add(error_, entity, uuid, relationship, member, present ? 1 : 0,
                            static_cast<std::int64_t>(s.clock), s.device.str());
    }
    void setLink(Entry& e, int entity, std::int64_t key, int rel);
    bool fullLog(Entry& e, int entity, std::int64_t key, const std::string& uuid);
    // A change the plan covers keeps the plan's stamp when the stored state matches it.
    void plannedLink(Entry& e, const PlannedObject* p, int entity, std::int64_t key, int rel);
    bool plannedMember(Entry& e, const PlannedObject* p, int entity, const std::string& uuid, int rel,
                       const std::string& member, bool present);
    bool mergedInsert(Entry& e, const PlannedObject& p, int entity, std::int64_t key, const std::string& uuid);
    bool recordPlan();

    Journal& journal_;
    const store::Model& model_;
    const StoredValues& values_;
    JournalWriter& w_;
    std::string* error_;
    std::optional<std::uint64_t> stamp_;
    bool lowest_ = false;             // while logging what an object held before the journal
    bool shipped_ = false;            // a commit of shipped data
    std::uint64_t shippedClock_ = 0;  // its stamp, once taken
    // Objects the plan lacks, in the order first met, found by hash: an import meets them by the
    // hundred thousand, and an ordered map would compare uuids all the way down a tree that
    // outgrows the caches. Kept in chunks, where they stay where they are (a deque held one entry
    // per block, an allocation each).
    class EntryStore {
    public:
        Entry& add(Entry&& e) {
            if (count_ % kChunk == 0) chunks_.push_back(std::make_unique<Entry[]>(kChunk));
            Entry& at = chunks_.back()[count_++ % kChunk];
            at = std::move(e);
            return at;
        }
        template <class F>
        void forEach(F&& f) {
            for (std::size_t i = 0; i < count_; ++i) f(chunks_[i / kChunk][i % kChunk]);
        }

    private:
        static constexpr std::size_t kChunk = 64;
        std::vector<std::unique_ptr<Entry[]>> chunks_;
        std::size_t count_ = 0;
    };
    EntryStore entryStore_;
    // The entries of entryStore_ by the hash of (entity, uuid), open-addressed in one array with
    // each hash beside its entry, so a probe visits an entry only when the hashes match.
    class EntryIndex {
    public:
        void reserve(std::size_t entries) {
            if (entries * 2 > slots_.size()) grow(std::bit_ceil(entries * 2));
        }
        std::size_t size() const { return size_; }
        Entry* find(std::size_t hash, const ObjectIdLess::View& id) const {
            if (slots_.empty()) return nullptr;
            const std::size_t mask = slots_.size() - 1;
            for (std::size_t s = hash & mask; slots_[s].second; s = (s + 1) & mask)
                if (slots_[s].first == hash && slots_[s].second->reg.uuid == id.second &&
                    slots_[s].second->reg.entity == id.first)
                    return slots_[s].second;
            return nullptr;
        }
        void insert(std::size_t hash, Entry* e) {
            if ((size_ + 1) * 2 > slots_.size()) grow(std::max<std::size_t>(64, slots_.size() * 2));
            place(hash, e);
            ++size_;
        }

    private:
        void place(std::size_t hash, Entry* e) {
            const std::size_t mask = slots_.size() - 1;
            std::size_t s = hash & mask;
            while (slots_[s].second) s = (s + 1) & mask;
            slots_[s] = {hash, e};
        }
        void grow(std::size_t slots) {
            std::vector<std::pair<std::size_t, Entry*>> old(slots);
            old.swap(slots_);
            for (const auto& [hash, e] : old)
                if (e) place(hash, e);
        }
        std::vector<std::pair<std::size_t, Entry*>> slots_;  // a power of two long, at most half full
        std::size_t size_ = 0;
    };
    EntryIndex entries_;
    std::vector<Entry> plannedEntries_;  // by PlannedObject::recordEntry
    // Tells this pass's entries in the plan from those of an earlier pass that failed.
    const std::uint64_t serial_ = nextSerial();
    static std::uint64_t nextSerial() {
        static std::atomic<std::uint64_t> last{0};
        return ++last;
    }
    MergePlan* plan_ = nullptr;
    std::map<int, std::set<std::string>> storedUuids_;
    std::map<int, std::vector<int>> attributesByName_;
    RowBatch members_{w_,
                      "INSERT OR REPLACE INTO sync_members (entity, uuid, relationship, member, present, clock, device)"
                      " VALUES ",
                      7};
    // The entity's attribute indexes ordered by name, as registers and plans keep their fields.
    const std::vector<int>& attributesByName(int entity) {
        auto [it, added] = attributesByName_.try_emplace(entity);
        if (added) {
            const auto& attrs = model_.entity(entity).attributes();
            for (int a = 0; a < static_cast<int>(attrs.size()); ++a) it->second.push_back(a);
            std::sort(it->second.begin(), it->second.end(), [&](int x, int y) {
                return attrs[static_cast<std::size_t>(x)].name < attrs[static_cast<std::size_t>(y)].name;
            });
        }
        return it->second;
    }
};

void RecordPass::plannedLink(Entry& e, const PlannedObject* p, int entity, std::int64_t key, int rel) {
    const auto& rd = model_.entity(entity).relationships()[static_cast<std::size_t>(rel)];
    if (p) {
        auto it = p->links.find(rd.name);
        if (it != p->links.end()) {
            std::int64_t target = values_.toOne(entity, key, rel);
            const std::string* now = target ? uuidOf(rd.destinationIndex, target) : nullptr;
            // No link while the planned target is not stored: it waits for it.
            bool matches = now ? it->second.target && *now == *it->second.target
                               : (!it->second.target || !stored(rd.destinationIndex, *it->second.target));
            if (matches) {
                e.reg.links[rd.name] = it->second;
                e.dirty = true;
                return;
            }
        }
    }
    setLink(e, entity, key, rel);
    e.local.insert("l:" + rd.name);
}

bool RecordPass::plannedMember(Entry& e, const PlannedObject* p, int entity, const std::string& uuid, int rel,
                               const std::string& member, bool present) {
    const auto& rd = model_.entity(entity).relationships()[static_cast<std::size_t>(rel)];
    if (p) {
        auto it = p->members.find(ObjectIdLess::View{rd.name, member});
        if (it != p->members.end() && it->second.present == present) {
            e.dirty = true;
            e.plannedMembers.insert(&it->first);
            return writeMember(e.reg.entity, uuid, rd.name, member, present, it->second.stamp);
        }
    }
    e.local.insert("m:" + rd.name + "\n" + member);
    touch(e);
    return setMember(entity, uuid, rd.name, member, present);
}

// An object the merge inserts (or revives): the plan's stamps where the stored values match it,
// local stamps for what differs (a cascade in the same commit).
bool RecordPass::mergedInsert(Entry& e, const PlannedObject& p, int entity, std::int64_t key, const std::string& uuid) {
    const store::EntityDescription& ed = model_.entity(entity);
    e.reg.deleted = false;
    e.reg.lastValues.clear();
    e.reg.existence = p.existence;
    e.reg.key = key;
    e.dirty = true;
    e.merged = true;
    // Each field once: room for all at the start instead of growing field by field.
    e.reg.attributes.reserve(ed.attributes().size());
    e.reg.links.reserve(ed.relationships().size());
    // The attributes in name order, beside the plan's (kept in the same order): no look-ups, and
    // the register's fields are appended.
    auto it = p.attributes.begin();
    for (int a : attributesByName(entity)) {
        const std::string& name = ed.attributes()[static_cast<std::size_t>(a)].name;
        if (name == kUuid) {
            e.reg.attributes[name] = p.existence;
            continue;
        }
        while (it != p.attributes.end() && it->first < name) ++it;
        const bool planned = it != p.attributes.end() && it->first == name;
        const Value& stored = values_.attribute(entity, key, a);
        if (planned && it->second.second == stored) {
            e.reg.attributes[name] = it->second.first;
        } else if (planned || !stored.isNone()) {
            e.reg.attributes[name] = here();
            e.local.insert("a:" + name);
            touch(e);
        }
    }
    for (int r = 0; r < static_cast<int>(ed.relationships().size()); ++r) {
        const auto& rd = ed.relationships()[static_cast<std::size_t>(r)];
        if (!rd.toMany) {
            if (p.links.count(rd.name) || values_.toOne(entity, key, r) != 0) plannedLink(e, &p, entity, key, r);
            continue;
        }
        if (!rd.primary) continue;  // the other side's own change records it
        for (std::int64_t m : values_.toMany(entity, key, r)) {
            const std::string* mu = uuidOf(rd.destinationIndex, m);
            if (mu && !plannedMember(e, &p, entity, uuid, r, *mu, true)) return false;
        }
    }
    return true;
}

// What the plan sets that no change of this pass stamped here: winners that changed nothing
// stored, registers of objects not stored, and the merge's own bookkeeping.
bool RecordPass::recordPlan() {
    if (!plan_) return true;
    for (auto& [id, p] : plan_->objects) {
        const store::EntityDescription* ed = model_.entity(id.first);
        if (!ed) continue;
        Entry* e = plannedEntry(id, p);
        if (!e) return false;
        const bool fresh = !e->found && !e->dirty;
        if (p.deleted && !e->localExistence && (fresh || e->reg.existence < p.existence)) {
            if (*p.deleted && !e->reg.deleted) e->reg.lastValues.clear();
            e->reg.deleted = *p.deleted;
            e->reg.existence = p.existence;
        }
        auto takeAttribute = [&](const std::string& name, const std::pair<Stamp, Value>& av) {
            if (isLocal(*e, "a:", name)) return;
            auto cur = e->reg.attributes.find(name);
            if (cur == e->reg.attributes.end() || cur->second < av.first) e->reg.attributes[name] = av.first;
            if (e->reg.deleted && !(av.first < e->reg.attributes[name])) e->reg.lastValues[name] = av.second;
        };
        if (e->merged && !e->reg.deleted) {
            // Inserted by the merge: each field holds the plan's stamp or one of this pass; only a
            // revived uuid's earlier stamp is left to weigh.
            if (auto u = p.attributes.find(std::string_view(kUuid)); u != p.attributes.end())
                takeAttribute(u->first, u->second);
        } else {
            for (const auto& [name, av] : p.attributes) takeAttribute(name, av);
            for (const auto& [name, link] : p.links) {
                if (isLocal(*e, "l:", name)) continue;
                auto cur = e->reg.links.find(name);
                if (cur == e->reg.links.end() || cur->second.stamp < link.stamp) e->reg.links[name] = link;
            }
        }
        for (const auto& [key, m] : p.members) {
            if (e->plannedMembers.count(&key) ||
                (!e->local.empty() && isLocal(*e, "m:", key.first + "\n" + key.second)))
                continue;
            if (!writeMember(id.first, id.second, key.first, key.second, m.present, m.stamp)) return false;
        }
        e->dirty = true;
        // Planned present yet not stored: a cascade of this same commit took it; that delete is
        // this device's own change.
        if (!e->reg.deleted && !e->localExistence && !stored(ed->index(), id.second, e->reg.key)) {
            e->reg.deleted = true;
            e->reg.existence = here();
            for (const auto& [name, av] : p.attributes) e->reg.lastValues[name] = av.second;
            e->localExistence = true;
            touch(*e);
        }
    }
    if (plan_->bookkeeping && !plan_->bookkeeping(w_, values_, error_)) return false;
    plan_->recorded = true;
    return true;
}

void RecordPass::setLink(Entry& e, int entity, std::int64_t key, int rel) {
    const auto& rd = model_.entity(entity).relationships()[static_cast<std::size_t>(rel)];
    std::int64_t target = values_.toOne(entity, key, rel);
    LinkRegister link;
    if (target != 0) {
        const std::string* t = uuidOf(rd.destinationIndex, target);
        // A target without a uuid yet: its first uuid stamps this link.
        if (!t) return;
        link.target = *t;
    }
    const auto held = e.reg.links.find(rd.name);
    link.stamp = over(held == e.reg.links.end() ? Stamp{} : held->second.stamp);
    e.reg.links[rd.name] = std::move(link);
    touch(e);
}

// Every field of the object, and the links and memberships that other objects hold to it (which
// could not name it before it had a uuid).
bool RecordPass::fullLog(Entry& e, int entity, std::int64_t key, const std::string& uuid) {
    const store::EntityDescription& ed = model_.entity(entity);
    e.reg.deleted = false;
    e.reg.lastValues.clear();
    e.reg.existence = over(e.reg.existence);
    e.reg.key = key;
    e.reg.attributes.reserve(ed.attributes().size());
    e.reg.links.reserve(ed.relationships().size());
    for (const auto& a : ed.attributes()) {
        Stamp& s = e.reg.attributes[a.name];
        s = over(s);
    }
    touch(e);
    for (int r = 0; r < static_cast<int>(ed.relationships().size()); ++r) {
        const auto& rd = ed.relationships()[static_cast<std::size_t>(r)];
        if (!rd.toMany) {
            setLink(e, entity, key, r);
            continue;
        }
        const auto& inverse =
            model_.entity(rd.destinationIndex).relationships()[static_cast<std::size_t>(rd.inverseIndex)];
        for (std::int64_t m : values_.toMany(entity, key, r)) {
            const std::string* mu = uuidOf(rd.destinationIndex, m);
            if (!mu) continue;
            if (rd.primary) {
                if (!setMember(entity, uuid, rd.name, *mu, true)) return false;
            } else if (inverse.toMany) {
                // This object is a member of the other's primary side.
                Entry* owner = entry(rd.destinationIndex, *mu);
                if (!owner) return false;
                if (!owner->found && !owner->dirty) continue;  // logged in full when it comes
                if (!setMember(rd.destinationIndex, *mu, inverse.name, uuid, true)) return false;
                touch(*owner);
            } else {
                // The other holds a to-one link to this object.
                Entry* holder = entry(rd.destinationIndex, *mu);
                if (!holder) return false;
                if (!holder->found && !holder->dirty) continue;
                if (holder->reg.deleted) continue;
                setLink(*holder, rd.destinationIndex, m, rd.inverseIndex);
            }
        }
    }
    return true;
}

bool RecordPass::apply(const ObjectChange& change) {
    const store::EntityDescription& ed = model_.entity(change.entity);
    const std::string* uuid = uuidOf(change.entity, change.key);
    if (!uuid) return true;  // not registered until it has a uuid
    Entry* e = entry(change.entity, *uuid);
    if (!e) return false;
    const PlannedObject* p = planned(*e);
    if (change.kind == ChangeKind::Deleted) {
        const bool remote = p && p->deleted == true;
        e->reg.deleted = true;
        e->reg.existence = remote ? p->existence : over(e->reg.existence);
        e->reg.key = change.key;
        e->reg.lastValues.clear();
        for (int a = 0; a < static_cast<int>(ed.attributes().size()); ++a)
            e->reg.lastValues[ed.attributes()[static_cast<std::size_t>(a)].name] =
                values_.attribute(change.entity, change.key, a);
        if (remote) {
            e->dirty = true;
        } else {
            e->localExistence = true;
            touch(*e);
        }
        return true;
    }
    if (p && p->deleted == false && (change.kind == ChangeKind::Inserted || e->reg.deleted))
        return mergedInsert(*e, *p, change.entity, change.key, *uuid);
    const int uuidAttr = static_cast<int>(ed.attributeIndex(kUuid));
    const bool uuidChanged =
        std::find(change.attributes.begin(), change.attributes.end(), uuidAttr) != change.attributes.end();
    if (change.kind == ChangeKind::Updated && !e->found && !e->dirty && !p && !uuidChanged) {
        // Stored with its uuid before the journal and changed for the first time (a first uuid logs
        // the object in full as new instead): what it held enters with the
        // lowest stamp (an edit made elsewhere meanwhile beats it), the change with this commit's.
        lowest_ = true;
        const bool logged = fullLog(*e, change.entity, change.key, *uuid);
        lowest_ = false;
        if (!logged) return false;
        e->localExistence = true;
        touch(*e);
    } else if (change.kind == ChangeKind::Inserted || (!e->found && !e->dirty) || e->reg.deleted) {
        e->localExistence = true;
        return fullLog(*e, change.entity, change.key, *uuid);
    }
    e->reg.key = change.key;
    for (int a : change.attributes) {
        const std::string& name = ed.attributes()[static_cast<std::size_t>(a)].name;
        if (p) {
            auto it = p->attributes.find(name);
            if (it != p->attributes.end() && it->second.second == values_.attribute(change.entity, change.key, a)) {
                e->reg.attributes[name] = it->second.first;
                e->dirty = true;
                continue;
            }
        }
        Stamp& s = e->reg.attributes[name];
        s = over(s);
        e->local.insert("a:" + name);
        touch(*e);
    }
    for (int r : change.toOne) plannedLink(*e, p, change.entity, change.key, r);
    for (const auto& m : change.members) {
        const auto& rd = ed.relationships()[static_cast<std::size_t>(m.relationship)];
        const std::string* mu = uuidOf(rd.destinationIndex, m.member);
        if (!mu) continue;  // its first uuid logs its memberships
        if (!plannedMember(*e, p, change.entity, *uuid, m.relationship, *mu, m.added)) return false;
    }
    return true;
}

bool RecordPass::finish() {
    if (!recordPlan()) return false;
    // Written in key order, as the registers' index holds them: the plan's objects in its order,
    // then the others.
    std::vector<Entry*> dirty;
    dirty.reserve(entries_.size() + plannedEntries_.size());
    if (!plannedEntries_.empty())
        for (const auto& [id, p] : plan_->objects)
            if (p.recordedBy == serial_ && plannedEntries_[p.recordEntry].dirty)
                dirty.push_back(&plannedEntries_[p.recordEntry]);
    // Sorted on keys side by side, each with its uuid's first bytes as one number: most comparisons
    // end there, without a visit to the entries, which an import scatters over far more memory than
    // the caches hold.
    struct SortKey {
        std::string_view entity;
        std::uint64_t head = 0;
        Entry* entry = nullptr;
    };
    std::vector<SortKey> others;
    entryStore_.forEach([&](Entry& e) {
        if (!e.dirty) return;
        SortKey k{e.reg.entity, 0, &e};
        for (std::size_t i = 0; i < 8; ++i)
            k.head = k.head << 8 | (i < e.reg.uuid.size() ? static_cast<unsigned char>(e.reg.uuid[i]) : 0u);
        others.push_back(k);
    });
    std::sort(others.begin(), others.end(), [](const SortKey& a, const SortKey& b) {
        if (a.entity != b.entity) return a.entity < b.entity;
        if (a.head != b.head) return a.head < b.head;
        return std::string_view(a.entry->reg.uuid) < std::string_view(b.entry->reg.uuid);
    });
    for (const SortKey& k : others) dirty.push_back(k.entry);
    // Rows written in batches: new registers and those whose newest local stamp moved in one, the
    // others (which leave the index on that stamp alone) in the other.
    RowBatch stamped(w_, "INSERT INTO sync_objects (entity, uuid, pk, deleted, state, local) VALUES ", 6,
                     " ON CONFLICT (entity, uuid) DO UPDATE SET pk = excluded.pk, deleted = excluded.deleted,"
                     " state = excluded.state, local = excluded.local");
    RowBatch kept(w_, "INSERT INTO sync_objects (entity, uuid, pk, deleted, state) VALUES ", 5,
                  " ON CONFLICT (entity, uuid) DO UPDATE SET pk = excluded.pk, deleted = excluded.deleted,"
                  " state = excluded.state");
    for (Entry* d : dirty) {
        Entry& e = *d;
        std::string state = journal_.encodeState(e.reg);
        const int deleted = e.reg.deleted ? 1 : 0;
        const bool ok = e.found && e.reg.newestLocal == e.foundLocal
                            ? kept.add(error_, e.reg.entity, e.reg.uuid, e.reg.key, deleted, std::move(state))
                            : stamped.add(error_, e.reg.entity, e.reg.uuid, e.reg.key, deleted, std::move(state),
                                          static_cast<std::int64_t>(e.reg.newestLocal));
        if (!ok) return false;
    }
    if (!stamped.flush(error_) || !kept.flush(error_) || !members_.flush(error_)) return false;
    bool observed;
    {
        std::lock_guard lock(journal_.mutex_);
        observed = journal_.observedUnsaved_;
    }
    return !observed || journal_.saveClock(w_, error_);
}

// ---- the journal ----

namespace {

// The journal of each stack, so that everything syncing one store shares one clock.
struct Installed {
    std::mutex mutex;  // guards `journals`
    std::vector<std::pair<std::weak_ptr<store::Stack>, std::weak_ptr<Journal>>> journals;
};

Installed& installed() {
    static Installed r;
    return r;
}

}  // namespace

std::shared_ptr<Journal> Journal::install(const std::shared_ptr<store::Stack>& stack,
                                          std::shared_ptr<const store::Model> model, std::string* error) {
    if (!stack || !model) {
        if (error) *error = "no store to journal";
        return nullptr;
    }
    auto journal = std::shared_ptr<Journal>(new Journal());
    journal->stack_ = stack;
    journal->model_ = std::move(model);
    std::string message;
    bool ok = stack->writeJournal(
        [&](JournalWriter& w, const StoredValues&, std::string* e) {
            for (const char* sql : kSchema)
                if (!w.execute(sql, {}, e)) return false;
            std::optional<std::string> device, clock;
            if (!readMeta(w, "device", device, e) || !readMeta(w, "clock", clock, e)) return false;
            if (!device || !isDeviceId(*device)) {
                if (device) APPLOG_WARN("sync: the stored device id is malformed; a new one is made");
                device = newDeviceId();
                if (!writeMeta(w, "device", *device, e)) return false;
            }
            journal->device_ = *device;
            journal->ownName_ = DeviceName(*device);
            std::uint64_t last = parseNumber(clock).value_or(0);
            if (!w.query(
                    "SELECT MAX(local) FROM sync_objects", {},
                    [&](const JournalWriter::Row& row) {
                        if (const std::int64_t* n = row[0].integer(); n && *n > 0)
                            last = std::max(last, static_cast<std::uint64_t>(*n));
                        return false;
                    },
                    e))
                return false;
            journal->clock_ = HybridClock(last);
            return true;
        },
        &message);
    if (!ok) {
        APPLOG_ERROR("sync: the change journal cannot be set up: {}", message);
        if (error) *error = message;
        return nullptr;
    }
    stack->setJournal(journal);
    Installed& r = installed();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.journals, [&](const auto& e) { return e.first.expired() || e.first.lock() == stack; });
    r.journals.emplace_back(stack, journal);
    return journal;
}

void Journal::adoptDeviceId(const std::string& id) {
    device_ = id;
    ownName_ = DeviceName(id);
}

std::uint64_t Journal::lastStamp() const {
    std::lock_guard lock(mutex_);
    return clock_.last();
}

void Journal::observe(std::uint64_t stamp) {
    std::lock_guard lock(mutex_);
    if (stamp > clock_.last()) observedUnsaved_ = true;
    clock_.observe(stamp);
}

std::uint64_t Journal::nextStamp() {
    std::lock_guard lock(mutex_);
    // However the wall clock stands, a person's edit is above every shipped stamp.
    if (clock_.last() < kShippedCeiling) clock_.observe(kShippedCeiling);
    return clock_.next(text::Environment::now());
}

bool Journal::saveShipped(const store::ContextPtr& context, std::string* error) {
    auto stack = stack_.lock();
    if (!stack || !context) {
        if (error) *error = "no store to save shipped data to";
        return false;
    }
    // On the root's queue, where every commit runs: no other save comes between the mark and its commit.
    const store::ContextPtr root = stack->rootSavingContext();
    bool ok = false;
    root->performAndWaitOnCaller([&] {
        {
            std::lock_guard lock(mutex_);
            shippedCommit_ = true;
        }
        ok = context->saveToPersistentStoreAndWait(error);
        std::lock_guard lock(mutex_);
        shippedCommit_ = false;
    });
    return ok;
}

bool Journal::saveClock(JournalWriter& writer, std::string* error) {
    if (!writeMeta(writer, "clock", std::to_string(lastStamp()), error)) return false;
    // Should this transaction roll back, the stamps made after the observation are past it too.
    std::lock_guard lock(mutex_);
    observedUnsaved_ = false;
    return true;
}

bool Journal::record(const store::Model& model, const std::vector<ObjectChange>& changes, const StoredValues& values,
                     JournalWriter& writer, std::string* error) {
    RecordPass pass(*this, model, values, writer, error);
    if (!pass.begin()) return false;
    pass.reserve(changes.size());
    for (const auto& c : changes)
        if (!pass.apply(c)) return false;
    const bool ok = pass.finish();
    std::lock_guard lock(mutex_);
    lastCommitLocal_ = ok && pass.stampedHere();
    return ok;
}

bool Journal::lastCommitStampedHere() const {
    std::lock_guard lock(mutex_);
    return lastCommitLocal_;
}

std::shared_ptr<Journal> Journal::forStack(const std::shared_ptr<store::Stack>& stack,
                                           std::shared_ptr<const store::Model> model, std::string* error) {
    {
        Installed& r = installed();
        std::lock_guard lock(r.mutex);
        std::erase_if(r.journals, [](const auto& e) { return e.first.expired() || e.second.expired(); });
        for (const auto& [s, j] : r.journals)
            if (s.lock() == stack) return j.lock();
    }
    return install(stack, std::move(model), error);
}

void Journal::setMergePlan(MergePlan* plan) {
    std::lock_guard lock(mutex_);
    plan_ = plan;
}

bool Journal::recordPlan(const StoredValues& values, JournalWriter& writer, std::string* error) {
    RecordPass pass(*this, *model_, values, writer, error);
    return pass.finish();
}

bool Journal::logUnregistered(const StoredValues& values, JournalWriter& writer, std::string* error, bool lowest) {
    std::set<std::pair<std::string, std::string>> known;
    if (!writer.query(
            "SELECT entity, uuid FROM sync_objects", {},
            [&](const JournalWriter::Row& row) {
                if (row[0].text() && row[1].text()) known.emplace(*row[0].text(), *row[1].text());
                return true;
            },
            error))
        return false;
    RecordPass pass(*this, *model_, values, writer, error,
                    lowest ? std::optional<std::uint64_t>(kLowestStamp) : std::nullopt);
    for (int ei = 0; ei < static_cast<int>(model_->entityCount()); ++ei) {
        const store::EntityDescription& ed = model_->entity(ei);
        int a = ed.attributeIndex(kUuid);
        if (a < 0) continue;
        for (std::int64_t key : values.keys(ei)) {
            const Value& v = values.attribute(ei, key, a);
            const std::string* uuid = v.text();
            if (!uuid || uuid->empty() || known.count({ed.name(), *uuid})) continue;
            known.emplace(ed.name(), *uuid);
            ObjectChange c;
            c.entity = ei;
            c.key = key;
            c.kind = ChangeKind::Inserted;
            if (!pass.apply(c)) return false;
        }
    }
    return pass.finish();
}

std::optional<ObjectRegister> Journal::registerOf(const std::string& entity, const std::string& uuid) {
    std::optional<ObjectRegister> out;
    auto stack = stack_.lock();
    if (!stack) return out;
    std::string error;
    if (!stack->writeJournal([&](JournalWriter& w, const StoredValues&,
                                 std::string* e) { return readRegister(w, entity, uuid, out, e); },
                             &error))
        APPLOG_ERROR("sync: reading a register failed: {}", error);
    return out;
}

std::vector<MemberRegister> Journal::membersOf(const std::string& entity, const std::string& uuid) {
    std::vector<MemberRegister> out;
    auto stack = stack_.lock();
    if (!stack) return out;
    std::string error;
    if (!stack->writeJournal(
            [&](JournalWriter& w, const StoredValues&, std::string* e) { return readMembers(w, entity, uuid, out, e); },
            &error))
        APPLOG_ERROR("sync: reading members failed: {}", error);
    return out;
}

}  // namespace plat::sync
