#include "ui/ETexMap.h"

#include <cstdio>
#include <cstring>

#include "app/EPanel.h"
#include "app/Item.h"
#include "core/GlobVars.h"
#include "core/LnkTmplt.h"
#include "platform/korvath/TextureMaps.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"

TypeTag ETexMap::GetTag() const { return kTagETexMap; }

void ETexMap::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow*, EWindow* previous) {
  kind = 0;
  fileName[0] = 0;
  bound = 0;
  background = EnclosBackgroundFor(parentInstance);
  char name[kLinkNameSize] = "";
  GetInterpName(item, name);
  if (!BuildPaintedControl(this, item, parentInstance, previous, 0, name, WS_CHILD | WS_CLIPSIBLINGS)) return;
  if (const Item* it = AsItem(item); it != nullptr && it->subscription >= 0) ShowVariable();
}

int32_t ETexMap::GetTextureMap(int32_t* outKind, char* name) {
  if (outKind != nullptr) *outKind = kind;
  if (name != nullptr) std::snprintf(name, kTexMapNameSize, "%s", fileName);
  return bound;
}

void ETexMap::SetTextureMap(const char* name, int32_t newKind) {
  if (name == nullptr) name = "";
  if (newKind == kind && std::strncmp(name, fileName, kTexMapNameSize) == 0) return;
  bound = BindTextureMap(name);
  // Kind and name are kept with a preview, which only the catalog manager makes.
}

void ETexMap::ShowVariable() {
  // An MMAP variable: a 32-bit kind, then the file name.
  if (const auto* data = static_cast<const char*>(ControlVariable(this, MakeTag("MMAP")))) {
    int32_t newKind = 0;
    std::memcpy(&newKind, data, sizeof newKind);
    // Read up to its end only: the variable holds no more than the name.
    char name[kTexMapNameSize] = "";
    for (int32_t i = 0; i < kTexMapNameSize - 1 && data[sizeof newKind + i] != 0; ++i) name[i] = data[sizeof newKind + i];
    SetTextureMap(name, newKind);
  }
  EControl::ShowVariable();
}

LRESULT ETexMap::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PALETTECHANGED && window != 0) {
    InvalidateRect(window, nullptr, FALSE);
    return 0;
  }
  return EEnclos::HandleMessage(message, wParam, lParam);
}
