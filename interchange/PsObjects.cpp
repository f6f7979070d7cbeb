/*
 * Implements the values the PostScript interpreter works on: how each kind is made, run, compared,
 * copied, stored and freed. A new object starts with no references and containers add their own;
 * giving one up takes PsRelease and then Delete, which does nothing while references remain.
 * PsExecute pushes plain data on the operand stack, looks names up, calls operators and runs a
 * procedure's elements in turn. PsCopy of a string, array or dictionary shares the contents, so a
 * change through one shows in the other, while PsDuplicate builds separate contents. The last part
 * builds the font directory out of these same objects.
 */
#include "interchange/PsObjects.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "interchange/PsInterpreter.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Numbers.h"

namespace {

// Copies exactly four bytes and no terminating zero, so `text` needs at least four characters;
// that is why short labels are padded, as in "INT ".
void SetPsLabel(PsObject* o, const char* text) { std::memcpy(o->label, text, 4); }

// A free list of one class, refilled in batches.
template <typename T>
struct PsPool {
  std::vector<T*> free;
  int32_t allocated = 0;
  int32_t handedOut = 0;

  // A batch cut short by failing memory is still used: the error is set only when not one object
  // could be made. The object may carry the state of its last use, so the caller has to initialise
  // it.
  T* Take(int32_t batch) {
    if (free.empty()) {
      for (int32_t i = 0; i < batch; ++i) {
        T* o = new (std::nothrow) T();
        if (o == nullptr) break;
        free.push_back(o);
        ++allocated;
      }
      if (free.empty()) {
        ErrSet(kErrMemory, nullptr);
        return nullptr;
      }
    }
    T* o = free.back();
    free.pop_back();
    ++handedOut;
    return o;
  }
  void Give(T* o) {
    free.push_back(o);
    --handedOut;
  }
  // Deletes only what lies on the free list. An object given back after this call would take
  // handedOut below zero, so return the objects first.
  void Empty() {
    for (T* o : free) delete o;
    free.clear();
    allocated = 0;
    handedOut = 0;
  }
};

PsPool<PsName> gPsNamePool;
PsPool<PsInt> gPsIntPool;
PsPool<PsReal> gPsRealPool;

// Array elements run by all procedures, for the wait cursor's keep-alive.
int32_t gPsElementsRun = 0;
// Procedures running now, one inside another; PsArray::PsExecute compares it with
// kPsExecDepthLimit.
int32_t gPsProcedureDepth = 0;
// Holds one reference of its own, taken in InitFontDirectory and given back in FreeFontDirectory.
PsDict* gPsFontDirectory = nullptr;

// Drops one reference a store held and deletes the object.
void DropPsHeld(PsObject* o) {
  if (o == nullptr) return;
  // The release has to come first, because Delete returns at once while the count is not 0.
  o->PsRelease();
  o->Delete();
}

// The element references belong to the store, not to each array or dictionary using it, so this
// runs once, when the last owner leaves.
void DropPsStoreContents(PsElementStore* s) {
  for (int32_t i = 0; i < static_cast<int32_t>(s->elements.size()); ++i) {
    DropPsHeld(s->elements[static_cast<size_t>(i)]);
    s->elements[static_cast<size_t>(i)] = nullptr;
  }
}

// A store's share count - 1, or the store and its contents when unshared.
void ReleasePsStore(PsElementStore*& s) {
  if (s == nullptr) return;
  // shares counts the owners beyond the first: with one copy it is 1, the first release lowers it
  // to 0, and the second frees the contents.
  if (s->shares > 0) {
    --s->shares;
  } else {
    DropPsStoreContents(s);
    delete s;
  }
  s = nullptr;
}

// Maps a byte to 0..94: a space gives 0, '~' (126) gives 94, and control characters and bytes
// above 126 are clamped to the ends.
int32_t PsHashByte(unsigned char b) { return std::clamp(static_cast<int32_t>(b) - 32, 0, 94); }

}  // namespace

// ---- PsObject ----

void PsObject::Delete() {
  if (references != 0) return;
  delete this;
}

// Wipes the reference count, so it is meant for an object nobody holds yet. It also resets direct
// and label but leaves kind alone, so initialisers set direct and label after this call.
void PsObject::PsRegister() {
  references = 0;
  attribute = 0;
  direct = 0;
  SetPsLabel(this, "OBJ ");
}

