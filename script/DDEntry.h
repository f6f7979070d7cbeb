#pragma once
// An entry of the data dictionary: the description of a typed record, of one field of
// such a record, of a program class, or a plain folder. Entries form a tree of links
// under "AppDataDict"; the kind says what an entry describes, and the entry classes
// below this one carry each kind's own data (ranges, values, item texts ...).
//
// Fields of a description are found by walks over the entries of field kinds; a class
// description inherits the fields of the class entries that enclose it.

#include <cstdint>

#include "core/LanguageName.h"
#include "core/Link.h"

inline constexpr TypeTag kTagDDEntry = MakeTag("DDEN");

// Entry kinds.
inline constexpr int32_t kDictReal = 0;
inline constexpr int32_t kDictLong = 1;
inline constexpr int32_t kDictVector = 2;
inline constexpr int32_t kDictColor = 3;
inline constexpr int32_t kDictBytes = 4;
inline constexpr int32_t kDictBytes5 = 5;
inline constexpr int32_t kDictBitmap = 6;
inline constexpr int32_t kDictRecord = 7;
inline constexpr int32_t kDictClass = 8;
inline constexpr int32_t kDictByte = 9;
inline constexpr int32_t kDictPrs = 10;
inline constexpr int32_t kDictTabSheet = 11;
inline constexpr int32_t kDictMat = 12;
inline constexpr int32_t kDictFolder = 13;
inline constexpr int32_t kDictNoClass = 14;
inline constexpr int32_t kDictEnum = 15;
inline constexpr int32_t kDictKindCount = 16;

// Entry flags.
inline constexpr int32_t kDictFlagArray = 1;
inline constexpr int32_t kDictFlagDisplay = 2;
inline constexpr int32_t kDictFlagAnimatable = 4;
inline constexpr int32_t kDictNewEntryFlags = 6;

// Entry names and the texts of entries keep at most 31 characters.
inline constexpr int32_t kDictNameMax = 31;
inline constexpr int32_t kDictNameSize = 32;
// Names are read with at most this many characters before they are cut.
inline constexpr int32_t kDictNameReadSize = 257;

// The names under which the shared global block keeps the dictionaries.
inline constexpr const char kAppDataDictName[] = "AppDataDict";
inline constexpr const char kBuiltinsDictName[] = "DDBuiltins";
inline constexpr const char kDynamicsDictName[] = "DDDynamics";

// Reasons handed to the failure hook of lookups that find nothing.
inline constexpr int32_t kDictFailNoClassList = 7;
inline constexpr int32_t kDictFailNoClassEntry = 8;

class DDEntry;
using DictFieldVisitor = void (*)(DDEntry* field, void* user, int32_t depth);

// True for the kinds whose entries are fields of a record (0 to 7, 9 to 12, 15).
bool IsDictFieldKind(int32_t kind);

class DDEntry : public Link {
 public:
  DDEntry() = default;

  TypeTag GetTag() const override;
  // The set-up of a new entry of the class's kind, without a parent.
  void Init() override;
  // Drops the entry's texts, then the entry with its subtree.
  void Delete() override;
  // The link clone with its own copies of the entry's texts.
  CObject* Clone() const override;
  // The entry name (at most 31 characters and a zero).
  void GetName(char* buffer) const override;
  const char* GetNameText() const override;
  // The caption is the link's name.
  void GetCaption(char* buffer) const override;
  void SetCaption(const char* text) override;
  void SetName(const char* text) override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  int32_t CountDictFields() const override;
  DDNode* GetDictField(int32_t index) const override;
  // An entry merged from a plug-in definition is not written with its description.
  int32_t IsPlugInEntry() const override;
  // The entry's property dialog when the application installed it
  // (SetDictEntryEditor), else the editor words of a link.
  void Edit() override;

  // ---- Field walks and lookups ----
  DDEntry* FirstFieldNode();
  DDEntry* NextFieldNode();
  DDEntry* FindEntryByKey(const int32_t* key);
  DDEntry* FindEntryOfKind(int32_t kind);
  DDEntry* FindNextOfKind();
  DDEntry* FindEntryByName(const char* name);
  DDEntry* FindNextByName();
  DDEntry* FirstFieldChild() const;
  void ForEachField(DictFieldVisitor visit, void* user);

