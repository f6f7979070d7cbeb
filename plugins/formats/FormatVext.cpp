// The program's format services: the class through which the host finds its scene and
// picture readers and writers, with two formats of its own. "Zentora scene" (*.zsn)
// is a text of the scene interface's calls, one a line, so a scene written through it
// comes back call for call; "Portable pixmap" (*.ppm) is the binary P6 picture.
// FORMAT_ID is the first word of the formats' own class ids.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "plugins/VextModule.h"
#include "render/plugin/FormatAbi.h"
#include "render/plugin/RuvAbi.h"
#include "render/plugin/RuvHostClasses.h"

#ifndef FORMAT_ID
// The guard lets a build give its own value beforehand. Both class ids in kFormats start with this
// word, so changing it gives both formats new ids while their last byte, 0x01 or 0x02, still tells
// them apart.
#define FORMAT_ID 0x5A7E0001
#endif

// C linkage keeps the exported names unmangled so they can be looked up by plain name, and default
// visibility keeps them exported even when the module is built with hidden symbols.
#define FORMAT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using vext_module::gLiveObjects;
using vext_module::Same;
constexpr RuvGuid kClsidServices = RUV_CLSID_FORMAT_SERVICES;
constexpr RuvGuid kILookup = RUV_IID_FORMAT_LOOKUP;
constexpr RuvGuid kIFileRefs = RUV_IID_FILE_REFS;
constexpr RuvGuid kIDialogs = RUV_IID_FORMAT_DIALOGS;
constexpr RuvGuid kISceneSink = RUV_IID_SCENE_SINK;
constexpr RuvGuid kIImageWriter = RUV_IID_IMAGE_WRITER;
constexpr RuvGuid kIUnknown = RUV_IID_IUNKNOWN;
constexpr RuvGuid kIDictionary = RUV_IID_DICTIONARY;
constexpr RuvResult kBadArgument = 0x80040001u;
constexpr RuvResult kIoFailed = 0x80040053u;
// Sides of pictures this reader takes.
constexpr long kLargestSide = 1 << 15;

struct FormatInfo {
  const char* name;
  const char* description;
  const char* patterns;
  int16_t kind;
  RuvGuid classId;
  // Chooses the whole path of a format: true pairs it with the scene sink interface, false with
  // the image writer. Find, ReaderProbe, ReaderReadInto, WriterSetOptions and WriterWriteTo all
  // branch on it, so a third format of either sort would need changes there too.
  bool scene;
};
// Readers, writers, entries and kind objects keep plain pointers into this table. It lives as long
// as the module, so those pointers need no ownership, and a row's address serves as the identity
// of its format.
const FormatInfo kFormats[] = {
    {"Zentora scene", "Zentora scene", "*.zsn", 1, RUV_GUID(FORMAT_ID, 0x5AD1, 0x11EE, 0x80, 0, 0, 0, 0, 0, 0, 0x01),
     true},
    {"Portable pixmap", "Portable pixmap", "*.ppm", 2,
     RUV_GUID(FORMAT_ID, 0x5AD1, 0x11EE, 0x80, 0, 0, 0, 0, 0, 0, 0x02), false},
};

// ---- Counted objects of the module: an operation table, then the count ----

struct Counted {
  // Must stay the first member: a caller holding a void* finds the operation table by reading the
  // first pointer of the object.
  const void* ops;
  uint32_t refs;
  // Kept in each object because the release code is shared and knows no concrete type.
  // EntryNewWriter replaces it for writers, which have a command to give back first.
  void (*destroy)(Counted*);
};
template <typename T>
void DestroyAs(Counted* c) {
  // The cast from Counted* to T* holds only while `base` is the first member of T. Putting a field
  // before it would make this delete a wrong address.
  delete reinterpret_cast<T*>(c);
}
template <typename T>
T* MakeCounted(const void* ops) {
  // The new object starts with a count of one, which belongs to whoever receives it, so the
  // callers hand it out without a further AddRef. The increment of gLiveObjects is matched by the
  // decrement in CountedRelease.
  auto* t = new T();
  t->base = Counted{ops, 1, DestroyAs<T>};
  ++gLiveObjects;
  return t;
}
uint32_t CountedAddRef(void* self) { return ++static_cast<Counted*>(self)->refs; }
uint32_t CountedRelease(void* self) {
  auto* c = static_cast<Counted*>(self);
  // After destroy the object is gone, so the count is not read again and a literal 0 is returned.
  // The live count drops last, once the destructor has finished its work.
  if (--c->refs != 0) return c->refs;
  c->destroy(c);
  --gLiveObjects;
  return 0;
}
// Counted objects answer to kIUnknown alone, and a successful query adds a reference the caller
// must release. On refusal the out pointer is cleared, so no stale address is left in it.
RuvResult CountedQuery(void* self, const RuvGuid* iid, void** out) {
  if (Same(iid, kIUnknown)) {
    CountedAddRef(self);
    *out = self;
    return 0;
  }
  *out = nullptr;
  return vext_module::kNoInterface;
}
// Fills the table slots this module does not serve. The slot has to hold a callable function so
// that the later entries keep their places in the table.
RuvResult Unused(void*) { return kBadArgument; }

// ---- File fileRefs ----

struct FileRef {
  Counted base;
  std::string path;
  int32_t kind = 0;
};
const RuvUnknownOps kFileRefOps = {CountedQuery, CountedAddRef, CountedRelease};
// The address of the operation table works as a type check: an object made elsewhere has another
// table and gives null, as a null pointer does. Any code that takes a file reference from the host
// goes through here before touching path or kind.
FileRef* AsFileRef(void* fileRef) {
  return fileRef != nullptr && static_cast<Counted*>(fileRef)->ops == &kFileRefOps ? static_cast<FileRef*>(fileRef) : nullptr;
}

// ---- Kind objects ----

struct KindObject {
  Counted base;
  const FormatInfo* info = nullptr;
};
// Packs two strings back to back, each with its ending zero. For the scene format that is 14 bytes
// for "Zentora scene" and 6 for "*.zsn", so a size of 20 succeeds and 19 is refused with nothing
// written.
RuvResult KindPatterns(void* self, int32_t size, char* buffer) {
  const FormatInfo* info = static_cast<KindObject*>(self)->info;
  const size_t first = std::strlen(info->description) + 1;
  const size_t second = std::strlen(info->patterns) + 1;
  if (buffer == nullptr || size < 0 || first + second > static_cast<size_t>(size)) return kBadArgument;
  std::memcpy(buffer, info->description, first);
  std::memcpy(buffer + first, info->patterns, second);
  return 0;
}
const FileKindOps kKindOps = {CountedQuery, CountedAddRef, CountedRelease, {Unused, Unused, Unused, Unused, Unused},
                              KindPatterns};

// ---- Text of the scene format ----

std::string Hex(const void* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2 + 1);
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  // An empty value is written as "-" because the reader splits lines at blanks: an empty word
  // would vanish and shift every word after it. Words::Bytes turns the dash back into no bytes.
  // The text "Ab" becomes 4162.
  return out.empty() ? "-" : out;
}
std::string HexText(const char* text) { return Hex(text, text != nullptr ? std::strlen(text) : 0); }
void AppendDoubles(std::string& line, const double* values, size_t count) {
  char number[40];
  for (size_t i = 0; i < count; ++i) {
    // Seventeen significant digits are enough for a double to read back as exactly the same value.
    // The longest such number, sign, exponent and leading blank included, fits well within the 40
    // characters.
    std::snprintf(number, sizeof number, " %.17g", values[i]);
    line += number;
  }
}

