/*
 * Builds, walks, clones and streams the tree of dictionary entries that describe records, fields
 * and classes. SetupDictEntry gives a new entry its defaults, place and running name, then lets
 * the entry's class fill its own data through a virtual hook; Write and Read call matching hooks
 * at the end of a record. Lookups by key, kind or name run post-order over entries of any kind,
 * while the field walks step through field kinds and add the fields of enclosing classes. The
 * shared state is the running serial, the installer list, the editor hook and the registered
 * dictionaries, which Read sets and Delete clears.
 */
#include "script/DDEntry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/GlobVars.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"

namespace {

// Which kinds are fields; filled once, as the application does at start-up.
constexpr bool kFieldKinds[kDictKindCount] = {true, true,  true,  true,  true,  true,  true,  true,
                                             false, true, true, true, true, false, false, true};

int32_t gEntrySerial = 0;

constexpr const char kMissingHelp[] = "MISSING_DATA_DICTIONARY_HELP_STRING";

// Tree links are tested with IsNodeLink, not against null, before the cast. A node that is not a
// dictionary entry also gives null, so callers need one test for both cases.
DDEntry* AsEntry(TNode* node) { return IsNodeLink(node) ? dynamic_cast<DDEntry*>(node) : nullptr; }

bool IsFieldNode(TNode* node) {
  DDEntry* entry = AsEntry(node);
  return entry != nullptr && IsDictFieldKind(entry->kind);
}

// The first field-kind node among a node and its later siblings.
TNode* FirstFieldFrom(TNode* node) {
  while (IsNodeLink(node) && !IsFieldNode(node)) node = node->next;
  return IsNodeLink(node) ? node : nullptr;
}

// Post-order over a subtree, the root last; the visitor answers true to stop.
template <class Visit>
DDEntry* FindPostorder(DDEntry* root, Visit found) {
  for (TNode* node = FirstPostorderNode(root); node != nullptr; node = NextPostorderNode(node)) {
    DDEntry* entry = AsEntry(node);
    if (entry != nullptr && found(entry)) return entry;
    // Post-order reaches the root last; without this stop the search would run on into the rest of
    // the tree.
    if (node == root) break;
  }
  return nullptr;
}

// The walk after an entry to the end of its whole tree.
template <class Visit>
DDEntry* FindAfter(DDEntry* start, Visit found) {
  // Starts past the entry itself, so a caller can go on from its last hit. The entry's descendants
  // precede it in post-order and are not visited again.
  for (TNode* node = NextPostorderNode(start); node != nullptr; node = NextPostorderNode(node)) {
    DDEntry* entry = AsEntry(node);
    if (entry != nullptr && found(entry)) return entry;
  }
  return nullptr;
}

// The chain of class entries from the entry outward: [0] is the entry itself.
int32_t ClassChain(const DDEntry* entry, const DDEntry** chain, int32_t capacity) {
  int32_t n = 0;
  // Stops at the first parent that is not a class, so an entry of another kind gives an empty
  // chain. When the capacity is reached, the outermost classes are the ones left out.
  for (const DDEntry* e = entry; e != nullptr && e->kind == kDictClass && n < capacity;
       e = dynamic_cast<const DDEntry*>(e->parent)) {
    chain[n++] = e;
  }
  return n;
}

constexpr int32_t kClassChainMax = 32;

// Steps of the field walk below an entry (the entry itself not counted).
int32_t CountOwnFields(DDEntry* entry) {
  int32_t n = 0;
  // The walk climbs back to the starting entry when the fields run out, and begins there when it
  // has none; either way the loop ends.
  for (DDEntry* f = entry->FirstFieldNode(); f != nullptr && f != entry; f = f->NextFieldNode()) ++n;
  return n;
}

// Visits a parent before its children, the reverse of the FirstFieldNode walk. The starting entry
// is visited at depth 0 only if it is a field kind itself: a record is, a class is not, so a
// class's direct fields arrive at depth 1.
void VisitPreorder(DDEntry* entry, DictFieldVisitor visit, void* user, int32_t depth) {
  if (IsDictFieldKind(entry->kind)) visit(entry, user, depth);
  // Below the starting entry only field entries are entered.
  if (depth > 0 && !IsDictFieldKind(entry->kind)) return;
  for (TNode* c = entry->firstChild; IsNodeLink(c); c = c->next) {
    DDEntry* child = AsEntry(c);
    if (child != nullptr && IsDictFieldKind(child->kind)) VisitPreorder(child, visit, user, depth + 1);
  }
}

void RegisterNamedDictionary(DDEntry* entry) {
  const char* name = entry->GetEntryName();
  if (std::strcmp(name, kAppDataDictName) == 0) {
    SetAppDataDict(entry);
  } else if (std::strcmp(name, kBuiltinsDictName) == 0) {
    // The built-ins also serve as the class dictionary, so both registrations change together.
    SetBuiltinsDict(entry);
    SetClassDict(entry);
  } else if (std::strcmp(name, kDynamicsDictName) == 0) {
    SetDynamicsDict(entry);
  }
}

// A dictionary that goes away must not stay registered in the shared block.
void UnregisterDictionary(const DDEntry* entry) {
  // Each slot is tested separately because one entry can hold several, as the built-ins do.
  if (GetAppDataDict() == entry) SetAppDataDict(nullptr);
  if (GetBuiltinsDict() == entry) SetBuiltinsDict(nullptr);
  if (GetDynamicsDict() == entry) SetDynamicsDict(nullptr);
  if (GetClassDict() == entry) SetClassDict(nullptr);
}

int32_t WriteText(const char* text) { return WriteBytes(text, static_cast<int32_t>(std::strlen(text))); }

}  // namespace

