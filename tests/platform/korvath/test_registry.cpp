#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/korvath/ObjectRegistry.h"

namespace {

TEST(ObjectRegistryTest, IdsNameLiveObjectsOnly) {
  int a = 0, b = 0;
  const ObjectId ia = RegisterObject(&a);
  const ObjectId ib = RegisterObject(&b);
  EXPECT_NE(ia, 0u);
  EXPECT_NE(ia, ib);
  EXPECT_EQ(RegisterObject(&a), ia) << "registering twice keeps the id";
  EXPECT_EQ(ObjectFromId(ia), &a);
  EXPECT_EQ(IdOfObject(&b), ib);
  EXPECT_TRUE(ValidObjectPtr(&a));

  UnregisterObject(&a);
  EXPECT_FALSE(ValidObjectPtr(&a)) << "a deleted object is rejected";
  EXPECT_FALSE(ValidObjectId(ia));
  EXPECT_EQ(ObjectFromId(ia), nullptr);
  // The same address registered again is a new object with a new id.
  EXPECT_NE(RegisterObject(&a), ia);

  EXPECT_FALSE(ValidObjectPtr(nullptr));
  EXPECT_EQ(RegisterObject(nullptr), 0u);
  EXPECT_FALSE(ValidObjectId(0));
  UnregisterObject(&b);
  UnregisterObject(&b);  // twice is harmless
  ResetObjectRegistry();
  EXPECT_FALSE(ValidObjectPtr(&a));
}


// Many objects made in a row and dropped out of order (as a read document is closed):
// every survivor keeps its id both ways, and no dropped one is found again.
TEST(ObjectRegistryTest, ManyObjectsDroppedOutOfOrderKeepTheOthers) {
  constexpr int kCount = 20000;
  std::vector<char> objects(kCount * 16);
  std::vector<ObjectId> ids(kCount);
  for (int i = 0; i < kCount; ++i) ids[i] = RegisterObject(&objects[i * 16]);
  for (int i = 0; i < kCount; ++i)
    if (i % 3 != 1) UnregisterObject(&objects[i * 16]);
  for (int i = 0; i < kCount; ++i) {
    const void* object = &objects[i * 16];
    if (i % 3 == 1) {
      ASSERT_EQ(ObjectFromId(ids[i]), object) << i;
      ASSERT_EQ(IdOfObject(object), ids[i]) << i;
    } else {
      ASSERT_EQ(ObjectFromId(ids[i]), nullptr) << i;
      ASSERT_FALSE(ValidObjectPtr(object)) << i;
    }
  }
  for (int i = 1; i < kCount; i += 3) UnregisterObject(&objects[i * 16]);
  for (int i = 0; i < kCount; ++i) ASSERT_FALSE(ValidObjectId(ids[i])) << i;
}

// Objects inside an announced range (at its 16-byte steps, and between them), and
// outside any range: each kind is registered, found both ways and dropped alike.
TEST(ObjectRegistryTest, ObjectsInAndOutOfRangesAreFoundBothWays) {
  // The range is the first 4096 bytes: the tail keeps "just past the end" off any
  // other case's address, wherever the linker puts "outside".
  alignas(16) static char chunk[4096 + 64];
  alignas(16) static char outside[64];
  ASSERT_TRUE(RegisterObjectRange(chunk, 4096));
  const struct {
    const char* what;
    const void* object;
  } cases[] = {
      {"first step", &chunk[0]},       {"a later step", &chunk[32]},  {"the last step", &chunk[4080]},
      {"between steps", &chunk[40]},   {"outside", &outside[0]},      {"just past the end", &chunk[0] + 4096},
  };
  std::vector<ObjectId> ids;
  for (const auto& c : cases) ids.push_back(RegisterObject(c.object));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const void* object = cases[i].object;
    EXPECT_NE(ids[i], 0u);
    EXPECT_EQ(RegisterObject(object), ids[i]) << "registering twice keeps the id";
    EXPECT_EQ(IdOfObject(object), ids[i]);
    EXPECT_EQ(ObjectFromId(ids[i]), object);
    EXPECT_TRUE(ValidObjectRef(object, ids[i]));
    UnregisterObject(object);
    EXPECT_FALSE(ValidObjectPtr(object));
    EXPECT_EQ(ObjectFromId(ids[i]), nullptr);
    UnregisterObject(object);  // twice is harmless
    const ObjectId again = RegisterObject(object);
    EXPECT_NE(again, ids[i]) << "a new object at a freed address has another id";
    EXPECT_FALSE(ValidObjectRef(object, ids[i]));
    UnregisterObject(object);
  }
  EXPECT_EQ(std::set<ObjectId>(ids.begin(), ids.end()).size(), ids.size()) << "ids are unique across kinds";
  // Neighbours do not see each other's ids.
  const ObjectId a = RegisterObject(&chunk[16]);
  EXPECT_EQ(IdOfObject(&chunk[0]), 0u);
  EXPECT_EQ(IdOfObject(&chunk[32]), 0u);
  UnregisterObject(&chunk[16]);
  EXPECT_FALSE(ValidObjectId(a));
  UnregisterObjectRange(chunk);
  ResetObjectRegistry();
}

