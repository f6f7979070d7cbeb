#include "platform/korvath/ObjectRegistry.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/korvath/FlatMap.h"

namespace {

// Ids are counted up and never given twice, so id to object is a table indexed by
// id, in pages of 4096 that go when their last object does; object to id is a flat
// hash table. Registering and dropping an object allocate nothing in the common case.
using registry_inline::kPageBits;
using registry_inline::kPageSize;
using registry_inline::Page;

class IdTable {
 public:
  IdTable() = default;
  IdTable(const IdTable&) = delete;
  IdTable& operator=(const IdTable&) = delete;
  ~IdTable() { Clear(); }

  const void* Find(ObjectId id) const {
    const size_t page = id >> kPageBits;
    if (page >= pages_.size() || !pages_[page]) return nullptr;
    return pages_[page]->objects[id & (kPageSize - 1)];
  }
  // The page of the id when it has been made; null otherwise.
  Page* PageOf(ObjectId id) const {
    const size_t page = id >> kPageBits;
    return page < pages_.size() ? pages_[page] : nullptr;
  }
  void Insert(ObjectId id, const void* object) {
    const size_t page = id >> kPageBits;
    if (page >= pages_.size()) {
      pages_.resize(page + 1);
      Show();
    }
    if (!pages_[page]) pages_[page] = spare_ ? std::exchange(spare_, nullptr) : new Page();
    Page& p = *pages_[page];
    if (p.objects[id & (kPageSize - 1)] == nullptr) ++p.live;
    p.objects[id & (kPageSize - 1)] = object;
  }
  void Erase(ObjectId id) {
    const size_t page = id >> kPageBits;
    if (page >= pages_.size() || !pages_[page]) return;
    Page& p = *pages_[page];
    if (p.objects[id & (kPageSize - 1)] == nullptr) return;
    p.objects[id & (kPageSize - 1)] = nullptr;
    // An emptied page is all null again: the last one is kept for the next page, so
    // that ids named and dropped one after another do not make and clear a page each.
    if (--p.live == 0) {
      delete spare_;
      spare_ = std::exchange(pages_[page], nullptr);
    }
  }
  void Clear() {
    for (Page* p : pages_) delete p;
    pages_.clear();
    delete std::exchange(spare_, nullptr);
    Show();
  }

 private:
  // The table as the inline look-up sees it.
  void Show() { registry_inline::gPages = registry_inline::PageTable{pages_.data(), pages_.size()}; }

  std::vector<Page*> pages_;  // owned
  Page* spare_ = nullptr;     // owned
};

// An announced range keeps two bits per 16-byte step: an object is registered there,
// and it has been given an id. A read makes objects there by the hundred thousand
// and few are ever asked for an id, so the id is made on first demand and kept in the
// range's list; making and dropping an object that has none is a bit.
// The range met last is tried first (a read fills the newest chunk), otherwise a
// binary search over the few dozen chunks.
using registry_inline::kStepBits;

struct Registry;

// The id of a named step of a range; 0 once its object is dropped (the step keeps its
// place, so that the list stays in step order without moving its tail).
struct NamedStep {
  uint32_t step;
  ObjectId id;
};

struct Range {
  uintptr_t begin = 0;
  uintptr_t end = 0;
  std::unique_ptr<uint64_t[]> bits;  // per 64 steps: the live word, then the named word
  // The ids of named objects by step. Objects are made and named in address order, so
  // a new one goes at the end; a short list of the range's own is read in cache where
  // the hash of every object would miss on each one.
  std::vector<NamedStep> named;
  // The entries met last and before it: objects are dropped in the order they were
  // made, so the next one asked for is mostly the one after one of them (a node's
  // parent is asked for in between).
  size_t hint = 0;
  size_t hintBefore = 0;

  // The entry of a step being named, made with id 0. A read names each new object
  // past every entry the range has: that entry is added here, the rest go to IdOf.
  ObjectId* EntryToName(uint32_t step) {
    const size_t n = named.size();
    if ((n == 0 || named[n - 1].step < step) && n < named.capacity()) {
      named.push_back(NamedStep{step, 0});
      hintBefore = std::exchange(hint, n);
      return &named[n].id;
    }
    return IdOf(step, true);
  }

  // The entry of the step, made (with id 0) when `make` is set; null otherwise. The
  // hint and the entry after it answer most asks here; the rest go the long way.
  ObjectId* IdOf(uint32_t step, bool make) {
    const size_t n = named.size();
    if (n != 0 && named.back().step >= step) {
      if (hint < n && named[hint].step == step) return &named[hint].id;
      if (hint + 1 < n && named[hint + 1].step == step) {
        hintBefore = hint++;
        return &named[hint].id;
      }
    }
    return IdOfFar(step, make);
  }

