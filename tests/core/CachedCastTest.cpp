// The remembered cast answers as dynamic_cast does, also for a target that is not
// the complete object's first base and for objects of a type seen before.
#include <gtest/gtest.h>

#include "core/CachedCast.h"

namespace {

struct CastBase {
  virtual ~CastBase() = default;
  int base = 1;
};
struct CastOther {
  virtual ~CastOther() = default;
  double other = 2;
};
struct CastMiddle : CastBase {
  int middle = 3;
};
// The target lies after another base in this one.
struct CastLeaf : CastOther, CastMiddle {
  int leaf = 4;
};
struct CastUnrelated : CastBase {};

TEST(CachedCastTest, AnswersAsDynamicCastForEveryKindAndAgain) {
  CastMiddle middle;
  CastLeaf leafA, leafB;
  CastUnrelated unrelated;
  CastBase* nodes[] = {&middle, static_cast<CastMiddle*>(&leafA), &unrelated, static_cast<CastMiddle*>(&leafB)};
  for (int round = 0; round < 2; ++round)
    for (CastBase* node : nodes) {
      EXPECT_EQ(CachedDynamicCast<CastMiddle>(node), dynamic_cast<CastMiddle*>(node));
      EXPECT_EQ(CachedDynamicCast<CastLeaf>(node), dynamic_cast<CastLeaf*>(node));
      EXPECT_EQ(CachedDynamicCast<CastOther>(node), dynamic_cast<CastOther*>(node));
    }
  EXPECT_EQ(CachedDynamicCast<CastLeaf>(static_cast<CastBase*>(nullptr)), nullptr);
}

}  // namespace
