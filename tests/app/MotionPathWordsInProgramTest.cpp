// The motion-path words in the started program: a keyed line's path shown, hidden and
// copied as a profile, its speed plotted, and a curve made into its position track,
// each with undo to the same document.
#include <algorithm>
#include <string>
#include <vector>

#include "anim/Behaviour.h"
#include "anim/CoordTrack.h"
#include "anim/MotionPaths.h"
#include "core/Journal.h"
#include "curves/CBezier.h"
#include "curves/CPolyline.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "tests/app/ScriptedProgramTest.h"
#include "tests/model/DocumentBytes.h"

namespace {

using MotionPathWordsInProgramTest = ScriptedProgramTest;

std::vector<CGObj*> MotionTopObjects(CGModel* model) {
  std::vector<CGObj*> out;
  for (TNode* c = model->objectRoot->firstChild; IsNodeLink(c); c = c->next)
    if (auto* o = dynamic_cast<CGObj*>(c)) out.push_back(o);
  return out;
}

// The one top object that is not among the earlier ones; null when none or several.
CGObj* NewTopObject(CGModel* model, const std::vector<CGObj*>& earlier) {
  CGObj* found = nullptr;
  for (CGObj* o : MotionTopObjects(model)) {
    if (std::find(earlier.begin(), earlier.end(), o) != earlier.end()) continue;
    if (found != nullptr) return nullptr;
    found = o;
  }
  return found;
}

TEST_F(MotionPathWordsInProgramTest, PathsAreShownHiddenCopiedPlottedAndReplacedByScript) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  if (model == nullptr) return 1;
                  EXPECT_EQ(RunScript("real a[3]; real b[3]; b[0] = 2.0; MakeLine(a, b); DrawDLineObj();"), 0);
                  CGObj* line = MotionTopObjects(model).back();
                  model->selection->SetSelectedObj(line, 0);
                  // Two inches along x in one second: keys at 0 s and 1 s.
                  EXPECT_EQ(RunScript("SetGlobalTime(1.0, 0); real v[3]; v[0] = 144.0; ApplyIdent(); "
                                      "ApplyTranslation(v); ApplyBegin(); ApplyDeltaSelect(1); ApplyEnd();"),
                            0);
                  CoordTrack* position = ObjectCoordTrack(line, -1);
                  if (position == nullptr) return 2;
                  const std::string keyed = SaveDocumentBytes(model);

                  model->selection->SetSelectedObj(line, 0);
                  EXPECT_EQ(RunScript("ShowTrackGeom(0);"), 0);
                  CBezier* path = LinkedPathCurve(position);
                  if (path == nullptr) return 3;
                  EXPECT_EQ(path->parent, model->objectRoot);
                  const std::string shown = SaveDocumentBytes(model);
                  UndoStep(CurrentJournal());
                  EXPECT_TRUE(SaveDocumentBytes(model) == keyed);
                  RedoStep(CurrentJournal());
                  EXPECT_TRUE(SaveDocumentBytes(model) == shown);
                  // Hidden by selecting the object (the path curve goes with its track).
                  model->selection->SetSelectedObj(line, 0);
                  EXPECT_EQ(RunScript("HideTrackGeom(0);"), 0);
                  EXPECT_EQ(IsObjectPathShown(line), 0);
                  EXPECT_TRUE(SaveDocumentBytes(model) == keyed);
                  UndoStep(CurrentJournal());
                  EXPECT_TRUE(SaveDocumentBytes(model) == shown);
                  UndoStep(CurrentJournal());
                  EXPECT_TRUE(SaveDocumentBytes(model) == keyed);

                  // A profile is a free curve of the same shape.
                  const std::vector<CGObj*> before = MotionTopObjects(model);
                  model->selection->SetSelectedObj(line, 0);
                  EXPECT_EQ(RunScript("ConvertToProfile();"), 0);
                  auto* profile = dynamic_cast<CBezier*>(NewTopObject(model, before));
                  if (profile == nullptr) return 4;
                  EXPECT_FALSE(profile->Held());
                  EXPECT_EQ(IsObjectPathShown(line), 0);

                  // The speed plot: 96 points of 2 units a second.
                  const std::vector<CGObj*> beforePlot = MotionTopObjects(model);
                  model->selection->SetSelectedObj(line, 0);
                  EXPECT_EQ(RunScript("ShowTrackVelocity(0);"), 0);
                  auto* plot = dynamic_cast<CPolyLine*>(NewTopObject(model, beforePlot));
                  if (plot == nullptr) return 5;
                  EXPECT_EQ(plot->PointCount(), 96);
                  double p[3] = {};
                  plot->GetIndexedPoint(p, 95);
                  EXPECT_NEAR(p[0], 1.0, 1e-12);
                  plot->GetIndexedPoint(p, 48);
                  EXPECT_NEAR(p[1], 2.0, 1e-6);

                  // The profile, moved up, replaces the track; undo brings the old one back.
                  model->selection->SetSelectedObj(profile, 0);
                  model->SetSelectedTrack(line, nullptr);
                  if (model->currentObject != profile) return 6;
                  EXPECT_EQ(RunScript("long enabled; enabled = EnableReplaceTrack();"), 0);
                  const std::string replacing = SaveDocumentBytes(model);
                  EXPECT_EQ(RunScript("ReplaceTrackWithGeom();"), 0);
                  EXPECT_EQ(profile->parent, nullptr);
                  CoordTrack* made = ObjectCoordTrack(line, -1);
                  EXPECT_NE(made, position);
                  UndoStep(CurrentJournal());
                  EXPECT_TRUE(SaveDocumentBytes(model) == replacing);
                  // Without a curve current the word refuses with 16/34.
                  model->currentObject = line;
                  EXPECT_EQ(RunScript("ReplaceTrackWithGeom();"), 0);
                  ErrRecord record{};
                  EXPECT_NE(ErrGet(kErrViews, &record), 0);
                  EXPECT_EQ(record.code, 34);
                  ResetErrorHandler(kErrViews);
                  return 0;
                }),
            0);
}

}  // namespace
