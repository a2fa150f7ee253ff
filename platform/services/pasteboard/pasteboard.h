#pragma once
// The system's general pasteboard, in process: an ordered list of items, each a dictionary from a
// type key to a value (data, or a text as a program that pastes plain text leaves it). Any thread.
//
//   Pasteboard::general().setItems({{{"lists", Pasteboard::Value(bytes)}}});
//   for (const auto& item : Pasteboard::general().items()) ...
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace plat::services {

class Pasteboard {
public:
    using Bytes = std::vector<std::uint8_t>;
    using Value = std::variant<Bytes, std::string>;
    using Item = std::map<std::string, Value>;

    // The one pasteboard every program on the device shares.
    static Pasteboard& general();

    Pasteboard() = default;
    Pasteboard(const Pasteboard&) = delete;
    Pasteboard& operator=(const Pasteboard&) = delete;

    // A copy of the items, in order.
    std::vector<Item> items() const;
    // Replaces the whole content; items without an entry are dropped.
    void setItems(std::vector<Item> items);
    // Appends after the items already there.
    void addItems(std::vector<Item> items);
    std::size_t numberOfItems() const;
    // Counts every change of the content (readers tell whether it changed since they last looked).
    std::uint64_t changeCount() const;

    // The bytes of a data value; none for a text.
    static const Bytes* dataOf(const Value& value) { return std::get_if<Bytes>(&value); }

private:
    mutable std::mutex mutex_;
    std::vector<Item> items_;
    std::uint64_t changeCount_ = 0;
};

}  // namespace plat::services