void PsObject::PsExecute() {
  if (kind == kPsKindComment) {
    // The test reads the scanner's current token, since the comment object carries no text. A
    // comment must therefore be executed before the next token is scanned.
    if (TokenStartsWith("%Trailer")) SetPsEndFlag(true);
    Delete();
    return;
  }
  // Integers, reals, strings and dictionaries do not override PsExecute, so they too reach the
  // operand stack here.
  PushPsOperand(this);
}

bool PsObject::PsEquals(const PsObject* other) const { return other != nullptr && other->kind == kPsKindNull; }
PsObject* PsObject::PsCopy() const { return NewPsNull(); }
PsObject* PsObject::PsDuplicate() const { return PsCopy(); }
void PsObject::PsPrint(FILE* out) const {
  if (out != nullptr) std::fprintf(out, "%ld\n", static_cast<long>(kind));
}

void PsObject::PsInitialize() {
  PsRegister();
  kind = kPsKindNull;
  SetPsLabel(this, "NULL");
  direct = 0;
}

PsObject* NewPsNull() {
  auto* o = new (std::nothrow) PsObject();
  if (o == nullptr) {
    ErrSet(kErrMemory, nullptr);
    return nullptr;
  }
  o->PsInitialize();
  return o;
}

PsObject* NewPsComment() {
  PsObject* o = NewPsNull();
  if (o != nullptr) {
    o->kind = kPsKindComment;
    SetPsLabel(o, "OBJ ");
  }
  return o;
}

// ---- Names ----

void PsName::PsInitialize(const char* text, int32_t n) {
  length = n;
  longText.clear();
  // 31 characters still fit inline, with the zero in the last of the 32 bytes; a text of 32 goes
  // to longText. Text() makes the same choice from length, so both must use the same limit.
  if (n > kPsInlineName) {
    longText.assign(text, text + n);
    longText.push_back('\0');
  } else {
    std::memcpy(inlineText, text, static_cast<size_t>(n));
    inlineText[n] = '\0';
  }
  kind = kPsKindName;
  literal = 0;
  PsRegister();
  direct = 0;
  SetPsLabel(this, "NAME");
}

void PsName::PsInitialize(const char* text) { PsInitialize(text, static_cast<int32_t>(std::strlen(text))); }

void PsName::Delete() {
  if (references != 0) return;
  // Gives the heap text back before pooling, so that idle names on the free list do not hold on to
  // long texts.
  longText.clear();
  longText.shrink_to_fit();
  gPsNamePool.Give(this);
}

void PsName::PsExecute() {
  if (literal != 0) {
    PushPsOperand(this);
    return;
  }
  if (PsObject* value = LookupPsValue(this)) {
    // The value is pushed, not executed, even when it is an operator. Inside a procedure
    // PsArray::PsExecute does the lookup itself and executes what it finds.
    PushPsOperand(value);
    return;
  }
  // At most 32 characters of the name go into the report, however long the token was.
  std::string detail = "Name: " + std::string(Text(), static_cast<size_t>(std::min(length, 32)));
  detail += " undefined";
  EpsError(kEpsErrUndefined, detail);
}

bool PsName::PsEquals(const PsObject* other) const {
  if (other == nullptr || other->kind != kPsKindName) return false;
  const auto* n = static_cast<const PsName*>(other);
  return n->length == length && std::memcmp(n->Text(), Text(), static_cast<size_t>(length)) == 0;
}

PsObject* PsName::PsCopy() const {
  PsName* n = NewPsName();
  if (n == nullptr) return nullptr;
  n->PsInitialize(Text(), length);
  // Keeps the kind, so the copy of a mark stays a mark, whereas PsDuplicate yields an ordinary
  // name. In both the literal flag starts again at 0.
  n->kind = kind;
  return n;
}

PsObject* PsName::PsDuplicate() const {
  PsName* n = NewPsName();
  if (n != nullptr) n->PsInitialize(Text(), length);
  return n;
}

void PsName::PsPrint(FILE* out) const {
  if (out != nullptr) std::fprintf(out, "%s\n", Text());
}

// A prefix test: "Font" with count 4 matches the name "FontName". Checking count against length
// first keeps memcmp inside the text.
bool PsName::CompareText(const char* bytes, int32_t count) const {
  return count <= length && std::memcmp(Text(), bytes, static_cast<size_t>(count)) == 0;
}

