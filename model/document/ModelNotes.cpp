/*
 * Holds the variables that the model shares through the notify table, along with angle, matrix and
 * mesh helpers. RegisterModelNotes resets the static record gData, enters the addresses of its
 * fields and keeps some of the returned indexes in gIndexes. ForgetPropSheetObject clears pointers
 * to an object both in the shared note and in the slots that property sheets have listed. For
 * meshes, MeshAddNormals makes room inside the record and then lets MeshComputeNormals fill it.
 */
#include "model/document/ModelNotes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/Notify.h"
#include "core/TypeTag.h"
#include "model/objects/GeometryUtils.h"
#include "model/objects/Layers.h"
#include "model/views/WatchLinks.h"
#include "model/document/CMatNote.h"
#include "model/document/LinkNote.h"
#include "platform/glimra/Renderer.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/SharedGlobalBlock.h"
#include "platform/korvath/Text.h"

namespace {

constexpr int32_t kTextNoteSize = 256;

// The variables' data lives for the whole run, as the table keeps their addresses.
struct NoteData {
  char name[kTextNoteSize] = {};
  char comment[kTextNoteSize] = {};
  int32_t viewEditMode = 0;
  int32_t objEditMode = 0;
  void* lightVars = nullptr;
  double objMatrix[16] = {};
  double viewMatrix[16] = {};
  struct {
    void* vars;
    int32_t index;
  } shaderVars = {nullptr, -1};
  char layerName[kTextNoteSize] = {};
  int32_t mapType = 0;
  double time = 0.0;
  struct {
    void* document;
    int32_t code;
  } docMessage = {nullptr, 0};
  char materialName[64] = "Plastic";
  // The note is entered with the address of this field alone, so the code must stay directly
  // behind it for readers of the pair.
  void* propertySheet = nullptr;
  // Sheets read the pair {object, code} (1 rebuild, 2 clear, 3 refresh).
  int32_t propertySheetCode = 0;
};

NoteData gData;
ModelNoteIndexes gIndexes;
// The object slots of the property sheets' own variables.
std::vector<void**> gSheetVariables;

constexpr int32_t kMeshHeaderLongs = 18;
constexpr int32_t kMeshHasPoints = 0x1;
constexpr int32_t kMeshHasNormals = 0x2;
constexpr int32_t kMeshHasUV = 0x4;

int16_t Enter(Notify* notify, const char* name, void* data, const char* type) {
  return AddNote(notify, name, data, SignatureToTag(type));
}

}  // namespace

void RegisterModelNotes() {
  // The record is reset in place, so its address stays the same. Without a notify table the
  // indexes remain -1.
  gData = NoteData{};
  gIndexes = ModelNoteIndexes{};
  Notify* notify = CurrentNotify();
  if (notify == nullptr) return;
  Enter(notify, "name", gData.name, "STRN");
  Enter(notify, "comment", gData.comment, "STRN");
  Enter(notify, "viewEditMode", &gData.viewEditMode, "LONG");
  Enter(notify, "objEditMode", &gData.objEditMode, "LONG");
  Enter(notify, "lightVars", &gData.lightVars, "MVAR");
  Enter(notify, "aObjMat", gData.objMatrix, "MATX");
  Enter(notify, "aViewjMat", gData.viewMatrix, "MATX");
  gIndexes.shdrVars = Enter(notify, "ShdrVars", &gData.shaderVars, "SHDR");
  // The shader record carries its own note index, which is known only once the note has been
  // entered.
  gData.shaderVars.index = gIndexes.shdrVars;
  EnterLinkNote(GeoLinkNote(), "gGeoLink");
  EnterLinkNote(ViewLinkNote(), "gViewLink");
  EnterLinkNote(ObjLinkNote(), "gObjLink");
  EnterLinkNote(LightLinkNote(), "gLightLink");
  EnterLinkNote(MaterialLinkNote(), "gMaterialLink");
  gIndexes.layerLink = Enter(notify, "gLayerLink", gData.layerName, "STRN");
  gIndexes.mapTypeLink = Enter(notify, "gMapTypeLink", &gData.mapType, "LONG");
  gIndexes.timeNote = Enter(notify, "TimeNote", &gData.time, "REAL");
  gIndexes.docMessageNote = Enter(notify, "gDocMessageNote", &gData.docMessage, "EDOC");
  gIndexes.matNameNote = Enter(notify, "MatNameNote", gData.materialName, "STRN");
  gIndexes.propSheetNote = Enter(notify, "PropSheetNote", &gData.propertySheet, "EHPR");
  RegisterLayerNotes();
  RegisterWatchNotes();
  MakeModelMatNotes();
}

