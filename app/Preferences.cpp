/*
 * Loads, repairs, holds and saves one set of named, typed values. A load lays the usable values of
 * the file over a freshly built default set, which becomes the record in the module's single
 * static state, while the set as read is released. Saving needs both a record and the changed
 * mark, so whoever alters a value sets the mark before asking for the write. A group of plain
 * globals is a second copy of some values: it is filled from the record on request, after loading,
 * and the ease setters update both. The script words are thin calls into the same functions and
 * state.
 */
#include "app/Preferences.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Folders.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "platform/korvath/VarSet.h"
#include "script/Registration.h"

namespace {

// Layout of a set in its handle: the header, then entries of equal size. The 72 defaults alone
// take 152 + 72 * 432 = 31256 bytes.
constexpr int32_t kHeaderSize = 152;
constexpr int32_t kEntrySize = 432;
constexpr int32_t kServerNameStringId = 1725;

struct PrefDefault {
  const char* name;
  const char* label;
  uint32_t tag;
  double value;  // INTR and REAL; MRCT all -1; TEXT empty unless named below
  double minimum;
  double maximum;
  int16_t code;
};

// Used for both ends of a range, which makes minimum equal to maximum, and HasRange then reports
// no range.
constexpr double kNoRange = 0.0;

// Name, label, type, default, range (0 .. 0: none), code.
constexpr PrefDefault kDefaults[kPrefsEntryCount] = {
    {"BitMapOption", "Bit Map", kVarINTR, 1, 0, 1, 1},
    {"FramedPict", "Framed Pict", kVarINTR, 1, 0, 1, 2},
    {"ImportText", "Import Text", kVarINTR, 1, 0, 1, 3},
    {"AutoWptoView", "Auto Working Plane", kVarINTR, 1, 0, 1, 4},
    {"UserName", "User Name", kVarTEXT, 0, 0, 1, 5},
    {"UserHandle", "User Handle", kVarTEXT, 0, 0, 1, 5},
    {"UserId", "User Id", kVarTEXT, 0, 0, 1, 5},
    {"LinkLayers", "Link Layers", kVarINTR, 0, 0, 1, 2},
    {"ShortWrite", "Short Write", kVarINTR, 0, 0, 1, 2},
    {"CapSurfs", "Cap Surfs", kVarINTR, 1, 0, 1, 2},
    {"RenderDepth", "RenderDepth", kVarINTR, 8, 0, 1, 2},
    {"RenderWidth", "RenderWidth", kVarINTR, 511, 0, 1, 2},
    {"RenderHeight", "RenderHeight", kVarINTR, 341, 0, 1, 2},
    {"DocBounds", "Document Bounds", kVarMRCT, -1, kNoRange, kNoRange, 2},
    {"LGHTBounds", "Light Bounds", kVarMRCT, -1, kNoRange, kNoRange, 2},
    {"MATRBounds", "Material Bounds", kVarMRCT, -1, kNoRange, kNoRange, 2},
    {"MODLBounds", "Model Bounds", kVarMRCT, -1, kNoRange, kNoRange, 2},
    {"OBJTBounds", "Object Bounds", kVarMRCT, -1, kNoRange, kNoRange, 2},
    {"VIEWBounds", "View Bounds", kVarMRCT, -1, kNoRange, kNoRange, 2},
    {"ToolBounds", "Tool Bounds", kVarMRCT, -1, kNoRange, kNoRange, 2},
    {"posNudge", "Position Nudge", kVarREAL, 0.1, kNoRange, kNoRange, 2},
    {"angleNudge", "Angle Nudge", kVarREAL, 5.0, kNoRange, kNoRange, 2},
    {"scaleNudge", "Scale Nudge", kVarREAL, 1.2, kNoRange, kNoRange, 2},
    {"ScreenBounds", "Screen Bounds", kVarMRCT, -1, kNoRange, kNoRange, 2},
    {"SkinPMerge", "Skin Param Merge", kVarINTR, 1, 0, 1, 3},
    {"SkinOrient", "Skin Orientation", kVarINTR, 1, 0, 1, 3},
    {"LinearSkin", "Linear Skin", kVarINTR, 0, 0, 1, 3},
    {"dispPrec", "Display Width", kVarINTR, 4, kNoRange, kNoRange, 27},
    {"entryPrec", "Entry Width", kVarINTR, 4, kNoRange, kNoRange, 28},
    {"ffdReverse", "ffdReverse", kVarINTR, 0, 0, 1, 3},
    {"TrimCapRows", "TrimCapRows", kVarINTR, 10, 0, 1, 3},
    {"TrimCapCols", "TrimCapCols", kVarINTR, 10, 0, 1, 3},
    {"FitTol", "FitTol", kVarREAL, 0.5, 0, 1, 3},
    {"TransprtBounds", "Transport Bounds", kVarMRCT, -1, kNoRange, kNoRange, 2},
    {"ScoreBounds", "Score Bounds", kVarMRCT, -1, kNoRange, kNoRange, 2},
    {"GroundPlaneSnap", "GroundPlaneSnap", kVarINTR, 1, 0, 1, 2},
    {"AutoCreateWindow", "AutoCreateWindow", kVarINTR, 1, 0, 1, 2},
    {"ObjAxes", "ObjAxes", kVarINTR, 1, 0, 1, 2},
    {"ArrowSurfRel", "ArrowSurfRel", kVarINTR, 1, 0, 2, 2},
    {"MirrorCopy", "MirrorCopy", kVarINTR, 1, 0, 1, 2},
    {"BevelFront", "BevelFront", kVarINTR, 1, 0, 1, 2},
    {"BevelBack", "BevelBack", kVarINTR, 1, 0, 1, 2},
    {"BevelHard", "BevelHard", kVarINTR, 0, 0, 1, 2},
    {"FFDAlong", "FFDAlong", kVarINTR, 3, 1, 4, 2},
    {"SweepSections", "SweepSections", kVarINTR, 2, 1, 100, 2},
    {"SweepWRT", "SweepWRT", kVarINTR, 1, 0, 1, 2},
    {"TextSize", "TextSize", kVarREAL, 1.0, 0.001, 10000, 3},
    {"TextFont", "TextFont", kVarTEXT, 0, 0, 1, 5},
    {"HeadsUpAxis", "HeadsUpAxis", kVarINTR, 1, 0, 1, 2},
    {"toolRevertMode", "toolRevertMode", kVarINTR, 0, 0, 1, 2},
    {"IntersectSurfs", "IntersectSurfs", kVarINTR, 0, 0, 1, 2},
    {"SurfIntersectTol", "SurfIntersectTol", kVarREAL, 0.01, 0, 1, 3},
    {"AlwaysUpdateAllViews", "AlwaysUpdateAllViews", kVarINTR, 0, 0, 1, 2},
    {"NetPath", "NetPath", kVarTEXT, 0, 0, 1, 5},
    {"ServerName", "ServerName", kVarTEXT, 0, 0, 1, 5},
    {"UseFastUpdateMode", "UseFastUpdateMode", kVarINTR, 1, 0, 1, 2},
    {"AnimateVisibility", "AnimateVisibility", kVarINTR, 0, 0, 1, 3},
    {"ExportConstr", "ExportConstr", kVarINTR, 0, 0, 1, 3},
    {"ViewRotMode", "ViewRotMode", kVarINTR, 0, 0, 1, 3},
    {"FFDDownTree", "FFDDownTree", kVarINTR, 1, 0, 1, 3},
    {"LayerBounds", "Layer Bounds", kVarMRCT, -1, kNoRange, kNoRange, 2},
    {"RepLinkNum", "RepLinkNum", kVarINTR, 5, 1, 16000, 3},
    {"PCLikeNames", "PCLikeNames", kVarINTR, 1, 0, 1, 2},
    {"Use3DHardwareOnly", "Use3DHardwareOnly", kVarINTR, 0, 0, 1, 2},
    {"DisableOverlayfor3DAccel", "DisableOverlayfor3DAccel", kVarINTR, 0, 0, 1, 2},
    {"RepRowNum", "RepRowNum", kVarINTR, 3, 1, 1000, 3},
    {"RepColNum", "RepColNum", kVarINTR, 3, 1, 1000, 3},
    {"RepRankNum", "RepRankNum", kVarINTR, 3, 1, 1000, 3},
    {"RepLinkMode", "RepLinkMode", kVarINTR, 0, 0, 1, 2},
    {"RepRowSep", "RepRowSep", kVarREAL, 1.0, 0.001, 10000, 3},
    {"RepColSep", "RepColSep", kVarREAL, 1.0, 0.001, 10000, 3},
    {"RepRankSep", "RepRankSep", kVarREAL, 1.0, 0.001, 10000, 3},
};

// Owns the record handle. The user id lives only here and is not part of the record, so saving
// does not write it.
struct PrefsState {
  MemHandle record = 0;
  int32_t changed = 0;
  char userId[kUserIdSize] = {};
  PrefGlobals globals;
};

PrefsState& State() {
  static PrefsState state;
  return state;
}

std::string PrefsPath() {
  char folder[1024] = {};
  GetAppScriptDir(folder, sizeof folder);
  std::string path = folder;
  // The separator is added only where the folder lacks one; an empty folder name leaves the bare
  // file name.
  if (!path.empty() && path.back() != '/') path += '/';
  return path + kPrefsFileName;
}

void Install(MemHandle record) {
  PrefsState& s = State();
  // The old record is released here, so handles obtained earlier from GetPrefs become invalid.
  // Installing the current record again must not release it, hence the second test.
  if (s.record != 0 && s.record != record) ReleaseMVar(s.record);
  s.record = record;
}

// One entry of a set as it lies in its handle.
struct EntryView {
  const uint8_t* value;
  double minimum;
  double maximum;
  uint32_t tag;
  char name[65];
};

// Gives false when the entry does not lie wholly inside the handle: entry 0 needs 152 + 432 = 584
// bytes. The value pointer leads into the set itself and must not outlive it, while the other
// fields are copies.
bool EntryAt(MemHandle set, int32_t index, EntryView* out) {
  const int32_t size = MemHandleSize(set);
  // Computed in 64 bits, so a large index cannot wrap round and pass the size test.
  const int64_t end = kHeaderSize + static_cast<int64_t>(index + 1) * kEntrySize;
  if (size < 0 || end > size) return false;
  const auto* entry = static_cast<const uint8_t*>(MemHandleDref(set)) + kHeaderSize + index * kEntrySize;
  out->value = entry;
  std::memcpy(&out->minimum, entry + 264, 8);
  std::memcpy(&out->maximum, entry + 272, 8);
  std::memcpy(&out->tag, entry + 280, 4);
  std::memcpy(out->name, entry + 296, 64);
  // The stored name may fill all 64 bytes without a terminator, so the view has a 65th byte for
  // it.
  out->name[64] = 0;
  return true;
}

bool HasRange(const PrefDefault& d) { return d.minimum < d.maximum; }

// A value read from the file that the program can use in place of the default. The
// range is checked only where the default itself lies in it: several ranges of the
// stored set are only nominal (RenderWidth 511 with a range of 0 .. 1).
bool Acceptable(const PrefDefault& d, const uint8_t* value) {
  switch (d.tag) {
    case kVarINTR: {
      int32_t v = 0;
      std::memcpy(&v, value, 4);
      // FFDAlong has default 3 and range 1 to 4, so a stored 7 is refused. RenderWidth has default
      // 511 outside its range of 0 to 1, so the range is not applied and 1024 is accepted.
      if (HasRange(d) && d.value >= d.minimum && d.value <= d.maximum) return v >= d.minimum && v <= d.maximum;
      return true;
    }
    case kVarREAL: {
      double v = 0;
      std::memcpy(&v, value, 8);
      // Tested apart from the range, because an entry without a range would otherwise let infinity
      // or not-a-number through.
      if (!std::isfinite(v)) return false;
      if (HasRange(d) && d.value >= d.minimum && d.value <= d.maximum) return v >= d.minimum && v <= d.maximum;
      return true;
    }
    case kVarTEXT:
      // Text must end within its 264 bytes, since later readers treat it as a C string.
      return std::memchr(value, 0, 264) != nullptr;
    case kVarMRCT:
      return true;
  }
  return false;
}

void DefaultValue(const PrefDefault& d, uint8_t* value) {
  // Clearing all 264 bytes leaves no stray stack data behind a short value, and makes text an
  // empty string unless a case below fills it.
  std::memset(value, 0, 264);
  switch (d.tag) {
    case kVarINTR: {
      const int32_t v = static_cast<int32_t>(d.value);
      std::memcpy(value, &v, 4);
      break;
    }
    case kVarREAL:
      std::memcpy(value, &d.value, 8);
      break;
    case kVarMRCT: {
      const int32_t r[4] = {-1, -1, -1, -1};
      std::memcpy(value, r, 16);
      break;
    }
    case kVarTEXT:
      // These two texts depend on the system font and the string resources, so the constant table
      // cannot hold them.
      if (std::strcmp(d.name, "TextFont") == 0) {
        IntlGetScriptFontName(0, reinterpret_cast<char*>(value), 64);
      } else if (std::strcmp(d.name, "ServerName") == 0) {
        UtlLoadString(kServerNameStringId, reinterpret_cast<char*>(value), 64);
      }
      value[263] = 0;
      break;
  }
}

// The caller owns the returned set. If one entry cannot be added, the partial set is released and
// 0 returned, so a set from here has every table entry.
MemHandle MakeDefaults() {
  MemHandle set = NewMVar("Prefs", "Preferences");
  if (set == 0) return 0;
  for (const PrefDefault& d : kDefaults) {
    uint8_t value[264];
    DefaultValue(d, value);
    if (AddMVar(set, d.name, d.label, d.tag, value, d.minimum, d.maximum, 9, d.code) != 0) {
      ReleaseMVar(set);
      return 0;
    }
  }
  return set;
}

// The defaults with every usable value of the read set; entries the defaults do not
// know (the ease values) are kept when their values are usable. `fixed` tells
// whether anything had to be replaced.
MemHandle MergeRead(MemHandle read, bool* fixed) {
  // Starting from the defaults means a refused entry needs no repair: skipping it leaves the
  // default in place. The read set is neither changed nor released here.
  MemHandle set = MakeDefaults();
  if (set == 0) return 0;
  *fixed = false;
  bool seen[kPrefsEntryCount] = {};
  const int32_t count = CountMVar(read);
  for (int32_t i = 0; i < count; ++i) {
    EntryView e;
    // The count and the handle size can disagree in a damaged file. Known entries beyond the cut
    // stay unseen, and the last loop then sets fixed.
    if (!EntryAt(read, i, &e)) break;
    int32_t known = -1;
    // Names are compared without regard to case, so an entry spelled differently in the file still
    // replaces its default and is stored under the table's spelling.
    for (int32_t k = 0; k < kPrefsEntryCount; ++k)
      if (strcasecmp(kDefaults[k].name, e.name) == 0) known = k;
    if (known < 0) {
      const bool usable = e.tag == kVarINTR || e.tag == kVarMRCT ||
                          (e.tag == kVarTEXT && std::memchr(e.value, 0, 264) != nullptr) ||
                          (e.tag == kVarREAL && [&] {
                            double v;
                            std::memcpy(&v, e.value, 8);
                            return std::isfinite(v);
                          }());
      if (usable && e.name[0] != 0) {
        SetVarValue(set, e.name, e.tag, e.value);
      } else {
        *fixed = true;
      }
      continue;
    }
    const PrefDefault& d = kDefaults[known];
    // Of duplicate entries the first acceptable one wins. A bad copy does not set seen, so a good
    // one later in the file is still taken, though fixed stays set.
    if (seen[known] || e.tag != d.tag || !Acceptable(d, e.value)) {
      *fixed = true;
      continue;
    }
    seen[known] = true;
    SetVarValue(set, d.name, d.tag, e.value);
  }
  for (bool s : seen)
    if (!s) *fixed = true;
  return set;
}

// Leaves the global as it is when there is no record or the lookup fails, so the initial values in
// PrefGlobals serve as defaults. T must match the tag's storage: int32_t for INTR, double for
// REAL.
template <typename T>
void CopyGlobal(const char* name, uint32_t tag, T* global) {
  const MemHandle record = State().record;
  if (record == 0) return;
  T value{};
  if (GetVarValue(record, name, tag, &value) == 0) *global = value;
}

double ClampEase(double value) {
  // Written as a negated test because every comparison with not-a-number is false, which sends it
  // to 1.0 as well. Otherwise 1.7 gives 1.0 and -0.2 gives 0.0.
  if (!(value <= 1.0)) return 1.0;
  return value < 0.0 ? 0.0 : value;
}

// ---- Script words ----

ScriptResult PrefsChangedWord(ScriptCall&) {
  PrefsChanged();
  return ScriptLong(0);
}
ScriptResult WritePrefsWord(ScriptCall&) {
  WritePrefs();
  return ScriptLong(0);
}
ScriptResult GetPrefsWord(ScriptCall&) { return ScriptLong(static_cast<int32_t>(GetPrefs())); }
ScriptResult SetUserIdWord(ScriptCall& call) {
  if (call.Count() > 0) {
    if (const char* text = call.Text(0)) SetUserId(text);
  }
  return ScriptLong(0);
}
ScriptResult GetUserIdWord(ScriptCall& call) {
  if (call.Count() > 0) {
    // The script's buffer must hold the full 256 characters even for a short id, because strncpy
    // in GetUserId pads the rest with zeros.
    if (char* out = call.Chars(0, kUserIdSize)) GetUserId(out, kUserIdSize);
  }
  return ScriptLong(0);
}
ScriptResult GetEaseVelocityWord(ScriptCall& call) {
  // Read from the global, not the record, so a value in the file shows here only after
  // CopyPrefGlobals.
  const double v = State().globals.easeVelocity;
  call.SetReals(0, &v, 1);
  return ScriptLong(0);
}
ScriptResult GetEaseBiasWord(ScriptCall& call) {
  const double v = State().globals.easeBias;
  call.SetReals(0, &v, 1);
  return ScriptLong(0);
}
// Any finite value is clamped into the ease range.
ScriptResult SetEaseVelocityWord(ScriptCall& call) {
  double v = 0.0;
  if (call.RealIn(0, -DBL_MAX, DBL_MAX, &v)) SetEaseVelocity(v);
  return ScriptLong(0);
}
ScriptResult SetEaseBiasWord(ScriptCall& call) {
  double v = 0.0;
  if (call.RealIn(0, -DBL_MAX, DBL_MAX, &v)) SetEaseBias(v);
  return ScriptLong(0);
}

// The interface registrar lists the first five, the tool registrar the ease words.
const ScriptNativeBinding kWords[] = {
    {"PrefsChanged", PrefsChangedWord},   {"WritePrefs", WritePrefsWord},
    {"GetPrefs", GetPrefsWord},           {"SetUserId", SetUserIdWord},
    {"GetUserId", GetUserIdWord},         {"GetEaseVelocity", GetEaseVelocityWord},
    {"GetEaseBias", GetEaseBiasWord},     {"SetEaseVelocity", SetEaseVelocityWord},
    {"SetEaseBias", SetEaseBiasWord},
};

}  // namespace