// The destination must have room for length + 1 bytes.
void PsName::GetText(char* destination) const { std::memcpy(destination, Text(), static_cast<size_t>(length) + 1); }

// ---- Numbers ----

void PsInt::PsInitialize(int32_t v) {
  PsRegister();
  value = v;
  kind = kPsKindInt;
  // A nonzero direct makes a running procedure execute the number itself without looking it up
  // first.
  direct = 1;
  SetPsLabel(this, "INT ");
}

void PsInt::Delete() {
  if (references == 0) gPsIntPool.Give(this);
}

bool PsInt::PsEquals(const PsObject* other) const {
  if (other == nullptr) return false;
  if (other->kind == kPsKindInt) return static_cast<const PsInt*>(other)->value == value;
  // Integers and reals compare by value across kinds, so 1 equals 1.0.
  if (other->kind == kPsKindReal) return FpRCmp(static_cast<const PsReal*>(other)->value, value) == 0;
  return false;
}

PsObject* PsInt::PsCopy() const { return MakePsInt(value); }
void PsInt::PsPrint(FILE* out) const {
  if (out != nullptr) std::fprintf(out, "%ld\n", static_cast<long>(value));
}

// direct stays 0 here, unlike in PsInt, so a running procedure first looks a real up and executes
// the real itself when nothing is found.
void PsReal::PsInitialize(double v) {
  PsRegister();
  value = v;
  kind = kPsKindReal;
  SetPsLabel(this, "REAL");
}

void PsReal::Delete() {
  if (references == 0) gPsRealPool.Give(this);
}

bool PsReal::PsEquals(const PsObject* other) const {
  if (other == nullptr) return false;
  if (other->kind == kPsKindReal) return FpRCmp(static_cast<const PsReal*>(other)->value, value) == 0;
  if (other->kind == kPsKindInt) return FpRCmp(static_cast<const PsInt*>(other)->value, value) == 0;
  return false;
}

PsObject* PsReal::PsCopy() const { return MakePsReal(value); }
void PsReal::PsPrint(FILE* out) const {
  if (out != nullptr) std::fprintf(out, "%g\n", value);
}

// ---- Strings ----

void PsString::PsInitialize(int32_t capacity, const char* text, int32_t n) {
  header = new PsStringHeader();
  header->length = text != nullptr ? n + 1 : 0;
  // The buffer is at least 32 bytes and zero filled, which supplies the terminating zero and lets
  // PsHashKey read two bytes of even an empty text. For "abc" the length is 4 and the size 32.
  const int32_t size = std::max({capacity, header->length, 32});
  header->text.assign(static_cast<size_t>(size), '\0');
  if (text != nullptr && n > 0) std::memcpy(header->text.data(), text, static_cast<size_t>(n));
  PsRegister();
  kind = kPsKindString;
  SetPsLabel(this, "STR ");
  direct = 0;
}

void PsString::Delete() {
  if (references != 0) return;
  // A header counts its owners from 1, unlike the element stores, whose count starts at 0; the
  // last string to leave deletes it.
  if (header != nullptr && --header->shares < 1) delete header;
  header = nullptr;
  delete this;
}

PsObject* PsString::PsCopy() const {
  auto* s = new (std::nothrow) PsString();
  if (s == nullptr) return nullptr;
  s->PsRegister();
  s->kind = kPsKindString;
  SetPsLabel(s, "STR ");
  s->header = header;
  ++header->shares;
  return s;
}

PsObject* PsString::PsDuplicate() const {
  auto* s = new (std::nothrow) PsString();
  if (s == nullptr) return nullptr;
  // The null text only sizes a fresh header; length and bytes are then copied over, so later
  // writes to either string stay apart.
  s->PsInitialize(TextCapacity(), nullptr, 0);
  s->header->length = header->length;
  s->header->text = header->text;
  return s;
}

void PsString::PsPrint(FILE* out) const {
  if (out != nullptr) std::fprintf(out, "%.*s\n", TextBytes(), TextData());
}

// Clips to the capacity, not to the text's length: with a capacity of 32, offset 30 and count 5,
// two bytes are copied. An offset outside the capacity leaves the destination untouched.
void PsString::GetBytes(int32_t offset, int32_t count, char* destination) const {
  if (offset < 0 || offset >= TextCapacity() || count <= 0) return;
  std::memcpy(destination, TextData() + offset, static_cast<size_t>(std::min(count, TextCapacity() - offset)));
}

