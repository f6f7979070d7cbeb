/*
 * Allocates, saves and loads the handle-held records behind surfaces: patch grids, grid meshes,
 * polygon meshes and texture spaces. Grids and meshes are a header read by byte offsets with their
 * arrays packed behind it, so the header's counts and flags alone decide where each array lies and
 * must be set before any array is touched. The writers put out a record field by field and stop at
 * the first failed write; the readers take the same fields in the same order, so the two must
 * change together. Readers test the header against the bytes left in the stream before they
 * allocate, and give back what they allocated when a later read fails.
 */
#include "surfaces/SurfaceRecords.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Stream.h"

namespace {

// Goes to the tools class, which ReadPatchGrid looks at to learn that adding a crease failed.
void PostSurfError(int32_t code) {
  ErrRecord record;
  record.severity = kSevError;
  record.code = code;
  record.subcode = code;
  ErrSet(kErrTools, &record);
}

// Goes to the stream class: for counts the stream cannot back and for values no record may hold.
void PostBadStream() {
  ErrRecord record;
  record.severity = kSevError;
  record.code = kStreamErrBadData;
  record.subcode = kStreamErrBadData;
  ErrSet(kErrStreamIO, &record);
}

// Bytes still to read in the current input stream.
int64_t BytesLeft() { return std::max<int64_t>(0, StreamBytesLeft()); }

// Handles are sized in 32-bit bytes.
constexpr int64_t kMaxHandleBytes = 0x7fff0000;

// A count of 0 succeeds without touching the stream. The count is narrowed to 32 bits, so callers
// allocate the record first: its size limit keeps the count small enough.
bool ReadRealsChecked(double* out, int64_t count) {
  return count == 0 || ReadReals(out, static_cast<int32_t>(count)) == 0;
}

}  // namespace

// ---- Patch grids ---------------------------------------------------------------------

int32_t PatchCountU(const void* g) {
  // Neighbouring patches share a boundary row, so a grid has step * patches + 1 rows: 7 rows at
  // step 3 give (7 - 1) / 3 = 2 patches. A step of 0 gives 0 patches instead of a division by
  // zero.
  const int32_t step = RecordGet<int16_t>(g, kPatchOffUStep);
  return step > 0 ? (RecordGet<int16_t>(g, kPatchOffRows) - 1) / step : 0;
}
int32_t PatchCountV(const void* g) {
  const int32_t step = RecordGet<int16_t>(g, kPatchOffVStep);
  return step > 0 ? (RecordGet<int16_t>(g, kPatchOffColumns) - 1) / step : 0;
}

// Byte offset from the start of the record, rows stored one after another. With 4 columns of 3
// values, row 1 column 2 is point 6 and lies 6 * 3 * 8 = 144 bytes past the header. Row and column
// are not checked.
int32_t PatchPointOffset(const void* g, int32_t row, int32_t column) {
  const int32_t columns = RecordGet<int16_t>(g, kPatchOffColumns), values = RecordGet<int16_t>(g, kPatchOffValues);
  return kPatchHeaderSize + (row * columns + column) * values * 8;
}

// Posts the surface error and returns 0 on failure. The block comes cleared, so the fields for
// creases, lists, trim cache and knots start at 0, which ReleasePatchGrid reads as nothing owned.
MemHandle NewPatchGrid(int32_t uStep, int32_t vStep, int32_t rows, int32_t columns, int32_t rational) {
  const int32_t values = rational != 0 ? 4 : 3;
  // The header keeps rows and columns as 16-bit signed values, hence the 0x7fff limit. Even within
  // it a rational grid could ask for 32767 * 32767 * 32 bytes, about 34 billion, so the size is
  // worked out in 64 bits before it is held against the handle limit.
  const int64_t bytes = kPatchHeaderSize + int64_t{rows} * columns * values * 8;
  if (rows < 0 || columns < 0 || rows > 0x7fff || columns > 0x7fff || bytes > kMaxHandleBytes) {
    PostSurfError(kSurfErrNoRecord);
    return 0;
  }
  const MemHandle h = MemNewHandle(static_cast<int32_t>(bytes));
  if (h == 0) {
    PostSurfError(kSurfErrNoRecord);
    return 0;
  }
  void* g = MemHandleLock(h);
  RecordPut<int32_t>(g, kPatchOffRational, rational != 0 ? 1 : 0);
  RecordPut<uint8_t>(g, kPatchOffAddressing, 1);
  RecordPut<int16_t>(g, kPatchOffUStep, static_cast<int16_t>(uStep));
  RecordPut<int16_t>(g, kPatchOffVStep, static_cast<int16_t>(vStep));
  RecordPut<int16_t>(g, kPatchOffRows, static_cast<int16_t>(rows));
  RecordPut<int16_t>(g, kPatchOffColumns, static_cast<int16_t>(columns));
  RecordPut<int16_t>(g, kPatchOffValues, static_cast<int16_t>(values));
  MemHandleUnlock(h);
  return h;
}

