// Link templates: script identity, script passes over template trees, editing
// verbs with undo, id bits and the caption markup.

#include "core/LnkTmplt.h"

#include <cstdio>
#include <cstring>

#include "core/ContainmentTable.h"
#include "core/GlobVars.h"
#include "core/Journal.h"
#include "core/Notify.h"
#include "core/ObjectFactory.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "platform/korvath/Trace.h"

namespace {

const TraceModule kTemplateModule = {kTemplateTraceFlag, "LnkTmplt"};
// The stem of default names when the resource library has none.
constexpr const char* kDefaultNameStem = "Template";

// The active template and the running item are kept as registry ids and looked up at each use
// through TemplateFromId, so no pointer to either is held here.
struct TemplateState {
  const TemplateScriptOps* ops = nullptr;
  int32_t templatesChanged = 0;
  bool turnkey = false;
  ObjectId activeTemplate = 0;
  ObjectId thisItem = 0;
  uint16_t defaultNameCounter = 0;
  // Bit n is set while some template holds id n + 1; all templates share these 32 ids.
  uint32_t idBitMask = 0;
  int32_t helpTopic = 0;
  CObject* linkMessage = nullptr;
  ObjectId linkMessageId = 0;  // checked with linkMessage: the template may be gone
  // Any negative value means that no note is registered; index 0 is a real one.
  int16_t linkMessageNote = -1;
};
TemplateState gState;

const TemplateScriptOps* Ops() { return gState.ops; }

// Takes const objects and gives back a plain pointer so that getters and setters can share the one
// type test.
LnkTmplt* AsTemplate(const CObject* object) {
  return ObjectDerivesFrom(object, kTagLnkTmplt) ? const_cast<LnkTmplt*>(static_cast<const LnkTmplt*>(object))
                                                  : nullptr;
}

LnkTmplt* TemplateFromId(ObjectId id) {
  return id ? AsTemplate(static_cast<CObject*>(ObjectFromId(id))) : nullptr;
}

// The selection lasts until the next call, so code that works in another space goes back to space
// 1 when it is done.
void SelectSpace(int32_t index) {
  if (Ops()) Ops()->spaceSelect(index);
}

// Without script operations each name counts as not found, and MakeUniqueInterpName then accepts
// the first usable name.
uint32_t FindWord(const char* name) { return Ops() && name && name[0] ? Ops()->findWord(name) : 0; }

void RunText(const char* text) {
  if (Ops()) Ops()->runText(text, static_cast<int32_t>(std::strlen(text)));
}

// Only a name the compiler reads as one word may go into a compiled text: a name
// from a file or the clipboard must not smuggle statements in.
bool IsScriptName(const char* name) {
  // The first character must be a letter; digits and underscores may follow. "Pane_2" passes,
  // while "2Pane", "Pane 2", an empty name and null do not.
  if (!name || !((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'))) return false;
  for (const char* p = name; *p; ++p)
    if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '_'))
      return false;
  return true;
}

// Calls the function on every template of the subtree in post-order, the root last.
template <class F>
void ForEachTemplatePostorder(Link* root, F f) {
  if (!root) return;
  TNode* node = FirstPostorderNode(root);
  while (node) {
    // The successor is taken before the callback runs, so the callback may change the node's
    // links. The root gets none, which keeps the walk from leaving the subtree.
    TNode* next = node == root ? nullptr : NextPostorderNode(node);
    if (LnkTmplt* t = AsTemplate(node)) f(t);
    node = next;
  }
}

// The undo steps of structure: detach (the journal owns the template) and re-attach.
void DetachStep(CObject* target, uint32_t*, int32_t* owned) {
  // A target that is no link leaves *owned as it was, so ownership does not change hands for a
  // step that did nothing.
  auto* link = dynamic_cast<Link*>(target);
  if (!link) return;
  if (link->parent) {
    TNode* oldParent = nullptr;
    int32_t index = 0;
    link->Detach(&oldParent, &index);
  }
  if (LnkTmplt* t = AsTemplate(link)) t->Close();
  *owned = 1;
}

void ReattachStep(CObject* target, uint32_t*, int32_t* owned) {
  auto* link = dynamic_cast<Link*>(target);
  if (!link) return;
  // A link that already has a parent stays where it is. The template is then reopened with its
  // subtree and becomes the active one.
  if (!link->parent) ReAttach(link);
  if (LnkTmplt* t = AsTemplate(link)) {
    t->Reopen();
    t->Activate();
  }
  *owned = 0;
}

Journal* TheJournal() { return CurrentJournal(); }

void PostUndoFailure() {
  ErrRecord record;
  record.severity = kSevError;
  record.code = kLinkErrSnapshot;
  record.subcode = kLinkErrSnapshot;
  ErrSet(kErrStreamFormat, &record);
}

// Undo and redo of a template snapshot: the template reads the kept record.
void SwapTemplateSnapshot(CObject* target, uint32_t* data, int32_t*) {
  // One function serves both directions: SwapLinkRecord gets the address of the handle, and the
  // step then holds the record for the way back. The subtree is reopened because what it was
  // opened from has changed.
  LnkTmplt* t = AsTemplate(target);
  if (!t || !data || !*data) return PostUndoFailure();
  if (!SwapLinkRecord(t, data, 1)) return PostUndoFailure();
  t->Reopen();
}

// Exchanges the stored bounds with the template's current ones.
void SwapBounds(CObject* target, uint32_t* data, int32_t*) {
  LnkTmplt* t = AsTemplate(target);
  // The bounds are four 32-bit values, so a handle of fewer than 16 bytes is refused before
  // anything is copied.
  if (!t || !data || !*data || MemHandleSize(*data) < 16) return PostUndoFailure();
  int32_t current[4], stored[4];
  t->GetBounds(current);
  std::memcpy(stored, MemHandleDref(*data), 16);
  // The stored bounds are already in a local array and the handle is dereferenced again
  // afterwards, so no pointer into it is held across this call.
  t->SetBounds(stored, 0, 1);
  std::memcpy(MemHandleDref(*data), current, 16);
}

void TraceNameFailure(const char* name) {
  if (GetTraceFlag(kTemplateTraceFlag) && TraceRecHeader(&kTemplateModule, 5)) {
    TraceString("Unable to construct unique interpName, orig = ");
    TraceString(name ? name : "");
    TraceEndMarker();
  }
}

// The steps of paste and duplicate after the new object is there.
Link* AdoptNewTemplates(Link* made) {
  // The root's name must be unique before the compile. DeclareInterpName skips a name it finds,
  // and AssignInterpName would then give the older template's word the id of the new one. Only the
  // root's name is checked here.
  if (!made) return nullptr;
  if (LnkTmplt* t = AsTemplate(made)) {
    if (!MakeUniqueInterpName(t)) {
      // A pasted root takes its subtree with it, as a duplicated one does.
      made->DeleteTree();
      return nullptr;
    }
  }
  SelectSpace(1);
  ForEachTemplatePostorder(made, [](LnkTmplt* t) { t->BindChildren(); });
  CompileTemplateTree(made);
  // Pointer and id are set before the note is sent, so that a receiver calling GetLinkMessage
  // already gets the new root.
  gState.linkMessage = made;
  gState.linkMessageId = IdOfObject(made);
  if (Notify* notify = CurrentNotify(); notify && gState.linkMessageNote >= 0)
    NotifyNote(notify, gState.linkMessageNote);
  // The forward step is given first and the undo step second: undoing an addition detaches. Remove
  // passes the same pair the other way round.
  RecordUndoStep(TheJournal(), made, 0, ReattachStep, DetachStep, nullptr, kTextAddTemplate, 0, 0);
  return made;
}

}  // namespace

// Only the pointer is kept, so the table must live as long as it is installed. Null switches the
// script work off, and the answer lets a caller put the former table back.
const TemplateScriptOps* SetTemplateScriptOps(const TemplateScriptOps* ops) {
  const TemplateScriptOps* old = gState.ops;
  gState.ops = ops;
  return old;
}
const TemplateScriptOps* GetTemplateScriptOps() { return gState.ops; }

namespace {
ScriptFailureHook gScriptFailureHook = nullptr;
}  // namespace

// LoadScript calls the hook with the template and the script's path when running that script
// raised a script error.
ScriptFailureHook SetScriptFailureHook(ScriptFailureHook hook) {
  const ScriptFailureHook old = gScriptFailureHook;
  gScriptFailureHook = hook;
  return old;
}

// ---- The template ---------------------------------------------------------------------

LnkTmplt::LnkTmplt(const LnkTmplt& source)
    : Link(source),
      scriptSpaceSize(source.scriptSpaceSize),
      codeSpace(source.codeSpace),
      freezeCount(source.freezeCount),
      idBit(source.idBit),
      scripted(source.scripted),
      interpName(StrTblSave(source.interpName)),
      displayName(source.displayName),
      userValue(source.userValue) {
  // Id bits stay with the template that was given them.
  idBit = 0;
  // Delete gives back each bit in heldIdBits, so a copy that started with the source's bits would
  // free ids the source still uses.
  heldIdBits = 0;
  // A scripted copy compiles into a space of its own; only a frozen one shares the
  // source's compiled space until it is compiled.
  if (scripted && freezeCount == 0) codeSpace = 0;
}

TypeTag LnkTmplt::GetTag() const { return kTagLnkTmplt; }

// What lies outside the object is given back first: the id bits, the name in the string table and
// the script space. Link::Delete comes last because the fields are still needed until then.
void LnkTmplt::Delete() {
  gState.idBitMask &= ~heldIdBits;
  heldIdBits = 0;
  StrTblErase(interpName);
  interpName = nullptr;
  // An unscripted template only borrows its parent's space number and must not free it. Spaces up
  // to 2 are shared: 1 is the one selected between jobs, and 2 takes the names of scripted
  // templates and of unscripted roots.
  if (scripted && codeSpace > 2 && Ops()) Ops()->spaceFree(codeSpace);
  codeSpace = 0;
  Link::Delete();
}

CObject* LnkTmplt::Clone() const { return CloneLinkAs(*this); }

void LnkTmplt::GetName(char* buffer) const { GetInterpName(this, buffer); }
const char* LnkTmplt::GetNameText() const { return interpName ? interpName : ""; }

void LnkTmplt::GetCaption(char* buffer) const {
  StripCaretMarkup(buffer, GetLangNameTextPtr(displayName), kLinkNameSize);
}

void LnkTmplt::SetName(const char* text) { SetInterpName(this, text); }
void LnkTmplt::SetCaption(const char* text) { SetLangNameText(displayName, text); }

void LnkTmplt::Activate() {
  gState.activeTemplate = RegisterObject(this);
  Link::Activate();
}

void LnkTmplt::Deactivate() {
  // Another template may have become active in the meantime; its id must not be wiped by a late
  // call for this one.
  if (gState.activeTemplate == GetObjectId()) gState.activeTemplate = 0;
  Link::Deactivate();
}

int32_t LnkTmplt::WriteNames() { return WriteLanguageName(displayName); }
int32_t LnkTmplt::ReadNames() { return ReadLanguageName(displayName); }

// The caption with its caret markup still in it, as an editor needs it; GetCaption gives the
// stripped text.
void LnkTmplt::GetRawCaption(char* buffer) const { GetLangNameText(displayName, buffer, kLinkNameSize); }

// Containment is checked before anything is created, so a refused type leaves no object behind.
// The undo step is recorded only once the child is attached, because its undo detaches it.
Link* LnkTmplt::NewChild(TypeTag type, int32_t position) {
  if (!CanContainType(this, type)) return nullptr;
  auto* child = dynamic_cast<Link*>(CreateByTag(type));
  if (!child) return nullptr;
  child->Attach(this, position);
  RecordUndoStep(TheJournal(), child, 0, ReattachStep, DetachStep, nullptr, kTextAddTemplate, 0, 0);
  // Initialising the new template cleared the flag: the description has changed.
  gState.templatesChanged = 1;
  return child;
}

// To be called before the change, since it captures the record as it stands now. Answers 0 when
// the step was recorded, and 1 with an undo error posted otherwise.
int32_t LnkTmplt::SaveUndoSnapshot(int16_t textId, int32_t kind) {
  if (ErrGet(kErrStreamIO) != 0) {
    PostUndoFailure();
    return 1;
  }
  MemHandle record = CaptureLinkRecord(this, 0);
  Journal* journal = TheJournal();
  if (!record || !journal) {
    // Until RecordUndoStep takes the record it belongs to this method, which has to release it
    // when there is no journal.
    if (record) MemHandleRelease(record);
    PostUndoFailure();
    return 1;
  }
  // Kinds outside 0 to 3 become 2, so 7 is recorded as 2. Kind 3 is also what RecordBoundsUndo
  // looks for when it decides whether a new step is needed.
  if (kind < 0 || kind > 3) kind = 2;
  RecordUndoStep(journal, this, record, SwapTemplateSnapshot, SwapTemplateSnapshot, nullptr, textId, kind, 0);
  return 0;
}

Link* LnkTmplt::Duplicate() { return AdoptNewTemplates(Link::Duplicate()); }

Link* LnkTmplt::ReadTree(int32_t mode) {
  Link* made = AdoptNewTemplates(Link::ReadTree(mode));
  if (made) gState.templatesChanged = 1;
  return made;
}

Link* LnkTmplt::Paste() {
  gState.templatesChanged = 1;
  Link* made = AdoptNewTemplates(Link::Paste());
  // Initialising the pasted templates cleared the flag again: the paste changed them.
  if (made) gState.templatesChanged = 1;
  return made;
}

// Takes the template out of the tree without deleting it: the journal keeps it so that undo can
// attach it again.
void LnkTmplt::Remove() {
  gState.templatesChanged = 1;
  if (interpName && Ops()) {
    SelectSpace(codeSpace);
    // The word is set to 0 before it is hidden, so code already compiled against it reads 0 and
    // not the id of a removed template.
    if (FindWord(interpName) && IsScriptName(interpName)) {
      char text[kInterpNameSize + 16];
      std::snprintf(text, sizeof text, "%s = 0 ;", interpName);
      RunText(text);
      Ops()->hideWord(interpName);
    }
    SelectSpace(1);
  }
  if (parent) {
    TNode* oldParent = nullptr;
    int32_t index = 0;
    Detach(&oldParent, &index);
  }
  Close();
  // The final 1 matches the *owned value that DetachStep sets: the template is out of the tree
  // from the start of this step.
  RecordUndoStep(TheJournal(), this, 0, DetachStep, ReattachStep, nullptr, kTextRemoveTemplate, 1, 1);
}

void LnkTmplt::MakeDefaultInterpName(char* buffer) {
  // A stem of at most 20 characters leaves room for any counter in a name.
  char stem[21] = "";
  if (UtlLoadString(kDefaultNameStringId, stem, 20) == 0) std::strcpy(stem, kDefaultNameStem);
  // The counter is shared by all templates and moves on at each call, so every retry gets a new
  // number: stem "Template" with counter 7 gives "Template7", then "Template8". It has 16 bits and
  // goes from 65535 back to 0, so the name may be in use and MakeUniqueInterpName tests it.
  std::snprintf(buffer, kLinkNameSize, "%s%u", stem, static_cast<unsigned>(gState.defaultNameCounter++));
}

void LnkTmplt::GetSizeLimits(int16_t* minWidth, int16_t* minHeight, int16_t* maxWidth, int16_t* maxHeight) {
  *minWidth = *minHeight = *maxWidth = *maxHeight = 0;
}
// The 16 bytes are the four values that SwapBounds and RecordBoundsUndo store. A plain template
// reports zeros and ignores SetBounds; a class with real bounds must override both for bounds undo
// to have an effect.
void LnkTmplt::GetBounds(int32_t* bounds) { std::memset(bounds, 0, 16); }
void LnkTmplt::SetBounds(const int32_t*, int32_t, int32_t) {}
CObject* LnkTmplt::GetFirstInstance() { return nullptr; }
void LnkTmplt::MoveInstanceFirst(CObject*) {}

int32_t LnkTmplt::WriteInterpName() { return WriteString(interpName ? interpName : ""); }

// A failed read leaves the old name in place. A longer name from the stream is accepted but cut to
// kInterpNameMax by SetInterpName.
int32_t LnkTmplt::ReadInterpName() {
  char text[256] = "";
  if (ReadString(text, sizeof text)) return 1;
  SetInterpName(this, text);
  return 0;
}

void LnkTmplt::DeclareInterpName() {
  if (!Ops() || !IsScriptName(interpName)) return;
  // A scripted template is declared in space 2 and not in its own space, which PassSpaces replaces
  // on a compile. Other templates are declared in the space they inherited.
  int32_t space = scripted ? 2 : codeSpace;
  if (space == 0) return;  // nowhere to declare it
  SelectSpace(space);
  // A word that is already there is kept, so compiling the same tree again does not declare it
  // twice.
  if (!FindWord(interpName)) {
    char text[kInterpNameSize + 16];
    std::snprintf(text, sizeof text, "long %s ;", interpName);
    RunText(text);
  }
  SelectSpace(1);
}

void LnkTmplt::AssignInterpName() {
  if (!Ops() || !IsScriptName(interpName) || codeSpace == 0) return;
  SelectSpace(codeSpace);
  // Scripts name templates by their registry id, never by an address.
  char text[kInterpNameSize + 32];
  // For a template "Pane" with id 42 the text is "Pane = 42 ;". The id passes through a signed
  // 32-bit value, so one of 0x80000000 or more is written as a negative number.
  std::snprintf(text, sizeof text, "%s = %ld ;", interpName, static_cast<long>(static_cast<int32_t>(RegisterObject(this))));
  RunText(text);
  SelectSpace(1);
}

void LnkTmplt::LoadScript() {
  // A frozen template keeps what was compiled before, so its script is not run again.
  if (!Ops() || !interpName || !interpName[0] || !scripted || freezeCount != 0) return;
  char path[1024] = "";
  // Zero means there is no script file for this name, which is normal and raises no error.
  if (Ops()->scriptFilePath(interpName, path, sizeof path) == 0) return;
  int32_t stream = NewStream(kStreamFile);
  if (stream < 0 || SetStreamPath(stream, path) != 0 || OpenStreamFile(stream) != 0) {
    if (stream >= 0) ReleaseStream(stream);
    // A script that cannot be opened is skipped, and the stream error is cleared so that later
    // work does not trip over it; SaveUndoSnapshot, for one, refuses while such an error is
    // pending.
    ResetErrorHandler(kErrStreamIO);
    return;
  }
  MemHandle text = ReadWholeStream(stream);
  if (text) {
    // An error that was already pending cannot be told from one this script raises, so the hook is
    // called only when the state goes from clear to failed.
    const bool failedBefore = ErrGet(kErrScript) != 0;
    SelectSpace(codeSpace);
    Ops()->runText(static_cast<const char*>(MemHandleDref(text)), MemHandleSize(text));
    MemHandleRelease(text);
    SelectSpace(1);
    if (!failedBefore && ErrGet(kErrScript) != 0 && gScriptFailureHook != nullptr) gScriptFailureHook(this, path);
  } else {
    ResetErrorHandler(kErrStreamIO);
  }
  CloseStreamFile(stream);
  ReleaseStream(stream);
}

void LnkTmplt::Open() {}
// Overrides must bear being called on a template that is closed already: Remove closes it, and
// undoing the removal runs Reopen, which closes the subtree again before opening it.
void LnkTmplt::Close() {}

void LnkTmplt::Reopen() {
  // The whole subtree is closed, children before parents, before the first template opens again.
  ForEachTemplatePostorder(this, [](LnkTmplt* t) { t->Close(); });
  OpenAll();
}

void LnkTmplt::BindChildren() {}

void LnkTmplt::OpenAll() {
  ForEach([](Link* node, int32_t) {
    if (LnkTmplt* t = AsTemplate(node)) t->Open();
  }, 0);
}

void LnkTmplt::EditKey(int32_t key) {
  if (!GetEditUI()) return;
  // Freezing blocks cutting, removing and editing this template. Copying, pasting, duplicating and
  // adding a child stay allowed.
  bool frozen = freezeCount != 0;
  switch (key) {
    case '-':
      if (frozen) return pBeeper(kBeepRefused);
      Cut();
      return;
    case '.':
      Copy();
      return;
    case '/':
      Paste();
      return;
    case '0':
      if (frozen) return pBeeper(kBeepRefused);
      Remove();
      return;
    case '1':
      Duplicate();
      return;
    case '3':
      NewChild(FirstAllowedChildType(this), kAttachLast);
      return;
    case '4':
      if (frozen) return pBeeper(kBeepRefused);
      Edit();
      return;
    default:
      // An unknown key climbs from parent to parent until a template handles it; it is dropped
      // when the parent is no template.
      if (LnkTmplt* up = AsTemplate(parent)) up->EditKey(key);
      return;
  }
}

int32_t LnkTmplt::DoCommand(int32_t) { return 0; }

void LnkTmplt::FreezeScript(int32_t delta) {
  if (scripted && Ops()) {
    SelectSpace(codeSpace);
    // The fence is set in the template's own space before the count changes, for freezing and
    // thawing alike.
    Ops()->spaceFence();
    SelectSpace(1);
  }
  // The count nests: two calls with 1 and one with -1 leave 1, and the template is still frozen.
  // Only at 0 do PassSpaces and LoadScript renew its script.
  freezeCount = static_cast<int16_t>(freezeCount + delta);
}

int32_t LnkTmplt::GetIdBit() { return idBit; }

int32_t LnkTmplt::AllocIdBit() {
  // The lowest free bit is taken and answered as a number from 1 to 32, since 0 means no id. With
  // bits 0, 1 and 3 in use, bit 2 is taken and the answer is 3.
  for (int32_t bit = 0; bit < 32; ++bit)
    if (!(gState.idBitMask & (1u << bit))) {
      gState.idBitMask |= 1u << bit;
      heldIdBits |= 1u << bit;
      return idBit = bit + 1;
    }
  // All 32 bits are in use. Bits this template already holds stay in heldIdBits and can still be
  // released.
  return idBit = 0;
}

// The most recently given bit of this template goes back, never another template's;
// the template's id bit is then the highest it still holds.
int32_t LnkTmplt::ReleaseIdBit() {
  int32_t released = 0;
  // The search runs from the top, so the highest held bit is released. A template holding bits 1
  // and 4 gives back bit 4, answers 5 and is left with idBit 2; one that holds none answers 0.
  for (int32_t bit = 31; bit >= 0; --bit)
    if (heldIdBits & (1u << bit)) {
      heldIdBits &= ~(1u << bit);
      gState.idBitMask &= ~(1u << bit);
      released = bit + 1;
      break;
    }
  idBit = 0;
  for (int32_t bit = 31; bit >= 0; --bit)
    if (heldIdBits & (1u << bit)) {
      idBit = bit + 1;
      break;
    }
  return released;
}

void LnkTmplt::EditScript() {
  if (Ops() && interpName) Ops()->editScriptFile(interpName);
}

void LnkTmplt::RemoveInstance(CObject*) {}
int32_t LnkTmplt::GetUserValue() { return userValue; }
void LnkTmplt::SetUserValue(int32_t value) { userValue = value; }

// ---- The image header -------------------------------------------------------------------

TypeTag ImageHdr::GetTag() const { return kTagImageHdr; }

void ImageHdr::Init() {
  // This clears the name, so it has to run before SetInterpName. If the string is not found the
  // name stays null.
  InitTemplateLink(this, nullptr);
  char name[kLinkNameSize] = "";
  UtlLoadString(kImageHdrNameStringId, name, sizeof name);
  SetInterpName(this, name);
}

CObject* ImageHdr::Clone() const { return CloneLinkAs(*this); }
// The class has no record of its own in the stream; Write and Read must stay in step, or the next
// node header would be read from the wrong place.
int32_t ImageHdr::Write(int32_t) { return 0; }
int32_t ImageHdr::Read(int32_t) { return 0; }
// The three empty overrides keep the image header out of the script passes: its name is neither
// declared nor assigned, and no script is loaded for it.
void ImageHdr::DeclareInterpName() {}
void ImageHdr::AssignInterpName() {}
void ImageHdr::LoadScript() {}

CObject* NewImageHdr() { return CObject::New<ImageHdr>(); }

// ---- Functions -------------------------------------------------------------------------

void InitTemplateLink(LnkTmplt* tmplt, TNode* parent) {
  // One flag serves all templates, so initialising any of them clears it. Code that makes
  // templates as an edit has to set it again afterwards, as NewChild and Paste do.
  gState.templatesChanged = 0;
  tmplt->codeSpace = 0;
  tmplt->scriptSpaceSize = 0;
  tmplt->freezeCount = 0;
  tmplt->scripted = 0;
  // SetInterpName erases the name it finds, so the field must already be null or a string table
  // entry when this runs.
  SetInterpName(tmplt, nullptr);
  tmplt->idBit = 0;
  tmplt->heldIdBits = 0;
  tmplt->userValue = 0;
  InitLink(tmplt, parent);
}

// This and the following accessors accept any object: for one that is no template the setters do
// nothing and the getters answer 0.
void SetScriptSpaceSize(CObject* object, int32_t size) {
  if (LnkTmplt* t = AsTemplate(object)) t->scriptSpaceSize = size;
}
int32_t GetScriptSpaceSize(const CObject* object) {
  LnkTmplt* t = AsTemplate(object);
  return t ? t->scriptSpaceSize : 0;
}
void SetCodeSpace(CObject* object, int16_t space) {
  if (LnkTmplt* t = AsTemplate(object)) t->codeSpace = space;
}
int16_t GetCodeSpace(const CObject* object) {
  LnkTmplt* t = AsTemplate(object);
  return t ? t->codeSpace : 0;
}
void SetFreezeCount(CObject* object, int16_t count) {
  if (LnkTmplt* t = AsTemplate(object)) t->freezeCount = count;
}
int16_t GetFreezeCount(const CObject* object) {
  LnkTmplt* t = AsTemplate(object);
  return t ? t->freezeCount : 0;
}
void SetScripted(CObject* object, int32_t scripted) {
  if (LnkTmplt* t = AsTemplate(object)) t->scripted = scripted;
}
int32_t IsScripted(const CObject* object) {
  LnkTmplt* t = AsTemplate(object);
  return t ? t->scripted : 0;
}

void SetInterpName(CObject* object, const char* text) {
  LnkTmplt* t = AsTemplate(object);
  if (!t) return;
  // The old name goes before the new text is read, so the text must not be the template's own
  // interpName.
  StrTblErase(t->interpName);
  t->interpName = nullptr;
  if (!text || !text[0]) return;
  char kept[kInterpNameSize];
  // Longer names are cut, so two that differ only after kInterpNameMax characters become equal.
  // strncpy writes no terminator when it cuts, hence the next line.
  std::strncpy(kept, text, kInterpNameMax);
  kept[kInterpNameMax] = 0;
  t->interpName = StrTblSave(kept);
}

void GetInterpName(const CObject* object, char* buffer) {
  LnkTmplt* t = AsTemplate(object);
  if (!t) return;
  // The copy has no limit of its own: the buffer needs room for kInterpNameMax characters and the
  // terminator. For an object that is no template the buffer is not touched.
  std::strcpy(buffer, t->interpName ? t->interpName : "");
}

void SetTemplateDirty(CObject* object, int32_t dirty) {
  // The object only decides whether the call counts; the flag itself is shared by all templates.
  if (AsTemplate(object)) gState.templatesChanged = dirty;
}
int32_t GetTemplateDirty(const CObject* object) { return AsTemplate(object) ? gState.templatesChanged : 0; }

bool MakeUniqueInterpName(LnkTmplt* tmplt) {
  // This space is still selected on return, so a caller that goes on with script work selects the
  // one it needs.
  SelectSpace(tmplt->codeSpace);
  if (tmplt->interpName && tmplt->interpName[0] && !FindWord(tmplt->interpName)) return true;
  char original[kInterpNameSize] = "";
  GetInterpName(tmplt, original);
  // The tries are limited, and the name is replaced only when a free one was found; after a
  // failure the template still has its old name.
  for (int32_t i = 0; i < kUniqueNameTries; ++i) {
    char name[kLinkNameSize];
    tmplt->MakeDefaultInterpName(name);
    if (!FindWord(name)) {
      SetInterpName(tmplt, name);
      return true;
    }
  }
  TraceNameFailure(original);
  return false;
}

namespace {

void PassSpaces(Link* node, int32_t recompile) {
  LnkTmplt* t = AsTemplate(node);
  if (!t) return;
  // A recompile keeps the space numbers and only clears contents: a scripted template's space is
  // emptied, while an unscripted one has its name hidden in the shared space.
  if (recompile) {
    if (t->scripted) {
      SelectSpace(t->codeSpace);
      if (Ops()) Ops()->spaceForget();
      SelectSpace(1);
    } else if (Ops() && t->interpName) {
      Ops()->hideWord(t->interpName);
    }
    return;
  }
  if (t->scripted) {
    if (t->freezeCount == 0 && Ops()) {
      // The space of an earlier pass goes: it would stay allocated, unreachable.
      LnkTmplt* up = AsTemplate(t->parent);
      // A space number equal to the parent's belongs to the parent, and freeing it here would take
      // the parent's compiled words away.
      if (t->codeSpace > 2 && !(up && up->codeSpace == t->codeSpace)) Ops()->spaceFree(t->codeSpace);
      t->codeSpace = static_cast<int16_t>(Ops()->spaceNew(t->scriptSpaceSize + kTemplateSpaceBase));
    }
    return;
  }
  // An unscripted root uses space 2 and a child uses its parent's space: below a scripted template
  // with space 5 it gets 5 too. This relies on the parent having been visited first. Under a
  // parent that is no template it gets 0, and its name is then neither declared nor assigned.
  if (!t->parent)
    t->codeSpace = 2;
  else if (LnkTmplt* up = AsTemplate(t->parent))
    t->codeSpace = up->codeSpace;
  else
    t->codeSpace = 0;
}

void PassDeclare(Link* node, int32_t) {
  if (LnkTmplt* t = AsTemplate(node)) t->DeclareInterpName();
}
void PassAssign(Link* node, int32_t) {
  if (LnkTmplt* t = AsTemplate(node)) t->AssignInterpName();
}
void PassLoad(Link* node, int32_t) {
  if (LnkTmplt* t = AsTemplate(node)) t->LoadScript();
}

void ScriptPasses(Link* root, int32_t recompile) {
  if (!root) return;
  // Each pass covers the whole tree before the next begins. Declaring needs the spaces, assigning
  // needs the declared words, and scripts run last so that they can name any template of the tree,
  // even one that comes after their own.
  root->ForEach(PassSpaces, recompile);
  SelectSpace(1);
  root->ForEach(PassDeclare, 0);
  root->ForEach(PassAssign, 0);
  root->ForEach(PassLoad, 0);
}

}  // namespace

void CompileTemplateTree(Link* root) { ScriptPasses(root, 0); }
void RecompileTemplateTree(Link* root) { ScriptPasses(root, 1); }

void OpenTemplateChain(Link* node) {
  // Opens the node and its following siblings, each before its children. Siblings are walked in a
  // loop, so the recursion is only as deep as the tree.
  for (TNode* n = node; IsNodeLink(n); n = n->next) {
    if (LnkTmplt* t = AsTemplate(n)) t->Open();
    if (IsNodeLink(n->firstChild)) OpenTemplateChain(static_cast<Link*>(n->firstChild));
  }
}

void CloseTemplateTree(Link* root) {
  ForEachTemplatePostorder(root, [](LnkTmplt* t) { t->Close(); });
}

void FreezeTemplateTree(Link* root, int32_t delta) {
  ForEachTemplatePostorder(root, [delta](LnkTmplt* t) { t->FreezeScript(delta); });
}

void DoCommandTree(Link* root, int32_t command) {
  ForEachTemplatePostorder(root, [command](LnkTmplt* t) { t->DoCommand(command); });
}

uint32_t FindHandlerWord(const CObject* object, const char* event) {
  LnkTmplt* t = AsTemplate(object);
  if (!t || !Ops() || !event) return 0;
  char name[256];
  // A handler's name is the event followed by the template's name: "Hit" and "Pane" give
  // "HitPane". It is looked up from the template's own code space, and an unnamed template finds
  // the bare event word.
  std::snprintf(name, sizeof name, "%s%s", event, t->interpName ? t->interpName : "");
  SelectSpace(t->codeSpace);
  uint32_t word = Ops()->findWord(name);
  SelectSpace(1);
  return word;
}

void RunItemHandler(CObject* object, uint32_t word) {
  LnkTmplt* t = AsTemplate(object);
  if (!t || !word || !Ops()) return;
  // Set before the word runs so that GetThisItem answers this template meanwhile. It is not put
  // back afterwards, so a handler that runs another one finds the inner item here.
  gState.thisItem = RegisterObject(t);
  Ops()->runWord(word);
}

LnkTmplt* GetActiveTemplate() { return TemplateFromId(gState.activeTemplate); }
LnkTmplt* GetThisItem() { return TemplateFromId(gState.thisItem); }
bool IsTurnkeyUI() { return gState.turnkey; }
void SetTurnkeyUI(bool on) { gState.turnkey = on; }
void SetHelpTopic(int32_t topic) {
  // -1 leaves the current topic as it is.
  if (topic != -1) gState.helpTopic = topic;
}
int32_t GetHelpTopic() { return gState.helpTopic; }

void AddLinkMessageNote() {
  Notify* notify = CurrentNotify();
  // The note is given the address of the state's field, not the present value, so it is added once
  // and serves each later message.
  if (notify && gState.linkMessageNote < 0)
    gState.linkMessageNote = AddNote(notify, "LinkMessage", &gState.linkMessage, kTagLinkMessage);
}

void RemoveLinkMessageNote() {
  Notify* notify = CurrentNotify();
  if (notify && gState.linkMessageNote >= 0) RemoveNote(notify, gState.linkMessageNote);
  gState.linkMessageNote = -1;
}

LnkTmplt* GetLinkMessage() {
  return ValidObjectRef(gState.linkMessage, gState.linkMessageId) ? AsTemplate(gState.linkMessage) : nullptr;
}

void RecordBoundsUndo(LnkTmplt* tmplt, int16_t textId) {
  if (!tmplt) return;
  Journal* journal = TheJournal();
  int32_t kind = -1;
  // Repeated changes, as in a drag, make one step: the last step already holds this template's
  // bounds from before the first change. The call must therefore come before the bounds are
  // altered.
  if (journal && GetLastUndoStep(journal, &kind) == tmplt && kind == 3) return;
  if (ErrGet(kErrMemory)) return PostUndoFailure();
  MemHandle bounds = MemNewHandle(16);
  if (!bounds) {
    ResetErrorHandler(kErrMemory);
    return PostUndoFailure();
  }
  tmplt->GetBounds(static_cast<int32_t*>(MemHandleDref(bounds)));
  RecordUndoStep(journal, tmplt, bounds, SwapBounds, SwapBounds, nullptr, textId, 3, 0);
}

void StripCaretMarkup(char* destination, const char* source, int32_t size) {
  if (!destination || size < 1) return;
  const int32_t script = GetSystemScript();
  char* out = destination;
  // One byte is kept for the terminator, so a size of 4 takes three bytes of text and a size of 1
  // gives an empty string.
  char* end = destination + size - 1;
  bool inSection = false, shown = true;
  const char* in = source ? source : "";
  for (;;) {
    // Reading by script takes a two-byte character as a whole, so its second byte is never
    // mistaken for a caret.
    int32_t c = IntlGetChar(&in, script);
    if (c == 0) break;
    // A caret and a code character open a section and the next caret closes it. Text outside
    // sections is shown, and inside only that of code 2: "^1Ab^^2Cd^e" gives "Cde".
    if (c == '^') {
      if (inSection) {
        inSection = false;
        shown = true;
        continue;
      }
      // A doubled caret is no escape: outside a section the second one is taken as the code and
      // opens a hidden section. A caret at the very end is dropped.
      int32_t code = IntlGetChar(&in, script);
      if (code == 0) break;
      inSection = true;
      shown = code == '2';
      continue;
    }
    if (!shown) continue;
    // A two-byte character is copied whole or not at all, so a full buffer never ends in half of
    // one.
    int32_t bytes = c > 0xFF ? 2 : 1;
    if (out + bytes > end) break;
    IntlPutChar(&out, c, script);
  }
  *out = 0;
}

void ResetTemplateState() {
  const TemplateScriptOps* ops = gState.ops;
  // This forgets the note's index and the id mask without touching the note or the templates, so
  // RemoveLinkMessageNote belongs before it. The installed operations are kept, and so is the
  // script failure hook, which lives outside this state.
  gState = TemplateState{};
  gState.ops = ops;
}
