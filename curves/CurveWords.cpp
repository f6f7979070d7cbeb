/*
 * Binds the script words that make and draw single lines and points, along with the polyline,
 * offset, fit and glue words. Making and drawing are separate steps joined by a kept object: a
 * Make word stores its result in a slot, and the matching Draw word invalidates it, refreshes the
 * model and empties the slot.
 */
#include "curves/CurveWords.h"

#include <iterator>

#include "core/CObject.h"
#include "curves/CLine.h"
#include "curves/CPoints.h"
#include "curves/FitSelected.h"
#include "curves/Glue.h"
#include "curves/OffsetWords.h"
#include "curves/PolylineTool.h"
#include "model/document/ModelServices.h"
#include "script/Registration.h"

namespace {

// The object a word made, until the word that draws it runs.
KeptObject<CGObj> gLastMadeLine;
KeptObject<CGObj> gLastMadePoint;

// The slot is emptied even when it holds no object, so a second draw without a new make does
// nothing.
void DrawAndForget(KeptObject<CGObj>& kept) {
  if (CGObj* o = kept.Get()) {
    o->InvalidateObj();
    RefreshCurrentModel();
  }
  kept = nullptr;
}

ScriptResult MakeLineWord(ScriptCall& call, int32_t construction) {
  double p0[3], p1[3];
  // Unreadable coordinates end the word before the assignment, so the line kept earlier stays
  // ready to draw.
  if (!call.GetCoordinates(0, p0, 3) || !call.GetCoordinates(1, p1, 3)) return {};
  gLastMadeLine = MakeLineObject(p0, p1, construction);
  return {};
}

ScriptResult MakeLine(ScriptCall& call) { return MakeLineWord(call, 0); }
ScriptResult MakeConstrLine(ScriptCall& call) { return MakeLineWord(call, 1); }
ScriptResult DrawDLineObj(ScriptCall&) {
  DrawAndForget(gLastMadeLine);
  return {};
}
ScriptResult MakePoint(ScriptCall& call) {
  double p[3];
  if (call.GetCoordinates(0, p, 3)) gLastMadePoint = MakePointObject(p);
  return {};
}
ScriptResult DrawPointObj(ScriptCall&) {
  DrawAndForget(gLastMadePoint);
  return {};
}

const ScriptNativeBinding kCurveWords[] = {
    {"MakeLine", MakeLine},
    {"MakeConstrLine", MakeConstrLine},
    {"DrawDLineObj", DrawDLineObj},
    {"MakePoint", MakePoint},
    {"DrawPointObj", DrawPointObj},
};

}  // namespace

void InstallCurveWords() {
  gLastMadeLine = nullptr;
  gLastMadePoint = nullptr;
  BindPolylineToolWords();
  BindOffsetWords();
  BindFitWords();
  BindGlueWords();
  BindScriptNatives(kCurveWords, static_cast<int32_t>(std::size(kCurveWords)));
}

void RemoveCurveWords() {
  UnbindScriptNatives(kCurveWords, static_cast<int32_t>(std::size(kCurveWords)));
  UnbindGlueWords();
  UnbindFitWords();
  UnbindOffsetWords();
  UnbindPolylineToolWords();
  // The tool is reset once its words are unbound, and the slots are then emptied so that they hold
  // no object after removal.
  ResetPolylineTool();
  gLastMadeLine = nullptr;
  gLastMadePoint = nullptr;
}