// The owned blocks go first, because their handles are stored only inside the grid's record. A
// further owned handle in the header has to join this list or it will leak.
void ReleasePatchGrid(MemHandle grid) {
  if (grid == 0) return;
  const void* g = MemHandleDref(grid);
  if (g != nullptr) {
    for (int32_t off : {kPatchOffCreaseBlock, kPatchOffTessLists, kPatchOffTrimCache, kPatchOffKnots}) {
      const MemHandle owned = RecordGet<uint32_t>(g, off);
      if (owned != 0) MemHandleRelease(owned);
    }
  }
  MemHandleRelease(grid);
}

// One block holds both crease lists, the u entries first and the v entries straight after them,
// each list ascending. Direction 0 is u, anything else v. Nothing is returned: an unusable or
// repeated index is dropped silently, and running out of room is reported only by the posted
// error.
void AddPatchCrease(MemHandle grid, int32_t direction, int32_t index) {
  void* g = MemHandleLock(grid);
  if (g == nullptr) return;
  const int32_t patches = direction == 0 ? PatchCountU(g) : PatchCountV(g);
  const int32_t uCount = RecordGet<uint16_t>(g, kPatchOffUCreases), vCount = RecordGet<uint16_t>(g, kPatchOffVCreases);
  const int32_t capacity = RecordGet<uint16_t>(g, kPatchOffCreaseCapacity);
  MemHandle block = RecordGet<uint32_t>(g, kPatchOffCreaseBlock);
  const int32_t first = direction == 0 ? 0 : uCount, count = direction == 0 ? uCount : vCount;
  auto done = [&] { MemHandleUnlock(grid); };
  // Only boundaries between two patches can crease: with 3 patches, 1 and 2 are accepted, while
  // the outer edges 0 and 3 are ignored.
  if (index < 1 || index > patches - 1) return done();
  if (block != 0) {
    // Only the run of the given direction is searched, since the same index may stand in both
    // lists.
    const auto* list = static_cast<const uint16_t*>(MemHandleDref(block));
    for (int32_t i = 0; i < count; ++i)
      if (list[first + i] == index) return done();
  }
  if (uCount + vCount >= capacity) {
    // The capacity is stored in 16 bits, so growth past 0xffff is refused before the stored value
    // could wrap.
    const int32_t grown = capacity + kCreaseGrowth;
    if (grown > 0xffff) {
      PostSurfError(kSurfErrNoRecord);
      return done();
    }
    if (block == 0) {
      block = MemNewHandle(grown * 2);
    } else if (MemHandleResize(&block, grown * 2) != 0) {
      // Only the local variable is cleared, to reach the shared error exit below. The record still
      // names its old block and capacity, because both are stored only after success.
      block = 0;
    }
    if (block == 0) {
      PostSurfError(kSurfErrNoRecord);
      return done();
    }
    RecordPut<uint32_t>(g, kPatchOffCreaseBlock, block);
    RecordPut<uint16_t>(g, kPatchOffCreaseCapacity, static_cast<uint16_t>(grown));
  }
  // Fetched anew, since the block may have just been created or resized.
  auto* list = static_cast<uint16_t*>(MemHandleDref(block));
  int32_t at = first;
  while (at < first + count && list[at] < index) ++at;
  // Everything from the insertion point to the end of both lists moves up one entry. With u
  // creases 1, 4 and v crease 2, adding u crease 3 finds place 1, shifts 4 and 2, and leaves 1, 3,
  // 4, 2. The v run then starts one entry later, which the raised u count below accounts for.
  std::memmove(list + at + 1, list + at, static_cast<size_t>(uCount + vCount - at) * 2);
  list[at] = static_cast<uint16_t>(index);
  RecordPut<uint16_t>(g, direction == 0 ? kPatchOffUCreases : kPatchOffVCreases, static_cast<uint16_t>(count + 1));
  done();
}

