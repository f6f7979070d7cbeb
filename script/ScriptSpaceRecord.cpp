// The script space record: writer, reader and the checks a read space passes before
// anything in it may run.

#include "script/ScriptSpaceRecord.h"

#include <cstring>
#include <map>
#include <vector>

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Stream.h"
#include "script/IntrprtState.h"
#include "script/ScriptLanguage.h"

namespace {

// Saves a code space as a stream record and rebuilds it in a new space, admitting only code that
// passes a full check. Writer, reader and checker share the same walk steps: a plain word, a
// literal with its operand, a descriptor with its data, or an end marker with the header after it.
// The reader loads the steps, moves the space's calls into itself to the new index, and lets
// SpaceChecker judge the result; a failure frees the space. Calls past the present end of space 2
// wait in UnsettledCalls until IntrprtSettleSpace accepts them.
constexpr uint32_t kTop253 = 253;
constexpr uint32_t kTop254 = 254;
constexpr int32_t kMinHeader = kHdrName + 1;
constexpr int32_t kNameRead = 256;  // a name is read with at most 255 characters
constexpr int32_t kMaxRecordWords = static_cast<int32_t>(kSpaceDataBytes / 4);
constexpr int32_t kSpaceUnsettled = 0x100;  // IntrprtSpace::flags

// Calls of read spaces past space 2's end, by space index; they count only while the
// space's unsettled flag is set.
std::map<int32_t, std::vector<uint32_t>>& UnsettledCalls() {
  static std::map<int32_t, std::vector<uint32_t>> calls;
  return calls;
}

// Words of these kinds carry one more word right after the header, the native's index, which the
// walk, the writer and the reader must all count.
bool HasNativeIndex(uint32_t kind) {
  return kind == kWordNativeProc || kind == kWordNativeFunc || kind == kWordStackWord || kind == kWordStackFunc;
}

bool StoredType(int32_t type) {
  return type == kTypeChar || type == kTypeLong || type == kTypeReal || type == kTypeCharPtr ||
         type == kTypeLongPtr || type == kTypeRealPtr;
}

// The words a descriptor's data occupies, and the bytes of it the record stores.
int32_t DataWords(uint32_t descriptor) {
  int32_t type = static_cast<int32_t>((descriptor >> 16) & 0xFF);
  int32_t count = static_cast<int32_t>(descriptor & 0xFFFF);
  // Data takes at least two words: 4 chars would need one and get 2, while 12 chars get 3. The
  // division rounds down, which DescriptorFits has to catch.
  int32_t words = count * IntrprtTypeSize(type) / 4;
  return words < 2 ? 2 : words;
}
// Other types store nothing beyond their descriptor. With one byte per char, 5 chars fit the
// minimum of two words, but 10 chars also get two words, only 8 bytes, so DescriptorFits refuses
// them.
int32_t StoredBytes(uint32_t descriptor) {
  int32_t type = static_cast<int32_t>((descriptor >> 16) & 0xFF);
  int32_t count = static_cast<int32_t>(descriptor & 0xFFFF);
  return StoredType(type) ? count * IntrprtTypeSize(type) : 0;
}
// A char descriptor whose count is no multiple of 4 would store more bytes than its
// words hold; the compiler never makes one.
bool DescriptorFits(uint32_t descriptor) { return StoredBytes(descriptor) <= DataWords(descriptor) * 4; }

// The words of one walk step at pos (a header after an end marker included), or 0
// when the step does not fit below `last`, the offset of the final end marker.
int32_t StepWords(const uint32_t* w, int32_t pos, int32_t last) {
  uint32_t word = w[pos];
  uint32_t top = word >> 24;
  int64_t n = 1;
  if (top == kTop253) {
    n = 2;
  } else if (top == kTop254) {
    if (!DescriptorFits(word)) return 0;
    n = 1 + DataWords(word);
  } else if (word == kCodeEnd) {
    // The fixed part of the header must lie below last before its fields may be read.
    if (pos + 1 + kMinHeader > last) return 0;
    const uint32_t* h = w + pos + 1;
    uint32_t hlen = h[kHdrHeaderLength];
    // Bounding hlen here keeps the byte count below from wrapping.
    if (hlen < static_cast<uint32_t>(kMinHeader) || hlen > static_cast<uint32_t>(last)) return 0;
    const char* name = reinterpret_cast<const char*>(h + kHdrName);
    size_t room = (hlen - kHdrName) * 4;
    if (room > kNameRead - 1) room = kNameRead - 1;
    // The name must end inside its header and within 255 bytes. Later strlen calls rely on this,
    // and so does the reader, whose name buffer holds 256.
    if (pos + 1 + static_cast<int64_t>(hlen) > last || !std::memchr(name, 0, room)) return 0;
    n = 1 + static_cast<int64_t>(hlen) + (HasNativeIndex(h[kHdrKind]) ? 1 : 0);
  }
  // A literal or a block of data must not swallow the final end marker.
  if (pos + n > last) return 0;
  return static_cast<int32_t>(n);
}

// The offsets of the words' headers of a space whose final end marker sits at
// `last`; false when the walk does not end exactly there.
bool WalkSpace(const uint32_t* w, int32_t last, std::vector<int32_t>* headers) {
  // Each step covers at least one word, so the walk comes to an end. With last at 0 the space is
  // just its final marker and has no words.
  int32_t pos = 0;
  while (pos < last) {
    int32_t n = StepWords(w, pos, last);
    if (n == 0) return false;
    if (w[pos] == kCodeEnd && headers) headers->push_back(pos + 1);
    pos += n;
  }
  return pos == last && w[last] == kCodeEnd;
}

// ---- Writing -------------------------------------------------------------------------

int32_t WriteTop(uint32_t word) {
  // The high byte goes out ahead of the rest, so the reader knows the form of the step before it
  // reads on.
  uint8_t top = static_cast<uint8_t>(word >> 24);
  return WriteBytes(&top, 1);
}

int32_t WriteHeader(const uint32_t* h) {
  int32_t fields[6];
  for (int32_t i = 0; i < 6; ++i) fields[i] = static_cast<int32_t>(h[i]);
  uint8_t sig[4];
  // Split by shifts, lowest byte first, so the record does not depend on the machine's byte order.
  for (int32_t i = 0; i < 4; ++i) sig[i] = static_cast<uint8_t>(h[kHdrSignature] >> (8 * i));
  int32_t tail[2] = {static_cast<int32_t>(h[kHdrArgCount]), static_cast<int32_t>(h[kHdrFlags])};
  if (WriteLongs(fields, 6) || WriteBytes(sig, 4) || WriteLongs(tail, 2)) return 1;
  if (WriteString(reinterpret_cast<const char*>(h + kHdrName))) return 1;
  if (HasNativeIndex(h[kHdrKind])) {
    // The header length counts words from h, so it is also the offset of the native index behind
    // the header.
    int32_t native = static_cast<int32_t>(h[h[kHdrHeaderLength]]);
    return WriteLongs(&native, 1);
  }
  return 0;
}

int32_t WriteDescribed(uint32_t word, const uint32_t* next) {
  uint8_t type = static_cast<uint8_t>(word >> 16);
  // Counts above 32767 go out as negative shorts, and the reader's cast to uint16_t restores them:
  // 40000 is written as -25536 and comes back as 40000.
  int16_t count = static_cast<int16_t>(word & 0xFFFF);
  if (WriteTop(word) || WriteBytes(&type, 1) || WriteShorts(&count, 1)) return 1;
  // A literal has exactly one operand word, whatever its count field says.
  if ((word >> 24) == kTop253) {
    int32_t operand = static_cast<int32_t>(next[0]);
    return WriteLongs(&operand, 1);
  }
  int32_t n = static_cast<int32_t>(word & 0xFFFF);
  switch (type) {
    case kTypeChar:
      return WriteBytes(next, n);
    case kTypeLong:
    case kTypeCharPtr:
    case kTypeLongPtr:
    case kTypeRealPtr:
      return WriteLongs(reinterpret_cast<const int32_t*>(next), n);
    case kTypeReal: {
      for (int32_t i = 0; i < n; ++i) {
        double v;
        // Copied because the words are only sure to be aligned for uint32_t, not for a double.
        std::memcpy(&v, next + 2 * i, 8);
        if (WriteReals(&v, 1)) return 1;
      }
      return 0;
    }
    default:
      return 0;
  }
}

// ---- Reading -------------------------------------------------------------------------

// Reads the walk step at pos into the space's words; false on a stream error or a
// step that does not fit (bad is then set).
bool ReadStep(uint32_t* w, int32_t& pos, int32_t last, uint32_t stored, uint32_t index, bool& bad) {
  // On failure pos and some words may already have changed, so the caller has to discard the
  // space.
  uint8_t top = 0;
  if (ReadBytes(&top, 1)) return false;
  if (top == kTop253 || top == kTop254) {
    uint8_t type = 0;
    int16_t count = 0;
    if (ReadBytes(&type, 1) || ReadShorts(&count, 1)) return false;
    uint32_t word = (static_cast<uint32_t>(top) << 24) | (static_cast<uint32_t>(type) << 16) |
                    static_cast<uint16_t>(count);
    int32_t n = top == kTop253 ? 1 : DataWords(word);
    // Tested before anything is stored, so a count from the record cannot drive a write past last.
    if ((top == kTop254 && !DescriptorFits(word)) || static_cast<int64_t>(pos) + 1 + n > last) {
      bad = true;
      return false;
    }
    w[pos] = word;
    uint32_t* data = w + pos + 1;
    pos += 1 + n;
    if (top == kTop253) return ReadLongs(reinterpret_cast<int32_t*>(data), 1) == 0;
    int32_t c = static_cast<uint16_t>(count);
    switch (type) {
      case kTypeChar:
        return ReadBytes(data, c) == 0;
      case kTypeLong:
      case kTypeCharPtr:
      case kTypeLongPtr:
      case kTypeRealPtr:
        return ReadLongs(reinterpret_cast<int32_t*>(data), c) == 0;
      case kTypeReal:
        for (int32_t i = 0; i < c; ++i) {
          double v = 0.0;
          if (ReadReals(&v, 1)) return false;
          std::memcpy(data + 2 * i, &v, 8);
        }
        return true;
      default:
        return true;
    }
  }
  int32_t value = 0;
  if (ReadLongs(&value, 1)) return false;
  uint32_t word = static_cast<uint32_t>(value);
  // The high byte stands in the record twice, alone and inside the word; if the two differ, the
  // record is damaged.
  if ((word >> 24) != top) {
    bad = true;
    return false;
  }
  // A call into the space itself follows the space to its new index.
  if (top < kTop253 && top == stored) word = (index << 24) | (word & 0xFFFFFFu);
  // With stored index 5 and new index 7, a call 0x05000010 has become 0x07000010 here. Calls into
  // other spaces keep their value.
  w[pos++] = word;
  if (word != kCodeEnd) return true;

  // The header of the next word.
  int32_t fields[6];
  uint8_t sig[4];
  int32_t tail[2];
  char name[kNameRead] = {};
  if (ReadLongs(fields, 6) || ReadBytes(sig, 4) || ReadLongs(tail, 2) || ReadString(name, kNameRead)) return false;
  // Widened to 64 bits, so a huge length fails the test below instead of overflowing the sum. The
  // name needs its letters and terminator rounded up to whole words: 4 letters take 2 words.
  int64_t hlen = fields[kHdrHeaderLength];
  int64_t nameLength = static_cast<int64_t>(std::strlen(name));
  bool native = HasNativeIndex(static_cast<uint32_t>(fields[kHdrKind]));
  if (hlen < kMinHeader || (nameLength + 1 + 3) / 4 > hlen - kHdrName || pos + hlen + (native ? 1 : 0) > last) {
    bad = true;
    return false;
  }
  uint32_t* h = w + pos;
  // Clearing first supplies the name's terminator, as only its letters are copied, and leaves no
  // stray bytes in the padding.
  std::memset(h, 0, static_cast<size_t>(hlen) * 4);
  for (int32_t i = 0; i < 6; ++i) h[i] = static_cast<uint32_t>(fields[i]);
  h[kHdrSignature] = static_cast<uint32_t>(sig[0]) | (static_cast<uint32_t>(sig[1]) << 8) |
                     (static_cast<uint32_t>(sig[2]) << 16) | (static_cast<uint32_t>(sig[3]) << 24);
  h[kHdrArgCount] = static_cast<uint32_t>(tail[0]);
  h[kHdrFlags] = static_cast<uint32_t>(tail[1]);
  std::memcpy(h + kHdrName, name, static_cast<size_t>(nameLength));
  pos += static_cast<int32_t>(hlen);
  if (native) {
    int32_t nativeIndex = 0;
    if (ReadLongs(&nativeIndex, 1)) return false;
    w[pos++] = static_cast<uint32_t>(nativeIndex);
  }
  return true;
}

// ---- Checks of a read space ----------------------------------------------------------

bool ValueType(uint32_t t) { return t != 0 && (t & ~static_cast<uint32_t>(kTypeAny)) == 0; }
bool PointerType(uint32_t t) { return ValueType(t) && IntrprtIsPointer(static_cast<int32_t>(t)); }

// The first words of the words of a live space (spaces 1 and 2), walked by length as
// the lookup walks them.
std::vector<bool> WordStarts(int32_t index) {
  const IntrprtSpace& sp = Intrp().spaces[index];
  std::vector<bool> starts;
  if (!sp.words || sp.here <= 0) return starts;
  starts.assign(static_cast<size_t>(sp.here), false);
  int32_t off = sp.start;
  while (off >= 0 && off + kMinHeader <= sp.here) {
    const uint32_t* h = sp.words + off;
    uint64_t len = h[kHdrLength];
    uint64_t hlen = h[kHdrHeaderLength];
    // A length shorter than its header or reaching past here stops the walk, and the starts found
    // so far stand. An accepted length is at least kMinHeader, so off keeps growing.
    if (len < hlen || hlen < static_cast<uint64_t>(kMinHeader) || off + len > static_cast<uint64_t>(sp.here)) break;
    starts[static_cast<size_t>(off)] = true;
    off += static_cast<int32_t>(len);
  }
  return starts;
}

// Judges a space in place after all its words are loaded. Check first finds where the words begin
// and then examines each one against those starts. Data and Later are complete only once Check has
// answered true. The checker refers to the live space, so it must not be used after that space is
// freed.
class SpaceChecker {
 public:
  SpaceChecker(int32_t index, int32_t used) : index_(index), used_(used), sp_(Intrp().spaces[index]) {}