// Clips like GetBytes. The text length is not updated, and strings sharing the header see the new
// bytes.
void PsString::PutBytes(int32_t offset, int32_t count, const char* source) {
  if (offset < 0 || offset >= TextCapacity() || count <= 0) return;
  std::memcpy(TextData() + offset, source, static_cast<size_t>(std::min(count, TextCapacity() - offset)));
}

PsString* NewPsString(const char* text, int32_t length) {
  auto* s = new (std::nothrow) PsString();
  if (s == nullptr) {
    ErrSet(kErrMemory, nullptr);
    return nullptr;
  }
  s->PsInitialize(0, text, length);
  return s;
}

// ---- Element stores ----

void PsElementStore::StorePut(PsObject* source, int32_t index) {
  if (index < 0) return;
  const auto capacity = static_cast<int32_t>(elements.size());
  if (index >= capacity) {
    // Grows four past the index, so index 0 makes 4 slots and index 4 makes 8. The 64-bit sum
    // cannot overflow, and the limit is tested before any memory is asked for.
    const int64_t grown = int64_t{index} + 4;
    if (grown > kPsStoreLimit) {
      EpsError(kEpsErrStore, "Cannot grow an array");
      return;
    }
    elements.resize(static_cast<size_t>(grown), nullptr);
  }
  if (source != nullptr) elements[static_cast<size_t>(index)] = source;
}

void PsElementStore::StoreAppend(PsObject* source) {
  const int32_t index = count;
  StorePut(source, index);
  // The count rises only if the slot exists, which is how PsDict::PutEntry notices that the store
  // could not grow.
  if (index < static_cast<int32_t>(elements.size())) ++count;
}

PsObject* PsElementStore::StoreGet(int32_t index) const {
  if (index < 0 || index >= static_cast<int32_t>(elements.size())) {
    EpsError(kEpsErrIndex, "Index beyond the elements");
    return nullptr;
  }
  return elements[static_cast<size_t>(index)];
}

// ---- Arrays ----

PsArray::~PsArray() = default;

// A negative length becomes 0, and the slots start out null. A nonzero `procedure` ends up in
// direct and makes PsExecute run the elements instead of pushing the array.
void PsArray::PsInitialize(int32_t n, int32_t procedure) {
  length = std::max(n, 0);
  store = new PsElementStore();
  store->growth = length;
  store->elements.assign(static_cast<size_t>(length), nullptr);
  store->count = length;
  PsRegister();
  kind = kPsKindArray;
  SetPsLabel(this, "ARRY");
  direct = procedure;
}

// An index outside the array answers null quietly, before StoreGet could record an error. The
// pointer is borrowed: the array keeps its reference.
PsObject* PsArray::GetElement(int32_t index) const {
  if (index < 0 || index >= length) return nullptr;
  return store->StoreGet(index);
}

void PsArray::PutElement(int32_t index, PsObject* object) {
  if (index < 0 || index >= length) return;
  // Retaining before dropping the old element matters when both are the same object: otherwise its
  // last reference could go and the slot would hold a freed object. A null object simply clears
  // the slot.
  if (object != nullptr) object->PsRetain();
  PsObject* old = store->elements[static_cast<size_t>(index)];
  DropPsHeld(old);
  store->elements[static_cast<size_t>(index)] = object;
}

void PsArray::PsExecute() {
  if (direct == 0) {
    PushPsOperand(this);
    return;
  }
  // A procedure; none can be made from a file today, but the depth stays bounded.
  if (gPsProcedureDepth >= kPsExecDepthLimit) {
    // Depths 0 to 31 are let in, so 32 procedures can be nested and the 33rd is refused.
    EpsError(kEpsErrStore, "Procedures nested too deeply");
    return;
  }
  ++gPsProcedureDepth;
  // Keeps the array alive while its elements run, since one of them may pop and delete it from the
  // operand stack.
  PsRetain();
  for (int32_t i = 0; i < length; ++i) {
    // Checked before each element, so an error raised by one stops the rest, and the enclosing
    // procedures as well.
    if (EpsErrorCodeNow() != 0) break;
    PsObject* e = store->elements[static_cast<size_t>(i)];
    if (e == nullptr) continue;
    e->PsRetain();
    // Direct objects and literal names stand for themselves; anything else is looked up first. A
    // name without a value then executes itself, which reports it as undefined.
    const bool self = e->direct != 0 || (e->kind == kPsKindName && static_cast<PsName*>(e)->literal != 0);
    PsObject* value = self ? nullptr : LookupPsValue(e);
    (value != nullptr ? value : e)->PsExecute();
    e->PsRelease();
    ++gPsElementsRun;
  }
  PsRelease();
  --gPsProcedureDepth;
}

