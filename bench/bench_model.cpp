// Writing and reading a document of 10,000 objects: objects per second both ways.
#include <benchmark/benchmark.h>

#include <string>

#include "core/ObjectFactory.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/document/ModelMembers.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"
#include "script/DataDictionary.h"
#include "tests/platform/korvath/StreamBytes.h"

namespace {

constexpr int kObjects = 10000;

// A geometric object whose record is the object record alone, under a tag that may
// hold its own kind.
class PlainLine : public CGObj {
 public:
  TypeTag GetTag() const override { return MakeTag("LINE"); }
  CObject* Clone() const override { return CloneObjAs(*this); }
};

struct World {
  World() {
    MemInit();
    ErrInit();
    InitStream();
    StartDataDictionary();
    StartGeoObjects();
    StartModel();
    RegisterObjectConstructor(MakeTag("LINE"), [] { return static_cast<CObject*>(CObject::New<PlainLine>()); });
    model = CObject::New<CGModel>();
    model->InitModel();
    auto* material = static_cast<CGLink*>(CreateByTag(kTagMaterial));
    material->Attach(model->materialGroup, kAttachLast);
    model->currentMaterial = material;
    // Groups of ten under a hundred parents, a hundred of those under the root.
    CGObj* group = nullptr;
    for (int i = 0; i < kObjects; ++i) {
      auto* obj = static_cast<CGObj*>(CreateByTag(MakeTag("LINE")));
      obj->localMatrix[12] = i;
      obj->Attach(i % 100 == 0 ? model->objectRoot : group, kAttachLast);
      if (i % 100 == 0) group = obj;
    }
    // Past the object table's 5000 entries objects keep number 0.
    for (int32_t c = 1; c < kErrClassCount; ++c) ResetErrorHandler(c);
    bytes = Save();
  }
  std::string Save() const {
    return BytesWrittenBy([this] { model->WriteFile(); });
  }
  CGModel* model = nullptr;
  std::string bytes;
};

World& TheWorld() {
  static World world;
  return world;
}

void BM_WriteModel(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) benchmark::DoNotOptimize(w.Save());
  state.SetItemsProcessed(state.iterations() * kObjects);
  state.counters["bytes"] = static_cast<double>(w.bytes.size());
}
BENCHMARK(BM_WriteModel)->Unit(benchmark::kMillisecond);

void BM_ReadModel(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) {
    ReadFromBytes(w.bytes, [&w] { w.model->ReadFile(); });
    if (ErrGet(kErrModel) != 0) state.SkipWithError("document refused");
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_ReadModel)->Unit(benchmark::kMillisecond);

}  // namespace
