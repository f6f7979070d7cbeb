// Writing and reading a document-sized tree as a link stream: 100,001 nodes (a root,
// 100 groups of 999 leaves), each with a small record and a name. Reading is compared
// with a plain reader of the same node records into a vector (tag and flag checks,
// byte order, depth and bounds checks, a parent index per node); both are timed in
// turn in every iteration, both must give the same node count and checksum of
// fields, and `ratio` is the link stream's time over the plain reader's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstring>
#include <vector>

#include "core/Link.h"
#include "core/LinkStream.h"
#include "core/ObjectFactory.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"

namespace {

class BenchLink : public Link {
 public:
  explicit BenchLink(TypeTag t) : tag(t) {}
  TypeTag GetTag() const override { return tag; }
  CObject* Clone() const override { return CloneLinkAs(*this); }
  int32_t Write(int32_t) override { return WriteLongs(values, 3) != 0 ? 1 : WriteNames(); }
  int32_t Read(int32_t) override { return ReadLongs(values, 3) != 0 ? 1 : ReadNames(); }
  TypeTag tag;
  int32_t values[3] = {0, 0, 0};
};

template <TypeTag T>
CObject* Make() {
  return CObject::New<BenchLink>(T);
}

constexpr int kGroups = 100;
constexpr int kLeaves = 999;
constexpr int64_t kNodes = 1 + kGroups + int64_t{kGroups} * kLeaves;

void Start() {
  MemInit();
  ErrInit();
  InitStream();
  RegisterObjectConstructor(MakeTag("OBJT"), &Make<MakeTag("OBJT")>);
  RegisterObjectConstructor(MakeTag("LINE"), &Make<MakeTag("LINE")>);
}

Link* BuildTree() {
  Link* root = static_cast<Link*>(CreateByTag(MakeTag("OBJT")));
  for (int g = 0; g < kGroups; ++g) {
    auto* group = static_cast<BenchLink*>(CreateByTag(MakeTag("LINE")));
    group->SetName("Group");
    group->Attach(root, kAttachLast);
    // Built front to back and attached in front: the tree is the same, the build fast.
    for (int l = kLeaves - 1; l >= 0; --l) {
      auto* leaf = static_cast<BenchLink*>(CreateByTag(MakeTag("LINE")));
      leaf->values[0] = l;
      leaf->SetName("Leaf");
      leaf->Attach(group, 1);
    }
  }
  return root;
}

int32_t WriteToMemory(Link* root) {
  int32_t stream = NewStream(kStreamMemory);
  SetOutputStream(stream);
  root->WriteTree(0);
  SetOutputStream(-1);
  return stream;
}

void BM_WriteLinkStream(benchmark::State& state) {
  Start();
  Link* root = BuildTree();
  for (auto _ : state) {
    int32_t stream = WriteToMemory(root);
    int32_t length = 0;
    benchmark::DoNotOptimize(GetStreamData(stream, &length));
    state.counters["bytes"] = length;
    ReleaseStream(stream);
  }
  state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(kNodes), benchmark::Counter::kIsIterationInvariantRate);
  root->DeleteTree();
}
BENCHMARK(BM_WriteLinkStream)->Unit(benchmark::kMillisecond);

void BM_ReadLinkStream(benchmark::State& state) {
  Start();
  Link* source = BuildTree();
  int32_t written = WriteToMemory(source);
  source->DeleteTree();
  int32_t length = 0;
  const uint8_t* bytes = GetStreamData(written, &length);
  for (auto _ : state) {
    int32_t stream = NewStream(kStreamMemory);
    MemHandle h = MemNewHandle(length);
    std::memcpy(MemHandleDref(h), bytes, static_cast<size_t>(length));
    SetStreamBuffer(stream, h);
    SetInputStream(stream);
    bool complete = false;
    Link* root = ReadLinkStream(0, &complete);
    if (!complete) state.SkipWithError("the stream did not read back whole");
    state.PauseTiming();
    if (root != nullptr) root->DeleteTree();
    SetInputStream(-1);
    ReleaseStream(stream);
    state.ResumeTiming();
  }
  state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(kNodes), benchmark::Counter::kIsIterationInvariantRate);
  ReleaseStream(written);
}
BENCHMARK(BM_ReadLinkStream)->Unit(benchmark::kMillisecond);


// ---- The plain reader ---------------------------------------------------------------

struct PlainNode {
  uint32_t type;
  int32_t parent;  // index, -1 for the root
  int32_t depth;
  int32_t values[3];
  char name[32];
};

class PlainReader {
 public:
  PlainReader(const uint8_t* bytes, int32_t length) : p_(bytes), end_(bytes + length) {}

