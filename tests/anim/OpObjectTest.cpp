// Operations in behaviours: their chain and numbers, their records, fields written
// by hand and by their own tracks, and documents holding every kind of track and
// operations written and read back byte for byte.
#include "anim/OpObject.h"
#include "anim/OrientTrack.h"
#include "anim/StepTrack.h"
#include "platform/korvath/Memory.h"
#include "script/DictionaryAccess.h"
#include "tests/anim/AnimTestSupport.h"

namespace {

// Bend and Twist share the first key word and differ only in the second, and code below compares
// only that second word. The values do not fit a positive int32_t, hence the casts.
const int32_t kBendKey[2] = {0x7001, static_cast<int32_t>(0xC0000100)};
const int32_t kTwistKey[2] = {0x7001, static_cast<int32_t>(0xC0000200)};
const int32_t kAngleKey[2] = {0x7001, 11};  // a real at 0
const int32_t kCentreKey[2] = {0x7001, 12};  // a vector at 8
// The record is exactly its two fields: an 8-byte real at 0 and a 24-byte vector at 8, 8 + 24 =
// 32. A new field needs a larger size here and its own entry in SetUp.
constexpr int32_t kOpRecordSize = 32;
inline constexpr int32_t kAttrCount = 3010;
inline constexpr int32_t kAttrSwitch = 3011;

// An object that takes operations: it keeps the last record handed to it.
class Bendable : public Mover {
 public:
  // For an operation key the value points to a handle of the whole record, not to a single number.
  // The record is only read here and the handle is not kept. Other keys go on to Mover, so
  // position and spin still work.
  int32_t SetAttribute(const int32_t* key, const void* value, int32_t point) override {
    if (key[1] == kBendKey[1] || key[1] == kTwistKey[1]) {
      const MemHandle h = *static_cast<const MemHandle*>(value);
      double angle = 0;
      ReadDictField(key, kAngleKey, h, &angle, sizeof angle, 0);
      received.push_back(angle);
      return 1;
    }
    return Mover::SetAttribute(key, value, point);
  }
  // Angles in order of arrival, one for each record handed over. A test that counts hand-overs has
  // to clear it first.
  std::vector<double> received;
};

class OpObjectTest : public AnimTest {
 protected:
  // The order matters: both record descriptions must be in the dictionary before a test makes or
  // reads an operation, and the Mover tag must be registered before the box is made.
  void SetUp() override {
    AnimTest::SetUp();
    builtins = Entry(dictionary, kDictFolder, {0x7001, 999}, -1, -1, "DDBuiltins");
    SetBuiltinsDict(builtins);
    for (const int32_t* key : {kBendKey, kTwistKey}) {
      DDEntry* rec = Entry(builtins, kDictRecord, {key[0], key[1]}, -1, kOpRecordSize,
                           key == kBendKey ? "Bend" : "Twist");
      Entry(rec, kDictReal, {kAngleKey[0], kAngleKey[1]}, 0, 8, "angle");
      Entry(rec, kDictVector, {kCentreKey[0], kCentreKey[1]}, 8, 24, "centre");
    }
    // Plain attributes outside the builtins folder. Their kinds decide which tracks MakeTrack
    // gives: the long gets a step track and the five-byte kind a bool track, as the document test
    // checks.
    for (auto [id, kind] : {std::pair{kAttrCount, kDictLong}, std::pair{kAttrSwitch, kDictBytes5}})
      Entry(dictionary, kind, {kAttrKind, id}, -1, -1, nullptr);
    // NewMover and Load both create objects by this tag, so boxes are Bendable in either case. The
    // static casts to Bendable here and in the document test depend on it.
    Register(kTagMover, [] { return static_cast<CObject*>(CObject::New<Bendable>()); });
    model = NewModel();
    SetCurrentModel(model);
    box = static_cast<Bendable*>(NewMover(model->objectRoot, "box"));
  }
  void TearDown() override {
    SetBuiltinsDict(nullptr);
    ForgetDictRecordMemo();
    AnimTest::TearDown();
  }
  // Makes an entry and puts it under the parent once its key, kind and place are set. An offset or
  // size of -1 goes to entries that are not fields of a record, and a null name leaves the entry
  // unnamed.
  static DDEntry* Entry(DDEntry* parent, int32_t kind, std::array<int32_t, 2> key, int32_t offset, int32_t size,
                        const char* name) {
    auto* e = dynamic_cast<DDEntry*>(CreateByTag(kTagDDEntry));
    e->kind = kind;
    e->key[0] = key[0];
    e->key[1] = key[1];
    e->offset = offset;
    e->size = size;
    if (name != nullptr) e->SetEntryName(name);
    InsertDictEntry(parent, e);
    return e;
  }
  // A zeroed record with only the angle set, so the centre is (0, 0, 0). The field is always
  // written through the Bend key, which also serves for Twist because both records have the same
  // layout. Callers pass the handle to MakeOperation and do not release it.
  static MemHandle Record(double angle) {
    MemHandle h = MemNewHandle(kOpRecordSize);
    std::memset(MemHandleDref(h), 0, kOpRecordSize);
    WriteDictField(kBendKey, kAngleKey, h, &angle, sizeof angle, 0);
    return h;
  }
  // Starts at -1, which no test expects, so a read that stores nothing cannot pass for a real
  // angle.
  static double Angle(OpObject* op) {
    double angle = -1;
    op->GetAttribute(kAngleKey, &angle, -1);
    return angle;
  }
  Behaviour* BehaviourOf(DDNode* node) { return dynamic_cast<Behaviour*>(node->GetBehavior()); }

