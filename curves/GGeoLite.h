#pragma once
// The light object: the scene object of a local light. The user moves, turns and
// hides it like any object and the light takes its place from it; it draws the
// light's symbol (a circle with rays for a point light, an arrow for a directional
// one). The light lives in the light group, the object in the object tree; each
// holds the other.
//
// Record (documents): the point record, then the light's reference id (long). On
// the clipboard (mode 1) the light's whole record follows instead, and the paste
// makes a light of its own for the object.
// Before 0x2007 an old variable set follows the point and is dropped; 0x1000 and
// older hold no light reference.

#include <cstdint>

#include "curves/CPoints.h"

class CGLocLit;

inline constexpr TypeTag kTagLightObject = MakeTag("OLGT");
inline constexpr int32_t kLightObjectVarSetBefore = 0x2007;
inline constexpr int32_t kLightObjectNoRefUpTo = 0x1000;

class GGeoLite : public CPoints {
 public:
  TypeTag GetTag() const override { return kTagLightObject; }
  void Init() override { InitLightObject(nullptr, nullptr); }
  void Delete() override;
  CObject* Clone() const override;
  void SetCaption(const char* text) override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  void Attach(TNode* parent, int32_t position) override;
  void Detach(TNode** oldParent, int32_t* index) override;
  void ResolveRefs() override;
  void SelectObj(int32_t mode) override;
  void SetObjOpen(int32_t) override { open = 0; }
  void SetLocalMatrix(const double* m) override;
  int32_t ProjectBoundsToScreen(const double* m, const RdrProjection& projection, int32_t* rect,
                                int32_t* flags) override;
  void SyncLocalFromView() override;
  void ApplyDeltaChange(const double* delta, int32_t flags) override;
  void DrawGeometry() override;

  virtual void InitLightObject(TNode* parent, const double* point);
  virtual void SetLightObjectMatrix(const double* m);
  virtual int32_t GetSymbolKind() const { return symbolKind; }
  virtual bool IsPointOrSpot() const { return symbolKind == 3 || symbolKind == 4; }

  CGLocLit* Light() const;
  // Pairs the object with the light (both ways); null unpairs the object only.
  void Pair(CGLocLit* light);

  // The light's reference id as read, until bound.
  uint32_t lightRef = 0;
  int32_t bound = 0;
  // 0 not known yet, 1 other light, 2 not drawn, 3 point light, 4 spot light.
  int32_t symbolKind = 0;

 private:
  // Mode 1: a new local light in the light group reads the record that follows.
  int32_t ReadClipboardLight();

  CGLocLit* light_ = nullptr;
  ObjectId lightId_ = 0;
};

// The light objects join the program: the local lights learn to find and make
// them. Quit forgets it again.
void StartLightObjects();
void QuitLightObjects();