PrefGlobals& GetPrefGlobals() { return State().globals; }

// The previous record is released even when the new set could not be built; the module then has no
// record.
MemHandle BuildDefaultPrefs() {
  MemHandle set = MakeDefaults();
  Install(set);
  return set;
}

// Fills only the record; CopyPrefGlobals must follow before the globals reflect the file.
void LoadPrefs() {
  PrefsState& s = State();
  s.changed = 0;
  const std::string path = PrefsPath();
  MemHandle read = 0;
  const int32_t stream = NewStream(kStreamFile);
  if (stream >= 0) {
    if (SetStreamPath(stream, path.c_str()) == 0 && OpenStreamFile(stream) == 0) {
      // ReadMVar takes no stream and reads from the current input stream, so that is switched for
      // the call and put back for other readers.
      const int32_t previous = SetInputStream(stream);
      read = ReadMVar();
      SetInputStream(previous);
      CloseStreamFile(stream);
    }
    ReleaseStream(stream);
  }
  // A missing file is normal on a first run, so the stream error is cleared and the defaults take
  // over.
  ResetErrorHandler(kErrStreamIO);
  if (read != 0) {
    bool fixed = false;
    MemHandle merged = MergeRead(read, &fixed);
    ReleaseMVar(read);
    Install(merged);
    // A file with bad or missing values is written again with the defaults in place.
    if (merged != 0 && fixed) {
      // The mark must be set first, as WritePrefs returns at once without it. If the merge failed
      // there is no record, and the file is left as it was.
      s.changed = 1;
      WritePrefs();
    }
  } else {
    BuildDefaultPrefs();
    s.changed = 1;
    WritePrefs();
  }
}

