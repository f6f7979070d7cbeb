// The outline list model and the score's rows: expanding and collapsing runs of
// deeper rows, finding shown rows, scrolling by rows, the row texts the hierarchy
// list parses, the object-type filter's effect on the rows' kinds, and the score's
// visible time range as it scrolls.
#include <string>
#include <vector>

#include "../app/UITestSupport.h"
#include "core/NamedObject.h"
#include "ui/CFilter.h"
#include "ui/COutlineList.h"
#include "ui/EScore.h"
#include "ui/HierRow.h"
#include "ui/ScoreRows.h"

namespace uitest {
namespace {

class OutlineListTest : public UIFixture {
 protected:
  void TearDown() override {
    // The outline goes before the objects, because its rows can point at them.
    if (outline != nullptr) PtrListDeleteAll(outline);
    for (NamedObject* o : objects) o->Delete();
    UIFixture::TearDown();
  }
  // Rows named A, B, C ... at the depths given; a row with deeper rows after it
  // starts collapsed, and only rows at depth 0 are shown.
  void Make(const std::vector<int32_t>& depths) {
    outline = NewOutline(-1);
    for (size_t i = 0; i < depths.size(); ++i) {
      HierObjRow* row = NewHierObjRow();
      row->SetName(std::string(1, static_cast<char>('A' + i)).c_str());
      row->depth = depths[i];
      // A row is a parent when the very next row is deeper. Depths 0 1 2 3 1 0 make rows 1 to 3
      // collapsed parents and rows 4 to 6 leaves; a last row is a leaf in any case.
      const bool parent = i + 1 < depths.size() && depths[i + 1] > depths[i];
      row->kind = parent ? kRowCollapsed : kRowLeaf;
      row->shown = depths[i] == 0 ? 1 : 0;
      outline->AppendRow(row);
    }
  }
  std::string Shown() const {
    std::string names;
    // Rows are numbered from 1, and the null that RowAt gives past the end stops the loop.
    for (int32_t i = 1; HierRow* r = outline->RowAt(i); ++i)
      if (r->shown != 0) names += r->GetNameText();
    return names;
  }
  NamedObject* Object(const char* name) {
    auto* o = CObject::New<NamedObject>();
    o->InitName();
    o->SetName(name);
    // The fixture keeps the object and deletes it in TearDown, so tests must not delete it
    // themselves.
    objects.push_back(o);
    return o;
  }
  COutlineList* outline = nullptr;
  std::vector<NamedObject*> objects;
};

// The first five steps call the outline's methods; kOpFilterOut sets the row's flag directly,
// standing in for a filter run.
enum OutlineOp { kOpExpand, kOpExpandAll, kOpCollapse, kOpCollapseAll, kOpToggle, kOpFilterOut };

// Expanding a row shows its children, and goes deeper only below children that are themselves
// expanded. Expand(1) alone gives ABEF, since B is still collapsed over C. After ExpandAll(1), a
// Collapse(1) hides the run but leaves B and C marked expanded, so Expand(1) brings back ABCDEF;
// CollapseAll(1) closes them too, and the same step then gives only ABEF.
TEST_F(OutlineListTest, ExpandingAndCollapsingShowEachRunByItsOwnRowsState) {
  // A(0) B(1) C(2) D(3) E(1) F(0): A, B and C have deeper rows.
  struct Step {
    OutlineOp op;
    int32_t row;
  };
  const struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* shown;
  } cases[] = {
      {"start", {}, "AF"},
      {"a collapsed child shows, its children do not", {{kOpExpand, 1}}, "ABEF"},
      {"one level more", {{kOpExpand, 1}, {kOpExpand, 2}}, "ABCEF"},
      {"the whole subtree", {{kOpExpandAll, 1}}, "ABCDEF"},
      {"collapsing hides every descendant", {{kOpExpandAll, 1}, {kOpCollapse, 1}}, "AF"},
      {"expanding again keeps the children's expansion", {{kOpExpandAll, 1}, {kOpCollapse, 1}, {kOpExpand, 1}}, "ABCDEF"},
      {"collapse all closes the children too", {{kOpExpandAll, 1}, {kOpCollapseAll, 1}, {kOpExpand, 1}}, "ABEF"},
      {"a leaf does not toggle", {{kOpToggle, 6}}, "AF"},
      {"toggling twice", {{kOpToggle, 1}, {kOpToggle, 1}}, "AF"},
      {"a row the filter rejected stays hidden", {{kOpFilterOut, 5}, {kOpExpandAll, 1}}, "ABCDF"},
      {"expanding a hidden row shows nothing", {{kOpExpand, 2}}, "AF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new outline, as the steps change the rows' state. The last one is
    // left to TearDown.
    if (outline != nullptr) PtrListDeleteAll(outline);
    Make({0, 1, 2, 3, 1, 0});
    for (const Step& s : c.steps) {
      switch (s.op) {
        case kOpExpand: outline->Expand(s.row); break;
        case kOpExpandAll: outline->ExpandAll(s.row); break;
        case kOpCollapse: outline->Collapse(s.row); break;
        case kOpCollapseAll: outline->CollapseAll(s.row); break;
        case kOpToggle: outline->ToggleExpansion(s.row); break;
        case kOpFilterOut: outline->RowAt(s.row)->filteredOut = 1; break;
      }
    }
    EXPECT_EQ(Shown(), c.shown);
  }
}

// Row 3 (C) lies in the run of row 2 (B), so collapsing B hides it and it can't stay current. Row
// 6 (F) is at depth 0, outside the run of row 1, and stays current when A collapses.
TEST_F(OutlineListTest, CollapsingTheRunOfTheCurrentRowClearsIt) {
  Make({0, 1, 2, 3, 1, 0});
  outline->ExpandAll(1);
  outline->current = outline->RowAt(3);
  outline->Collapse(6);  // a leaf: nothing happens
  EXPECT_EQ(outline->current, outline->RowAt(3));
  outline->Collapse(2);
  EXPECT_EQ(outline->current, nullptr);
  outline->current = outline->RowAt(6);
  outline->Collapse(1);
  EXPECT_EQ(outline->current, outline->RowAt(6));
}

TEST_F(OutlineListTest, ShownRowsAreFoundByPositionAndCounted) {
  Make({0, 1, 2, 3, 1, 0});
  outline->Expand(1);  // shown: A B E F (list indices 1 2 5 6)
  EXPECT_EQ(outline->MaxDepth(), 3);
  // Descendants are counted whether shown or not: A has B to E, four rows, though C and D are
  // hidden here. The count for B stops at E, which is no deeper than B.
  EXPECT_EQ(outline->CountDescendants(1), 4);
  EXPECT_EQ(outline->CountDescendants(2), 2);
  EXPECT_EQ(outline->CountDescendants(6), 0);
  const struct {
    int32_t n;
    // The count starts at 1; 0 and a number beyond the four shown rows both give index 0. The
    // third shown row is E at index 5, because the hidden rows 3 and 4 are skipped.
    int32_t index;  // of the n-th shown row, 0 when none
  } nth[] = {{0, 0}, {1, 1}, {2, 2}, {3, 5}, {4, 6}, {5, 0}};
  for (const auto& c : nth) EXPECT_EQ(outline->IndexOfNthShown(c.n), c.index) << c.n;
  const struct {
    int32_t i;
    // Both counts include row i itself if it is shown. Row 5 (E) is the third shown row and has F
    // after it, giving 3 and 2, so E is in both. The hidden row 3 is in neither, giving 2 and 2.
    // Index 7 is past the end: all four rows lie before it and none from it on.
    int32_t upTo, from;
  } counts[] = {{1, 1, 4}, {3, 2, 2}, {5, 3, 2}, {6, 4, 1}, {7, 4, 0}};
  for (const auto& c : counts) {
    EXPECT_EQ(outline->CountShownUpTo(c.i), c.upTo) << c.i;
    EXPECT_EQ(outline->CountShownFrom(c.i), c.from) << c.i;
  }
  // With B on top, B is the first row from the top and E the second. A fourth doesn't exist, as
  // only B, E and F remain.
  outline->SetTopRow(2);
  EXPECT_EQ(outline->IndexOfNthShownFromTop(1), 2);
  EXPECT_EQ(outline->IndexOfNthShownFromTop(2), 5);
  EXPECT_EQ(outline->IndexOfNthShownFromTop(4), 0);
  // GetNthShown counts from the start of the list and not from the top row, so the third is still
  // E.
  EXPECT_EQ(outline->GetNthShown(3), outline->RowAt(5));
}

// The steps run on one outline, each from the top row the last one left. With 30 rows and a page
// of 10 the last top row is 30 - 10 + 1 = 21, where paging and stepping forward stop and report no
// move. A page back from 10 stops at 1. The thumb maps its fraction onto the 20 possible steps:
// 0.5 gives 1 + 10 = 11.
TEST_F(OutlineListTest, RowsScrollByPagesAndLinesWithinTheShownRows) {
  Make(std::vector<int32_t>(30, 0));
  const struct {
    int32_t kind;
    double fraction;
    int32_t top;
    bool moved;
  } steps[] = {
      {kScrollKindPageForward, 0, 11, true}, {kScrollKindPageForward, 0, 21, true},
      {kScrollKindPageForward, 0, 21, false}, {kScrollKindLineForward, 0, 21, false},
      {kScrollKindLineBack, 0, 20, true},    {kScrollKindPageBack, 0, 10, true},
      {kScrollKindPageBack, 0, 1, true},     {kScrollKindLineBack, 0, 1, false},
      {kScrollKindThumb, 0.5, 11, true},     {kScrollKindThumb, 1.0, 21, true},
      {9, 0, 21, false},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.kind);
    EXPECT_EQ(outline->ScrollVertical(10, s.kind, s.fraction), s.moved);
    EXPECT_EQ(outline->GetTopRow(), s.top);
  }
  // Across: a page of 100 on rows 300 wide.
  outline->SetWidth(300);
  // Offsets also start at 1. A line moves by 10, from 1 to 11; a page moves by 100 to 111, and the
  // next one stops at 300 - 100 + 1 = 201. Going back, 201 passes 101 and ends at 1.
  EXPECT_TRUE(outline->ScrollHorizontal(100, kScrollKindLineForward, 0));
  EXPECT_EQ(outline->GetHorizontalOffset(), 11);
  EXPECT_TRUE(outline->ScrollHorizontal(100, kScrollKindPageForward, 0));
  EXPECT_TRUE(outline->ScrollHorizontal(100, kScrollKindPageForward, 0));
  EXPECT_EQ(outline->GetHorizontalOffset(), 201);
  EXPECT_FALSE(outline->ScrollHorizontal(100, kScrollKindPageForward, 0));
  EXPECT_TRUE(outline->ScrollHorizontal(100, kScrollKindPageBack, 0));
  EXPECT_TRUE(outline->ScrollHorizontal(100, kScrollKindPageBack, 0));
  EXPECT_EQ(outline->GetHorizontalOffset(), 1);
}

// A text is one mark character, the depth in four digits with leading zeros, then the object's
// name. An index of -1 adds nothing, while 3 is appended after a blank.
TEST_F(OutlineListTest, RowTextsCarryTheExpansionMarkAndTheDepth) {
  NamedObject* box = Object("Box");
  const struct {
    int32_t kind, depth, index;
    const char* text;
  } cases[] = {
      {kRowCollapsed, 2, -1, "+0002Box"},
      {kRowExpanded, 0, -1, "-0000Box"},
      {kRowLeaf, 13, -1, " 0013Box"},
      {kRowLeaf, 1, 3, " 0001Box 3"},
  };
  for (const auto& c : cases) {
    HierObjRow* row = NewHierObjRow();
    row->object = box;
    row->kind = c.kind;
    row->depth = c.depth;
    row->index = c.index;
    char text[300] = "";
    FormatScoreRowText(row, text, sizeof text);
    EXPECT_STREQ(text, c.text);
    // This row never joins an outline, so it is deleted here; the object it points at stays with
    // the fixture.
    row->Delete();
  }
}

// Passes objects and every attribute but the one it rejects.
class RejectingFilter : public CFilter {
 public:
  int32_t FilterAccepts(const DDNode*, const int32_t* key) const override {
    // The null test has to come first, since key[1] is read only when there is a key. A key is
    // rejected by its second number alone.
    return key == nullptr || key[1] != rejected ? 1 : 0;
  }
  int32_t rejected = 0;
};

// Both of Box's attribute rows carry the rejected id 7, so Box has nothing left to expand and
// becomes a leaf, though it stays shown itself. Ball's attribute has id 8, passes, and leaves Ball
// expanded with the row below it shown.
TEST_F(OutlineListTest, AnObjectWhoseAttributesAreAllFilteredOutBecomesALeaf) {
  NamedObject* box = Object("Box");
  NamedObject* ball = Object("Ball");
  outline = NewOutline(-1);
  const struct {
    NamedObject* object;
    int32_t depth, id;
  } rows[] = {{box, 0, 0}, {box, 1, 7}, {box, 1, 7}, {ball, 0, 0}, {ball, 1, 8}};
  for (const auto& r : rows) {
    HierObjRow* row = NewHierObjRow();
    row->object = r.object;
    row->depth = r.depth;
    row->filterable = 1;
    // Rows for the objects themselves have id 0 and get 0 in both numbers; attribute rows get 15
    // and their id.
    row->attribute[0] = r.id != 0 ? 15 : 0;
    row->attribute[1] = r.id;
    outline->AppendRow(row);
  }
  auto* filter = CObject::New<RejectingFilter>();
  filter->rejected = 7;
  // Row 2 is one of those about to be rejected, so the filter has a current row to clear.
  outline->current = outline->RowAt(2);
  ApplyScoreRowFilter(outline, filter);
  EXPECT_EQ(outline->RowAt(1)->kind, kRowLeaf);
  EXPECT_EQ(outline->RowAt(1)->shown, 1);
  EXPECT_EQ(outline->RowAt(2)->shown, 0);
  EXPECT_EQ(outline->RowAt(2)->filteredOut, 1);
  EXPECT_EQ(outline->current, nullptr) << "a filtered-out current row is current no more";
  EXPECT_EQ(outline->RowAt(4)->kind, kRowExpanded);
  EXPECT_EQ(outline->RowAt(5)->shown, 1);
  // Expanding the leaf's parent again never shows what the filter rejected.
  outline->RowAt(1)->kind = kRowCollapsed;
  outline->Expand(1);
  EXPECT_EQ(outline->RowAt(2)->shown, 0);
  filter->Delete();
}

// Scrolling moves start and end together, so the length of the range is kept. A line back from
// 0.05 is cut off at 0 and the end becomes 1.0. The latest time limits the start and not the end:
// a page forward from 9.5 stops at 10.0 with the end at 11.0. The thumb sets the start to the
// fraction of the latest time, 0.5 * 10 = 5.
TEST_F(OutlineListTest, TheVisibleTimeRangeScrollsInTenthsAndStopsAtZero) {
  const struct {
    const char* name;
    int32_t kind;
    double fraction, latest, start, end;
    double toStart, toEnd;
    bool moved;
  } cases[] = {
      {"a line back from near 0 stops at 0", kScrollKindLineBack, 0, 10, 0.05, 1.05, 0.0, 1.0, true},
      {"a line forward is a fifth", kScrollKindLineForward, 0, 10, 0.0, 1.0, 0.2, 1.2, true},
      {"a page forward stops at the latest time", kScrollKindPageForward, 0, 10, 9.5, 10.5, 10.0, 11.0, true},
      {"a page back to 0", kScrollKindPageBack, 0, 10, 0.5, 1.5, 0.0, 1.0, true},
      {"the thumb at the left end", kScrollKindThumb, 0, 10, 3.0, 5.0, 0.0, 2.0, true},
      {"the thumb half way", kScrollKindThumb, 0.5, 10, 0.0, 1.0, 5.0, 6.0, true},
      {"an unknown kind", 9, 0, 10, 2.0, 3.0, 2.0, 3.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The range is changed in place through the pointers, so each case works on copies.
    double s = c.start, e = c.end;
    EXPECT_EQ(ScrollScoreRange(c.kind, c.fraction, c.latest, &s, &e), c.moved);
    EXPECT_NEAR(s, c.toStart, 1e-12);
    EXPECT_NEAR(e, c.toEnd, 1e-12);
  }
  EXPECT_NEAR(ScoreZoomLength(3, 30), 50.0 / 30.0, 1e-12);
  EXPECT_DOUBLE_EQ(ScoreZoomLength(5, 30), 10.0);
  EXPECT_DOUBLE_EQ(ScoreZoomLength(11, 30), 0.0);
  // The refresh bits depend on the number passed: 3 asks for none, and -1 gives the widest set
  // here, which contains all the bits given for 4.
  EXPECT_EQ(ScoreRefreshBits(4), 0x133);
  EXPECT_EQ(ScoreRefreshBits(-1), 0x1FF7);
  EXPECT_EQ(ScoreRefreshBits(3), 0);
}

}  // namespace
}  // namespace uitest