bool PsArray::PsEquals(const PsObject* other) const {
  if (other == nullptr || other->kind != kPsKindArray) return false;
  const auto* a = static_cast<const PsArray*>(other);
  if (a->length != length) return false;
  for (int32_t i = 0; i < length; ++i) {
    const PsObject* x = store->elements[static_cast<size_t>(i)];
    const PsObject* y = a->store->elements[static_cast<size_t>(i)];
    // An empty slot matches only another empty slot.
    if (x == nullptr || y == nullptr) {
      if (x != y) return false;
      continue;
    }
    if (!x->PsEquals(y)) return false;
  }
  return true;
}

PsObject* PsArray::PsCopy() const {
  auto* a = new (std::nothrow) PsArray();
  if (a == nullptr) return nullptr;
  a->PsRegister();
  a->kind = kind;
  std::memcpy(a->label, label, 4);
  a->direct = direct;
  a->length = length;
  // The elements are not retained again, because the shared store already holds their references.
  a->store = store->StoreShare();
  return a;
}

// A deep copy: each element is duplicated in turn, and PutElement gives the new store its one
// reference to it. Empty slots stay empty.
PsObject* PsArray::PsDuplicate() const {
  auto* a = new (std::nothrow) PsArray();
  if (a == nullptr) return nullptr;
  a->PsInitialize(length, direct);
  for (int32_t i = 0; i < length; ++i)
    if (const PsObject* e = store->elements[static_cast<size_t>(i)]) a->PutElement(i, e->PsDuplicate());
  return a;
}

void PsArray::Delete() {
  if (references != 0) return;
  ReleasePsStore(store);
  delete this;
}

void PsArray::PsPrint(FILE* out) const {
  if (out != nullptr) std::fprintf(out, "Array (%ld)\n", static_cast<long>(length));
}

// In PostScript's matrix order these six values leave x and y unchanged.
PsArray* NewPSIdentityMatrix() {
  auto* a = new (std::nothrow) PsArray();
  if (a == nullptr) return nullptr;
  a->PsInitialize(6, 0);
  const double m[6] = {1, 0, 0, 1, 0, 0};
  for (int32_t i = 0; i < 6; ++i) a->PutElement(i, MakePsReal(m[i]));
  return a;
}

// ---- Dictionaries ----

int32_t PsHashKey(const PsObject* key) {
  if (key == nullptr) return 0;
  if (key->kind == kPsKindInt) {
    // Widened to 64 bits so that negating the smallest 32-bit integer does not overflow.
    const int64_t v = static_cast<const PsInt*>(key)->value;
    return static_cast<int32_t>(std::min<int64_t>(v < 0 ? -v : v, kPsHashBuckets - 1));
  }
  const unsigned char* bytes = nullptr;
  if (key->kind == kPsKindName || key->kind == kPsKindMark) {
    bytes = reinterpret_cast<const unsigned char*>(static_cast<const PsName*>(key)->Text());
  } else if (key->kind == kPsKindString) {
    const auto* s = static_cast<const PsString*>(key);
    bytes = reinterpret_cast<const unsigned char*>(s->TextData());  // the capacity is at least 32
  } else {
    return 0;
  }
  const int32_t second = bytes[0] != 0 ? PsHashByte(bytes[1]) : 0;
  // Two digits in base 95, so the largest result is 95 * 94 + 94 = 9024. For "FontName", 'F' gives
  // 38 and 'o' gives 79, so the hash is 95 * 38 + 79 = 3689.
  return 95 * PsHashByte(bytes[0]) + second;
}

// Does not release the stores or the hash; Delete does that, so a dictionary has to be given up
// through Delete.
PsDict::~PsDict() = default;

// keys and values run in parallel: slot i of one belongs to slot i of the other, their counts stay
// equal, and the hash maps a key's hash to i. Methods that change entries must keep all three in
// step.
void PsDict::PsInitialize() {
  kind = kPsKindDict;
  keys = new PsElementStore();
  values = new PsElementStore();
  hash = new SharedHash();
  PsRegister();
  SetPsLabel(this, "DICT");
  direct = 0;
}