  bool Check(int32_t start, int32_t fence) {
    if (!WalkSpace(sp_.words, used_ - 1, &headers_)) return false;
    // All starts must be known before the first CheckWord, since a call may lead to a word further
    // on.
    own_.assign(static_cast<size_t>(used_), false);
    for (int32_t h : headers_) own_[static_cast<size_t>(h)] = true;
    if (!Boundary(start) || !Boundary(fence)) return false;
    // The starts of the read space itself come from own_; its here is set only after the check, so
    // WordStarts could not be used for it.
    if (index_ != 1) spaceOne_ = WordStarts(1);
    if (index_ != 2) spaceTwo_ = WordStarts(2);
    for (size_t i = 0; i < headers_.size(); ++i) {
      // A word ends at the end marker before the next header, the last word at the final marker.
      int32_t end = i + 1 < headers_.size() ? headers_[i + 1] - 1 : used_ - 1;
      if (!CheckWord(headers_[i], end)) return false;
    }
    return true;
  }

  // Words scripts may store into: variables, arrays and texts.
  const std::vector<std::pair<int32_t, int32_t>>& Data() const { return data_; }
  // Calls past space 2's end, checked when the space first runs.
  const std::vector<uint32_t>& Later() const { return later_; }

  // A call into another space that must land on a word the program may call.
  static bool CallableWord(uint32_t space, uint32_t off, const std::vector<bool>& starts) {
    // This comes first because it bounds off and ensures that a whole header can be read there.
    if (off >= starts.size() || !starts[off]) return false;
    const uint32_t* hd = Intrp().spaces[space].words + off;
    uint32_t kind = hd[kHdrKind];
    if (kind < static_cast<uint32_t>(kWordNativeProc) || kind > static_cast<uint32_t>(kWordStackFunc)) return false;
    return (hd[kHdrFlags] & (kWordImmediate | kWordControl)) == 0;
  }

