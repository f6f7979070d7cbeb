/*
 * Checks which types may lie under which, first by tag and then by position in the row of a
 * parent. Positions count from 0 and end at kTagEnd, which is also the answer for a parent that
 * may hold nothing.
 */
#include <gtest/gtest.h>

#include "core/ContainmentTable.h"
#include "LinkTestSupport.h"

namespace {

class ContainmentTableTest : public LinkFixture {};

TEST_F(ContainmentTableTest, APartOfTheTableAnswersByTheParentsOwnType) {
  const struct {
    const char* parent;
    const char* child;
    bool allowed;
  } cases[] = {
      {"OBJT", "LINE", true},  {"OBJT", "VIEW", false}, {"OBJT", "GEOV", true},  {"GEOV", "GEOV", false},
      {"LINE", "LINE", true},  {"VIEW", "LINE", false}, {"LGTG", "LLIT", true},  {"LGTG", "LGHT", true},
      {"LLIT", "LGHT", false}, {"VGRP", "CAMR", true},  {"APPL", "DDEN", true},  {"DDEN", "DENU", true},
      {"DREL", "DDEN", false}, {"CURV", "LINE", false}, // no inheritance: CURV has no row of its own
      {"XSEC", "STRM", true},  {"MODL", "MATR", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.parent) + " > " + c.child);
    // The parent's own row decides. OBJT takes a LINE, yet CURV does not, and LGTG takes a LGHT
    // while LLIT, itself allowed in LGTG, does not.
    EXPECT_EQ(TypeCanContain(SignatureToTag(c.parent), SignatureToTag(c.child)), c.allowed);
  }
  EXPECT_FALSE(TypeCanContain(MakeTag("OBJT"), 0));
}

TEST_F(ContainmentTableTest, PositionQueriesFollowTheRowOrder) {
  TestLink* model = Make("MODL");
  TestLink* view = Make("VIEW");
  TestLink* axis = Make("AXIS");
  EXPECT_EQ(FirstAllowedChildType(model), MakeTag("OBJT"));
  EXPECT_EQ(NthAllowedChildType(model, 4), MakeTag("MATG"));
  // The row of MODL has five entries, at positions 0 to 4, so 5 is the first position past its
  // end.
  EXPECT_EQ(NthAllowedChildType(model, 5), kTagEnd);
  EXPECT_EQ(FirstAllowedChildType(view), kTagEnd);
  EXPECT_EQ(NthAllowedChildType(view, 0), kTagEnd);
  EXPECT_EQ(NthAllowedChildType(axis, 22), MakeTag("GEOV"));
  // Here 22 is the last position and 23 is past the end.
  EXPECT_EQ(NthAllowedChildType(axis, 23), kTagEnd);
  EXPECT_TRUE(CanContainType(model, MakeTag("VGRP")));
  EXPECT_FALSE(CanContainType(nullptr, MakeTag("VGRP")));
  // The particle and implicit rows list LATH twice; positions count both.
  const TypeTag* implicit = ContainmentRow(MakeTag("IMPS"));
  ASSERT_NE(implicit, nullptr);
  EXPECT_EQ(implicit[0], MakeTag("LATH"));
  EXPECT_EQ(implicit[4], MakeTag("LATH"));
  // The row is ended by kTagEnd, so a walk along it needs no separate length.
  EXPECT_EQ(implicit[24], kTagEnd);
  model->DeleteTree();
  view->DeleteTree();
  axis->DeleteTree();
}

}  // namespace
