/*
 * Turns type tags into new interface objects and places this lookup in the program's object
 * creation. kEntries decides which tags are known and kMakers which of them can be constructed; a
 * known tag that yields neither a template nor an element is refused, counted and noted.
 * Installing puts Chained, the menu updater, the object constructors and the status-line gauge in
 * place and saves what was there in one shared FactoryState, from which removal restores it. Tags
 * outside kEntries pass to the factory that was installed before.
 */
#include "ui/ElementFactory.h"

#include <algorithm>
#include <string>

#include "app/AppUtilities.h"
#include "app/MainFrame.h"
#include "app/ModuleSeams.h"
#include "app/StartupLog.h"
#include "app/UIDescription.h"
#include "core/ObjectFactory.h"
#include "platform/korvath/Trace.h"
#include "ui/EButton.h"
#include "ui/EColor.h"
#include "ui/EDualFract.h"
#include "ui/EDynEncl.h"
#include "ui/ECheck.h"
#include "ui/ECombo.h"
#include "ui/EEdit.h"
#include "ui/EFloatng.h"
#include "ui/EFract.h"
#include "ui/EGroup.h"
#include "ui/EGuage.h"
#include "ui/EHotkey.h"
#include "ui/EImage.h"
#include "ui/HierRow.h"
#include "ui/EInteger.h"
#include "ui/EMatrix.h"
#include "ui/EListLnk.h"
#include "ui/EListbox.h"
#include "ui/EMeasure.h"
#include "ui/EPropSht.h"
#include "ui/ERadio.h"
#include "ui/EReal.h"
#include "ui/EScore.h"
#include "ui/EScroll.h"
#include "ui/EStatic.h"
#include "ui/ETexMap.h"
#include "ui/ETime.h"
#include "ui/ETimeBar.h"
#include "ui/ETool.h"
#include "ui/EToolspc.h"
#include "ui/EUser.h"
#include "ui/StatLine.h"

