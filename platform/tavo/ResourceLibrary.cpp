/*
 * Reads a folder's text tables into one static Library and answers lookups by id or by type and
 * name from it. TavoOpen fills the maps through ForEachLine and Fields, and has to run before a
 * lookup can find anything. Strings and error texts are held in memory, while resources and
 * bitmaps are held as file names, and their files are read anew at each load. Pictures are decoded
 * from BMP or PPM into a common RGB form, which PackedDib turns into the handle given to the
 * caller.
 */
#include "platform/tavo/ResourceLibrary.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/korvath/Folders.h"
#include "platform/korvath/Text.h"

namespace {

struct Library {
  bool open = false;
  std::string folder;
  std::map<int32_t, std::string> strings;
  std::map<std::pair<int32_t, int32_t>, std::string> errors;
  std::map<std::pair<std::string, std::string>, std::string> resources;  // (type, name) -> file
  std::map<int32_t, std::string> bitmaps;
};

// The static is built at the first call, so it exists whichever function is used first. TavoClose
// assigns to it rather than replacing it, so references to it stay valid.
Library& Lib() {
  static Library library;
  return library;
}

// An empty file gives an empty vector; only a file that cannot be opened gives nullopt.
std::optional<std::vector<uint8_t>> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file `name` of the library's folder, found without regard to case; "" if none,
// and for a name that would lead out of the folder.
std::string LibraryFile(std::string_view name) {
  const std::string inside = NameInsideFolder(name);
  std::string path;
  return !inside.empty() && ResolvePathNoCase(JoinPath(Lib().folder, inside), path) && IsFile(path) ? path
                                                                                                    : std::string();
}

// A backslash before any other character yields that character, so two backslashes give one. A
// lone backslash at the end of the text is kept.
std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      char c = text[++i];
      out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c == 's' ? ' ' : c;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits a table line into `fields` fields at tabs (the last takes the rest); the
// first fields may also be separated by blanks. Comments and blank lines give none.
std::optional<std::vector<std::string>> Fields(std::string line, int fields) {
  // The tables are read in binary mode, so a CR LF line ending leaves its CR here.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  size_t start = line.find_first_not_of(" \t");
  // Only a '#' that comes first after any blanks starts a comment; later in the line it is
  // ordinary text.
  if (start == std::string::npos || line[start] == '#') return std::nullopt;
  std::vector<std::string> out;
  size_t pos = start;
  // A line with too few separators is dropped whole: "12" alone gives nothing, but "12" followed
  // by a tab gives an empty text.
  for (int i = 0; i + 1 < fields; ++i) {
    size_t end = line.find_first_of(" \t", pos);
    if (end == std::string::npos) return std::nullopt;
    out.push_back(line.substr(pos, end - pos));
    // One tab ends a field; blanks before the text are part of it only after a tab.
    pos = line[end] == '\t' ? end + 1 : line.find_first_not_of(' ', end);
    // Only blanks were left; the last field is then empty, where substr from npos would throw.
    if (pos == std::string::npos) pos = line.size();
  }
  // Only the last field is unescaped. In the resource and bitmap tables that is the file name, so
  // a single backslash there acts as an escape: "ui\turn.ui" would contain a tab.
  out.push_back(Unescape(std::string_view(line).substr(pos)));
  return out;
}

// The whole text has to be a decimal number: "12x" stops strtol at the x and is refused. The range
// test matters where long is wider than 32 bits.
std::optional<int32_t> Number(const std::string& text) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

// Lines that Fields refuses are skipped, and an empty path runs the handler for none, so a missing
// table just leaves its map empty.
template <typename Handler>
void ForEachLine(const std::string& file, int fields, Handler handler) {
  if (file.empty()) return;
  std::ifstream in(file, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (auto f = Fields(line, fields)) handler(*f);
  }
}

// Fits TavoLoadString to the loader signature; the context argument is unused, and TavoOpen
// registers it as null.
int32_t LoadStringFromLibrary(int32_t id, char* buffer, int32_t size, void*) {
  return TavoLoadString(id, buffer, size);
}

MemHandle HandleOf(const uint8_t* bytes, size_t size) {
  // MemNewHandle takes a 32-bit signed size, so larger data is refused before the cast.
  if (size > 0x7FFFFF00u) return 0;
  MemHandle h = MemNewHandle(static_cast<int32_t>(size));
  if (h && size) std::memcpy(MemHandleDref(h), bytes, size);
  return h;
}

// Two digits make a byte, the high one first: "4f 0A" gives 79 and 10. Blanks may even stand
// between the two digits of one byte. An odd digit at the end, or any other character outside a
// comment, refuses the whole text.
std::optional<std::vector<uint8_t>> HexBytes(const std::vector<uint8_t>& text) {
  std::vector<uint8_t> out;
  // The high digit waiting for its partner, or -1 between bytes.
  int high = -1;
  bool comment = false;
  for (uint8_t c : text) {
    if (comment) {
      comment = c != '\n';
      continue;
    }
    if (c == '#') {
      comment = true;
      continue;
    }
    int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (digit < 0) {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
      return std::nullopt;
    }
    if (high < 0) {
      high = digit;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  if (high >= 0) return std::nullopt;
  return out;
}

// ---- Pictures ----------------------------------------------------------------------------

constexpr int32_t kMaxSide = 16384;

struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;  // top row first, 3 bytes a pixel
};

// Assembles little-endian bytes singly, so neither host order nor alignment matters. The last byte
// is widened to unsigned first, because shifting an int of 128 or more by 24 would overflow it.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

std::optional<Picture> ReadBmp(const std::vector<uint8_t>& f) {
  // 54 bytes are the 14-byte file header and the 40-byte info header, which covers every field
  // read below.
  if (f.size() < 54 || f[0] != 'B' || f[1] != 'M') return std::nullopt;
  const uint32_t offset = U32(&f[10]);
  const uint32_t headerSize = U32(&f[14]);
  if (headerSize < 40) return std::nullopt;
  const auto width = static_cast<int32_t>(U32(&f[18]));
  const auto rawHeight = static_cast<int32_t>(U32(&f[22]));
  const uint16_t bits = U16(&f[28]);
  const uint32_t compression = U32(&f[30]);
  // INT32_MIN is excluded because the next line could not negate it.
  if (width <= 0 || width > kMaxSide || rawHeight == 0 || rawHeight == INT32_MIN) return std::nullopt;
  const int32_t height = rawHeight < 0 ? -rawHeight : rawHeight;
  if (height > kMaxSide || compression != 0 || (bits != 24 && bits != 32)) return std::nullopt;
  const size_t bpp = bits / 8;
  // Rows are padded to 4 bytes: 5 pixels of 24 bits take 15 bytes and a stride of 16.
  const size_t stride = (static_cast<size_t>(width) * bpp + 3) & ~size_t{3};
  // The offset is tested first, so the subtraction cannot wrap below zero.
  if (offset > f.size() || stride * static_cast<size_t>(height) > f.size() - offset) return std::nullopt;
  Picture pic{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (int32_t y = 0; y < height; ++y) {
    // A positive height means the file stores the bottom row first, a negative one the top row
    // first; Picture wants the top row first either way.
    const int32_t fileRow = rawHeight > 0 ? height - 1 - y : y;
    const uint8_t* src = &f[offset + stride * static_cast<size_t>(fileRow)];
    uint8_t* dst = &pic.rgb[static_cast<size_t>(y) * width * 3];
    for (int32_t x = 0; x < width; ++x, src += bpp, dst += 3) {
      // The file holds blue, green, red; in 32-bit pixels the fourth byte is ignored.
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
  }
  return pic;
}

std::optional<Picture> ReadPpm(const std::vector<uint8_t>& f) {
  if (f.size() < 2 || f[0] != 'P' || (f[1] != '3' && f[1] != '6')) return std::nullopt;
  size_t pos = 2;
  // Skips blanks and '#' comments, then reads at most nine digits, so the value stays below
  // 1,000,000,000 and fits a 32-bit long. It advances pos, which the header and the text samples
  // share.
  auto number = [&]() -> std::optional<long> {
    for (;;) {
      while (pos < f.size() && std::isspace(f[pos])) ++pos;
      if (pos < f.size() && f[pos] == '#') {
        while (pos < f.size() && f[pos] != '\n') ++pos;
        continue;
      }
      break;
    }
    long value = 0;
    size_t digits = 0;
    while (pos < f.size() && f[pos] >= '0' && f[pos] <= '9' && digits < 9) {
      value = value * 10 + (f[pos++] - '0');
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    return value;
  };
  // Declarators are initialized from left to right, so the three calls read width, height and
  // maximum in file order.
  auto w = number(), h = number(), maxValue = number();
  if (!w || !h || !maxValue || *w <= 0 || *h <= 0 || *w > kMaxSide || *h > kMaxSide || *maxValue <= 0 ||
      *maxValue > 255) {
    return std::nullopt;
  }
  Picture pic{static_cast<int32_t>(*w), static_cast<int32_t>(*h), {}};
  const size_t count = static_cast<size_t>(*w) * static_cast<size_t>(*h) * 3;
  // The file must hold every sample before the picture is allocated: a byte each in
  // binary, a blank and a digit each in text.
  if (f[1] == '6') ++pos;  // the single blank after the maximum
  if (pos > f.size() || f.size() - pos < (f[1] == '6' ? count : 2 * count)) return std::nullopt;
  pic.rgb.resize(count);
  if (f[1] == '6') {
    std::memcpy(pic.rgb.data(), &f[pos], count);
  } else {
    for (size_t i = 0; i < count; ++i) {
      auto v = number();
      if (!v || *v > *maxValue) return std::nullopt;
      pic.rgb[i] = static_cast<uint8_t>(*v);
    }
  }
  if (*maxValue != 255) {
    // Stretches samples to 0..255, rounding down: with a maximum of 15, 7 becomes 119 and 15
    // becomes 255.
    for (uint8_t& v : pic.rgb) v = static_cast<uint8_t>(v * 255 / *maxValue);
  }
  return pic;
}

MemHandle PackedDib(const Picture& pic) {
  const size_t stride = (static_cast<size_t>(pic.width) * 3 + 3) & ~size_t{3};
  // A 5 by 2 picture has a stride of 16 and takes 40 + 32 = 72 bytes.
  const size_t size = 40 + stride * static_cast<size_t>(pic.height);
  if (size > 0x7FFFFF00u) return 0;
  MemHandle h = MemNewHandle(static_cast<int32_t>(size));
  if (!h) return 0;
  auto* p = static_cast<uint8_t*>(MemHandleDref(h));
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, static_cast<uint32_t>(pic.width));
  put32(8, static_cast<uint32_t>(pic.height));
  p[12] = 1;   // planes
  p[14] = 24;  // bits per pixel
  put32(20, static_cast<uint32_t>(stride * static_cast<size_t>(pic.height)));
  for (int32_t y = 0; y < pic.height; ++y) {
    // The positive height in the header means bottom row first, so the rows are taken from the
    // last upwards.
    const uint8_t* src = &pic.rgb[static_cast<size_t>(pic.height - 1 - y) * pic.width * 3];
    uint8_t* dst = p + 40 + stride * static_cast<size_t>(y);
    for (int32_t x = 0; x < pic.width; ++x, src += 3, dst += 3) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
  }
  return h;
}

}  // namespace

int32_t TavoOpen(const char* folder) {
  // Closing first means that a failed open leaves no tables of the earlier folder behind.
  TavoClose();
  Library& lib = Lib();
  std::string chosen = folder ? PortablePath(folder) : FindDataFile("tavo");
  std::string resolved;
  if (chosen.empty() || !ResolvePathNoCase(chosen, resolved) || !IsFolder(resolved)) return 1;
  // Has to be set before the tables are read, since LibraryFile joins names to it.
  lib.folder = resolved.back() == '/' ? resolved : resolved + '/';
  lib.open = true;
  SetStringLoader(LoadStringFromLibrary, nullptr);

  const std::string strings = LibraryFile("strings.txt");
  ForEachLine(strings, 2, [&](const std::vector<std::string>& f) {
    // A repeated id replaces the earlier text; the other tables also let the last line win.
    if (auto id = Number(f[0])) lib.strings[*id] = f[1];
  });
  ForEachLine(LibraryFile("errors.txt"), 3, [&](const std::vector<std::string>& f) {
    auto c = Number(f[0]), code = Number(f[1]);
    if (c && code) lib.errors[{*c, *code}] = f[2];
  });
  ForEachLine(LibraryFile("resources.txt"), 3, [&](const std::vector<std::string>& f) {
    lib.resources[{f[0], f[1]}] = f[2];
  });
  ForEachLine(LibraryFile("bitmaps.txt"), 2, [&](const std::vector<std::string>& f) {
    if (auto id = Number(f[0])) lib.bitmaps[*id] = f[1];
  });
  // This tests whether the file was found, not its content: an empty strings.txt still answers 0.
  return strings.empty() ? 1 : 0;
}

void TavoClose() {
  // The loader is removed only if the library is open, so closing an unopened library leaves a
  // loader set elsewhere in place.
  if (Lib().open) SetStringLoader(nullptr, nullptr);
  Lib() = Library{};
}

bool TavoIsOpen() { return Lib().open; }

std::string TavoFolder() { return Lib().folder; }

int32_t TavoLoadString(int32_t id, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return 0;
  auto it = Lib().strings.find(id);
  if (it == Lib().strings.end()) {
    buffer[0] = '\0';
    return 0;
  }
  std::string_view text = it->second;
  // Leaves room for the zero: "hello" with size 4 is cut to "hel".
  if (static_cast<int32_t>(text.size()) >= size) text = text.substr(0, static_cast<size_t>(size - 1));
  return CopyOut(text, buffer, size);
}

std::string TavoString(int32_t id) {
  auto it = Lib().strings.find(id);
  return it == Lib().strings.end() ? std::string() : it->second;
}

bool TavoHasString(int32_t id) { return Lib().strings.count(id) != 0; }

int32_t TavoStringCount() { return static_cast<int32_t>(Lib().strings.size()); }

int32_t TavoLoadErrorText(int32_t errClass, int32_t code, char* buffer, int32_t size) {
  const auto& errors = Lib().errors;
  auto it = errors.find({errClass, code});
  if (it == errors.end()) it = errors.find({errClass, 0});
  std::string_view text = it == errors.end() ? std::string_view() : std::string_view(it->second);
  if (size > 0 && static_cast<int32_t>(text.size()) >= size) text = text.substr(0, static_cast<size_t>(size - 1));
  return CopyOut(text, buffer, size);
}

MemHandle TavoLoadResource(const char* type, const char* name) {
  if (!type || !name) return 0;
  auto it = Lib().resources.find({type, name});
  if (it == Lib().resources.end()) return 0;
  const std::string file = LibraryFile(it->second);
  auto bytes = file.empty() ? std::nullopt : ReadBytes(file);
  if (!bytes) return 0;
  // The ending is tested on the path LibraryFile found, and only as all lower or all upper case; a
  // file ending in ".Hex" is loaded as raw bytes.
  if (file.size() > 4 && (file.compare(file.size() - 4, 4, ".hex") == 0 || file.compare(file.size() - 4, 4, ".HEX") == 0)) {
    bytes = HexBytes(*bytes);
    if (!bytes) return 0;
  }
  return HandleOf(bytes->data(), bytes->size());
}

// Checks the table entry and that its file exists without reading it, so TavoLoadResource can
// still answer 0, for example on malformed hex text. The count test comes first because at would
// throw for an unknown key.
bool TavoHasResource(const char* type, const char* name) {
  return type && name && Lib().resources.count({type, name}) != 0 &&
         !LibraryFile(Lib().resources.at({type, name})).empty();
}

MemHandle TavoLoadBitmap(int32_t id) {
  auto it = Lib().bitmaps.find(id);
  if (it == Lib().bitmaps.end()) return 0;
  const std::string file = LibraryFile(it->second);
  auto bytes = file.empty() ? std::nullopt : ReadBytes(file);
  if (!bytes) return 0;
  // The format is told by the file's first bytes, not by its name; whatever ReadBmp refuses is
  // offered to ReadPpm.
  std::optional<Picture> pic = ReadBmp(*bytes);
  if (!pic) pic = ReadPpm(*bytes);
  return pic ? PackedDib(*pic) : 0;
}