// Memory going back with objects still registered in it: those ids are refused from
// then on, and a range announced again at the same address starts empty.
TEST(ObjectRegistryTest, AnEndedRangeLeavesNoStaleIds) {
  alignas(16) static char memory[2048];
  alignas(16) static char other[256];
  for (bool sameSize : {true, false}) {
    SCOPED_TRACE(sameSize);
    ASSERT_TRUE(RegisterObjectRange(memory, sizeof memory));
    ASSERT_TRUE(RegisterObjectRange(other, sizeof other));
    std::vector<ObjectId> ids;
    for (int i = 0; i < 2048; i += 48) ids.push_back(RegisterObject(&memory[i]));
    const ObjectId kept = RegisterObject(&other[16]);
    UnregisterObjectRange(memory);
    for (ObjectId id : ids) ASSERT_FALSE(ValidObjectId(id)) << id;
    EXPECT_EQ(IdOfObject(&memory[0]), 0u) << "outside any range now, and unknown";
    EXPECT_EQ(IdOfObject(&other[16]), kept) << "the other range keeps its objects";

    // A new range over the same memory, or over part of it.
    ASSERT_TRUE(RegisterObjectRange(memory, sameSize ? sizeof memory : 1024));
    for (int i = 0; i < 1024; i += 48) ASSERT_EQ(IdOfObject(&memory[i]), 0u) << i;
    const ObjectId fresh = RegisterObject(&memory[0]);
    for (ObjectId id : ids) ASSERT_NE(fresh, id);
    // Announcing a range over a live one ends the old one first.
    const ObjectId inOther = RegisterObject(&other[32]);
    ASSERT_TRUE(RegisterObjectRange(other, sizeof other));
    EXPECT_FALSE(ValidObjectId(kept));
    EXPECT_FALSE(ValidObjectId(inOther));
    EXPECT_EQ(IdOfObject(&other[32]), 0u);
    UnregisterObjectRange(memory);
    UnregisterObjectRange(other);
    EXPECT_FALSE(ValidObjectId(fresh));
  }
  // A reset forgets ranges and objects; the memory is then like any other.
  ASSERT_TRUE(RegisterObjectRange(memory, sizeof memory));
  const ObjectId before = RegisterObject(&memory[64]);
  ResetObjectRegistry();
  EXPECT_FALSE(ValidObjectId(before));
  EXPECT_EQ(IdOfObject(&memory[64]), 0u);
  const ObjectId after = RegisterObject(&memory[64]);
  EXPECT_EQ(ObjectFromId(after), &memory[64]);
  UnregisterObjectRange(memory);  // no longer announced: harmless, the object stays
  EXPECT_EQ(IdOfObject(&memory[64]), after);
  ResetObjectRegistry();
  EXPECT_FALSE(RegisterObjectRange(nullptr, 64));
  EXPECT_FALSE(RegisterObjectRange(memory, 0));
}

