/*
 * Keeps one process-wide array of 4x4 matrices and an index to the current one, which every
 * transform call rewrites in place. Callers bracket temporary changes with a push and a pop, and
 * nothing here locks the shared state.
 */
#include "platform/korvath/MatrixStack.h"

#include <array>
#include <cmath>

#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"

namespace {

struct Stack {
  Stack() { MatIdent(4, entries[0].data()); }
  std::array<std::array<double, 16>, kMsDepth> entries;
  int32_t top = 0;
  double* Top() { return entries[static_cast<size_t>(top)].data(); }
};

Stack& State() {
  static Stack stack;
  return stack;
}

}  // namespace

int32_t MsPush() {
  Stack& s = State();
  // With 64 entries the last usable index is 63, so a push there is refused and the current matrix
  // stays as it was.
  if (s.top + 1 >= kMsDepth) {
    ErrRecord record{kSevError, kMemErrBadSize, kMemErrBadSize, 0, nullptr, 0};
    ErrSet(kErrMemory, &record);
    return 1;
  }
  s.entries[static_cast<size_t>(s.top + 1)] = s.entries[static_cast<size_t>(s.top)];
  ++s.top;
  return 0;
}

int32_t MsPop() {
  Stack& s = State();
  if (s.top == 0) {
    MatIdent(4, s.Top());
    return 1;
  }
  --s.top;
  return 0;
}

void MsGet(double* out) { MatCopy(4, State().Top(), out); }

void MsSet(const double* m) { MatCopy(4, m, State().Top()); }

void MsClear() {
  Stack& s = State();
  s.top = 0;
  MatIdent(4, s.Top());
}

void MsTranslate(double x, double y, double z) {
  const double v[3] = {x, y, z};
  MatPreTranslate(4, State().Top(), v, State().Top());
}

// After MsTranslate(1, 0, 0), MsScale(2, 2, 2) takes the point (1, 0, 0) to x = 2 * 1 + 1 = 3.
void MsScale(double x, double y, double z) {
  const double v[3] = {x, y, z};
  MatPreScale(4, State().Top(), v, State().Top());
}

void MsRotateX(double angle) { MatRotateX(angle, State().Top()); }
void MsRotateY(double angle) { MatRotateY(angle, State().Top()); }
void MsRotateZ(double angle) { MatRotateZ(angle, State().Top()); }

void MsPreMult(const double* m) { MatMul4(m, State().Top(), State().Top()); }

void MsPostMult(const double* m) { MatMul4(State().Top(), m, State().Top()); }

void MsTransVect(const double* in, double* out) {
  const double* m = State().Top();
  // Read before any write, so in and out may be the same array.
  const double x = in[0], y = in[1], z = in[2];
  for (int c = 0; c < 3; ++c) out[c] = x * m[c] + y * m[4 + c] + z * m[8 + c] + m[12 + c];
}

// The pointer stays on its entry: after MsPush it no longer names the top.
const double* MsCurMatrix() { return State().Top(); }

int32_t MsDepth() { return State().top + 1; }