  // False for a stream that is not whole and well formed.
  bool Read(std::vector<PlainNode>& nodes) {
    uint8_t magic[4];
    if (!Bytes(magic, 4)) return false;
    if (std::memcmp(magic, "PMDL", 4) == 0)
      big_ = true;
    else if (std::memcmp(magic, "LDMP", 4) == 0)
      big_ = false;
    else
      return false;
    uint32_t version = 0, platform = 0;
    if (!Long(version) || !Long(platform) || static_cast<int32_t>(version) > kLinkStreamVersion) return false;
    // Pre-order: after a node its children (child flag), then its next sibling (next
    // flag); `open` holds, per level, whether a sibling is still to come.
    std::vector<int32_t> parents;
    std::vector<bool> open;
    int32_t parent = -1;
    bool more = true;
    while (more) {
      uint32_t tag = 0, next = 0, child = 0, type = 0;
      if (!Long(tag) || tag != MakeTag("LINK") || !Long(next) || !Long(child) || !Long(type)) return false;
      PlainNode node{type, parent, static_cast<int32_t>(parents.size()), {}, {}};
      for (int32_t& v : node.values) {
        uint32_t u = 0;
        if (!Long(u)) return false;
        v = static_cast<int32_t>(u);
      }
      uint32_t length = 0;
      if (!Long(length) || length > static_cast<uint32_t>(end_ - p_)) return false;
      const uint32_t keep = std::min<uint32_t>(length, sizeof node.name - 1);
      std::memcpy(node.name, p_, keep);
      node.name[keep] = '\0';
      p_ += length;
      const auto index = static_cast<int32_t>(nodes.size());
      nodes.push_back(node);
      if (parent < 0) next = 0;  // the root has no siblings
      if (child != 0) {
        if (parents.size() >= static_cast<size_t>(kLinkStreamMaxDepth)) return false;
        parents.push_back(parent);
        open.push_back(next != 0);
        parent = index;
        continue;
      }
      if (next != 0) continue;
      // Up until a level with a sibling to come.
      more = false;
      while (!parents.empty()) {
        parent = parents.back();
        parents.pop_back();
        const bool sibling = open.back();
        open.pop_back();
        if (sibling) {
          more = true;
          break;
        }
      }
    }
    return true;
  }

 private:
  bool Bytes(void* out, size_t n) {
    if (static_cast<size_t>(end_ - p_) < n) return false;
    std::memcpy(out, p_, n);
    p_ += n;
    return true;
  }
  bool Long(uint32_t& v) {
    uint8_t b[4];
    if (!Bytes(b, 4)) return false;
    v = big_ ? (uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3])
             : (uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0]);
    return true;
  }

  const uint8_t* p_;
  const uint8_t* end_;
  bool big_ = false;
};

// The same fold over both results: pre-order, type, depth, values and name.
uint64_t Mix(uint64_t h, uint64_t v) { return (h ^ v) * 0x100000001B3ull; }

uint64_t NodeSum(uint64_t h, uint32_t type, int32_t depth, const int32_t* values, const char* name) {
  h = Mix(h, type);
  h = Mix(h, static_cast<uint32_t>(depth));
  for (int32_t i = 0; i < 3; ++i) h = Mix(h, static_cast<uint32_t>(values[i]));
  for (const char* c = name; *c; ++c) h = Mix(h, static_cast<uint8_t>(*c));
  return h;
}

uint64_t TreeChecksum(Link* root, int64_t* count) {
  uint64_t h = 0xCBF29CE484222325ull;
  *count = 0;
  TNode* node = root;
  int32_t depth = 0;
  while (node != nullptr) {
    auto* link = static_cast<BenchLink*>(node);
    char name[kLinkNameSize] = "";
    link->GetName(name);
    h = NodeSum(h, link->GetTag(), depth, link->values, name);
    ++*count;
    if (IsNodeLink(node->firstChild)) {
      node = node->firstChild;
      ++depth;
      continue;
    }
    while (node != nullptr && node != root && !IsNodeLink(node->next)) {
      node = node->parent;
      --depth;
    }
    node = node == root || node == nullptr ? nullptr : node->next;
  }
  return h;
}

uint64_t PlainChecksum(const std::vector<PlainNode>& nodes) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (const PlainNode& n : nodes) h = NodeSum(h, n.type, n.depth, n.values, n.name);
  return h;
}

// The thread's own processor time: on a busy machine the wall clock also counts the
// time other programs had, which falls on either side by chance.
struct Clock {
  using time_point = std::chrono::duration<double>;
  static time_point now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return time_point(static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9);
  }
};

void BM_ReadLinkStreamVsPlain(benchmark::State& state) {
  Start();
  Link* source = BuildTree();
  int64_t expectedCount = 0;
  const uint64_t expected = TreeChecksum(source, &expectedCount);
  int32_t written = WriteToMemory(source);
  source->DeleteTree();
  int32_t length = 0;
  const uint8_t* bytes = GetStreamData(written, &length);
  double linkTime = 0.0, plainTime = 0.0;
  // Kept from run to run, as the link reader's freed blocks stay with the allocator.
  std::vector<PlainNode> nodes;
  for (auto _ : state) {
    int32_t stream = NewStream(kStreamMemory);
    MemHandle h = MemNewHandle(length);
    std::memcpy(MemHandleDref(h), bytes, static_cast<size_t>(length));
    SetStreamBuffer(stream, h);
    SetInputStream(stream);
    bool complete = false;
    auto start = Clock::now();
    Link* root = ReadLinkStream(0, &complete);
    auto middle = Clock::now();
    nodes.clear();
    const bool plainWhole = PlainReader(bytes, length).Read(nodes);
    auto end = Clock::now();
    linkTime += std::chrono::duration<double>(middle - start).count();
    plainTime += std::chrono::duration<double>(end - middle).count();
    state.PauseTiming();
    int64_t count = 0, plainCount = static_cast<int64_t>(nodes.size());
    const uint64_t sum = root != nullptr ? TreeChecksum(root, &count) : 0;
    if (!complete || !plainWhole || count != expectedCount || plainCount != expectedCount || sum != expected ||
        PlainChecksum(nodes) != expected)
      state.SkipWithError("the two readers do not agree with what was written");
    if (root != nullptr) root->DeleteTree();
    SetInputStream(-1);
    ReleaseStream(stream);
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["link_ms"] = linkTime / n * 1e3;
  state.counters["plain_ms"] = plainTime / n * 1e3;
  state.counters["ratio"] = plainTime > 0 ? linkTime / plainTime : 0.0;
  state.counters["nodes"] = static_cast<double>(expectedCount);
  ReleaseStream(written);
}
BENCHMARK(BM_ReadLinkStreamVsPlain)->Unit(benchmark::kMillisecond);

}  // namespace
