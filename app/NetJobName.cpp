/*
 * Checks a job name for the script word JobNameIsOk and keeps the accepted one in gJobName. The
 * word runs JobNameCheck first and stores the name only when that gives 1; binding the word starts
 * from an empty name.
 */
#include "app/NetJobName.h"

#include <cstring>
#include <iterator>

#include "app/PModlApp.h"
#include "app/Preferences.h"
#include "app/UIWordSupport.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Folders.h"
#include "platform/korvath/VarSet.h"
#include "script/Registration.h"

namespace {

constexpr int32_t kJobNameErrorClass = 17;
constexpr int32_t kNetPathSize = 264;

char gJobName[kJobNameSize] = "";

ScriptResult JobNameIsOkWord(ScriptCall& call) {
  const char* name = OptionalText(call, 0);
  if (name == nullptr && call.Address(0) != 0) return ScriptLong(0);  // refused address: error raised
  if (JobNameCheck(name) != 1) return ScriptLong(0);
  // Stored as typed: stripping served only to test that something usable remains.
  SetNetJobName(name);
  ModalCompleteValue() = 1;
  return ScriptLong(1);
}

const ScriptNativeBinding kWords[] = {
    {"JobNameIsOk", JobNameIsOkWord},
};

}  // namespace

std::string StripNameChars(const char* name) {
  static const char kUnsafe[] = " \"*+,./:;<=>?[\\]|";
  std::string out;
  for (const char* p = name; p != nullptr && *p != 0; ++p)
    if (std::strchr(kUnsafe, *p) == nullptr) out += *p;
  return out;
}

int32_t JobNameCheck(const char* name) {
  // Null and a name made of unsafe characters alone, such as "?.*", are refused alike.
  if (name == nullptr || StripNameChars(name).empty()) {
    ErrQSet(kJobNameErrorClass, 2, kJobNameErrorCode);
    return 0;
  }
  char folder[kNetPathSize] = "";
  // An unreadable preference or a missing folder gives 0 without posting an error here.
  if (GetVarValue(GetPrefs(), "NetPath", kVarTEXT, folder) != 0) return 0;
  folder[kNetPathSize - 1] = 0;
  if (folder[0] == 0 || !IsFolder(PortablePath(folder))) return 0;
  return 1;
}

const char* GetNetJobName() { return gJobName; }

void SetNetJobName(const char* name) {
  std::strncpy(gJobName, name != nullptr ? name : "", kJobNameSize - 1);
  // strncpy adds no terminator when it fills its limit of 255 bytes, so a longer name is cut and
  // ended here.
  gJobName[kJobNameSize - 1] = 0;
}

void BindJobNameWords() {
  SetNetJobName("");
  BindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords)));
}
void UnbindJobNameWords() { UnbindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords))); }