// The sink a scene writer hands the host's scene command: each call a line.
struct SceneFileSink {
  // First member, so that the address of this struct can be passed as the sink itself. The struct
  // lives on the stack of WriterWriteTo and has no count of its own.
  const SceneSinkOps* ops;
  std::string text;
  std::map<const void*, long> keys;
};
SceneFileSink* FileSinkOf(void* self) { return static_cast<SceneFileSink*>(self); }
// Replaces the host's key addresses by small numbers in order of first use, so the file does not
// depend on where objects lay in memory. Keys A, B, A give 1, 2, 1, and a null key gives 0.
// Materials, lights and cameras share one numbering, which lets a later reference line name the
// object defined earlier.
long KeyNumber(void* self, const void* key) {
  if (key == nullptr) return 0;
  auto& keys = FileSinkOf(self)->keys;
  auto found = keys.find(key);
  if (found != keys.end()) return found->second;
  const long next = static_cast<long>(keys.size()) + 1;
  keys[key] = next;
  return next;
}
RuvResult Line(void* self, const std::string& line) {
  FileSinkOf(self)->text += line + "\n";
  return 0;
}
std::string Longs(const char* word, std::initializer_list<long> values) {
  std::string line = word;
  for (long v : values) line += " " + std::to_string(v);
  return line;
}
std::string Reals(const char* word, std::initializer_list<double> values) {
  std::string line = word;
  for (double v : values) AppendDoubles(line, &v, 1);
  return line;
}

RuvResult SinkQuery(void* self, const RuvGuid* iid, void** out) {
  if (Same(iid, kIUnknown) || Same(iid, kISceneSink)) {
    *out = self;
    return 0;
  }
  *out = nullptr;
  return vext_module::kNoInterface;
}
// The sinks live on the writer's stack, so counting would serve nothing: AddRef and Release both
// report 1 and free nothing. A command must therefore not keep the sink after Run returns.
uint32_t SinkRef(void*) { return 1; }
RuvResult SinkReserved(void*, intptr_t) { return 0; }

// A mesh's arrays in the order of the descriptor: points, texture coordinates, normals.
std::string MeshLine(const char* word, long count, long extra, const double* points, const double* uv,
                     const double* normals) {
  // The two flags tell the reader which arrays follow, since nothing else in the line marks where
  // one ends. With 4 points, texture coordinates and no normals the line is the word, four whole
  // numbers, 12 point values and 8 texture values, then whatever the caller appends.
  std::string line = Longs(word, {count, extra, uv != nullptr ? 1 : 0, normals != nullptr ? 1 : 0});
  AppendDoubles(line, points, static_cast<size_t>(count) * 3);
  if (uv != nullptr) AppendDoubles(line, uv, static_cast<size_t>(count) * 2);
  if (normals != nullptr) AppendDoubles(line, normals, static_cast<size_t>(count) * 3);
  return line;
}

RuvResult SinkPolygonMesh(void* self, const void* mesh) {
  if (mesh == nullptr) return kBadArgument;
  const auto& d = *static_cast<const PolyMeshDesc*>(mesh);
  const int32_t vertices = d.vertices, faceLength = d.faceLength;
  const double* points = d.points;
  const int32_t* faces = d.faces;
  // Empty arrays are accepted with null pointers, but a positive length needs an address. The
  // negative checks must come first in effect, because both lengths are widened to size_t or used
  // as loop bounds below.
  if (vertices < 0 || faceLength < 0 || (vertices > 0 && points == nullptr) || (faceLength > 0 && faces == nullptr))
    return kBadArgument;
  std::string line = MeshLine("mesh", vertices, faceLength, points, d.uv, d.normals);
  for (int32_t i = 0; i < faceLength; ++i) line += " " + std::to_string(faces[i]);
  return Line(self, line);
}
RuvResult SinkPointGrid(void* self, const void* grid) {
  if (grid == nullptr) return kBadArgument;
  const auto& d = *static_cast<const PointGridDesc*>(grid);
  const int32_t columns = d.columns, rows = d.rows;
  const double* points = d.points;
  if (columns <= 0 || rows <= 0 || points == nullptr) return kBadArgument;
  // The point count goes in the first place and the columns in the second. ReplayLine gets the
  // rows back by division: 4 columns by 3 rows is written as 12 and 4, and 12 / 4 gives 3. The
  // columns are widened before the product is formed.
  std::string line = MeshLine("grid", static_cast<long>(columns) * rows, columns, points, d.uv, d.normals);
  return Line(self, line);
}
RuvResult SinkPatchGrid(void* self, const void* grid) {
  if (grid == nullptr) return kBadArgument;
  const auto& d = *static_cast<const PatchGridDesc*>(grid);
  const int32_t across = d.across, down = d.down;
  const double* points = d.points;
  if (across <= 0 || down <= 0 || points == nullptr) return kBadArgument;
  // A grid with texture coordinates has them after its points.
  std::string line = Longs(d.uv != nullptr ? "patchuv" : "patch", {across, down, d.degreeAcross, d.degreeDown});
  AppendDoubles(line, points, static_cast<size_t>(across) * down * 3);
  if (d.uv != nullptr) AppendDoubles(line, d.uv, static_cast<size_t>(across) * down * 2);
  return Line(self, line);
}
RuvResult SinkBezier(void* self, const void* curve) {
  if (curve == nullptr) return kBadArgument;
  const auto& d = *static_cast<const BezierDesc*>(curve);
  if (d.count < 0 || (d.count > 0 && d.points == nullptr)) return kBadArgument;
  std::string line = Longs("bezier", {d.kind, d.count, d.valuesPerPoint, d.degree});
  AppendDoubles(line, d.points, static_cast<size_t>(d.count) * 3);
  return Line(self, line);
}
RuvResult SinkRecord(void* self, const char* word, const char* name, const void* record, size_t size,
                     const void* key) {
  if (record == nullptr) return kBadArgument;
  // Works on a copy, because the record belongs to the caller and the address of the picture
  // inside it is about to be erased.
  std::vector<uint8_t> bytes(static_cast<const uint8_t*>(record), static_cast<const uint8_t*>(record) + size);
  // A material's picture is an address in the record: its pixels follow the record.
  std::string picture;
  if (size == kSceneMaterialRecordSize) {
    const TextureImage* image = nullptr;
    // The address is fetched with memcpy since a byte buffer promises no alignment for a pointer.
    // It is then zeroed, so the file holds no address of this process and equal materials give
    // equal record text.
    std::memcpy(&image, bytes.data() + kSceneMaterialTextureAt, sizeof image);
    std::memset(bytes.data() + kSceneMaterialTextureAt, 0, sizeof(void*));
    // A picture that fails one of these tests is left out and the material is written without it,
    // which the reader takes as a material with no picture. One that passes adds its sides and 4
    // bytes a pixel: a 2 by 2 picture adds " 2 2 " and 32 hex digits.
    if (image != nullptr && image->width > 0 && image->height > 0 && image->width <= kLargestSide &&
        image->height <= kLargestSide && image->pixels != nullptr)
      picture = " " + std::to_string(image->width) + " " + std::to_string(image->height) + " " +
                Hex(image->pixels, static_cast<size_t>(image->width) * static_cast<size_t>(image->height) * 4);
  }
  return Line(self, std::string(word) + " " + std::to_string(KeyNumber(self, key)) + " " + HexText(name) + " " +
                        Hex(bytes.data(), bytes.size()) + picture);
}