bool IsDictFieldKind(int32_t kind) { return kind >= 0 && kind < kDictKindCount && kFieldKinds[kind]; }

const char* KeepDictText(const char* text) {
  if (text == nullptr) return nullptr;
  char cut[kDictNameSize];
  // strncpy adds no terminator when the text reaches the limit, so the last byte is set by hand:
  // of 40 characters, 31 and a zero are kept.
  std::strncpy(cut, text, kDictNameMax);
  cut[kDictNameMax] = '\0';
  return StrTblSave(cut);
}

int32_t GetDictEntrySerial() { return gEntrySerial; }
void ResetDictEntrySerial() { gEntrySerial = 0; }

void DictFailHook(int32_t) {}

// ---- Life ------------------------------------------------------------------------------

namespace {
DictEntryEditor gDictEntryEditor = nullptr;
}  // namespace

DictEntryEditor SetDictEntryEditor(DictEntryEditor editor) {
  const DictEntryEditor previous = gDictEntryEditor;
  gDictEntryEditor = editor;
  return previous;
}

void DDEntry::Edit() {
  if (gDictEntryEditor != nullptr) {
    gDictEntryEditor(this);
    return;
  }
  Link::Edit();
}

TypeTag DDEntry::GetTag() const { return kTagDDEntry; }

void DDEntry::Init() {
  InitLink(this, nullptr);
  // DefaultKind is virtual, so a derived class gets its own kind without overriding Init.
  SetupDictEntry(this, nullptr, DefaultKind());
}

int32_t DDEntry::DefaultKind() const { return kDictFolder; }

void DDEntry::Delete() {
  // The subtree goes first, so no child is left pointing at a freed parent.
  while (IsNodeLink(firstChild)) firstChild->DeleteTree();
  UnregisterDictionary(this);
  // The texts are released before Link::Delete, after which no member is touched.
  SetEntryName(nullptr);
  names = LanguageName();
  help = LanguageName();
  DropOwnTexts();
  Link::Delete();
}

CObject* DDEntry::Clone() const { return CloneEntryAs(*this); }

void DDEntry::KeepOwnTexts() {
  // After the block copy both entries hold the same pointer. Without a save of its own, renaming
  // or deleting one would release the text the other still uses.
  if (entryName != nullptr) entryName = StrTblSave(entryName);
}

// Empty because Delete clears the entry name itself; a derived class overrides this for further
// texts it keeps.
void DDEntry::DropOwnTexts() {}

void DDEntry::SetupClassData() {}
int32_t DDEntry::WriteClassData() { return 0; }
int32_t DDEntry::ReadClassData() { return 0; }

