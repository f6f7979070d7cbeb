// The surface geometry records: their stream forms in both byte orders, the version
// gates, crease lists kept sorted, and damaged records refused without harm.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/platform/korvath/StreamBytes.h"

namespace {

// Writes surface records to memory streams, reads them back and compares bytes and fields, running
// every test once per byte order. Tests go through Written to get the stream bytes, change or cut
// them where needed, and pass them to Read, which sets the stream version before the reader runs.
// Readers hand back a new handle, or 0 when they refuse or find an empty grid form, with the
// pending error telling those two apart. Teardown then checks that the heap is sound and that no
// handle is left, so each test must release what it reads.
class SurfaceRecordsTest : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override {
    MemInit();
    ErrInit();
    InitStream();
  }
  void TearDown() override {
    // The stream closes first so that its own memory does not count as a leak, and the checks must
    // run before MemQuit, while the heap can still be examined.
    QuitStream();
    EXPECT_EQ(MemHeapVerify(), 0);
    EXPECT_EQ(MemGetStats().liveHandles, 0) << "a record reader leaked a handle";
    ErrQuit();
    MemQuit();
  }
  // The bytes `write` puts into a memory stream of the test's byte order.
  template <class F>
  std::string Written(F write) {
    return BytesWrittenBy(write, GetParam());
  }
  // Runs `read` on the bytes as a stream of the test's byte order and version.
  template <class F>
  auto Read(const std::string& bytes, int32_t version, F read) {
    return ReadFromBytes(
        bytes,
        [&] {
          // The version has to be on the stream before the reader starts, because it decides which
          // fields the reader looks for.
          SetStreamAttribute(GetInputStream(), kStreamAttrVersion, version);
          return read();
        },
        GetParam());
  }
  static void ClearErrors() {
    // Clears every class from 1 up to, but not including, the class count, so that the next error
    // check sees only new errors.
    for (int32_t c = 1; c < kErrClassCount; ++c) ResetErrorHandler(c);
  }
};

// Lies above the gates at 0x1002 and 0x2105, so records read at this version must carry both the
// list lengths and the knot count.
constexpr int32_t kCurrent = 0x210A;

// A bicubic grid of 2 x 1 patches with creases, tessellation lists and knots.
MemHandle SampleGrid() {
  MemHandle h = NewPatchGrid(3, 3, 7, 4, 0);
  // Locked while the block is filled through one pointer, and unlocked before the crease is added,
  // which may allocate.
  auto* g = static_cast<uint8_t*>(MemHandleLock(h));
  int32_t closure = 0x44;
  std::memcpy(g + kPatchOffClosure, &closure, 4);
  for (int32_t r = 0; r < 7; ++r)
    for (int32_t c = 0; c < 4; ++c) {
      const double p[3] = {double(c), double(r), 0.25 * r * c};
      std::memcpy(g + PatchPointOffset(g, r, c), p, sizeof p);
    }
  // The upper corner follows from the last point, r = 6 and c = 3: (3, 6, 0.25 * 6 * 3) = (3, 6,
  // 4.5).
  const double bounds[6] = {0, 0, 0, 3, 6, 4.5};
  std::memcpy(g + kPatchOffBounds, bounds, sizeof bounds);
  MemHandleUnlock(h);
  AddPatchCrease(h, 0, 1);
  MemHandle lists = MemNewHandle(5 * 2);
  // Two runs, one for each direction: 0, 0x4000, 0x8000 and 0, 0x7fff. The second stops one unit
  // short of 0x8000, which also counts as the end of a run.
  const uint16_t entries[5] = {0, 0x4000, 0x8000, 0, 0x7fff};
  std::memcpy(MemHandleDref(lists), entries, sizeof entries);
  MemHandle knots = MemNewHandle(5 * 8);
  // Three knots for the two u patches, then two for the single v patch.
  const double k[5] = {0, 0.4, 1, 0, 1};
  std::memcpy(MemHandleDref(knots), k, sizeof k);
  // Fetched again because the calls since the unlock may have moved the block. The grid owns both
  // handles once they are stored in its header.
  g = static_cast<uint8_t*>(MemHandleDref(h));
  std::memcpy(g + kPatchOffTessLists, &lists, 4);
  std::memcpy(g + kPatchOffKnots, &knots, 4);
  return h;
}

