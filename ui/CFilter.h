#pragma once
// List filters: which dictionary fields a property sheet generates. Mode 1000 hides
// the fixed placement attributes of kind 15 and the disabled ones, mode 2000 lets
// only the filter's own key through, any other mode everything.
#include <cstdint>

#include "core/CObject.h"

class DDNode;

inline constexpr TypeTag kTagCFilter = MakeTag("CFTR");
inline constexpr TypeTag kTagCHierFilter = MakeTag("CHLF");
inline constexpr int32_t kFilterObjectFields = 1000;
inline constexpr int32_t kFilterOneKey = 2000;

class CFilter : public CObject {
 public:
  TypeTag GetTag() const override;
  CObject* Clone() const override;
  void Init() override;
  virtual int32_t GetFilterMode() const;
  virtual void SetFilterMode(int32_t mode);
  virtual void GetFilterKey(int32_t* key) const;
  virtual void SetFilterKey(const int32_t* key);
  // 1 when the object's attribute of the key {kind, id} is shown, else 0.
  virtual int32_t FilterAccepts(const DDNode* object, const int32_t* key) const;

  int32_t mode = -1;
  int32_t key[2] = {0, 0};
};

// The score's object-type filter: the mode's high 16 bits choose the objects (0 those
// with tracks, 1 all, 2 curves, 3 surfaces, 4 lights, 5 materials, 6 view geometry,
// 7 objects on the chosen layer), the low 16 bits the attributes shown under them.
class CHierFilter : public CFilter {
 public:
  TypeTag GetTag() const override;
  CObject* Clone() const override;
  void Init() override;
  // -1 while nothing is available.
  int32_t GetFilterMode() const override;
  void SetFilterMode(int32_t mode) override;
  // The key may be null: the object alone decides then.
  int32_t FilterAccepts(const DDNode* object, const int32_t* key) const override;

  int32_t availability = 6;
};

// The score's filter as it starts: availability 6, mode 0.
void InitScoreTypeFilter(CHierFilter* filter);
