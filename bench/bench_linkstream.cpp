// Writing and reading a document-sized tree as a link stream: 100,001 nodes (a root,
// 100 groups of 999 leaves), each with a small record and a name.

#include <benchmark/benchmark.h>

#include <cstring>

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

}  // namespace