 private:
  bool Boundary(int32_t off) const {
    // The offset just past the last word is as valid as the start of a word.
    return off == used_ || (off >= 0 && off < used_ && own_[static_cast<size_t>(off)]);
  }

  bool CheckWord(int32_t h, int32_t end) {
    const uint32_t* w = sp_.words;
    const uint32_t* hd = w + h;
    uint32_t hlen = hd[kHdrHeaderLength];
    const char* name = reinterpret_cast<const char*>(hd + kHdrName);
    size_t length = std::strlen(name);
    // Nine words precede the name, so the header takes 9 + (length + 1 + 3) / 4 words: 4 letters
    // give 44 / 4 = 11. Any other size is refused, even one the walk could step over.
    if (length > 254 || hlen != (length + 40) / 4) return false;
    // The length includes the end marker: a word at 1 whose marker is at 30 has length 30, and the
    // next header is at 31. Walking by length and walking by steps thus find the same words.
    if (hd[kHdrLength] != static_cast<uint32_t>(end + 1 - h)) return false;
    if (hd[kHdrFlags] & ~static_cast<uint32_t>(kWordImmediate | kWordControl)) return false;
    for (int32_t b = 0; b < 4; ++b) {
      uint32_t m = (hd[kHdrSignature] >> (8 * b)) & 0xFF;
      if (m & ~static_cast<uint32_t>(kTypeAny)) return false;
    }
    int32_t code = h + static_cast<int32_t>(hlen);
    switch (hd[kHdrKind]) {
      case kWordNativeFunc:
        return CheckDataWord(hd, code, end);
      case kWordCompiledProc:
        return hd[kHdrResult] == 0 && CheckCode(code, end);
      case kWordCompiledFunc:
        return ValueType(hd[kHdrResult]) && CheckCode(code, end);
      default:
        // Native procedures and stack words belong to the language and the
        // registrars in space 1, never to a saved space.
        return false;
    }
  }

