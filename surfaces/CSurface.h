#pragma once
// The base of every object drawn as a surface rather than a curve: meshes, implicit
// surfaces, particle systems, grids and patch surfaces. It adds to a geometric object
// the trims attached to it, an optional texture space (how texture coordinates are
// laid onto it), the primitive it was made as (sphere, cone, cube) and the operations
// that surface editing, picking, evaluation and texture mapping call. No script or
// factory entry makes a bare surface; each derived class registers itself.

#include <cstdint>

#include "model/objects/CGObj.h"
#include "surfaces/SurfaceFields.h"

inline constexpr TypeTag kTagSurface = MakeTag("CSRF");

// Texture attributes (kind 15).
inline constexpr int32_t kSurfAttrTexOffset = 2591;
inline constexpr int32_t kSurfAttrTexScaleU = 2592;
inline constexpr int32_t kSurfAttrTexScaleV = 2593;
inline constexpr int32_t kSurfAttrMapType = 2594;
inline constexpr int32_t kSurfAttrTexFlag1 = 2595;
inline constexpr int32_t kSurfAttrTexFlag2 = 2596;
inline constexpr int32_t kSurfAttrTexFlag3 = 2597;
inline constexpr int32_t kSurfAttrTexOrientation = 2598;
// Texture flags of the mapping word; setting the map type keeps bits 8-15.
inline constexpr int32_t kTexFlag1 = 0x100;
inline constexpr int32_t kTexFlag2 = 0x200;
inline constexpr int32_t kTexFlag3 = 0x400;
// The mapping word of a texture space made on demand: none of the six codes.
inline constexpr int32_t kTexOnDemandCode = 5;
// Primitive kinds.
inline constexpr int32_t kPrimitiveSphere = 1;
inline constexpr int32_t kPrimitiveCone = 2;
inline constexpr int32_t kPrimitiveCube = 4;
// State flags: set at initialisation, and by a property update.
inline constexpr int32_t kSurfStateInitial = 0x10;
inline constexpr int32_t kSurfStatePropUpdate = 0x40;
// Surface flags: the origin moved by a point edit; trimmed.
inline constexpr int32_t kSurfOriginMoved = 0x1;
inline constexpr int32_t kSurfTrimmed = 0x2;
// The document version from which the record holds the primitive kind.
inline constexpr int32_t kSurfPrimitiveFrom = 0x2103;
// The square searched around a pick, in pixels each way.
inline constexpr int32_t kSurfPickRadius = 4;
// Undo text of a change.
inline constexpr int16_t kUndoTextSurfaceChange = 630;

class CSurface : public CGObj, public SurfaceFields {
 public:
  CSurface() = default;
  // A copy of the fields the copy may keep; handles and trims stay with the source.
  CSurface(const CSurface& source);
  CSurface& operator=(const CSurface&) = delete;
  TypeTag GetTag() const override { return kTagSurface; }
  void Delete() override;
  // The clone gets a texture space of its own.
  CObject* Clone() const override;
  // The object record, then the surface record.
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  DDNode* GetClassDictEntry() const override { return classDictEntry; }
  int32_t SetClassDictEntry(DDNode* entry) override;
  int32_t GetDictFieldCount() const override { return dictFieldCount; }
  int32_t SetDictFieldCount(int32_t count) override;
  int32_t GetAttribute(const int32_t* key, void* out, int32_t qualifier) override;
  int32_t SetAttribute(const int32_t* key, const void* value, int32_t qualifier) override;
  void InitGeoObj(TNode* parent) override;
  void DrawGeometry() override;
  int32_t SnapModeForHit(int32_t hit) override;
  // Mirrors the attached trims (each keeps its direction).
  void ResetFrame(const double* plane) override;
  void ReplaceProfileCurve(CGObj*, CGObj*) override {}
  int32_t HasSurfaceForm() const override { return 1; }
  // Box, world matrix and texture space to the renderer.
  void SendBoundsToDriver() override;