TEST_P(SurfaceRecordsTest, PatchGridReadsBackWhatWasWritten) {
  MemHandle grid = SampleGrid();
  const std::string bytes = Written([&] { WritePatchGrid(MemHandleDref(grid)); });
  // 10 longs, 6 reals, 1 crease, 84 reals, 2 lengths + 5 entries, knot count + 5 knots.
  EXPECT_EQ(bytes.size(), 40u + 48 + 4 + 84 * 8 + 8 + 5 * 4 + 4 + 5 * 8);
  MemHandle back = Read(bytes, kCurrent, [] { return ReadPatchGrid(); });
  ASSERT_NE(back, 0u);
  // Same bytes again, and the same header and points.
  EXPECT_EQ(Written([&] { WritePatchGrid(MemHandleDref(back)); }), bytes);
  const auto* a = static_cast<const uint8_t*>(MemHandleDref(grid));
  const auto* b = static_cast<const uint8_t*>(MemHandleDref(back));
  // Stops before the crease block field, since the two grids hold different handles there. The
  // next comparison takes up again at the bounds and runs on through the 28 points.
  EXPECT_EQ(std::memcmp(a, b, kPatchOffCreaseBlock), 0);
  EXPECT_EQ(std::memcmp(a + kPatchOffBounds, b + kPatchOffBounds, 48 + 84 * 8), 0);
  ReleasePatchGrid(grid);
  ReleasePatchGrid(back);
}

TEST_P(SurfaceRecordsTest, PlainGridHasTheDocumentedStreamForm) {
  MemHandle grid = NewPatchGrid(3, 3, 4, 4, 0);
  const std::string bytes = Written([&] { WritePatchGrid(MemHandleDref(grid)); });
  // Without creases, lists or knots the record still ends in two zero lengths and a zero knot
  // count, 12 bytes in all.
  EXPECT_EQ(bytes.size(), 10u * 4 + 6 * 8 + 48 * 8 + 2 * 4 + 4);
  MemHandle back = Read(bytes, kCurrent, [] { return ReadPatchGrid(); });
  ASSERT_NE(back, 0u);
  const auto* g = static_cast<const uint8_t*>(MemHandleDref(back));
  // Starting at 1 makes sure that the zeros checked below really came out of the record.
  uint32_t lists = 1, knots = 1;
  std::memcpy(&lists, g + kPatchOffTessLists, 4);
  std::memcpy(&knots, g + kPatchOffKnots, 4);
  EXPECT_EQ(lists, 0u);
  EXPECT_EQ(knots, 0u);
  ReleasePatchGrid(grid);
  ReleasePatchGrid(back);
  // The empty form reads as none, without an error.
  EXPECT_EQ(Read(Written([] { WriteEmptyPatchGrid(); }), kCurrent, [] { return ReadPatchGrid(); }), 0u);
  EXPECT_FALSE(ErrAnyPending());
}

TEST_P(SurfaceRecordsTest, OlderDocumentsLackListsAndKnots) {
  MemHandle grid = NewPatchGrid(3, 3, 4, 4, 0);
  std::string bytes = Written([&] { WritePatchGrid(MemHandleDref(grid)); });
  ReleasePatchGrid(grid);
  // Before 0x1002: no lengths and no knot count; before 0x2105: the lengths only.
  const std::string v1 = bytes.substr(0, bytes.size() - 12);
  const std::string v2 = bytes.substr(0, bytes.size() - 4);
  // Each version is the last one below its gate, so a gate that is off by one would make the
  // reader ask for bytes that are not there.
  for (auto [form, version] : {std::pair{v1, 0x1001}, std::pair{v2, 0x2104}}) {
    MemHandle back = Read(form, version, [] { return ReadPatchGrid(); });
    EXPECT_NE(back, 0u) << version;
    ReleasePatchGrid(back);
  }
}