  // A global variable, array, text (Ptr) or constant (Const): the only natives a
  // saved space may name, each with its data and nothing else.
  bool CheckDataWord(const uint32_t* hd, int32_t native, int32_t end) {
    // From native on come the native's index, a descriptor, its data and then at once the end
    // marker. With native at 20 and two words of data, end must be 24.
    const uint32_t* w = sp_.words;
    if (native + 2 > end) return false;
    uint32_t desc = w[native + 1];
    if ((desc >> 24) != kTop254 || native + 2 + DataWords(desc) != end) return false;
    uint32_t type = (desc >> 16) & 0xFF;
    // A constant is one value, type byte 4 and count 1. It is not added to data_, so the reader
    // does not mark it as something scripts may store into.
    if (w[native] == static_cast<uint32_t>(kLangConst))
      return desc == 0xFE040001u && hd[kHdrResult] == static_cast<uint32_t>(kTypeReal) &&
             (hd[kHdrFlags] & (kWordImmediate | kWordControl)) == 0;
    if (w[native] != static_cast<uint32_t>(kLangPtr) || !ValueType(type) || (desc & 0xFFFF) == 0) return false;
    // The result must be the pointer type that belongs to the data's type, or callers would treat
    // the data as another type.
    if (hd[kHdrResult] != static_cast<uint32_t>(IntrprtPtrType(static_cast<int32_t>(type)))) return false;
    if (hd[kHdrFlags] & (kWordImmediate | kWordControl)) return false;
    data_.emplace_back(native + 2, DataWords(desc));
    return true;
  }

