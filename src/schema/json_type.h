// The back end's one JSON type. It lives in the lowest layer because the type descriptions name it
// as well as everything above them.
//
// Objects keep their members in insertion order, so records are written with their fields in
// declared order, as the interface and the runtime wire expect. Members are found by a linear scan
// while an object is small (records are), and through a hash index of positions once it grows, so
// that parsing or filling an object of n members costs n steps rather than n².
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <compare>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace velmoria {

template <class Key, class T, class IgnoredLess = std::less<Key>, class Allocator = std::allocator<std::pair<const Key, T>>>
class JsonMembers {
 public:
  using key_type = Key;
  using mapped_type = T;
  using value_type = std::pair<const Key, T>;
  using Container = std::vector<value_type, Allocator>;
  using iterator = typename Container::iterator;
  using const_iterator = typename Container::const_iterator;
  using reverse_iterator = typename Container::reverse_iterator;
  using const_reverse_iterator = typename Container::const_reverse_iterator;
  using size_type = typename Container::size_type;
  using difference_type = typename Container::difference_type;
  using reference = value_type&;
  using const_reference = const value_type&;
  using allocator_type = Allocator;
  using key_compare = std::equal_to<>;

  // Objects up to this size are searched member by member and carry no index.
  static constexpr size_type kIndexFrom = 16;

  JsonMembers() = default;
  explicit JsonMembers(const Allocator& alloc) : items_(alloc) {}
  template <class It>
  JsonMembers(It first, It last, const Allocator& alloc = Allocator()) : items_(alloc) {
    insert(first, last);
  }
  JsonMembers(std::initializer_list<value_type> init, const Allocator& alloc = Allocator()) : items_(alloc) {
    insert(init.begin(), init.end());
  }

  iterator begin() noexcept { return items_.begin(); }
  iterator end() noexcept { return items_.end(); }
  const_iterator begin() const noexcept { return items_.begin(); }
  const_iterator end() const noexcept { return items_.end(); }
  const_iterator cbegin() const noexcept { return items_.cbegin(); }
  const_iterator cend() const noexcept { return items_.cend(); }
  reverse_iterator rbegin() noexcept { return items_.rbegin(); }
  reverse_iterator rend() noexcept { return items_.rend(); }
  const_reverse_iterator rbegin() const noexcept { return items_.rbegin(); }
  const_reverse_iterator rend() const noexcept { return items_.rend(); }
  size_type size() const noexcept { return items_.size(); }
  bool empty() const noexcept { return items_.empty(); }
  size_type max_size() const noexcept { return std::min<size_type>(items_.max_size(), UINT32_MAX - 1); }
  // The library's diagnostics mode tells a vector-backed map by this member.
  size_type capacity() const noexcept { return items_.capacity(); }
  void reserve(size_type n) { items_.reserve(n); }
  void clear() noexcept {
    items_.clear();
    slots_.clear();
  }

  template <class K>
  std::pair<iterator, bool> emplace(K&& key, T&& value) {
    if (auto found = position_of(std::string_view(key)); found != npos) return {items_.begin() + found, false};
    items_.emplace_back(std::forward<K>(key), std::move(value));
    added_last();
    return {std::prev(items_.end()), true};
  }

  template <class K>
  T& operator[](K&& key) {
    return emplace(std::forward<K>(key), T{}).first->second;
  }
  template <class K>
  const T& operator[](K&& key) const {
    return at(std::forward<K>(key));
  }

  template <class K>
  T& at(const K& key) {
    auto found = position_of(std::string_view(key));
    if (found == npos) throw std::out_of_range("key not found");
    return items_[found].second;
  }
  template <class K>
  const T& at(const K& key) const {
    auto found = position_of(std::string_view(key));
    if (found == npos) throw std::out_of_range("key not found");
    return items_[found].second;
  }

  template <class K>
  size_type count(const K& key) const {
    return position_of(std::string_view(key)) == npos ? 0 : 1;
  }

  template <class K>
  iterator find(const K& key) {
    auto found = position_of(std::string_view(key));
    return found == npos ? items_.end() : items_.begin() + found;
  }
  template <class K>
  const_iterator find(const K& key) const {
    auto found = position_of(std::string_view(key));
    return found == npos ? items_.end() : items_.begin() + found;
  }

  template <class K>
    requires(!std::is_convertible_v<K, const_iterator>)
  size_type erase(const K& key) {
    auto found = position_of(std::string_view(key));
    if (found == npos) return 0;
    erase(items_.begin() + found);
    return 1;
  }
  iterator erase(const_iterator pos) { return erase(pos, std::next(pos)); }
  iterator erase(const_iterator first, const_iterator last) {
    auto offset = first - items_.cbegin();
    auto removed = last - first;
    if (removed == 0) return items_.begin() + offset;
    // Keys are const, so the members after the gap are rebuilt in place rather than assigned.
    for (auto it = items_.begin() + offset; it + removed != items_.end(); ++it) {
      it->~value_type();
      new (&*it) value_type(std::move(*(it + removed)));
    }
    items_.resize(items_.size() - static_cast<size_type>(removed));
    // Every later member moved down: the index is rebuilt, as the shift itself was linear.
    rebuild_index();
    return items_.begin() + offset;
  }

  std::pair<iterator, bool> insert(value_type&& value) { return emplace(value.first, std::move(value.second)); }
  std::pair<iterator, bool> insert(const value_type& value) {
    if (auto found = position_of(std::string_view(value.first)); found != npos) return {items_.begin() + found, false};
    items_.push_back(value);
    added_last();
    return {std::prev(items_.end()), true};
  }
  template <class It>
    requires std::is_convertible_v<typename std::iterator_traits<It>::iterator_category, std::input_iterator_tag>
  void insert(It first, It last) {
    for (; first != last; ++first) insert(*first);
  }

  // Members in order, as two objects written out would compare.
  friend bool operator==(const JsonMembers& a, const JsonMembers& b) { return a.items_ == b.items_; }
  friend auto operator<=>(const JsonMembers& a, const JsonMembers& b) { return a.items_ <=> b.items_; }

 private:
  static constexpr size_type npos = static_cast<size_type>(-1);

  static std::size_t hash_of(std::string_view key) { return std::hash<std::string_view>{}(key); }

  size_type position_of(std::string_view key) const {
    if (slots_.empty()) {
      for (size_type i = 0; i < items_.size(); ++i)
        if (std::string_view(items_[i].first) == key) return i;
      return npos;
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash_of(key) & mask;; slot = (slot + 1) & mask) {
      auto held = slots_[slot];
      if (held == 0) return npos;
      if (std::string_view(items_[held - 1].first) == key) return held - 1;
    }
  }

  // Open addressing with linear probing; a slot holds a member's position plus one, 0 when free.
  void place(size_type position) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash_of(items_[position].first) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = static_cast<std::uint32_t>(position + 1);
  }

  void rebuild_index() {
    slots_.clear();
    if (items_.size() < kIndexFrom) return;
    // At most half full, so probes stay short.
    slots_.assign(std::bit_ceil(items_.size() * 2), 0);
    for (size_type i = 0; i < items_.size(); ++i) place(i);
  }

  void added_last() {
    if (slots_.empty() ? items_.size() >= kIndexFrom : items_.size() * 2 > slots_.size())
      rebuild_index();
    else if (!slots_.empty())
      place(items_.size() - 1);
  }

  Container items_;
  std::vector<std::uint32_t> slots_;
};

using Json = nlohmann::basic_json<JsonMembers>;

}  // namespace velmoria