// Length of a run including its closing entry, the first one within 1 of kParamOne. Without such
// an entry the run takes all that is there, and an empty list gives 0.
int32_t TessRunLength(const uint16_t* list, int32_t entries) {
  for (int32_t i = 0; i < entries; ++i)
    if (list[i] >= kParamOne - 1 && list[i] <= kParamOne + 1) return i + 1;
  return entries;
}

// The order is header, bounds, creases, points, lengths and entries of the two lists, then knots.
// The trim cache is not written.
void WritePatchGrid(const void* g) {
  const int32_t uCount = RecordGet<uint16_t>(g, kPatchOffUCreases), vCount = RecordGet<uint16_t>(g, kPatchOffVCreases);
  const int32_t head[10] = {RecordGet<int32_t>(g, kPatchOffClosure),  RecordGet<int32_t>(g, kPatchOffRational),
                            RecordGet<uint8_t>(g, kPatchOffAddressing), RecordGet<int16_t>(g, kPatchOffUStep),
                            RecordGet<int16_t>(g, kPatchOffVStep),     RecordGet<int16_t>(g, kPatchOffRows),
                            RecordGet<int16_t>(g, kPatchOffColumns),   RecordGet<int16_t>(g, kPatchOffValues),
                            uCount,                              vCount};
  if (WriteLongs(head, 10) != 0) return;
  double bounds[6];
  std::memcpy(bounds, static_cast<const uint8_t*>(g) + kPatchOffBounds, sizeof bounds);
  if (WriteReals(bounds, 6) != 0) return;
  if (const MemHandle creases = RecordGet<uint32_t>(g, kPatchOffCreaseBlock); creases != 0 && uCount + vCount > 0) {
    const auto* list = static_cast<const uint16_t*>(MemHandleDref(creases));
    // The u run goes out first, then the v run; the reader tells them apart by the last two header
    // values.
    for (int32_t i = 0; i < uCount + vCount; ++i) {
      const int32_t v = static_cast<int16_t>(list[i]);
      if (WriteLongs(&v, 1) != 0) return;
    }
  }
  const int64_t reals = int64_t{head[5]} * head[6] * head[7];
  if (reals > 0 && WriteReals(reinterpret_cast<const double*>(static_cast<const uint8_t*>(g) + kPatchHeaderSize),
                              static_cast<int32_t>(reals)) != 0)
    return;
  int32_t lengths[2] = {0, 0};
  const MemHandle lists = RecordGet<uint32_t>(g, kPatchOffTessLists);
  const uint16_t* entries = nullptr;
  if (lists != 0) {
    entries = static_cast<const uint16_t*>(MemHandleDref(lists));
    const int32_t total = std::max(0, MemHandleSize(lists)) / 2;
    // The block stores no lengths, so they are found from the closing entries. With P for
    // kParamOne, the entries 0, P, 0, P/2, P give lengths 2 and 3. If the first run has no closing
    // entry it takes the whole block and the second is 0.
    lengths[0] = TessRunLength(entries, total);
    lengths[1] = TessRunLength(entries + lengths[0], total - lengths[0]);
  }
  if (WriteLongs(lengths, 2) != 0) return;
  for (int32_t i = 0; i < lengths[0] + lengths[1]; ++i) {
    const int32_t v = entries[i];
    if (WriteLongs(&v, 1) != 0) return;
  }
  const MemHandle knots = RecordGet<uint32_t>(g, kPatchOffKnots);
  // The number of knots follows from the patch counts, one more than the patches in each
  // direction: 2 by 3 patches have 3 + 4 = 7. A 0 tells the reader that there are none.
  const int32_t k = knots != 0 ? PatchCountU(g) + PatchCountV(g) + 2 : 0;
  if (WriteLongs(&k, 1) != 0) return;
  if (k > 0) WriteReals(static_cast<const double*>(MemHandleDref(knots)), k);
}

// Zero rows and columns mean no grid to ReadPatchGrid, which then reads nothing past these ten
// values.
void WriteEmptyPatchGrid() {
  const int32_t zeros[10] = {};
  WriteLongs(zeros, 10);
}

