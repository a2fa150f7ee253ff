/*
 * Guards the item list and its change counter with one mutex; readers get copies, and a write
 * updates both under the same lock.
 */
#include "platform/services/pasteboard/pasteboard.h"

#include <algorithm>
#include <iterator>

namespace plat::services {

namespace {

void dropEmpty(std::vector<Pasteboard::Item>& items) {
    std::erase_if(items, [](const Pasteboard::Item& item) { return item.empty(); });
}

}  // namespace

Pasteboard& Pasteboard::general() {
    // Leaked on purpose: programs may still paste while static objects are torn down at exit.
    static auto* board = new Pasteboard();
    return *board;
}

std::vector<Pasteboard::Item> Pasteboard::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

// An empty list, or one with only empty items, clears the board and still counts as a change.
void Pasteboard::setItems(std::vector<Item> items) {
    dropEmpty(items);
    std::lock_guard lock(mutex_);
    items_ = std::move(items);
    ++changeCount_;
}

void Pasteboard::addItems(std::vector<Item> items) {
    dropEmpty(items);
    // With nothing left to append, the counter stays put: adding {{}} at count 3 leaves it at 3.
    if (items.empty()) return;
    std::lock_guard lock(mutex_);
    std::move(items.begin(), items.end(), std::back_inserter(items_));
    ++changeCount_;
}

std::size_t Pasteboard::numberOfItems() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

std::uint64_t Pasteboard::changeCount() const {
    std::lock_guard lock(mutex_);
    return changeCount_;
}

}  // namespace plat::services
