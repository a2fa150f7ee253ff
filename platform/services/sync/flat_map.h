#pragma once
// A map kept as one sorted vector. Registers and merge plans hold a handful of fields per object
// and a merge makes them by the thousand: one allocation per map instead of one per field. Fields
// arrive mostly in key order (logs and registers are written sorted), so an insert past the last
// key appends. Inserting or erasing moves the elements after it: references into the map hold only
// until the next insert or erase.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

namespace plat::sync {

template <class K, class V, class Less = std::less<>>
class FlatMap {
public:
    using key_type = K;
    using mapped_type = V;
    using value_type = std::pair<K, V>;
    using container = std::vector<value_type>;
    using iterator = typename container::iterator;
    using const_iterator = typename container::const_iterator;
    using size_type = std::size_t;

    FlatMap() = default;
    FlatMap(std::initializer_list<value_type> init) {
        for (const value_type& v : init) insert_or_assign(v.first, v.second);
    }

    iterator begin() { return items_.begin(); }
    iterator end() { return items_.end(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    size_type size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void clear() { items_.clear(); }
    void reserve(size_type n) { items_.reserve(n); }
    void swap(FlatMap& other) noexcept { items_.swap(other.items_); }

    iterator find(const K& k) { return findIn(*this, k); }
    const_iterator find(const K& k) const { return findIn(*this, k); }
    template <class Q, class L = Less, class = typename L::is_transparent>
    iterator find(const Q& k) {
        return findIn(*this, k);
    }
    template <class Q, class L = Less, class = typename L::is_transparent>
    const_iterator find(const Q& k) const {
        return findIn(*this, k);
    }
    size_type count(const K& k) const { return find(k) != end() ? 1 : 0; }
    template <class Q, class L = Less, class = typename L::is_transparent>
    size_type count(const Q& k) const {
        return find(k) != end() ? 1 : 0;
    }
    V& at(const K& k) { return atIn(*this, k); }
    const V& at(const K& k) const { return atIn(*this, k); }

    V& operator[](const K& k) { return try_emplace(k).first->second; }
    V& operator[](K&& k) { return try_emplace(std::move(k)).first->second; }

    template <class Key, class... Args>
    std::pair<iterator, bool> try_emplace(Key&& k, Args&&... args) {
        iterator it = place(k);
        if (it != end() && !less_(k, it->first)) return {it, false};
        it = items_.emplace(it, std::piecewise_construct, std::forward_as_tuple(std::forward<Key>(k)),
                            std::forward_as_tuple(std::forward<Args>(args)...));
        return {it, true};
    }
    template <class Key, class Value>
    std::pair<iterator, bool> emplace(Key&& k, Value&& v) {
        return try_emplace(std::forward<Key>(k), std::forward<Value>(v));
    }
    template <class Key, class Value>
    std::pair<iterator, bool> insert_or_assign(Key&& k, Value&& v) {
        auto [it, inserted] = try_emplace(std::forward<Key>(k), std::forward<Value>(v));
        if (!inserted) it->second = std::forward<Value>(v);
        return {it, inserted};
    }
    iterator erase(const_iterator it) { return items_.erase(it); }

    template <class Pred>
    friend size_type erase_if(FlatMap& m, Pred pred) {
        const size_type before = m.items_.size();
        std::erase_if(m.items_, pred);
        return before - m.items_.size();
    }
    friend bool operator==(const FlatMap& a, const FlatMap& b) { return a.items_ == b.items_; }

private:
    // Where k belongs: past the last key it appends without a search.
    template <class Q>
    iterator place(const Q& k) {
        if (items_.empty() || less_(items_.back().first, k)) return items_.end();
        return std::lower_bound(items_.begin(), items_.end(), k,
                                [this](const value_type& e, const Q& q) { return less_(e.first, q); });
    }
    template <class Self, class Q>
    static auto findIn(Self& self, const Q& k) -> decltype(self.items_.begin()) {
        auto it = std::lower_bound(self.items_.begin(), self.items_.end(), k,
                                   [&](const value_type& e, const Q& q) { return self.less_(e.first, q); });
        return it != self.items_.end() && !self.less_(k, it->first) ? it : self.items_.end();
    }
    template <class Self>
    static auto atIn(Self& self, const K& k) -> decltype((self.items_.begin()->second)) {
        auto it = findIn(self, k);
        if (it == self.items_.end()) throw std::out_of_range("FlatMap::at");
        return it->second;
    }

    container items_;
    [[no_unique_address]] Less less_;
};

}  // namespace plat::sync
