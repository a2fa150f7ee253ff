#pragma once
// Small helpers around libplist for this folder's .cpp files (never included by a public header).
#include <plist/plist.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace plat::coding::detail {

struct PlistFree {
    void operator()(void* node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// libplist wants NUL-terminated keys; short keys are copied on the stack.
class KeyText {
public:
    explicit KeyText(std::string_view key) {
        if (key.size() < sizeof(small_)) {
            std::memcpy(small_, key.data(), key.size());
            small_[key.size()] = '\0';
            p_ = small_;
        } else {
            large_.assign(key);
            p_ = large_.c_str();
        }
    }
    const char* c_str() const { return p_; }

private:
    char small_[96];
    std::string large_;
    const char* p_;
};

inline std::string_view stringOf(plist_t node) {
    std::uint64_t length = 0;
    const char* p = plist_get_string_ptr(node, &length);
    return p ? std::string_view(p, static_cast<std::size_t>(length)) : std::string_view();
}

}  // namespace plat::coding::detail