 private:
  [[gnu::noinline]] ObjectId* IdOfFar(uint32_t step, bool make) {
    const size_t n = named.size();
    // A read names each new object past every entry the range has.
    if (n == 0 || named.back().step < step) {
      if (!make) return nullptr;
      named.push_back(NamedStep{step, 0});
      hintBefore = std::exchange(hint, n);
      return &named.back().id;
    }
    if (hint < n && named[hint].step == step) return &named[hint].id;
    if (ObjectId* id = NearHint(hint + 1, step)) return id;
    if (ObjectId* id = NearHint(hintBefore, step)) return id;
    if (ObjectId* id = NearHint(hintBefore + 1, step)) return id;
    auto at = std::lower_bound(named.begin(), named.end(), step,
                               [](const NamedStep& e, uint32_t s) { return e.step < s; });
    if (at->step != step) {
      if (!make) return nullptr;
      at = named.insert(at, NamedStep{step, 0});
    }
    hintBefore = std::exchange(hint, static_cast<size_t>(at - named.begin()));
    return &at->id;
  }

  // The entry at i when it is the step's, which becomes the hint.
  ObjectId* NearHint(size_t i, uint32_t step) {
    if (i >= named.size() || named[i].step != step) return nullptr;
    if (i != hint) hintBefore = std::exchange(hint, i);
    return &named[i].id;
  }
};

// The bits of one step.
struct Step {
  uint64_t* words = nullptr;  // null: not at a step of a range
  uint64_t mask = 0;
  Range* range = nullptr;
  uint32_t index = 0;  // the step's number in its range

  explicit operator bool() const { return words != nullptr; }
  bool Live() const { return (words[0] & mask) != 0; }
  bool Named() const { return (words[1] & mask) != 0; }
  void SetLive() { words[0] |= mask; }
  void SetNamed() { words[1] |= mask; }
  void Clear() {
    words[0] &= ~mask;
    words[1] &= ~mask;
  }
};

class RangeTable {
 public:
  Step Find(const void* object) {
    const auto p = reinterpret_cast<uintptr_t>(object);
    if (!Holds(last_, p)) {
      // A tree walk asks for a node and its parent in turn, often in two chunks: the
      // range met before the last is tried next.
      const size_t found = Holds(before_, p) ? before_ : Containing(p);
      if (found == ranges_.size()) return Step{};
      before_ = last_;
      SetLast(found);
    }
    Range& range = ranges_[last_];
    const uintptr_t offset = p - range.begin;
    if (!registry_inline::AtStep(offset)) return Step{};
    return Step{registry_inline::LiveWord(range.bits.get(), offset), registry_inline::StepMask(offset), &range,
                static_cast<uint32_t>(offset >> kStepBits)};
  }

  bool Add(uintptr_t begin, uintptr_t end, Registry& r);
  void RemoveOverlapping(uintptr_t begin, uintptr_t end, Registry& r);
  void Clear() {
    ranges_.clear();
    ForgetLast();
  }

 private:
  // The range met last, also shown to the inline AddObject; none past the end.
  void SetLast(size_t i) {
    last_ = i;
    registry_inline::gLastRange =
        i < ranges_.size() ? registry_inline::LastRange{ranges_[i].begin, ranges_[i].end - ranges_[i].begin,
                                                        ranges_[i].bits.get()}
                           : registry_inline::LastRange{};
  }
  void ForgetLast() {
    before_ = ranges_.size();
    SetLast(ranges_.size());
  }
  bool Holds(size_t i, uintptr_t p) const {
    return i < ranges_.size() && p - ranges_[i].begin < ranges_[i].end - ranges_[i].begin;
  }
  size_t Containing(uintptr_t p) const {
    auto after = std::upper_bound(ranges_.begin(), ranges_.end(), p,
                                  [](uintptr_t q, const Range& r) { return q < r.begin; });
    if (after == ranges_.begin()) return ranges_.size();
    const size_t i = static_cast<size_t>(after - ranges_.begin()) - 1;
    return p < ranges_[i].end ? i : ranges_.size();
  }
  static void Forget(Range& range, Registry& r);

