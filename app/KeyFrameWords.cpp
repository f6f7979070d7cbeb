/*
 * Lets scripts insert keys into a score row's track and step the document time from marker to
 * marker. A word turns its window template into a score element through the installed ScoreAccess
 * table, asks that element for its selected or current row, and reaches the track through the
 * behaviour of the row's object. SetScoreAccess has to install a table first, or the words that
 * need a score do nothing. Only IsAnyTrackSelected can answer anything but 0, so a script cannot
 * tell from the answer whether an insert or a step happened.
 */
#include "app/KeyFrameWords.h"

#include <cmath>
#include <iterator>

#include "anim/Behaviour.h"
#include "anim/Track.h"
#include "app/UIWordSupport.h"
#include "app/WndTmplt.h"
#include "core/DDNode.h"
#include "core/GlobVars.h"
#include "model/editing/CGSelect.h"
#include "platform/korvath/ObjectRegistry.h"
#include "script/Registration.h"

namespace {

// Borrowed, not copied: the table must stay alive while it is installed.
const ScoreAccess* gAccess = nullptr;
// Times a thousandth apart differ by a little less in binary; such a pair counts as
// exactly that far apart.
constexpr double kTimeSlack = 1e-9;

// A non-null answer also proves that gAccess is set, so callers use the table afterwards without
// testing it again.
CObject* ScoreArg(ScriptCall& call) {
  WndTmplt* t = WindowTemplateArg(call, 0);
  if (t == nullptr || gAccess == nullptr || gAccess->scoreOf == nullptr) return nullptr;
  CObject* score = gAccess->scoreOf(t);
  return score != nullptr && ValidObjectPtr(score) ? score : nullptr;
}

// The row may be used only after a true answer; a missing callback counts as no row.
bool Row(bool (*ask)(CObject*, ScoreRowTarget*), CObject* score, ScoreRowTarget* row) {
  if (score == nullptr || ask == nullptr || !ask(score, row)) return false;
  return row->object != nullptr && ValidObjectPtr(row->object);
}

Track* RowTrack(const ScoreRowTarget& row) {
  auto* node = dynamic_cast<DDNode*>(row.object);
  auto* behaviour = node != nullptr ? dynamic_cast<Behaviour*>(node->GetBehavior()) : nullptr;
  return behaviour != nullptr ? behaviour->FindTrack(row.kind, row.id, row.point, nullptr) : nullptr;
}

ScriptResult InitializeScoreWord(ScriptCall& call) {
  if (CObject* score = ScoreArg(call); score != nullptr && gAccess->initialize != nullptr) gAccess->initialize(score);
  return ScriptLong(0);
}

// A key of the selected row's attribute at the current time, holding the value the
// attribute has now, unless the current row shows a key that near already.
ScriptResult InsertKeyFrameWord(ScriptCall& call) {
  CObject* score = ScoreArg(call);
  ScoreRowTarget selected, current;
  // The argument is evaluated before Row can reject a null score, hence the test of gAccess here.
  if (!Row(gAccess != nullptr ? gAccess->selectedRow : nullptr, score, &selected)) return ScriptLong(0);
  const double now = GetDocCurrentTime();
  if (Row(gAccess->currentRow, score, &current))
    for (double t : RowMarkerTimes(current))
      if (std::fabs(t - now) < kKeyFrameTolerance - kTimeSlack) return ScriptLong(0);
  auto* node = dynamic_cast<DDNode*>(selected.object);
  if (node == nullptr) return ScriptLong(0);
  const int32_t key[2] = {selected.kind, selected.id};
  double value[32] = {};
  if (node->GetAttribute(key, value, selected.point) == 0) return ScriptLong(0);
  Behaviour* behaviour = GetOrMakeBehaviour(node);
  if (behaviour == nullptr) return ScriptLong(0);
  // The track keys a time next to one of its keys at that key: the marker goes there.
  const Track* before = behaviour->FindTrack(selected.kind, selected.id, selected.point, nullptr);
  // Worked out before SetKey changes the track. Without a track there is no key to snap to, so the
  // marker goes at the current time.
  const double keyed = before != nullptr ? before->SnapToKeyTime(now) : now;
  if (behaviour->SetKey(selected.kind, selected.id, value, selected.point, now, 1) == 0) return ScriptLong(0);
  if (gAccess->keyAdded != nullptr) gAccess->keyAdded(score, keyed);
  return ScriptLong(0);
}

// The nearest marker time after (or before) the current time becomes the current time.
ScriptResult StepKeyFrame(ScriptCall& call, bool forward) {
  ScoreRowTarget row;
  if (!Row(gAccess != nullptr ? gAccess->currentRow : nullptr, ScoreArg(call), &row)) return ScriptLong(0);
  const double now = GetDocCurrentTime();
  bool found = false;
  double best = 0.0;
  for (double t : RowMarkerTimes(row)) {
    // Strict comparisons skip a marker at the current time, so repeated steps move on. With
    // markers 0, 0.5, 1 and 2 and the time at 1, forward finds 2 and backward 0.5.
    if (forward ? t > now && (!found || t < best) : t < now && (!found || t > best)) {
      best = t;
      found = true;
    }
  }
  if (found) SetDocCurrentTime(best);
  return ScriptLong(0);
}
ScriptResult NextKeyFrameWord(ScriptCall& call) { return StepKeyFrame(call, true); }
ScriptResult PreviousKeyFrameWord(ScriptCall& call) { return StepKeyFrame(call, false); }

ScriptResult IsAnyTrackSelectedWord(ScriptCall& call) {
  ScoreRowTarget row;
  if (!Row(gAccess != nullptr ? gAccess->selectedRow : nullptr, ScoreArg(call), &row)) return ScriptLong(0);
  const Track* track = RowTrack(row);
  const bool any = track != nullptr && track->FirstSelectedKey() >= 0 && track->LastSelectedKey() >= track->FirstSelectedKey();
  return ScriptLong(any ? 1 : 0);
}

ScriptResult ScoreIsActivatedWord(ScriptCall& call) {
  // The argument is the activation value itself, so this word needs neither a template nor a score
  // table.
  SetScoreActivation(call.Long(0));
  return ScriptLong(0);
}

const ScriptNativeBinding kWords[] = {
    {"InitializeScore", InitializeScoreWord},       {"InsertKeyFrame", InsertKeyFrameWord},
    {"NextKeyFrame", NextKeyFrameWord},             {"PreviousKeyFrame", PreviousKeyFrameWord},
    {"IsAnyTrackSelected", IsAnyTrackSelectedWord}, {"ScoreIsActivated", ScoreIsActivatedWord},
};

}  // namespace

const ScoreAccess* SetScoreAccess(const ScoreAccess* access) {
  const ScoreAccess* old = gAccess;
  gAccess = access;
  return old;
}

std::vector<double> RowMarkerTimes(const ScoreRowTarget& row) {
  std::vector<double> times;
  // Added even when the row has no track. A key at 0 then makes 0 appear twice, which changes
  // nothing for callers that only compare times.
  if (row.kind != 0 || row.id != 0) times.push_back(0.0);
  if (const Track* track = RowTrack(row))
    for (int32_t i = 0; i < track->GetKeyCount(); ++i) times.push_back(track->GetKeyTime(i));
  return times;
}

void BindKeyFrameWords() { BindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords))); }
void UnbindKeyFrameWords() { UnbindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords))); }
