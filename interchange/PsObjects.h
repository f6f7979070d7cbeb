#pragma once
// The objects of the EPS reader's small PostScript interpreter: null, comment,
// name, mark, integer, real, string, array, dictionary and operator. They are
// reference counted: a stack, dictionary or array that holds an object counts one
// reference, and Delete frees an object (or returns it to its pool) only when no
// reference is left. Names, integers and reals come from free lists refilled in
// batches; arrays, dictionaries and strings can share their contents with copies.

#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <vector>

enum PsKind : int32_t {
  kPsKindInt = 3,
  kPsKindMark = 4,
  kPsKindName = 5,
  kPsKindNull = 6,
  kPsKindReal = 8,
  kPsKindArray = 10,
  kPsKindDict = 12,
  kPsKindString = 17,
  kPsKindOperator = 18,
  kPsKindComment = 25,
};

// Inline name texts hold at most this many characters.
inline constexpr int32_t kPsInlineName = 31;
// Batches the pools allocate when they run empty.
inline constexpr int32_t kPsNameBatch = 100;
inline constexpr int32_t kPsNumberBatch = 40;
// The dictionaries' hash has this many buckets.
inline constexpr int32_t kPsHashBuckets = 9025;
// An element store never holds more than this many elements (untrusted input).
inline constexpr int32_t kPsStoreLimit = 1 << 20;

class PsObject {
 public:
  PsObject() = default;
  virtual ~PsObject() = default;
  PsObject(const PsObject&) = delete;
  PsObject& operator=(const PsObject&) = delete;

  // Frees the object (or returns it to its pool) when no reference is left.
  virtual void Delete();
  // References 0, attribute 0, direct 0, label "OBJ ".
  void PsRegister();
  virtual void PsExecute();
  virtual bool PsEquals(const PsObject* other) const;
  virtual PsObject* PsCopy() const;
  virtual PsObject* PsDuplicate() const;
  void PsRetain() { ++references; }
  void PsRelease() { --references; }
  virtual void PsPrint(FILE* out) const;
  void PsSetAttribute(int32_t word) { attribute = word; }
  int32_t PsGetAttribute() const { return attribute; }
  bool PsIsValid() const { return kind >= 1 && kind <= 25; }
  // A null object (kind 6).
  void PsInitialize();

  int32_t attribute = 0;
  int32_t direct = 0;
  int32_t kind = kPsKindNull;
  int32_t references = 0;
  char label[4] = {'O', 'B', 'J', ' '};
};

// A comment object: kind 25.
PsObject* NewPsComment();
// A plain null object.
PsObject* NewPsNull();

class PsName : public PsObject {
 public:
  void Delete() override;
  void PsExecute() override;
  bool PsEquals(const PsObject* other) const override;
  PsObject* PsCopy() const override;
  PsObject* PsDuplicate() const override;
  void PsPrint(FILE* out) const override;
  void PsInitialize(const char* text, int32_t length);
  void PsInitialize(const char* text);
  bool CompareText(const char* bytes, int32_t count) const;
  int32_t TextLength() const { return length; }
  // Copies the text and a terminating zero.
  void GetText(char* destination) const;
  const char* Text() const { return length > kPsInlineName ? longText.data() : inlineText; }

  int32_t literal = 0;
  int32_t length = 0;
  char inlineText[kPsInlineName + 1] = {};
  std::vector<char> longText;
};

class PsInt : public PsObject {
 public:
  void Delete() override;
  bool PsEquals(const PsObject* other) const override;
  PsObject* PsCopy() const override;
  PsObject* PsDuplicate() const override { return PsCopy(); }
  void PsPrint(FILE* out) const override;
  void PsInitialize(int32_t v);
  int32_t NumberValue() const { return value; }

  int32_t value = 0;
};

class PsReal : public PsObject {
 public:
  void Delete() override;
  bool PsEquals(const PsObject* other) const override;
  PsObject* PsCopy() const override;
  PsObject* PsDuplicate() const override { return PsCopy(); }
  void PsPrint(FILE* out) const override;
  void PsInitialize(double v);
  double NumberValue() const { return value; }

  double value = 0.0;
};

// The text a string shares with its copies.
struct PsStringHeader {
  int32_t shares = 1;
  int32_t length = 0;  // with the terminating zero; 0 for a string made without text
  std::vector<char> text;  // the capacity
};

