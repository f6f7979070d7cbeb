#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/SharedGlobalBlock.h"

namespace {

class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrInit(1);
    MemInit();
  }
  void TearDown() override {
    MemQuit();
    ErrQuit();
  }
  static int32_t MemoryError() {
    const int32_t severity = ErrGet(kErrMemory);
    ResetErrorHandler(kErrMemory);
    return severity;
  }
};

TEST_F(MemoryTest, NewBlocksAreZeroFilled) {
  auto* p = static_cast<uint8_t*>(MemNewPtr(64));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(MemPtrSize(p), 64);
  MemHandle h = MemNewHandle(100);
  ASSERT_NE(h, 0u);
  auto* q = static_cast<uint8_t*>(MemHandleLock(h));
  for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(q[i], 0);
  MemHandleUnlock(h);
  MemHandleRelease(h);
  MemReleasePtr(p);
  EXPECT_EQ(MemHeapVerify(), 0);
  EXPECT_EQ(MemGetStats().liveHandles, 0);
  EXPECT_EQ(MemGetStats().livePtrs, 0);
}

TEST_F(MemoryTest, LocksNestAndSurviveResize) {
  MemHandle h = MemNewHandle(16);
  const MemHandle original = h;
  auto* p = static_cast<uint8_t*>(MemHandleLock(h));
  for (int i = 0; i < 16; ++i) p[i] = static_cast<uint8_t>(i + 1);
  MemHandleLock(h);
  EXPECT_EQ(MemLocked(h), 2);

  ASSERT_EQ(MemHandleResize(&h, 4096), 0);
  EXPECT_EQ(h, original) << "a handle id is stable for the life of its block";
  EXPECT_EQ(MemLocked(h), 2) << "resizing keeps the lock count";
  EXPECT_EQ(MemHandleSize(h), 4096);
  auto* grown = static_cast<uint8_t*>(MemHandleDref(h));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(grown[i], i + 1);
  for (int i = 16; i < 4096; ++i) ASSERT_EQ(grown[i], 0) << "the grown tail is zero at " << i;

  ASSERT_EQ(MemHandleResize(&h, 8), 0);
  auto* shrunk = static_cast<uint8_t*>(MemHandleDref(h));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(shrunk[i], i + 1);
  // Growing again zeroes what the shrink gave up, whatever the block kept there.
  ASSERT_EQ(MemHandleResize(&h, 16), 0);
  auto* regrown = static_cast<uint8_t*>(MemHandleDref(h));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(regrown[i], i + 1);
  for (int i = 8; i < 16; ++i) EXPECT_EQ(regrown[i], 0) << "the regrown tail is zero at " << i;
  ASSERT_EQ(MemHandleResize(&h, 8), 0);

  MemHandleUnlock(h);
  MemHandleUnlock(h);
  EXPECT_EQ(MemLocked(h), 0);
  MemHandleUnlock(h);
  EXPECT_EQ(MemoryError(), kSevWarning) << "an unlock without a lock is reported";
  EXPECT_EQ(MemLocked(h), 0);
  MemHandleRelease(h);
  EXPECT_EQ(MemHeapVerify(), 0);
}

TEST_F(MemoryTest, HandleFitsFourByteField) {
  static_assert(sizeof(MemHandle) == 4);
  // A record that embeds a handle, as curve data does at offset 0.
  MemHandle inner = MemNewHandle(8);
  MemHandle outer = MemNewHandle(40);
  std::memcpy(MemHandleDref(outer), &inner, sizeof inner);
  MemHandle read = 0;
  std::memcpy(&read, MemHandleDref(outer), sizeof read);
  EXPECT_EQ(read, inner);
  EXPECT_TRUE(MemHandleValid(read));
}

