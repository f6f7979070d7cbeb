/*
 * Checks how nodes keep typed attribute values in a property list, and how that list is written,
 * read, copied, cloned and freed. A Description holds the Fields that declare which keys exist; an
 * Attributed node answers it as field 0, and kFieldOps lets the property code read a Field's key,
 * type, size and flags. Those operations must be installed before a value is set, because an
 * undeclared key is refused. Written and ReadFrom pass a list through a memory stream, so that
 * tests can compare, cut or forge its bytes. Animation and undo are stood in for by functions that
 * log their calls.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/AnimationServices.h"
#include "core/CList.h"
#include "core/Link.h"
#include "core/PropertyList.h"
#include "core/TNode.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Stream.h"
#include "CoreTestSupport.h"

namespace {

// A data-dictionary field as the script subsystem will describe one.
class Field : public DDNode {
 public:
  Field(int32_t kind, int32_t id, int32_t type, int32_t size, int32_t flags)
      : key{kind, id}, type(type), size(size), flags(flags) {}
  int32_t key[2];
  int32_t type;
  int32_t size;
  int32_t flags;
};

class Description : public DDNode {
 public:
  void Add(Field* field) { fields.push_back(field); }
  int32_t CountDictFields() const override { return static_cast<int32_t>(fields.size()); }
  // Fields are numbered from 1, so index 1 answers fields[0]; index 0 and anything past the count
  // answer null.
  DDNode* GetDictField(int32_t index) const override {
    return index >= 1 && index <= CountDictFields() ? fields[static_cast<size_t>(index - 1)] : nullptr;
  }
  // The description owns its fields and deletes them before itself. Clearing the vector leaves no
  // pointers to deleted fields behind.
  void Delete() override {
    for (Field* f : fields) f->Delete();
    fields.clear();
    DDNode::Delete();
  }
  std::vector<Field*> fields;
};

// A tree object whose class is described by `description`; it owns its list.
class Attributed : public TNode {
 public:
  explicit Attributed(DDNode* d) : description(d) {}
  // Index 0 answers the class description. The node does not own it, so all the nodes of a test
  // can share one.
  DDNode* GetDictField(int32_t index) const override { return index == 0 ? description : nullptr; }
  void Delete() override {
    // The list is freed first, while the node that leads to it still exists.
    PropertyListFree(this);
    TNode::Delete();
  }
  DDNode* description;
};

// The entries go by position: key, type, size, flags. The casts are valid because the nodes a
// Description holds are all Fields.
const DictFieldOps kFieldOps = {
    [](const DDNode* f, int32_t* key) {
      key[0] = static_cast<const Field*>(f)->key[0];
      key[1] = static_cast<const Field*>(f)->key[1];
    },
    [](const DDNode* f) { return static_cast<const Field*>(f)->type; },
    [](const DDNode* f) { return static_cast<const Field*>(f)->size; },
    [](const DDNode* f) { return static_cast<const Field*>(f)->flags; },
};

constexpr int32_t kKind = 100;
// The second number of a key must match the id of the Field of that type added in SetUp. The id 99
// has no Field there, which makes kUndeclared a key that must be refused.
const int32_t kRealKey[2] = {kKind, 1};
const int32_t kLongKey[2] = {kKind, 2};
const int32_t kVectorKey[2] = {kKind, 3};
const int32_t kQuadKey[2] = {kKind, 4};
const int32_t kStringKey[2] = {kKind, 5};
const int32_t kLong5Key[2] = {kKind, 6};
const int32_t kFlagKey[2] = {kKind, 7};
const int32_t kRawKey[2] = {kKind, 8};
const int32_t kAnimKey[2] = {kKind, 9};
const int32_t kUndeclared[2] = {kKind, 99};

class PropertyListTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    InitStream();
    // The operations are global state, so the previous ones are kept for TearDown to put back.
    previousOps = SetDictFieldOps(&kFieldOps);
    description = CObject::New<Description>();
    description->Add(CObject::New<Field>(kKind, 1, kPropReal, 8, 0));
    description->Add(CObject::New<Field>(kKind, 2, kPropLong, 4, 0));
    description->Add(CObject::New<Field>(kKind, 3, kPropVector, 24, 0));
    description->Add(CObject::New<Field>(kKind, 4, kPropQuad, 32, 0));
    description->Add(CObject::New<Field>(kKind, 5, kPropString, 16, 0));
    description->Add(CObject::New<Field>(kKind, 6, kPropLong5, 4, 0));
    description->Add(CObject::New<Field>(kKind, 7, kPropFlag, 4, 0));
    // Type 9 is given as a bare number and serves as a value of raw bytes, five of them, which is
    // not a multiple of four.
    description->Add(CObject::New<Field>(kKind, 8, 9, 5, 0));
    // This is the one field with the animatable flag, so setting it is what reaches the animation
    // and undo functions.
    description->Add(CObject::New<Field>(kKind, 9, kPropReal, 8, kDictFieldAnimatable | 2));
  }
  void TearDown() override {
    // Nodes are deleted before the description they point at, and the fields are still there while
    // the lists are freed. The rest is undone in the reverse order of SetUp.
    for (Attributed* n : nodes) n->Delete();
    description->Delete();
    SetDictFieldOps(previousOps);
    QuitStream();
    CoreTest::TearDown();
  }
  // The fixture keeps the node and deletes it in TearDown, so a test must not delete it itself.
  Attributed* Node() {
    nodes.push_back(CObject::New<Attributed>(description));
    return nodes.back();
  }
  // A node with one value of every type.
  Attributed* FullNode() {
    Attributed* n = Node();
    double real = 2.5;
    int32_t one = -7;
    double vector[3] = {1, 2, 3};
    double quad[4] = {4, 5, 6, 7};
    int32_t five = 5;
    // An unset flag reads as 1, so storing 0 makes the stored value differ from the default.
    int32_t flag = 0;
    // The zeros in the middle would cut the value short if it were handled as text.
    const char raw[5] = {1, 0, 2, 0, 3};
    EXPECT_EQ(n->SetAttribute(kRealKey, &real, 0), 1);
    EXPECT_EQ(n->SetAttribute(kLongKey, &one, 0), 1);
    EXPECT_EQ(n->SetAttribute(kVectorKey, vector, 0), 1);
    EXPECT_EQ(n->SetAttribute(kQuadKey, quad, 0), 1);
    EXPECT_EQ(n->SetAttribute(kStringKey, "abc", 0), 1);
    EXPECT_EQ(n->SetAttribute(kLong5Key, &five, 0), 1);
    EXPECT_EQ(n->SetAttribute(kFlagKey, &flag, 0), 1);
    EXPECT_EQ(n->SetAttribute(kRawKey, raw, 0), 1);
    return n;
  }
  // The bytes a node's list writes in a byte order.
  std::vector<uint8_t> Written(DDNode* node, int32_t order = kStreamLSBFirst) {
    int32_t s = NewStream(kStreamMemory);
    SetStreamByteOrder(s, order);
    // PropertyListWrite takes no stream argument; it writes to the current output stream, so this
    // one has to be selected first.
    SetOutputStream(s);
    EXPECT_EQ(PropertyListWrite(node), 0);
    int32_t length = 0;
    const uint8_t* data = GetStreamData(s, &length);
    // The bytes are copied out before the stream that holds them is released.
    std::vector<uint8_t> bytes(data, data + length);
    ReleaseStream(s);
    return bytes;
  }
  // Reads a list from bytes; answers PropertyListRead's answer.
  int32_t ReadFrom(DDNode* node, const std::vector<uint8_t>& bytes, int32_t order = kStreamLSBFirst) {
    int32_t s = NewStream(kStreamMemory);
    SetStreamByteOrder(s, order);
    SetOutputStream(s);
    if (!bytes.empty()) WriteBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Writing leaves the position at the end; without going back to the start there would be
    // nothing to read.
    RewindStream(s);
    SetInputStream(s);
    int32_t answer = PropertyListRead(node);
    ReleaseStream(s);
    return answer;
  }
  // Lays out each value low byte first, which matches the default order of ReadFrom: 4 becomes 04
  // 00 00 00 and -1 becomes FF FF FF FF. The cast to unsigned keeps the shifts well defined for
  // negative values.
  static std::vector<uint8_t> Longs(std::initializer_list<int32_t> values) {
    std::vector<uint8_t> bytes;
    for (int32_t v : values)
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return bytes;
  }
  const DictFieldOps* previousOps = nullptr;
  Description* description = nullptr;
  std::vector<Attributed*> nodes;
};

TEST_F(PropertyListTest, DeclaredValuesReadTheirDefaultsUntilSet) {
  Attributed* n = Node();
  // The variables in this test start with something other than the expected default, so a call
  // that wrote nothing would show.
  double real = 9.0;
  EXPECT_EQ(n->GetAttribute(kRealKey, &real, 0), 1);
  EXPECT_EQ(real, 0.0);
  int32_t flag = 0;
  // A flag is the exception among the defaults: unset, it reads as 1, not 0.
  EXPECT_EQ(n->GetAttribute(kFlagKey, &flag, 0), 1);
  EXPECT_EQ(flag, 1);
  int32_t value = 9;
  EXPECT_EQ(n->GetAttribute(kLongKey, &value, 0), 1);
  EXPECT_EQ(value, 0);
  double vector[3] = {9, 9, 9};
  EXPECT_EQ(n->GetAttribute(kVectorKey, vector, 0), 1);
  EXPECT_EQ(vector[2], 0.0);
  char text[16] = "junk";
  EXPECT_EQ(n->GetAttribute(kStringKey, text, 0), 1);
  EXPECT_STREQ(text, "");
  double quad[4] = {9, 9, 9, 9};
  EXPECT_EQ(n->GetAttribute(kQuadKey, quad, 0), 0);
  EXPECT_EQ(quad[0], 9.0) << "a four-real default writes nothing";
  EXPECT_EQ(n->GetAttribute(kUndeclared, &real, 0), 0);
  // With nowhere to put the value, the call answers 0 even though the key is declared.
  EXPECT_EQ(n->GetAttribute(kRealKey, nullptr, 0), 0);
  EXPECT_EQ(n->propertyList, nullptr) << "reading creates no list";
}

TEST_F(PropertyListTest, UndeclaredKeysAreRefusedAndCreateNoList) {
  Attributed* n = Node();
  double real = 1.0;
  EXPECT_EQ(n->SetAttribute(kUndeclared, &real, 0), 0);
  EXPECT_EQ(n->propertyList, nullptr);
  // Without a dictionary nothing is declared at all.
  SetDictFieldOps(nullptr);
  EXPECT_EQ(n->SetAttribute(kRealKey, &real, 0), 0);
  EXPECT_EQ(n->propertyList, nullptr);
  SetDictFieldOps(&kFieldOps);
}

TEST_F(PropertyListTest, SetValuesReadBackAndReplaceInPlace) {
  Attributed* n = FullNode();
  double real = 0;
  EXPECT_EQ(n->GetAttribute(kRealKey, &real, 0), 1);
  EXPECT_EQ(real, 2.5);
  real = 3.5;
  EXPECT_EQ(n->SetAttribute(kRealKey, &real, 0), 1);
  // FullNode set eight values, so a ninth entry would mean that the second set had appended
  // instead of replaced.
  EXPECT_EQ(n->propertyList->count, 8) << "a second set replaces the value";
  real = 0;
  n->GetAttribute(kRealKey, &real, 0);
  EXPECT_EQ(real, 3.5);
  char text[16];
  n->GetAttribute(kStringKey, text, 0);
  EXPECT_STREQ(text, "abc");
  // A text longer than its field is cut to fit, with its zero.
  EXPECT_EQ(n->SetAttribute(kStringKey, "0123456789abcdefghij", 0), 1);
  n->GetAttribute(kStringKey, text, 0);
  // The field is 16 bytes, so of the 20 characters the first 15 are kept and the last byte holds
  // the zero.
  EXPECT_STREQ(text, "0123456789abcde");
  PropertyEntry entry;
  // Entries are numbered from 0 in the order they were set. The raw value was set eighth, so it is
  // entry 7 although its id is 8.
  ASSERT_TRUE(PropertyListEntryAt(n, 7, &entry));
  EXPECT_EQ(entry.kind, kKind);
  EXPECT_EQ(entry.id, 8);
  EXPECT_EQ(entry.size, 5);
  EXPECT_EQ(entry.type, 9);
}

TEST_F(PropertyListTest, ASetThatRunsOutOfMemoryStoresNothingAndSaysSo) {
  Attributed* n = Node();
  double real = 6.5;
  // The entry, its data, the list and the list's slots: each may fail.
  for (int32_t after = 0; after < 4; ++after) {
    SCOPED_TRACE(after);
    MemSetTest(1);
    // Lets `after` allocations succeed and fails the next one, so the four rounds stop the set at
    // each of its four allocations in turn.
    MemSetFailure(after, 0.0);
    EXPECT_EQ(n->SetAttribute(kRealKey, &real, 0), 0);
    MemSetTest(0);
    EXPECT_NE(ErrGet(kErrMemory), 0);
    // Cleared in each round; otherwise the error of one round would satisfy the check in the next.
    ResetErrorHandler(kErrMemory);
    EXPECT_EQ(n->propertyList, nullptr);
  }
  EXPECT_EQ(n->SetAttribute(kRealKey, &real, 0), 1);
  real = 0;
  EXPECT_EQ(n->GetAttribute(kRealKey, &real, 0), 1);
  EXPECT_EQ(real, 6.5);
}

TEST_F(PropertyListTest, ANodeWithoutListWritesOneZeroLong) {
  Attributed* n = Node();
  EXPECT_EQ(Written(n), Longs({0}));
  Attributed* m = FullNode();
  // A zero flag is a valid list, so the read succeeds and replaces the eight values of m with no
  // list at all.
  EXPECT_EQ(ReadFrom(m, Longs({0})), 0);
  EXPECT_EQ(m->propertyList, nullptr) << "the old list is released, not lost";
}

TEST_F(PropertyListTest, EveryTypeRoundTripsToIdenticalBytesInBothOrders) {
  Attributed* n = FullNode();
  for (int32_t order : {kStreamLSBFirst, kStreamMSBFirst}) {
    SCOPED_TRACE(order);
    std::vector<uint8_t> bytes = Written(n, order);
    // flag, count, 8 heads, the values: 8 + 4 + 24 + 32 + (4 + 3) + 4 + 4 + 5.
    EXPECT_EQ(bytes.size(), static_cast<size_t>(4 + 4 + 8 * 16 + 8 + 4 + 24 + 32 + 7 + 4 + 4 + 5));
    Attributed* m = Node();
    ASSERT_EQ(ReadFrom(m, bytes, order), 0);
    EXPECT_EQ(ErrGet(kErrStreamIO), 0);
    // Writing what was read must give the same bytes again, so nothing was lost or reordered on
    // the way.
    EXPECT_EQ(Written(m, order), bytes);
    for (int32_t i = 0; i < 8; ++i) {
      PropertyEntry a;
      PropertyEntry b;
      ASSERT_TRUE(PropertyListEntryAt(n, i, &a));
      ASSERT_TRUE(PropertyListEntryAt(m, i, &b));
      EXPECT_EQ(a.kind, b.kind);
      EXPECT_EQ(a.id, b.id);
      EXPECT_EQ(a.size, b.size);
      EXPECT_EQ(a.type, b.type);
      // Compares the whole stored size, so a raw value is checked past its zero bytes too.
      EXPECT_EQ(std::memcmp(MemHandleDref(a.data), MemHandleDref(b.data), static_cast<size_t>(a.size)), 0);
    }
  }
}

TEST_F(PropertyListTest, ATruncatedListIsRefusedAndTheNodeKeepsItsOwn) {
  std::vector<uint8_t> bytes = Written(FullNode());
  Attributed* target = Node();
  // One value that is not in the written list, where this key holds -7, shows whose list the node
  // has after a failed read.
  int32_t mark = 42;
  ASSERT_EQ(target->SetAttribute(kLongKey, &mark, 0), 1);
  // Tries each proper prefix, from no bytes at all up to one byte short. The full length is left
  // out because that read would succeed.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_NE(ReadFrom(target, part), 0);
    // Where the cut falls decides the kind of error: the bytes may run out during a read, or a
    // count or size may already be too large for what is left. Either is accepted.
    EXPECT_TRUE(ErrGet(kErrStreamIO) != 0 || ErrGet(kErrStreamFormat) != 0);
    // The old list may be replaced only once the new one has been read completely; the checks
    // below would fail if entries were added to the node as they arrive.
    ASSERT_NE(target->propertyList, nullptr);
    EXPECT_EQ(target->propertyList->count, 1);
    int32_t value = 0;
    EXPECT_EQ(target->GetAttribute(kLongKey, &value, 0), 1);
    EXPECT_EQ(value, 42);
    ResetErrorHandler(kErrStreamIO);
    ResetErrorHandler(kErrStreamFormat);
  }
}

struct MalformedCase {
  const char* what;
  // The stream as longs: flag, count, then for an entry its kind, id, size and type, followed by
  // the value.
  std::vector<int32_t> longs;
};

TEST_F(PropertyListTest, MalformedListsAreRefusedWithAFormatError) {
  // Sizes are refused even when enough bytes follow. The real declares 4 bytes but has 8 behind
  // it, and the vector declares 16 but has 24, so a reader that only watched for the end of the
  // stream would accept them.
  const MalformedCase cases[] = {
      {"flag neither 0 nor 1", {7, 1, kKind, 2, 4, kPropLong, 5}},
      {"negative count", {1, -1}},
      {"count beyond the bytes", {1, 1000, kKind, 2, 4, kPropLong, 5}},
      {"real in four bytes", {1, 1, kKind, 1, 4, kPropReal, 0, 0}},
      {"vector too small", {1, 1, kKind, 3, 16, kPropVector, 0, 0, 0, 0, 0, 0}},
      {"zero size", {1, 1, kKind, 8, 0, 9, 0}},
      {"negative size", {1, 1, kKind, 8, -4, 9, 0}},
      {"raw bytes beyond the end", {1, 1, kKind, 8, 4000, 9, 0}},
      {"huge string", {1, 1, kKind, 5, 0x7FFFFFFF, kPropString, 0}},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.what);
    Attributed* n = Node();
    std::vector<uint8_t> bytes;
    for (int32_t v : c.longs) {
      std::vector<uint8_t> one = Longs({v});
      bytes.insert(bytes.end(), one.begin(), one.end());
    }
    EXPECT_NE(ReadFrom(n, bytes), 0);
    ErrRecord record;
    EXPECT_EQ(ErrGet(kErrStreamFormat, &record), kSevError);
    EXPECT_EQ(record.code, 4);
    // The node had no list before, and a refused read must not leave an empty or partly filled
    // one.
    EXPECT_EQ(n->propertyList, nullptr);
    ResetErrorHandler(kErrStreamFormat);
    ResetErrorHandler(kErrStreamIO);
  }
}

TEST_F(PropertyListTest, OutOfMemoryWhileReadingDropsEntriesButKeepsTheStreamInStep) {
  std::vector<uint8_t> bytes = Written(FullNode());
  bytes.push_back(0x5A);  // what follows the list in a record
  Attributed* n = Node();
  int32_t s = NewStream(kStreamMemory);
  // No byte order is set on this stream. The bytes were written low byte first, so the test relies
  // on a new stream starting in that order.
  SetOutputStream(s);
  WriteBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
  RewindStream(s);
  SetInputStream(s);
  MemSetTest(1);
  // The six are the list, its slots, and an entry with its data twice over. The first allocation
  // for the third entry fails, which is why two entries are left.
  MemSetFailure(6, 0.0);  // the list, then two entries with their data, then none
  EXPECT_NE(PropertyListRead(n), 0);
  MemSetTest(0);
  EXPECT_NE(ErrGet(kErrMemory), 0);
  uint8_t next = 0;
  // Reading the marker shows that the values of the dropped entries were still consumed. A reader
  // that stopped at the failure would find list bytes here.
  EXPECT_EQ(ReadBytes(&next, 1), 0);
  EXPECT_EQ(next, 0x5A);
  ASSERT_NE(n->propertyList, nullptr);
  EXPECT_EQ(n->propertyList->count, 2);
  ReleaseStream(s);
}

TEST_F(PropertyListTest, CopyGivesIndependentValues) {
  Attributed* n = FullNode();
  Attributed* m = Node();
  ASSERT_EQ(PropertyListCopy(n, m), 0);
  double real = 8.0;
  // Changes the copy, then reads the source into the same variable. It held 8.0, so 2.5 can only
  // have come from the source.
  m->SetAttribute(kRealKey, &real, 0);
  n->GetAttribute(kRealKey, &real, 0);
  EXPECT_EQ(real, 2.5);
  EXPECT_EQ(Written(m).size(), Written(n).size());
}

TEST_F(PropertyListTest, APlainNodeOwnsItsListAndItsCloneGetsItsOwn) {
  auto* plain = CObject::New<DDNode>();
  // The target is a bare DDNode without a Description, so copying a list does not need the target
  // to declare its keys.
  ASSERT_EQ(PropertyListCopy(FullNode(), plain), 0);
  auto* copy = static_cast<DDNode*>(plain->Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetTag(), MakeTag("DDNO"));
  EXPECT_NE(copy->propertyList, plain->propertyList);
  EXPECT_EQ(Written(copy), Written(plain));
  plain->Delete();  // frees its list; the copy's stays readable
  // nodes[0] is the FullNode made above, the source of both lists. Its length is the measure
  // because plain is gone by now.
  EXPECT_EQ(Written(copy).size(), Written(nodes[0]).size());
  copy->Delete();
}

// A link given values frees its list with itself.
class AttributedLink : public Link {
 public:
  // Delete is not overridden here, unlike in Attributed, so freeing the list has to come from the
  // base classes.
  explicit AttributedLink(DDNode* d) : description(d) {}
  DDNode* GetDictField(int32_t index) const override { return index == 0 ? description : nullptr; }
  DDNode* description;
};

TEST_F(PropertyListTest, ADeletedLinkFreesItsList) {
  auto* link = CObject::New<AttributedLink>(description);
  double real = 2.5;
  ASSERT_EQ(link->SetAttribute(kRealKey, &real, 0), 1);
  // Kept so that its address can be asked about after the delete; it must not be dereferenced
  // then.
  const CList* list = link->propertyList;
  ASSERT_TRUE(ValidObjectPtr(list));
  link->Delete();
  EXPECT_FALSE(ValidObjectPtr(list));
}

// Automatic keys: the calls animation and undo see, in order.
std::vector<std::string>* gCalls = nullptr;
int32_t gAutoKeying = 0;

// The first entry answers whether automatic keying is on, and the second logs the call. It reads
// the value as a double, so it suits fields of type real only. The null entries must not be
// reached by what these tests do.
const AnimationServices kAnimation = {
    [] { return gAutoKeying; },
    [](DDNode*, const int32_t* key, const void* value, int32_t qualifier, int32_t flag) {
      gCalls->push_back("key " + std::to_string(key[1]) + " " + std::to_string(*static_cast<const double*>(value)) +
                        " q" + std::to_string(qualifier) + " f" + std::to_string(flag));
    },
    nullptr, nullptr, nullptr, nullptr,
};

const AutoKeyUndoOps kUndo = {
    [](int32_t text) { gCalls->push_back("begin " + std::to_string(text)); },
    [](DDNode*, int32_t kind, int32_t id, int32_t) {
      gCalls->push_back("record " + std::to_string(kind) + "/" + std::to_string(id));
    },
    [] { gCalls->push_back("update"); },
    [] { gCalls->push_back("end"); },
};

TEST_F(PropertyListTest, AnimatableValuesAreKeyedAndRecordedForUndo) {
  std::vector<std::string> calls;
  gCalls = &calls;
  const AnimationServices* previousAnimation = SetAnimationServices(&kAnimation);
  const AutoKeyUndoOps* previousUndo = SetAutoKeyUndoOps(&kUndo);
  Attributed* n = Node();
  double value = 1.0;
  gAutoKeying = 0;
  EXPECT_EQ(n->SetAttribute(kAnimKey, &value, 3), 1);
  // Even with automatic keying off, the value is passed on to the key function, but no undo step
  // is opened. std::to_string prints six decimals, hence 1.000000.
  EXPECT_EQ(calls, (std::vector<std::string>{"key 9 1.000000 q3 f1"}));
  calls.clear();
  gAutoKeying = 1;
  value = 2.0;
  EXPECT_EQ(n->SetAttribute(kAnimKey, &value, 3), 1);
  // With automatic keying on, the same call is wrapped in an undo step. The record comes before
  // the key, while the earlier state can still be noted.
  EXPECT_EQ(calls, (std::vector<std::string>{"begin 630", "record 100/9", "key 9 2.000000 q3 f1", "update", "end"}));
  calls.clear();
  EXPECT_EQ(n->SetAttribute(kRealKey, &value, 0), 1);
  EXPECT_TRUE(calls.empty()) << "a value that is not animatable is not keyed";
  gAutoKeying = 0;
  // The earlier functions are put back before the log pointer is cleared, and both happen before
  // the local vector goes away.
  SetAutoKeyUndoOps(previousUndo);
  SetAnimationServices(previousAnimation);
  gCalls = nullptr;
}

}  // namespace