  DDEntry* builtins = nullptr;
  CGModel* model = nullptr;
  Bendable* box = nullptr;
};

TEST_F(OpObjectTest, OperationsAreNumberedAmongTheirKindAlongTheChain) {
  OpObject* a = MakeOperation(box, kBendKey, Record(1));
  ASSERT_NE(a, nullptr);
  OpObject* b = MakeOperation(box, kBendKey, Record(2));
  OpObject* c = MakeOperation(box, kBendKey, Record(3));
  OpObject* d = MakeOperation(box, kTwistKey, Record(4));
  EXPECT_EQ(MakeOperation(box, kAngleKey, 0), nullptr);  // not an operation's key
  Behaviour* behaviour = BehaviourOf(box);
  ASSERT_NE(behaviour, nullptr);
  EXPECT_EQ(behaviour->GetFirstOperation(), a);
  // Numbers count only operations of the same key, so d is number 1 although it stands fourth in
  // the chain.
  EXPECT_EQ(a->GetOperationNumber(), 1);
  EXPECT_EQ(b->GetOperationNumber(), 2);
  EXPECT_EQ(c->GetOperationNumber(), 3);
  EXPECT_EQ(d->GetOperationNumber(), 1);
  EXPECT_EQ(c->ChainPosition(), 3);
  EXPECT_EQ(d->GetOwner(), box);
  EXPECT_STREQ(d->GetNameText(), "Twist");
  EXPECT_FALSE(behaviour->IsEmpty());
  int32_t position = 0;
  EXPECT_EQ(behaviour->FindOperation(kBendKey[0], kBendKey[1], 2, &position), b);
  EXPECT_EQ(position, 2);
  // There is only one Twist, so the search runs off the end of the four operations and leaves the
  // position one past them, 5.
  EXPECT_EQ(behaviour->FindOperation(kTwistKey[0], kTwistKey[1], 2, &position), nullptr);
  EXPECT_EQ(position, 5);
  // Removing the second: its neighbours join.
  EXPECT_EQ(behaviour->RemoveOperation(2), b);
  EXPECT_EQ(a->GetNextOperation(), c);
  EXPECT_EQ(c->GetPrevOperation(), a);
  // A removed operation keeps no link into the chain and is handed back alive, so the test deletes
  // it itself.
  EXPECT_EQ(b->GetNextOperation(), nullptr);
  EXPECT_EQ(behaviour->RemoveOperation(9), nullptr);
  b->Delete();
}

TEST_F(OpObjectTest, ACloneHasNoLinksAndItsOwnRecord) {
  MakeOperation(box, kBendKey, Record(1));
  OpObject* b = MakeOperation(box, kBendKey, Record(2));
  // The second operation is cloned because it has a predecessor, a link the copy must not carry
  // over.
  auto* copy = static_cast<OpObject*>(b->Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetPrevOperation(), nullptr);
  EXPECT_EQ(copy->GetNextOperation(), nullptr);
  ASSERT_NE(copy->GetData(), b->GetData());
  const double changed = 9;
  WriteDictField(kBendKey, kAngleKey, copy->GetData(), &changed, sizeof changed, 0);
  EXPECT_EQ(Angle(b), 2.0);
  EXPECT_EQ(Angle(copy), 9.0);
  copy->Delete();
}

TEST_F(OpObjectTest, ARecordOfAnotherKindLeavesTheOperationUnchanged) {
  OpObject* a = MakeOperation(box, kBendKey, Record(5));
  const std::string other = Written([] {
    const int32_t tag = static_cast<int32_t>(MakeTag("TRAK"));
    return WriteLongs(&tag, 1);
  });
  // The stream holds nothing but a foreign tag. Read returns 0, the same as for success, so the
  // caller sees no error; the angle and owner show that nothing was taken from the stream.
  EXPECT_EQ(Reading(other, kTrackPathRefFrom, [&] { return a->Read(0); }), 0);
  EXPECT_EQ(Angle(a), 5.0);
  EXPECT_EQ(a->GetOwner(), box);
}

TEST_F(OpObjectTest, AFieldWrittenIsKeyedInTheOperationsOwnBehaviourAndHandedToTheOwner) {
  OpObject* op = MakeOperation(box, kBendKey, Record(0));
  // The time is moved before the write so that the new value gets a key of its own at 2 s, apart
  // from the old value's key at 0 s.
  SetGlobalTime(2.0, 0);
  const double angle = 30;
  ASSERT_EQ(op->SetAttribute(kAngleKey, &angle, -1), 1);
  EXPECT_EQ(Angle(op), 30.0);
  // Comparing the whole vector also proves that one write hands the record over exactly once.
  ASSERT_EQ(box->received, (std::vector<double>{30.0}));
  Behaviour* own = BehaviourOf(op);
  ASSERT_NE(own, nullptr);
  Track* t = own->FindTrack(kAngleKey[0], kAngleKey[1], -1, nullptr);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->GetKeyCount(), 2);  // the old value at the base time, the new one now
  // The owner's time brings the operation's tracks along: half way, 15 degrees,
  // without new keys.
  box->received.clear();
  BehaviourOf(box)->ApplyAtTime(1.0);
  EXPECT_EQ(t->GetKeyCount(), 2);
  ASSERT_EQ(box->received.size(), 1u);
  EXPECT_NEAR(box->received[0], 15.0, 1e-9);
  EXPECT_NEAR(Angle(op), 15.0, 1e-9);
  // The box has no tracks of its own here, so the range 0 to 2 comes from the operation's track.
  double first = 0, last = 0;
  BehaviourOf(box)->GetTimeRange(&first, &last);
  EXPECT_EQ(first, 0.0);
  EXPECT_EQ(last, 2.0);
}