MemHandle ReadPatchGrid() {
  int32_t head[10];
  if (ReadLongs(head, 10) != 0) return 0;
  const int32_t rows = static_cast<int16_t>(head[5]), columns = static_cast<int16_t>(head[6]);
  // An absent grid returns 0 without posting anything, so only a pending error tells a failed read
  // from an empty one.
  if (head[5] == 0 && head[6] == 0) return 0;
  const int32_t uStep = static_cast<int16_t>(head[3]), vStep = static_cast<int16_t>(head[4]);
  const int32_t values = static_cast<int16_t>(head[7]);
  const int32_t rational = head[1] != 0 ? 1 : 0;
  // What no grid can be: the patch accessors and the renderer index by these.
  if (rows < 1 || columns < 1 || uStep < 1 || vStep < 1 || uStep > 3 || vStep > 3 ||
      values != (rational != 0 ? 4 : 3) || (rows - 1) % uStep != 0 || (columns - 1) % vStep != 0) {
    PostSurfError(kSurfErrNoRecord);
    return 0;
  }
  // The counts are taken as unsigned and added in 64 bits, so a negative one turns into a huge
  // total: -1 counts as 4294967295 creases and fails the size test that follows.
  const int64_t creases = int64_t{static_cast<uint32_t>(head[8])} + static_cast<uint32_t>(head[9]);
  const int64_t reals = int64_t{rows} * columns * values;
  // 48 is the six bounds at 8 bytes each. Testing before the allocation keeps a wrong header from
  // claiming memory for points the stream does not hold. Lists and knots depend on the version and
  // are tested where they are read.
  if (BytesLeft() < 48 + creases * 4 + reals * 8) {
    PostBadStream();
    return 0;
  }
  const MemHandle h = NewPatchGrid(uStep, vStep, rows, columns, rational);
  if (h == 0) return 0;
  // Stays locked to the end, because g is used across the allocations below. AddPatchCrease takes
  // and returns a lock of its own meanwhile.
  auto* g = static_cast<uint8_t*>(MemHandleLock(h));
  RecordPut<int32_t>(g, kPatchOffClosure, head[0]);
  RecordPut<uint8_t>(g, kPatchOffAddressing, static_cast<uint8_t>(head[2]));
  // Releasing through the grid also frees whatever blocks its header names by then, so each block
  // must be stored in the header before a step that can fail.
  auto fail = [&] {
    MemHandleUnlock(h);
    ReleasePatchGrid(h);
    return MemHandle{0};
  };
  double bounds[6];
  if (ReadReals(bounds, 6) != 0) return fail();
  std::memcpy(g + kPatchOffBounds, bounds, sizeof bounds);
  for (int64_t i = 0; i < creases; ++i) {
    int32_t v;
    if (ReadLongs(&v, 1) != 0) return fail();
    // Creases are added one at a time rather than copied, which sorts them and drops repeated and
    // out-of-range ones. The grid's own counts can therefore end up lower than those in the
    // stream, and the header counts are not copied.
    AddPatchCrease(h, i < static_cast<uint32_t>(head[8]) ? 0 : 1, v);
    // AddPatchCrease returns nothing, so the error class is the only sign that it ran out of room.
    if (ErrGet(kErrTools) != 0) return fail();
  }
  if (!ReadRealsChecked(reinterpret_cast<double*>(g + kPatchHeaderSize), reals)) return fail();
  for (int64_t i = 0; i < reals; ++i) {
    if (!std::isfinite(reinterpret_cast<double*>(g + kPatchHeaderSize)[i])) {
      PostBadStream();
      return fail();
    }
  }
  const int32_t version = StreamVersion();
  if (version >= kPatchTessListsFrom) {
    int32_t lengths[2];
    if (ReadLongs(lengths, 2) != 0) return fail();
    // The signs are tested first and the sum is formed in 64 bits, as two large lengths would
    // overflow 32. Both lists together may hold 65536 entries.
    if (lengths[0] < 0 || lengths[1] < 0 || int64_t{lengths[0]} + lengths[1] > 0x10000 ||
        BytesLeft() < (int64_t{lengths[0]} + lengths[1]) * 4) {
      PostBadStream();
      return fail();
    }
    const int32_t total = lengths[0] + lengths[1];
    if (total > 0) {
      const MemHandle lists = MemNewHandle(total * 2);
      // This exit leaves the stream in front of the list entries, so the caller must heed the
      // pending error and not read on as if the grid were complete.
      if (lists == 0) {
        // What was read so far, with the memory error pending.
        MemHandleUnlock(h);
        return h;
      }
      // Stored before the entries are read, so that fail() releases the block too.
      RecordPut<uint32_t>(g, kPatchOffTessLists, lists);
      auto* entries = static_cast<uint16_t*>(MemHandleDref(lists));
      for (int32_t i = 0; i < total; ++i) {
        int32_t v;
        if (ReadLongs(&v, 1) != 0) return fail();
        entries[i] = static_cast<uint16_t>(v);
      }
    }
  }
  if (version >= kPatchKnotsFrom) {
    int32_t k;
    if (ReadLongs(&k, 1) != 0) return fail();
    if (k < 0 || BytesLeft() < int64_t{k} * 8) {
      PostBadStream();
      return fail();
    }
    if (k > 0) {
      // Read into a temporary so the stream moves past the knots even when they are then dropped.
      std::vector<double> knots(static_cast<size_t>(k));
      if (ReadReals(knots.data(), k) != 0) return fail();
      // The accessors read u count + v count + 2 knots; a block of another size is dropped.
      if (k == PatchCountU(g) + PatchCountV(g) + 2) {
        const MemHandle block = MemNewHandle(k * 8);
        if (block != 0) {
          std::memcpy(MemHandleDref(block), knots.data(), knots.size() * 8);
          RecordPut<uint32_t>(g, kPatchOffKnots, block);
        } else {
          // A grid can do without its knots, so this memory error is cleared and the grid is
          // returned without them, unlike a failed allocation for the lists above.
          ResetErrorHandler(kErrMemory);
        }
      }
    }
  }
  MemHandleUnlock(h);
  return h;
}