TEST_F(MemoryTest, AReleasedIdIsNeverValidAgain) {
  // One free slot, so every cycle reuses it: its generation must not come round.
  const MemHandle first = MemNewHandle(4);
  ASSERT_NE(first, 0u);
  MemHandleRelease(first);
  std::vector<MemHandle> seen{first};
  for (int cycle = 0; cycle < 3000; ++cycle) {
    const MemHandle h = MemNewHandle(4);
    ASSERT_NE(h, 0u);
    ASSERT_NE(h, first) << "the first id came back after " << cycle << " cycles";
    ASSERT_FALSE(MemHandleValid(first)) << "after " << cycle << " cycles";
    seen.push_back(h);
    MemHandleRelease(h);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "an id was handed out twice";
  EXPECT_EQ(MemHandleSize(first), -1);
  EXPECT_EQ(MemoryError(), kSevError) << "a stale id is reported as a bad handle";
  EXPECT_EQ(MemGetStats().liveHandles, 0);
  EXPECT_EQ(MemHeapVerify(), 0);
}

TEST_F(MemoryTest, CloneAndCopy) {
  MemHandle a = MemNewHandle(8);
  std::memcpy(MemHandleDref(a), "abcdefg", 8);
  MemHandle b = MemHandleClone(a);
  ASSERT_NE(b, 0u);
  ASSERT_NE(b, a);
  EXPECT_STREQ(static_cast<char*>(MemHandleDref(b)), "abcdefg");
  EXPECT_EQ(MemLocked(b), 0);

  MemHandle c = MemNewHandle(4);
  EXPECT_EQ(MemHandleCopy(a, c, 4), 0);
  EXPECT_EQ(std::memcmp(MemHandleDref(c), "abcd", 4), 0);
  EXPECT_NE(MemHandleCopy(a, c, 8), 0) << "the target is too short";
  EXPECT_EQ(MemoryError(), kSevError);
}

TEST_F(MemoryTest, FailedAllocationPostsClassOne) {
  MemSetTest(1);
  MemSetFailure(1, 0.0);  // the second allocation from now fails, once
  MemHandle first = MemNewHandle(10);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(ErrGet(kErrMemory), 0);
  EXPECT_EQ(MemNewHandle(10), 0u);
  ErrRecord record;
  EXPECT_EQ(ErrGet(kErrMemory, &record), kSevFatal);
  EXPECT_EQ(record.code, kMemErrOutOfMemory);
  EXPECT_NE(GetRealGlobalAddr()->errorWord, 0);
  ResetErrorHandler(kErrMemory);
  EXPECT_NE(MemNewHandle(10), 0u) << "the injected failure happens once";

  // A failed resize leaves the handle and its bytes alone.
  MemHandle h = MemNewHandle(4);
  std::memcpy(MemHandleDref(h), "xyz", 4);
  MemSetFailure(0, 0.0);
  MemHandle before = h;
  EXPECT_NE(MemHandleResize(&h, 1000), 0);
  EXPECT_EQ(h, before);
  EXPECT_EQ(MemHandleSize(h), 4);
  EXPECT_STREQ(static_cast<char*>(MemHandleDref(h)), "xyz");
  EXPECT_EQ(MemoryError(), kSevFatal);

  MemSetFailure(0, 0.0);
  EXPECT_EQ(MemNewPtr(10), nullptr);
  EXPECT_EQ(MemoryError(), kSevFatal);

  double probability = 0;
  MemSetFailure(-1, 0.25);
  EXPECT_EQ(MemGetFailure(&probability), -1);
  EXPECT_DOUBLE_EQ(probability, 0.25);
  MemSetTest(0);
  for (int i = 0; i < 50; ++i) EXPECT_NE(MemNewPtr(1), nullptr) << "a disarmed hook never fails";
}

// MemFailureInjectionSet is the quick form of asking MemGetFailure whether a
// countdown or a probability is set: it must agree after every change, including
// a countdown that runs out by allocating and the service being stopped.
TEST_F(MemoryTest, TheFailureQueryFollowsTheSettings) {
  const auto agrees = [](const char* step) {
    double probability = 0.0;
    const bool set = MemGetFailure(&probability) >= 0 || probability > 0.0;
    EXPECT_EQ(MemFailureInjectionSet(), set) << step;
    return set;
  };
  EXPECT_FALSE(agrees("at start"));
  MemSetFailure(1, 0.0);
  EXPECT_TRUE(agrees("countdown, hook disarmed"));
  MemSetTest(1);
  std::vector<void*> blocks;
  for (int i = 0; i < 3; ++i) blocks.push_back(MemNewPtr(8));
  EXPECT_EQ(blocks[1], nullptr);
  EXPECT_FALSE(agrees("the countdown ran out"));
  ResetErrorHandler(kErrMemory);
  MemSetFailure(0, 1e-9);
  blocks.push_back(MemNewPtr(8));
  EXPECT_TRUE(agrees("the countdown ran out, a probability stays"));
  ResetErrorHandler(kErrMemory);
  MemSetFailure(-1, 0.0);
  EXPECT_FALSE(agrees("turned off"));
  MemSetFailure(-5, 0.5);
  EXPECT_TRUE(agrees("probability only"));
  for (void* block : blocks) MemReleasePtr(block);
  MemQuit();
  EXPECT_FALSE(agrees("after the service stopped"));
  MemSetTest(0);
  MemInit();
}

// Calls with released, unknown or nonsense arguments post an error and answer the
// documented failure; none of them crash.
TEST_F(MemoryTest, BadArgumentsAreRefused) {
  MemHandle released = MemNewHandle(8);
  MemHandleRelease(released);
  MemHandle reused = MemNewHandle(8);  // may take the released slot
  EXPECT_NE(reused, released) << "a released id never names a later block";

  struct Case {
    const char* what;
    std::function<bool()> call;  // true when the answer is the documented failure
  };
  int local = 0;
  const Case cases[] = {
      {"lock released", [&] { return MemHandleLock(released) == nullptr; }},
      {"dref unknown", [&] { return MemHandleDref(0x7f123456) == nullptr; }},
      {"dref released", [&] { return MemHandleDref(released) == nullptr; }},
      {"dref none", [&] { return MemHandleDref(0) == nullptr; }},
      {"size released", [&] { return MemHandleSize(released) == -1; }},
      {"size none", [&] { return MemHandleSize(0) == -1; }},
      {"resize released", [&] { MemHandle h = released; return MemHandleResize(&h, 4) != 0; }},
      {"resize null", [&] { return MemHandleResize(nullptr, 4) != 0; }},
      {"resize negative", [&] { MemHandle h = reused; return MemHandleResize(&h, -1) != 0; }},
      {"new negative", [&] { return MemNewHandle(-5) == 0; }},
      {"ptr negative", [&] { return MemNewPtr(-1) == nullptr; }},
      {"clone released", [&] { return MemHandleClone(released) == 0; }},
      {"release released", [&] { MemHandleRelease(released); return true; }},
      {"release unknown ptr", [&] { MemReleasePtr(&local); return true; }},
      {"size unknown ptr", [&] { return MemPtrSize(&local) == -1; }},
      {"copy released", [&] { return MemHandleCopy(released, reused, 1) != 0; }},
      {"copy negative", [&] { return MemHandleCopy(reused, reused, -1) != 0; }},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.call()) << c.what;
    EXPECT_NE(MemoryError(), 0) << c.what << " posts class 1";
  }
  EXPECT_EQ(MemLocked(released), 0);
  EXPECT_FALSE(MemHandleValid(released));
  EXPECT_EQ(MemoryError(), 0) << "MemLocked and MemHandleValid are quiet";
  EXPECT_EQ(MemHeapVerify(), 0);
}

