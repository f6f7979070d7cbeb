#pragma once
// Link templates: the base of every user-interface template (application header,
// windows, items, prompts, images, menus). A template is a link with a script
// identity: an interpreter name declared in the script language as a long variable
// that holds the template's registry id, an optional script file of its own compiled
// into a code space of its own, a display name per language with a small caret
// markup, and the editing behaviour of the user-interface editor.
//
// The script language sits above this layer. It installs a table of the operations
// templates need (TemplateScriptOps) when it starts; without the table every script
// step does nothing and no handler word is found.

#include <cstdint>

#include "core/LanguageName.h"
#include "core/Link.h"

inline constexpr TypeTag kTagLnkTmplt = MakeTag("LINT");
inline constexpr TypeTag kTagImageHdr = MakeTag("IMAT");
inline constexpr TypeTag kTagLinkMessage = MakeTag("CLNK");
// Interpreter names keep at most this many characters.
inline constexpr int32_t kInterpNameMax = 32;
inline constexpr int32_t kInterpNameSize = kInterpNameMax + 1;
// Words a scripted template's space gets beyond its script space size.
inline constexpr int32_t kTemplateSpaceBase = 1000;
// Tries of MakeUniqueInterpName.
inline constexpr int32_t kUniqueNameTries = 16;
// Trace flag of this module's records.
inline constexpr int32_t kTemplateTraceFlag = 19;
// Resource strings: the image header's name, the stem of default names.
inline constexpr int32_t kImageHdrNameStringId = 43;
inline constexpr int32_t kDefaultNameStringId = 75;
// Undo step names.
inline constexpr int16_t kTextRemoveTemplate = 38;
inline constexpr int16_t kTextAddTemplate = 39;

// What templates need of the script language.
struct TemplateScriptOps {
  int32_t (*spaceNew)(int32_t words);
  void (*spaceFree)(int32_t index);
  int32_t (*spaceSelect)(int32_t index);
  void (*spaceFence)();
  void (*spaceForget)();
  // A word by name in the current space, then spaces 1 and 2; 0 when none.
  uint32_t (*findWord)(const char* name);
  void (*hideWord)(const char* name);
  // Compiles a text in the current space.
  void (*runText)(const char* text, int32_t length);
  void (*runWord)(uint32_t address);
  // The script file of an interpreter name into (path, size).
  int32_t (*scriptFilePath)(const char* name, char* path, int32_t size);
  bool (*editScriptFile)(const char* name);
};
// Answers the table it replaces; null removes it.
const TemplateScriptOps* SetTemplateScriptOps(const TemplateScriptOps* ops);
const TemplateScriptOps* GetTemplateScriptOps();
// Told when a template's script file leaves a script error that was not pending
// before it was compiled, with the file's path; the program says there which
// template failed. Answers the hook it replaces; null removes it.
class LnkTmplt;
using ScriptFailureHook = void (*)(LnkTmplt* t, const char* path);
ScriptFailureHook SetScriptFailureHook(ScriptFailureHook hook);

class LnkTmplt : public Link {
 public:
  LnkTmplt() = default;
  // The copy has its own interpreter name and display name.
  LnkTmplt(const LnkTmplt& source);

  TypeTag GetTag() const override;
  // Erases the interpreter name, frees the template's own code space, DeleteNode.
  void Delete() override;
  CObject* Clone() const override;
  // The interpreter name (empty when none).
  void GetName(char* buffer) const override;
  const char* GetNameText() const override;
  // The display name in the current language with the caret markup applied; the
  // buffer holds kLinkNameSize bytes, as for every link name.
  void GetCaption(char* buffer) const override;
  void SetName(const char* text) override;
  void SetCaption(const char* text) override;
  void Activate() override;
  int32_t WriteNames() override;
  int32_t ReadNames() override;
  void GetRawCaption(char* buffer) const override;
  Link* NewChild(TypeTag type, int32_t position) override;
  // The link snapshot, swapped by the template's own record (written in mode 1, read
  // in mode 0) and reopened afterwards.
  int32_t SaveUndoSnapshot(int16_t textId, int32_t kind) override;
  Link* Duplicate() override;
  void Remove() override;
  Link* Paste() override;
  // Reads a tree into the active link as a paste does: unique names, compiled.
  Link* ReadTree(int32_t mode) override;
  void Deactivate() override;