// Answers the entry's index, or -1. Different keys often share a hash, as "FontName" and
// "FontType" do, so each candidate is also compared; the lowest matching index wins, whatever
// order the table yields.
int32_t PsDict::FindKey(const PsObject* key) const {
  if (key == nullptr) return -1;
  const auto range = hash->table.equal_range(PsHashKey(key));
  int32_t found = -1;
  for (auto it = range.first; it != range.second; ++it) {
    const int32_t i = it->second;
    if (i < 0 || i >= keys->count) continue;
    const PsObject* stored = keys->elements[static_cast<size_t>(i)];
    if (stored != nullptr && key->PsEquals(stored) && (found < 0 || i < found)) found = i;
  }
  return found;
}

int32_t PsDict::FindText(const char* text) const {
  PsName* probe = MakePsName(text);
  if (probe == nullptr) return -1;
  const int32_t i = FindKey(probe);
  // Nothing retained the probe, so this returns it straight to the name pool.
  probe->Delete();
  return i;
}

void PsDict::PutEntry(PsObject* key, PsObject* value) {
  if (key == nullptr) return;
  // Both references are taken before the old entry is dropped, so storing a key or value the entry
  // already holds does not free it.
  key->PsRetain();
  if (value != nullptr) value->PsRetain();
  const int32_t i = FindKey(key);
  // Replacing keeps the index, so the hash table needs no change.
  if (i >= 0) {
    DropPsHeld(keys->elements[static_cast<size_t>(i)]);
    DropPsHeld(values->elements[static_cast<size_t>(i)]);
    keys->elements[static_cast<size_t>(i)] = key;
    values->elements[static_cast<size_t>(i)] = value;
    return;
  }
  const int32_t index = keys->count;
  keys->StoreAppend(key);
  values->StoreAppend(value);
  if (keys->count != index + 1 || values->count != index + 1) {
    // The stores could not grow: nothing is kept.
    if (keys->count == index + 1) keys->elements[static_cast<size_t>(--keys->count)] = nullptr;
    // Undoes the append that did succeed, so that keys and values keep equal counts.
    if (values->count == index + 1) values->elements[static_cast<size_t>(--values->count)] = nullptr;
    DropPsHeld(key);
    DropPsHeld(value);
    return;
  }
  hash->table.emplace(PsHashKey(key), index);
}

void PsDict::RemoveKey(const PsObject* key) {
  const int32_t i = FindKey(key);
  if (i < 0) return;
  PsObject* k = keys->elements[static_cast<size_t>(i)];
  PsObject* v = values->elements[static_cast<size_t>(i)];
  const int32_t last = keys->count - 1;
  // The last entry moves into the gap: removing B from A, B, C, D leaves A, D, C. Entry order is
  // therefore not kept, and an index obtained earlier may now name another entry.
  keys->elements[static_cast<size_t>(i)] = keys->elements[static_cast<size_t>(last)];
  values->elements[static_cast<size_t>(i)] = values->elements[static_cast<size_t>(last)];
  keys->elements[static_cast<size_t>(last)] = nullptr;
  // Clearing the vacated slot is needed because appending a null value leaves a slot untouched; an
  // old pointer here would reappear as a later entry's value.
  values->elements[static_cast<size_t>(last)] = nullptr;
  --keys->count;
  --values->count;
  DropPsHeld(k);
  DropPsHeld(v);
  // The moved entry has a new index and the removed one is gone, so the table is rebuilt from the
  // keys.
  Rehash();
}

PsObject* PsDict::KeyAt(int32_t index) const {
  return index >= 0 && index < keys->count ? keys->elements[static_cast<size_t>(index)] : nullptr;
}
PsObject* PsDict::ValueAt(int32_t index) const {
  return index >= 0 && index < values->count ? values->elements[static_cast<size_t>(index)] : nullptr;
}
// A missing key gives index -1 and so null, the same answer as a key stored with a null value; use
// FindKey to tell them apart.
PsObject* PsDict::ValueOf(const PsObject* key) const { return ValueAt(FindKey(key)); }