// ---- Grid meshes ---------------------------------------------------------------------

namespace {

// With wholly false only the header is cleared and the vertex values hold whatever the memory
// held, so the caller has to fill them all or release the mesh.
MemHandle NewGridMeshCleared(int32_t flags, int32_t options, int32_t rows, int32_t columns, bool wholly) {
  const int64_t cells = int64_t{rows} * columns;
  // Clamping the cells keeps the product within 64 bits. The separate test of cells below is still
  // needed: flags that give no values per vertex make the size just the header, however many cells
  // are asked for.
  const int64_t bytes = kMeshHeaderSize + std::min(cells, kMaxHandleBytes) * GridMeshValuesPerVertex(flags) * 8;
  if (rows < 0 || columns < 0 || cells > kMaxHandleBytes || bytes > kMaxHandleBytes) {
    PostSurfError(kSurfErrNoRecord);
    return 0;
  }
  const MemHandle h =
      wholly ? MemNewHandle(static_cast<int32_t>(bytes)) : MemNewHandleUncleared(static_cast<int32_t>(bytes));
  if (h == 0) {
    PostSurfError(kSurfErrNoRecord);
    return 0;
  }
  void* g = MemHandleDref(h);
  if (!wholly) std::memset(g, 0, kMeshHeaderSize);
  RecordPut<int32_t>(g, kMeshOffFlags, flags);
  RecordPut<int32_t>(g, kMeshOffOptions, options);
  RecordPut<int32_t>(g, kMeshOffRows, rows);
  RecordPut<int32_t>(g, kMeshOffColumns, columns);
  return h;
}

}  // namespace

MemHandle NewGridMesh(int32_t flags, int32_t options, int32_t rows, int32_t columns) {
  return NewGridMeshCleared(flags, options, rows, columns, true);
}

MemHandle NewGridMeshForValues(int32_t flags, int32_t options, int32_t rows, int32_t columns) {
  return NewGridMeshCleared(flags, options, rows, columns, false);
}

double* GetGridTexCoords(void* grid) {
  double* tex = nullptr;
  GetGridMeshArrays(grid, nullptr, nullptr, nullptr, &tex);
  return tex;
}

