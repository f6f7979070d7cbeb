#pragma once
// The bevel: an extrusion whose front and back edges are bevelled. At a bevelled
// end the wall passes, over the depth along the path, between the profile and a
// copy of it offset in its plane by the inset, as a straight chamfer (hard) or
// rounded. Profile, straight path and holes are held as by the sweep; the grid of
// each comes from MakeBevelPatches.

#include <cstdint>

#include "surfaces/generated/CSweep.h"

inline constexpr TypeTag kTagBevel = MakeTag("BEVL");
// Attribute keys (kind 15).
inline constexpr int32_t kBevelAttrFront = 7169;
inline constexpr int32_t kBevelAttrBack = 7170;
inline constexpr int32_t kBevelAttrHard = 7171;
inline constexpr int32_t kBevelAttrInset = 7172;
inline constexpr int32_t kBevelAttrDepth = 7173;

class CBevel : public CSweep {
 public:
  CBevel() = default;
  CBevel(const CBevel& source);
  CBevel& operator=(const CBevel&) = delete;

  TypeTag GetTag() const override { return kTagBevel; }
  void Init() override { InitBevel(nullptr, 0, 1, 1, 1, 0.1, 0.1); }
  CObject* Clone() const override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  DDNode* GetClassDictEntry() const override { return classDictEntry; }
  int32_t SetClassDictEntry(DDNode* entry) override;
  int32_t GetDictFieldCount() const override { return dictFieldCount; }
  int32_t SetDictFieldCount(int32_t count) override;
  int32_t GetAttribute(const int32_t* key, void* out, int32_t qualifier) override;
  int32_t SetAttribute(const int32_t* key, const void* value, int32_t qualifier) override;
  void Rebuild() override;

  void InitBevel(TNode* parent, int32_t holeCount, int32_t frontOn, int32_t backOn, int32_t hardOn, double insetSize,
                 double depthSize);

  double inset = 0.1;
  double depth = 0.1;
  int32_t front = 1;
  int32_t back = 1;
  int32_t hard = 1;

  static DDNode* classDictEntry;
  static int32_t dictFieldCount;
};

CBevel* AsBevel(CObject* object);