  // A default name: resource string 75 and the next value of the default-name counter,
  // into a buffer of kLinkNameSize bytes.
  virtual void MakeDefaultInterpName(char* buffer);
  virtual void GetSizeLimits(int16_t* minWidth, int16_t* minHeight, int16_t* maxWidth, int16_t* maxHeight);
  virtual void GetBounds(int32_t* bounds);  // 4 longs
  virtual void SetBounds(const int32_t* bounds, int32_t flag1, int32_t flag2);
  virtual CObject* GetFirstInstance();
  virtual void MoveInstanceFirst(CObject* instance);
  virtual int32_t WriteInterpName();
  virtual int32_t ReadInterpName();
  virtual void DeclareInterpName();
  virtual void AssignInterpName();
  virtual void LoadScript();
  virtual void Open();
  virtual void Close();
  virtual void Reopen();
  virtual void BindChildren();
  virtual void OpenAll();
  virtual void EditKey(int32_t key);
  virtual int32_t DoCommand(int32_t command);
  virtual void FreezeScript(int32_t delta);
  virtual int32_t GetIdBit();
  virtual int32_t AllocIdBit();
  virtual int32_t ReleaseIdBit();
  virtual void EditScript();
  virtual void RemoveInstance(CObject* instance);
  virtual int32_t GetUserValue();
  virtual void SetUserValue(int32_t value);

  int32_t scriptSpaceSize = 0;
  int16_t codeSpace = 0;
  int16_t freezeCount = 0;
  int32_t idBit = 0;
  int32_t scripted = 0;
  const char* interpName = nullptr;  // a string-table copy
  LanguageName displayName;
  int32_t userValue = 0;
  // The id bits this template holds (bit n for id bit n + 1): a template gives back
  // only its own.
  uint32_t heldIdBits = 0;
};

// The holder of the image templates.
class ImageHdr : public LnkTmplt {
 public:
  TypeTag GetTag() const override;
  void Init() override;
  CObject* Clone() const override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  void DeclareInterpName() override;
  void AssignInterpName() override;
  void LoadScript() override;
};
CObject* NewImageHdr();

// Clears the templates-changed flag and the template part, then InitLink.
void InitTemplateLink(LnkTmplt* tmplt, TNode* parent);

// Accessors that act only on templates: on another object a setter does nothing and
// a getter answers 0 (or leaves the buffer unchanged).
void SetScriptSpaceSize(CObject* object, int32_t size);
int32_t GetScriptSpaceSize(const CObject* object);
void SetCodeSpace(CObject* object, int16_t space);
int16_t GetCodeSpace(const CObject* object);
void SetFreezeCount(CObject* object, int16_t count);
int16_t GetFreezeCount(const CObject* object);
void SetScripted(CObject* object, int32_t scripted);
int32_t IsScripted(const CObject* object);
// Keeps at most 32 characters; null or "" removes the name.
void SetInterpName(CObject* object, const char* text);
// Into a buffer of kInterpNameSize bytes or more.
void GetInterpName(const CObject* object, char* buffer);
void SetTemplateDirty(CObject* object, int32_t dirty);
int32_t GetTemplateDirty(const CObject* object);

// True when the template ends with a name that is no script word yet; its code space
// is then current.
bool MakeUniqueInterpName(LnkTmplt* tmplt);
void CompileTemplateTree(Link* root);
void RecompileTemplateTree(Link* root);
void OpenTemplateChain(Link* node);
void CloseTemplateTree(Link* root);
void FreezeTemplateTree(Link* root, int32_t delta);
void DoCommandTree(Link* root, int32_t command);

// The word named by the event text and the interpreter name, looked up in the
// template's code space; 0 when there is none.
uint32_t FindHandlerWord(const CObject* tmplt, const char* event);
// Makes the template the current item and runs the word.
void RunItemHandler(CObject* tmplt, uint32_t word);

LnkTmplt* GetActiveTemplate();
LnkTmplt* GetThisItem();
bool IsTurnkeyUI();
void SetTurnkeyUI(bool on);
void SetHelpTopic(int32_t topic);  // -1 leaves it
int32_t GetHelpTopic();
// The shared variable "LinkMessage": the template most recently pasted or duplicated.
void AddLinkMessageNote();
void RemoveLinkMessageNote();
LnkTmplt* GetLinkMessage();

// Records the template's bounds as an undo step of kind 3, unless the newest step
// holds them already.
void RecordBoundsUndo(LnkTmplt* tmplt, int16_t textId);

// The caption filter: text between carets is shown only when the character after the
// opening caret is '2'. Into (destination, size), always terminated.
void StripCaretMarkup(char* destination, const char* source, int32_t size);

// Forgets the templates' global state (start of a test).
void ResetTemplateState();
