// The fields of surface objects as the model's undo records reach them through the
// tables the surface objects put in: texture spaces traded, flags and settings, the
// cached words, polygon data, and trims.
#include <gtest/gtest.h>

#include "model/objects/CGObj.h"
#include "model/editing/UndoRecords.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/CSurface.h"
#include "surfaces/SurfaceFields.h"
#include "surfaces/SurfaceObjects.h"

namespace {

class Sheet : public CSurface {
 public:
  TypeTag GetTag() const override { return MakeTag("SHET"); }
  CObject* Clone() const override { return nullptr; }
  void RefacetEditedPart() override { ++rebuilds; }
  int32_t rebuilds = 0;
};

class Piece : public CGObj {
 public:
  TypeTag GetTag() const override { return MakeTag("TRIM"); }
  CObject* Clone() const override { return CloneObjAs(*this); }
};

class SurfaceFieldsTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallSurfaceUndoOps(); }
  void TearDown() override {
    RemoveSurfaceUndoOps();
    EXPECT_EQ(GetTextureSpaceOps(), nullptr);
    EXPECT_EQ(GetSurfaceUndoOps(), nullptr);
  }
};

TEST_F(SurfaceFieldsTest, TheRecordsReachASurfacesFieldsAndNothingOfOtherObjects) {
  auto* sheet = CObject::New<Sheet>();
  auto* other = CObject::New<Piece>();
  const TextureSpaceOps* tex = GetTextureSpaceOps();
  const SurfaceUndoOps* ops = GetSurfaceUndoOps();
  ASSERT_NE(tex, nullptr);
  ASSERT_NE(ops, nullptr);
  const MemHandle a = MemNewHandle(16);
  const MemHandle b = MemNewHandle(16);
  sheet->textureSpace = a;
  sheet->SetTexCoordsStale(0);
  EXPECT_EQ(tex->exchange(sheet, b), a);
  EXPECT_EQ(sheet->textureSpace, b);
  // Coordinates of the old space are no good in the new one.
  EXPECT_NE(sheet->TexCoordsStale(), 0);
  // No surface: the handle stays with the caller.
  EXPECT_EQ(tex->exchange(other, a), a);
  MemHandleRelease(a);
  EXPECT_EQ(ops->flags(sheet), &sheet->surfaceFlags);
  EXPECT_EQ(ops->settings(sheet), sheet->settings);
  EXPECT_EQ(ops->polygonData(sheet), &sheet->polygonData);
  EXPECT_EQ(ops->flags(other), nullptr);
  EXPECT_EQ(ops->settings(other), nullptr);
  EXPECT_EQ(ops->polygonData(other), nullptr);
  ops->rebuild(sheet);
  ops->rebuild(other);
  EXPECT_EQ(sheet->rebuilds, 1);
  // A patch surface's two settings are its facet tolerances.
  auto* patch = CObject::New<CPatchSurf>();
  patch->InitPatchSurf(nullptr, 0);
  EXPECT_EQ(ops->settings(patch), patch->facetTolerance);
  patch->Delete();
  // The surface releases what it holds when it goes.
  sheet->polygonData = MemNewHandle(12);
  const MemHandle poly = sheet->polygonData;
  sheet->Delete();
  EXPECT_FALSE(MemHandleValid(b));
  EXPECT_FALSE(MemHandleValid(poly));
  other->Delete();
}

TEST_F(SurfaceFieldsTest, TheCacheMovesAllOrTheTessellationWordsAndTrimsJoinAndLeave) {
  auto* from = CObject::New<Sheet>();
  auto* to = CObject::New<Sheet>();
  const SurfaceUndoOps* ops = GetSurfaceUndoOps();
  for (int32_t all : {0, 1}) {
    for (int i = 0; i < kSurfaceCacheWords; ++i) from->cache[i] = static_cast<uint32_t>(i + 1), to->cache[i] = 0;
    ops->transferCache(from, to, all);
    const int moved = all != 0 ? 9 : 7;
    for (int i = 0; i < kSurfaceCacheWords; ++i) {
      EXPECT_EQ(to->cache[i], i < moved ? static_cast<uint32_t>(i + 1) : 0u) << all << " " << i;
      EXPECT_EQ(from->cache[i], i < moved ? 0u : static_cast<uint32_t>(i + 1)) << all << " " << i;
    }
  }
  CGObj* trims[3];
  for (CGObj*& t : trims) {
    t = CObject::New<Piece>();
    ops->attachTrim(from, t);
    EXPECT_EQ(t->parent, from);
    // Held for the owner; kept (fixed) only while it acts on it.
    EXPECT_EQ(t->linkFlags & (kLinkFixed | kLinkInternal), kLinkInternal);
  }
  // Attaching twice lists it once; the last entry takes a leaving trim's place.
  ops->attachTrim(from, trims[1]);
  ops->detachTrim(from, trims[0]);
  EXPECT_EQ(from->trims, (std::vector<ObjectId>{RegisterObject(trims[2]), RegisterObject(trims[1])}));
  EXPECT_EQ(trims[0]->parent, from);
  ops->detachTrim(from, trims[0]);  // not listed: nothing
  EXPECT_EQ(from->trims.size(), 2u);
  from->SetLinkFlagsTree(kLinkFixed | kLinkInternal, 0);
  from->DeleteTree();
  to->Delete();
}

}  // namespace
