// The object record across stream versions, and the object transforms.
#include <cmath>
#include <cstring>
#include <string>

#include "core/AnimationServices.h"
#include "core/DDNode.h"
#include "core/PropertyList.h"
#include "model/services/ObjectAnimation.h"
#include "model/objects/ObjectRecord.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/platform/korvath/StreamBytes.h"

namespace {

// Feeds object records through memory streams, either built by hand for an older version or
// written by an object, and checks what Read makes of them.
class ObjectRecordTest : public ModelTest {
 protected:
  void TearDown() override {
    // ReadAs leaves its version set, which would otherwise carry over into the next test.
    SetCurrentStreamVersion(0);
    ModelTest::TearDown();
  }
  CGObj* Plain(const char* name = nullptr) {
    CGObj* obj = Obj(kTagCGObj, nullptr, name);
    // Handing the object to roots makes TearDown its owner, so a test must not delete it or attach
    // it under another listed object.
    roots.push_back(obj);
    return obj;
  }
  // Runs `write` into a memory stream and answers its bytes.
  template <class F>
  static std::string Record(F write) {
    return BytesWrittenBy(write);
  }
  // Reads the bytes as an object record of the version; answers the read result and
  // the long that follows the record (-1 when none does).
  static int32_t ReadAs(const std::string& bytes, int32_t version, CGObj* into, int32_t mode, int32_t* after) {
    return ReadFromBytes(bytes, [&] {
      // The version has to be set before Read, which chooses the fields to expect by it.
      SetCurrentStreamVersion(version);
      const int32_t result = into->Read(mode);
      *after = -1;
      if (ReadLongs(after, 1) != 0) *after = -1;
      return result;
    });
  }
};

// A hand-built record with the fields a version has, followed by a marker long.
std::string OldRecord(int32_t version, const char* name, CGObj* scratch) {
  // Every version shares the fields up to the ranges; later ones append a layer from 0x2002, a
  // behaviour flag from 0x2004, a reference from 0x200D and a property list from 0x2101. A 0x2003
  // record thus has the layer but none of the other three. The scratch object only supplies the
  // property list.
  return BytesWrittenBy([&] {
    const double unit[3] = {1.0, 2.0, 3.0};
    double m[16];
    MatIdent(4, m);
    m[12] = 5.0;
    m[13] = 6.0;
    m[14] = 7.0;
    WriteReals(unit, 3);
    WriteReals(m, 16);
    // The third long is the display word, 0x4001 here: the low byte is the visibility and the bits
    // above it are the render level.
    const int32_t head[4] = {9, kLinkConstruction, (0x40 << 8) | 0x01, 77};
    WriteLongs(head, 4);
    WriteString(name);
    const int32_t lock = 3;
    WriteLongs(&lock, 1);
    double ranges[14];
    // Each slot holds its own index, so a shifted or skipped value shows up in the reader's
    // result.
    for (int i = 0; i < 14; ++i) ranges[i] = i;
    WriteReals(ranges, 14);
    const int32_t layer = 5, noBehaviour = 0, ref = 42;
    if (version >= 0x2002) WriteLongs(&layer, 1);
    if (version >= 0x2004) WriteLongs(&noBehaviour, 1);
    if (version >= 0x200D) WriteLongs(&ref, 1);
    if (version >= 0x2101) PropertyListWrite(scratch, 0);
    const int32_t marker = 0x5a5a;
    WriteLongs(&marker, 1);
  });
}

// One version with the values expected after reading; the record's own contents are the same
// constants each time.
struct GateCase {
  int32_t version;
  int32_t renderLevel;
  int32_t layerId;  // the fake model's current layer is 3
  uint32_t refId;   // 0: the object keeps its own
};

TEST_F(ObjectRecordTest, OldRecordsReadOnlyTheFieldsTheirVersionHas) {
  MakeModel();
  // The versions lie on both sides of each gate. At 0x2001 there is no layer in the record, so the
  // current layer 3 is used, while 0x2003 yields the stored 5. Version 0x2000 alone expects the
  // stored level 0x40 to come out doubled, as 0x80.
  const GateCase cases[] = {
      {0x2000, 0x80, 3, 0}, {0x2001, 0x40, 3, 0}, {0x2003, 0x40, 5, 0},
      {0x2004, 0x40, 5, 0}, {0x200D, 0x40, 5, 42}, {0x2100, 0x40, 5, 42},
      {0x2101, 0x40, 5, 42}, {0x210A, 0x40, 5, 42},
  };
  for (const GateCase& c : cases) {
    SCOPED_TRACE(c.version);
    CGObj* obj = Plain();
    // Taken before the read, because records older than 0x200D must leave this id unchanged.
    const uint32_t own = obj->refId;
    int32_t after = 0;
    ASSERT_EQ(ReadAs(OldRecord(c.version, "Old one", obj), c.version, obj, 0, &after), 0);
    EXPECT_EQ(after, 0x5a5a);  // exactly the record was consumed
    EXPECT_EQ(obj->renderLevel, c.renderLevel);
    EXPECT_EQ(obj->visible, 1);  // only the low byte of the display word
    EXPECT_EQ(obj->layerId, c.layerId);
    EXPECT_EQ(obj->refId, c.refId == 0 ? own : c.refId);
    EXPECT_EQ(obj->materialRef, 9u);
    EXPECT_EQ(obj->linkFlags, kLinkConstruction);
    EXPECT_EQ(obj->lockFlags, 3);
    EXPECT_EQ(obj->viewRootId, 0u);
    EXPECT_EQ(obj->localMatrix[13], 6.0);
    EXPECT_EQ(obj->unitTriple[2], 3.0);
    EXPECT_EQ(obj->ranges[13], 13.0);
    EXPECT_STREQ(obj->GetNameText(), "Old one");
  }
}

TEST_F(ObjectRecordTest, PastedRecordGoesOnTheCurrentLayer) {
  MakeModel();
  CGObj* obj = Plain();
  int32_t after = 0;
  // Mode 1 is the paste: the record stores layer 5, yet the object must land on the fake model's
  // layer 3. The same record read with mode 0 keeps 5.
  ASSERT_EQ(ReadAs(OldRecord(0x210A, "p", obj), 0x210A, obj, 1, &after), 0);
  EXPECT_EQ(obj->layerId, 3);
}

TEST_F(ObjectRecordTest, LongNameKeepsSixtyThreeCharacters) {
  CGObj* obj = Plain();
  const std::string name(70, 'n');
  int32_t after = 0;
  ASSERT_EQ(ReadAs(OldRecord(0x210A, name.c_str(), obj), 0x210A, obj, 0, &after), 0);
  // The name is cut from 70 to 63 characters, but all 70 must be consumed; otherwise the marker
  // would be read from the middle of the text.
  EXPECT_EQ(after, 0x5a5a);
  EXPECT_EQ(std::string(obj->GetNameText()), name.substr(0, 63));
}

TEST_F(ObjectRecordTest, WrittenRecordReadsBackEqual) {
  CGObj* source = Plain("Source");
  source->localMatrix[12] = 2.5;
  // Too large for one byte, so the level must survive in the bits above the visibility byte.
  source->renderLevel = 0x800;
  source->visible = 0;
  source->layerId = 4;
  source->lockFlags = 0x11;
  source->ranges[6] = -1.5;
  source->linkFlags = kLinkConstruction;
  source->refId = 17;
  const std::string bytes = Record([&] { EXPECT_EQ(source->Write(0), 0); });
  CGObj* copy = Plain();
  int32_t after = 0;
  ASSERT_EQ(ReadAs(bytes, kLinkStreamVersion, copy, 0, &after), 0);
  // No marker was written, so -1 means that no further long was left after the record.
  EXPECT_EQ(after, -1);
  EXPECT_EQ(copy->localMatrix[12], 2.5);
  EXPECT_EQ(copy->renderLevel, 0x800);
  EXPECT_EQ(copy->visible, 0);
  EXPECT_EQ(copy->layerId, 4);
  EXPECT_EQ(copy->lockFlags, 0x11);
  EXPECT_EQ(copy->ranges[6], -1.5);
  EXPECT_EQ(copy->linkFlags, kLinkConstruction);
  EXPECT_EQ(copy->refId, 17u);
  EXPECT_STREQ(copy->GetNameText(), "Source");
  // Writing the copy again and comparing bytes also covers the stored fields that are not checked
  // one by one above.
  EXPECT_EQ(Record([&] { copy->Write(0); }), bytes);
}

TEST_F(ObjectRecordTest, TruncatedRecordIsRefused) {
  CGObj* source = Plain("Source");
  const std::string bytes = Record([&] { source->Write(0); });
  // The cuts run from an empty stream to one lacking just its last byte, so a failure at the very
  // end must be reported too.
  for (size_t cut : {size_t{0}, size_t{20}, bytes.size() / 2, bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    CGObj* copy = Plain();
    int32_t after = 0;
    EXPECT_NE(ReadAs(bytes.substr(0, cut), kLinkStreamVersion, copy, 0, &after), 0);
    // Clears the stream error this round provoked, so that the next cut starts clean.
    ResetErrorHandler(kErrStreamIO);
  }
}

// A behaviour whose record is one long; it remembers its owner.
class FakeBehaviour : public DDNode {
 public:
  int32_t Write(int32_t) override { return WriteLongs(&value, 1); }
  int32_t Read(int32_t) override { return ReadLongs(&value, 1); }
  int32_t value = 0;
  CObject* owner = nullptr;
};

// Only the factory entry is filled. It makes a FakeBehaviour whatever node it is given, which lets
// the reader create the object before reading its long.
const AnimationServices kBehaviours = {
    nullptr, nullptr, [](DDNode*) -> CObject* { return CObject::New<FakeBehaviour>(); }, nullptr, nullptr, nullptr};
const ObjectAnimationOps kOwners = {
    [](CObject* b, CObject* owner) { static_cast<FakeBehaviour*>(b)->owner = owner; }, nullptr, nullptr};

TEST_F(ObjectRecordTest, BehaviourTravelsWithTheObjectAndKnowsItsNewOwner) {
  // Both tables are shared by the whole process, so the former ones are kept and put back at the
  // end.
  const AnimationServices* oldAnimation = SetAnimationServices(&kBehaviours);
  const ObjectAnimationOps* oldOwners = SetObjectAnimationOps(&kOwners);
  CGObj* source = Plain("Animated");
  auto* b = CObject::New<FakeBehaviour>();
  b->value = 99;
  source->behaviour = b;
  source->refId = 1234;
  const std::string bytes = Record([&] { source->Write(0); });
  CGObj* copy = Plain();
  int32_t after = 0;
  ASSERT_EQ(ReadAs(bytes, kLinkStreamVersion, copy, 0, &after), 0);
  // The cast gives null both for a missing behaviour and for one of another type, so the next
  // check covers both.
  auto* read = dynamic_cast<FakeBehaviour*>(copy->behaviour);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->value, 99);
  // The owner is not part of the behaviour's record; it can only come from the kOwners callback,
  // run for the copy.
  EXPECT_EQ(read->owner, copy);
  EXPECT_EQ(copy->refId, 1234u);
  // Without animation the behaviour is not made; the record says so and nothing breaks.
  SetAnimationServices(nullptr);
  CGObj* plain = Plain();
  EXPECT_EQ(ReadAs(Record([&] { Plain("still")->Write(0); }), kLinkStreamVersion, plain, 0, &after), 0);
  EXPECT_EQ(plain->behaviour, nullptr);
  SetObjectAnimationOps(oldOwners);
  SetAnimationServices(oldAnimation);
}

// ---- Transforms ----

void Rotation(double angle, double* m) {
  MatIdent(4, m);
  MatRotateZ(angle, m);
}

// Adds a parent and a child lying 10 along x, with the parent's view space set up by hand since
// nothing is drawn here.
class ObjectTransformTest : public ObjectRecordTest {
 protected:
  void SetUp() override {
    ObjectRecordTest::SetUp();
    parent = Plain("parent");
    // Made with Obj and not Plain, because the child is freed with its parent's tree and must stay
    // out of roots.
    child = Obj(kTagCGObj, parent, "child");
    child->localMatrix[12] = 10.0;
    // As the drawing left it: the parent's view space is its own.
    double identity[16];
    MatIdent(4, identity);
    parent->SetViewSpaceInverse(identity);
  }
  CGObj* parent = nullptr;
  CGObj* child = nullptr;
};

TEST_F(ObjectTransformTest, TransformObjKeepsChildrenInPlace) {
  double grand[16];
  MatIdent(4, grand);
  grand[13] = 3.0;
  CGObj* g = Obj(kTagCGObj, child, "grand");
  MatCopy(4, grand, g->localMatrix);
  parent->localMatrix[14] = 2.0;  // the parent is not the identity
  double before[16], after[16];
  // Matrices multiply from the inside out, local times parent, so this takes the child's space to
  // the space the parent lies in.
  MatMul4(child->localMatrix, parent->localMatrix, before);
  double m[16];
  Rotation(0.7, m);
  m[12] = 4.0;
  child->TransformObj(m);
  // The turn applies after the child's own offset: x goes from 10 to 10 cos 0.7, about 7.65, and
  // the shift of 4 brings it to about 11.65.
  EXPECT_NEAR(child->localMatrix[12], 10.0 * std::cos(0.7) + 4.0, 1e-12);
  // The grandchild stays where it was in the parent's space.
  double gBefore[16], gAfter[16];
  MatMul4(grand, before, gBefore);
  // The grandchild's local matrix must have been changed to cancel the child's move, so it is read
  // again here, while the earlier product used the saved copy.
  MatMul4(g->localMatrix, child->localMatrix, after);
  MatMul4(after, parent->localMatrix, gAfter);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(gAfter[i], gBefore[i], 1e-9) << i;
}

TEST_F(ObjectTransformTest, DeltaRotatesAboutOwnOriginUnlessAskedForTheView) {
  double delta[16];
  Rotation(M_PI / 2, delta);
  child->ApplyDeltaChange(delta, 0);
  EXPECT_NEAR(child->localMatrix[12], 10.0, 1e-12);  // stays where it is
  EXPECT_NEAR(child->localMatrix[1], 1.0, 1e-12);    // but turned
  // The child still lies at (10, 0), so a quarter turn about the view's origin carries it to (0,
  // 10).
  child->ApplyDeltaChange(delta, kDeltaAboutViewOrigin);
  EXPECT_NEAR(child->localMatrix[12], 0.0, 1e-12);  // swung round the origin
  EXPECT_NEAR(child->localMatrix[13], 10.0, 1e-12);
}

TEST_F(ObjectTransformTest, DeltaTranslationMoves) {
  double delta[16];
  MatIdent(4, delta);
  delta[12] = 1.0;
  delta[14] = -2.0;
  child->ApplyDeltaChange(delta, 0);
  // The shift is added to the old place, 10 + 1 = 11 and 0 - 2 = -2. No rotation is involved, so
  // the values are compared exactly.
  EXPECT_EQ(child->localMatrix[12], 11.0);
  EXPECT_EQ(child->localMatrix[14], -2.0);
}

TEST_F(ObjectTransformTest, DeltaRefusedWhenLockedRootlessOrDegenerate) {
  double delta[16];
  MatIdent(4, delta);
  delta[12] = 1.0;
  parent->ApplyDeltaChange(delta, 0);  // no object parent
  EXPECT_EQ(parent->localMatrix[12], 0.0);
  // An all-zero matrix has no inverse; the child must keep its old matrix, whose first element is
  // 1.
  double zero[16] = {};
  child->ApplyDeltaChange(zero, 0);
  EXPECT_EQ(child->localMatrix[0], 1.0);
  // The lock comes last, as it would refuse the change by itself and hide what the zero matrix
  // does.
  child->linkFlags |= kLinkTransformLocked;
  child->ApplyDeltaChange(delta, 0);
  EXPECT_EQ(child->localMatrix[12], 10.0);
}

TEST_F(ObjectTransformTest, LockedRangesFollowTheChange) {
  // Ties the x ranges to the present position, 10. After the move by 1, slots 0 and 3 must both
  // read 11.
  child->SetRangesToCurrent(0x1, 1);
  double delta[16];
  MatIdent(4, delta);
  delta[12] = 1.0;
  child->ApplyDeltaChange(delta, 0);
  EXPECT_EQ(child->ranges[0], 11.0);
  EXPECT_EQ(child->ranges[3], 11.0);
}

}  // namespace
