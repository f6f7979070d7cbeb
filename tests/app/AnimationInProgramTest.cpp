// Animation in the started program: the shipped description brings the application's
// data dictionary, so moving an object at a later time keys it automatically, the
// track is of the kind its attribute asks for, and setting the time plays it back.
#include <cmath>
#include <string>

#include "anim/Behaviour.h"
#include "anim/Track.h"
#include "core/GlobVars.h"
#include "core/Journal.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "script/Compiler.h"
#include "script/DDEntry.h"
#include "script/Intrprt.h"
#include "tests/app/ScriptedProgramTest.h"

namespace {

using AnimationInProgramTest = ScriptedProgramTest;

CGObj* LastTopObject(CGModel* model) {
  CGObj* last = nullptr;
  for (TNode* c = model->objectRoot->firstChild; IsNodeLink(c); c = c->next)
    if (auto* o = dynamic_cast<CGObj*>(c)) last = o;
  return last;
}

Track* TrackOf(CGObj* o, int32_t id) {
  auto* b = dynamic_cast<Behaviour*>(o->GetBehavior());
  return b != nullptr ? b->FindTrack(15, id, -1, nullptr) : nullptr;
}

TEST_F(AnimationInProgramTest, ShippedDictionaryDescribesTheAnimatableObjectAttributes) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  auto* dictionary = dynamic_cast<DDEntry*>(GetAppDataDict());
                  if (dictionary == nullptr) return 1;
                  EXPECT_NE(GetBuiltinsDict(), nullptr);
                  EXPECT_EQ(GetClassDict(), GetBuiltinsDict());
                  EXPECT_NE(GetDynamicsDict(), nullptr);
                  // The field kind chooses the track: position a coordinate, rotation an
                  // orientation, visibility a switch, scale a plain real.
                  const struct {
                    int32_t id;
                    TypeTag track;
                  } rows[] = {{2569, kTagCoordTrack}, {2565, kTagOrientTrack}, {2598, kTagOrientTrack},
                              {2587, kTagBoolTrack},  {2561, kTagTrack},       {2570, kTagTrack}};
                  for (const auto& row : rows) {
                    SCOPED_TRACE(row.id);
                    Track* t = MakeTrackForAttribute(15, row.id);
                    EXPECT_NE(t, nullptr);
                    if (t == nullptr) continue;
                    EXPECT_EQ(t->GetTag(), row.track);
                    t->Delete();
                  }
                  // An attribute the program does not animate gets no track.
                  EXPECT_EQ(MakeTrackForAttribute(15, 2588), nullptr);
                  return 0;
                }),
            0);
}

TEST_F(AnimationInProgramTest, MovingAnObjectAtALaterTimeKeysItAndTheTrackPlaysBack) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  if (model == nullptr) return 1;
                  EXPECT_EQ(RunScript("real a[3]; real b[3]; b[0] = 2.0; MakeLine(a, b); DrawDLineObj();"), 0);
                  CGObj* line = LastTopObject(model);
                  if (line == nullptr) return 2;
                  model->selection->SetSelectedObj(line, 0);
                  const double x0 = line->localMatrix[12];
                  // At one second the line moves two inches (144 points) along x.
                  EXPECT_EQ(RunScript("SetGlobalTime(1.0, 0); real v[3]; v[0] = 144.0; ApplyIdent(); "
                                      "ApplyTranslation(v); ApplyBegin(); ApplyDeltaSelect(1); ApplyEnd();"),
                            0);
                  EXPECT_NEAR(line->localMatrix[12], x0 + 2.0, 1e-9);
                  Track* position = TrackOf(line, 2569);
                  if (position == nullptr) return 3;
                  EXPECT_EQ(position->GetTag(), kTagCoordTrack);
                  // A first key keeps where the line was at the start, the second where it went.
                  EXPECT_EQ(position->GetKeyCount(), 2);
                  EXPECT_NEAR(position->GetKeyTime(0), 0.0, 1e-9);
                  EXPECT_NEAR(position->GetKeyTime(1), 1.0, 1e-9);
                  // Playing back: the time puts the line where its keys say.
                  const struct {
                    double time;
                    double x;
                  } frames[] = {{0.0, x0}, {1.0, x0 + 2.0}, {0.0, x0}};
                  for (const auto& f : frames) {
                    SCOPED_TRACE(f.time);
                    EXPECT_EQ(RunScript("SetGlobalTime(" + std::to_string(f.time) + ", 0);"), 0);
                    EXPECT_NEAR(line->localMatrix[12], f.x, 1e-9);
                  }
                  EXPECT_EQ(RunScript("SetGlobalTime(0.5, 0);"), 0);
                  EXPECT_GT(line->localMatrix[12], x0 + 1e-6);
                  EXPECT_LT(line->localMatrix[12], x0 + 2.0 - 1e-6);
                  return 0;
                }),
            0);
}

// The score's clipboard words in the started program: one line's whole animation
// copied and pasted onto another plays the same there, and undo takes it away.
TEST_F(AnimationInProgramTest, ABehaviourCopiedAndPastedByTheClipboardWordsPlaysOnTheOtherObject) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  if (model == nullptr) return 1;
                  EXPECT_EQ(RunScript("real a[3]; real b[3]; b[0] = 2.0; MakeLine(a, b); DrawDLineObj();"), 0);
                  CGObj* first = LastTopObject(model);
                  EXPECT_EQ(RunScript("real a[3]; real b[3]; b[1] = 2.0; MakeLine(a, b); DrawDLineObj();"), 0);
                  CGObj* second = nullptr;
                  for (TNode* c = model->objectRoot->firstChild; IsNodeLink(c); c = c->next)
                    if (auto* o = dynamic_cast<CGObj*>(c); o != nullptr && o != first) second = o;
                  if (first == nullptr || second == nullptr) return 2;
                  model->selection->SetSelectedObj(first, 0);
                  EXPECT_EQ(RunScript("SetGlobalTime(1.0, 0); real v[3]; v[0] = 144.0; ApplyIdent(); "
                                      "ApplyTranslation(v); ApplyBegin(); ApplyDeltaSelect(1); ApplyEnd();"),
                            0);
                  if (first->GetBehavior() == nullptr) return 3;
                  // The whole behaviour: the object is its own item.
                  model->SetSelectedTrack(first, first);
                  EXPECT_EQ(RunScript("TrackClipCopy();"), 0);
                  model->SetSelectedTrack(second, second);
                  EXPECT_EQ(RunScript("TrackClipPaste();"), 0);
                  EXPECT_NE(second->GetBehavior(), nullptr);
                  // The pasted keys move the second line two inches along x, from 0 at 0 s.
                  EXPECT_EQ(RunScript("SetGlobalTime(0.0, 0);"), 0);
                  const double start = second->localMatrix[12];
                  EXPECT_EQ(RunScript("SetGlobalTime(1.0, 0);"), 0);
                  EXPECT_NEAR(second->localMatrix[12] - start, 2.0, 1e-9);
                  UndoStep(CurrentJournal());
                  EXPECT_EQ(second->GetBehavior(), nullptr);
                  // Without a current object the words refuse.
                  model->SetSelectedTrack(nullptr, nullptr);
                  EXPECT_EQ(RunScript("TrackClipCut();"), 0);
                  ErrRecord record{};
                  EXPECT_NE(ErrGet(kErrViews, &record), 0);
                  EXPECT_EQ(record.code, 2);
                  ResetErrorHandler(kErrViews);
                  return 0;
                }),
            0);
}

}  // namespace
