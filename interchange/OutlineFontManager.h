#pragma once
// The glue to the outside outline-font manager ("ATM") that outlines Type 1 fonts.
// No such manager exists on this system: opening it always fails, so 3D text uses
// TrueType outlines only, and an outline request answers as for a manager that was
// never opened.

#include <cstdint>

// One point of an outline: x and y as 16.16 fixed values.
struct AtmFixedPoint {
  int32_t x;
  int32_t y;
};
// Each callback answers non-zero to go on.
using AtmPointProc = int32_t (*)(const AtmFixedPoint* point, void* user);
using AtmCurveProc = int32_t (*)(const AtmFixedPoint* c1, const AtmFixedPoint* c2, const AtmFixedPoint* end, void* user);
using AtmCloseProc = int32_t (*)(void* user);

// Results of GetATMOutline.
inline constexpr int32_t kAtmOutlineDone = 0;
inline constexpr int32_t kAtmNeverOpened = -6;
inline constexpr int32_t kAtmEntryMissing = -5;
inline constexpr int32_t kAtmBufferBusy = -227;
inline constexpr int32_t kAtmNoBuffer = -4;
inline constexpr int32_t kAtmCallbackStopped = -8;

// 1 when the manager was opened; 0 here, and the entry table stays empty.
int32_t OpenATM();
// The manager's version; 0 while its entry point is missing.
int32_t GetATMVersion();
// The outline of a character through the four callbacks (see the results above).
int32_t GetATMOutline(void* dc, int32_t character, const int32_t* matrix, AtmPointProc moveTo, AtmPointProc lineTo,
                      AtmCurveProc curveTo, AtmCloseProc closePath, void* user);
// The manager's operations as 3D text reaches them: open, version, outline.
struct OutlineManagerOps {
  int32_t (*open)();
  int32_t (*version)();
  int32_t (*outline)(void* dc, int32_t character, const int32_t* matrix, AtmPointProc moveTo, AtmPointProc lineTo,
                     AtmCurveProc curveTo, AtmCloseProc closePath, void* user);
};
void OpenOutlineManager(OutlineManagerOps* ops);