void SetupDictEntry(DDEntry* entry, DDEntry* parent, int32_t kind) {
  if (entry == nullptr) return;
  entry->key[0] = 0;
  entry->key[1] = 0;
  entry->kind = kind;
  // Folders start without flags; other kinds get 6, which is display (2) plus animatable (4).
  entry->flags = kind == kDictFolder ? 0 : kDictNewEntryFlags;
  entry->names = LanguageName();
  entry->SetEntryName(nullptr);
  entry->controlType = 0;
  entry->size = -1;
  entry->offset = -1;
  if (parent != nullptr) InsertDictEntry(parent, entry);
  char name[kDictNameSize + 16];
  // The serial advances on each set-up, with or without a parent, so names run DataDict0,
  // DataDict1 and so on until ResetDictEntrySerial starts them at 0 again.
  std::snprintf(name, sizeof name, "DataDict%ld", static_cast<long>(gEntrySerial++));
  entry->SetEntryName(name);
  // The qualified call is needed: DDEntry overrides SetName to change the entry name, so a plain
  // call would not set the caption.
  entry->Link::SetName(name);
  entry->pluginMark = 0;
  // Runs last, so an override finds the key, kind, name and place already set.
  entry->SetupClassData();
}

void InsertDictEntry(DDEntry* parent, DDEntry* entry) {
  if (parent == nullptr || entry == nullptr) return;
  if (entry->kind != kDictClass) {
    entry->Attach(parent, kAttachLast);
    return;
  }
  // Positions count from 1: behind two leading classes the loop gives 3, and with none the new
  // class goes to the front.
  int32_t position = 1;
  for (TNode* c = parent->firstChild; IsNodeLink(c); c = c->next) {
    DDEntry* child = AsEntry(c);
    if (child == nullptr || child->kind != kDictClass) break;
    ++position;
  }
  entry->Attach(parent, position);
}

namespace {

// A marked entry is handled as one unit: it counts once, and nothing below it is examined
// separately. It stays where it is when the target has no entry with its parent's key or already
// has one with its own. Unmarked entries stay and are searched for marked ones below them.
void CarryMarked(DDEntry* from, DDEntry* fromRoot, DDEntry* to, int32_t* moved) {
  for (TNode* c = from->firstChild; IsNodeLink(c);) {
    // Read before the move, because detaching the child changes its sibling link.
    TNode* next = c->next;
    DDEntry* child = AsEntry(c);
    if (child != nullptr && child->GetPluginMark() != 0) {
      DDEntry* parent = from == fromRoot ? to : to->FindEntryByKey(from->key);
      if (parent != nullptr && to->FindEntryByKey(child->key) == nullptr) {
        child->Detach(nullptr, nullptr);
        InsertDictEntry(parent, child);
        ++*moved;
      }
    } else if (child != nullptr) {
      CarryMarked(child, fromRoot, to, moved);
    }
    c = next;
  }
}

}  // namespace

namespace {
std::vector<DictInstaller> gDictInstallers;
}  // namespace

void AddDictInstaller(DictInstaller installer) {
  if (installer == nullptr) return;
  if (std::find(gDictInstallers.begin(), gDictInstallers.end(), installer) == gDictInstallers.end())
    gDictInstallers.push_back(installer);
  // Runs on each call, even when the installer was already listed, so an installer must cope with
  // finding its entries present.
  installer();
}

void RemoveDictInstaller(DictInstaller installer) {
  gDictInstallers.erase(std::remove(gDictInstallers.begin(), gDictInstallers.end(), installer), gDictInstallers.end());
}

void RunDictInstallers() {
  // A copy: an installer may register another.
  const std::vector<DictInstaller> installers = gDictInstallers;
  // An installer added during this loop is not in the copy, but AddDictInstaller has already run
  // it.
  for (DictInstaller installer : installers) installer();
}

int32_t DictInstallerCount() { return static_cast<int32_t>(gDictInstallers.size()); }

int32_t CarryModuleDictEntries(DDEntry* from, DDEntry* to) {
  int32_t moved = 0;
  if (from != nullptr && to != nullptr && from != to) CarryMarked(from, from, to, &moved);
  return moved;
}

// ---- Names and texts ---------------------------------------------------------------------

void DDEntry::GetName(char* buffer) const {
  if (buffer == nullptr) return;
  // The buffer must hold 32 bytes even for a short name, as strncpy pads with zeros up to 31 and
  // the terminator follows.
  std::strncpy(buffer, GetEntryName(), kDictNameMax);
  buffer[kDictNameMax] = '\0';
}

const char* DDEntry::GetNameText() const { return GetEntryName(); }

void DDEntry::GetCaption(char* buffer) const { Link::GetName(buffer); }

void DDEntry::SetCaption(const char* text) { Link::SetName(text); }

// Changes the entry name and leaves the caption alone; SetCaption is the way to the link's name.
void DDEntry::SetName(const char* text) { SetEntryName(text); }