TEST_P(SurfaceRecordsTest, CreasesReadBackSortedOnceAndInsideTheGrid) {
  // A grid of 4 u patches; the stream lists 3, 1, 3, 0 and 4.
  MemHandle grid = NewPatchGrid(1, 1, 5, 2, 0);
  std::string bytes = Written([&] {
    // Five rows and two columns of 3 values each, with five u creases and no v creases announced.
    const int32_t head[10] = {0, 0, 1, 1, 1, 5, 2, 3, 5, 0};
    WriteLongs(head, 10);
    const double bounds[6] = {};
    WriteReals(bounds, 6);
    // 0 and 4 are the outer edges of four patches and no inner borders, and 3 comes twice, so only
    // 1 and 3 may remain.
    const int32_t creases[5] = {3, 1, 3, 0, 4};
    WriteLongs(creases, 5);
    // 5 rows * 2 columns * 3 values = 30 reals. The reader must take all five creases off the
    // stream before these, including the ones it drops.
    std::vector<double> points(30, 1.0);
    WriteReals(points.data(), 30);
    const int32_t tail[3] = {0, 0, 0};
    WriteLongs(tail, 3);
  });
  MemHandle back = Read(bytes, kCurrent, [] { return ReadPatchGrid(); });
  ASSERT_NE(back, 0u);
  const auto* g = static_cast<const uint8_t*>(MemHandleDref(back));
  uint16_t count = 0;
  uint32_t block = 0;
  std::memcpy(&count, g + kPatchOffUCreases, 2);
  std::memcpy(&block, g + kPatchOffCreaseBlock, 4);
  // The stored count is the number kept, not the 5 from the stream. Asserting it first keeps the
  // list checks within the block.
  ASSERT_EQ(count, 2);
  const auto* list = static_cast<const uint16_t*>(MemHandleDref(block));
  EXPECT_EQ(list[0], 1);
  EXPECT_EQ(list[1], 3);
  ReleasePatchGrid(grid);
  ReleasePatchGrid(back);
}

TEST_P(SurfaceRecordsTest, RunEndsWithinOneUnitOfOne) {
  const uint16_t a[4] = {0, 0x2000, 0x7fff, 0x1234};
  // The run ends at 0x7fff, within one unit of 0x8000, and that entry is counted. The 0x1234 after
  // it belongs to the next run.
  EXPECT_EQ(TessRunLength(a, 4), 3);
  const uint16_t b[2] = {0, 0x4000};
  // No entry here reaches the end value, so the length given, 2, is what stops the search.
  EXPECT_EQ(TessRunLength(b, 2), 2) << "never past the end";
}

