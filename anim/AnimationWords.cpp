/*
 * Gives scripts their access to the current time base, the base animation time, the current time
 * and playback. Each word is a small native function, listed by name in one table that is both
 * bound and unbound from here. A getter answers 0 where it needs a time base and there is none; a
 * setter with a limited range has its argument checked by the call object first, and a refusal
 * leaves the state as it was. Setters and playback words return 0 whether or not they did
 * anything, so their result tells a script nothing.
 */
#include "anim/AnimationWords.h"

#include <cmath>
#include <iterator>

#include "anim/AutoKey.h"
#include "anim/Behaviour.h"
#include "anim/CoordTrack.h"
#include "anim/OpObject.h"
#include "anim/CGTimeBase.h"
#include "anim/Playback.h"
#include "core/GlobVars.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "script/Registration.h"

namespace {

CGTimeBase* Base() { return CurrentTimeBase(); }

// Times scripts may give: the key-time range of behaviours (1e8 either way).
constexpr double kTimeLimit = 1e8;

// Frame rates scripts may give: at least one frame a second, at most a million.
constexpr double kRateLimit = 1e6;

// A rate from a script real, truncated toward zero. A value that is not a number,
// below one frame a second or beyond the limit raises script error 11.
bool RateFrom(ScriptCall& call, int32_t* rate) {
  double value = 0.0;
  // Truncating after the range check keeps the rate between 1 and 1000000: 29.97 becomes 29, and
  // 0.9 is refused rather than turned into 0.
  if (!call.RealIn(0, 1.0, kRateLimit, &value)) return false;
  *rate = static_cast<int32_t>(value);
  return true;
}

// The member function is a template argument, so each use in the table becomes a plain function of
// the signature a binding needs.
template <double (CGTimeBase::*get)() const>
ScriptResult GetTime(ScriptCall&) {
  const CGTimeBase* base = Base();
  return ScriptReal(base != nullptr ? (base->*get)() : 0.0);
}

template <void (CGTimeBase::*set)(double)>
ScriptResult SetTime(ScriptCall& call) {
  double time = 0.0;
  if (!call.RealIn(0, -kTimeLimit, kTimeLimit, &time)) return ScriptLong(0);
  if (CGTimeBase* base = Base()) (base->*set)(time);
  return ScriptLong(0);
}

ScriptResult GetStepSize(ScriptCall&) {
  const CGTimeBase* base = Base();
  // The rate is tested before the division, so a rate of 0 answers 0; 25 frames a second answers
  // 0.04.
  return ScriptReal(base != nullptr && base->GetFPS() != 0 ? 1.0 / base->GetFPS() : 0.0);
}

ScriptResult SetStepSize(ScriptCall& call) {
  // The step gives the rate: a step above a second or below a millionth of one is refused.
  double step = 0.0;
  if (!call.RealIn(0, 1.0 / kRateLimit, 1.0, &step)) return ScriptLong(0);
  // The reciprocal is cut to a whole rate: a step of 0.04 passes 25 to SetFPS, and a step of 0.3
  // gives 3.33 and passes 3.
  if (CGTimeBase* base = Base()) base->SetFPS(static_cast<int32_t>(1.0 / step));
  return ScriptLong(0);
}

ScriptResult GetFPS(ScriptCall&) {
  const CGTimeBase* base = Base();
  return ScriptReal(base != nullptr ? base->GetFPS() : 0.0);
}

// The path tables of positions hold a sample a frame: a new rate makes them anew.
void ReleasePathTablesBelow(TNode* node) {
  // Goes down the tree depth first; the node passed in is just the start, and its own tracks are
  // not looked at.
  for (TNode* c = node->firstChild; IsNodeLink(c); c = c->next) {
    ReleasePathTablesBelow(c);
    auto* n = dynamic_cast<DDNode*>(c);
    auto* b = n != nullptr ? dynamic_cast<Behaviour*>(n->GetBehavior()) : nullptr;
    if (b == nullptr) continue;
    for (Track* t : b->tracks)
      if (auto* path = dynamic_cast<CoordTrack*>(t)) path->ReleasePathTables();
    // An operation keeps its animated values in a behaviour of its own, so those tracks are
    // reached through the operation chain, not through b's list.
    for (OpObject* op = b->GetFirstOperation(); op != nullptr; op = op->GetNextOperation())
      if (auto* ob = dynamic_cast<Behaviour*>(op->GetBehavior()))
        for (Track* t : ob->tracks)
          if (auto* path = dynamic_cast<CoordTrack*>(t)) path->ReleasePathTables();
  }
}

ScriptResult SetFPS(ScriptCall& call) {
  int32_t rate = 0;
  if (!RateFrom(call, &rate)) return ScriptLong(0);
  // The rate goes in before the tables are dropped, so that a table built again after the release
  // samples at the new rate.
  if (CGTimeBase* base = Base()) base->SetFPS(rate);
  if (CGModel* model = GetCurrentModel(); model != nullptr && model->objectRoot != nullptr)
    ReleasePathTablesBelow(model->objectRoot);
  return ScriptLong(0);
}

ScriptResult GetPreviewFPS(ScriptCall&) {
  const CGTimeBase* base = Base();
  return ScriptReal(base != nullptr ? base->GetPreviewFPS() : 0.0);
}

ScriptResult SetPreviewFPS(ScriptCall& call) {
  int32_t rate = 0;
  if (!RateFrom(call, &rate)) return ScriptLong(0);
  if (CGTimeBase* base = Base()) base->SetPreviewFPS(rate);
  return ScriptLong(0);
}

ScriptResult GetPlaybackMode(ScriptCall&) {
  const CGTimeBase* base = Base();
  return ScriptLong(base != nullptr ? base->GetPlaybackMode() : 0);
}

ScriptResult SetPlaybackMode(ScriptCall& call) {
  int32_t mode = 0;
  // The upper bound is the last mode accepted, and it is tested before the value is narrowed to 16
  // bits.
  if (!call.LongIn(0, 0, kPlayPingPong, &mode)) return ScriptLong(0);
  if (CGTimeBase* base = Base()) base->SetPlaybackMode(static_cast<int16_t>(mode));
  return ScriptLong(0);
}

ScriptResult GetTimeMode(ScriptCall&) {
  const CGTimeBase* base = Base();
  return ScriptLong(base != nullptr ? base->GetTimeMode() : 0);
}

ScriptResult SetTimeMode(ScriptCall& call) {
  if (CGTimeBase* base = Base()) base->SetTimeMode(call.Long(0));
  return ScriptLong(0);
}

// The base time is one value for the program, kept outside the time base, so this word and its
// setter work without a current model.
ScriptResult GetBaseAnimTimeWord(ScriptCall&) { return ScriptReal(GetBaseAnimTime()); }
ScriptResult SetBaseAnimTimeWord(ScriptCall& call) {
  // Keys never lie before 0.
  double time = 0.0;
  if (!call.RealIn(0, 0.0, kTimeLimit, &time)) return ScriptLong(0);
  SetBaseAnimTime(time);
  return ScriptLong(0);
}

ScriptResult GetGlobalTimeWord(ScriptCall&) { return ScriptReal(GetGlobalTime()); }
ScriptResult SetGlobalTimeWord(ScriptCall& call) {
  double time = 0.0;
  if (!call.RealIn(0, -kTimeLimit, kTimeLimit, &time)) return ScriptLong(0);
  SetGlobalTime(time, call.Long(1));
  return ScriptLong(0);
}
ScriptResult BeginAnimPlaybackWord(ScriptCall&) {
  BeginAnimPlayback();
  return ScriptLong(0);
}
ScriptResult DisplayAnimationWord(ScriptCall&) {
  DisplayAnimation();
  return ScriptLong(0);
}
ScriptResult EndAnimPlaybackWord(ScriptCall&) {
  EndAnimPlayback();
  return ScriptLong(0);
}

const ScriptNativeBinding kWords[] = {
    {"GetStartTime", GetTime<&CGTimeBase::GetStart>},
    {"SetStartTime", SetTime<&CGTimeBase::SetStart>},
    {"GetEndTime", GetTime<&CGTimeBase::GetEnd>},
    {"SetEndTime", SetTime<&CGTimeBase::SetEnd>},
    {"GetLatestTime", GetTime<&CGTimeBase::GetLatest>},
    {"GetStepSize", GetStepSize},
    {"SetStepSize", SetStepSize},
    {"GetFPS", GetFPS},
    {"SetFPS", SetFPS},
    {"GetPreviewFPS", GetPreviewFPS},
    {"SetPreviewFPS", SetPreviewFPS},
    {"GetPlaybackMode", GetPlaybackMode},
    {"SetPlaybackMode", SetPlaybackMode},
    {"GetTimeMode", GetTimeMode},
    {"SetTimeMode", SetTimeMode},
    {"GetBaseAnimTime", GetBaseAnimTimeWord},
    {"SetBaseAnimTime", SetBaseAnimTimeWord},
    {"GetGlobalTime", GetGlobalTimeWord},
    {"SetGlobalTime", SetGlobalTimeWord},
    {"BeginAnimPlayback", BeginAnimPlaybackWord},
    {"DisplayAnimation", DisplayAnimationWord},
    {"EndAnimPlayback", EndAnimPlaybackWord},
};

}  // namespace

// The count comes from the table itself, so a word added to kWords is bound and unbound without
// another change.
void InstallAnimationWords() { BindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords))); }
void RemoveAnimationWords() { UnbindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords))); }
