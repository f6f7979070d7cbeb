// A patch surface's saved shape in the started program: kept by the surface's
// behaviour, stored in the document after the behaviour's record and read back into
// a document that writes the same bytes and puts the surface back as it was saved.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "anim/Behaviour.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/app/DocumentProgramTest.h"
#include "tests/model/DocumentBytes.h"

namespace {

using SurfaceShapeInProgramTest = DocumentProgramTest;

CPatchSurf* FirstPlainSurface(CGModel* model) {
  for (TNode* c = model->objectRoot->firstChild; IsNodeLink(c); c = c->next)
    if (auto* s = dynamic_cast<CPatchSurf*>(c); s != nullptr && s->GetTag() == kTagPatchSurf) return s;
  return nullptr;
}

std::vector<double> GridPoints(CPatchSurf* s) {
  const void* g = MemHandleDref(s->controlGrid);
  const int64_t n = int64_t{RecordGet<int16_t>(g, kPatchOffRows)} * RecordGet<int16_t>(g, kPatchOffColumns) * 3;
  const auto* p = reinterpret_cast<const double*>(static_cast<const uint8_t*>(g) + PatchPointOffset(g, 0, 0));
  return std::vector<double>(p, p + n);
}

TEST_F(SurfaceShapeInProgramTest, ASavedShapeGoesThroughTheDocument) {
  EXPECT_EQ(Run("", [](Applicat* app) {
              int32_t code = 0;
              app->RunUntilIdle(&code);
              const ActiveDocView active;
              if (!active.Ready()) return 1;
              CGModel* model = active.model;
              EXPECT_EQ(RunScript("real c[3]; CreateSphere(c, 1.0); ChangeSurfLevel();"), 0);
              CPatchSurf* surf = FirstPlainSurface(model);
              if (surf == nullptr) return 2;
              Behaviour* b = GetOrMakeBehaviour(surf);
              if (b == nullptr) return 3;
              MemHandle state = 0;
              surf->SaveBaseState(&state);
              b->SetSavedState(state);
              const std::vector<double> saved = GridPoints(surf);
              // The surface moves on after its shape was saved.
              {
                void* g = MemHandleDref(surf->controlGrid);
                reinterpret_cast<double*>(static_cast<uint8_t*>(g) + PatchPointOffset(g, 0, 0))[0] += 0.5;
              }
              const std::string bytes = SaveDocumentBytes(model);

              auto* copy = CObject::New<CGModel>();
              EXPECT_EQ(copy->InitModel(), 0);
              SetCurrentModel(copy);
              LoadDocumentBytes(copy, bytes);
              EXPECT_FALSE(ErrAnyPending());
              CPatchSurf* read = FirstPlainSurface(copy);
              auto* readBehaviour = read != nullptr ? dynamic_cast<Behaviour*>(read->GetBehavior()) : nullptr;
              EXPECT_NE(readBehaviour, nullptr);
              if (readBehaviour != nullptr) {
                EXPECT_NE(readBehaviour->GetSavedState(), 0u);
                // The fresh document's own heading differs from the program's; what
                // follows it (the objects, the surface's behaviour and its shape) does not.
                const std::string again = SaveDocumentBytes(copy);
                const size_t tail = std::min(again.size(), bytes.size()) - 512;
                EXPECT_TRUE(again.substr(again.size() - tail) == bytes.substr(bytes.size() - tail));
                EXPECT_NE(GridPoints(read), saved);
                read->RestoreBaseState(readBehaviour->GetSavedState());
                EXPECT_EQ(GridPoints(read), saved);
              }
              SetCurrentModel(model);
              copy->Delete();
              return 0;
            }),
            0);
}

}  // namespace
