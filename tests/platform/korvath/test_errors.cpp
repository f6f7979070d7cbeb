/*
 * Checks a store that keeps at most one error record per error class, from the moment it is posted
 * until the class is reset, reported or the service stops. Records go in through ErrSet, or
 * through ErrQSet with just a severity and a code; ErrGet reads them back, and InvokeErrHandler
 * passes them to a registered reporter. Beside the records there is a summary of whether anything
 * is pending, seen as errorWord in the shared global block and through ErrAnyPending, and the
 * tests hold it against the records. This state is global, so the service is started and stopped
 * around each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/korvath/Errors.h"
#include "platform/korvath/SharedGlobalBlock.h"

namespace {

class ErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override { ErrInit(1); }
  void TearDown() override { ErrQuit(); }
};

TEST_F(ErrorsTest, KeptAndClearedPerClass) {
  EXPECT_EQ(GetRealGlobalAddr()->errorWord, 0);
  // The first field is the severity, which ErrGet answers: 2 for this record and 3 for the next.
  const ErrRecord model{2, 6, 6, 128, "bad model", 0};
  const ErrRecord stream{3, 5, 1, 0, nullptr, 0};
  EXPECT_EQ(ErrSet(kErrModel, &model), 0);
  EXPECT_EQ(ErrSet(kErrStreamIO, &stream), 0);
  EXPECT_NE(GetRealGlobalAddr()->errorWord, 0);

  ErrRecord got;
  EXPECT_EQ(ErrGet(kErrModel, &got), 2);
  EXPECT_EQ(got.code, 6);
  EXPECT_EQ(got.flags, 128);
  EXPECT_STREQ(got.text, "bad model");
  EXPECT_EQ(ErrGet(kErrStreamIO), 3);
  EXPECT_EQ(ErrGet(kErrMemory), 0);

  ResetErrorHandler(kErrModel);
  EXPECT_EQ(ErrGet(kErrModel), 0);
  EXPECT_EQ(ErrGet(kErrStreamIO), 3) << "resetting one class leaves the others";
  EXPECT_NE(GetRealGlobalAddr()->errorWord, 0);
  ResetErrorHandler(kErrStreamIO);
  EXPECT_EQ(GetRealGlobalAddr()->errorWord, 0) << "the error word clears with the last class";
}

// Whether any class is pending follows every class alike, the first and the last, a
// repeated post and a reset of a class that holds nothing among them.
TEST_F(ErrorsTest, AnyPendingFollowsEachClass) {
  for (const int32_t first : {int32_t{1}, int32_t{kErrModel}, kErrClassCount - 1}) {
    for (const int32_t second : {int32_t{1}, int32_t{kErrStreamIO}, kErrClassCount - 1}) {
      if (first == second) continue;
      EXPECT_FALSE(ErrAnyPending());
      // Posting twice to one class must count as one pending class: with a plain count of posts, a
      // single reset of this class would not be enough.
      ErrQSet(first, kSevError, 1);
      ErrQSet(first, kSevFatal, 2);
      ErrQSet(second, kSevWarning, 3);
      EXPECT_TRUE(ErrAnyPending());
      ResetErrorHandler(first);
      EXPECT_TRUE(ErrAnyPending()) << first << " reset, " << second << " still pending";
      // This class is already empty. If the reset lowered a count again, the second class would be
      // lost from the summary while its record is still held.
      ResetErrorHandler(first);
      EXPECT_TRUE(ErrAnyPending());
      ResetErrorHandler(second);
      EXPECT_FALSE(ErrAnyPending()) << first << ", " << second;
    }
  }
  ErrQSet(kErrClassCount - 1, kSevError, 1);
  // TearDown stops the service once more, so ErrQuit has to bear being called twice in a row.
  ErrQuit();
  EXPECT_FALSE(ErrAnyPending()) << "stopping the service clears every class";
}

TEST_F(ErrorsTest, FirstErrorStaysUnlessAMoreSevereOneComes) {
  std::string text = "first";
  const ErrRecord first{2, 1, 1, 0, text.c_str(), 0};
  ErrSet(kErrTools, &first);
  text = "overwritten by the caller";  // the class keeps its own copy of the text
  // Equal severity, 2 against 2, does not replace the held record; the severity 3 further down
  // does, and takes its null text along.
  const ErrRecord second{2, 7, 7, 0, "second", 0};
  ErrSet(kErrTools, &second);
  ErrRecord got;
  ErrGet(kErrTools, &got);
  EXPECT_EQ(got.code, 1);
  EXPECT_STREQ(got.text, "first");
  const ErrRecord fatal{3, 9, 9, 0, nullptr, 0};
  ErrSet(kErrTools, &fatal);
  ErrGet(kErrTools, &got);
  EXPECT_EQ(got.code, 9);
  EXPECT_EQ(got.text, nullptr);
}

TEST_F(ErrorsTest, BadArgumentsAreRefused) {
  EXPECT_NE(ErrSet(kErrModel, nullptr), 0);
  EXPECT_EQ(ErrGet(kErrModel), kSevError) << "a null record still raises the error";
  const ErrRecord record{2, 1, 1, 0, nullptr, 0};
  // Valid classes run from 1 to kErrClassCount - 1, so these lie just outside both ends and far
  // beyond.
  for (int32_t bad : {0, -1, kErrClassCount, 1000}) {
    EXPECT_NE(ErrSet(bad, &record), 0) << bad;
    EXPECT_NE(ErrQSet(bad, 2, 1), 0) << bad;
    EXPECT_EQ(ErrGet(bad), 0) << bad;
    ResetErrorHandler(bad);
    EXPECT_NE(ErrNewHandler(bad), 0) << bad;
  }
  EXPECT_EQ(ErrNewHandler(kErrScript), 0);
}

TEST_F(ErrorsTest, QueuedReportCarriesItsStringId) {
  ErrQSet(kErrCatalog, 2, 1270);
  ErrRecord got;
  EXPECT_EQ(ErrGet(kErrCatalog, &got), 2);
  EXPECT_EQ(got.code, 1270);
}

struct Reported {
  std::vector<std::pair<int32_t, int32_t>> seen;  // class, code
  bool accept = true;
};

// The context is the pointer given to ErrSetReporter, and the answer decides the record's fate:
// true clears the class, false leaves it pending.
bool Recorder(int32_t errClass, const ErrRecord& record, void* context) {
  auto* r = static_cast<Reported*>(context);
  r->seen.emplace_back(errClass, record.code);
  return r->accept;
}

TEST_F(ErrorsTest, InvokeReportsLowestClassFirstAndClears) {
  Reported reported;
  ErrSetReporter(Recorder, &reported);
  const ErrRecord a{2, 11, 11, 0, nullptr, 0};
  const ErrRecord b{3, 3, 3, 0, nullptr, 0};
  // Posted in the opposite order to the expected reports, so the order seen comes from the class
  // numbers.
  ErrSet(kErrModel, &a);
  ErrSet(kErrMemory, &b);
  InvokeErrHandler();
  ASSERT_EQ(reported.seen.size(), 2u);
  EXPECT_EQ(reported.seen[0], std::make_pair(int32_t{kErrMemory}, 3));
  EXPECT_EQ(reported.seen[1], std::make_pair(int32_t{kErrModel}, 11));
  EXPECT_FALSE(ErrAnyPending());
  EXPECT_EQ(GetRealGlobalAddr()->errorWord, 0);

  // A reporter that declines leaves the error pending, which stops the main loop.
  reported.accept = false;
  ErrSet(kErrModel, &a);
  InvokeErrHandler();
  EXPECT_EQ(ErrGet(kErrModel), 2);
  EXPECT_NE(GetRealGlobalAddr()->errorWord, 0);
  // The reporter holds a pointer to a local of this test, so it must be taken out before that
  // local goes.
  ErrSetReporter(nullptr, nullptr);
}

TEST_F(ErrorsTest, DescribeNamesClassCodeAndText) {
  const ErrRecord record{2, 35, 35, 128, "renderer missing", 0};
  EXPECT_EQ(ErrDescribe(kErrModel, record), "Error class 11, severity 2, code 35/35: renderer missing");
}

}  // namespace
