#pragma once
// A hash table kept in one array: keys are pointers or non-zero integers (the zero key
// marks a free place), linear probing, removal by shifting back the entries after it.
// Inserting and removing allocate nothing until the table grows or, emptied, shrinks,
// which is what the object registry and the block table need: one entry per object,
// made and dropped by the hundred thousand when a document is read or closed.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

template <class Key, class Value>
class FlatMap {
 public:
  size_t Size() const { return size_; }

  Value* Find(Key key) {
    if (size_ == 0 || key == Key{}) return nullptr;
    for (size_t i = Home(key);; i = (i + 1) & mask_) {
      if (slots_[i].key == key) return &slots_[i].value;
      if (slots_[i].key == Key{}) return nullptr;
    }
  }
  const Value* Find(Key key) const { return const_cast<FlatMap*>(this)->Find(key); }

  // Adds the key (which must not be zero) or replaces its value.
  void Insert(Key key, const Value& value) {
    if ((size_ + 1) * 2 > slots_.size()) Grow();
    size_t i = Home(key);
    for (; slots_[i].key != Key{}; i = (i + 1) & mask_) {
      if (slots_[i].key == key) {
        slots_[i].value = value;
        return;
      }
    }
    slots_[i] = Slot{key, value};
    ++size_;
  }

  bool Erase(Key key) {
    if (size_ == 0 || key == Key{}) return false;
    size_t i = Home(key);
    for (; slots_[i].key != key; i = (i + 1) & mask_)
      if (slots_[i].key == Key{}) return false;
    // Entries after the hole move back when their home is not between hole and them.
    for (size_t j = (i + 1) & mask_; slots_[j].key != Key{}; j = (j + 1) & mask_) {
      const size_t home = Home(slots_[j].key);
      if (((j - home) & mask_) >= ((j - i) & mask_)) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = Slot{};
    --size_;
    // A table emptied by the closing of a large document gives its room back: halved
    // once an eighth of it is in use, so that it never halves and doubles in turn.
    if (slots_.size() > kSmallest && size_ * 8 < slots_.size()) Resize(slots_.size() / 2);
    return true;
  }

  // Room for n entries without growing.
  void Reserve(size_t n) {
    while (n * 2 > slots_.size()) Grow();
  }

  void Clear() {
    slots_.clear();
    mask_ = 0;
    size_ = 0;
  }

  template <class F>
  void ForEach(F&& f) const {
    for (const Slot& s : slots_)
      if (s.key != Key{}) f(s.key, s.value);
  }

 private:
  struct Slot {
    Key key{};
    Value value{};
  };

  // Blocks are keyed by address with the low bits folded in from above: blocks made
  // one after another land at increasing places (their size apart, so runs stay short
  // for removal to walk), and a run of inserts walks the table in order. Integer keys
  // are spread by Fibonacci hashing (counted-up ids would form one long run).
  size_t Home(Key key) const {
    if constexpr (std::is_pointer_v<Key>) {
      const uint64_t x = reinterpret_cast<uintptr_t>(key) >> 4;
      return static_cast<size_t>(x ^ (x >> 24)) & mask_;
    } else {
      return static_cast<size_t>((static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> shift_);
    }
  }

  static constexpr size_t kSmallest = 64;

  void Grow() { Resize(slots_.empty() ? kSmallest : slots_.size() * 2); }

  void Resize(size_t places) {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(places, Slot{});
    mask_ = slots_.size() - 1;
    shift_ = 64;
    for (size_t n = slots_.size(); n > 1; n >>= 1) --shift_;
    size_ = 0;
    for (const Slot& s : old)
      if (s.key != Key{}) Insert(s.key, s.value);
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  int shift_ = 63;
  size_t size_ = 0;
};