void PrefsChanged() { State().changed = 1; }
int32_t ArePrefsChanged() { return State().changed; }

void WritePrefs() {
  PrefsState& s = State();
  if (s.record == 0 || s.changed == 0) return;
  const std::string path = PrefsPath();
  const int32_t stream = NewStream(kStreamFile);
  if (stream >= 0) {
    SetStreamPath(stream, path.c_str());
    if (OpenStreamForSave(stream) == 0) {
      const int32_t previous = SetOutputStream(stream);
      // The save is abandoned before the stream is closed, so that closing does not put a
      // half-written file in place of the old one.
      if (WriteMVar(s.record) != 0) AbandonStreamSave(stream);
      SetOutputStream(previous);
      CloseStreamFile(stream);
    }
    ReleaseStream(stream);
  }
  // A file that cannot be written leaves no message.
  ResetErrorHandler(kErrStreamIO);
  // Cleared after a failed save too, so another attempt needs a new call of PrefsChanged.
  s.changed = 0;
}

MemHandle GetPrefs() { return State().record; }

void SetUserId(const char* text) {
  if (text == nullptr) return;
  // At most 255 characters are kept. strncpy adds no terminator when it cuts the text, so the last
  // byte is set by hand.
  std::strncpy(State().userId, text, kUserIdSize - 1);
  State().userId[kUserIdSize - 1] = 0;
}

