// The remembered cast answers as dynamic_cast does, also for a target that is not
// the complete object's first base and for objects of a type seen before.
#include <gtest/gtest.h>

#include <type_traits>
#include <utility>
#include <vector>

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

// Many kinds, every other one of them the target: more kinds than the remembered
// answers have places, so kinds share places and push each other out; each one is
// still answered as dynamic_cast answers it, in any order.
template <int N>
struct CastKind : std::conditional_t<N % 2 == 0, CastMiddle, CastUnrelated> {};

template <int... N>
std::vector<CastBase*> MakeKinds(std::integer_sequence<int, N...>) {
  return {static_cast<CastBase*>(new CastKind<N>)...};
}

TEST(CachedCastTest, KindsSharingAPlaceAreEachAnsweredForThemselves) {
  const std::vector<CastBase*> kinds = MakeKinds(std::make_integer_sequence<int, 160>{});
  for (int round = 0; round < 3; ++round)
    for (size_t k = 0; k < kinds.size(); ++k) {
      CastBase* node = kinds[round == 1 ? kinds.size() - 1 - k : (k * 7) % kinds.size()];
      ASSERT_EQ(CachedDynamicCast<CastMiddle>(node), dynamic_cast<CastMiddle*>(node)) << round << " " << k;
    }
  for (CastBase* node : kinds) delete node;
}

}  // namespace
