#pragma once
// Applying trim curves to the surfaces they lie on and taking them off again. An
// applied trim is hidden and cuts its owner; the loops of one owner are checked
// (each closed, none crossing itself or another on its patch) and arranged so that
// the side the user picked is the side kept.

#include <cstdint>
#include <vector>

class CGObj;
class CTrimCurve;

// Model errors of applying trims.
inline constexpr int32_t kTrimErrSelfCrossing = 15;
inline constexpr int32_t kTrimErrNotClosed = 16;
inline constexpr int32_t kTrimErrLoopsCross = 17;
inline constexpr int32_t kTrimErrArrangement = 18;
// Undo texts of applying trims and of one trim switched on.
inline constexpr int16_t kUndoTextTrimApply = 637;
inline constexpr int16_t kUndoTextTrimSwitch = 629;
// Object flag of an applied trim: its Delete leaves it alone.
inline constexpr int32_t kObjTrimApplied = 0x1;

int32_t CountActiveTrims(CGObj* owner);
// The undo step of a trim just switched on: undo switches it off again (as it was
// before, visible), redo on; joined to the open block.
void RecordTrimStateUndo(CTrimCurve* trim);
// Applies the listed trims to each picked surface in turn; `pickUV` holds one (u, v)
// pair per picked object, where it was picked. The list keeps what the last surface
// left of it.
void ApplyTrims(CGObj* const* picked, const double* pickUV, int32_t pickedCount, std::vector<CTrimCurve*>* list);
// Takes the trims off their owners; stops at a trim without an owner.
void RemoveTrims(const std::vector<CTrimCurve*>& list);

// The owner is going: its trims no longer act on it nor are kept for it, so they go
// with it.
void DropAllTrims(CGObj* owner);

// The words "TrimSurface" and "UntrimSurface".
void InstallTrimWords();
void RemoveTrimWords();