TEST_F(MemoryTest, DeferredDeletionsStayReadable) {
  auto* p = static_cast<char*>(MemNewPtr(16));
  std::strcpy(p, "still here");
  MemHandle h = MemNewHandle(16);
  auto* q = static_cast<char*>(MemHandleLock(h));
  std::strcpy(q, "me too");

  DeferMemoryDeletions();
  DeferMemoryDeletions();
  MemReleasePtr(p);
  MemHandleRelease(h);
  EXPECT_FALSE(MemHandleValid(h)) << "the id is gone at once";
  PerformMemoryDeletions();
  EXPECT_STREQ(p, "still here") << "inner deferral ended, outer still holds";
  EXPECT_STREQ(q, "me too");
  PerformMemoryDeletions();
  EXPECT_EQ(MemHeapVerify(), 0);
}

// Handles made inside a slab scope are carved from slabs: zero-filled (or left as they
// are when asked), distinct, guarded, resized out of their slab, and the slabs go once
// the scope has ended and their last block is gone, whatever the order.
TEST_F(MemoryTest, SlabHandlesBehaveAsHandlesAndTheirSlabsGoWithTheLast) {
  struct Made {
    MemHandle h;
    int32_t size;
  };
  std::vector<Made> made;
  MemBeginHandleSlabs();
  MemBeginHandleSlabs();  // nested: the outer scope decides
  for (int32_t i = 0; i < 600; ++i) {
    const int32_t size = (i * 37) % 1700;  // empty blocks among them
    const MemHandle h = (i % 5 == 4) ? MemNewHandleUncleared(size) : MemNewHandle(size);
    ASSERT_NE(h, 0u);
    made.push_back({h, size});
  }
  const MemHandle large = MemNewHandle(100000);  // too large for a slab
  const MemHandle perm = MemNewPermHandle(64);   // never carved
  MemEndHandleSlabs();
  EXPECT_GT(MemHandleSlabCount(), 1);
  MemEndHandleSlabs();
  const MemHandle after = MemNewHandle(32);  // the scope has ended: a block of its own
  for (size_t i = 0; i < made.size(); ++i) {
    auto* bytes = static_cast<uint8_t*>(MemHandleDref(made[i].h));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % 16, 0u);
    EXPECT_EQ(MemHandleSize(made[i].h), made[i].size);
    if (i % 5 != 4) {
      EXPECT_TRUE(std::all_of(bytes, bytes + made[i].size, [](uint8_t b) { return b == 0; })) << i;
    }
    std::memset(bytes, static_cast<int>(i & 0xff), static_cast<size_t>(made[i].size));
  }
  EXPECT_EQ(MemHeapVerify(), 0) << "no block wrote over another's guard";
  for (size_t i = 0; i < made.size(); ++i) {
    const auto* bytes = static_cast<const uint8_t*>(MemHandleDref(made[i].h));
    EXPECT_TRUE(std::all_of(bytes, bytes + made[i].size, [&](uint8_t b) { return b == (i & 0xff); }))
        << "block " << i << " overlaps another";
  }
  // An overrun into a carved block's guard is found as any other.
  auto* first = static_cast<uint8_t*>(MemHandleDref(made[1].h));
  first[made[1].size] ^= 0xff;
  EXPECT_NE(MemHeapVerify(), 0);
  EXPECT_EQ(MemoryError(), kSevFatal);
  first[made[1].size] ^= 0xff;
  // A resize moves the block out of its slab and keeps its bytes.
  ASSERT_EQ(MemHandleResize(&made[1].h, made[1].size + 5000), 0);
  const auto* moved = static_cast<const uint8_t*>(MemHandleDref(made[1].h));
  EXPECT_TRUE(std::all_of(moved, moved + made[1].size, [](uint8_t b) { return b == 1; }));
  EXPECT_EQ(moved[made[1].size + 4999], 0);
  made[1].size += 5000;
  // Released out of order: a slab stays while one of its blocks lives.
  const int32_t slabs = MemHandleSlabCount();
  for (size_t i = 0; i < made.size(); i += 2) MemHandleRelease(made[i].h);
  EXPECT_EQ(MemHandleSlabCount(), slabs);
  EXPECT_EQ(MemHeapVerify(), 0);
  for (size_t i = 1; i < made.size(); i += 2) MemHandleRelease(made[i].h);
  EXPECT_EQ(MemHandleSlabCount(), 0);
  for (const MemHandle h : {large, perm, after}) MemHandleRelease(h);
  EXPECT_EQ(MemGetStats().liveHandles, 0);
  EXPECT_EQ(MemGetStats().handleBytes, 0);
  EXPECT_EQ(MemHeapVerify(), 0);
  EXPECT_EQ(MemoryError(), 0);
}