TEST_P(SurfaceRecordsTest, GridMeshDropsTextureCoordinates) {
  MemHandle mesh = NewGridMesh(kMeshPoints | kMeshNormals | kMeshTexCoords, 8, 2, 3);
  double *points, *normals, *params, *tex;
  GetGridMeshArrays(MemHandleDref(mesh), &points, &normals, &params, &tex);
  EXPECT_EQ(params, nullptr);
  // With no parameters in the mesh the texture coordinates must still be found, by both getters at
  // the same address.
  EXPECT_EQ(GetGridTexCoords(MemHandleDref(mesh)), tex);
  for (int i = 0; i < 18; ++i) points[i] = i, normals[i] = -i;
  const std::string bytes = Written([&] { WriteGridMesh(MemHandleDref(mesh)); });
  // 20 bytes of header, 48 of bounds, then 6 vertices * 6 reals * 8 bytes for points and normals.
  // Texture coordinates add nothing.
  EXPECT_EQ(bytes.size(), 20u + 48 + 6 * 6 * 8);
  MemHandle back = Read(bytes, kCurrent, [] { return ReadGridMesh(); });
  ASSERT_NE(back, 0u);
  int32_t flags = 0;
  std::memcpy(&flags, static_cast<uint8_t*>(MemHandleDref(back)) + kMeshOffFlags, 4);
  // The flag is gone as well as the data. Had it stayed, the reader would expect an array that the
  // stream does not hold.
  EXPECT_EQ(flags, kMeshPoints | kMeshNormals);
  EXPECT_EQ(GetGridTexCoords(MemHandleDref(back)), nullptr);
  double *p2, *n2;
  GetGridMeshArrays(MemHandleDref(back), &p2, &n2, nullptr, nullptr);
  EXPECT_EQ(std::memcmp(points, p2, 18 * 8), 0);
  EXPECT_EQ(std::memcmp(normals, n2, 18 * 8), 0);
  EXPECT_EQ(Written([&] { WriteGridMesh(MemHandleDref(back)); }), bytes);
  MemHandleRelease(mesh);
  MemHandleRelease(back);
  // As with patch grids, the empty form gives 0 and there is no handle to release.
  EXPECT_EQ(Read(Written([] { WriteEmptyGridMesh(); }), kCurrent, [] { return ReadGridMesh(); }), 0u);
}

// A grid mesh with no values per vertex is written as its header and bounds alone;
// it must read back (the reader once asked for a byte per cell and refused it).
TEST_P(SurfaceRecordsTest, AGridMeshWithoutVertexValuesReadsBack) {
  MemHandle mesh = NewGridMesh(0, 1, 3, 69);
  ASSERT_NE(mesh, 0u);
  const std::string bytes = Written([&] { WriteGridMesh(MemHandleDref(mesh)); });
  // 3 x 69 vertices with no values each add no bytes, so only the 20 byte header and the 48 bytes
  // of bounds remain.
  EXPECT_EQ(bytes.size(), 20u + 48);
  MemHandle back = Read(bytes, kCurrent, [] { return ReadGridMesh(); });
  ASSERT_NE(back, 0u);
  EXPECT_EQ(Written([&] { WriteGridMesh(MemHandleDref(back)); }), bytes);
  MemHandleRelease(mesh);
  MemHandleRelease(back);
}

TEST_P(SurfaceRecordsTest, PolyMeshRoundTripsAndItsEmptyFormIsARecord) {
  MemHandle mesh = NewPolyMesh(kMeshPoints | kMeshParams, 3, 7);
  double *points, *params;
  int32_t* faces;
  GetMeshArrays(MemHandleDref(mesh), &points, nullptr, &params, &faces, nullptr);
  for (int i = 0; i < 9; ++i) points[i] = i * 0.5;
  for (int i = 0; i < 6; ++i) params[i] = i / 6.0;
  // The second -4 lies after the end of the list. The count of 7 covers it, so it must survive the
  // round trip unchanged.
  const int32_t list[7] = {-1, 0, 1, 2, -2, -4, -4};
  std::memcpy(faces, list, sizeof list);
  const std::string bytes = Written([&] { WritePolyMesh(mesh); });
  MemHandle back = Read(bytes, kCurrent, [] { return ReadPolyMesh(); });
  ASSERT_NE(back, 0u);
  EXPECT_EQ(Written([&] { WritePolyMesh(back); }), bytes);
  MemHandleRelease(mesh);
  MemHandleRelease(back);

  MemHandle empty = Read(Written([] { WriteEmptyPolyMesh(); }), kCurrent, [] { return ReadPolyMesh(); });
  // Unlike the grid forms, an empty polygon mesh is a real record with no vertices and no face
  // entries, and its handle has to be released.
  ASSERT_NE(empty, 0u);
  int32_t counts[2];
  // The row and column counts lie next to each other, so one copy of 8 bytes takes both.
  std::memcpy(counts, static_cast<uint8_t*>(MemHandleDref(empty)) + kMeshOffRows, 8);
  EXPECT_EQ(counts[0], 0);
  EXPECT_EQ(counts[1], 0);
  MemHandleRelease(empty);
}

