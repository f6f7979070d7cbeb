#pragma once
// The skinning words "MakeSkin" (through the profile set, in pick order) and
// "SkinSelectedSet" (through the selected curves, put in order first). The sources
// leave the document for copies the skin owns; one undo step brings them back.

#include <cstdint>
#include <vector>

class CCurve;
class CSkin;

// Errors (class 13).
inline constexpr int32_t kSkinErrHeldCurve = 57;
inline constexpr int32_t kSkinErrNoCurves = 91;
inline constexpr int32_t kSkinErrOneCurve = 99;
inline constexpr int32_t kSkinErrNotMade = 108;

// A skin through the curves in order (a closed loft returns to the first); null
// when none was made (13/108; the curves stay where they were). With capsOrient, a
// skin between closed ends that would be capped orients its profiles.
CSkin* BuildSkin(const std::vector<CCurve*>& curves, bool closed, bool capsOrient);
// Always 1; failures are reported as errors.
int32_t MakeSkin(int32_t closed);
// 1 when a skin was made.
int32_t SkinSelectedSet(int32_t closed);
// The curves ordered front to back through their planes; a ring is opened at its
// widest gap.
void OrderSkinCurves(std::vector<CCurve*>* curves);
// Reverses curves of the list so that they run the same way.
void OrientSkinCurves(const std::vector<CCurve*>& curves);

void InstallSkinWords();
void RemoveSkinWords();
