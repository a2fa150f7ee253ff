#include "platform/services/sync/log_reader.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/runtime/log.h"
#include "platform/services/sync/log_format.h"
#include "platform/support/utf8.h"

namespace plat::sync {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

bool isHex32(const std::string& s) {
    if (s.size() != 32) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// "log-" + 12 digits + extension; none for any other name.
std::optional<std::uint64_t> logSeq(const std::string& name) {
    const std::string prefix = "log-", ext = logfmt::kExtension;
    if (name.size() != prefix.size() + 12 + ext.size()) return std::nullopt;
    if (name.compare(0, prefix.size(), prefix) != 0 || name.compare(prefix.size() + 12, ext.size(), ext) != 0)
        return std::nullopt;
    std::uint64_t n = 0;
    for (std::size_t i = prefix.size(); i < prefix.size() + 12; ++i) {
        char c = name[i];
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

bool isBaselineName(const std::string& name) {
    const std::string prefix = "baseline-", ext = logfmt::kExtension;
    if (name.size() != prefix.size() + 12 + ext.size()) return false;
    if (name.compare(0, prefix.size(), prefix) != 0 || name.compare(prefix.size() + 12, ext.size(), ext) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < prefix.size() + 12; ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

// A stamp: an unsigned integer of at most 64 bits (anything larger parses as a real).
std::optional<std::uint64_t> stampOf(const json& j) {
    if (!j.is_number_unsigned()) return std::nullopt;
    return j.get<std::uint64_t>();
}

bool isUuid(const json& j) {
    if (!j.is_string()) return false;
    const auto& s = j.get_ref<const std::string&>();
    return !s.empty() && s.size() <= kMaxUuidBytes && support::utf8::isValid(s);
}

std::size_t valueBytes(const store::Value& v) {
    if (const std::string* t = v.text()) return t->size();
    if (const store::Data* d = v.data()) return d->size();
    return 0;
}

class LineReader {
public:
    LineReader(const store::Model& model, const std::string& where, LogFileData& out)
        : model_(model), where_(where), out_(out) {}

    void read(const json& line) {
        if (!line.contains("entity") || !line["entity"].is_string()) return skip("an object line without an entity");
        const std::string entity = line["entity"].get<std::string>();
        const store::EntityDescription* ed = model_.entity(entity);
        if (!ed) return skip("unknown entity " + entity.substr(0, 64));
        if (!line.contains("uuid") || !isUuid(line["uuid"])) return skip("a " + entity + " line without a good uuid");
        LogObject o;
        o.entity = entity;
        o.uuid = line["uuid"].get<std::string>();
        if (line.value("deleted", false) == true) {
            o.deleted = true;
            o.exists = line.contains("stamp") ? stampOf(line["stamp"]) : std::nullopt;
            if (!o.exists) return skip("a tombstone of " + entity + " without a good stamp");
            if (auto it = line.find("last"); it != line.end() && it->is_object())
                for (auto v = it->begin(); v != it->end(); ++v) {
                    int a = ed->attributeIndex(v.key());
                    if (a < 0) continue;  // a newer model's attribute: nothing to keep it in
                    if (auto value = checkedValue(*ed, a, v.value())) o.last[v.key()] = std::move(*value);
                }
            out_.objects.push_back(std::move(o));
            return;
        }
        if (auto it = line.find("exists"); it != line.end()) {
            o.exists = stampOf(*it);
            if (!o.exists) skip("a bad existence stamp of " + entity);
        }
        if (auto it = line.find("attributes"); it != line.end() && it->is_object())
            for (auto a = it->begin(); a != it->end(); ++a) {
                int index = ed->attributeIndex(a.key());
                if (index < 0) {
                    skip("unknown attribute " + entity + "." + a.key().substr(0, 64));
                    continue;
                }
                if (a.key() == "uuid") continue;  // the identity is the line's own
                const json& f = a.value();
                auto stamp = f.is_object() && f.contains("stamp") ? stampOf(f["stamp"]) : std::nullopt;
                if (!stamp || !f.contains("value")) {
                    skip("a bad stamp of " + entity + "." + a.key());
                    continue;
                }
                if (auto value = checkedValue(*ed, index, f["value"])) o.attributes[a.key()] = {*stamp, std::move(*value)};
            }
        if (auto it = line.find("links"); it != line.end() && it->is_object())
            for (auto l = it->begin(); l != it->end(); ++l) {
                int r = ed->relationshipIndex(l.key());
                if (r < 0 || ed->relationships()[static_cast<std::size_t>(r)].toMany) {
                    skip("unknown to-one relationship " + entity + "." + l.key().substr(0, 64));
                    continue;
                }
                const json& f = l.value();
                auto stamp = f.is_object() && f.contains("stamp") ? stampOf(f["stamp"]) : std::nullopt;
                const json target = f.is_object() ? f.value("target", json()) : json();
                if (!stamp || !(target.is_null() || isUuid(target))) {
                    skip("a bad link " + entity + "." + l.key());
                    continue;
                }
                o.links[l.key()] = {*stamp, target.is_null() ? std::nullopt : std::optional(target.get<std::string>())};
            }
        if (auto it = line.find("members"); it != line.end() && it->is_object())
            for (auto g = it->begin(); g != it->end(); ++g) {
                int r = ed->relationshipIndex(g.key());
                if (r < 0 || !ed->relationships()[static_cast<std::size_t>(r)].primary || !g.value().is_array()) {
                    skip("unknown member list " + entity + "." + g.key().substr(0, 64));
                    continue;
                }
                for (const json& m : g.value()) {
                    auto stamp = m.is_object() && m.contains("stamp") ? stampOf(m["stamp"]) : std::nullopt;
                    if (!stamp || !m.contains("member") || !isUuid(m["member"]) || !m.contains("in") ||
                        !m["in"].is_boolean()) {
                        skip("a bad member of " + entity + "." + g.key());
                        continue;
                    }
                    o.members.push_back({g.key(), m["member"].get<std::string>(), m["in"].get<bool>(), *stamp});
                }
            }
        out_.objects.push_back(std::move(o));
    }

private:
    std::optional<store::Value> checkedValue(const store::EntityDescription& ed, int a, const json& j) {
        const auto& desc = ed.attributes()[static_cast<std::size_t>(a)];
        std::string error;
        auto value = logfmt::decodeValue(j, &error);
        if (!value) {
            skip(ed.name() + "." + desc.name + ": " + error);
            return std::nullopt;
        }
        if (!value->fits(desc.type)) {
            skip(ed.name() + "." + desc.name + ": a value of the wrong type");
            return std::nullopt;
        }
        if (valueBytes(*value) > kMaxValueBytes) {
            skip(ed.name() + "." + desc.name + ": a value over 32 MiB");
            return std::nullopt;
        }
        return value;
    }
    void skip(const std::string& what) {
        ++out_.skippedValues;
        APPLOG_WARN("sync: {}: skipped {}", where_, what);
    }

    const store::Model& model_;
    const std::string& where_;
    LogFileData& out_;
};

}  // namespace

bool isDeviceFolderName(const std::string& name) { return isHex32(name); }
std::optional<std::uint64_t> logFileSeq(const std::string& name) { return logSeq(name); }

std::map<std::string, std::map<std::uint64_t, fs::path>> scanSyncFolder(const fs::path& folder,
                                                                        const std::string& own) {
    std::map<std::string, std::map<std::uint64_t, fs::path>> out;
    std::error_code ec;
    fs::directory_iterator devices(folder, ec);
    if (ec) return out;
    for (const auto& d : devices) {
        const std::string name = d.path().filename().string();
        if (!isHex32(name) || name == own) continue;
        if (!d.is_directory(ec) || d.is_symlink(ec)) continue;  // links are not followed
        fs::directory_iterator files(d.path(), ec);
        if (ec) continue;
        for (const auto& f : files) {
            const std::string file = f.path().filename().string();
            auto seq = logSeq(file);
            if (!seq) {
                if (isBaselineName(file)) APPLOG_DEBUG("sync: {} left alone: baselines are not read", f.path().string());
                continue;
            }
            if (f.is_symlink(ec) || !f.is_regular_file(ec)) continue;
            out[name][*seq] = f.path();
        }
    }
    return out;
}

LogStatus readLogFile(const fs::path& file, const std::string& device, std::uint64_t seq, const store::Model& model,
                      LogFileData& out, std::string* why) {
    auto incomplete = [&](const std::string& what) {
        if (why) *why = what;
        return LogStatus::Incomplete;
    };
    out = LogFileData{};
    out.device = device;
    out.seq = seq;
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return incomplete(std::string("cannot open: ") + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return incomplete("not a regular file");
    }
    if (static_cast<std::uintmax_t>(st.st_size) > kMaxLogBytes) {
        ::close(fd);
        return incomplete("over 256 MiB");
    }
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got != bytes.size()) return incomplete("cut short while reading");
    if (bytes.empty() || bytes.back() != '\n') return incomplete("no final line break");

    // Lines: header, objects, trailer.
    std::vector<std::string_view> lines;
    std::string_view all(bytes);
    for (std::size_t start = 0; start < all.size();) {
        std::size_t end = all.find('\n', start);
        lines.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() < 2) return incomplete("no trailer");
    json trailer = json::parse(lines.back(), nullptr, false);
    if (!trailer.is_object() || trailer.value("trailer", false) != true) return incomplete("no trailer");
    const std::size_t bodyBytes = all.size() - lines.back().size() - 1;
    auto count = trailer.contains("lines") ? stampOf(trailer["lines"]) : std::nullopt;
    auto crc = trailer.contains("crc32") ? stampOf(trailer["crc32"]) : std::nullopt;
    if (!count || *count != lines.size() - 1) return incomplete("the trailer's line count does not match");
    if (!crc || *crc != logfmt::crc32(all.substr(0, bodyBytes))) return incomplete("the trailer's CRC does not match");

    json header = json::parse(lines.front(), nullptr, false);
    if (!header.is_object() || !header.contains("format")) return incomplete("no header");
    auto format = stampOf(header["format"]);
    if (!format || *format > static_cast<std::uint64_t>(logfmt::kFormat)) {
        if (why) *why = "log format " + header["format"].dump() + " is newer than this build reads";
        return LogStatus::Unsupported;
    }
    if (header.value("ensemble", "") != logfmt::kEnsemble || header.value("device", "") != device ||
        stampOf(header.value("seq", json())) != seq || header.value("model", "") != model.name())
        return incomplete("the header does not match the file's place");

    const std::string where = file.filename().string() + " of " + device;
    LineReader reader(model, where, out);
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        json line = json::parse(lines[i], nullptr, false);
        if (!line.is_object()) return incomplete("line " + std::to_string(i + 1) + " is not a JSON object");
        reader.read(line);
    }
    return LogStatus::Ready;
}

}  // namespace plat::sync