void GetUserId(char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return;
  std::strncpy(buffer, State().userId, static_cast<size_t>(size - 1));
  buffer[size - 1] = 0;
}

void CreateCatalogsAndPrefs() {
  // The catalog manager joins here when the catalogs are built.
  LoadPrefs();
}

// Does not save: a changed record must go through WritePrefs before this call, since afterwards
// there is nothing left to write.
void FreeCatalogsAndPrefs() {
  PrefsState& s = State();
  if (s.record != 0) ReleaseMVar(s.record);
  s.record = 0;
}

// Run after LoadPrefs. Values missing from the record, such as the ease values in a default set,
// leave their globals unchanged.
void CopyPrefGlobals() {
  PrefGlobals& g = State().globals;
  CopyGlobal("ObjAxes", kVarINTR, &g.objAxes);
  CopyGlobal("HeadsUpAxis", kVarINTR, &g.headsUpAxis);
  CopyGlobal("AnimateVisibility", kVarINTR, &g.animateVisibility);
  CopyGlobal("ExportConstr", kVarINTR, &g.exportConstr);
  CopyGlobal("ViewRotMode", kVarINTR, &g.viewRotMode);
  CopyGlobal("SweepSections", kVarINTR, &g.sweepSections);
  CopyGlobal("sweepWRT", kVarINTR, &g.sweepWRT);
  CopyGlobal("AutoWptoView", kVarINTR, &g.autoWptoView);
  // Any non-zero value counts as on and is reduced to 1.
  if (g.autoWptoView != 0) g.autoWptoView = 1;
  CopyGlobal("FFDDownTree", kVarINTR, &g.ffdDownTree);
  CopyGlobal("EaseVelocity", kVarREAL, &g.easeVelocity);
  CopyGlobal("EaseBias", kVarREAL, &g.easeBias);
  CopyGlobal("ffdReverse", kVarINTR, &g.ffdReverse);
}

// Works without a record too, changing just the global. The changed mark is not set here, so the
// value reaches the file only if PrefsChanged is called before WritePrefs.
void SetEaseVelocity(double value) {
  PrefsState& s = State();
  s.globals.easeVelocity = ClampEase(value);
  if (s.record != 0) SetVarValue(s.record, "EaseVelocity", kVarREAL, &s.globals.easeVelocity);
}

void SetEaseBias(double value) {
  PrefsState& s = State();
  s.globals.easeBias = ClampEase(value);
  if (s.record != 0) SetVarValue(s.record, "EaseBias", kVarREAL, &s.globals.easeBias);
}

// Binding and unbinding take the same table and derive its length, so a word added to kWords is
// covered by both.
void BindPreferenceWords() { BindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords))); }
void UnbindPreferenceWords() { UnbindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords))); }

void ResetPreferences() {
  // The record is released first, because assigning a new state would only overwrite the handle
  // and leak the set.
  FreeCatalogsAndPrefs();
  State() = PrefsState{};
}