void UnregisterModelNotes() {
  DeleteModelMatNotes();
  RemoveLinkNote(GeoLinkNote());
  RemoveLinkNote(ViewLinkNote());
  RemoveLinkNote(ObjLinkNote());
}

const ModelNoteIndexes& GetModelNoteIndexes() { return gIndexes; }

void ForgetPropSheetObject(const void* object) {
  if (object == nullptr) return;
  // Only the object pointer is cleared; the code next to it keeps its value.
  if (gData.propertySheet == object) gData.propertySheet = nullptr;
  for (void** slot : gSheetVariables)
    if (*slot == object) *slot = nullptr;
}

// A slot is listed once however often it is offered. It must stay valid while listed, since
// ForgetPropSheetObject reads through each listed address.
void ListPropSheetVariable(void** object) {
  if (object != nullptr && std::find(gSheetVariables.begin(), gSheetVariables.end(), object) == gSheetVariables.end())
    gSheetVariables.push_back(object);
}

void UnlistPropSheetVariable(void** object) {
  gSheetVariables.erase(std::remove(gSheetVariables.begin(), gSheetVariables.end(), object), gSheetVariables.end());
}
char* MaterialNameNoteText() { return gData.materialName; }

void LoadShortString(int32_t id, char* buffer) { UtlLoadString(id, buffer, 64); }

// Converts in place by 180/pi, so pi/2 becomes 90.
void RadToDeg(int32_t count, double* values) {
  for (int32_t i = 0; i < count; ++i) values[i] *= 57.29577951308232;
}

void DegToRad(int32_t count, double* values) {
  for (int32_t i = 0; i < count; ++i) values[i] *= 0.017453292519943295;
}

// The tolerance is absolute, whatever the size of the values: 1.0 and 1.0000005 count as equal,
// 1.0 and 1.00001 do not.
int32_t RealsDiffer(double a, double b) { return std::fabs(a - b) > 1e-6 ? 1 : 0; }

int32_t MatNearlyEqual(int32_t n, const double* a, const double* b) {
  // The dimension is taken as a 16-bit value. With n = 4 the loop compares 16 elements; with n = 0
  // it compares none and the answer is 1.
  const int32_t size = static_cast<int16_t>(n);
  for (int32_t i = 0; i < size * size; ++i)
    if (std::fabs(a[i] - b[i]) > 1e-6) return 0;
  return 1;
}

// Works on one block: a header of 18 longs, the points, the normals, optional texture coordinates,
// then the face list. With 4 points and texture coordinates, the points start at byte 72, the
// normals at 72 + 96 = 168 and the faces at 168 + 96 + 64 = 328. The mesh must already have room
// for normals and the flag that says so, otherwise nothing changes.
void MeshComputeNormals(MemHandle mesh) {
  auto* bytes = static_cast<uint8_t*>(MemHandleLock(mesh));
  if (bytes == nullptr) return;
  auto* header = reinterpret_cast<int32_t*>(bytes);
  const int32_t flags = header[1], n = header[3], faceLongs = header[4];
  const int64_t size = MemHandleSize(mesh);
  const int64_t pointsAt = kMeshHeaderLongs * 4;
  // Offsets are computed in 64 bits, so a huge point count cannot wrap around and slip past the
  // size check below.
  const int64_t normalsAt = pointsAt + int64_t{n} * 24;
  const int64_t facesAt = normalsAt + int64_t{n} * 24 + ((flags & kMeshHasUV) != 0 ? int64_t{n} * 16 : 0);
  // A record that does not add up is left alone.
  const bool sound = n >= 0 && faceLongs >= 0 && facesAt + int64_t{faceLongs} * 4 <= size;
  if ((flags & kMeshHasPoints) == 0 || (flags & kMeshHasNormals) == 0 || !sound) {
    MemHandleUnlock(mesh);
    return;
  }
  auto* points = reinterpret_cast<double*>(bytes + pointsAt);
  auto* normals = reinterpret_cast<double*>(bytes + normalsAt);
  auto* faces = reinterpret_cast<int32_t*>(bytes + facesAt);
  std::fill(normals, normals + static_cast<size_t>(n) * 3, 0.0);
  double acc[3] = {0.0, 0.0, 0.0};
  int32_t first = -1, previous = -1;
  // Entries from 0 up are point indexes and negative ones are codes: -1 and -3 start a new
  // outline, -2 closes it and hands out its normal, -4 ends the list. For 0 1 2 3 -2 -1, the edges
  // 0-1, 1-2 and 2-3 are summed as the points arrive, -2 adds the edge 3-0, and the sum goes to
  // points 3, 2, 1 and 0.
  for (int32_t i = 0; i < faceLongs; ++i) {
    const int32_t v = faces[i];
    if (v >= 0) {
      // The skipped entry leaves previous alone, so the next edge runs from the last valid point
      // to the next valid one.
      if (v >= n) continue;  // outside the points
      if (previous >= 0) {
        NewellAccumulate(points + 3 * previous, points + 3 * v, acc);
      } else {
        first = v;
      }
      previous = v;
    } else if (v == -1 || v == -3) {
      acc[0] = acc[1] = acc[2] = 0.0;
      first = previous = -1;
    } else if (v == -2) {
      if (previous >= 0 && first >= 0) NewellAccumulate(points + 3 * previous, points + 3 * first, acc);
      // The walk back stops only at -1 or the start of the list, so it passes over a -3 and also
      // reaches the points before it. The sum is added without normalising it first.
      for (int32_t k = i - 1; k >= 0 && faces[k] != -1; --k)
        if (faces[k] >= 0 && faces[k] < n)
          for (int c = 0; c < 3; ++c) normals[3 * faces[k] + c] += acc[c];
    } else if (v == -4) {
      break;
    }
  }
  for (int32_t p = 0; p < n; ++p) {
    double* nv = normals + 3 * p;
    const double len = std::sqrt(nv[0] * nv[0] + nv[1] * nv[1] + nv[2] * nv[2]);
    // Points that no face uses, or whose face normals cancel out, have no length to divide by and
    // get the fixed direction instead.
    if (len > 1e-50) {
      for (int c = 0; c < 3; ++c) nv[c] /= len;
    } else {
      nv[0] = 0.0;
      nv[1] = 0.0;
      nv[2] = 1.0;
    }
  }
  MemHandleUnlock(mesh);
}