TEST_P(SurfaceRecordsTest, TextureSpaceFollowsTheVersionGates) {
  TextureSpaceRecord t{};
  t.mapCode = 0x108;
  t.offset[0] = 0.5;
  t.scale[0] = t.scale[1] = 2;
  for (int i = 0; i < 16; ++i) t.matrix[i] = i;
  t.rendererWord = 77;
  MemHandle space = MemNewHandle(sizeof t);
  std::memcpy(MemHandleDref(space), &t, sizeof t);
  MemHandle copy = CloneTextureSpace(space);
  // The clone does not take over the renderer word: 77 in the original becomes 0 in the copy.
  EXPECT_EQ(static_cast<TextureSpaceRecord*>(MemHandleDref(copy))->rendererWord, 0);
  const std::string bytes = Written([&] { WriteTextureSpace(space); });
  EXPECT_EQ(bytes.size(), 4u + 4 + 16 * 8 + 4 * 8);
  MemHandle back = 0;
  // The return value 0 means success here; the record itself comes back through the pointer.
  EXPECT_EQ(Read(bytes, kCurrent, [&] { return ReadTextureSpace(kCurrent, &back); }), 0);
  ASSERT_NE(back, 0u);
  EXPECT_EQ(Written([&] { WriteTextureSpace(back); }), bytes);
  // The next read stores a new handle in the same variable, so this one has to go first.
  MemHandleRelease(back);
  // 0x2010: no code and no offset or scale in the stream.
  const std::string old = bytes.substr(0, 4) + bytes.substr(8, 16 * 8);
  EXPECT_EQ(Read(old, 0x2010, [&] { return ReadTextureSpace(0x2010, &back); }), 0);
  ASSERT_NE(back, 0u);
  const auto* r = static_cast<const TextureSpaceRecord*>(MemHandleDref(back));
  // Fields that the old form lacks get neutral values: code 0, offset 0 and scale 1. A scale left
  // at 0 would collapse the mapping.
  EXPECT_EQ(r->mapCode, 0);
  EXPECT_EQ(r->matrix[15], 15);
  EXPECT_EQ(r->offset[0], 0);
  EXPECT_EQ(r->scale[1], 1);
  for (MemHandle h : {space, copy, back}) MemHandleRelease(h);
  EXPECT_EQ(TextureMapTypeFromCode(TextureMapCodeFromType(4)), 4);
  // A code outside the known set falls back to type 0.
  EXPECT_EQ(TextureMapTypeFromCode(0x303), 0);
}

