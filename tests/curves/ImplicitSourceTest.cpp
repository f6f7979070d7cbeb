// A curve that feeds an implicit surface's field answers the source keys from its
// record with the surface: the two parameters, the flag bits, the open flag of a
// closed curve and the sign; under any other parent the keys answer nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include "core/AnimationServices.h"
#include "core/Journal.h"
#include "curves/CLine.h"
#include "curves/CRect.h"
#include "model/document/CGModel.h"
#include "model/services/EditHooks.h"
#include "tests/curves/CurveDocumentTest.h"

namespace {

// Stands for an implicit surface: its source records and parameters per curve.
class FieldStandIn : public CGObj {
 public:
  TypeTag GetTag() const override { return MakeTag("IMPS"); }
  struct Source {
    ImplicitSourceRecord record;
    double first, second;
  };
  std::map<CCurve*, Source> sources;
};

ImplicitSourceRecord* Find(CGObj* surface, CCurve* curve) {
  auto& s = static_cast<FieldStandIn*>(surface)->sources;
  auto it = s.find(curve);
  return it == s.end() ? nullptr : &it->second.record;
}
void GetParams(CGObj* surface, CCurve* curve, double* first, double* second) {
  const auto& s = static_cast<FieldStandIn*>(surface)->sources.at(curve);
  *first = s.first;
  *second = s.second;
}
void SetParams(CGObj* surface, CCurve* curve, double first, double second) {
  auto& s = static_cast<FieldStandIn*>(surface)->sources.at(curve);
  s.first = first;
  s.second = second;
}
const ImplicitSourceOps kOps = {&Find, &GetParams, &SetParams};

class ImplicitSourceTest : public CurveDocumentTest {
 protected:
  void SetUp() override {
    CurveDocumentTest::SetUp();
    if (HasFatalFailure()) return;
    model = NewDocument();
    previous = SetImplicitSourceOps(&kOps);
    field = CObject::New<FieldStandIn>();
    field->InitGeoObj(nullptr);
    field->Attach(model->objectRoot, kAttachLast);
  }
  void TearDown() override {
    SetImplicitSourceOps(previous);
    DeleteDocuments();
    CurveDocumentTest::TearDown();
  }
  // A curve moved under the field as its source with the given record.
  template <class C>
  C* Source(C* curve, ImplicitSourceRecord record, double first, double second) {
    curve->Detach(nullptr, nullptr);
    curve->Attach(field, kAttachLast);
    curve->ownerRole = kRoleImplicitSource;
    curve->linkFlags |= kLinkInternal;
    field->sources[curve] = {record, first, second};
    return curve;
  }
  static double Real(CCurve* c, int32_t id) {
    const int32_t key[2] = {15, id};
    double v = -99;
    EXPECT_EQ(c->GetAttribute(key, &v, 0), 1) << id;
    return v;
  }
  static int32_t Long(CCurve* c, int32_t id) {
    const int32_t key[2] = {15, id};
    int32_t v = -99;
    EXPECT_EQ(c->GetAttribute(key, &v, 0), 1) << id;
    return v;
  }
  static int32_t SetLong(CCurve* c, int32_t id, int32_t v) {
    const int32_t key[2] = {15, id};
    return c->SetAttribute(key, &v, 0);
  }
  static int32_t SetReal(CCurve* c, int32_t id, double v) {
    const int32_t key[2] = {15, id};
    return c->SetAttribute(key, &v, 0);
  }
  CGModel* model = nullptr;
  FieldStandIn* field = nullptr;
  const ImplicitSourceOps* previous = nullptr;
};

const double kA[3] = {0, 0, 0}, kB[3] = {1, 0, 0};

TEST_F(ImplicitSourceTest, TheKeysReadTheSourceRecord) {
  CLine* line = Source(MakeLineObject(kA, kB, 0), {kSourceFlag8 | kSourceOpen, -1, -2.5}, 1.5, 4.0);
  EXPECT_EQ(Real(line, 2599), 4.0);
  EXPECT_EQ(Real(line, 2600), 1.5);
  struct Case {
    int32_t id, expected;
  };
  for (const Case& c : {Case{2602, 1}, Case{2603, 0}, Case{2604, 0}, Case{2606, 1}})
    EXPECT_EQ(Long(line, c.id), c.expected) << c.id;
  field->sources[line].record = {kSourceFlag10, 1, 2.5};
  for (const Case& c : {Case{2602, 0}, Case{2603, 1}, Case{2604, 1}, Case{2606, 0}})
    EXPECT_EQ(Long(line, c.id), c.expected) << c.id;

  // Under a parent that is no implicit surface, or without a record, nothing answers.
  CLine* loose = MakeLineObject(kA, kB, 0);
  const int32_t key[2] = {15, 2602};
  int32_t v = -7;
  EXPECT_EQ(loose->GetAttribute(key, &v, 0), 0);
  EXPECT_EQ(loose->SetAttribute(key, &v, 0), 0);
  EXPECT_EQ(v, -7);
  field->sources.erase(line);
  EXPECT_EQ(line->GetAttribute(key, &v, 0), 0);
  EXPECT_EQ(v, -7);
}

TEST_F(ImplicitSourceTest, SetsChangeTheRecordAndMarkTheShapeChanged) {
  CLine* line = Source(MakeLineObject(kA, kB, 0), {kSourceFlag8 | kSourceOpen, 1, 2.5}, 1.5, 4.0);
  auto& s = field->sources[line];
  // The parameters always store, each keeping the other.
  EXPECT_EQ(SetReal(line, 2599, 7.0), 1);
  EXPECT_EQ(s.first, 1.5);
  EXPECT_EQ(s.second, 7.0);
  EXPECT_NE(line->curveFlags & kCurveShapeChanged, 0);
  EXPECT_EQ(SetReal(line, 2600, 0.25), 1);
  EXPECT_EQ(s.first, 0.25);
  EXPECT_EQ(s.second, 7.0);
  EXPECT_EQ(SetReal(line, 2600, std::nan("")), 0) << "no number is refused";
  EXPECT_EQ(s.first, 0.25);

  // A flag set to what it holds changes nothing, not even the change mark.
  line->curveFlags &= ~kCurveShapeChanged;
  EXPECT_EQ(SetLong(line, 2602, 1), 1);
  EXPECT_EQ(line->curveFlags & kCurveShapeChanged, 0);
  EXPECT_EQ(SetLong(line, 2602, 0), 1);
  EXPECT_EQ(SetLong(line, 2603, 1), 1);
  EXPECT_EQ(s.record.flags, kSourceFlag10 | kSourceOpen);
  EXPECT_NE(line->curveFlags & kCurveShapeChanged, 0);
  // The open flag only changes on a closed curve.
  EXPECT_EQ(SetLong(line, 2604, 1), 0);
  EXPECT_EQ(s.record.flags, kSourceFlag10 | kSourceOpen);
  // The sign: the word and the real's sign together.
  EXPECT_EQ(SetLong(line, 2606, 1), 1);
  EXPECT_EQ(s.record.sign, -1);
  EXPECT_EQ(s.record.value, -2.5);
  EXPECT_EQ(SetLong(line, 2606, 0), 1);
  EXPECT_EQ(s.record.sign, 1);
  EXPECT_EQ(s.record.value, 2.5);

  auto* rect = CObject::New<CRectangle>();
  rect->InitRect(model->objectRoot, 2, 2, nullptr, nullptr, nullptr);
  Source(rect, {kSourceOpen, 1, 1.0}, 0, 0);
  EXPECT_EQ(Long(rect, 2604), 0);
  EXPECT_EQ(SetLong(rect, 2604, 1), 1);
  EXPECT_EQ(field->sources[rect].record.flags, 0);
  EXPECT_EQ(Long(rect, 2604), 1);
}

int32_t gKeys = 0;

// With automatic keying a change is keyed at the current time and is one undo step
// that brings the old value back.
TEST_F(ImplicitSourceTest, AKeyedChangeIsKeyedAndUndone) {
  EditHookOps hooks{};
  hooks.isAutoKeying = [] { return 1; };
  AnimationServices anim{};
  anim.setKeyAtCurrentTime = [](DDNode*, const int32_t*, const void*, int32_t, int32_t) { ++gKeys; };
  const EditHookOps* previousHooks = SetEditHookOps(&hooks);
  const AnimationServices* previousAnim = SetAnimationServices(&anim);
  gKeys = 0;
  CLine* line = Source(MakeLineObject(kA, kB, 0), {kSourceFlag8, 1, 3.0}, 1.5, 4.0);
  auto& s = field->sources[line];
  EXPECT_EQ(SetLong(line, 2606, 1), 1);
  EXPECT_EQ(SetReal(line, 2599, 9.0), 1);
  EXPECT_EQ(SetLong(line, 2602, 1), 1) << "unchanged: neither keyed nor recorded";
  EXPECT_EQ(gKeys, 2);
  EXPECT_EQ(s.record.sign, -1);
  EXPECT_EQ(s.record.value, -3.0);
  UndoStep(CurrentJournal());
  EXPECT_EQ(s.second, 4.0);
  EXPECT_EQ(s.record.sign, -1);
  UndoStep(CurrentJournal());
  EXPECT_EQ(s.record.sign, 1);
  EXPECT_EQ(s.record.value, 3.0);
  SetAnimationServices(previousAnim);
  SetEditHookOps(previousHooks);
}

}  // namespace