  // A call target: the first word of a word of this space or of spaces 1 and 2, and
  // not one the compiler runs.
  bool CallTarget(uint32_t target) {
    uint32_t space = target >> 24;
    uint32_t off = target & 0xFFFFFFu;
    // If space 2 ends at 120, a call to 0x02000096 (offset 150) is kept for later, while one to
    // offset 50 must hit a word now. The upper limit refuses offsets beyond what a space can hold.
    if (space == 2 && index_ != 2 && off >= spaceTwo_.size() && off < kSpaceDataBytes / 4) {
      later_.push_back(target);
      return true;
    }
    const std::vector<bool>* starts = nullptr;
    if (space == static_cast<uint32_t>(index_))
      starts = &own_;
    else if (space == 1)
      starts = &spaceOne_;
    else if (space == 2)
      starts = &spaceTwo_;
    // A call into any other space leaves starts null and is refused.
    return starts != nullptr && CallableWord(space, off, *starts);
  }

  // Goes through the code one instruction at a time: a data literal, or a call with the operands
  // its target expects behind it. The operands must have exactly that shape, or the following
  // words would be taken for calls. Branch targets are collected on the way and judged at the end.
  bool CheckCode(int32_t from, int32_t end) {
    const uint32_t* w = sp_.words;
    const uint32_t setFrame = LangWordAddress(kLangSetFrame), makeSpace = LangWordAddress(kLangMakeSpace),
                   pushNull = LangWordAddress(kLangPushNull), branchNE = LangWordAddress(kLangBranchNE),
                   branchAll = LangWordAddress(kLangBranchAll), branchElse = LangWordAddress(kLangBranchElse),
                   local = LangWordAddress(kLangLocal), array = LangWordAddress(kLangArray),
                   charCon = LangWordAddress(kLangCharCon);
    std::vector<bool> starts(static_cast<size_t>(end - from + 1), false);
    std::vector<int64_t> targets;
    int32_t i = from;
    while (i < end) {
      starts[static_cast<size_t>(i - from)] = true;
      uint32_t d = w[i];
      if (d == kCodeDataLiteral) {
        if (i + 1 >= end) return false;
        uint32_t desc = w[i + 1];
        uint32_t type = (desc >> 16) & 0xFF;
        if ((desc >> 24) != kTop254 || (type != kTypeLong && type != kTypeReal)) return false;
        // Data reaching past end needs no test here, because i then misses end after the loop.
        i += 2 + DataWords(desc);
        continue;
      }
      // A call is due here. A literal or descriptor standing on its own has a top byte above
      // kLastSpace and fails.
      if ((d >> 24) > static_cast<uint32_t>(kLastSpace) || !CallTarget(d)) return false;
      if (d == setFrame || d == makeSpace || d == pushNull || d == branchNE || d == branchAll || d == branchElse) {
        // These words take one operand, stored as a pair: kCodeLiteral and then the value.
        if (i + 2 >= end || w[i + 1] != kCodeLiteral) return false;
        if (d == pushNull && !ValueType(w[i + 2])) return false;
        if (d == setFrame && w[i + 2] > static_cast<uint32_t>(kMaxParameters)) return false;
        // The operand counts from the word after it and may be negative: a branch at 40 goes to 48
        // with 5 and to 33 with -10. It is tested after the loop, when the instruction starts
        // further on are known too.
        if (d == branchNE || d == branchAll || d == branchElse)
          targets.push_back(static_cast<int64_t>(i) + 3 + static_cast<int32_t>(w[i + 2]));
        i += 3;
      } else if (d == local || d == array) {
        // The mask leaves out the type byte: the word must be a literal (top byte 0xFD) with count
        // 1, and its type is tested separately. The operand is the third word.
        if (i + 2 >= end || (w[i + 1] & 0xFF00FFFFu) != 0xFD000001u || !PointerType((w[i + 1] >> 16) & 0xFF))
          return false;
        i += 3;
      } else if (d == charCon) {
        if (i + 1 >= end) return false;
        uint32_t desc = w[i + 1];
        if ((desc >> 24) != kTop254 || ((desc >> 16) & 0xFF) != static_cast<uint32_t>(kTypeChar)) return false;
        // Text within code may be stored into as well, so it is reported like a variable's data.
        data_.emplace_back(i + 2, DataWords(desc));
        i += 2 + DataWords(desc);
      } else {
        i += 1;
      }
    }
    if (i != end) return false;
    // A branch may lead to the word's own end marker; otherwise it must hit the start of an
    // instruction, not an operand.
    for (int64_t t : targets)
      if (t < from || t > end || (t < end && !starts[static_cast<size_t>(t - from)])) return false;
    return true;
  }