void WriteGridMesh(const void* grid) {
  // Texture coordinates are not saved. Clearing their flag here also leaves them out of the values
  // per vertex written in front, and ReadGridMesh refuses a record that carries the flag.
  const int32_t flags = RecordGet<int32_t>(grid, kMeshOffFlags) & ~kMeshTexCoords;
  const int32_t head[5] = {GridMeshValuesPerVertex(flags), flags, RecordGet<int32_t>(grid, kMeshOffOptions),
                           RecordGet<int32_t>(grid, kMeshOffRows), RecordGet<int32_t>(grid, kMeshOffColumns)};
  if (WriteLongs(head, 5) != 0) return;
  double bounds[6];
  std::memcpy(bounds, static_cast<const uint8_t*>(grid) + kMeshOffBounds, sizeof bounds);
  if (WriteReals(bounds, 6) != 0) return;
  // One write covers all the arrays, which relies on the texture coordinates lying behind the
  // others. A 2 by 3 mesh with points and normals gives 6 * 6 = 36 reals.
  const int64_t reals = int64_t{head[3]} * head[4] * head[0];
  if (reals > 0)
    WriteReals(reinterpret_cast<const double*>(static_cast<const uint8_t*>(grid) + kMeshHeaderSize),
               static_cast<int32_t>(reals));
}

void WriteEmptyGridMesh() {
  const int32_t zeros[5] = {};
  WriteLongs(zeros, 5);
}

MemHandle ReadGridMesh() {
  int32_t head[5];
  if (ReadLongs(head, 5) != 0) return 0;
  const int32_t flags = head[1], rows = head[3], columns = head[4];
  if (rows == 0 && columns == 0) return 0;
  // The stored number of values repeats what the flags say. The two must agree, since the arrays
  // are later found from the flags while the amount read here comes from the number.
  if (rows < 0 || columns < 0 || (flags & kMeshTexCoords) != 0 || head[0] != GridMeshValuesPerVertex(flags)) {
    PostSurfError(kSurfErrNoRecord);
    return 0;
  }
  // The stream must hold every value; a mesh with no values per vertex holds none, so
  // its size is bounded by the record's own limit (NewGridMesh), as the writer's is.
  const int64_t cells = int64_t{rows} * columns;
  if (cells > kMaxHandleBytes) {
    PostSurfError(kSurfErrNoRecord);
    return 0;
  }
  if (BytesLeft() < 48 + cells * head[0] * 8) {
    PostBadStream();
    return 0;
  }
  // Every value is read next, or the grid goes.
  const MemHandle h = NewGridMeshForValues(flags, head[2], rows, columns);
  if (h == 0) return 0;
  const int64_t reals = cells * head[0];
  auto* g = static_cast<uint8_t*>(MemHandleLock(h));
  double bounds[6];
  const bool read = ReadReals(bounds, 6) == 0 &&
                    ReadRealsChecked(reinterpret_cast<double*>(g + kMeshHeaderSize), reals);
  std::memcpy(g + kMeshOffBounds, bounds, sizeof bounds);
  MemHandleUnlock(h);
  if (!read) {
    MemHandleRelease(h);
    return 0;
  }
  return h;
}

// ---- Polygon meshes ------------------------------------------------------------------

MemHandle NewPolyMesh(int32_t flags, int32_t vertices, int32_t indices) {
  // Vertex values come first at 8 bytes each, face list entries take 4. With points and normals, 4
  // vertices and 6 entries need 4 * 6 * 8 + 6 * 4 = 216 bytes past the header.
  const int64_t bytes =
      kMeshHeaderSize + int64_t{vertices} * GridMeshValuesPerVertex(flags) * 8 + int64_t{indices} * 4;
  // Posts nothing here, unlike the other two constructors; the caller reports the failure.
  if (vertices < 0 || indices < 0 || bytes > kMaxHandleBytes) return 0;
  const MemHandle h = MemNewHandle(static_cast<int32_t>(bytes));
  if (h == 0) return 0;
  void* m = MemHandleDref(h);
  RecordPut<int32_t>(m, kMeshOffFlags, flags);
  // The header layout is shared with grid meshes: the rows field holds the vertex count and the
  // columns field the length of the face list.
  RecordPut<int32_t>(m, kMeshOffRows, vertices);
  RecordPut<int32_t>(m, kMeshOffColumns, indices);
  return h;
}