class PsString : public PsObject {
 public:
  void Delete() override;
  bool PsEquals(const PsObject*) const override { return false; }
  PsObject* PsCopy() const override;
  PsObject* PsDuplicate() const override;
  void PsPrint(FILE* out) const override;
  // `text` of `length` bytes (null: an empty text).
  void PsInitialize(int32_t capacity, const char* text, int32_t length);
  int32_t TextCapacity() const { return static_cast<int32_t>(header->text.size()); }
  char* TextData() const { return header->text.data(); }
  // The bytes of the text without its terminating zero.
  int32_t TextBytes() const { return header->length > 0 ? header->length - 1 : 0; }
  // Copy count bytes, or what is left of the capacity from offset.
  void GetBytes(int32_t offset, int32_t count, char* destination) const;
  void PutBytes(int32_t offset, int32_t count, const char* source);

  PsStringHeader* header = nullptr;
};

// The contents of arrays and dictionaries: object references, shared by copies.
struct PsElementStore {
  int32_t shares = 0;  // 0 while one owner uses it
  int32_t count = 0;
  int32_t growth = 4;
  std::vector<PsObject*> elements;  // the capacity

  // Stores at index, growing first; records error 3 when it cannot.
  void StorePut(PsObject* source, int32_t index);
  void StoreAppend(PsObject* source);
  // Records error 4 beyond the capacity and answers null.
  PsObject* StoreGet(int32_t index) const;
  PsElementStore* StoreShare() {
    ++shares;
    return this;
  }
};

class PsArray : public PsObject {
 public:
  ~PsArray() override;
  void Delete() override;
  void PsExecute() override;
  bool PsEquals(const PsObject* other) const override;
  PsObject* PsCopy() const override;
  PsObject* PsDuplicate() const override;
  void PsPrint(FILE* out) const override;
  void PsInitialize(int32_t length, int32_t procedure);
  PsObject* GetElement(int32_t index) const;
  void PutElement(int32_t index, PsObject* object);

  int32_t length = 0;
  PsElementStore* store = nullptr;
};

class PsDict : public PsObject {
 public:
  ~PsDict() override;
  void Delete() override;
  bool PsEquals(const PsObject* other) const override;
  PsObject* PsCopy() const override;
  PsObject* PsDuplicate() const override;
  void PsPrint(FILE* out) const override;
  void PsInitialize();
  int32_t EntryCount() const { return keys != nullptr ? keys->count : 0; }
  int32_t FindKey(const PsObject* key) const;
  int32_t FindText(const char* text) const;
  void PutEntry(PsObject* key, PsObject* value);
  void RemoveKey(const PsObject* key);
  PsObject* KeyAt(int32_t index) const;
  PsObject* ValueAt(int32_t index) const;
  PsObject* ValueOf(const PsObject* key) const;
  void Rehash();

  // Hash value to key indexes; shared by copies.
  using HashTable = std::unordered_multimap<int32_t, int32_t>;
  struct SharedHash {
    int32_t shares = 0;
    HashTable table;
  };
  PsElementStore* keys = nullptr;
  PsElementStore* values = nullptr;
  SharedHash* hash = nullptr;
};

using PsRoutine = void (*)();

class PsOperator : public PsObject {
 public:
  void PsExecute() override;
  bool PsEquals(const PsObject* other) const override;
  PsObject* PsCopy() const override;
  PsObject* PsDuplicate() const override { return PsCopy(); }
  void PsInitialize(const char* name, PsRoutine routine);

  char name[32] = {};
  PsRoutine routine = nullptr;
};

// The dictionaries' hash of a key: an integer's absolute value (at most 9024), a
// name's, mark's or string's first two bytes, 0 for anything else.
int32_t PsHashKey(const PsObject* key);

// Pooled objects, not initialised yet (the caller runs PsInitialize); null when
// memory fails.
PsName* NewPsName();
PsInt* NewPsInt();
PsReal* NewPsReal();
// Ready-made objects.
PsName* MakePsName(const char* text);
PsInt* MakePsInt(int32_t value);
PsReal* MakePsReal(double value);
PsString* NewPsString(const char* text, int32_t length);
// The array of six reals 1, 0, 0, 1, 0, 0.
PsArray* NewPSIdentityMatrix();
// Empty the three pools (the end of every reader run).
void FreePsNamePool();
void FreePsIntPool();
void FreePsRealPool();
// Objects the pools have allocated and handed out (the checks of the tests).
int32_t PsPoolOutstanding();

PsDict* MakeFontDictionary(PsObject* fontName);
void InitFontDirectory();
void FreeFontDirectory();
PsDict* FontDirectory();