  std::vector<Range> ranges_;  // by address
  size_t last_ = 0;
  size_t before_ = 0;
};

struct Registry {
  IdTable byId;
  FlatMap<const void*, ObjectId> byObject;
  RangeTable ranges;
  ObjectId next = 1;
  bool wrapped = false;  // `next` has gone past the last id and started again
};

Registry& State() {
  static Registry registry;
  return registry;
}

// Ids are not reused within a run; 0 is never given. Until the count has gone round
// once every id from `next` on is free.
[[gnu::noinline]] ObjectId NewIdTheLongWay(Registry& r, const void* object) {
  ObjectId id = r.next++;
  if (r.next == 0) {
    r.next = 1;
    r.wrapped = true;
  }
  if (r.wrapped)
    while (id == 0 || r.byId.Find(id) != nullptr) id = r.next++;
  r.byId.Insert(id, object);
  return id;
}

// Objects are named by the ten thousand as a read makes them: the next id, free
// before the count has gone round, on a page that is there already.
inline ObjectId NewId(Registry& r, const void* object) {
  const ObjectId id = r.next;
  Page* page = r.byId.PageOf(id);
  if (r.wrapped || id == UINT32_MAX || page == nullptr) return NewIdTheLongWay(r, object);
  r.next = id + 1;
  const void*& slot = page->objects[id & (kPageSize - 1)];
  if (slot == nullptr) ++page->live;
  slot = object;
  return id;
}

// A new id for the object, kept both ways.
ObjectId Name(Registry& r, const void* object) {
  const ObjectId id = NewId(r, object);
  r.byObject.Insert(object, id);
  return id;
}

void Drop(Registry& r, const void* object) {
  const ObjectId* id = r.byObject.Find(object);
  if (id == nullptr) return;
  r.byId.Erase(*id);
  r.byObject.Erase(object);
}

// The same for an object at a step of a range: its id is kept in the range's list.
ObjectId NameInRange(Registry& r, const void* object, Step step) {
  step.SetNamed();
  const ObjectId id = NewId(r, object);
  *step.range->EntryToName(step.index) = id;
  return id;
}

ObjectId IdInRange(Step step) {
  const ObjectId* id = step.range->IdOf(step.index, false);
  return id != nullptr ? *id : 0;
}

void DropInRange(Registry& r, Step step) {
  if (ObjectId* id = step.range->IdOf(step.index, false); id != nullptr && *id != 0) {
    r.byId.Erase(*id);
    *id = 0;
  }
}

bool RangeTable::Add(uintptr_t begin, uintptr_t end, Registry& r) {
  RemoveOverlapping(begin, end, r);
  Range range;
  range.begin = begin;
  range.end = end;
  const size_t steps = ((end - begin) >> kStepBits) + 1;
  range.bits.reset(new (std::nothrow) uint64_t[((steps + 63) >> 6) * 2]());
  if (!range.bits) return false;
  auto at = std::lower_bound(ranges_.begin(), ranges_.end(), begin,
                             [](const Range& x, uintptr_t b) { return x.begin < b; });
  ranges_.insert(at, std::move(range));
  ForgetLast();
  return true;
}

void RangeTable::RemoveOverlapping(uintptr_t begin, uintptr_t end, Registry& r) {
  // The ranges do not overlap, so by address their ends are in order too: those met
  // lie together from the first that ends past `begin`. A closed document ends its
  // chunks one by one, each found here without a pass over all the others.
  auto first = std::upper_bound(ranges_.begin(), ranges_.end(), begin,
                                [](uintptr_t b, const Range& range) { return b < range.end; });
  auto last = first;
  for (; last != ranges_.end() && last->begin < end; ++last) Forget(*last, r);
  ranges_.erase(first, last);
  ForgetLast();
}

// Objects still registered when their memory goes lose their ids.
void RangeTable::Forget(Range& range, Registry& r) {
  for (const NamedStep& n : range.named)
    if (n.id != 0) r.byId.Erase(n.id);
  range.named.clear();
  range.hint = range.hintBefore = 0;
}

}  // namespace

registry_inline::LastRange registry_inline::gLastRange;
registry_inline::PageTable registry_inline::gPages;

void registry_inline::AddObjectElsewhere(const void* object) {
  if (!object) return;
  Registry& r = State();
  if (Step step = r.ranges.Find(object)) {
    step.SetLive();
    return;
  }
  if (r.byObject.Find(object) == nullptr) Name(r, object);
}

ObjectId RegisterObject(const void* object) {
  if (!object) return 0;
  Registry& r = State();
  if (Step step = r.ranges.Find(object)) {
    step.SetLive();
    return step.Named() ? IdInRange(step) : NameInRange(r, object, step);
  }
  if (const ObjectId* known = r.byObject.Find(object)) return *known;
  return Name(r, object);
}

void UnregisterObject(const void* object) {
  Registry& r = State();
  if (Step step = r.ranges.Find(object)) {
    if (!step.Live()) return;
    const bool named = step.Named();
    step.Clear();
    if (named) DropInRange(r, step);
    return;
  }
  Drop(r, object);
}

ObjectId IdOfObject(const void* object) {
  if (object == nullptr) return 0;
  Registry& r = State();
  if (Step step = r.ranges.Find(object)) {
    if (!step.Live()) return 0;
    return step.Named() ? IdInRange(step) : NameInRange(r, object, step);
  }
  const ObjectId* id = r.byObject.Find(object);
  return id == nullptr ? 0 : *id;
}

bool ValidObjectPtr(const void* object) {
  if (object == nullptr) return false;
  Registry& r = State();
  if (const Step step = r.ranges.Find(object)) return step.Live();
  return r.byObject.Find(object) != nullptr;
}

bool ValidObjectId(ObjectId id) { return id != 0 && State().byId.Find(id) != nullptr; }

void ResetObjectRegistry() {
  Registry& r = State();
  r.ranges.Clear();
  r.byId.Clear();
  r.byObject.Clear();
}

bool RegisterObjectRange(const void* base, size_t bytes) {
  if (base == nullptr || bytes == 0) return false;
  Registry& r = State();
  const auto begin = reinterpret_cast<uintptr_t>(base);
  return r.ranges.Add(begin, begin + bytes, r);
}

void UnregisterObjectRange(const void* base) {
  Registry& r = State();
  const auto begin = reinterpret_cast<uintptr_t>(base);
  r.ranges.RemoveOverlapping(begin, begin + 1, r);
}