void PsDict::Rehash() {
  hash->table.clear();
  for (int32_t i = 0; i < keys->count; ++i) hash->table.emplace(PsHashKey(keys->elements[static_cast<size_t>(i)]), i);
}

// Entry order does not matter: each key is looked up in the other dictionary, and with equal
// counts one direction is enough.
bool PsDict::PsEquals(const PsObject* other) const {
  if (other == nullptr || other->kind != kPsKindDict) return false;
  const auto* d = static_cast<const PsDict*>(other);
  if (d->EntryCount() != EntryCount()) return false;
  for (int32_t i = 0; i < EntryCount(); ++i) {
    const int32_t j = d->FindKey(KeyAt(i));
    if (j < 0) return false;
    const PsObject* mine = ValueAt(i);
    const PsObject* theirs = d->ValueAt(j);
    if (mine == nullptr || theirs == nullptr ? mine != theirs : !mine->PsEquals(theirs)) return false;
  }
  return true;
}

PsObject* PsDict::PsCopy() const {
  auto* d = new (std::nothrow) PsDict();
  if (d == nullptr) return nullptr;
  d->PsRegister();
  d->kind = kPsKindDict;
  SetPsLabel(d, "DICT");
  d->keys = keys->StoreShare();
  d->values = values->StoreShare();
  d->hash = hash;
  // The hash has to be shared along with the stores, because its indexes refer to their slots; an
  // entry put through either dictionary is then found through both.
  ++hash->shares;
  return d;
}

PsObject* PsDict::PsDuplicate() const {
  auto* d = new (std::nothrow) PsDict();
  if (d == nullptr) return nullptr;
  d->PsInitialize();
  for (int32_t i = 0; i < EntryCount(); ++i) {
    PsObject* k = KeyAt(i)->PsDuplicate();
    const PsObject* v = ValueAt(i);
    PsObject* vd = v != nullptr ? v->PsDuplicate() : nullptr;
    d->PutEntry(k, vd);
    // The new dictionary has its own references by now, so these calls free only what PutEntry did
    // not keep.
    if (k != nullptr) k->Delete();
    if (vd != nullptr) vd->Delete();
  }
  return d;
}

void PsDict::Delete() {
  if (references != 0) return;
  // PsCopy raises both store counts together, so they are lowered together here, leaving the
  // entries to the remaining owners.
  if (keys != nullptr && (keys->shares > 0 || values->shares > 0)) {
    if (keys->shares > 0) --keys->shares;
    if (values->shares > 0) --values->shares;
    keys = values = nullptr;
  } else {
    ReleasePsStore(keys);
    ReleasePsStore(values);
  }
  if (hash != nullptr) {
    if (hash->shares > 0) --hash->shares;
    else delete hash;
    hash = nullptr;
  }
  delete this;
}

void PsDict::PsPrint(FILE* out) const {
  if (out != nullptr) std::fprintf(out, "Dictionary\n");
}

// ---- Operators ----

void PsOperator::PsInitialize(const char* text, PsRoutine r) {
  PsRegister();
  kind = kPsKindOperator;
  // The name is cut to 31 characters and always gets its terminating zero.
  std::snprintf(name, sizeof name, "%s", text);
  SetPsLabel(this, "SYS ");
  // Lets a running procedure call the operator at once, without a lookup.
  direct = 1;
  routine = r;
}

void PsOperator::PsExecute() {
  if (routine != nullptr) routine();
}

// Operators are equal when they call the same routine, even under different names.
bool PsOperator::PsEquals(const PsObject* other) const {
  return other != nullptr && other->kind == kPsKindOperator && static_cast<const PsOperator*>(other)->routine == routine;
}

PsObject* PsOperator::PsCopy() const {
  auto* o = new (std::nothrow) PsOperator();
  if (o != nullptr) o->PsInitialize(name, routine);
  return o;
}

// ---- Pools ----

PsName* NewPsName() { return gPsNamePool.Take(kPsNameBatch); }
PsInt* NewPsInt() { return gPsIntPool.Take(kPsNumberBatch); }
PsReal* NewPsReal() { return gPsRealPool.Take(kPsNumberBatch); }

PsName* MakePsName(const char* text) {
  PsName* n = NewPsName();
  if (n != nullptr) n->PsInitialize(text);
  return n;
}
PsInt* MakePsInt(int32_t value) {
  PsInt* n = NewPsInt();
  if (n != nullptr) n->PsInitialize(value);
  return n;
}
PsReal* MakePsReal(double value) {
  PsReal* n = NewPsReal();
  if (n != nullptr) n->PsInitialize(value);
  return n;
}