// Builds the table member by member, so an entry is tied to its name and not to its position in
// SceneSinkOps. A call added here needs its own word in ReplayLine, with the same order of values,
// or files holding it will be refused as damaged.
SceneSinkOps FileSinkTable() {
  SceneSinkOps t{};
  t.QueryInterface = SinkQuery;
  t.AddRef = SinkRef;
  t.Release = SinkRef;
  t.Reserved3 = SinkReserved;
  t.Reserved4 = SinkReserved;
  t.Busy = [](void*) -> RuvResult { return 0; };
  t.BeginScene = [](void* s) { return Line(s, "begin"); };
  t.EndScene = [](void* s) { return Line(s, "end"); };
  t.GetSceneOrder = [](void*, int32_t* order) -> RuvResult {
    // Materials first, so a reader meets every material before the objects using it.
    const int32_t mine[4] = {2, 3, 4, 1};
    // Four values are copied, so the caller's array must have room for four.
    std::memcpy(order, mine, sizeof mine);
    return 0;
  };
  t.BeginGroup = [](void* s) { return Line(s, "group"); };
  t.EndGroup = [](void* s, const int32_t*) { return Line(s, "endgroup"); };
  t.SetName = [](void* s, const char* name) { return Line(s, "name " + HexText(name)); };
  t.SetTransform = [](void* s, const double* m) -> RuvResult {
    // A null matrix is accepted and leaves no line, so the reader makes no transform call for it.
    // Otherwise exactly 16 values are written, the number ReplayLine asks for.
    if (m == nullptr) return 0;
    std::string line = "transform";
    AppendDoubles(line, m, 16);
    return Line(s, line);
  };
  t.SetMaterialRef = [](void* s, const void* key) { return Line(s, Longs("material", {KeyNumber(s, key)})); };
  // The two pointers are not stored; the reader passes nulls in their place and gives back just
  // the two numbers.
  t.SetCaps = [](void* s, int32_t a, int32_t b, void*, void*) { return Line(s, Longs("caps", {a, b})); };
  t.SetRenderFlags = [](void* s, int32_t a, int32_t b) { return Line(s, Longs("flags", {a, b})); };
  t.SetAttribute = [](void* s, int32_t id, int32_t count, const void* data) -> RuvResult {
    if (count < 0 || (count > 0 && data == nullptr)) return kBadArgument;
    // Here count is a number of bytes, not of elements. It is not written itself, as the reader
    // gets it from the length of the hex word; a count of 0 is written as the dash.
    return Line(s, Longs("attribute", {id}) + " " + Hex(data, static_cast<size_t>(count)));
  };
  t.AddPointGrid = SinkPointGrid;
  t.AddPolygonMesh = SinkPolygonMesh;
  t.AddPatchGrid = SinkPatchGrid;
  t.AddBox = [](void* s, double x, double y, double z) { return Line(s, Reals("box", {x, y, z})); };
  t.AddSphere = [](void* s, double x, double y, double z) { return Line(s, Reals("sphere", {x, y, z})); };
  t.AddCone = [](void* s, double x, double y, double z) { return Line(s, Reals("cone", {x, y, z})); };
  t.AddCylinder = [](void* s, double x, double y, double z) { return Line(s, Reals("cylinder", {x, y, z})); };
  t.AddTorus = [](void* s, double a, double b, double c, double d) { return Line(s, Reals("torus", {a, b, c, d})); };
  t.AddDisk = [](void* s, double a, double b) { return Line(s, Reals("disk", {a, b})); };
  // The sides travel as a double so that the line can use Reals. An int32_t fits a double exactly,
  // so the reader's cast gives the same number back.
  t.AddNgon = [](void* s, double r, int32_t sides) { return Line(s, Reals("ngon", {r, double(sides)})); };
  t.AddRectangle = [](void* s, const double* c) -> RuvResult {
    return c == nullptr ? kBadArgument : Line(s, Reals("rectangle", {c[0], c[1], c[2], c[3]}));
  };
  t.AddEllipse = [](void* s, const double* c) -> RuvResult {
    return c == nullptr ? kBadArgument : Line(s, Reals("ellipse", {c[0], c[1], c[2], c[3]}));
  };
  t.AddArc = [](void* s, double a, double b, double c) { return Line(s, Reals("arc", {a, b, c})); };
  t.AddPolyline = [](void*, const void*) -> RuvResult { return 0; };
  t.AddBezier = SinkBezier;
  t.DefineMaterial = [](void* s, const char* name, const void* record, const void* key) {
    return SinkRecord(s, "define", name, record, kSceneMaterialRecordSize, key);
  };
  t.AddLight = [](void* s, const char* name, const void* record, const void* key) {
    return SinkRecord(s, "light", name, record, kSceneLightRecordSize, key);
  };
  t.AddCamera = [](void* s, const char* name, const void* record, const void* key) {
    return SinkRecord(s, "camera", name, record, kSceneCameraRecordSize, key);
  };
  t.AddCameraPoint = [](void* s, const void* key) { return Line(s, Longs("camerapoint", {KeyNumber(s, key)})); };
  t.Reserved36 = SinkReserved;
  t.Reserved37 = [](void*, intptr_t, intptr_t) -> RuvResult { return 0; };
  return t;
}
// Filled when the module is loaded, from functions of this file alone, and constant from then on.
// All scene writers share it.
const SceneSinkOps kFileSinkOps = FileSinkTable();

// ---- Reading the scene text back into a sink ----

struct Words {
  std::vector<std::string> items;
  size_t at = 0;
  // Once set it stays set, which lets ReplayLine read several values in a row and test once before
  // making the call. Values read after a failure mean nothing until that test is made.
  bool failed = false;
  const std::string& Next() {
    // A static empty string gives the returned reference something lasting to point at when the
    // words run out.
    static const std::string none;
    if (at >= items.size()) {
      failed = true;
      return none;
    }
    return items[at++];
  }
  long Long() {
    const std::string& w = Next();
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(w.c_str(), &end, 10);
    // Three separate cases: an empty word leaves strtol at its start with *end equal to 0, so it
    // needs its own test; "12x" stops at the x; and a number too large for long shows only in
    // errno, which is why errno is cleared first.
    if (w.empty() || *end != 0 || errno != 0) failed = true;
    return v;
  }
  // Unlike Long, this does not look at errno: strtod may report a range error for very small
  // numbers that are still good values. Words such as "inf" and "nan", which snprintf can produce,
  // are read back as well.
  double Real() {
    const std::string& w = Next();
    char* end = nullptr;
    const double v = std::strtod(w.c_str(), &end);
    if (w.empty() || *end != 0) failed = true;
    return v;
  }
  std::vector<double> Reals(size_t count) {
    std::vector<double> v;
    // A line cannot hold more numbers than it has words, so a damaged count is turned away before
    // reserve. A line of 20 words that claims 3000000 values fails here without asking for that
    // memory.
    if (count > items.size()) {
      failed = true;
      return v;
    }
    v.reserve(count);
    for (size_t i = 0; i < count && !failed; ++i) v.push_back(Real());
    return v;
  }
  std::vector<uint8_t> Bytes() {
    const std::string& w = Next();
    std::vector<uint8_t> out;
    if (w == "-") return out;
    // Two digits make one byte, so an odd length means a cut word. For "4a" the pair is read in
    // base 16 and gives 74. When Next ran out of words the loop sees an empty string and returns
    // no bytes, with failed already set.
    if (w.size() % 2 != 0) failed = true;
    for (size_t i = 0; i + 1 < w.size() && !failed; i += 2) {
      char pair[3] = {w[i], w[i + 1], 0};
      char* end = nullptr;
      out.push_back(static_cast<uint8_t>(std::strtol(pair, &end, 16)));
      if (*end != 0) failed = true;
    }
    return out;
  }
  std::string Text() {
    std::vector<uint8_t> bytes = Bytes();
    return std::string(bytes.begin(), bytes.end());
  }
};

// Runs of blanks count as one separator, and a carriage return is a blank, so a file with CRLF
// line ends gives the same words. A line of blanks gives an empty list, which ReadSceneFile skips.
std::vector<std::string> SplitLine(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\r' || line[i] == '\t')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\r' && line[j] != '\t') ++j;
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

