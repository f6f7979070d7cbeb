/*
 * Keeps two sweep settings as values set by script or code, laid over the host's stored
 * preferences. A getter returns the set value once a setter has run and otherwise asks the host on
 * each call, so a changed preference takes effect at once. The setters also write the value out as
 * a preference. Installing and removing the words both return the set values to -1.
 */
#include "surfaces/generated/SweepWords.h"

#include <algorithm>
#include <iterator>

#include "model/services/ModelHost.h"
#include "model/words/WordArguments.h"
#include "script/Registration.h"

namespace {

// The values a word set, or -1 while no word has: until then the preferences are
// what new sweeps follow, as the user left them.
int32_t gSweepSectionsSet = -1;
int32_t gSweepToPathSet = -1;

int32_t SweepPreference(const char* name, int32_t fallback) {
  const ModelHostOps* host = GetModelHostOps();
  int32_t value = fallback;
  // The fallback is stored again on failure because the host was given the address of value and
  // may have written to it.
  if (host == nullptr || host->preferenceInt == nullptr || host->preferenceInt(name, &value) == 0) value = fallback;
  return value;
}

ScriptResult SetSweepProfCountWord(ScriptCall& call) {
  // The count of rows between two sections: one more section than that.
  const int64_t sections = int64_t{call.Long(0)} + 1;
  // The sum is 64 bits wide so that adding one to INT32_MAX cannot overflow before the clamp. A
  // count of 3 gives 4 sections; 0 or less gives 2.
  SetSweepSectionCount(static_cast<int32_t>(std::clamp<int64_t>(sections, 2, INT32_MAX)));
  return {};
}
ScriptResult GetSweepProfCountWord(ScriptCall&) { return ScriptLong(SweepSectionCount() - 1); }
ScriptResult SetSweepProfileToPathWord(ScriptCall& call) {
  SetSweepProfileToPath(call.Long(0));
  return {};
}
ScriptResult GetSweepProfileToPathWord(ScriptCall&) { return ScriptLong(SweepProfileToPath() ? 1 : 0); }

const ScriptNativeBinding kSweepWords[] = {
    {"SetSweepProfCount", SetSweepProfCountWord},
    {"GetSweepProfCount", GetSweepProfCountWord},
    {"SetSweepProfileToPath", SetSweepProfileToPathWord},
    {"GetSweepProfileToPath", GetSweepProfileToPathWord},
};

}  // namespace

int32_t SweepSectionCount() {
  const int32_t sections = gSweepSectionsSet >= 0 ? gSweepSectionsSet : SweepPreference("SweepSections", 2);
  // A stored preference has not passed through the setter, so the lower limit is applied here too.
  return std::max(sections, 2);
}

bool SweepProfileToPath() {
  return (gSweepToPathSet >= 0 ? gSweepToPathSet : SweepPreference("sweepWRT", 1)) != 0;
}

void SetSweepSectionCount(int32_t sections) {
  gSweepSectionsSet = std::max(sections, 2);
  WordWritePreference("SweepSections", gSweepSectionsSet);
}

void SetSweepProfileToPath(int32_t on) {
  gSweepToPathSet = on != 0 ? 1 : 0;
  WordWritePreference("sweepWRT", gSweepToPathSet);
}

void InstallSweepWords() {
  gSweepSectionsSet = gSweepToPathSet = -1;
  BindScriptNatives(kSweepWords, static_cast<int32_t>(std::size(kSweepWords)));
}

void RemoveSweepWords() {
  UnbindScriptNatives(kSweepWords, static_cast<int32_t>(std::size(kSweepWords)));
  gSweepSectionsSet = gSweepToPathSet = -1;
}