namespace {

// Every tag the factory answers for, with its class. Templates come from the
// interface description's own factory; the element classes join as they are built.
struct FactoryEntry {
  TypeTag tag;
  const char* className;
  bool isTemplate;
};

// A new element class needs a row here as well as in kMakers: a tag missing here is passed to the
// previous factory without its maker being looked up.
constexpr FactoryEntry kEntries[] = {
    {MakeTag("APPL"), "AppHdr", true},        {MakeTag("EBUT"), "EButton", false},
    {MakeTag("ECHK"), "ECheck", false},       {MakeTag("ECLR"), "EColor", false},
    {MakeTag("ECMB"), "ECombo", false},       {MakeTag("EDYN"), "EDynEncl", false},
    {MakeTag("EEDT"), "EEdit", false},        {MakeTag("EFRC"), "EFract", false},
    {MakeTag("EGAG"), "EGuage", false},       {MakeTag("EGRP"), "EGroup", false},
    {MakeTag("EHOT"), "EHotkey", false},      {MakeTag("EHPR"), "EHPropSheet", false},
    {MakeTag("EHTL"), "EHTool", false},       {MakeTag("EIMG"), "EImage", false},
    {MakeTag("EINT"), "EInteger", false},     {MakeTag("ELST"), "EListLnk", false},
    {MakeTag("EMAP"), "ETexMap", false},      {MakeTag("EMEA"), "EMeasure", false},
    {MakeTag("EMEI"), "MenuItem", true},      {MakeTag("EMEN"), "Menu", true},
    {MakeTag("EMTX"), "EMatrix", false},      {MakeTag("EPRP"), "EPropSht", false},
    {MakeTag("ERAD"), "ERadio", false},       {MakeTag("EREL"), "EReal", false},
    {MakeTag("ESCR"), "EScroll", false},      {MakeTag("ESTA"), "EStatic", false},
    {MakeTag("ETSP"), "EToolspc", false},     {MakeTag("ETUL"), "ETool", false},
    {MakeTag("EUSR"), "EUser", false},        {MakeTag("IMAG"), "Image", true},
    {MakeTag("IMAT"), "ImageHdr", true},      {MakeTag("ITMT"), "Item", true},
    {MakeTag("MBAR"), "MenuBar", true},       {MakeTag("PRMT"), "Prompt", true},
    {MakeTag("PRTT"), "PrmptHdr", true},      {MakeTag("WINH"), "WndHdr", true},
    {MakeTag("WINT"), "WndTmplt", true},      {kTagEListbox, "EListbox", false},
};

// The element classes in the program.
struct Maker {
  TypeTag tag;
  CObject* (*make)();
};
// Gives every class a plain function of one common type, so that the maker tables can be constant.
template <class T>
CObject* Make() {
  return CObject::New<T>();
}
constexpr Maker kMakers[] = {
    {kTagEButton, Make<EButton>}, {kTagECheck, Make<ECheck>},     {kTagERadio, Make<ERadio>},
    {kTagEHotkey, Make<EHotkey>}, {kTagEStatic, Make<EStatic>},   {kTagECombo, Make<ECombo>},
    {kTagEEdit, Make<EEdit>},     {kTagEReal, Make<EReal>},       {kTagEMeasure, Make<EMeasure>},
    {kTagEInteger, Make<EInteger>}, {kTagEFract, Make<EFract>},     {kTagEGroup, Make<EGroup>},
    {kTagEGuage, Make<EGuage>},     {kTagEColor, Make<EColor>},     {kTagEImage, Make<EImage>},
    {kTagEScroll, Make<EScroll>},   {kTagEMatrix, Make<EMatrix>},   {kTagETexMap, Make<ETexMap>},
    {kTagETool, Make<ETool>},       {kTagEHTool, Make<EHTool>},     {kTagEToolspc, Make<EToolspc>},
    {kTagEListbox, Make<EListbox>}, {kTagEListLnk, Make<EListLnk>}, {kTagEUser, Make<EUser>},
    {kTagEDynEncl, Make<EDynEncl>}, {kTagEPropSht, Make<EPropSht>}, {kTagEHPropSheet, Make<EHPropSheet>},
};

const Maker* FindMaker(TypeTag tag) {
  for (const Maker& m : kMakers)
    if (m.tag == tag) return &m;
  return nullptr;
}

// Matched by exact tag and independent of kEntries: EFLB, EHLS and ETIM are focusable here
// although MakeUIElement answers null for them.
constexpr TypeTag kFocusable[] = {MakeTag("EBUT"), MakeTag("ECHK"), MakeTag("ECMB"), kTagEListbox, MakeTag("EEDT"),
                                  MakeTag("EFLB"), MakeTag("EFRC"), MakeTag("EHLS"), MakeTag("EHOT"), MakeTag("EINT"),
                                  MakeTag("ELST"), MakeTag("EMEA"), MakeTag("ERAD"), MakeTag("EREL"), MakeTag("ETIM")};

// Made by the general object factory, not by the element factory.
constexpr Maker kObjectMakers[] = {
    {kTagETime, Make<ETime>}, {kTagEDualFract, Make<EDualFract>}, {kTagEFlatLnk, Make<EFlatLnk>},
    {kTagEScore, Make<EScore>}, {kTagETimeBar, Make<ETimeBar>}, {kTagHierRow, Make<HierRow>},
    {kTagHierObjRow, Make<HierObjRow>}};
// Also sizes previousConstructors, so one index pairs a tag with the constructor it displaced.
constexpr size_t kObjectMakerCount = sizeof kObjectMakers / sizeof kObjectMakers[0];

// The previous values are meaningful only while installed is true; the refusal figures outlive a
// removal and are cleared by ResetElementFactoryState.
struct FactoryState {
  ElementFactory previous = nullptr;
  ObjectConstructor previousConstructors[kObjectMakerCount] = {};
  ElementMenuUpdater previousMenuUpdater = nullptr;
  const ProgressGaugeOps* previousGauge = nullptr;
  bool installed = false;
  TypeTag lastRefused = 0;
  int32_t refusedCount = 0;
};

// The main frame's progress gauge is the status line's.
const ProgressGaugeOps kStatusLineGauge{&ShowProgress, &SetProgressValue};

// A local static is built on first use, so the state exists even when called during static
// initialisation.
FactoryState& State() {
  static FactoryState state;
  return state;
}

const FactoryEntry* Find(TypeTag tag) {
  for (const FactoryEntry& e : kEntries)
    if (e.tag == tag) return &e;
  return nullptr;
}

// Takes the bytes from the highest down and shows unprintable ones as '?': kTagEListbox,
// 0x45449C53, becomes "ED?S" because 0x9C lies outside 32 to 126.
std::string TagText(TypeTag tag) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((tag >> shift) & 0xFF);
    text += c >= 32 && c < 127 ? c : '?';
  }
  return text;
}