// Makes the number in the file stand in as a key for the sink. It is an identity to compare and
// must not be followed as an address. Number 0 gives a null key again on the usual platforms,
// matching KeyNumber.
const void* KeyOf(long number) { return reinterpret_cast<const void*>(static_cast<intptr_t>(number)); }

// One line replayed on the sink; kFormatFailedForGood when the line is damaged.
RuvResult ReplayLine(void* sink, const SceneSinkOps* ops, Words& w) {
  // Copied rather than referenced: the word decides the branch and is compared again inside
  // several of them after more words have been taken.
  const std::string word = w.Next();
  RuvResult r = 0;
  if (word == "begin") {
    r = ops->BeginScene(sink);
  } else if (word == "end") {
    r = ops->EndScene(sink);
  } else if (word == "group") {
    r = ops->BeginGroup(sink);
  } else if (word == "endgroup") {
    // The writing sink drops the value that came with the end of a group, so the reader supplies a
    // zero of its own and the sink gets a valid address.
    int32_t colour = 0;
    r = ops->EndGroup(sink, &colour);
  } else if (word == "name") {
    const std::string name = w.Text();
    if (!w.failed) r = ops->SetName(sink, name.c_str());
  } else if (word == "transform") {
    const std::vector<double> m = w.Reals(16);
    if (!w.failed) r = ops->SetTransform(sink, m.data());
  } else if (word == "material") {
    const long key = w.Long();
    if (!w.failed) r = ops->SetMaterialRef(sink, KeyOf(key));
  } else if (word == "caps") {
    const long a = w.Long();
    const long b = w.Long();
    if (!w.failed) r = ops->SetCaps(sink, static_cast<int32_t>(a), static_cast<int32_t>(b), nullptr, nullptr);
  } else if (word == "flags") {
    const long a = w.Long();
    const long b = w.Long();
    if (!w.failed) r = ops->SetRenderFlags(sink, static_cast<int32_t>(a), static_cast<int32_t>(b));
  } else if (word == "attribute") {
    const long id = w.Long();
    const std::vector<uint8_t> data = w.Bytes();
    if (!w.failed) r = ops->SetAttribute(sink, static_cast<int32_t>(id), static_cast<int32_t>(data.size()), data.data());
  } else if (word == "mesh" || word == "grid") {
    const long count = w.Long();
    const long extra = w.Long();
    const long hasUv = w.Long();
    const long hasNormals = w.Long();
    // The limits keep the products below, such as count * 3, far from overflow and let count and
    // extra fit the int32_t fields of the descriptors. For a mesh, extra is the length of the face
    // list; for a grid it is the number of columns.
    if (w.failed || count < 0 || extra < 0 || count > 1 << 24 || extra > 1 << 26) return kFormatFailedForGood;
    const std::vector<double> points = w.Reals(static_cast<size_t>(count) * 3);
    const std::vector<double> uv = hasUv != 0 ? w.Reals(static_cast<size_t>(count) * 2) : std::vector<double>();
    const std::vector<double> normals =
        hasNormals != 0 ? w.Reals(static_cast<size_t>(count) * 3) : std::vector<double>();
    if (w.failed) return kFormatFailedForGood;
    // The flags, not the vectors, decide whether an array is handed on, so a mesh written without
    // texture coordinates or normals gives the sink null for them.
    const double* uvAt = hasUv != 0 ? uv.data() : nullptr;
    const double* normalsAt = hasNormals != 0 ? normals.data() : nullptr;
    if (word == "mesh") {
      std::vector<int32_t> faces;
      for (long i = 0; i < extra && !w.failed; ++i) faces.push_back(static_cast<int32_t>(w.Long()));
      // One entry more than the file holds is placed at the end, while desc still reports extra as
      // the length. It also means the face pointer refers to a real element when extra is 0.
      faces.push_back(-4);
      if (w.failed) return kFormatFailedForGood;
      const PolyMeshDesc desc{static_cast<int32_t>(count), points.data(), static_cast<int32_t>(extra), faces.data(), uvAt, normalsAt};
      r = ops->AddPolygonMesh(sink, &desc);
    } else {
      // Zero columns are tested first, since the remainder would otherwise divide by zero. A count
      // that is not a whole number of rows, such as 13 points in 4 columns, is damaged.
      if (extra == 0 || count % extra != 0) return kFormatFailedForGood;
      const PointGridDesc desc{static_cast<int32_t>(extra), static_cast<int32_t>(count / extra), points.data(), uvAt, normalsAt};
      r = ops->AddPointGrid(sink, &desc);
    }
  } else if (word == "patch" || word == "patchuv") {
    const long across = w.Long();
    const long down = w.Long();
    const long degreeAcross = w.Long();
    const long degreeDown = w.Long();
    if (w.failed || across <= 0 || down <= 0 || across * down > 1 << 22) return kFormatFailedForGood;
    const std::vector<double> points = w.Reals(static_cast<size_t>(across * down * 3));
    const std::vector<double> uv =
        word == "patchuv" ? w.Reals(static_cast<size_t>(across * down * 2)) : std::vector<double>();
    if (w.failed) return kFormatFailedForGood;
    const PatchGridDesc desc{static_cast<int32_t>(across), static_cast<int32_t>(down), static_cast<int32_t>(degreeAcross),
           static_cast<int32_t>(degreeDown), points.data(), uv.empty() ? nullptr : uv.data()};
    r = ops->AddPatchGrid(sink, &desc);
  } else if (word == "bezier") {
    const long kind = w.Long();
    const long count = w.Long();
    const long values = w.Long();
    const long degree = w.Long();
    if (w.failed || count < 0 || count > 1 << 22) return kFormatFailedForGood;
    const std::vector<double> points = w.Reals(static_cast<size_t>(count) * 3);
    if (w.failed) return kFormatFailedForGood;
    const BezierDesc desc{static_cast<int32_t>(kind), static_cast<int32_t>(count), static_cast<int32_t>(values),
                          static_cast<int32_t>(degree), points.data()};
    r = ops->AddBezier(sink, &desc);
  } else if (word == "box" || word == "sphere" || word == "cone" || word == "cylinder" || word == "arc") {
    const std::vector<double> v = w.Reals(3);
    if (w.failed) return kFormatFailedForGood;
    // These five calls share one signature of three doubles, so one pointer can be chosen and one
    // check of the values covers them all. The last case of the chain is arc, and a new word in
    // the condition above needs its own case before it.
    auto* call = word == "box"        ? ops->AddBox
                 : word == "sphere"   ? ops->AddSphere
                 : word == "cone"     ? ops->AddCone
                 : word == "cylinder" ? ops->AddCylinder
                                      : ops->AddArc;
    r = call(sink, v[0], v[1], v[2]);
  } else if (word == "torus" || word == "rectangle" || word == "ellipse") {
    const std::vector<double> v = w.Reals(4);
    if (w.failed) return kFormatFailedForGood;
    if (word == "torus") r = ops->AddTorus(sink, v[0], v[1], v[2], v[3]);
    if (word == "rectangle") r = ops->AddRectangle(sink, v.data());
    if (word == "ellipse") r = ops->AddEllipse(sink, v.data());
  } else if (word == "disk" || word == "ngon") {
    const std::vector<double> v = w.Reals(2);
    // Sides are a count: nothing past what a long holds.
    if (w.failed || !(std::fabs(v[1]) < 2.0e9)) return kFormatFailedForGood;
    r = word == "disk" ? ops->AddDisk(sink, v[0], v[1]) : ops->AddNgon(sink, v[0], static_cast<int32_t>(v[1]));
  } else if (word == "define" || word == "light" || word == "camera") {
    const long key = w.Long();
    const std::string name = w.Text();
    std::vector<uint8_t> record = w.Bytes();
    const size_t size = word == "define"  ? kSceneMaterialRecordSize
                        : word == "light" ? kSceneLightRecordSize
                                          : kSceneCameraRecordSize;
    // The records are raw memory images, so the length must match this build's record exactly
    // before the sink may read it as a structure.
    if (w.failed || record.size() != size) return kFormatFailedForGood;
    // Doubles of the record are read where they lie: keep them aligned.
    std::vector<double> aligned(size / sizeof(double) + 1);
    // The vector was given size / 8 + 1 doubles, which rounds up: 20 bytes would get 3 doubles, or
    // 24 bytes. The copy therefore fits whether or not the size is a multiple of 8.
    std::memcpy(aligned.data(), record.data(), size);
    // A material's picture: its sides and pixels after the record.
    TextureImage image{0, 0, nullptr};
    // Declared outside the branch because the record will hold the address of image, and image the
    // address of these bytes. Both must live until the sink call below has returned; a sink that
    // wants the picture later has to copy it.
    std::vector<uint8_t> pixels;
    if (word == "define" && w.at < w.items.size()) {
      const long width = w.Long();
      const long height = w.Long();
      if (w.failed || width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide)
        return kFormatFailedForGood;
      pixels = w.Bytes();
      // Four bytes a pixel, as SinkRecord writes them: a 2 by 2 picture must bring 16 bytes. Both
      // sides were limited just above, so the product stays in range.
      if (w.failed || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
        return kFormatFailedForGood;
      image = TextureImage{static_cast<int32_t>(width), static_cast<int32_t>(height), pixels.data()};
      const TextureImage* at = &image;
      std::memcpy(reinterpret_cast<char*>(aligned.data()) + kSceneMaterialTextureAt, &at, sizeof at);
    } else if (word == "define") {
      // A material without a picture gets a null address here whatever the file's record held in
      // that place, so bytes from a file are not passed to the sink as a pointer.
      std::memset(reinterpret_cast<char*>(aligned.data()) + kSceneMaterialTextureAt, 0, sizeof(void*));
    }
    auto* call = word == "define" ? ops->DefineMaterial : word == "light" ? ops->AddLight : ops->AddCamera;
    r = call(sink, name.c_str(), aligned.data(), KeyOf(key));
  } else if (word == "camerapoint") {
    const long key = w.Long();
    if (!w.failed) r = ops->AddCameraPoint(sink, KeyOf(key));
  } else {
    return kFormatFailedForGood;
  }
  // Reached by the words that skip their call when w.failed is set, turning that into the damaged
  // result. It also demands that every word was used, so a line with something left over is
  // refused. The sink's own result is returned only past this test.
  if (w.failed || w.at != w.items.size()) return kFormatFailedForGood;
  return r;
}

bool ReadWholeFile(const std::string& path, std::string* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char buffer[65536];
  // Appends to the caller's string, so it should be empty on entry. A short read ends the loop
  // either by end of file or by an error, and ferror tells the two apart.
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->append(buffer, got);
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so the file is closed even after a short write. Its result counts because
  // buffered bytes may reach the disk, and fail, only at that point.
  return std::fclose(f) == 0 && ok;
}

// Eight characters without the ending zero. ReaderProbe compares exactly 8 bytes, so a magic of
// another length means changing the buffer and the numbers there as well.
constexpr char kSceneMagic[] = "ZSCENE 1";

RuvResult ReadSceneFile(const std::string& path, void* sink) {
  std::string text;
  if (!ReadWholeFile(path, &text)) return kIoFailed;
  if (text.compare(0, sizeof kSceneMagic - 1, kSceneMagic) != 0) return kFormatNotRecognised;
  // The first pointer of an interface object is its operation table, so the sink's address is read
  // as a pointer to one.
  const auto* ops = *static_cast<const SceneSinkOps* const*>(sink);
  size_t start = text.find('\n');
  // start is the position of the line end before the next line. For "ZSCENE 1\nbegin\n" it is 8,
  // the next line end is 14, and the line is the 5 characters from 9; then start is 14, nothing
  // follows, and the loop ends. A last line without a line end is still read.
  while (start != std::string::npos && start + 1 < text.size()) {
    const size_t end = text.find('\n', start + 1);
    const std::string line = text.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    start = end;
    Words w{SplitLine(line)};
    if (w.items.empty()) continue;
    // The first failure ends the reading, whether the line was damaged or the sink refused the
    // call. Calls already made are not undone, so the sink may have a begun scene without its end.
    if (RuvResult r = ReplayLine(sink, ops, w)) return r;
  }
  return 0;
}

// ---- Pictures: binary P6 ----

struct Pixmap {
  long columns = 0;
  long rows = 0;
  std::string pixels;  // rows top-down, red, green, blue
};

// The next header number of a pixmap, past blanks and comments.
bool PixmapNumber(const std::string& bytes, size_t* at, long* out) {
  while (*at < bytes.size()) {
    const char c = bytes[*at];
    if (c == '#') {
      while (*at < bytes.size() && bytes[*at] != '\n') ++*at;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++*at;
    } else {
      break;
    }
  }
  long value = 0;
  size_t digits = 0;
  // Nine digits at most keep the value at or below 999999999, which fits a 32-bit long. Further
  // digits stay where they are for the next step. With no digit at all the result is false, and
  // *at rests on the character that was not understood.
  while (*at < bytes.size() && bytes[*at] >= '0' && bytes[*at] <= '9' && digits < 9) {
    value = value * 10 + (bytes[*at] - '0');
    ++*at;
    ++digits;
  }
  *out = value;
  return digits > 0;
}

RuvResult ParsePixmap(const std::string& bytes, Pixmap* out) {
  if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6') return kFormatNotRecognised;
  size_t at = 2;
  long maximum = 0;
  // The order of the header is columns, rows, maximum, and the short circuit stops at the first
  // number that is missing. The last test makes sure there is a byte to step over before the
  // pixels.
  if (!PixmapNumber(bytes, &at, &out->columns) || !PixmapNumber(bytes, &at, &out->rows) ||
      !PixmapNumber(bytes, &at, &maximum) || at >= bytes.size())
    return kFormatFailedForGood;
  ++at;  // the one blank before the pixels
  // A maximum of 255 means one byte a sample, the one form handled here. The limit on the sides
  // also keeps the byte count below in range.
  if (maximum != 255 || out->columns <= 0 || out->rows <= 0 || out->columns > kLargestSide ||
      out->rows > kLargestSide)
    return kFormatFailedForGood;
  const size_t size = static_cast<size_t>(out->columns) * static_cast<size_t>(out->rows) * 3;
  // at cannot be past the end here, so the subtraction does not wrap. A 2 by 2 picture needs 12
  // bytes; bytes after them are ignored.
  if (bytes.size() - at < size) return kFormatFailedForGood;
  out->pixels = bytes.substr(at, size);
  return 0;
}

RuvResult ReadPixmapInto(const std::string& path, void* writer) {
  std::string bytes;
  if (!ReadWholeFile(path, &bytes)) return kIoFailed;
  Pixmap picture;
  if (RuvResult r = ParsePixmap(bytes, &picture)) return r;
  const auto* ops = *static_cast<const ImageWriterOps* const*>(writer);
  int32_t formats[1] = {0};
  // Rows come before columns in this array, the reverse of the order in the file's header.
  int32_t sizes[2] = {static_cast<int32_t>(picture.rows), static_cast<int32_t>(picture.columns)};
  int32_t orders[1] = {0};
  // The arrays are both offer and answer: one pixel format and one row order are proposed, and the
  // writer may put its choice in their place. That is why orders[0] is read again afterwards.
  if (RuvResult r = ops->Negotiate(writer, 1, formats, 1, sizes, 0, 1, orders)) return r;
  ImageDescription d{};
  d.rows = static_cast<int32_t>(picture.rows);
  d.columns = static_cast<int32_t>(picture.columns);
  d.horizontalResolution = d.verticalResolution = 72;
  d.bytesPerRow = d.columns * 3;
  d.pixelFormat = 0;
  d.channels = 3;
  d.bitsPerChannel = 8;
  if (RuvResult r = ops->Begin(writer, &d)) return r;
  const bool bottomUp = orders[0] == 1;
  for (int32_t i = 0; i < d.rows; ++i) {
    // For a writer that chose order 1 the rows are sent from the last to the first: with 3 rows it
    // gets 2, 1, 0. The row number passed along still counts from the top, so number and data stay
    // matched.
    const int32_t row = bottomUp ? d.rows - 1 - i : i;
    const char* data = picture.pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(d.bytesPerRow);
    if (RuvResult r = ops->WriteRow(writer, row, data, d.bytesPerRow)) return r;
  }
  // End is reached only when every row was accepted; an earlier refusal returns without it.
  return ops->End(writer);
}

// The picture writer a picture writer hands the host's image command.
struct PixmapSink {
  const ImageWriterOps* ops = nullptr;
  // Both sides stay 0 until Begin. PixmapRow relies on that to refuse rows that come too early,
  // and WriterWriteTo to recognise a command that stopped after Negotiate.
  int32_t columns = 0;
  int32_t rows = 0;
  int32_t channels = 3;
  bool negotiated = false;
  bool ended = false;
  std::string pixels;
};
PixmapSink* PixmapSinkOf(void* self) { return static_cast<PixmapSink*>(self); }
RuvResult PixmapQuery(void* self, const RuvGuid* iid, void** out) {
  if (Same(iid, kIUnknown) || Same(iid, kIImageWriter)) {
    *out = self;
    return 0;
  }
  *out = nullptr;
  return vext_module::kNoInterface;
}
RuvResult PixmapNegotiate(void* self, int32_t formatCount, int32_t* formats, int32_t, int32_t*, int32_t, int32_t orderCount,
                          int32_t* orders) {
  if (formatCount <= 0 || orderCount <= 0 || formats == nullptr || orders == nullptr) return kBadArgument;
  bool rgb = false;
  bool topDown = false;
  for (int32_t i = 0; i < formatCount; ++i) rgb = rgb || formats[i] == 0;
  for (int32_t i = 0; i < orderCount; ++i) topDown = topDown || orders[i] == 0;
  // The host may offer several formats and orders; the pixmap needs format 0 and order 0 to be
  // among them. The choice is written into the first place of each array, where the command looks
  // for the answer.
  if (!rgb || !topDown) return kBadArgument;
  formats[0] = 0;
  orders[0] = 0;
  PixmapSinkOf(self)->negotiated = true;
  return 0;
}
RuvResult PixmapBegin(void* self, const ImageDescription* d) {
  if (d == nullptr || d->columns <= 0 || d->rows <= 0 || d->columns > kLargestSide || d->rows > kLargestSide)
    return kBadArgument;
  PixmapSink* s = PixmapSinkOf(self);
  s->columns = d->columns;
  s->rows = d->rows;
  s->channels = d->pixelFormat == 1 ? 4 : 3;
  // The store has 3 bytes a pixel whatever the incoming format, and starts at zero, so a row that
  // is not delivered comes out black. For format 1 the rows arrive with 4 bytes a pixel.
  s->pixels.assign(static_cast<size_t>(s->columns) * static_cast<size_t>(s->rows) * 3, '\0');
  return 0;
}
RuvResult PixmapRow(void* self, int32_t row, const void* data, int32_t byteCount) {
  PixmapSink* s = PixmapSinkOf(self);
  // byteCount may exceed the needed bytes, which allows padded rows; the rest is ignored. Rows may
  // come in any order, since each is placed by its number.
  if (data == nullptr || row < 0 || row >= s->rows || byteCount < s->columns * s->channels) return kBadArgument;
  const auto* in = static_cast<const uint8_t*>(data);
  char* out = s->pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(s->columns) * 3;
  // Steps by channels in the input and by 3 in the output, which drops a fourth byte. With 4
  // channels, pixel 1 is read from bytes 4 to 6 and stored at 3 to 5.
  for (int32_t x = 0; x < s->columns; ++x)
    for (int32_t c = 0; c < 3; ++c) out[3 * x + c] = static_cast<char>(in[s->channels * x + c]);
  return 0;
}
RuvResult PixmapEnd(void* self) {
  PixmapSinkOf(self)->ended = true;
  return 0;
}
const ImageWriterOps kPixmapSinkOps = {PixmapQuery,     SinkRef,     SinkRef,   SinkReserved, SinkReserved,
                                       PixmapNegotiate, PixmapBegin, PixmapRow, PixmapEnd};

// ---- Readers and writers ----

struct Reader {
  Counted base;
  const FormatInfo* info = nullptr;
  // Empty means no source yet, and ReaderReadInto refuses to run until one is set.
  std::string path;
};
struct Writer {
  Counted base;
  const FormatInfo* info = nullptr;
  // A counted reference owned by the writer. It changes only through WriterSetSource, which keeps
  // the command's count right.
  void* command = nullptr;
  std::string comment;  // a comment line of the pixmap's header, from the options
};

RuvResult ReaderSetSource(void* self, void* fileRef) {
  FileRef* s = AsFileRef(fileRef);
  if (s == nullptr) return kBadArgument;
  // The path is copied, so the caller may release or change the file reference afterwards without
  // affecting this reader.
  static_cast<Reader*>(self)->path = s->path;
  return 0;
}
RuvResult TakeNoOptions(void*, void*) { return 0; }
RuvResult NoOptions(void*, void** options) {
  if (options != nullptr) *options = nullptr;
  return 0;
}
RuvResult AskNoOptions(void*, void*, void** options) { return NoOptions(nullptr, options); }
// Looks at the file reference it is given, not at the reader's own path, and leaves the reader
// unchanged. Only the first bytes are examined: a file that passes here can still prove damaged
// when it is read.
RuvResult ReaderProbe(void* self, void* fileRef, int32_t) {
  FileRef* s = AsFileRef(fileRef);
  if (s == nullptr) return kBadArgument;
  FILE* f = std::fopen(s->path.c_str(), "rb");
  if (f == nullptr) return kIoFailed;
  char head[8] = {};
  const size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  const bool scene = static_cast<Reader*>(self)->info->scene;
  // The scene format needs all 8 bytes, the pixmap only the 2 of "P6". The count of bytes read is
  // tested so a shorter file does not match by accident.
  const bool mine = scene ? got == 8 && std::memcmp(head, kSceneMagic, 8) == 0 : got >= 2 && head[0] == 'P' && head[1] == '6';
  return mine ? 0 : kFormatProbeUnlikely;
}
RuvResult ReaderReadInto(void* self, void* sink, const RuvGuid* iid) {
  auto* reader = static_cast<Reader*>(self);
  // The interface id must agree with the format, because the sink is an untyped pointer and its
  // table will be read by that id. A scene sink offered to a pixmap reader is refused before any
  // call on it.
  if (sink == nullptr || iid == nullptr || reader->path.empty()) return kBadArgument;
  if (reader->info->scene) {
    if (!Same(iid, kISceneSink)) return kBadArgument;
    return ReadSceneFile(reader->path, sink);
  }
  if (!Same(iid, kIImageWriter)) return kBadArgument;
  return ReadPixmapInto(reader->path, sink);
}
const FormatReaderOps kReaderOps = {CountedQuery,  CountedAddRef,     CountedRelease, {Unused, Unused},
                                    ReaderSetSource, TakeNoOptions,   Unused,         NoOptions,
                                    AskNoOptions,  ReaderProbe,       {Unused, Unused, Unused},
                                    ReaderReadInto};

RuvResult WriterSetSource(void* self, void* command) {
  auto* writer = static_cast<Writer*>(self);
  // The new command is referenced before the old one is released. If both are the same object and
  // the writer held its last reference, the other order would destroy it before it was kept. Null
  // simply gives the old command back.
  if (command != nullptr) (*static_cast<const RuvUnknownOps* const*>(command))->AddRef(command);
  if (writer->command != nullptr) (*static_cast<const RuvUnknownOps* const*>(writer->command))->Release(writer->command);
  writer->command = command;
  return 0;
}
// The pixmap writer's options: a dictionary whose text "Comment" goes into the
// header as a comment line (a line end in it becomes a blank). Other options, and
// options that are no dictionary, change nothing.
constexpr uint32_t kPixmapCommentRoom = 256;
RuvResult WriterSetOptions(void* self, void* options) {
  auto* writer = static_cast<Writer*>(self);
  // Cleared before anything else, so options without a comment remove one set earlier.
  writer->comment.clear();
  if (options == nullptr || writer->info->scene) return 0;
  void* dict = nullptr;
  const auto* unknown = *static_cast<const RuvUnknownOps* const*>(options);
  if (unknown->QueryInterface(options, &kIDictionary, &dict) != 0 || dict == nullptr) return 0;
  const auto* ops = *static_cast<const RuvDictionaryOps* const*>(dict);
  int32_t type = 0;
  uint32_t length = 0;
  // The type and length are asked first so the buffer can be made to fit. A value of another type,
  // an empty one or one longer than kPixmapCommentRoom leaves the header without a comment.
  if (ops->GetValueInfo(dict, &type, &length, "Comment") == 0 && type == kRuvTypeString && length > 0 &&
      length <= kPixmapCommentRoom) {
    std::string text(length, '\0');
    if (ops->GetValue(dict, kRuvTypeString, text.data(), length, "Comment") == 0) {
      // Cuts the text at its first zero byte, because the length given may include the ending zero
      // and that byte must not land in the header.
      text.resize(std::strlen(text.c_str()));
      for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
      writer->comment = text;
    }
  }
  // Gives back the reference gained by the query above; every path past that query comes through
  // here.
  ops->Release(dict);
  return 0;
}

RuvResult WriterWriteTo(void* self, void* fileRef) {
  auto* writer = static_cast<Writer*>(self);
  FileRef* s = AsFileRef(fileRef);
  if (s == nullptr || writer->command == nullptr) return kBadArgument;
  const auto* command = *static_cast<const HostCommandOps* const*>(writer->command);
  if (writer->info->scene) {
    // The command fills the sink in memory and the file is opened only after Run has succeeded, so
    // a failing command leaves an existing file as it was.
    SceneFileSink sink{&kFileSinkOps, std::string(kSceneMagic) + "\n", {}};
    if (RuvResult r = command->Run(writer->command, &sink, &kISceneSink)) return r;
    return WriteWholeFile(s->path, sink.text) ? 0 : kIoFailed;
  }
  PixmapSink sink;
  sink.ops = &kPixmapSinkOps;
  if (RuvResult r = command->Run(writer->command, &sink, &kIImageWriter)) return r;
  // A command that only agrees the form of a picture asks whether one could be
  // written: no file.
  if (!sink.ended) return sink.negotiated && sink.columns == 0 ? 0 : kBadArgument;
  const std::string comment = writer->comment.empty() ? "" : "# " + writer->comment + "\n";
  // For a 2 by 2 picture with the comment "hi" the header is P6, then # hi, then 2 2, then 255,
  // each on its own line, and the 12 pixel bytes follow the last line end directly.
  const std::string header =
      "P6\n" + comment + std::to_string(sink.columns) + " " + std::to_string(sink.rows) + "\n255\n";
  return WriteWholeFile(s->path, header + sink.pixels) ? 0 : kIoFailed;
}
void DestroyWriter(Counted* c) {
  auto* writer = reinterpret_cast<Writer*>(c);
  // Setting a null source releases the command. It has to happen before the delete, as the
  // destructor knows nothing of the count behind that plain pointer.
  WriterSetSource(writer, nullptr);
  delete writer;
}
const FormatWriterOps kWriterOps = {CountedQuery,    CountedAddRef,    CountedRelease, {Unused, Unused},
                                    WriterSetSource, WriterSetOptions, NoOptions,      Unused,
                                    AskNoOptions,    Unused,        WriterWriteTo};

// ---- Format entries and their enumerators ----

struct Entry {
  Counted base;
  const FormatInfo* info = nullptr;
};
RuvResult EntryName(void* self, int32_t size, char* buffer) {
  const char* name = static_cast<Entry*>(self)->info->name;
  // The length must be strictly below size to leave room for the ending zero: "Zentora scene" has
  // 13 characters and needs 14.
  if (buffer == nullptr || size <= 0 || std::strlen(name) >= static_cast<size_t>(size)) return kBadArgument;
  std::strcpy(buffer, name);
  return 0;
}
RuvResult EntryKind(void* self, int16_t* kind, void** kindObject) {
  const FormatInfo* info = static_cast<Entry*>(self)->info;
  if (kind != nullptr) *kind = info->kind;
  // Both results are optional. A kind object is created just when asked for, and its single
  // reference passes to the caller.
  if (kindObject != nullptr) {
    auto* k = MakeCounted<KindObject>(&kKindOps);
    k->info = info;
    *kindObject = k;
  }
  return 0;
}
RuvResult EntryFlags(void*, int32_t* flags) {
  if (flags == nullptr) return kBadArgument;
  *flags = 0;
  return 0;
}
RuvResult EntryNewReader(void* self, void* fileRef, void** out) {
  auto* reader = MakeCounted<Reader>(&kReaderOps);
  reader->info = static_cast<Entry*>(self)->info;
  // A null or foreign file reference does not fail the call. The reader is made with an empty
  // path, and a source must be set before it can read.
  if (FileRef* s = AsFileRef(fileRef)) reader->path = s->path;
  *out = reader;
  return 0;
}
RuvResult EntryNewWriter(void* self, void* command, void** out) {
  auto* writer = MakeCounted<Writer>(&kWriterOps);
  // Replaces the plain delete set by MakeCounted. It must be in place before the writer is handed
  // out, or the command's reference would be lost at its release.
  writer->base.destroy = DestroyWriter;
  writer->info = static_cast<Entry*>(self)->info;
  WriterSetSource(writer, command);
  *out = writer;
  return 0;
}
RuvResult EntryClassId(void* self, int32_t, RuvGuid* out) {
  if (out == nullptr) return kBadArgument;
  *out = static_cast<Entry*>(self)->info->classId;
  return 0;
}
const FormatEntryOps kEntryOps = {CountedQuery, CountedAddRef,  CountedRelease, EntryName,   EntryKind,
                                  EntryFlags,   EntryNewReader, EntryNewWriter, EntryClassId};

struct Enumerator {
  Counted base;
  std::vector<const FormatInfo*> list;
  size_t at = 0;
};
RuvResult EnumNext(void* self, int32_t, void** out, void*) {
  auto* e = static_cast<Enumerator*>(self);
  if (out == nullptr) return kBadArgument;
  *out = nullptr;
  // The end of the list is reported as 1 with a null result, not as an error code. Each call gives
  // one entry at most, whatever number was asked for, and the caller owns its reference.
  if (e->at >= e->list.size()) return 1;
  auto* entry = MakeCounted<Entry>(&kEntryOps);
  entry->info = e->list[e->at++];
  *out = entry;
  return 0;
}
const FormatEnumeratorOps kEnumOps = {CountedQuery, CountedAddRef, CountedRelease, EnumNext};

// Serves both lookups; `none` is the result for an interface that is neither scene sink nor image
// writer, so each lookup reports its own. For a known one the caller gets an enumerator over the
// formats whose scene flag matches.
RuvResult Find(const RuvGuid* iid, RuvResult none, void** out) {
  if (out == nullptr || iid == nullptr) return kBadArgument;
  *out = nullptr;
  const bool scene = Same(iid, kISceneSink);
  if (!scene && !Same(iid, kIImageWriter)) return none;
  auto* e = MakeCounted<Enumerator>(&kEnumOps);
  for (const FormatInfo& info : kFormats)
    if (info.scene == scene) e->list.push_back(&info);
  *out = e;
  return 0;
}

// ---- The format services class ----

struct ServicesInstance {
  RuvClassProxy header;
  // The address of this field, not its value, is what a client holds as its interface pointer, and
  // the same goes for the next two. Each field points to a table, so it looks like an object of
  // its own inside the instance.
  const FormatLookupOps* lookup;
  const FileRefOps* fileRefs;
  const RuvUnknownOps* dialogs;
  int32_t started;
};
template <size_t Offset>
ServicesInstance* ServicesFrom(void* self) {
  // Goes back from the address of an interface field to the start of the instance. Offset must
  // belong to the very field the table is stored in, which is why each table below is built with
  // its own offset.
  return reinterpret_cast<ServicesInstance*>(static_cast<char*>(self) - Offset);
}
template <size_t Offset>
RuvResult ServicesQuery(void* self, const RuvGuid* iid, void** out) {
  ServicesInstance* inst = ServicesFrom<Offset>(self);
  // All three faces pass their query and counting calls to the header's table, so the instance has
  // one count and one set of answers whichever face is used.
  return inst->header.ops->QueryInterface(inst, iid, out);
}
template <size_t Offset>
uint32_t ServicesAddRef(void* self) {
  ServicesInstance* inst = ServicesFrom<Offset>(self);
  return inst->header.ops->AddRef(inst);
}
template <size_t Offset>
uint32_t ServicesRelease(void* self) {
  ServicesInstance* inst = ServicesFrom<Offset>(self);
  return inst->header.ops->Release(inst);
}
constexpr size_t kLookupAt = offsetof(ServicesInstance, lookup);
constexpr size_t kFileRefsAt = offsetof(ServicesInstance, fileRefs);
constexpr size_t kDialogsAt = offsetof(ServicesInstance, dialogs);

RuvResult LookupWriters(void*, int32_t, const RuvGuid* iid, void** out) { return Find(iid, kFormatNoWriter, out); }
RuvResult LookupReaders(void*, void*, int32_t, const RuvGuid* iid, void** out) { return Find(iid, kFormatNoReader, out); }
const FormatLookupOps kLookupOps = {ServicesQuery<kLookupAt>, ServicesAddRef<kLookupAt>, ServicesRelease<kLookupAt>,
                                    LookupWriters, LookupReaders};

RuvResult NewFileRefCall(void*, void** out) {
  if (out == nullptr) return kBadArgument;
  *out = MakeCounted<FileRef>(&kFileRefOps);
  return 0;
}
RuvResult SetFileRefCall(void*, void* fileRef, const FileKindRecord* kind, const char* path, int32_t) {
  FileRef* s = AsFileRef(fileRef);
  if (s == nullptr || path == nullptr) return kBadArgument;
  s->path = path;
  // A null kind record is accepted and stores 0. The path is copied, and both values replace what
  // an earlier call set.
  s->kind = kind != nullptr ? kind->kind : 0;
  return 0;
}
RuvResult FileRefForPathCall(void*, const char* path, void*, void** out) {
  if (out == nullptr || path == nullptr) return kBadArgument;
  auto* s = MakeCounted<FileRef>(&kFileRefOps);
  s->path = path;
  *out = s;
  return 0;
}
const FileRefOps kFileRefServiceOps = {ServicesQuery<kFileRefsAt>,
                                     ServicesAddRef<kFileRefsAt>,
                                     ServicesRelease<kFileRefsAt>,
                                     NewFileRefCall,
                                     Unused,
                                     SetFileRefCall,
                                     {Unused, Unused, Unused, Unused, Unused, Unused},
                                     FileRefForPathCall};
const RuvUnknownOps kDialogOps = {ServicesQuery<kDialogsAt>, ServicesAddRef<kDialogsAt>, ServicesRelease<kDialogsAt>};

// Sets this class's own fields and leaves the header alone. It must run before DllGetInterface
// hands out a face, because the faces are the addresses of these table pointers.
RuvResult ServicesInit(void* instance) {
  auto* inst = static_cast<ServicesInstance*>(instance);
  inst->lookup = &kLookupOps;
  inst->fileRefs = &kFileRefServiceOps;
  inst->dialogs = &kDialogOps;
  inst->started = 1;
  ++gLiveObjects;
  return 0;
}
void ServicesFini(void* instance) {
  auto* inst = static_cast<ServicesInstance*>(instance);
  // The flag keeps the live count balanced: an instance that was not started, or is finished
  // twice, does not lower it.
  if (inst->started != 0) --gLiveObjects;
  inst->started = 0;
}

}  // namespace