// Objects made live without an id (as every object is made): valid at once, named on
// the first ask and by that id from then on; one dropped before it was named never
// gets an id, and the named ones of an ended range lose theirs.
TEST(ObjectRegistryTest, AddedObjectsAreLiveAndNamedOnFirstAsk) {
  alignas(16) static char chunk[1024];
  alignas(16) static char outside[32];
  ASSERT_TRUE(RegisterObjectRange(chunk, sizeof chunk));
  for (const void* object : {static_cast<const void*>(&chunk[64]), static_cast<const void*>(&outside[0])}) {
    SCOPED_TRACE(object == &outside[0] ? "outside" : "in the range");
    AddObject(object);
    EXPECT_TRUE(ValidObjectPtr(object));
    const ObjectId id = IdOfObject(object);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(RegisterObject(object), id);
    EXPECT_EQ(ObjectFromId(id), object);
    AddObject(object);
    EXPECT_EQ(IdOfObject(object), id) << "adding again keeps the id";
    UnregisterObject(object);
    EXPECT_FALSE(ValidObjectPtr(object));
    EXPECT_FALSE(ValidObjectId(id));
    EXPECT_EQ(IdOfObject(object), 0u) << "a dropped object is not named";

    AddObject(object);
    UnregisterObject(object);
    EXPECT_FALSE(ValidObjectPtr(object));
    EXPECT_EQ(IdOfObject(object), 0u);
  }
  AddObject(&chunk[0]);
  AddObject(&chunk[16]);
  const ObjectId named = IdOfObject(&chunk[16]);
  UnregisterObjectRange(chunk);
  EXPECT_FALSE(ValidObjectId(named));
  EXPECT_FALSE(ValidObjectPtr(&chunk[0]));
  EXPECT_FALSE(ValidObjectPtr(&chunk[16]));
  EXPECT_EQ(IdOfObject(&chunk[16]), 0u);
  // Added again once the range has ended, the object is one of the hash's: the
  // range's table is gone with the range.
  AddObject(&chunk[16]);
  EXPECT_TRUE(ValidObjectPtr(&chunk[16]));
  EXPECT_NE(IdOfObject(&chunk[16]), 0u);
  UnregisterObject(&chunk[16]);
  ResetObjectRegistry();
}

}  // namespace

// Objects of a range named in address order (as a read makes them), each asked for
// again with its parent in between, then dropped in different orders (a document
// closed, a selection deleted from the end, every other one): the survivors keep their
// ids both ways at each step, the dropped are refused, and an object made later at a
// dropped one's address, or named out of order, has an id of its own.
TEST(ObjectRegistryTest, NamedObjectsOfARangeKeepTheirIdsInAnyDropOrder) {
  alignas(16) static char chunk[16384];
  constexpr int kCount = 300;
  auto at = [](int i) -> const void* { return &chunk[static_cast<size_t>(i) * 48 + 16]; };
  enum Order { kForward, kBackward, kEveryOther };
  for (Order order : {kForward, kBackward, kEveryOther}) {
    SCOPED_TRACE(static_cast<int>(order));
    ASSERT_TRUE(RegisterObjectRange(chunk, sizeof chunk));
    std::vector<ObjectId> ids(kCount);
    for (int i = 0; i < kCount; ++i) {
      AddObject(at(i));
      ids[i] = RegisterObject(at(i));
      ASSERT_NE(ids[i], 0u);
    }
    for (int i = 1; i < kCount; ++i) {
      ASSERT_EQ(IdOfObject(at(i)), ids[i]);
      ASSERT_EQ(IdOfObject(at(i / 2)), ids[i / 2]) << "a parent asked for in between";
    }
    std::vector<int> drops;
    for (int i = 0; i < kCount; ++i) drops.push_back(order == kBackward ? kCount - 1 - i : i);
    if (order == kEveryOther) {
      std::vector<int> odd, even;
      for (int i : drops) (i % 2 ? odd : even).push_back(i);
      drops = even;
      drops.insert(drops.end(), odd.begin(), odd.end());
    }
    std::vector<bool> gone(kCount, false);
    for (size_t n = 0; n < drops.size(); ++n) {
      UnregisterObject(at(drops[n]));
      gone[drops[n]] = true;
      if (n % 37 != 0) continue;  // checked every so often: the whole table each time
      for (int i = 0; i < kCount; ++i) {
        ASSERT_EQ(ObjectFromId(ids[i]), gone[i] ? nullptr : at(i)) << i;
        ASSERT_EQ(IdOfObject(at(i)), gone[i] ? 0u : ids[i]) << i;
      }
    }
    for (ObjectId id : ids) ASSERT_FALSE(ValidObjectId(id));
    // Made again at dropped addresses, the later one named first.
    AddObject(at(7));
    AddObject(at(3));
    const ObjectId later = RegisterObject(at(7));
    const ObjectId earlier = RegisterObject(at(3));
    EXPECT_NE(later, ids[7]);
    EXPECT_NE(earlier, ids[3]);
    EXPECT_EQ(IdOfObject(at(3)), earlier);
    EXPECT_EQ(IdOfObject(at(7)), later);
    EXPECT_EQ(ObjectFromId(earlier), at(3));
    UnregisterObjectRange(chunk);
    EXPECT_FALSE(ValidObjectId(earlier));
    EXPECT_FALSE(ValidObjectId(later));
  }
  ResetObjectRegistry();
}

