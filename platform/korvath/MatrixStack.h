#pragma once
// The matrix stack used while drawing and writing geometry. The top is the current
// matrix; it starts as the identity. MsTranslate, MsScale, MsRotate* and MsPreMult
// put their transform first (T x top), so they act in the coordinates of what is
// drawn next, as a child's local matrix does; MsPostMult puts it last.

#include <cstdint>

inline constexpr int32_t kMsDepth = 64;

// Pushes a copy of the top. Answers 0, or non-zero (class 1, bad size) when full.
int32_t MsPush();
// Pops the top; popping the last entry resets it to the identity and answers non-zero.
int32_t MsPop();
void MsGet(double* out);       // copies the top
void MsSet(const double* m);   // replaces the top
void MsClear();                // one entry, the identity
void MsTranslate(double x, double y, double z);
void MsScale(double x, double y, double z);
void MsRotateX(double angle);
void MsRotateY(double angle);
void MsRotateZ(double angle);
void MsPreMult(const double* m);   // top := m x top
void MsPostMult(const double* m);  // top := top x m
void MsTransVect(const double* in, double* out);  // (x, y, z, 1) x top, three reals
const double* MsCurMatrix();
int32_t MsDepth();  // entries on the stack, at least 1
