#pragma once
// A clean common library for every test, and a leak check at its end: objects and
// handles still alive when a test ends are a fault of the code under test.

#include <new>
#include <utility>

#include <gtest/gtest.h>

#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/SharedGlobalBlock.h"

// Ends the object and makes a new one of the same class in its very block, as an
// allocator that hands a freed address out again does. T's destructor must be public.
template <class T, class... Args>
T* RemakeInPlace(T* object, Args&&... args) {
  object->~T();
  return ::new (static_cast<void*>(object)) T(std::forward<Args>(args)...);
}

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemInit();
    ErrInit();
    ResetObjectRegistry();
    ResetRealGlobalBlock();
  }
  void TearDown() override {
    MemSetTest(0);
    MemStats stats = MemGetStats();
    EXPECT_EQ(stats.livePtrs, 0) << "objects left alive";
    EXPECT_EQ(stats.liveHandles, 0) << "handles left alive";
    ErrQuit();
    MemQuit();
  }
};