// A deferred release keeps a carved block readable, and its slab, until the deferral
// ends; failures injected in a scope meet every handle, as outside one.
TEST_F(MemoryTest, SlabHandlesHonourDeferralAndFailureInjection) {
  MemBeginHandleSlabs();
  const MemHandle h = MemNewHandle(40);
  auto* text = static_cast<char*>(MemHandleDref(h));
  std::strcpy(text, "carved");
  MemEndHandleSlabs();
  DeferMemoryDeletions();
  MemHandleRelease(h);
  EXPECT_FALSE(MemHandleValid(h));
  EXPECT_EQ(MemHandleSlabCount(), 1);
  EXPECT_STREQ(text, "carved");
  PerformMemoryDeletions();
  EXPECT_EQ(MemHandleSlabCount(), 0);

  MemSetTest(1);
  MemBeginHandleSlabs();
  MemSetFailure(2, 0.0);
  std::vector<MemHandle> made;
  for (int32_t i = 0; i < 4; ++i) made.push_back(MemNewHandle(64));
  MemEndHandleSlabs();
  MemSetTest(0);
  EXPECT_NE(made[0], 0u);
  EXPECT_NE(made[1], 0u);
  EXPECT_EQ(made[2], 0u) << "the third allocation fails inside a scope too";
  EXPECT_NE(made[3], 0u);
  EXPECT_EQ(MemoryError(), kSevFatal);
  // The first three met the countdown and are blocks of their own; the fourth came
  // after it ran out.
  EXPECT_EQ(MemHandleSlabCount(), 1);
  MemHandleRelease(made[3]);
  EXPECT_EQ(MemHandleSlabCount(), 0);
  MemHandleRelease(made[0]);
  MemHandleRelease(made[1]);
  EXPECT_EQ(MemoryError(), 0);
  EXPECT_EQ(MemGetStats().liveHandles, 0);
}

