#pragma once
// Shared set-up of the curve tests: a clean common library per test, curve data
// built from point lists, and a check that every handle a test made was released.

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "curves/CurveData.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Stream.h"

class CurveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemInit();
    ErrInit();
    InitFpoint();
    InitStream();
  }
  void TearDown() override {
    MemSetTest(0);
    for (MemHandle h : owned_) ReleaseCurveData(h);
    QuitStream();
    EXPECT_EQ(MemHeapVerify(), 0) << "a curve operation wrote past its block";
    EXPECT_EQ(MemGetStats().liveHandles, 0) << "a curve operation leaked a handle";
    MemQuit();
    ErrQuit();
  }

  // Curve data of the given degree and dimension through the points (flattened k
  // reals each), released at the end of the test.
  MemHandle Make(int32_t degree, int32_t dimension, std::initializer_list<double> reals, bool rational = false) {
    return Make(degree, dimension, std::vector<double>(reals), rational);
  }
  MemHandle Make(int32_t degree, int32_t dimension, const std::vector<double>& reals, bool rational = false) {
    const int32_t n = static_cast<int32_t>(reals.size()) / dimension;
    const MemHandle h = MemNewHandle(CurveDataSize(n, dimension));
    const CurveData rec(MemHandleLock(h));
    rec.SetDegree(degree);
    rec.SetDimension(dimension);
    rec.SetCount(n);
    rec.SetRational(rational ? 1 : 0);
    for (size_t i = 0; i < reals.size(); ++i) rec.Points()[i] = reals[i];
    MemHandleUnlock(h);
    owned_.push_back(h);
    return h;
  }
  // Takes a handle made elsewhere into the test's care.
  MemHandle Own(MemHandle h) {
    if (h) owned_.push_back(h);
    return h;
  }
  // Forgets a handle the test released itself.
  void Disown(MemHandle h) { std::erase(owned_, h); }

  // Address of the record (no lock: the stand-in never moves a block until resized).
  static CurveData Rec(MemHandle h) { return CurveData(MemHandleDref(h)); }

  static std::vector<double> Corners(MemHandle h) {
    const CurveData rec = Rec(h);
    std::vector<double> out;
    for (int32_t i = 0; i < rec.CornerCount(); ++i) out.push_back(CornerParamAt(rec, i));
    return out;
  }

  static int32_t ToolError() {
    ErrRecord r;
    return ErrGet(13, &r) ? r.code : 0;
  }

 private:
  std::vector<MemHandle> owned_;
};