// Walks the arrays in their fixed order: points, normals, parameters, face list, texture
// coordinates. An array whose flag is off takes no room and comes back null. Any of the output
// pointers may be null.
void GetMeshArrays(void* mesh, double** points, double** normals, double** params, int32_t** faces,
                   double** texCoords) {
  const int32_t flags = RecordGet<int32_t>(mesh, kMeshOffFlags);
  const int64_t n = RecordGet<int32_t>(mesh, kMeshOffRows);
  const int64_t m = RecordGet<int32_t>(mesh, kMeshOffColumns);
  auto* at = static_cast<uint8_t*>(mesh) + kMeshHeaderSize;
  auto take = [&](int32_t flag, int32_t width, double** out) {
    double* here = (flags & flag) ? reinterpret_cast<double*>(at) : nullptr;
    // The position moves on even when the caller did not ask for this array, or the later ones
    // would be misplaced. With points and parameters but no normals, 10 vertices put the
    // parameters at byte 240 and the face list at 400 past the header.
    if (here != nullptr) at += n * width * 8;
    if (out != nullptr) *out = here;
  };
  take(kMeshPoints, 3, points);
  take(kMeshNormals, 3, normals);
  take(kMeshParams, 2, params);
  // Set even when the list is empty, so callers must go by the count and not by the pointer.
  if (faces != nullptr) *faces = reinterpret_cast<int32_t*>(at);
  at += m * 4;
  take(kMeshTexCoords, 2, texCoords);
}

void WritePolyMesh(MemHandle mesh) {
  void* m = MemHandleLock(mesh);
  if (m == nullptr) return;
  // Only the written flags lose the texture coordinates. The arrays are still found from the
  // record's own flags, and the ones written all lie ahead of the texture coordinates.
  const int32_t flags = RecordGet<int32_t>(m, kMeshOffFlags) & ~kMeshTexCoords;
  const int32_t n = RecordGet<int32_t>(m, kMeshOffRows), count = RecordGet<int32_t>(m, kMeshOffColumns);
  const int32_t head[3] = {flags, n, count};
  double* arrays[3];
  int32_t* faces = nullptr;
  GetMeshArrays(m, &arrays[0], &arrays[1], &arrays[2], &faces, nullptr);
  double bounds[6];
  std::memcpy(bounds, static_cast<const uint8_t*>(m) + kMeshOffBounds, sizeof bounds);
  bool ok = WriteLongs(head, 3) == 0 && WriteReals(bounds, 6) == 0;
  const int32_t widths[3] = {3, 3, 2};
  for (int i = 0; i < 3 && ok; ++i)
    if (arrays[i] != nullptr && n > 0) ok = WriteReals(arrays[i], n * widths[i]) == 0;
  if (ok && count > 0) WriteLongs(faces, count);
  MemHandleUnlock(mesh);
}

// The bounds are written as well, unlike for the other empty records, because ReadPolyMesh reads
// them whatever the counts. It returns a handle to a mesh without vertices here, not 0.
void WriteEmptyPolyMesh() {
  const int32_t zeros[3] = {};
  const double reals[6] = {};
  if (WriteLongs(zeros, 3) == 0) WriteReals(reals, 6);
}