void FreePsNamePool() { gPsNamePool.Empty(); }
void FreePsIntPool() { gPsIntPool.Empty(); }
void FreePsRealPool() { gPsRealPool.Empty(); }
int32_t PsPoolOutstanding() { return gPsNamePool.handedOut + gPsIntPool.handedOut + gPsRealPool.handedOut; }

// ---- Fonts ----

namespace {

// Puts key/value with a literal name key; the dictionary holds the only references.
void PutFontEntry(PsDict* d, const char* key, PsObject* value) {
  PsName* k = MakePsName(key);
  if (k == nullptr) {
    if (value != nullptr) value->Delete();
    return;
  }
  k->literal = 1;
  d->PutEntry(k, value);
  // Does nothing while the dictionary holds the key; the same goes for the value below.
  k->Delete();
  if (value != nullptr) value->Delete();
}

// Looks at the error state instead of at each result, so one call can cover several entries put in
// a row.
bool FontStepFailed() { return ErrGet(kErrMemory) != 0 || ErrGet(kErrModel) != 0 || ErrGet(kErrTranslator) != 0; }

PsArray* FontBoxArray() {
  auto* a = new (std::nothrow) PsArray();
  if (a == nullptr) return nullptr;
  a->PsInitialize(4, 0);
  const int32_t box[4] = {0, 0, 1000, 1000};
  for (int32_t i = 0; i < 4; ++i) a->PutElement(i, MakePsInt(box[i]));
  return a;
}

}  // namespace

// The result carries no reference yet, so the caller must store or retain it. The dictionary takes
// a reference to fontName itself, while FamilyName and FullName get duplicates of their own.
PsDict* MakeFontDictionary(PsObject* fontName) {
  auto* d = new (std::nothrow) PsDict();
  if (d == nullptr) return nullptr;
  d->PsInitialize();
  const auto abandon = [d]() -> PsDict* {
    // With no reference on the dictionary, this frees it and drops the entries put so far.
    d->Delete();
    return nullptr;
  };
  PutFontEntry(d, "FontName", fontName);
  if (FontStepFailed()) return abandon();
  if (fontName != nullptr && (fontName->kind == kPsKindName || fontName->kind == kPsKindString)) {
    PutFontEntry(d, "FamilyName", fontName->PsDuplicate());
    PutFontEntry(d, "FullName", fontName->PsDuplicate());
    if (FontStepFailed()) return abandon();
  }
  PutFontEntry(d, "scale", MakePsReal(1.0));
  PutFontEntry(d, "FontMatrix", NewPSIdentityMatrix());
  if (FontStepFailed()) return abandon();
  auto* encoding = new (std::nothrow) PsArray();
  if (encoding != nullptr) encoding->PsInitialize(4, 0);
  PutFontEntry(d, "Encoding", encoding);
  EpsError(kEpsErrFontEncoding, "Font encoding");
  PutFontEntry(d, "FontType", MakePsInt(1));
  // The box keeps the integer form; nothing reads it.
  PutFontEntry(d, "FontBBox", FontBoxArray());
  if (FontStepFailed()) return abandon();
  return d;
}

void InitFontDirectory() {
  // Drops any directory from an earlier run first, so calling this again does not leak it.
  FreeFontDirectory();
  auto* directory = new (std::nothrow) PsDict();
  if (directory == nullptr) return;
  directory->PsInitialize();
  directory->PsRetain();
  gPsFontDirectory = directory;
  PsName* name = MakePsName("Ovik's font");
  if (name == nullptr) return;
  name->literal = 1;
  if (PsDict* font = MakeFontDictionary(name)) {
    // The name serves twice, as the key here and as the font's FontName value, so it ends up with
    // two references and the Delete calls below leave both objects in place.
    directory->PutEntry(name, font);
    font->Delete();
  }
  name->Delete();
}

void FreeFontDirectory() {
  if (gPsFontDirectory == nullptr) return;
  // Gives back the reference from InitFontDirectory; without this, Delete would return without
  // freeing anything.
  gPsFontDirectory->PsRelease();
  gPsFontDirectory->Delete();
  gPsFontDirectory = nullptr;
}

PsDict* FontDirectory() { return gPsFontDirectory; }
