#pragma once
// Owned texts of the render folder's lists, the text form of 16-byte class ids and
// the memory figure by which render nodes are ranked.

#include <cstdint>
#include <string>

// The root of the records that the render folder's lists own.
class OwnedObject {
 public:
  virtual ~OwnedObject() = default;
};

// A text that is either a non-empty string or null; an empty text is held as null.
class OwnedString : public OwnedObject {
 public:
  OwnedString() = default;
  explicit OwnedString(const char* text) { Set(text); }
  void Set(const char* text) { value = text != nullptr ? text : ""; }
  void Set(const std::string& text) { value = text; }
  // Null for an empty text.
  const char* Get() const { return value.empty() ? nullptr : value.c_str(); }
  // The text, "" for null.
  const std::string& Str() const { return value; }
  bool IsNull() const { return value.empty(); }
  void Destroy() { value.clear(); }

 private:
  std::string value;
};

// Equal when the upper-case forms are; a null (or empty) text matches only another.
bool NetNamesEqual(const char* a, const char* b);
inline bool NetNamesEqual(const OwnedString& a, const OwnedString& b) { return NetNamesEqual(a.Get(), b.Get()); }

struct ClassId {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};
  bool operator==(const ClassId&) const = default;
};

// 0 on success; -1 when the text or the output is null or not all 11 fields are read.
int32_t ParseClassIdText(const char* text, ClassId* out);
// "4ae48001-703f-11cf-a1-ba-00-aa-00-60-ca-a5"; the buffer holds at least 48 bytes.
void FormatClassIdText(const ClassId& id, char* buffer);
std::string ClassIdText(const ClassId& id);

// Available swap plus total physical memory, in megabytes, summed in 64 bits and held
// to the 32-bit range.
uint32_t MemoryFigure();
