// Reading, checking, installing and writing user-interface descriptions, and the
// factory of the template classes.

#include "app/UIDescription.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/AppHdr.h"
#include "app/EPanel.h"
#include "app/EWindow.h"
#include "app/Item.h"
#include "app/Menu.h"
#include "app/UIHost.h"
#include "app/WndTmplt.h"
#include "core/GlobVars.h"
#include "core/Journal.h"
#include "core/LanguageName.h"
#include "core/LinkStream.h"
#include "core/ObjectFactory.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Folders.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "platform/tavo/ResourceLibrary.h"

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

// The old root goes: its windows first, then the tree.
void DeleteTemplateRoot(CObject* root) {
  auto* link = dynamic_cast<Link*>(root);
  if (!link) return;
  CloseTemplateTree(link);
  link->DeleteTree();
}

// The stream layer's safe save: a temporary file of this save's own beside the file
// (beside the file a symbolic link names), renamed over it only when written whole.
bool SaveBytes(const std::string& path, const uint8_t* bytes, int32_t length) {
  const int32_t file = NewStream(kStreamFile);
  if (file < 0) return false;
  SetStreamPath(file, path.c_str());  // a new file is named all the same
  bool ok = OpenStreamForSave(file) == 0;
  if (ok) {
    const int32_t previous = SetOutputStream(file);
    if (WriteBytes(bytes, length) != 0) {
      AbandonStreamSave(file);
      ok = false;
    }
    SetOutputStream(previous);
    if (CloseStreamFile(file) != 0) ok = false;
  }
  ReleaseStream(file);
  return ok;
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
  CObject* root = ReadUIDescriptionBytes(static_cast<const uint8_t*>(MemHandleDref(block)), MemHandleSize(block),
                                         path);
  MemHandleRelease(block);
  if (!root) return;
  auto* header = static_cast<AppHdr*>(root);
  if (Journal* journal = CurrentJournal()) ClearJournal(journal);
  if (CObject* old = GetTemplate()) {
    SetTemplate("PModlApp", nullptr);
    DeleteTemplateRoot(old);
  }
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
  int32_t stream = NewStream(kStreamMemory);
  int32_t failed = stream < 0;
  if (!failed) {
    SetStreamByteOrder(stream, 0);
    const int32_t oldOutput = GetOutputStream();
    SetOutputStream(stream);
    const int32_t oldAll = SetAllLanguagesIO(1);
    failed = link->WriteTree(0) != 0;
    SetAllLanguagesIO(oldAll);
    SetOutputStream(oldOutput);
  }
  if (dynamics) dynamics->firstChild = held;
  if (!failed) {
    int32_t length = 0;
    const uint8_t* bytes = GetStreamData(stream, &length);
    if (!bytes || !SaveBytes(path, bytes, length)) {
      ErrRecord record;
      record.severity = kSevError;
      record.code = kStreamErrWrite;
      record.subcode = kStreamErrWrite;
      ErrSet(kErrStreamIO, &record);
      failed = 1;
    }
  }
  if (stream >= 0) ReleaseStream(stream);
  return failed;
}

void SaveUIDescription(const char* path) {
  CObject* root = GetTemplate();
  if (!GetDesktop() || !root) return;
  const std::string target = path ? std::string(path) : DefaultDescriptionPath();
  WriteUIDescription(root, target.c_str());
}

void ResetUITemplateState() {
  ResetUIElements();
  ResetItemState();
  ResetWindowTemplateState();
  ResetMenuState();
  ResetAppHdrState();
  ResetPanelState();
}
