#pragma once
// The texture-map preview: an element bound to an MMAP shared variable (a texture
// kind and a texture file name) that binds the named texture map. Previews and the
// texture chooser come from the catalog manager; without one the element binds the
// texture, shows no preview and keeps its kind and name.
#include <cstdint>

#include "ui/EControl.h"

inline constexpr TypeTag kTagETexMap = MakeTag("EMAP");
inline constexpr int32_t kTexMapNameSize = 256;

class ETexMap : public EEnclos {
 public:
  TypeTag GetTag() const override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void ShowVariable() override;

  // The kind; the file name into name (kTexMapNameSize bytes); answers the bound texture.
  virtual int32_t GetTextureMap(int32_t* kind, char* name);
  // Binds the named texture unless name and kind are those held now.
  virtual void SetTextureMap(const char* name, int32_t kind);

  int32_t kind = 0;
  char fileName[kTexMapNameSize] = {};
  int32_t bound = 0;
};