MemHandle ReadPolyMesh() {
  int32_t head[3];
  if (ReadLongs(head, 3) != 0) return 0;
  const int32_t flags = head[0], n = head[1], count = head[2];
  const int64_t perVertex = GridMeshValuesPerVertex(flags & ~kMeshTexCoords);
  // The texture coordinates are made again when needed: room is left for them. That
  // room is at most what the stream holds of each vertex, so vertices that carry
  // nothing in the record cannot ask for it.
  const bool roomUnbacked = (flags & kMeshTexCoords) != 0 && perVertex == 0 && n > 0;
  if (n < 0 || count < 0 || roomUnbacked || BytesLeft() < 48 + int64_t{n} * perVertex * 8 + int64_t{count} * 4) {
    PostBadStream();
    return 0;
  }
  const MemHandle h = NewPolyMesh(flags, n, count);
  if (h == 0) {
    // NewPolyMesh returns 0 both for a size over the limit and for lack of memory. If no memory
    // error is pending it was the size, and the stream is blamed.
    if (ErrGet(kErrMemory) == 0) PostBadStream();
    return 0;
  }
  void* m = MemHandleLock(h);
  double* arrays[3];
  int32_t* faces = nullptr;
  GetMeshArrays(m, &arrays[0], &arrays[1], &arrays[2], &faces, nullptr);
  double bounds[6];
  bool ok = ReadReals(bounds, 6) == 0;
  std::memcpy(static_cast<uint8_t*>(m) + kMeshOffBounds, bounds, sizeof bounds);
  const int32_t widths[3] = {3, 3, 2};
  for (int i = 0; i < 3 && ok; ++i)
    if (arrays[i] != nullptr) ok = ReadRealsChecked(arrays[i], int64_t{n} * widths[i]);
  if (ok && count > 0) ok = ReadLongs(faces, count) == 0;
  // The renderer walks the face list as it lies: every index must name a vertex, every
  // marker be one of the four, and the list end with its end marker.
  if (ok && count > 0) {
    // Accepts every value from kFaceListEnd, the lowest marker, up to n - 1: with 8 vertices, 7
    // passes and 8 does not.
    for (int32_t i = 0; i < count && ok; ++i) ok = faces[i] >= kFaceListEnd && faces[i] < n;
    ok = ok && faces[count - 1] == kFaceListEnd;
    if (!ok) PostBadStream();
  }
  MemHandleUnlock(h);
  if (!ok) {
    MemHandleRelease(h);
    return 0;
  }
  return h;
}

// ---- Texture spaces ------------------------------------------------------------------

int32_t TextureMapCodeFromType(int32_t type) { return type >= 0 && type <= 5 ? (type == 0 ? 1 : 1 << type) : 1; }

// Undoes TextureMapCodeFromType: type 3 has code 8, and 8 gives 3 again. Only the low byte counts,
// and 1, 0 or any unlisted code gives type 0.
int32_t TextureMapTypeFromCode(int32_t code) {
  switch (code & 0xff) {
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    case 16: return 4;
    case 32: return 5;
    default: return 0;
  }
}

// A leading 1 or 0 says whether a space follows, so an absent one costs a single value. The
// rendererWord field is not saved.
void WriteTextureSpace(MemHandle space) {
  const auto* t = space != 0 ? static_cast<const TextureSpaceRecord*>(MemHandleDref(space)) : nullptr;
  const int32_t present = t != nullptr ? 1 : 0;
  if (WriteLongs(&present, 1) != 0 || t == nullptr) return;
  if (WriteLongs(&t->mapCode, 1) != 0 || WriteReals(t->matrix, 16) != 0) return;
  if (WriteReals(t->offset, 2) == 0) WriteReals(t->scale, 2);
}

// Returns 0 on success and 1 on failure. Success with *space still 0 means there was none, either
// because the stream is too old or because it says so.
int32_t ReadTextureSpace(int32_t version, MemHandle* space) {
  *space = 0;
  if (version < kTexSpaceFrom) return 0;
  int32_t present = 0;
  if (ReadLongs(&present, 1) != 0) return 1;
  if (present == 0) return 0;
  // Filled on the stack, so a read that fails part way has no handle to release.
  TextureSpaceRecord t{};
  // Streams older than kTexSpaceOffsetFrom hold no offset and scale, so these stay at offset 0 and
  // scale 1. Before kTexSpaceCodeFrom the map code stays 0, which converts to type 0.
  t.scale[0] = t.scale[1] = 1.0;
  if (version >= kTexSpaceCodeFrom && ReadLongs(&t.mapCode, 1) != 0) return 1;
  if (ReadReals(t.matrix, 16) != 0) return 1;
  if (version >= kTexSpaceOffsetFrom && (ReadReals(t.offset, 2) != 0 || ReadReals(t.scale, 2) != 0)) return 1;
  const MemHandle h = MemNewHandle(static_cast<int32_t>(sizeof t));
  if (h == 0) return 1;
  std::memcpy(MemHandleDref(h), &t, sizeof t);
  *space = h;
  return 0;
}

MemHandle CloneTextureSpace(MemHandle space) {
  if (space == 0) return 0;
  const MemHandle h = MemHandleClone(space);
  // Everything is copied except rendererWord, which starts at 0 as in a space just read.
  if (h != 0) static_cast<TextureSpaceRecord*>(MemHandleDref(h))->rendererWord = 0;
  return h;
}
