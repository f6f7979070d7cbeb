#pragma once
// The two curve selection sets through which a user picks profiles (set 0) and
// paths (set 1) one curve at a time, for the sweep, skin and offset words. They
// belong to the running program, not to a document, and hold curves by registry id
// so that a curve deleted meanwhile simply drops out.

#include <cstdint>
#include <vector>

class CCurve;

// Pick modes.
inline constexpr int32_t kPickProfiles = 0;
inline constexpr int32_t kPickPaths = 1;
inline constexpr int32_t kPickTest = 2;
inline constexpr int32_t kPickTestPassed = 3;
// Error (class 13) of a test pick on a curve that is no lone profile.
inline constexpr int32_t kCurveSetErrNotProfile = 43;

// Empties both sets and forgets the last repeat.
void InitCurveSelect();
// The pick rule for one curve under the mode.
void AddCurveToSelectSet(int32_t mode, CCurve* curve);
// Hands the set (non-zero: paths) over in set order; the set is then missing until
// the next pick or InitCurveSelect. False when it was missing.
bool TakeCurveSelectSet(int32_t set, std::vector<CCurve*>* curves);
// Curves in set 0 or 1; 0 for any other set or a missing one.
int32_t CurveSelectCount(int32_t set);
// The index of the curve the last pick found already in a set, when that pick ran
// in `mode`; else -1.
int32_t CurveSelectRepeat(int32_t mode);
int32_t CurveSelectMode();
// Every shown curve whose screen rectangle lies wholly inside the rectangle (two
// corners in window pixels, either order) joins the selection and the set under
// the pick rule of `mode`.
void SelectCurvesInRect(const int32_t* corners, int32_t mode);

// The words "InitCurveSelect", "SelectCurve", "SelectCurveRect",
// "GetSelectCurveCount" and "CurveSelectRepeat", and the sets handed to the offset
// words.
void InstallCurveSelectWords();
void RemoveCurveSelectWords();