// Every refusal is counted and traced, but the start-up note is written once. The search looks for
// the text with ": not built" while NoteMissingModule gets it without, so the once-only rule
// depends on the recorded step carrying exactly that ending.
CObject* Refuse(const FactoryEntry& entry) {
  FactoryState& s = State();
  s.lastRefused = entry.tag;
  ++s.refusedCount;
  const std::string tag = TagText(entry.tag);
  const std::string text = "element " + tag + " (" + entry.className + ")";
  TraceString(("UIElementFactory: refused " + text + ", its class is not in the program\n").c_str());
  // Noted once in the start-up record of the running program.
  const std::string note = text + ": not built";
  const auto& steps = StartupSteps();
  if (std::find(steps.begin(), steps.end(), note) == steps.end()) NoteMissingModule(text.c_str());
  return nullptr;
}

// A tag in kEntries ends here even when it is refused; the previous factory sees only tags this
// table does not know.
CObject* Chained(TypeTag tag) {
  if (Find(tag) != nullptr) return MakeUIElement(tag);
  return State().previous != nullptr ? State().previous(tag) : nullptr;
}

}  // namespace

CObject* MakeUIElement(TypeTag tag) {
  const FactoryEntry* entry = Find(tag);
  if (entry == nullptr) return nullptr;
  if (entry->isTemplate) {
    // When the template factory makes nothing, control falls through to the makers and, without
    // one, to Refuse.
    if (CObject* made = UITemplateFactory(tag)) return made;
  }
  if (const Maker* maker = FindMaker(tag)) return maker->make();
  return Refuse(*entry);
}

bool IsFocusableControlTag(TypeTag tag) {
  for (TypeTag t : kFocusable)
    if (t == tag) return true;
  return false;
}

const char* UIElementClassName(TypeTag tag) {
  const FactoryEntry* entry = Find(tag);
  return entry != nullptr ? entry->className : nullptr;
}

// Answers from the tables alone, without making anything or raising the count. A template tag
// gives false even if MakeUIElement would refuse it because the template factory returned null.
bool IsRefusedElementTag(TypeTag tag) {
  const FactoryEntry* entry = Find(tag);
  // Every template is in the program.
  if (entry == nullptr || FindMaker(tag) != nullptr) return false;
  return !entry->isTemplate;
}

TypeTag LastRefusedElementTag() { return State().lastRefused; }
int32_t RefusedElementCount() { return State().refusedCount; }

void InstallUIElementFactory() {
  FactoryState& s = State();
  // A second installation would save Chained as its own predecessor, and an unknown tag would then
  // recurse without end.
  if (s.installed) return;
  s.previous = SetUIElementFactory(&Chained);
  s.previousMenuUpdater = SetElementMenuUpdater(&UpdateElementMenus);
  for (size_t i = 0; i < kObjectMakerCount; ++i)
    s.previousConstructors[i] = RegisterObjectConstructor(kObjectMakers[i].tag, kObjectMakers[i].make);
  s.installed = true;
  // The main frame's status line; the panels of floating templates.
  RegisterStatusLineClass();
  s.previousGauge = SetProgressGaugeOps(&kStatusLineGauge);
  SetFloatingPanelMaker(&CreateFloatingPanel);
}

// Does nothing unless installed, so stale saved values are never put back. The floating panel
// maker has no saved predecessor and is set to null. The saved constructors and menu updater stay
// in the state until the next installation overwrites them.
void RemoveUIElementFactory() {
  FactoryState& s = State();
  if (!s.installed) return;
  SetUIElementFactory(s.previous);
  SetElementMenuUpdater(s.previousMenuUpdater);
  for (size_t i = 0; i < kObjectMakerCount; ++i)
    RegisterObjectConstructor(kObjectMakers[i].tag, s.previousConstructors[i]);
  SetFloatingPanelMaker(nullptr);
  SetProgressGaugeOps(s.previousGauge);
  s.previousGauge = nullptr;
  s.previous = nullptr;
  s.installed = false;
}

void ResetElementFactoryState() {
  // Removal must come first: a fresh state would lose the saved predecessors while the hooks were
  // still in place.
  RemoveUIElementFactory();
  State() = FactoryState{};
}
