// Reading, checking, installing and writing user-interface descriptions, and the
// factory of the template classes.

#include "app/UIDescription.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "app/AppHdr.h"
#include "app/EPanel.h"
#include "app/EWindow.h"
#include "app/Item.h"
#include "app/MainFrame.h"
#include "app/Menu.h"
#include "app/ImageTemplate.h"
#include "app/Prompt.h"
#include "app/UIHost.h"
#include "app/WndTmplt.h"
#include "core/GlobVars.h"
#include "core/Journal.h"
#include "core/LanguageName.h"
#include "core/Link.h"
#include "core/LinkStream.h"
#include "core/ObjectFactory.h"
#include "script/DDEntry.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Folders.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "platform/tavo/ResourceLibrary.h"
#include "platform/win/Win.h"

namespace {

ElementFactory gPreviousFactory = nullptr;
bool gStarted = false;

CObject* ChainedFactory(TypeTag tag) {
  if (CObject* made = UITemplateFactory(tag)) return made;
  return gPreviousFactory ? gPreviousFactory(tag) : nullptr;
}

void PostDescriptionError(int32_t code) {
  ErrRecord record;
  record.severity = kSevError;
  record.code = code;
  record.subcode = code;
  ErrSet(kErrStreamFormat, &record);
}

std::string DefaultDescriptionPath() {
  std::string folder = DataDirectory();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + kUIDescriptionFile;
}

// The dictionaries registered before a description is read: a description that is
// refused leaves them registered, and one that is taken receives the entries the
// modules made at start, which its own dictionaries do not hold.
struct DictionariesInUse {
  CObject* app;
  CObject* builtins;
  CObject* dynamics;
  CObject* classes;
};
DictionariesInUse DictionariesNow() {
  return {GetAppDataDict(), GetBuiltinsDict(), GetDynamicsDict(), GetClassDict()};
}
void RestoreDictionaries(const DictionariesInUse& kept) {
  SetAppDataDict(kept.app);
  SetBuiltinsDict(kept.builtins);
  SetDynamicsDict(kept.dynamics);
  SetClassDict(kept.classes);
}

void CarryModuleEntries(const DictionariesInUse& before) {
  const std::pair<CObject*, CObject*> pairs[] = {{before.builtins, GetBuiltinsDict()},
                                                 {before.dynamics, GetDynamicsDict()}};
  for (const auto& [from, to] : pairs) {
    auto* old = dynamic_cast<DDEntry*>(from);
    auto* now = dynamic_cast<DDEntry*>(to);
    // A description without a dictionary of that name keeps the old one registered.
    if (old != nullptr && now == nullptr) continue;
    CarryModuleDictEntries(old, now);
  }
}

// The old root goes: its windows first, then the tree.
void DeleteTemplateRoot(CObject* root) {
  auto* link = dynamic_cast<Link*>(root);
  if (!link) return;
  CloseTemplateTree(link);
  link->DeleteTree();
}

// Writes a tree to the file through the safe save, so the old file stays whole until
// the new one is complete. Names in every language; the caller sets the
// current-language-only mode. 0, or non-zero with an error pending.
int32_t SaveTreeToFile(Link* link, const char* path) {
  const int32_t stream = NewStream(kStreamFile);
  if (stream < 0) return 1;
  SetStreamPath(stream, path);
  if (OpenStreamForSave(stream) != 0) {
    ReleaseStream(stream);
    return 1;
  }
  SetStreamByteOrder(stream, kStreamLSBFirst);
  const int32_t oldOutput = SetOutputStream(stream);
  const int32_t oldAll = SetAllLanguagesIO(1);
  int32_t failed = link->WriteTree(0) != 0 || ErrGet(kErrStreamIO) != 0 ? 1 : 0;
  SetAllLanguagesIO(oldAll);
  SetOutputStream(oldOutput);
  if (failed) AbandonStreamSave(stream);
  if (CloseStreamFile(stream) != 0) failed = 1;
  ReleaseStream(stream);
  if (failed && ErrGet(kErrStreamIO) == 0 && ErrGet(kErrStreamFormat) == 0) {
    ErrRecord record{kSevError, kStreamErrWrite, kStreamErrWrite, 0, path, 0};
    ErrSet(kErrStreamIO, &record);
  }
  return failed;
}

}  // namespace

