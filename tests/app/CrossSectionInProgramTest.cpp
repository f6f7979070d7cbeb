// The cross-section words in the started program: two rectangles drawn side by side
// in the working plane, their axes given by script, make one surface whose second
// profile stands across the first at its height; one undo gives the document's bytes
// back and redo the built ones.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/Journal.h"
#include "curves/CCurve.h"
#include "curves/CurveData.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "surfaces/generated/CCrossSection.h"
#include "surfaces/generated/CurveSelectSets.h"
#include "tests/app/ScriptedProgramTest.h"
#include "tests/model/DocumentBytes.h"

namespace {

using CrossSectionInProgramTest = ScriptedProgramTest;

// Collects the objects directly under the root, in sibling order, and skips links of other
// classes. The test compares such lists from before and after a script to find what the script
// made.
std::vector<CGObj*> CrossSectionTopObjects(CGModel* model) {
  std::vector<CGObj*> objects;
  for (TNode* c = model->objectRoot->firstChild; IsNodeLink(c); c = c->next)
    if (auto* o = dynamic_cast<CGObj*>(c)) objects.push_back(o);
  return objects;
}

// Answers false when the curve yields no data, and lo and hi are then left unset. The Bezier data
// belongs to the caller; the inner block ends the lock before the data is released.
bool CrossSectionWorldBounds(CCurve* curve, double* lo, double* hi) {
  const MemHandle data = curve->ToBezierData();
  if (data == 0) return false;
  {
    const CurveDataLock lock(data);
    CurveDataBounds(*lock, lo, hi);
  }
  ReleaseCurveData(data);
  return true;
}

TEST_F(CrossSectionInProgramTest, TheWordBuildsOneUndoableStep) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  if (model == nullptr) return 1;
                  const std::vector<CGObj*> start = CrossSectionTopObjects(model);
                  // The script relies on its arrays starting at zero. The first rectangle spans
                  // (0,0) to (2,4), the second (8,0) to (12,8), so their middles lie at x = 1 and
                  // x = 10, where the axes are put later.
                  EXPECT_EQ(RunScript("real a[3]; real b[3]; long k;\n"
                                      "b[0] = 2; b[1] = 4; k = MakeRectangle(a, b, 0); AttachObj(k, 0);\n"
                                      "a[0] = 8; b[0] = 12; b[1] = 8; k = MakeRectangle(a, b, 0); AttachObj(k, 0);\n"),
                            0);
                  std::vector<CCurve*> curves;
                  for (CGObj* o : CrossSectionTopObjects(model))
                    if (auto* c = dynamic_cast<CCurve*>(o); c != nullptr && std::find(start.begin(), start.end(), o) == start.end())
                      curves.push_back(c);
                  EXPECT_EQ(curves.size(), 2u);
                  if (curves.size() != 2) return 2;
                  // The narrow one first.
                  double lo[3], hi[3];
                  // The low x is 0 for the narrow rectangle and 8 for the wide one, so 4 tells
                  // them apart whatever order the root lists them in.
                  if (!CrossSectionWorldBounds(curves[0], lo, hi)) return 4;
                  if (lo[0] > 4) std::swap(curves[0], curves[1]);
                  // The set is emptied first, and the order of adding counts: the first curve
                  // stays as the base profile and the second is the one stood across it.
                  InitCurveSelect();
                  AddCurveToSelectSet(kPickProfiles, curves[0]);
                  AddCurveToSelectSet(kPickProfiles, curves[1]);
                  // Taken after the drawing and selecting, so the undo below is measured against
                  // the cross-section script alone.
                  const std::string before = SaveDocumentBytes(model);
                  EXPECT_EQ(RunScript("real d[3]; real p[3]; d[1] = 1; p[0] = 1; SetXSecAxis(2, d, p);\n"
                                      "p[0] = 10; SetXSecAxis(3, d, p); MakeCrossSection();\n"),
                            0);
                  CCrossSection* surface = nullptr;
                  for (CGObj* o : CrossSectionTopObjects(model))
                    if (CCrossSection* s = AsCrossSection(o)) surface = s;
                  EXPECT_TRUE(surface != nullptr && surface->second != nullptr);
                  if (surface == nullptr || surface->second == nullptr) return 3;
                  // Across the first on its axis (y), as tall as the first, half as wide.
                  if (!CrossSectionWorldBounds(surface->second, lo, hi)) return 4;
                  // The wide profile is 4 by 8 and must match a height of 4, so it shrinks by half
                  // to 2 by 4. Turned across the first at x = 1, its width runs along z from -1 to
                  // 1.
                  const double wantLo[3] = {1, 0, -1}, wantHi[3] = {1, 4, 1};
                  for (int k = 0; k < 3; ++k) {
                    EXPECT_NEAR(lo[k], wantLo[k], 1e-9) << k;
                    EXPECT_NEAR(hi[k], wantHi[k], 1e-9) << k;
                  }
                  const std::string built = SaveDocumentBytes(model);
                  // Without this check an undo that did nothing would pass when the word had
                  // changed nothing. EXPECT_TRUE keeps a failure from printing two whole
                  // documents.
                  EXPECT_TRUE(built != before);
                  UndoStep(CurrentJournal());
                  const std::string undone = SaveDocumentBytes(model);
                  EXPECT_TRUE(undone == before) << "one undo takes the word back";
                  RedoStep(CurrentJournal());
                  EXPECT_TRUE(SaveDocumentBytes(model) == built) << "redo builds it again";
                  return 0;
                }),
            0);
}

}  // namespace
