#pragma once
// A store file read by plain means, as a floor for what opening the store does: raw SQLite statements
// into plain structs, ICU for the names' forms. The store and start benchmarks share it.
#include <sqlite3.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/store/model.h"

namespace bench {

// What opening the store gives, by plain means. Every row of every entity's
// table in key order with its values as SQLite gives them, its to-one targets (a target with no row
// reads as none), the members of each to-many side gathered from the key columns and the join tables
// and ordered by their stamps, and for each name the lists sort and search by its two forms, worked
// out with ICU (case folded and decomposed; lower-cased and composed).
using Cell = std::variant<std::monostate, std::int64_t, double, std::string, std::vector<std::uint8_t>>;
using Member = std::pair<std::uint64_t, std::int64_t>;  // stamp, key

struct PlainObject {
    std::int64_t pk = 0;
    std::vector<Cell> values;                                        // by attribute
    std::vector<std::int64_t> ones;                                  // by relationship (to-one sides)
    std::vector<std::uint64_t> stamps;                               // by relationship (to-one sides)
    std::vector<std::vector<Member>> many;                           // by relationship (to-many sides)
    std::vector<std::optional<std::string>> sortForms, searchForms;  // by attribute (names only)
};

struct PlainEntity {
    std::vector<PlainObject> rows;   // by key
    std::vector<std::size_t> place;  // key -> row index + 1 (0: no row)
    PlainObject* row(std::int64_t pk) {
        const auto i = static_cast<std::size_t>(pk);
        return pk > 0 && i < place.size() && place[i] ? &rows[place[i] - 1] : nullptr;
    }
    const PlainObject* row(std::int64_t pk) const { return const_cast<PlainEntity*>(this)->row(pk); }
};

inline bool isAscii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
inline std::string asciiLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}
inline std::string sortForm(const std::string& s) {
    if (isAscii(s)) return asciiLower(s);
    UErrorCode error = U_ZERO_ERROR;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
    u.foldCase(U_FOLD_CASE_DEFAULT);
    std::string out;
    icu::Normalizer2::getNFDInstance(error)->normalize(u, error).toUTF8String(out);
    return out;
}
inline std::string searchForm(const std::string& s) {
    if (isAscii(s)) return asciiLower(s);
    UErrorCode error = U_ZERO_ERROR;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
    u.toLower(icu::Locale::getRoot());
    std::string out;
    icu::Normalizer2::getNFCInstance(error)->normalize(u, error).toUTF8String(out);
    return out;
}

inline std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// `model` gives the tables' and columns' names and which text columns are names.
inline std::vector<PlainEntity> plainOpen(const std::filesystem::path& file, const plat::store::Model& model) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::vector<PlainEntity> out(model.entityCount());
    for (std::size_t ei = 0; ei < model.entityCount(); ++ei) {
        const plat::store::EntityDescription& e = model.entity(ei);
        const auto& attributes = e.attributes();
        const auto& relationships = e.relationships();
        std::string sql = "SELECT \"pk\"";
        for (const auto& a : attributes) sql += ", " + quoted(a.name);
        std::vector<std::size_t> toOnes;
        for (std::size_t r = 0; r < relationships.size(); ++r)
            if (!relationships[r].toMany) {
                toOnes.push_back(r);
                sql += ", " + quoted(relationships[r].name) + ", " + quoted(relationships[r].name + "_ord");
            }
        sql += " FROM " + quoted(e.name()) + " ORDER BY \"pk\"";
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        PlainEntity& t = out[ei];
        while (sqlite3_step(st) == SQLITE_ROW) {
            PlainObject row;
            row.pk = sqlite3_column_int64(st, 0);
            int col = 1;
            row.values.reserve(attributes.size());
            for (std::size_t a = 0; a < attributes.size(); ++a, ++col) {
                switch (sqlite3_column_type(st, col)) {
                    case SQLITE_INTEGER: row.values.emplace_back(std::int64_t{sqlite3_column_int64(st, col)}); break;
                    case SQLITE_FLOAT: row.values.emplace_back(sqlite3_column_double(st, col)); break;
                    case SQLITE_TEXT:
                        row.values.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, col)),
                                                            static_cast<std::size_t>(sqlite3_column_bytes(st, col))));
                        break;
                    case SQLITE_BLOB: {
                        auto p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, col));
                        row.values.emplace_back(std::vector<std::uint8_t>(p, p + sqlite3_column_bytes(st, col)));
                        break;
                    }
                    default: row.values.emplace_back(); break;
                }
            }
            row.ones.assign(relationships.size(), 0);
            row.stamps.assign(relationships.size(), 0);
            row.many.resize(relationships.size());
            for (std::size_t r : toOnes) {
                row.ones[r] = sqlite3_column_int64(st, col++);
                row.stamps[r] = static_cast<std::uint64_t>(sqlite3_column_int64(st, col++));
            }
            row.sortForms.resize(attributes.size());
            row.searchForms.resize(attributes.size());
            for (std::size_t a = 0; a < attributes.size(); ++a) {
                const auto* text = std::get_if<std::string>(&row.values[a]);
                if (!attributes[a].named || !text) continue;
                row.sortForms[a] = sortForm(*text);
                row.searchForms[a] = searchForm(*text);
            }
            const auto i = static_cast<std::size_t>(row.pk);
            if (t.place.size() <= i) t.place.resize(i + 1, 0);
            t.rows.push_back(std::move(row));
            t.place[i] = t.rows.size();
        }
        sqlite3_finalize(st);
    }
    // The to-many sides: from the key columns of the other side, and from the join tables.
    for (std::size_t ei = 0; ei < model.entityCount(); ++ei) {
        const plat::store::EntityDescription& e = model.entity(ei);
        for (std::size_t r = 0; r < e.relationships().size(); ++r) {
            const plat::store::RelationshipDescription& rd = e.relationships()[r];
            if (rd.toMany) continue;
            for (PlainObject& row : out[ei].rows) {
                if (!row.ones[r]) continue;
                PlainObject* target = out[rd.destinationIndex].row(row.ones[r]);
                if (!target) {
                    row.ones[r] = 0, row.stamps[r] = 0;
                    continue;
                }
                target->many[rd.inverseIndex].emplace_back(row.stamps[r], row.pk);
            }
        }
        for (std::size_t r = 0; r < e.relationships().size(); ++r) {
            const plat::store::RelationshipDescription& rd = e.relationships()[r];
            if (!rd.toMany || !rd.primary) continue;
            const std::string sql = "SELECT \"src\", \"dst\", \"ord\" FROM " + quoted(e.name() + "_" + rd.name);
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
            while (sqlite3_step(st) == SQLITE_ROW) {
                PlainObject* a = out[ei].row(sqlite3_column_int64(st, 0));
                PlainObject* b = out[rd.destinationIndex].row(sqlite3_column_int64(st, 1));
                if (!a || !b) continue;
                const auto stamp = static_cast<std::uint64_t>(sqlite3_column_int64(st, 2));
                a->many[r].emplace_back(stamp, b->pk);
                b->many[rd.inverseIndex].emplace_back(stamp, a->pk);
            }
            sqlite3_finalize(st);
        }
    }
    for (PlainEntity& t : out)
        for (PlainObject& row : t.rows)
            for (auto& members : row.many) std::sort(members.begin(), members.end());
    sqlite3_close(db);
    return out;
}

}  // namespace bench