CObject* UITemplateFactory(TypeTag tag) {
  if (tag == kTagAppHdr) return NewAppHdr();
  if (tag == kTagWndHdr) return NewWndHdr();
  if (tag == kTagPrmptHdr) return NewPrmptHdr();
  if (tag == kTagImageHdr) return NewImageHdr();
  if (tag == kTagWndTmplt) return NewWndTmplt();
  if (tag == kTagItem) return NewItem();
  if (tag == kTagMenuBar) return NewMenuBar();
  if (tag == kTagMenu) return NewMenu();
  if (tag == kTagMenuItem) return NewMenuItem();
  if (tag == kTagPrompt) return NewPrompt();
  if (tag == kTagImage) return NewImage();
  return nullptr;
}

void StartUITemplates() {
  if (gStarted) return;
  gPreviousFactory = SetUIElementFactory(ChainedFactory);
  gStarted = true;
}

void StopUITemplates() {
  if (!gStarted) return;
  SetUIElementFactory(gPreviousFactory);
  gPreviousFactory = nullptr;
  gStarted = false;
}

CObject* ReadUIDescriptionBytes(const uint8_t* bytes, int32_t length, const char* name) {
  if (!bytes || length <= 0) {
    PostDescriptionError(kLinkErrHeader);
    return nullptr;
  }
  MemHandle block = MemNewHandle(length);
  if (!block) return nullptr;
  std::memcpy(MemHandleDref(block), bytes, static_cast<size_t>(length));
  int32_t stream = NewStream(kStreamMemory);
  if (stream < 0) {
    MemHandleRelease(block);
    return nullptr;
  }
  SetStreamBuffer(stream, block);
  SetStreamName(stream, name ? name : kUIDescriptionFile);
  SetStreamByteOrder(stream, 1);
  const int32_t oldInput = GetInputStream();
  SetInputStream(stream);
  const int32_t oldAll = SetAllLanguagesIO(1);
  bool complete = false;
  Link* root = ReadLinkStream(0, &complete);
  SetAllLanguagesIO(oldAll);
  SetInputStream(oldInput);
  ReleaseStream(stream);
  if (!root) {
    if (!ErrGet(kErrStreamFormat)) PostDescriptionError(kLinkErrHeader);
    return nullptr;
  }
  // Names in more languages than the program has cannot be shown or written back:
  // the description is refused as a record error.
  const bool tooManyLanguages = GetStreamLanguageCount() > GetLanguageCount();
  if (tooManyLanguages) PostDescriptionError(kLinkErrNode);
  if (!complete || ErrGet(kErrStreamFormat) || ErrGet(kErrStreamIO) || root->GetTag() != kTagAppHdr) {
    if (!ErrGet(kErrStreamFormat)) PostDescriptionError(kLinkErrNode);
    DeleteTemplateRoot(root);
    return nullptr;
  }
  return root;
}

void LoadUIDescription(const char* path) {
  MemHandle block = 0;
  if (IsTurnkeyUI()) {
    block = TavoLoadResource(kTurnkeyResourceType, kTurnkeyResourceName);
  } else {
    int32_t stream = NewStream(kStreamFile);
    if (stream < 0 || !path || SetStreamPath(stream, path) != 0 || OpenStreamFile(stream) != 0) {
      if (stream >= 0) ReleaseStream(stream);
      ResetErrorHandler(kErrStreamIO);
      PostDescriptionError(kUIErrNoFile);
      return;
    }
    block = ReadWholeStream(stream);
    CloseStreamFile(stream);
    ReleaseStream(stream);
  }
  if (!block) return;
  const DictionariesInUse before = DictionariesNow();
  CObject* root = ReadUIDescriptionBytes(static_cast<const uint8_t*>(MemHandleDref(block)), MemHandleSize(block),
                                         path);
  MemHandleRelease(block);
  if (!root) {
    // A refused description took its dictionaries with it: the program keeps its own.
    RestoreDictionaries(before);
    return;
  }
  auto* header = static_cast<AppHdr*>(root);
  if (Journal* journal = CurrentJournal()) ClearJournal(journal);
  CarryModuleEntries(before);
  if (CObject* old = GetTemplate()) {
    SetTemplate("PModlApp", nullptr);
    DeleteTemplateRoot(old);
  }
  RunDictInstallers();
  char status[256] = "";
  UtlLoadString(kUILoadedStatusStringId, status, sizeof status);
  PostStatusText(status);
  SetTemplateDirty(header, 0);
  header->BindChildren();
  CompileTemplateTree(header);
  SetTemplate("PModlApp", header);
  const UIHostOps* host = GetUIHostOps();
  if (host && host->appendWindowMenuCommand && header->windowHeader) {
    for (TNode* c = header->windowHeader->firstChild; IsNodeLink(c); c = c->next) {
      WndTmplt* t = AsWndTmplt(c);
      if (!t) break;
      char caption[kLinkNameSize] = "";
      t->GetCaption(caption);
      if (!host->appendWindowMenuCommand(caption, GetWindowNumber(t))) break;
    }
  }
}