const char* DDEntry::GetEntryName() const { return entryName != nullptr ? entryName : ""; }

void DDEntry::SetEntryName(const char* text) {
  // The new copy is made first because the text may be the current name itself, which the erase
  // could invalidate.
  const char* kept = KeepDictText(text);
  if (entryName != nullptr) StrTblErase(entryName);
  entryName = kept;
}

const char* DDEntry::GetHelpText() const { return GetLangNameTextPtr(help); }

void DDEntry::SetHelpText(const char* text) { SetLangNameText(help, text != nullptr ? text : ""); }

void DDEntry::GetCaptionText(char* buffer) const { Link::GetName(buffer); }

void DDEntry::GetEntryKey(int32_t* out) const {
  if (out == nullptr) return;
  out[0] = key[0];
  out[1] = key[1];
}

void DDEntry::SetEntryKey(const int32_t* value) {
  if (value == nullptr) return;
  key[0] = value[0];
  key[1] = value[1];
}

int32_t DDEntry::IsPlugInEntry() const { return pluginMark != 0 ? 1 : 0; }

int32_t DDEntry::WriteHelpText() { return WriteLanguageName(help); }
int32_t DDEntry::ReadHelpText() { return ReadLanguageName(help); }
int32_t DDEntry::WriteEntryName() { return WriteString(GetEntryName()); }

int32_t DDEntry::ReadEntryName() {
  // Larger than a kept name, so a long stored one can be read before SetEntryName cuts it to 31
  // characters.
  char text[kDictNameReadSize];
  if (ReadString(text, sizeof text) != 0) return 1;
  SetEntryName(text);
  return 0;
}

int32_t DDEntry::WriteHelpAsText() {
  const char* first = help.Text(0);
  const int32_t current = GetCurLanguage();
  // With language 0 current, the localized line below already carries the reference text, so this
  // line is left out.
  if (current != 0) {
    if (WriteText("Help English Reference: ") != 0 || WriteText(first[0] != '\0' ? first : kMissingHelp) != 0 ||
        WriteText("\r\n") != 0)
      return 1;
  }
  // Falls back from the current language to language 0 and then to the placeholder, so the line
  // always has some text.
  const char* localized = help.Text(current);
  if (localized[0] == '\0') localized = first;
  if (localized[0] == '\0') localized = kMissingHelp;
  const bool translate = help.NeedsTranslation(current) != 0;
  if (WriteText("Help Localized") != 0 || WriteText(translate ? " (requires translation): " : ": ") != 0 ||
      WriteText(localized) != 0 || WriteText("\r\n") != 0)
    return 1;
  return 0;
}

// ---- Stream record --------------------------------------------------------------------------

int32_t DDEntry::Write(int32_t) {
  const int32_t translate = SetTransHighASCII(1);
  int32_t head[4] = {key[0], key[1], kind, flags};
  int32_t tail[3] = {controlType, size, offset};
  // This order is the record's layout and must match Read: four longs, names, entry name, three
  // longs, help, class data. The first failure skips the rest, but the translation setting is
  // still put back.
  const bool failed = WriteLongs(head, 4) != 0 || WriteNames() != 0 || WriteEntryName() != 0 ||
                      WriteLongs(tail, 3) != 0 || WriteHelpText() != 0 || WriteClassData() != 0;
  SetTransHighASCII(translate);
  return failed ? 1 : 0;
}

int32_t DDEntry::Read(int32_t) {
  const int32_t translate = SetTransHighASCII(1);
  int32_t head[4] = {0, 0, 0, 0};
  int32_t tail[3] = {0, 0, 0};
  bool failed = ReadLongs(head, 4) != 0 || ReadNames() != 0 || ReadEntryName() != 0 || ReadLongs(tail, 3) != 0 ||
                ReadHelpText() != 0;
  // The numbers pass through locals, so a failure in the common part leaves them unchanged, though
  // the names may already be replaced. They are stored before ReadClassData, so an override can
  // use them.
  if (!failed) {
    key[0] = head[0];
    key[1] = head[1];
    kind = head[2];
    flags = head[3];
    controlType = tail[0];
    size = tail[1];
    offset = tail[2];
    failed = ReadClassData() != 0;
  }
  SetTransHighASCII(translate);
  if (failed) return 1;
  // Reached only after a complete read: an entry named AppDataDict then replaces the dictionary
  // registered under that role.
  RegisterNamedDictionary(this);
  return 0;
}