TEST_F(MemoryTest, HeapVerifyFindsOverrun) {
  auto* p = static_cast<uint8_t*>(MemNewPtr(8));
  EXPECT_EQ(MemHeapVerify(), 0);
  p[8] = 0;  // one past the end: inside our guard bytes
  EXPECT_NE(MemHeapVerify(), 0);
  EXPECT_EQ(MemoryError(), kSevFatal);
  p[8] = 0xA5;
  EXPECT_EQ(MemHeapVerify(), 0);
}

// The check a document read asks for runs only where it is turned on; the memory
// service's own check runs whenever asked.
TEST_F(MemoryTest, HeapChecksRunOnlyWhereTurnedOn) {
  const bool before = MemHeapChecksOn();
  auto* p = static_cast<uint8_t*>(MemNewPtr(8));
  p[8] = 0;  // damaged
  MemSetHeapChecks(false);
  EXPECT_EQ(MemHeapVerifyIfAsked(), 0);
  EXPECT_EQ(MemoryError(), 0) << "nothing posted when the check is off";
  MemSetHeapChecks(true);
  EXPECT_NE(MemHeapVerifyIfAsked(), 0);
  EXPECT_EQ(MemoryError(), kSevFatal);
  p[8] = 0xA5;
  EXPECT_EQ(MemHeapVerify(), 0);
  MemSetHeapChecks(before);
}

TEST_F(MemoryTest, ObjectPinsCount) {
  int object = 0;
  EXPECT_EQ(ObjLocked(&object), 0);
  ObjLock(&object);
  ObjLock(&object);
  EXPECT_EQ(ObjLocked(&object), 2);
  ObjUnlock(&object);
  ObjUnlock(&object);
  EXPECT_EQ(ObjLocked(&object), 0);
  ObjUnlock(&object);
  EXPECT_EQ(MemoryError(), kSevWarning);
}

// A few pins are kept apart from the rest: many objects pinned at once, released in
// another order and pinned again, keep each its own count, whichever place holds it.
TEST_F(MemoryTest, ManyObjectsPinnedAtOnceKeepTheirCounts) {
  int objects[12] = {};
  auto at = [&](int i) { return static_cast<const void*>(&objects[i]); };
  for (int i = 0; i < 12; ++i)
    for (int n = 0; n <= i % 3; ++n) ObjLock(at(i));
  for (int i = 0; i < 12; ++i) EXPECT_EQ(ObjLocked(at(i)), i % 3 + 1) << "object " << i;
  // The first ones go, which frees room where the later ones are not.
  for (int i = 0; i < 6; ++i)
    while (ObjLocked(at(i)) > 0) ObjUnlock(at(i));
  EXPECT_EQ(MemoryError(), 0);
  for (int i = 0; i < 12; ++i) ObjLock(at(i));
  for (int i = 0; i < 12; ++i) EXPECT_EQ(ObjLocked(at(i)), i < 6 ? 1 : i % 3 + 2) << "object " << i;
  for (int i = 11; i >= 0; --i)
    while (ObjLocked(at(i)) > 0) ObjUnlock(at(i));
  for (int i = 0; i < 12; ++i) EXPECT_EQ(ObjLocked(at(i)), 0) << "object " << i;
  EXPECT_EQ(MemoryError(), 0);
  ObjUnlock(at(3));
  EXPECT_EQ(MemoryError(), kSevWarning) << "an unpin of an object not pinned is reported";
  EXPECT_EQ(ObjLocked(nullptr), 0);
}

TEST_F(MemoryTest, PermanentAndGlobalBlocks) {
  MemHandle perm = MemNewPermHandle(208);
  MemHandle global = MemGlobalAlloc(0x42, 32);
  ASSERT_NE(perm, 0u);
  ASSERT_NE(global, 0u);
  EXPECT_EQ(MemHandleSize(perm), 208);
  EXPECT_EQ(static_cast<uint8_t*>(MemHandleDref(global))[31], 0);
  MemGlobalFree(global);
  EXPECT_FALSE(MemHandleValid(global));
}

}  // namespace
