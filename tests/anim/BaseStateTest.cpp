// The base state a behaviour keeps for a patch surface: stored after the behaviour's
// record, read back into a behaviour of another surface so that it puts that
// surface's grid back byte for byte, copied with the behaviour and released with it.
#include <vector>

#include "anim/OpObject.h"
#include "core/LinkStream.h"
#include "model/objects/Layers.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/anim/AnimTestSupport.h"

namespace {

class BaseStateTest : public AnimTest {
 protected:
  void TearDown() override {
    for (CPatchSurf* s : surfaces) s->Delete();
    surfaces.clear();
    AnimTest::TearDown();
  }
  // One bicubic patch, point (i, j) at (i, j, i * j * step).
  CPatchSurf* Surface(double step) {
    const MemHandle g = NewPatchGrid(3, 3, 4, 4, 0);
    void* r = MemHandleDref(g);
    for (int32_t i = 0; i < 4; ++i)
      for (int32_t j = 0; j < 4; ++j) {
        auto* p = reinterpret_cast<double*>(static_cast<uint8_t*>(r) + PatchPointOffset(r, i, j));
        p[0] = i;
        p[1] = j;
        p[2] = i * j * step;
      }
    UpdatePatchGridBounds(r);
    auto* s = CObject::New<CPatchSurf>();
    s->InitPatchSurf(nullptr, g);
    surfaces.push_back(s);
    return s;
  }
  static std::vector<double> Points(CPatchSurf* s) {
    const void* g = MemHandleDref(s->controlGrid);
    const auto* p = reinterpret_cast<const double*>(static_cast<const uint8_t*>(g) + PatchPointOffset(g, 0, 0));
    return std::vector<double>(p, p + 48);
  }
  // The behaviour's record read for the owner as a document of the version has it.
  static int32_t ReadFor(Behaviour* b, const std::string& bytes, int32_t version) {
    return Reading(bytes, version, [&] {
      SetStreamAttribute(GetInputStream(), kStreamAttrVersion, version);
      return b->Read(0);
    });
  }
  std::vector<CPatchSurf*> surfaces;
};

TEST_F(BaseStateTest, ASavedShapeReadBackPutsTheSurfaceBackByteForByte) {
  NewModel();
  CPatchSurf* source = Surface(0.5);
  Behaviour* b = GetOrMakeBehaviour(source);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->IsEmpty());
  // Without a state nothing follows the behaviour's own record; a state follows it
  // behind its tag.
  const std::string bare = Written([&] { return b->Write(0); });
  MemHandle state = 0;
  source->SaveBaseState(&state);
  b->SetSavedState(state);
  EXPECT_FALSE(b->IsEmpty());
  const std::string bytes = Written([&] { return b->Write(0); });
  ASSERT_GT(bytes.size(), bare.size() + 4);
  EXPECT_EQ(bytes.substr(0, bare.size()), bare);
  EXPECT_EQ(bytes.substr(bare.size()), Written([&] { return source->WriteBaseState(state); }));

  CPatchSurf* other = Surface(2.0);
  ASSERT_NE(Points(other), Points(source));
  Behaviour* read = GetOrMakeBehaviour(other);
  ASSERT_EQ(ReadFor(read, bytes, kLinkStreamVersion), 0);
  ASSERT_NE(read->GetSavedState(), 0u);
  EXPECT_EQ(Written([&] { return read->Write(0); }), bytes);
  other->RestoreBaseState(read->GetSavedState());
  EXPECT_EQ(Points(other), Points(source));

  // A copy of the behaviour has a copy of the state, written the same.
  auto* copy = static_cast<Behaviour*>(read->Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->GetSavedState(), read->GetSavedState());
  copy->SetOwner(other);
  EXPECT_EQ(Written([&] { return copy->Write(0); }), bytes);
  copy->Delete();

  // A record without a state clears the one held; an older document has none to read.
  ASSERT_EQ(ReadFor(read, bare, kLinkStreamVersion), 0);
  EXPECT_EQ(read->GetSavedState(), 0u);
  Behaviour* old = GetOrMakeBehaviour(Surface(1.0));
  ASSERT_EQ(ReadFor(old, bare, kBehaviourBaseStateFrom - 1), 0);
  EXPECT_EQ(old->GetSavedState(), 0u);
  EXPECT_FALSE(ErrAnyPending());
  // The surfaces' behaviours go with them, their states with the behaviours (the
  // harness counts the handles left).
}