  // ---- Accessors ----
  int32_t GetControlType() const { return controlType; }
  int32_t GetFieldOffset() const { return offset; }
  int32_t GetFieldSize() const { return size; }
  void GetEntryKey(int32_t* out) const;
  int32_t GetEntryKind() const { return kind; }
  const char* GetEntryName() const;
  const char* GetHelpText() const;
  void GetCaptionText(char* buffer) const;
  int32_t GetEntryFlags() const { return flags; }
  void SetControlType(int32_t value) { controlType = value; }
  void SetFieldOffset(int32_t value) { offset = value; }
  void SetFieldSize(int32_t value) { size = value; }
  void SetEntryKey(const int32_t* value);
  void SetEntryKind(int32_t value) { kind = value; }
  // Cut to 31 characters; null clears the name.
  void SetEntryName(const char* text);
  void SetHelpText(const char* text);
  void SetEntryFlags(int32_t value) { flags = value; }
  void SetPluginMark(int32_t value) { pluginMark = value; }
  int32_t GetPluginMark() const { return pluginMark; }

  // ---- Texts in streams ----
  int32_t WriteHelpText();
  int32_t ReadHelpText();
  // The help as plain text lines into the current output stream.
  int32_t WriteHelpAsText();
  int32_t WriteEntryName();
  int32_t ReadEntryName();

  // The kind a new entry of this class gets.
  virtual int32_t DefaultKind() const;
  // Each class's own data: its defaults, its part of the stream record, and taking
  // its own copies of kept texts after a block copy.
  virtual void SetupClassData();
  virtual int32_t WriteClassData();
  virtual int32_t ReadClassData();
  virtual void KeepOwnTexts();
  virtual void DropOwnTexts();

  int32_t key[2] = {0, 0};
  int32_t kind = kDictFolder;
  int32_t flags = 0;
  const char* entryName = nullptr;  // kept copy of the string table
  int32_t controlType = 0;
  int32_t size = -1;
  int32_t offset = -1;
  LanguageName help;
  int32_t pluginMark = 0;

 protected:
  // The clone of a class below this one: the block copy owning its own texts.
  template <class T>
  static T* CloneEntryAs(const T& source) {
    T* copy = CloneLinkAs(source);
    if (copy != nullptr) copy->KeepOwnTexts();
    return copy;
  }
};

// The property dialog of entries: the application installs it; answers the one it
// replaces (null: entries edit as links do).
using DictEntryEditor = void (*)(DDEntry* entry);
DictEntryEditor SetDictEntryEditor(DictEntryEditor editor);

// The set-up of a new entry: defaults, the kind, insertion under the parent (when
// given), the running name "DataDict<n>" as name and caption, then the class's data.
void SetupDictEntry(DDEntry* entry, DDEntry* parent, int32_t kind);
// A class entry goes after the leading run of class entries, any other entry last.
void InsertDictEntry(DDEntry* parent, DDEntry* entry);
// The class entry of the dictionary whose class tag is the tag, or null.
DDEntry* FindDictClassForTag(DDEntry* dictionary, TypeTag tag);
// The entries the program's modules made at start (marked as plug-in entries, never
// written with a description) move from a dictionary that goes to the one that
// replaces it: each under the entry of its parent's key (the new dictionary itself
// for the top), unless the new one has an entry of its key already. Answers how
// many moved.
int32_t CarryModuleDictEntries(DDEntry* from, DDEntry* to);
// Modules that add entries to the dictionaries register what adds them: it runs at
// once and again whenever a description's dictionaries take the place of the
// program's (each adds only what the dictionaries lack). Registering twice keeps one.
using DictInstaller = void (*)();
void AddDictInstaller(DictInstaller installer);
void RemoveDictInstaller(DictInstaller installer);
void RunDictInstallers();
int32_t DictInstallerCount();
// Called with a reason when a lookup finds nothing; does nothing.
void DictFailHook(int32_t reason);
// A kept copy of at most 31 characters of the text (null for null); release with
// StrTblErase.
const char* KeepDictText(const char* text);
// The number the next set-up will append to "DataDict".
int32_t GetDictEntrySerial();
void ResetDictEntrySerial();
