/*
 * Checks a growable array of one-byte elements by way of strings: a test appends the characters of
 * a text, changes the array and compares its elements, read in order, with the expected text.
 * Insertion, removal, growing and shrinking capacity, a growth refused for lack of memory and
 * cloning are covered. Each test releases its arrays with Delete.
 */
#include <string>

#include <gtest/gtest.h>

#include "core/GrowArray.h"
#include "CoreTestSupport.h"

namespace {

class GrowArrayTest : public CoreTest {
 protected:
  // Fits only arrays with one-byte elements, since each element is read as a single char.
  static std::string Text(const GrowArray* array) {
    std::string s;
    for (int32_t i = 0; i < array->count; ++i) s += *static_cast<const char*>(ArrayElementPtr(array, i));
    return s;
  }
  static GrowArray* Of(const char* text, int32_t step = 2) {
    GrowArray* array = NewGrowArray(1, step);
    for (const char* c = text; *c; ++c) EXPECT_EQ(ArrayAppend(array, c), 1);
    return array;
  }
};

// Removal fills the hole with the last element, so ABC without A is CB, not BC; an index outside
// the elements removes nothing. Insertion keeps the order and clamps the index: -4 inserts in
// front, 9 appends.
TEST_F(GrowArrayTest, InsertAndRemoveKeepTheirRules) {
  const struct {
    const char* start;
    char op;  // 'i' insert, 'r' remove
    int32_t index;
    const char* expected;
  } cases[] = {
      {"ABC", 'r', 0, "CB"},  {"ABC", 'r', 2, "AB"}, {"ABC", 'r', 3, "ABC"}, {"ABC", 'r', -1, "ABC"},
      {"ABC", 'i', 0, "xABC"}, {"ABC", 'i', -4, "xABC"}, {"ABC", 'i', 1, "AxBC"}, {"ABC", 'i', 9, "ABCx"},
      {"", 'i', 0, "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + c.op + std::to_string(c.index));
    GrowArray* array = Of(c.start);
    const char x = 'x';
    if (c.op == 'i') {
      EXPECT_EQ(ArrayInsert(array, c.index, &x), 1);
    } else {
      ArrayRemove(array, c.index);
    }
    EXPECT_EQ(Text(array), c.expected);
    EXPECT_GE(array->capacity, array->count);
    array->Delete();
  }
}

TEST_F(GrowArrayTest, RemovalGivesMemoryBack) {
  GrowArray* array = Of("ABCDEFGHIJ", 2);
  EXPECT_EQ(array->capacity, 10);
  ArrayRemove(array, 0);
  ArrayRemove(array, 0);
  ArrayRemove(array, 0);
  EXPECT_EQ(array->count, 7);
  // Half the step stays spare after shrinking: 1 + 7 = 8.
  EXPECT_EQ(array->capacity, 2 / 2 + 7);
  EXPECT_EQ(MemHandleSize(array->elements), 8);
  array->Delete();
}

TEST_F(GrowArrayTest, GrowAddsZeroedRoomAndResetEmpties) {
  GrowArray* array = Of("AB", 2);
  EXPECT_EQ(ArrayGrow(array, 3), 1);
  EXPECT_EQ(array->capacity, 5);
  EXPECT_EQ(array->count, 2);
  const auto* bytes = static_cast<const char*>(MemHandleDref(array->elements));
  for (int i = 2; i < 5; ++i) EXPECT_EQ(bytes[i], 0);
  // Locked on purpose, so that the reset has a lock to release.
  MemHandleLock(array->elements);
  ArrayReset(array);
  EXPECT_EQ(array->count, 0);
  EXPECT_EQ(array->capacity, 2);
  EXPECT_EQ(MemLocked(array->elements), 0);
  array->Delete();
}

TEST_F(GrowArrayTest, AFailedGrowthKeepsTheElements) {
  GrowArray* array = Of("ABCD", 2);
  MemSetTest(1);
  MemSetFailure(0, 0);
  const char x = 'x';
  // Four elements at step 2 fill the capacity, so this append has to allocate.
  EXPECT_EQ(ArrayAppend(array, &x), 0);
  MemSetFailure(-1, 0);
  EXPECT_NE(ErrGet(1), 0) << "the memory error stays pending";
  ResetErrorHandler(1);
  EXPECT_EQ(Text(array), "ABCD");
  EXPECT_NE(array->elements, 0u);
  EXPECT_EQ(ArrayAppend(array, &x), 1);
  EXPECT_EQ(Text(array), "ABCDx");
  array->Delete();
}

TEST_F(GrowArrayTest, ACloneHasItsOwnElements) {
  GrowArray* array = Of("AB");
  auto* copy = static_cast<GrowArray*>(array->Clone());
  ASSERT_NE(copy, nullptr);
  ArrayRemove(array, 0);
  EXPECT_EQ(Text(copy), "AB");
  copy->Delete();
  array->Delete();
}

}  // namespace
