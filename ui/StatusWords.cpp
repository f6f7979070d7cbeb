#include "ui/StatusWords.h"

#include <iterator>

#include "app/MainFrame.h"
#include "app/UIWordSupport.h"
#include "script/Registration.h"
#include "ui/CredChor.h"
#include "ui/EUser.h"

namespace {

// The text stands in for the current tool's help on the status line until a null or
// empty text clears it.
ScriptResult SetUrgentHelpWord(ScriptCall& call) {
  const char* text = OptionalText(call, 0);
  if (text == nullptr && call.Address(0) != 0) return ScriptLong(0);  // refused address: error raised
  SetUrgentHelpText(text != nullptr ? text : "");
  if (text != nullptr && text[0] != 0) PostDesktopStatusText(text);
  return ScriptLong(0);
}

ScriptResult ScrollCreditsWord(ScriptCall& call) {
  ScrollCredits(call.Long(0));
  return ScriptLong(0);
}

const ScriptNativeBinding kWords[] = {
    {"SetUrgentHelp", SetUrgentHelpWord},
    {"ScrollCredits", ScrollCreditsWord},
};

}  // namespace

void BindStatusWords() { BindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords))); }
void UnbindStatusWords() {
  ScrollCredits(1);
  UnbindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords)));
}
