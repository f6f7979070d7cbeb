#pragma once
// The script constants of the render styles and renderer kinds, in the order the
// registrar binds them (their values are those of platform/glimra/Renderer.h).

#include <cstdint>

#include "platform/glimra/Renderer.h"

struct RenderConstant {
  const char* name;
  int32_t value;
};

inline constexpr RenderConstant kRenderConstants[] = {
    {"OVERLAYRENDER", OVERLAYRENDER},
    {"HILITERENDER", HILITERENDER},
    {"WIRERENDER", WIRERENDER},
    {"HIDDENRENDER", HIDDENRENDER},
    {"SHADEDRENDER", SHADEDRENDER},
    {"GOURAUDSHADE", GOURAUDSHADE},
    {"PHONGSHADE", PHONGSHADE},
    {"RSTYLE_WIRE", RSTYLE_WIRE},
    {"RSTYLE_HIDDEN", RSTYLE_HIDDEN},
    {"RSTYLE_SHADE", RSTYLE_SHADE},
    {"RSTYLE_SHADEFRAME", RSTYLE_SHADEFRAME},
    {"RSTYLE_SMOOTH", RSTYLE_SMOOTH},
    {"RSTYLE_SHADER", RSTYLE_SHADER},
    {"RSTYLE_BBOX", RSTYLE_BBOX},
    {"RSTYLE_FASTWIRE", RSTYLE_FASTWIRE},
    {"RSTYLE_POINT", RSTYLE_POINT},
    {"BUILTIN_INTERACTIVE_RENDERER", BUILTIN_INTERACTIVE_RENDERER},
    {"PLUG_IN_INTERACTIVE_RENDERER", PLUG_IN_INTERACTIVE_RENDERER},
    {"BUILTIN_FINAL_RENDERER", BUILTIN_FINAL_RENDERER},
};
