#pragma once
// The implicit (blobby) surface: where the summed fields of its sources reach its
// threshold. Its profiles (curves and point objects) are its children; each feeds one
// source. The surface keeps its last polygonization as a polygon mesh record and
// builds it again, through the adaptive octree and the polygonizer, when its sources
// or their profiles change; it draws, exports and transforms through that mesh.

#include <cstdint>

#include "platform/korvath/Memory.h"
#include "surfaces/CSurface.h"
#include "surfaces/implicit/ImplicitFieldSource.h"
#include "surfaces/implicit/ImplicitOctree.h"

inline constexpr TypeTag kTagImplicitSurf = MakeTag("IMPS");

// Attribute (kind 15): live build.
inline constexpr int32_t kImplicitAttrLiveBuild = 9729;
// changeFlags: a rebuild is due; fixed resolution at facet level 0 and 1.
inline constexpr int32_t kImplicitRebuildDue = 0x2;
inline constexpr int32_t kImplicitFixedLevel0 = 0x8000;
inline constexpr int32_t kImplicitFixedLevel1 = 0x40000;
// buildFlags: live build on.
inline constexpr int32_t kImplicitLiveBuild = 0x4;
// The drawing flag bit every implicit surface carries.
inline constexpr int32_t kImplicitDrawFlag = 0x10000;
// The document version from which the record holds the surface's own id.
inline constexpr int32_t kImplicitSelfIdFrom = 0x2106;
// The threshold of the surfaces the words build.
inline constexpr double kImplicitBuildThreshold = 0.5;

class CImplicitSurf : public CSurface, public ImplicitField, public ImplicitSourceOwner {
 public:
  TypeTag GetTag() const override { return kTagImplicitSurf; }
  void Init() override { InitImplicit(nullptr, 1.0); }
  void Delete() override;
  CObject* Clone() const override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  DDNode* GetClassDictEntry() const override { return classDictEntry; }
  int32_t SetClassDictEntry(DDNode* entry) override;
  int32_t GetDictFieldCount() const override { return dictFieldCount; }
  int32_t SetDictFieldCount(int32_t count) override;
  int32_t GetAttribute(const int32_t* key, void* out, int32_t qualifier) override;
  int32_t SetAttribute(const int32_t* key, const void* value, int32_t qualifier) override;
  void ResolveRefs() override;
  void SetObjOpen(int32_t flag) override;
  void AddToBounds(int32_t useMatrix, double* box) override;
  void UpdateBounds() override;
  void DrawGeometry() override;
  void SetDrawStyle(int32_t flag) override;
  void TransformGeometry(const double* matrix) override;
  void ReplaceProfileCurve(CGObj* old, CGObj* replacement) override;
  int32_t IsDeformable() const override { return 0; }
  int32_t HasSurfaceForm() const override { return 0; }
  int32_t CopyEditMesh(int32_t* out) override;
  // Snap mode 1 picks through the renderer; otherwise the ray through the screen point
  // meets the mesh, the nearest crossing in world space.
  int32_t PickPoint(int32_t screen, double* world, double* u, double* v, int32_t* index) override;
  int32_t CountPolygons() override;
  // Maps the polygonization by the surface's texture space.
  void UpdateTexCoords() override;
  void SetGeometryChanged() override { changeFlags |= kImplicitRebuildDue; }

  // ---- Field and sources ----
  void InitImplicit(TNode* parent, double level);
  void Rebuild();
  double FieldValue(const double* local, double* normal) override;
  void SetFieldSources(ImplicitFieldSource* head);
  void SetFixedResolution(int32_t on);
  void SetTolerance(double value);
  double GetTolerance() const;
  double GetCellSize(const double* box);
  int32_t GetResolution() const;
  void SetResolution(int32_t value);
  int32_t UsesFixedResolution() const;
  int32_t GetSourceParams(CGObj* profile, double* radius, double* blend);
  int32_t SetSourceParams(CGObj* profile, double radius, double blend);
  ImplicitFieldSource* FindSource(CGObj* profile);
  void RemoveSource(CGObj* profile);
  void SourcesChanged();
  // The box of the positive sources' profiles, made a cube, in local space; false
  // when no enabled positive source is there.
  bool SourcesBounds(double* box);
  double MaxSourceRadius() const;
  // Marks a curve or point as this surface's profile and hangs it under the surface.
  void AdoptProfile(CGObj* profile);

  // ---- ImplicitSourceOwner ----
  double SourceThreshold() const override { return threshold; }
  double SourceCellSize() override { return GetCellSize(nullptr); }
  void WorldVectorToOwner(const double* v, double* out) override;

  double threshold = 1.0;
  double tolerance[2] = {0.01, 0.01};
  int32_t changeFlags = 0;
  int32_t buildFlags = 0;
  int32_t resolution[2] = {10, 20};
  int32_t sourceCount = 0;
  ImplicitFieldSource* sources = nullptr;
  MemHandle mesh = 0;
  uint32_t selfId = 0;
  int32_t drawFlags = 0;
  // Set when Escape ended the last rebuild.
  int32_t rebuildAborted = 0;

  static DDNode* classDictEntry;
  static int32_t dictFieldCount;

 private:
  void SeedSources(ImplicitOctree& tree);
  bool CellNearSource(ImplicitOctree& tree, const OctreeCell& cell, ImplicitFieldSource* source);
  void DeleteSources();
  void ReleaseMesh();
  // The matrices recorded at the start of the last rebuild.
  double localToWorld_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  double worldToLocal_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// The implicit surfaces join the program: the factory learns the class, the curves
// their source keys, and the implicit-surface words are bound. Quit undoes it.
void StartImplicitObjects();
void QuitImplicitObjects();