  int32_t index_;
  int32_t used_;
  const IntrprtSpace& sp_;
  std::vector<int32_t> headers_;
  std::vector<bool> own_, spaceOne_, spaceTwo_;
  std::vector<std::pair<int32_t, int32_t>> data_;
  std::vector<uint32_t> later_;
};

}  // namespace

int32_t IntrprtSpaceWrite(int32_t space, int32_t shrink) {
  IntrprtState& s = Intrp();
  if (!s.spaces || space < 1 || space > kLastSpace || !s.spaces[space].words) {
    IntrprtError(kScrErrMemory);
    return 1;
  }
  const IntrprtSpace& sp = s.spaces[space];
  int32_t used = sp.here;
  // A damaged space is refused before a byte is written.
  if (used < 1 || used > sp.limit || !WalkSpace(sp.words, used - 1, nullptr)) {
    IntrprtError(kScrErrMemory);
    return 1;
  }
  // With the index before them, these are the five longs IntrprtSpaceRead expects, in that order.
  // A shrunk space of 100 used words is written with capacity 116.
  int32_t header[4] = {sp.fence, sp.start, used, shrink ? used + kSpaceShrinkSlack : sp.limit};
  int32_t index = space;
  if (WriteTag(kTagScriptSpace) || WriteLongs(&index, 1) || WriteLongs(header, 4)) return 1;
  const uint32_t* w = sp.words;
  int32_t last = used - 1;
  int32_t pos = 0;
  while (pos < last) {
    uint32_t word = w[pos];
    // The walk above has accepted the space, so this step is never 0 and the loop moves on.
    int32_t n = StepWords(w, pos, last);
    uint32_t top = word >> 24;
    if (top == kTop253 || top == kTop254) {
      if (WriteDescribed(word, w + pos + 1)) return 1;
    } else {
      int32_t value = static_cast<int32_t>(word);
      if (WriteTop(word) || WriteLongs(&value, 1)) return 1;
      if (word == kCodeEnd && WriteHeader(w + pos + 1)) return 1;
    }
    pos += n;
  }
  // The final end marker has no header behind it, so it is written outside the loop.
  int32_t value = static_cast<int32_t>(w[last]);
  if (WriteTop(w[last]) || WriteLongs(&value, 1)) return 1;
  return 0;
}