int32_t WriteUIDescription(CObject* root, const char* path) {
  auto* link = dynamic_cast<Link*>(root);
  if (!link || !path) return 1;
  // The dynamic dictionary's entries are made at run time: they stay out of the file.
  Link* dynamics = dynamic_cast<Link*>(GetDynamicsDict());
  Link* held = nullptr;
  if (dynamics) {
    held = static_cast<Link*>(dynamics->firstChild);
    if (!IsNodeLink(held)) held = nullptr;
    dynamics->firstChild = nullptr;
  }
  const int32_t failed = SaveTreeToFile(link, path);
  if (dynamics) dynamics->firstChild = held;
  return failed;
}

int32_t SaveUIDescription(const char* path) {
  CObject* root = GetTemplate();
  if (!GetDesktop() || !root) return 0;
  const std::string target = path ? std::string(path) : DefaultDescriptionPath();
  const HCURSOR previous = SetCursor(GetAppCursor(kWaitCursor));
  const int32_t failed = WriteUIDescription(root, target.c_str());
  SetCursor(previous);
  return failed;
}

std::string TurnkeyDescriptionPath() {
  // The script folder with its closing separator: the description lands in the
  // resource library's folder, where "turnui" can name it.
  std::string folder = DataDirectory();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + kTurnkeyDescriptionFile;
}

// The language modes of a single template's file: every language, and only the
// current one for the turnkey interface.
struct TemplateFileModes {
  TemplateFileModes() : all(SetAllLanguagesIO(1)), current(SetCurLanguageOnlyIO(IsTurnkeyUI() ? 1 : 0)) {}
  ~TemplateFileModes() {
    SetCurLanguageOnlyIO(current);
    SetAllLanguagesIO(all);
  }
  int32_t all;
  int32_t current;
};

int32_t WriteTemplateFile(Link* tmplt, const char* path) {
  if (!tmplt || !path) return 1;
  // The template alone: its parent and siblings are no part of the file.
  TNode* const parent = tmplt->parent;
  TNode* const prev = tmplt->prev;
  TNode* const next = tmplt->next;
  tmplt->parent = tmplt->prev = tmplt->next = nullptr;
  TemplateFileModes modes;
  const int32_t failed = SaveTreeToFile(tmplt, path);
  tmplt->parent = parent;
  tmplt->prev = prev;
  tmplt->next = next;
  return failed;
}

Link* ReadTemplateFile(const char* path) {
  Link* target = GetActiveLink();
  if (!target || !path) return nullptr;
  const int32_t stream = NewStream(kStreamFile);
  if (stream < 0) return nullptr;
  if (SetStreamPath(stream, path) != 0 || OpenStreamFile(stream) != 0) {
    if (ErrGet(kErrStreamIO) == 0) {
      ErrRecord record{kSevError, kStreamErrOpen, kStreamErrOpen, 0, path, 0};
      ErrSet(kErrStreamIO, &record);
    }
    ReleaseStream(stream);
    return nullptr;
  }
  SetStreamByteOrder(stream, kStreamMSBFirst);
  const int32_t oldInput = SetInputStream(stream);
  Link* made = nullptr;
  {
    TemplateFileModes modes;
    made = target->ReadTree(0);
  }
  SetInputStream(oldInput);
  CloseStreamFile(stream);
  ReleaseStream(stream);
  // New windows and items show at once, as pasted ones do.
  if (made && (AsWndTmplt(made) || AsItem(made))) static_cast<LnkTmplt*>(made)->OpenAll();
  return made;
}

void ResetUITemplateState() {
  ResetUIElements();
  ResetItemState();
  ResetWindowTemplateState();
  ResetMenuState();
  ResetAppHdrState();
  ResetPanelState();
}