// Objects of a range named against address order: each new entry goes between the
// others, and every one, asked for in any order, answers its own id; an object never
// named is named when first asked, and a dropped one between named ones is refused.
TEST(ObjectRegistryTest, ObjectsOfARangeNamedOutOfOrderKeepTheirIds) {
  alignas(16) static char chunk[2048];
  auto at = [](int step) -> const void* { return &chunk[static_cast<size_t>(step) * 16]; };
  ASSERT_TRUE(RegisterObjectRange(chunk, sizeof chunk));
  const int steps[] = {40, 2, 20, 1, 30, 3};
  std::vector<ObjectId> ids;
  for (int s : steps) {
    AddObject(at(s));
    ids.push_back(RegisterObject(at(s)));
    ASSERT_NE(ids.back(), 0u);
  }
  EXPECT_EQ(std::set<ObjectId>(ids.begin(), ids.end()).size(), ids.size());
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t k = 0; k < ids.size(); ++k) {
      const size_t i = pass == 0 ? (k * 5) % ids.size() : ids.size() - 1 - k;
      ASSERT_EQ(IdOfObject(at(steps[i])), ids[i]) << steps[i];
      ASSERT_EQ(ObjectFromId(ids[i]), at(steps[i])) << steps[i];
    }
  }
  AddObject(at(10));  // live, not yet named
  const ObjectId asked = IdOfObject(at(10));
  EXPECT_NE(asked, 0u);
  EXPECT_EQ(IdOfObject(at(10)), asked);
  EXPECT_EQ(IdOfObject(at(11)), 0u) << "no object there";
  UnregisterObject(at(20));
  EXPECT_EQ(IdOfObject(at(20)), 0u);
  EXPECT_FALSE(ValidObjectId(ids[2]));
  for (size_t i = 0; i < ids.size(); ++i) {
    if (steps[i] != 20) {
      EXPECT_EQ(IdOfObject(at(steps[i])), ids[i]) << steps[i];
    }
  }
  UnregisterObjectRange(chunk);
  for (ObjectId id : ids) EXPECT_FALSE(ValidObjectId(id));
  ResetObjectRegistry();
}

// Among several ranges, ending one or announcing a range over some ends exactly those
// it meets: the ones before and after keep their objects.
TEST(ObjectRegistryTest, EndingRangesAmongOthersEndsOnlyThoseMet) {
  constexpr int kRanges = 4;
  constexpr int kRangeBytes = 256;
  alignas(16) static char memory[kRanges * kRangeBytes];
  alignas(16) static char elsewhere[16];
  struct Case {
    const char* what;
    int begin;  // offset in memory; -1: an address of no range
    int bytes;  // 0: the range holding `begin` is ended, none announced
    bool ended[kRanges];
  };
  const Case cases[] = {
      {"end the third by its start", 512, 0, {false, false, true, false}},
      {"end the second by an address inside it", 300, 0, {false, true, false, false}},
      {"end the last", 800, 0, {false, false, false, true}},
      {"over the end of the second and the start of the third", 400, 200, {false, true, true, false}},
      {"over the end of the first only", 200, 56, {true, false, false, false}},
      {"over the start of the last only", 768, 16, {false, false, false, true}},
      {"over all", 8, 1000, {true, true, true, true}},
      {"at an address of no range", -1, 0, {false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectId ids[kRanges];
    for (int i = 0; i < kRanges; ++i) {
      ASSERT_TRUE(RegisterObjectRange(&memory[i * kRangeBytes], kRangeBytes));
      ids[i] = RegisterObject(&memory[i * kRangeBytes + 16]);
    }
    if (c.bytes == 0) {
      UnregisterObjectRange(c.begin < 0 ? elsewhere : &memory[c.begin]);
    } else {
      ASSERT_TRUE(RegisterObjectRange(&memory[c.begin], static_cast<size_t>(c.bytes)));
    }
    for (int i = 0; i < kRanges; ++i) {
      EXPECT_EQ(ValidObjectId(ids[i]), !c.ended[i]) << "range " << i;
      EXPECT_EQ(IdOfObject(&memory[i * kRangeBytes + 16]), c.ended[i] ? 0u : ids[i]) << "range " << i;
    }
    ResetObjectRegistry();
  }
}