int32_t IntrprtSpaceRead() {
  IntrprtState& s = Intrp();
  uint32_t tag = 0;
  if (ReadTag(&tag)) return 0;
  if (tag != kTagScriptSpace) {
    IntrprtError(kScrErrMemory);
    return 0;
  }
  int32_t fields[5];
  if (ReadLongs(fields, 5)) return 0;
  int32_t stored = fields[0], fence = fields[1], start = fields[2], used = fields[3], capacity = fields[4];
  // Spaces 253 to 255 cannot exist: their top bytes mark literals and data. The used
  // words must fit the capacity, and the capacity one space's reach.
  if (stored < 1 || stored > kLastSpace || used < 1 || capacity < used || capacity > kMaxRecordWords ||
      capacity < 2) {
    IntrprtError(kScrErrMemory);
    return 0;
  }
  // Kept so that a failed read can select this space again.
  int32_t previous = IntrprtCurrentSpace();
  int32_t index = IntrprtSpaceNew(capacity);
  if (!index) return 0;
  IntrprtSpace& sp = s.spaces[index];
  bool bad = false;
  bool ok = true;
  int32_t last = used - 1;
  int32_t pos = 0;
  while (ok && pos < last)
    ok = ReadStep(sp.words, pos, last, static_cast<uint32_t>(stored), static_cast<uint32_t>(index), bad);
  if (ok) {
    // The final end marker.
    uint8_t top = 0;
    int32_t value = 0;
    ok = ReadBytes(&top, 1) == 0 && ReadLongs(&value, 1) == 0;
    if (ok && (pos != last || top != 0xFF || static_cast<uint32_t>(value) != kCodeEnd)) {
      ok = false;
      bad = true;
    }
    if (ok) sp.words[last] = kCodeEnd;
  }
  SpaceChecker checker(index, used);
  if (ok && !checker.Check(start, fence)) {
    ok = false;
    bad = true;
  }
  if (!ok) {
    IntrprtSpaceFree(index);
    IntrprtSpaceSelect(previous);
    // A stream error that is already raised stands alone; the script error is for a malformed
    // record or a failure that raised no stream error.
    if (bad || !ErrGet(kErrStreamIO)) IntrprtError(kScrErrMemory);
    return 0;
  }
  // The bounds come from the record, so they are set only after Check has found fence and start to
  // be word boundaries.
  sp.fence = fence;
  sp.start = start;
  sp.limit = capacity;
  std::memset(sp.data, 0, static_cast<size_t>(capacity));
  // Through the setter, so the interpreter renews what it derives from the bounds.
  IntrprtSpaceSelect(index);
  IntrprtSetHere(used);
  for (const auto& [from, words] : checker.Data()) IntrprtMarkData(index, from, words);
  if (!checker.Later().empty()) {
    // The assignment replaces a list that an earlier space may have left under this index.
    UnsettledCalls()[index] = checker.Later();
    sp.flags |= kSpaceUnsettled;
  }
  return index;
}

bool IntrprtSettleSpace(int32_t index) {
  IntrprtState& s = Intrp();
  if (!s.spaces || index < 0 || index > kLastSpace) return false;
  IntrprtSpace& sp = s.spaces[index];
  // Without the flag nothing is waiting, even if an old list is still stored under this index.
  if (!(sp.flags & kSpaceUnsettled)) return true;
  auto it = UnsettledCalls().find(index);
  if (it == UnsettledCalls().end()) return false;
  // Walked afresh, because space 2 may have grown since the record was read.
  const std::vector<bool> starts = WordStarts(2);
  // A failure keeps both the list and the flag, so a later call tests all the targets again.
  for (uint32_t target : it->second)
    if (!SpaceChecker::CallableWord(2, target & 0xFFFFFFu, starts)) return false;
  UnsettledCalls().erase(it);
  sp.flags &= ~kSpaceUnsettled;
  return true;
}
