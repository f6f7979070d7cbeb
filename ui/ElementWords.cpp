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
#include "core/Link.h"
#include "model/objects/CGObj.h"
#include "model/document/LinkNote.h"
#include "ui/CFilter.h"
#include "ui/EControl.h"
#include "ui/EDualFract.h"
#include "ui/EEdit.h"
#include "ui/EFract.h"
#include "ui/EGuage.h"
#include "ui/EInteger.h"
#include "ui/EListLnk.h"
#include "ui/EMatrix.h"
#include "ui/EPropSht.h"
#include "ui/EReal.h"
#include "ui/ETexMap.h"
#include "ui/EUser.h"
#include "ui/ItemHook.h"

namespace {

// Size of the caption buffer and also the limit passed to WriteScriptText, so the two stay equal.
constexpr int32_t kMenuNameSize = 256;
// Item kinds some words insist on besides the element's class.
constexpr int32_t kItemKindUserPane = 8, kItemKindLinkList = 9, kItemKindMatrix = 12, kItemKindTexMap = 27;
// The object flag that keeps a surface from counting as a plain one.
constexpr int32_t kObjPlainSurfaceMask = 0x20;

// The item's current element when it is of the class (or derived from it).
template <typename T>
T* ElementOf(const ScriptCall& call, TypeTag tag) {
  // Every word built on this takes its item from argument 0. Both the type tag and the C++ class
  // must agree; a missing element or another kind gives null, which the callers treat as nothing
  // to do.
  EWindow* element = CurrentElement(ItemArg(call, 0));
  return element != nullptr && ObjectDerivesFrom(element, tag) ? dynamic_cast<T*>(element) : nullptr;
}

// The bounds are the largest finite doubles, so infinities fall outside them. Callers must not use
// the output when this answers false.
bool RealArg(const ScriptCall& call, int32_t index, double* out) { return call.RealIn(index, -DBL_MAX, DBL_MAX, out); }

// The range test protects the narrowing to 16 bits: unchecked, 40000 would arrive as -25536. The
// number is read only after a control has been found, so a bad one goes unnoticed on other kinds
// of element.
ScriptResult SetItemValueWord(ScriptCall& call) {
  int32_t value = 0;
  if (auto* control = ElementOf<EControl>(call, kTagEControl); control != nullptr && call.LongIn(1, INT16_MIN, INT16_MAX, &value))
    control->SetValue(static_cast<int16_t>(value));
  return ScriptLong(0);
}
// A result of 0 can mean a control whose value is 0 or no control at all; a script cannot tell
// them apart.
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
// The text is read only once a combo box is found, and a null text leaves the selection as it was.
ScriptResult SetListItemNameWord(ScriptCall& call) {
  auto* combo = ElementOf<ECombo>(call, kTagECombo);
  if (const char* text = combo != nullptr ? OptionalText(call, 1) : nullptr) SelectComboByTitle(combo, text);
  return ScriptLong(0);
}
// The script's flag says dimmed while the function wants listed, hence the reversal: a third
// argument of 1 passes false and 0 passes true.
ScriptResult SetListItemDimmingWord(ScriptCall& call) {
  if (auto* combo = ElementOf<ECombo>(call, kTagECombo)) SetComboEntryListed(combo, call.Long(1), call.Long(2) == 0);
  return ScriptLong(0);
}
// The flag sits in argument 2, the same place as in SetListItemDimmingWord; argument 1 is not
// read.
ScriptResult SetAllListItemsDimmingWord(ScriptCall& call) {
  if (auto* combo = ElementOf<ECombo>(call, kTagECombo)) SetAllComboEntriesListed(combo, call.Long(2) == 0);
  return ScriptLong(0);
}

// ---- Reals, gauges and fractions ----

ScriptResult SetRealWord(ScriptCall& call) {
  double x = 0.0;
  EWindow* element = CurrentElement(ItemArg(call, 0));
  // The number is checked before the element's kind is known, so an unacceptable one is rejected
  // even on an element that holds no real.
  if (element == nullptr || !RealArg(call, 1, &x)) return ScriptLong(0);
  // The casts also match derived classes, so the first fit in the order real, gauge, fraction
  // decides which setter runs. GetRealWord must keep the same order for both words to address the
  // same value.
  if (auto* real = dynamic_cast<EReal*>(element))
    real->SetRealValue(x);
  else if (auto* gauge = dynamic_cast<EGuage*>(element))
    gauge->SetLevel(x);
  else if (auto* fraction = dynamic_cast<EFract*>(element))
    fraction->SetFractionValue(x);
  return ScriptLong(0);
}
// No null test is needed, since dynamic_cast of a null pointer is null and the call ends at 0.0.
ScriptResult GetRealWord(ScriptCall& call) {
  EWindow* element = CurrentElement(ItemArg(call, 0));
  if (auto* real = dynamic_cast<EReal*>(element)) return ScriptReal(real->value);
  if (auto* gauge = dynamic_cast<EGuage*>(element)) return ScriptReal(gauge->GetLevel());
  if (auto* fraction = dynamic_cast<EFract*>(element)) return ScriptReal(fraction->GetFractionValue());
  return ScriptReal(0.0);
}

// -1.0 stands for no slider but is also a possible minimum, so a script should know the item's
// kind before relying on it.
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

// Unlike the slider words, this answers 0.0 when the item is no real field.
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
// Field limits are doubles, and converting one beyond the 32-bit range is undefined, so the ends
// are pinned first: 3000000000.0 gives 2147483647. Inside the range the fraction is dropped
// towards zero, so 2.9 gives 2 and -2.9 gives -2.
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

// Any nonzero argument is turned into exactly 1 before it reaches the field.
ScriptResult SetRomanOnlyWord(ScriptCall& call) {
  if (auto* field = ElementOf<EEdit>(call, kTagEEdit)) field->SetSingleByteOnly(call.Long(1) != 0 ? 1 : 0);
  return ScriptLong(0);
}

// ---- Colours: three reals from 0 to 1 ----

ScriptResult SetEditColorWord(ScriptCall& call) {
  auto* swatch = ElementOf<EColor>(call, kTagEColor);
  double rgb[3];
  // The address is tested before the three reals are read, so a null vector ends the word without
  // changing the swatch.
  if (swatch == nullptr || call.Address(1) == 0 || !call.GetReals(1, rgb, 3)) return ScriptLong(0);
  float colour[3];
  for (int32_t i = 0; i < 3; ++i) {
    // Needed before the clamp, because fmax ignores a NaN and would quietly turn it into 0. The
    // swatch is set only after the loop, so a bad third component leaves the whole colour
    // unchanged.
    if (!std::isfinite(rgb[i])) {
      IntrprtError(kScrErrTypeMismatch);
      return ScriptLong(0);
    }
    // Finite values outside the range are clamped, not refused: 1.7 becomes 1.0 and -0.2 becomes
    // 0.0.
    colour[i] = static_cast<float>(std::fmin(1.0, std::fmax(0.0, rgb[i])));
  }
  SetColorFromVector(swatch, colour);
  return ScriptLong(0);
}
// The swatch delivers floats, which are widened because SetReals takes doubles; a script therefore
// sees single precision. With no swatch the script's vector is not written.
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
// The buffer starts zeroed, so with no chosen item the script's text is overwritten with an empty
// string and no older name lingers. The last byte is forced to zero to end the text whatever
// GetCaption wrote.
ScriptResult GetLastMenuNameWord(ScriptCall& call) {
  char text[kMenuNameSize] = {};
  if (const MenuItem* item = GetComboLastMenuItem()) item->GetCaption(text);
  text[kMenuNameSize - 1] = 0;
  WriteScriptText(call, 0, text, kMenuNameSize);
  return ScriptLong(0);
}

// ---- Variable bindings of items ----

TypeTag TagFromText(const char* text) {
  // The first character lands in the highest byte: "LONG" gives 0x4C4F4E47. Shorter text is padded
  // with zero bytes, so "AB" gives 0x41420000, and characters after the fourth are ignored. The
  // casts to uint8_t keep a character above 127 from spreading its sign into the other bytes.
  char tag[4] = {};
  for (int32_t i = 0; i < 4 && text[i] != 0; ++i) tag[i] = text[i];
  return static_cast<TypeTag>(static_cast<uint8_t>(tag[0])) << 24 | static_cast<TypeTag>(static_cast<uint8_t>(tag[1])) << 16 |
         static_cast<TypeTag>(static_cast<uint8_t>(tag[2])) << 8 | static_cast<uint8_t>(tag[3]);
}

// ---- Prompts ----

constexpr TypeTag kTagPrompt = MakeTag("PRMT");
constexpr int32_t kPromptTextSize = 256;

ScriptResult SetItemPromptWord(ScriptCall& call) {
  EWindow* element = CurrentElement(ItemArg(call, 0));
  if (element == nullptr) return ScriptLong(0);
  // Checked only after the element is found: a wrong second argument raises the type error on a
  // live element but passes silently when there is none.
  auto* prompt = dynamic_cast<LnkTmplt*>(ScriptObjectArg(call, 1));
  if (prompt == nullptr || !ObjectDerivesFrom(prompt, kTagPrompt)) {
    IntrprtError(kScrErrTypeMismatch);
    return ScriptLong(0);
  }
  char text[kPromptTextSize] = "";
  prompt->GetCaption(text);
  text[kPromptTextSize - 1] = 0;
  // The caption goes straight to the window text; an element without a window is left as it is.
  if (element->window != 0) SetWindowText(element->window, text);
  return ScriptLong(0);
}

// ---- Link lists ----

// A link argument: 0 is none; anything else must be a live link.
bool LinkArg(const ScriptCall& call, int32_t index, Link** out) {
  *out = nullptr;
  // True with a null output means that the script asked for no link, while false means that an
  // error has been raised. Callers must test the result and not just the pointer.
  if (call.Long(index) == 0) return true;
  CObject* object = ScriptObjectArg(call, index);
  // The tag test has to precede the static_cast below, which checks nothing itself.
  if (object == nullptr || !ObjectDerivesFrom(object, MakeTag("LINK"))) {
    IntrprtError(kScrErrTypeMismatch);
    return false;
  }
  *out = static_cast<Link*>(object);
  return true;
}

// The item's kind and the element's class must both fit. The kind is tested first, so an item of
// another kind is turned away without looking at its element.
EListLnk* LinkListOf(const ScriptCall& call) {
  Item* item = ItemArg(call, 0);
  if (item == nullptr || GetItemKind(item) != kItemKindLinkList) return nullptr;
  return ElementOf<EListLnk>(call, kTagEListLnk);
}

ScriptResult SetListLinkWord(ScriptCall& call) {
  EListLnk* list = LinkListOf(call);
  Link* link = nullptr;
  // An argument of 0 reaches SetListLinkRoot as null, while a refused one leaves the present root
  // alone.
  if (list != nullptr && LinkArg(call, 1, &link)) list->SetListLinkRoot(link);
  return ScriptLong(0);
}
ScriptResult SetTopListTypeWord(ScriptCall& call) {
  EListLnk* list = LinkListOf(call);
  const char* text = list != nullptr ? OptionalText(call, 1) : nullptr;
  // Null covers both a missing list and a missing text, so past this line the list is known to
  // exist.
  if (text == nullptr) return ScriptLong(0);
  list->SetListTopTag(TagFromText(text));
  // Only marks the window for repainting; the list is drawn with the new tag when its next paint
  // message comes.
  if (list->window != 0) InvalidateRect(list->window, nullptr, TRUE);
  return ScriptLong(0);
}
// Tests the element's class alone, not the item kind that LinkListOf demands, so it reaches link
// lists under items of other kinds too.
ScriptResult SetListOmitLabelsWord(ScriptCall& call) {
  if (auto* list = ElementOf<EListLnk>(call, kTagEListLnk)) {
    list->SetHideType(call.Long(1) != 0 ? 1 : 0);
    if (list->window != 0) InvalidateRect(list->window, nullptr, TRUE);
  }
  return ScriptLong(0);
}

// ---- Orientation ball ----

ScriptResult SetMatrixCubeWord(ScriptCall& call) {
  // The item must be of the matrix kind besides having a matrix element; otherwise the flag is not
  // even read.
  Item* item = ItemArg(call, 0);
  if (item == nullptr || GetItemKind(item) != kItemKindMatrix) return ScriptLong(0);
  if (auto* ball = ElementOf<EMatrix>(call, kTagEMatrix)) ball->SetMatrixCubeFlag(call.Long(1) != 0 ? 1 : 0);
  return ScriptLong(0);
}

// ---- Dual-range sliders ----

EDualFract* DualSliderOf(const ScriptCall& call) {
  // Compares the exact tag, so a class derived from the dual slider would not be accepted here,
  // unlike in ElementOf.
  EWindow* element = CurrentElement(ItemArg(call, 0));
  return element != nullptr && element->GetTag() == kTagEDualFract ? dynamic_cast<EDualFract*>(element) : nullptr;
}
ScriptResult GetRealPairWord(ScriptCall& call) {
  double values[2] = {0.0, 0.0};
  // Both addresses are checked before either is written, and whatever the item is, so a call with
  // one null output changes nothing.
  if (call.Address(1) == 0 || call.Address(2) == 0) {
    IntrprtError(kScrErrTypeMismatch);
    return ScriptLong(0);
  }
  // Both outputs are written, 0 when the item is no dual slider.
  if (!call.SetReals(1, &values[0], 1) || !call.SetReals(2, &values[1], 1)) return ScriptLong(0);
  if (EDualFract* slider = DualSliderOf(call)) {
    slider->GetDualSliderValues(values);
    call.SetReals(1, &values[0], 1);
    call.SetReals(2, &values[1], 1);
  }
  return ScriptLong(0);
}
ScriptResult SetRealPairWord(ScriptCall& call) {
  EDualFract* slider = DualSliderOf(call);
  double a = 0.0, b = 0.0;
  // Both numbers must pass before the slider is touched, so a bad second one cannot leave the pair
  // half set. The slider is tested first, which leaves the numbers unread on other elements.
  if (slider != nullptr && RealArg(call, 1, &a) && RealArg(call, 2, &b)) slider->SetDualSliderValues(a, b);
  return ScriptLong(0);
}

// ---- Text field width ----

ScriptResult GetTextItemWidthWord(ScriptCall& call) {
  auto* field = ElementOf<EEdit>(call, kTagEEdit);
  // 0 is the answer when the item is no text field.
  return ScriptLong(field != nullptr ? field->GetMaxLength() : 0);
}
ScriptResult SetTextItemWidthWord(ScriptCall& call) {
  int32_t width = 0;
  // Wider than the field's limit is cut to it; below 0 no field can take.
  if (auto* field = ElementOf<EEdit>(call, kTagEEdit); field != nullptr && call.LongIn(1, 0, INT32_MAX, &width))
    field->SetMaxLength(width);
  return ScriptLong(0);
}

// ---- User panes ----

ScriptResult SetScrollBoundsWord(ScriptCall& call) {
  Item* item = ItemArg(call, 0);
  if (item == nullptr || GetItemKind(item) != kItemKindUserPane) return ScriptLong(0);
  auto* pane = ElementOf<EUser>(call, kTagEUser);
  int32_t bounds[4] = {};
  // The extent changes only when the rectangle was read successfully, so the zeros in bounds are
  // never applied in place of a failed argument.
  if (pane != nullptr && call.GetPixelRect(1, bounds, true)) pane->SetUserPaneExtent(bounds);
  return ScriptLong(0);
}

// ---- Texture-map previews ----

ScriptResult SetTexturePreviewNameWord(ScriptCall& call) {
  Item* item = ItemArg(call, 0);
  if (item == nullptr || GetItemKind(item) != kItemKindTexMap) return ScriptLong(0);
  auto* preview = ElementOf<ETexMap>(call, kTagETexMap);
  const char* name = preview != nullptr ? OptionalText(call, 1) : nullptr;
  if (name == nullptr) return ScriptLong(0);
  // A name exactly kTexMapNameSize long is refused as well, because the terminating zero would no
  // longer fit. Too long a name raises an error and leaves the preview unchanged; it is not
  // shortened.
  if (std::strlen(name) >= static_cast<size_t>(kTexMapNameSize)) {
    IntrprtError(kScrErrTypeMismatch);
    return ScriptLong(0);
  }
  preview->SetTextureMap(name, call.Long(2));
  return ScriptLong(0);
}

// ---- Property sheets ----

EHPropSheet* SheetOf(const ScriptCall& call) {
  // Starts from a template argument, not an item, because the sheet is the current element of the
  // template itself.
  EWindow* element = CurrentElement(TemplateArg(call, 0));
  return element != nullptr && ObjectDerivesFrom(element, kTagEHPropSheet) ? dynamic_cast<EHPropSheet*>(element)
                                                                           : nullptr;
}
ScriptResult SetBrowserFilterWord(ScriptCall& call) {
  // A sheet may have no filter, so that is tested before the mode is passed on.
  if (EHPropSheet* sheet = SheetOf(call); sheet != nullptr && sheet->GetFilter() != nullptr)
    sheet->GetFilter()->SetFilterMode(call.Long(1));
  return ScriptLong(0);
}
ScriptResult UpdateObjPropsDimmingWord(ScriptCall& call) {
  EHPropSheet* sheet = SheetOf(call);
  if (sheet == nullptr) return ScriptLong(0);
  // The object comes from the shared link note, not from the script's arguments; the script names
  // only the sheet.
  CObject* object = ObjLinkNote().node;
  // The order matters: the noted pointer is validated before its type is asked, and the type is
  // known before the cast reads objFlags. A missing or invalid object, another type, or a set 0x20
  // flag all give 0.
  const bool plainSurface = object != nullptr && ValidObjectPtr(object) && ObjectDerivesFrom(object, MakeTag("CSRF")) &&
                            (static_cast<CGObj*>(object)->objFlags & kObjPlainSurfaceMask) == 0;
  sheet->SetPlainSurface(plainSurface ? 1 : 0);
  return ScriptLong(0);
}

// Items bind by their kind's variable type, window templates to LONG variables.
ScriptResult HookUpWord(ScriptCall& call) {
  Item* item = ItemArg(call, 0);
  WndTmplt* window = WindowTemplateArg(call, 0);
  // Argument 0 is tried as an item and as a window template, and the name is read only if one of
  // them fits. It is argument 2 here, but argument 1 in the HookUpAny words.
  const char* name = item != nullptr || window != nullptr ? OptionalText(call, 2) : nullptr;
  if (name != nullptr && item != nullptr) HookUpItem(item, name);
  if (name != nullptr && window != nullptr) HookUpWindow(window, name);
  return ScriptLong(0);
}
// Takes its arguments as HookUpWord does and differs only in calling the Additional variants.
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
  // The type is read only when there is a name, and the name only when there is a target. A
  // non-null type therefore proves that all three are present, which is why the lines below test
  // so little.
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
  // Only this word of the group hands the hook-up's result back to the script. A window template
  // takes precedence and returns here, so the item call below runs with a type only when the item
  // is non-null; a missing target, name or type gives -1.
  if (type != nullptr && window != nullptr) return ScriptLong(HookUpWindowAsAdditional(window, name, TagFromText(type)));
  return ScriptLong(type != nullptr ? HookUpItemAsAdditional(item, name, TagFromText(type)) : -1);
}
// The two lookups are independent, and an argument that is neither an item nor a window template
// is ignored.
ScriptResult UnHookWord(ScriptCall& call) {
  if (Item* item = ItemArg(call, 0)) UnHookItem(item);
  if (WndTmplt* window = WindowTemplateArg(call, 0)) UnHookWindow(window);
  return ScriptLong(0);
}

// Pairs the name a script uses with its handler. A handler without a row here cannot be reached by
// this binding, and a changed name breaks scripts that use the old one.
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
    {"SetItemPrompt", SetItemPromptWord},
    {"SetListLink", SetListLinkWord},
    {"SetTopListType", SetTopListTypeWord},
    {"SetListOmitLabels", SetListOmitLabelsWord},
    {"SetMatrixCube", SetMatrixCubeWord},
    {"GetRealPair", GetRealPairWord},
    {"SetRealPair", SetRealPairWord},
    {"GetTextItemWidth", GetTextItemWidthWord},
    {"SetTextItemWidth", SetTextItemWidthWord},
    {"SetScrollBounds", SetScrollBoundsWord},
    {"SetTexturePreviewName", SetTexturePreviewNameWord},
    {"SetBrowserFilter", SetBrowserFilterWord},
    {"UpdateObjPropsDimming", UpdateObjPropsDimmingWord},
};

}  // namespace

// Binding and unbinding pass the same table and take its length from the array, so an added row is
// covered by both without a count to maintain.
void BindElementWords() { BindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords))); }
void UnbindElementWords() { UnbindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords))); }