FORMAT_EXPORT RuvResult DllGetClassObject(const RuvGuid*, const RuvGuid*, void** out) {
  *out = nullptr;
  return vext_module::kNoClass;
}

FORMAT_EXPORT RuvResult DllGetInterface(void* instance, const RuvGuid* classId, const RuvGuid* iid, void** out) {
  *out = nullptr;
  if (!Same(classId, kClsidServices)) return vext_module::kNoInterface;
  auto* inst = static_cast<ServicesInstance*>(instance);
  // Each face is the address of a field within the instance, so nothing is allocated. The result
  // is valid as long as the instance, and the AddRef below ties the two together; the caller
  // releases it through the face.
  void* face = Same(iid, kILookup)     ? static_cast<void*>(&inst->lookup)
               : Same(iid, kIFileRefs) ? static_cast<void*>(&inst->fileRefs)
               : Same(iid, kIDialogs)   ? static_cast<void*>(&inst->dialogs)
                                        : nullptr;
  if (face == nullptr) return vext_module::kNoInterface;
  inst->header.ops->AddRef(inst);
  *out = face;
  return 0;
}

FORMAT_EXPORT RuvResult DllGetClassForm(const RuvGuid* classId, uint32_t* size, RuvInitialiser* init,
                                        RuvFinaliser* fini) {
  // For the one known class the caller receives the instance size and the pair of functions that
  // set it up and take it down. For another class id the outputs are left untouched.
  if (!Same(classId, kClsidServices)) return vext_module::kNoClass;
  *size = sizeof(ServicesInstance);
  *init = ServicesInit;
  *fini = ServicesFini;
  return 0;
}

FORMAT_EXPORT RuvResult DllCanUnloadNow() { return vext_module::CanUnloadNow(); }

FORMAT_EXPORT RuvResult DllGetClassInfo(void* allocator, ClassInfoRow** rows) {
  // Apart from the class factory row, the interfaces listed are the ones DllGetInterface can hand
  // out, so a face added there belongs here too. No row count is passed on; the empty row closes
  // the table.
  const ClassInfoRow table[] = {
      {kClsidServices, 1, vext_module::kIClassFactory, 0},
      {kClsidServices, 1, kILookup, 0},
      {kClsidServices, 1, kIFileRefs, 0},
      {kClsidServices, 1, kIDialogs, 0},
      {},
  };
  return vext_module::CopyClassInfo(allocator, table, rows);
}