TEST_F(OpObjectTest, ADocumentWithEveryKindOfTrackAndOperationsReadsBackByteForByte) {
  Behaviour* b = GetOrMakeBehaviour(box);
  const double p[2][3] = {{0, 0, 0}, {3, 1, 0}};
  Track* position = b->MakeTrack(kAttrKind, kAttrPosition, -1);
  Track* spin = b->MakeTrack(kAttrKind, kAttrSpin, -1);
  Track* tint = b->MakeTrack(kAttrKind, kAttrTint, -1);
  Track* level = b->MakeTrack(kAttrKind, kAttrLevel, -1);
  auto* count = static_cast<StepTrack*>(b->MakeTrack(kAttrKind, kAttrCount, -1));
  auto* flag = static_cast<StepTrack*>(b->MakeTrack(kAttrKind, kAttrSwitch, -1));
  const double angles[3][3] = {{0, 0, 0}, {0, 45, 90}, {10, 0, 0}};
  const double colours[2][4] = {{1, 0, 0, 1}, {0, 0, 1, 1}};
  for (int k = 0; k < 2; ++k) {
    position->AddKey(k, p[k]);
    tint->AddKey(k, colours[k]);
    const double v = 5.0 * k;
    level->AddKey(k, &v);
  }
  for (int k = 0; k < 3; ++k) {
    spin->AddKey(k, angles[k]);
    count->AddStepKey(k, 7 - k);
    flag->AddStepKey(k, k % 2);
  }
  OpObject* bend = MakeOperation(box, kBendKey, Record(10));
  MakeOperation(box, kTwistKey, Record(20));
  // Writing at 1 s gives the bend's angle keys of 10 at 0 s and 40 at 1 s, used for the comparison
  // at the end.
  SetGlobalTime(1.0, 0);
  const double forty = 40;
  bend->SetAttribute(kAngleKey, &forty, -1);  // the bend gets tracks of its own
  SetGlobalTime(0.0, 0);
  // A read document has a current layer, so the original needs one too or the two saves would
  // differ.
  EnsureCurrentLayer(model);
  const std::string first = Save(model);

  CGModel* copy = NewModel();
  SetCurrentModel(copy);
  Load(copy, first);
  ASSERT_EQ(ErrGet(kErrViews), 0);
  EXPECT_TRUE(Save(copy) == first);
  auto* read = static_cast<Bendable*>(copy->objectRoot->firstChild);
  Behaviour* rb = BehaviourOf(read);
  ASSERT_NE(rb, nullptr);
  // The order is that of the MakeTrack calls above, which the record keeps. GetTrack counts from
  // 1.
  const TypeTag kinds[6] = {kTagCoordTrack, kTagOrientTrack, kTagColorTrack, kTagTrack, kTagStepTrack, kTagBoolTrack};
  ASSERT_EQ(rb->GetTrackCount(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(rb->GetTrack(i + 1)->GetTag(), kinds[i]);
  OpObject* rbend = rb->GetFirstOperation();
  ASSERT_NE(rbend, nullptr);
  ASSERT_NE(rbend->GetNextOperation(), nullptr);
  EXPECT_EQ(rbend->GetNextOperation()->GetNextOperation(), nullptr);
  EXPECT_EQ(rbend->GetOwner(), read);
  EXPECT_EQ(rbend->GetNextOperation()->GetOperationNumber(), 1);
  EXPECT_STREQ(rbend->GetNameText(), "Bend");
  ASSERT_NE(BehaviourOf(rbend), nullptr);
  // The read object moves, turns and bends as the original does.
  SetCurrentModel(model);
  SetGlobalTime(0.5, 0);
  // Taken while the original is current, before the time is moved for the copy.
  const double expectedSpin = box->spin[2], expectedBend = Angle(bend);
  SetCurrentModel(copy);
  // The time still stands at 0.5 from the original, so it goes to 0 first to make the next call a
  // real change for the copy.
  SetGlobalTime(0.0, 0);
  SetGlobalTime(0.5, 0);
  EXPECT_DOUBLE_EQ(read->spin[2], expectedSpin);
  EXPECT_DOUBLE_EQ(Angle(rbend), expectedBend);
  // Halfway from 10 to 40 is 25. Without this, two bends that both failed to move would still
  // compare equal.
  EXPECT_NEAR(expectedBend, 25.0, 1e-9);
}

TEST_F(OpObjectTest, DamagedOperationRecordsAreRefused) {
  OpObject* bend = MakeOperation(box, kBendKey, Record(10));
  SetGlobalTime(1.0, 0);
  const double forty = 40;
  // Gives the bend a behaviour with a track, so the cuts below also fall inside the nested record.
  bend->SetAttribute(kAngleKey, &forty, -1);
  Behaviour* b = BehaviourOf(box);
  const std::string good = Written([&] { return b->Write(0); });
  const int32_t version = kTrackPathRefFrom;  // tracks carry their path reference
  // Every cut inside the operations is refused, and the read behaviour goes whole.
  const size_t opsFrom = good.find("BOPO");
  ASSERT_NE(opsFrom, std::string::npos);
  // Starts with the operations' tag itself missing and stops one byte short of the whole record,
  // which is read at the end.
  for (size_t cut = opsFrom; cut < good.size(); ++cut) {
    auto* back = CObject::New<Behaviour>();
    back->InitBehaviour(nullptr);
    EXPECT_NE(Reading(good.substr(0, cut), version, [&] { return back->Read(0); }), 0)
        << cut << " of " << good.size() << " ops from " << opsFrom;
    // A cut may be reported as a bad record or as a stream error, depending on where it falls, so
    // either counts.
    EXPECT_EQ(AnimErrorCode() != 0 || ErrGet(kErrStreamIO) != 0, true) << cut;
    back->Delete();
    // Errors stay set until reset, and one left over would make the check above pass for the next
    // cut without a new error.
    for (int32_t c = 1; c < kErrClassCount; ++c) ResetErrorHandler(c);
  }
  // A key the dictionary does not describe: refused.
  std::string unknown = good;
  const size_t keyAt = unknown.find(std::string(reinterpret_cast<const char*>(kBendKey), 8), opsFrom);
  ASSERT_NE(keyAt, std::string::npos);
  // Changes the first byte of the key's second word. On a little-endian machine 0xC0000100 becomes
  // 0xC0000155, which is neither Bend nor Twist, while the record's length stays right.
  unknown[keyAt + 4] = 0x55;
  auto* back = CObject::New<Behaviour>();
  back->InitBehaviour(nullptr);
  EXPECT_NE(Reading(unknown, version, [&] { return back->Read(0); }), 0);
  back->Delete();
  for (int32_t c = 1; c < kErrClassCount; ++c) ResetErrorHandler(c);
  // The whole record reads.
  auto* whole = CObject::New<Behaviour>();
  whole->InitBehaviour(nullptr);
  // The counterpart to the refusals: a reader that refused everything would pass all the checks
  // above but fail here.
  EXPECT_EQ(Reading(good, version, [&] { return whole->Read(0); }), 0);
  EXPECT_EQ(Written([&] { return whole->Write(0); }), good);
  whole->Delete();
}

}  // namespace