// What follows a behaviour's record without a state is the rest of its owner's
// record: the read leaves it to the owner, at the end of the stream too.
TEST_F(BaseStateTest, ARecordWithoutAStateLeavesTheNextBytesUnread) {
  NewModel();
  CPatchSurf* source = Surface(0.5);
  Behaviour* b = GetOrMakeBehaviour(source);
  b->AddTrack(LevelTrack({{0.0, 1.0}, {1.0, 2.0}}));
  const std::string bare = Written([&] { return b->Write(0); });
  MemHandle state = 0;
  source->SaveBaseState(&state);
  b->SetSavedState(state);
  const std::string full = Written([&] { return b->Write(0); });
  // The owner's reference id and more of its record, as a document has them.
  const int32_t after[2] = {7, 0x42534850};
  const std::string tail(reinterpret_cast<const char*>(after), sizeof after);
  struct Case {
    const char* name;
    std::string bytes;
    bool state;
    int64_t left;
  } cases[] = {
      {"none, then the owner's record", bare + tail, false, 8},
      {"none, at the end", bare, false, 0},
      {"a state, then the owner's record", full + tail, true, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Behaviour* read = GetOrMakeBehaviour(Surface(1.0));
    int64_t left = -1;
    ASSERT_EQ(Reading(c.bytes, kLinkStreamVersion,
                      [&] {
                        SetStreamAttribute(GetInputStream(), kStreamAttrVersion, kLinkStreamVersion);
                        const int32_t result = read->Read(0);
                        const int32_t in = GetInputStream();
                        left = GetStreamLength(in) - GetStreamPosition(in);
                        return result;
                      }),
              0);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(read->GetTrackCount(), 1);
    EXPECT_EQ(read->GetSavedState() != 0, c.state);
    EXPECT_FALSE(ErrAnyPending());
  }
}

// A document of an animated surface as the program wrote it before surfaces kept a
// base state (the behaviour's record straight followed by the rest of the surface's)
// reads back, its surface with no state until its behaviour next runs, and is
// written again the same; one with a state reads back byte for byte too.
TEST_F(BaseStateTest, AnAnimatedSurfaceDocumentWithoutAStateRecordReadsBack) {
  Register(kTagPatchSurf, [] { return static_cast<CObject*>(CObject::New<CPatchSurf>()); });
  CGModel* model = NewModel();
  CPatchSurf* source = Surface(0.5);
  surfaces.pop_back();  // the model deletes it
  source->Attach(model->objectRoot, kAttachLast);
  source->Rebuild();  // faceted, as a drawn surface is
  Behaviour* b = GetOrMakeBehaviour(source);
  b->AddTrack(LevelTrack({{0.0, 1.0}, {1.0, 2.0}}));
  MemHandle state = 0;
  source->SaveBaseState(&state);
  b->SetSavedState(state);
  EnsureCurrentLayer(model);  // as a read document has it
  const std::string withState = Save(model);
  const std::string record = Written([&] { return source->WriteBaseState(state); });
  const size_t at = withState.find(record);
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(withState.find(record, at + 1), std::string::npos);
  const std::string old = withState.substr(0, at) + withState.substr(at + record.size());

  auto surfaceOf = [](CGModel* m) -> CPatchSurf* {
    for (TNode* n = m->objectRoot->firstChild; IsNodeLink(n); n = n->next)
      if (auto* s = dynamic_cast<CPatchSurf*>(static_cast<Link*>(n))) return s;
    return nullptr;
  };
  CGModel* fromOld = NewModel();
  SetCurrentModel(fromOld);
  Load(fromOld, old);
  EXPECT_FALSE(ErrAnyPending());
  CPatchSurf* read = surfaceOf(fromOld);
  ASSERT_NE(read, nullptr);
  auto* readBehaviour = dynamic_cast<Behaviour*>(read->GetBehavior());
  ASSERT_NE(readBehaviour, nullptr);
  EXPECT_EQ(readBehaviour->GetTrackCount(), 1);
  EXPECT_EQ(readBehaviour->GetSavedState(), 0u);
  EXPECT_EQ(Points(read), Points(source));
  const std::string again = Save(fromOld);
  EXPECT_TRUE(again == old) << "a document of " << old.size() << " bytes written again as " << again.size();

  CGModel* fromNew = NewModel();
  SetCurrentModel(fromNew);
  Load(fromNew, withState);
  EXPECT_FALSE(ErrAnyPending());
  read = surfaceOf(fromNew);
  ASSERT_NE(read, nullptr);
  readBehaviour = dynamic_cast<Behaviour*>(read->GetBehavior());
  ASSERT_NE(readBehaviour, nullptr);
  EXPECT_NE(readBehaviour->GetSavedState(), 0u);
  EXPECT_TRUE(Save(fromNew) == withState);
}

// A damaged state record fails the behaviour's read and leaves nothing behind.
TEST_F(BaseStateTest, ADamagedStateRecordIsRefused) {
  NewModel();
  CPatchSurf* source = Surface(0.5);
  Behaviour* b = GetOrMakeBehaviour(source);
  MemHandle state = 0;
  source->SaveBaseState(&state);
  b->SetSavedState(state);
  const std::string bytes = Written([&] { return b->Write(0); });
  Behaviour* read = GetOrMakeBehaviour(Surface(1.0));
  for (size_t cut : {bytes.size() - 1, bytes.size() - 200}) {
    SCOPED_TRACE(cut);
    EXPECT_NE(ReadFor(read, bytes.substr(0, cut), kLinkStreamVersion), 0);
    EXPECT_EQ(read->GetSavedState(), 0u);
    EXPECT_TRUE(ErrAnyPending());
    ResetErrorHandler(kErrStreamIO);
    ResetErrorHandler(kErrTools);
    ResetErrorHandler(kErrMemory);
  }
}

// With operations the owner starts from its base state at every time and keeps the
// state the tracks left; without operations a state left over is released.
TEST_F(BaseStateTest, OperationsStartFromTheBaseStateEachTime) {
  NewModel();
  CPatchSurf* s = Surface(0.5);
  const std::vector<double> base = Points(s);
  Behaviour* b = GetOrMakeBehaviour(s);
  auto* op = CObject::New<OpObject>();
  op->InitOperation(nullptr, 0, s);
  b->AddOperation(op);
  b->ApplyAtTime(0.0);
  ASSERT_NE(b->GetSavedState(), 0u);
  // What an operation did to the grid is gone at the next time.
  for (int32_t pass = 0; pass < 2; ++pass) {
    void* g = MemHandleDref(s->controlGrid);
    reinterpret_cast<double*>(static_cast<uint8_t*>(g) + PatchPointOffset(g, 1, 2))[2] += 3.0;
    b->ApplyAtTime(1.0 + pass);
    EXPECT_EQ(Points(s), base) << pass;
  }
  // No operation left: the state goes.
  b->RemoveOperation(1)->Delete();
  b->ApplyAtTime(2.0);
  EXPECT_EQ(b->GetSavedState(), 0u);
  EXPECT_TRUE(b->IsEmpty());
}

}  // namespace