// ---- Field walks ---------------------------------------------------------------------------

DDEntry* DDEntry::FirstFieldNode() {
  // Goes down to the first field in post-order. With no field children it returns the entry
  // itself, which callers take as the end of the walk.
  TNode* c = FirstFieldFrom(firstChild);
  if (c == nullptr) return this;
  while (IsFieldNode(c->firstChild)) c = c->firstChild;
  return AsEntry(c);
}

DDEntry* DDEntry::NextFieldNode() {
  // A later sibling is entered through its own first field; without one the walk climbs to the
  // parent. Fields nested in a record therefore come before the record.
  if (TNode* s = FirstFieldFrom(next); s != nullptr) return AsEntry(s)->FirstFieldNode();
  return dynamic_cast<DDEntry*>(parent);
}

int32_t DDEntry::CountDictFields() const {
  // The same chain of at most 32 classes as GetDictField, so the two always agree.
  const DDEntry* chain[kClassChainMax];
  // An entry that is not a class inherits nothing and forms a chain of one.
  int32_t links = 1;
  chain[0] = this;
  if (kind == kDictClass) links = ClassChain(this, chain, kClassChainMax);
  int32_t n = 0;
  for (int32_t i = 0; i < links; ++i) n += CountOwnFields(const_cast<DDEntry*>(chain[i]));
  return n;
}

DDNode* DDEntry::GetDictField(int32_t index) const {
  if (index == 0) return const_cast<DDEntry*>(this);
  if (index < 0) return nullptr;
  const DDEntry* chain[kClassChainMax];
  int32_t links = 1;
  chain[0] = this;
  if (kind == kDictClass) links = ClassChain(this, chain, kClassChainMax);
  int32_t n = 0;
  // Goes from the outermost class inward, so inherited fields come first. With 2 fields in the
  // enclosing class and 3 in this one, indexes 1 and 2 are inherited and 3 to 5 are its own; 6
  // gives null.
  for (int32_t i = links - 1; i >= 0; --i) {
    auto* d = const_cast<DDEntry*>(chain[i]);
    for (DDEntry* f = d->FirstFieldNode(); f != nullptr && f != d; f = f->NextFieldNode()) {
      if (++n == index) return f;
    }
  }
  return nullptr;
}

DDEntry* DDEntry::FirstFieldChild() const { return AsEntry(FirstFieldFrom(firstChild)); }

void DDEntry::ForEachField(DictFieldVisitor visit, void* user) {
  if (visit == nullptr) return;
  const DDEntry* chain[kClassChainMax];
  int32_t links = 1;
  chain[0] = this;
  if (kind == kDictClass) links = ClassChain(this, chain, kClassChainMax);
  // Takes the classes in the same order as GetDictField, but within each class a parent field
  // comes before its nested ones, so visit order need not match the indexes.
  for (int32_t i = links - 1; i >= 0; --i) VisitPreorder(const_cast<DDEntry*>(chain[i]), visit, user, 0);
}

// ---- Lookups -------------------------------------------------------------------------------

DDEntry* DDEntry::FindEntryByKey(const int32_t* wanted) {
  if (wanted == nullptr) return nullptr;
  // Tested first because post-order reaches this entry last, and a descendant with the same key
  // would otherwise win.
  if (key[0] == wanted[0] && key[1] == wanted[1]) return this;
  return FindPostorder(this, [&](DDEntry* e) { return e->key[0] == wanted[0] && e->key[1] == wanted[1]; });
}

DDEntry* DDEntry::FindEntryOfKind(int32_t wanted) {
  // This entry can match too, but only after its whole subtree has been tried.
  return FindPostorder(this, [&](DDEntry* e) { return e->kind == wanted; });
}

DDEntry* DDEntry::FindNextOfKind() {
  const int32_t wanted = kind;
  return FindAfter(this, [&](DDEntry* e) { return e->kind == wanted; });
}

DDEntry* DDEntry::FindEntryByName(const char* name) {
  if (name == nullptr) return nullptr;
  return FindPostorder(this, [&](DDEntry* e) { return std::strcmp(e->GetEntryName(), name) == 0; });
}

DDEntry* DDEntry::FindNextByName() {
  const char* name = GetEntryName();
  // Continues past this entry's subtree to the end of the whole tree, so a hit may lie outside the
  // entry where the search by name began.
  return FindAfter(this, [&](DDEntry* e) { return std::strcmp(e->GetEntryName(), name) == 0; });
}