int32_t MeshAddNormals(MemHandle* mesh) {
  if (int32_t pending = ErrGet(kErrMemory)) return pending;
  auto* header = static_cast<int32_t*>(MemHandleLock(*mesh));
  if (header == nullptr) return 0;
  // The counts are copied out before unlocking because the resize below may move the block; the
  // pointer is fetched anew after it.
  const int32_t flags = header[1], n = header[3], faceLongs = header[4];
  MemHandleUnlock(*mesh);
  if (n < 0 || faceLongs < 0) return 0;
  if ((flags & kMeshHasNormals) == 0) {
    const int64_t pointsEnd = kMeshHeaderLongs * 4 + int64_t{n} * 24;
    const int64_t uv = (flags & kMeshHasUV) != 0 ? int64_t{n} * 16 : 0;
    const int64_t faces = int64_t{faceLongs} * 4;
    if (MemHandleSize(*mesh) < pointsEnd + uv + faces) return 0;
    const int64_t grown = pointsEnd + int64_t{n} * 24 + uv + faces + 8;
    // A size beyond 32 bits is not attempted. The normals flag then stays clear, and
    // MeshComputeNormals leaves the mesh as it is.
    if (grown <= INT32_MAX && MemHandleResize(mesh, static_cast<int32_t>(grown)) == 0) {
      auto* bytes = static_cast<uint8_t*>(MemHandleLock(*mesh));
      // The face list first, then the texture coordinates, each from its end.
      std::memmove(bytes + pointsEnd + int64_t{n} * 24 + uv, bytes + pointsEnd + uv, static_cast<size_t>(faces));
      // Must follow the move of the faces, whose old place it can overwrite. With 4 points, the
      // coordinates go from bytes 168-231 to 264-327, while the faces used to start at 232.
      if (uv != 0) std::memmove(bytes + pointsEnd + int64_t{n} * 24, bytes + pointsEnd, static_cast<size_t>(uv));
      // MeshComputeNormals tests this flag and now expects the face list at its new offset, so
      // both change together.
      reinterpret_cast<int32_t*>(bytes)[1] |= kMeshHasNormals;
      MemHandleUnlock(*mesh);
    }
  }
  if (ErrGet(kErrMemory) == 0) {
    MeshComputeNormals(*mesh);
  } else {
    // The memory error is taken back and reported as a renderer error instead, so the caller still
    // gets 0.
    ResetErrorHandler(kErrMemory);
    PostRendererError(kRendererErrNoMemory);
  }
  return 0;
}

void SetClipOutcodes(int32_t value) {
  if (Renderer* r = GetRealGlobalAddr()->renderer) r->clipOutcodes = value;
}