  // ---- Surface operations ----
  // The screen point packs x in the low 16 bits and y in the high ones. Picks
  // through the renderer's pick and depth buffers; 1 when the object is there.
  virtual int32_t PickPoint(int32_t screen, double* world, double* u, double* v, int32_t* index);
  virtual double DistanceTo(const double* point, double* nearest);
  virtual int32_t PickHandle(int32_t screen, double* world, int32_t* index);
  virtual int32_t SnapParams(double* alongHeight, double* alongWidth, const double* point, double* out);
  using CGObj::GetEditFrame;
  // The editing axes at a handle hit at surface parameters (u, v), in world space;
  // 0 when there are none.
  virtual int32_t GetEditFrame(int32_t force, double u, double v, int32_t index, double* x, double* y, double* z);
  virtual int32_t InsertControlPoint(double u, double v, int32_t* index);
  // The same at a hit: the hit's point index (its part in the high 16 bits), its
  // parameters and its world point. The classes that keep no parts insert at (u, v).
  virtual int32_t InsertControlPoint(int32_t hitIndex, double u, double v, const double* world, int32_t* index);
  virtual int32_t RemoveControlPoint(int32_t index);
  virtual void RefacetEditedPart() {}
  virtual void EvalPoint(double u, double v, double* out);
  virtual void EvalTangentU(double u, double v, double* out);
  virtual void EvalTangentV(double u, double v, double* out);
  virtual int32_t CountPolygons() { return 0; }
  using CGObj::NoteChanged;
  // The model hears of the change; the object is marked changed and bounds-dirty.
  virtual void NoteChanged();
  virtual void SetGeometryChanged() {}
  // Brings the facet meshes' texture coordinates up to date when they are stale; a
  // surface whose meshes carry none does nothing.
  virtual void UpdateTexCoords() {}
  virtual void SetTexCoordsStale(int32_t stale) { texCoordsStale = stale; }
  virtual int32_t TexCoordsStale() const { return texCoordsStale; }

  // ---- Texture space ----
  void EnsureTextureSpace();
  void SetTextureOffset(double u, double v);
  void SetTextureScaleU(double s);
  void SetTextureScaleV(double s);
  int32_t GetSurfaceMapType() const;
  void SetSurfaceMapType(int32_t type);
  void GetTextureOffsetScale(double* su, double* sv, double* ou, double* ov) const;
  void SetTextureOffsetScale(double* su, double* sv, double* ou, double* ov);
  // The texture flag (0x100, 0x200, 0x400) as 0/1, and set or cleared.
  int32_t GetTextureFlag(int32_t flag) const;
  void SetTextureFlag(int32_t flag, int32_t on);
  void SetTextureMatrix(const double* m);
  // The texture matrix (the identity without a texture space).
  void GetTextureMatrix(double* out) const;
  // After a property edit: the views hear of it, the object is marked changed.
  void EnterPropUpdate();

  int32_t stateFlags = 0;
  int32_t linkWord = 0;
  int32_t primitiveKind = 0;
  int32_t texCoordsStale = 0;

  static DDNode* classDictEntry;
  static int32_t dictFieldCount;

 protected:
  // The object record and the surface record, for classes that write both.
  int32_t WriteSurfaceBase(int32_t mode);
  int32_t ReadSurfaceBase(int32_t mode);
  // The clone's texture space is made again through the setters.
  void CloneSurfaceBase(const CSurface& source);
  template <class T>
  static T* CloneSurfaceAs(const T& source) {
    T* copy = CloneObjAs(source);
    if (copy != nullptr) copy->CloneSurfaceBase(source);
    return copy;
  }
};

// The object as a surface, or null.
CSurface* AsSurface(CObject* object);
// The surface snap mode (1 picks through the renderer's buffers; 2 and 3 by each
// class's own picking); 3 at start.
int32_t GetSurfSnapMode();
void SetSurfSnapMode(int32_t mode);