// Every prefix of every form and a set of damaged headers: refused or read, never a
// crash, a leak or a record bigger than the stream could fill.
TEST_P(SurfaceRecordsTest, TruncatedAndDamagedRecordsAreRefused) {
  MemHandle grid = SampleGrid();
  MemHandle mesh = NewGridMesh(kMeshPoints, 0, 2, 2);
  MemHandle poly = NewPolyMesh(kMeshPoints, 3, 6);
  int32_t* faces;
  GetMeshArrays(MemHandleDref(poly), nullptr, nullptr, nullptr, &faces, nullptr);
  const int32_t list[6] = {-1, 0, 1, 2, -2, -4};
  std::memcpy(faces, list, sizeof list);
  // The index in this array is the form number that readForm and the damage table use: 0 patch
  // grid, 1 grid mesh, 2 polygon mesh.
  const std::string forms[3] = {Written([&] { WritePatchGrid(MemHandleDref(grid)); }),
                                Written([&] { WriteGridMesh(MemHandleDref(mesh)); }),
                                Written([&] { WritePolyMesh(poly); })};
  ReleasePatchGrid(grid);
  MemHandleRelease(mesh);
  MemHandleRelease(poly);
  auto readForm = [&](int form, const std::string& bytes) {
    return Read(bytes, kCurrent, [&] {
      return form == 0 ? ReadPatchGrid() : form == 1 ? ReadGridMesh() : ReadPolyMesh();
    });
  };
  for (int form = 0; form < 3; ++form) {
    // Runs from the empty stream to one byte short of the full record, so even a missing last byte
    // must be refused with an error, not read as an empty form.
    for (size_t cut = 0; cut < forms[form].size(); ++cut) {
      MemHandle h = readForm(form, forms[form].substr(0, cut));
      EXPECT_EQ(h, 0u) << form << " cut at " << cut;
      EXPECT_TRUE(ErrAnyPending()) << form << " cut at " << cut;
      // Without this, the error from one cut would satisfy the check for the next.
      ClearErrors();
    }
  }
  // Vertices with nothing in the record but room for texture coordinates: a few bytes
  // must not ask for megabytes.
  for (const int32_t n : {3, 1000000}) {
    const std::string bare = Written([n] {
      // The flags announce only texture coordinates, which are not part of the stream, so no later
      // data bears out the vertex count. Even 3 vertices are refused.
      const int32_t head[3] = {kMeshTexCoords, n, 0};
      const double bounds[6] = {};
      WriteLongs(head, 3);
      WriteReals(bounds, 6);
    });
    EXPECT_EQ(readForm(2, bare), 0u) << n;
    EXPECT_EQ(ErrGet(kErrStreamIO), kSevError) << n;
    ClearErrors();
  }
  // Long fields that promise more than the stream holds, or what no record can be.
  struct Damage {
    int form;
    int32_t offset;
    int32_t value;
    int32_t errClass;
  };
  // Offsets count bytes in the written record. The polygon mesh has 12 bytes of header, 48 of
  // bounds and 3 * 24 of points, so its faces start at 60 + 72 = 132; adding 4 reaches the first
  // vertex index and adding 20 the sixth entry, the end marker. Impossible field values report to
  // kErrTools, counts and faces that do not fit to kErrStreamIO.
  const Damage damages[] = {
      {0, 20, 0x7fff, kErrStreamIO},  // rows
      {0, 12, 0, kErrTools},          // u step
      {0, 28, 5, kErrTools},          // values per point
      {0, 32, 0x40000000, kErrStreamIO},
      {1, 12, 0x10000, kErrStreamIO},  // rows
      {1, 0, 9, kErrTools},            // values per vertex
      {1, 4, 9, kErrTools},            // texture coordinates stored
      {2, 4, 0x7fffffff, kErrStreamIO},
      {2, 8, -3, kErrStreamIO},
      {2, 60 + 72 + 4, 3, kErrStreamIO},  // a face naming vertex 3 of 3
      {2, 60 + 72 + 20, -2, kErrStreamIO},  // no end marker
  };
  for (const Damage& d : damages) {
    std::string bytes = forms[d.form];
    uint8_t raw[4];
    std::memcpy(raw, &d.value, 4);
    // The value was copied in the machine's own little-endian order, so its four bytes are
    // reversed for the big-endian run. Otherwise 9 would arrive as 0x09000000 and test something
    // else.
    if (GetParam() == 1) std::swap(raw[0], raw[3]), std::swap(raw[1], raw[2]);
    bytes.replace(static_cast<size_t>(d.offset), 4, reinterpret_cast<const char*>(raw), 4);
    EXPECT_EQ(readForm(d.form, bytes), 0u) << d.form << " at " << d.offset;
    // Checks the class as well as the refusal, so a record turned down for the wrong reason still
    // fails the test.
    EXPECT_NE(ErrGet(d.errClass), 0) << d.form << " at " << d.offset;
    ClearErrors();
  }
}

// Parameter 0 is little-endian and 1 is big-endian. The value goes straight to the stream helpers,
// so the numbers and the names given to the runs must stay in step.
INSTANTIATE_TEST_SUITE_P(ByteOrders, SurfaceRecordsTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? std::string("Little") : std::string("Big"); });

}  // namespace
