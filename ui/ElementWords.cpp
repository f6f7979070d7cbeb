// Interface words of element kinds. Each acts only when the item's current element
// is of the kind it names and otherwise does nothing (a getter answers 0, or -1
// where the word says so); numbers no element can take raise script error 11.
#include "ui/ElementWords.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "app/Item.h"
#include "app/Menu.h"
#include "app/UIWordSupport.h"
#include "app/WndTmplt.h"
#include "core/CObject.h"
#include "platform/win/Win.h"
#include "script/Registration.h"
#include "ui/EColor.h"
#include "ui/ECombo.h"
#include "ui/EControl.h"
#include "ui/EEdit.h"
#include "ui/EFract.h"
#include "ui/EGuage.h"
#include "ui/EInteger.h"
#include "ui/EReal.h"
#include "ui/ItemHook.h"

namespace {

constexpr int32_t kMenuNameSize = 256;

// The item's current element when it is of the class (or derived from it).
template <typename T>
T* ElementOf(const ScriptCall& call, TypeTag tag) {
  EWindow* element = CurrentElement(ItemArg(call, 0));
  return element != nullptr && ObjectDerivesFrom(element, tag) ? dynamic_cast<T*>(element) : nullptr;
}

bool RealArg(const ScriptCall& call, int32_t index, double* out) { return call.RealIn(index, -DBL_MAX, DBL_MAX, out); }

ScriptResult SetItemValueWord(ScriptCall& call) {
  int32_t value = 0;
  if (auto* control = ElementOf<EControl>(call, kTagEControl); control != nullptr && call.LongIn(1, INT16_MIN, INT16_MAX, &value))
    control->SetValue(static_cast<int16_t>(value));
  return ScriptLong(0);
}
ScriptResult GetItemValueWord(ScriptCall& call) {
  auto* control = ElementOf<EControl>(call, kTagEControl);
  return ScriptLong(control != nullptr ? control->GetValue() : 0);
}
ScriptResult EnableControlWord(ScriptCall& call) {
  if (auto* control = ElementOf<EControl>(call, kTagEControl)) control->EnableControl();
  return ScriptLong(0);
}
ScriptResult DisableControlWord(ScriptCall& call) {
  if (auto* control = ElementOf<EControl>(call, kTagEControl)) control->DisableControl();
  return ScriptLong(0);
}

// ---- Combo boxes: entries are numbered from 1 ----

ScriptResult SetListItemWord(ScriptCall& call) {
  if (auto* combo = ElementOf<ECombo>(call, kTagECombo)) SetComboSelection(combo, call.Long(1));
  return ScriptLong(0);
}
ScriptResult SetListItemNameWord(ScriptCall& call) {
  auto* combo = ElementOf<ECombo>(call, kTagECombo);
  if (const char* text = combo != nullptr ? OptionalText(call, 1) : nullptr) SelectComboByTitle(combo, text);
  return ScriptLong(0);
}
ScriptResult SetListItemDimmingWord(ScriptCall& call) {
  if (auto* combo = ElementOf<ECombo>(call, kTagECombo)) SetComboEntryListed(combo, call.Long(1), call.Long(2) == 0);
  return ScriptLong(0);
}
ScriptResult SetAllListItemsDimmingWord(ScriptCall& call) {
  if (auto* combo = ElementOf<ECombo>(call, kTagECombo)) SetAllComboEntriesListed(combo, call.Long(2) == 0);
  return ScriptLong(0);
}

// ---- Reals, gauges and fractions ----

ScriptResult SetRealWord(ScriptCall& call) {
  double x = 0.0;
  EWindow* element = CurrentElement(ItemArg(call, 0));
  if (element == nullptr || !RealArg(call, 1, &x)) return ScriptLong(0);
  if (auto* real = dynamic_cast<EReal*>(element))
    real->SetRealValue(x);
  else if (auto* gauge = dynamic_cast<EGuage*>(element))
    gauge->SetLevel(x);
  else if (auto* fraction = dynamic_cast<EFract*>(element))
    fraction->SetFractionValue(x);
  return ScriptLong(0);
}
ScriptResult GetRealWord(ScriptCall& call) {
  EWindow* element = CurrentElement(ItemArg(call, 0));
  if (auto* real = dynamic_cast<EReal*>(element)) return ScriptReal(real->value);
  if (auto* gauge = dynamic_cast<EGuage*>(element)) return ScriptReal(gauge->GetLevel());
  if (auto* fraction = dynamic_cast<EFract*>(element)) return ScriptReal(fraction->GetFractionValue());
  return ScriptReal(0.0);
}

ScriptResult GetSliderMinWord(ScriptCall& call) {
  auto* fraction = ElementOf<EFract>(call, kTagEFract);
  return ScriptReal(fraction != nullptr ? fraction->GetFractionMin() : -1.0);
}
ScriptResult SetSliderMinWord(ScriptCall& call) {
  double x = 0.0;
  if (auto* fraction = ElementOf<EFract>(call, kTagEFract); fraction != nullptr && RealArg(call, 1, &x))
    fraction->SetFractionMin(x);
  return ScriptLong(0);
}
ScriptResult GetSliderMaxWord(ScriptCall& call) {
  auto* fraction = ElementOf<EFract>(call, kTagEFract);
  return ScriptReal(fraction != nullptr ? fraction->GetFractionMax() : -1.0);
}
ScriptResult SetSliderMaxWord(ScriptCall& call) {
  double x = 0.0;
  if (auto* fraction = ElementOf<EFract>(call, kTagEFract); fraction != nullptr && RealArg(call, 1, &x))
    fraction->SetFractionMax(x);
  return ScriptLong(0);
}

ScriptResult GetRealItemMinWord(ScriptCall& call) {
  auto* real = ElementOf<EReal>(call, kTagEReal);
  return ScriptReal(real != nullptr ? real->GetMinimum() : 0.0);
}
ScriptResult SetRealItemMinWord(ScriptCall& call) {
  double x = 0.0;
  if (auto* real = ElementOf<EReal>(call, kTagEReal); real != nullptr && RealArg(call, 1, &x)) real->SetMinimum(x);
  return ScriptLong(0);
}
ScriptResult GetRealItemMaxWord(ScriptCall& call) {
  auto* real = ElementOf<EReal>(call, kTagEReal);
  return ScriptReal(real != nullptr ? real->GetMaximum() : 0.0);
}
ScriptResult SetRealItemMaxWord(ScriptCall& call) {
  double x = 0.0;
  if (auto* real = ElementOf<EReal>(call, kTagEReal); real != nullptr && RealArg(call, 1, &x)) real->SetMaximum(x);
  return ScriptLong(0);
}

// Integer fields: the tag itself, not the classes derived from it.
EInteger* IntegerOf(const ScriptCall& call) {
  EWindow* element = CurrentElement(ItemArg(call, 0));
  return element != nullptr && element->GetTag() == kTagEInteger ? dynamic_cast<EInteger*>(element) : nullptr;
}
int32_t AsLong(double x) { return x >= INT32_MAX ? INT32_MAX : (x <= INT32_MIN ? INT32_MIN : static_cast<int32_t>(x)); }
ScriptResult GetLongItemMinWord(ScriptCall& call) {
  EInteger* field = IntegerOf(call);
  return ScriptLong(field != nullptr ? AsLong(field->GetMinimum()) : -1);
}
ScriptResult SetLongItemMinWord(ScriptCall& call) {
  if (EInteger* field = IntegerOf(call)) field->SetMinimum(call.Long(1));
  return ScriptLong(0);
}
ScriptResult GetLongItemMaxWord(ScriptCall& call) {
  EInteger* field = IntegerOf(call);
  return ScriptLong(field != nullptr ? AsLong(field->GetMaximum()) : -1);
}
ScriptResult SetLongItemMaxWord(ScriptCall& call) {
  if (EInteger* field = IntegerOf(call)) field->SetMaximum(call.Long(1));
  return ScriptLong(0);
}

ScriptResult SetRomanOnlyWord(ScriptCall& call) {
  if (auto* field = ElementOf<EEdit>(call, kTagEEdit)) field->SetSingleByteOnly(call.Long(1) != 0 ? 1 : 0);
  return ScriptLong(0);
}

// ---- Colours: three reals from 0 to 1 ----

ScriptResult SetEditColorWord(ScriptCall& call) {
  auto* swatch = ElementOf<EColor>(call, kTagEColor);
  double rgb[3];
  if (swatch == nullptr || call.Address(1) == 0 || !call.GetReals(1, rgb, 3)) return ScriptLong(0);
  float colour[3];
  for (int32_t i = 0; i < 3; ++i) {
    if (!std::isfinite(rgb[i])) {
      IntrprtError(kScrErrTypeMismatch);
      return ScriptLong(0);
    }
    colour[i] = static_cast<float>(std::fmin(1.0, std::fmax(0.0, rgb[i])));
  }
  SetColorFromVector(swatch, colour);
  return ScriptLong(0);
}
ScriptResult GetEditColorWord(ScriptCall& call) {
  if (auto* swatch = ElementOf<EColor>(call, kTagEColor)) {
    float colour[3];
    GetColorAsVector(swatch, colour);
    const double rgb[3] = {colour[0], colour[1], colour[2]};
    call.SetReals(1, rgb, 3);
  }
  return ScriptLong(0);
}

// ---- The menu item chosen last in a combo box that lists a menu ----

ScriptResult GetLastMenuItemWord(ScriptCall&) { return ScriptObject(GetComboLastMenuItem()); }
ScriptResult GetLastItemAttribWord(ScriptCall&) {
  const MenuItem* item = GetComboLastMenuItem();
  return ScriptLong(item != nullptr ? item->userData : 0);
}
ScriptResult GetLastMenuNameWord(ScriptCall& call) {
  char text[kMenuNameSize] = {};
  if (const MenuItem* item = GetComboLastMenuItem()) item->GetCaption(text);
  text[kMenuNameSize - 1] = 0;
  WriteScriptText(call, 0, text, kMenuNameSize);
  return ScriptLong(0);
}

// ---- Variable bindings of items ----

TypeTag TagFromText(const char* text) {
  char tag[4] = {};
  for (int32_t i = 0; i < 4 && text[i] != 0; ++i) tag[i] = text[i];
  return static_cast<TypeTag>(static_cast<uint8_t>(tag[0])) << 24 | static_cast<TypeTag>(static_cast<uint8_t>(tag[1])) << 16 |
         static_cast<TypeTag>(static_cast<uint8_t>(tag[2])) << 8 | static_cast<uint8_t>(tag[3]);
}

// Items bind by their kind's variable type, window templates to LONG variables.
ScriptResult HookUpWord(ScriptCall& call) {
  Item* item = ItemArg(call, 0);
  WndTmplt* window = WindowTemplateArg(call, 0);
  const char* name = item != nullptr || window != nullptr ? OptionalText(call, 2) : nullptr;
  if (name != nullptr && item != nullptr) HookUpItem(item, name);
  if (name != nullptr && window != nullptr) HookUpWindow(window, name);
  return ScriptLong(0);
}
ScriptResult HookUpAdditionalWord(ScriptCall& call) {
  Item* item = ItemArg(call, 0);
  WndTmplt* window = WindowTemplateArg(call, 0);
  const char* name = item != nullptr || window != nullptr ? OptionalText(call, 2) : nullptr;
  if (name != nullptr && item != nullptr) HookUpItemAdditional(item, name);
  if (name != nullptr && window != nullptr) HookUpWindowAdditional(window, name);
  return ScriptLong(0);
}
ScriptResult HookUpAnyWord(ScriptCall& call) {
  Item* item = ItemArg(call, 0);
  WndTmplt* window = WindowTemplateArg(call, 0);
  const char* name = item != nullptr || window != nullptr ? OptionalText(call, 1) : nullptr;
  const char* type = name != nullptr ? OptionalText(call, 2) : nullptr;
  if (type != nullptr && item != nullptr) HookUpItemAs(item, name, TagFromText(type));
  if (type != nullptr && window != nullptr) HookUpWindowAs(window, name, TagFromText(type));
  return ScriptLong(0);
}
ScriptResult HookUpAnyAdditionalWord(ScriptCall& call) {
  Item* item = ItemArg(call, 0);
  WndTmplt* window = WindowTemplateArg(call, 0);
  const char* name = item != nullptr || window != nullptr ? OptionalText(call, 1) : nullptr;
  const char* type = name != nullptr ? OptionalText(call, 2) : nullptr;
  if (type != nullptr && window != nullptr) return ScriptLong(HookUpWindowAsAdditional(window, name, TagFromText(type)));
  return ScriptLong(type != nullptr ? HookUpItemAsAdditional(item, name, TagFromText(type)) : -1);
}
ScriptResult UnHookWord(ScriptCall& call) {
  if (Item* item = ItemArg(call, 0)) UnHookItem(item);
  if (WndTmplt* window = WindowTemplateArg(call, 0)) UnHookWindow(window);
  return ScriptLong(0);
}

const ScriptNativeBinding kWords[] = {
    {"SetItemValue", SetItemValueWord},
    {"GetItemValue", GetItemValueWord},
    {"EnableControl", EnableControlWord},
    {"DisableControl", DisableControlWord},
    {"SetListItem", SetListItemWord},
    {"SetListItemName", SetListItemNameWord},
    {"SetListItemDimming", SetListItemDimmingWord},
    {"SetAllListItemsDimming", SetAllListItemsDimmingWord},
    {"SetReal", SetRealWord},
    {"GetReal", GetRealWord},
    {"GetSliderMin", GetSliderMinWord},
    {"SetSliderMin", SetSliderMinWord},
    {"GetSliderMax", GetSliderMaxWord},
    {"SetSliderMax", SetSliderMaxWord},
    {"GetRealItemMin", GetRealItemMinWord},
    {"SetRealItemMin", SetRealItemMinWord},
    {"GetRealItemMax", GetRealItemMaxWord},
    {"SetRealItemMax", SetRealItemMaxWord},
    {"GetLongItemMin", GetLongItemMinWord},
    {"SetLongItemMin", SetLongItemMinWord},
    {"GetLongItemMax", GetLongItemMaxWord},
    {"SetLongItemMax", SetLongItemMaxWord},
    {"SetRomanOnly", SetRomanOnlyWord},
    {"SetEditColor", SetEditColorWord},
    {"GetEditColor", GetEditColorWord},
    {"GetLastMenuItem", GetLastMenuItemWord},
    {"GetLastItemAttrib", GetLastItemAttribWord},
    {"GetLastMenuName", GetLastMenuNameWord},
    {"HookUp", HookUpWord},
    {"HookUpAdditional", HookUpAdditionalWord},
    {"HookUpAny", HookUpAnyWord},
    {"HookUpAnyAdditional", HookUpAnyAdditionalWord},
    {"UnHook", UnHookWord},
};

}  // namespace

void BindElementWords() { BindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords))); }
void UnbindElementWords() { UnbindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords))); }
