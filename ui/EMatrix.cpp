/*
 * Shows a rotation as a wire model inside a ball and lets the mouse turn it. A bound matrix is
 * split on arrival: orientation holds the bare rotation that is drawn and dragged, while
 * variableMatrix keeps the row scales and the translation. Each drag step turns orientation,
 * redraws the lines by XOR, then joins both parts again and writes the result to the variable. The
 * drag state is one record shared by all these controls, so a drag must be ended before another
 * can begin.
 */
#include "ui/EMatrix.h"

#include <cmath>
#include <cstring>

#include "app/EPanel.h"
#include "app/Item.h"
#include "core/GlobVars.h"
#include "core/LnkTmplt.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Rotation.h"
#include "platform/korvath/Vect.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"

namespace {

// A part is drawn as pen strokes: a point with line false lifts the pen and moves it, one with
// line true draws from the last position.
struct ModelPoint {
  bool line;  // line to, else move to
  double x, y, z;
};
// One flat face of a model. Only the sign of the transformed normal's z is used, so the normal
// need not have length 1; count tells how many of the 15 places are filled.
struct ModelPart {
  double normal[3];
  int32_t count;
  ModelPoint points[15];
};

constexpr bool M = false, L = true;

// Each face holds a square outline, then strokes forming the letter of its axis and a plus or
// minus sign: 5 + 4 + 4 = 13 points for +X. The squares reach 0.45 on planes at 0.5, so
// neighbouring faces share no edge; under XOR, a line drawn twice would vanish.
constexpr ModelPart kCube[6] = {
    {{1, 0, 0}, 13, {{M, 0.5, 0.45, 0.45}, {L, 0.5, 0.45, -0.45}, {L, 0.5, -0.45, -0.45}, {L, 0.5, -0.45, 0.45},
                     {L, 0.5, 0.45, 0.45}, {M, 0.5, 0.3, 0.3}, {L, 0.5, -0.3, -0.3}, {M, 0.5, -0.3, 0.3},
                     {L, 0.5, 0.3, -0.3}, {M, 0.5, 0, 0.3}, {L, 0.5, 0, 0.15}, {M, 0.5, 0.075, 0.225},
                     {L, 0.5, -0.075, 0.225}}},
    {{-1, 0, 0}, 11, {{M, -0.5, 0.45, 0.45}, {L, -0.5, 0.45, -0.45}, {L, -0.5, -0.45, -0.45},
                      {L, -0.5, -0.45, 0.45}, {L, -0.5, 0.45, 0.45}, {M, -0.5, 0.3, 0.3}, {L, -0.5, -0.3, -0.3},
                      {M, -0.5, -0.3, 0.3}, {L, -0.5, 0.3, -0.3}, {M, -0.5, 0, -0.3}, {L, -0.5, 0, -0.15}}},
    {{0, 1, 0}, 14, {{M, 0.45, 0.5, 0.45}, {L, 0.45, 0.5, -0.45}, {L, -0.45, 0.5, -0.45}, {L, -0.45, 0.5, 0.45},
                     {L, 0.45, 0.5, 0.45}, {M, 0.3, 0.5, -0.3}, {L, 0, 0.5, 0}, {L, 0, 0.5, 0.3},
                     {M, -0.3, 0.5, -0.3}, {L, 0, 0.5, 0}, {M, -0.3, 0.5, 0}, {L, -0.15, 0.5, 0},
                     {M, -0.225, 0.5, -0.075}, {L, -0.225, 0.5, 0.075}}},
    {{0, -1, 0}, 12, {{M, 0.45, -0.5, 0.45}, {L, 0.45, -0.5, -0.45}, {L, -0.45, -0.5, -0.45},
                      {L, -0.45, -0.5, 0.45}, {L, 0.45, -0.5, 0.45}, {M, 0.3, -0.5, -0.3}, {L, 0, -0.5, 0},
                      {L, 0, -0.5, 0.3}, {M, -0.3, -0.5, -0.3}, {L, 0, -0.5, 0}, {M, 0.3, -0.5, 0},
                      {L, 0.15, -0.5, 0}}},
    {{0, 0, 1}, 13, {{M, 0.45, 0.45, 0.5}, {L, -0.45, 0.45, 0.5}, {L, -0.45, -0.45, 0.5}, {L, 0.45, -0.45, 0.5},
                     {L, 0.45, 0.45, 0.5}, {M, -0.3, 0.3, 0.5}, {L, 0.3, 0.3, 0.5}, {L, -0.3, -0.3, 0.5},
                     {L, 0.3, -0.3, 0.5}, {M, -0.3, 0, 0.5}, {L, -0.15, 0, 0.5}, {M, -0.225, 0.075, 0.5},
                     {L, -0.225, -0.075, 0.5}}},
    {{0, 0, -1}, 11, {{M, 0.45, 0.45, -0.5}, {L, -0.45, 0.45, -0.5}, {L, -0.45, -0.45, -0.5},
                      {L, 0.45, -0.45, -0.5}, {L, 0.45, 0.45, -0.5}, {M, 0.3, 0.3, -0.5}, {L, -0.3, 0.3, -0.5},
                      {L, 0.3, -0.3, -0.5}, {L, -0.3, -0.3, -0.5}, {M, 0.3, 0, -0.5}, {L, 0.15, 0, -0.5}}},
};

// A square at z = 0.95 and four triangles narrowing toward z = 0.25 near the axis. As with the
// cube, the faces are kept slightly apart so that no edge is drawn twice.
constexpr ModelPart kPointer[5] = {
    {{0, 0, 1}, 5, {{M, 0.12, 0.12, 0.95}, {L, -0.12, 0.12, 0.95}, {L, -0.12, -0.12, 0.95}, {L, 0.12, -0.12, 0.95},
                    {L, 0.12, 0.12, 0.95}}},
    {{0, 0.92, -0.12}, 4, {{M, 0.12, 0.15, 0.92}, {L, 0, 0.03, 0.25}, {L, -0.12, 0.15, 0.92}, {L, 0.12, 0.15, 0.92}}},
    {{-0.92, 0, -0.12}, 4, {{M, -0.15, 0.12, 0.92}, {L, -0.03, 0, 0.25}, {L, -0.15, -0.12, 0.92},
                            {L, -0.15, 0.12, 0.92}}},
    {{0, -0.92, -0.12}, 4, {{M, -0.12, -0.15, 0.92}, {L, 0, -0.03, 0.25}, {L, 0.12, -0.15, 0.92},
                            {L, -0.12, -0.15, 0.92}}},
    {{0.92, 0, -0.12}, 4, {{M, 0.15, -0.12, 0.92}, {L, 0.03, 0, 0.25}, {L, 0.15, 0.12, 0.92}, {L, 0.15, -0.12, 0.92}}},
};

// One rotation drag at a time.
struct DragState {
  bool dragging = false;
  int32_t point[2] = {};
  double drawn[16] = {};
  double half = 1;
  double vector[3] = {0, 0, 1};
};
DragState gDrag;

// The unit vector from the ball's centre toward the point (x, y) on its face.
void BallVector(double half, int32_t x, int32_t y, double* out) {
  const double u = (x - half) / half, w = (y - half) / half;
  const double v[3] = {u, w, 1 - std::sqrt(u * u + w * w)};
  VectNormalize(3, v, 1.0, out);
}

// Taken from the width alone, so the model and the drag both count on a square client area.
double HalfSize(HWND window) {
  RECT c{};
  GetClientRect(window, &c);
  return c.right / 2.0;
}

// The orientation through the ball: scaled by (s, -s, -s), moved by (s, s, 0).
void ScreenMatrix(const double* matrix, double half, double* out) {
  const double scale[3] = {half, -half, -half}, move[3] = {half, half, 0};
  MatScale(4, matrix, scale, out);
  MatTranslate(4, out, move, out);
}

}  // namespace

bool IsMatrixDragging() { return gDrag.dragging; }

// Applies the same facing test as DrawMatrixModel and returns part numbers counted from 1. For an
// unrotated cube only the +Z face passes, so parts[0] is 5 and the result is 1; side faces with z
// = 0 do not count as visible. Parts beyond capacity are dropped and not counted.
int32_t VisibleModelParts(const double* matrix, bool cube, int32_t* parts, int32_t capacity) {
  const ModelPart* model = cube ? kCube : kPointer;
  const int32_t count = cube ? 6 : 5;
  double screen[16];
  ScreenMatrix(matrix, 1.0, screen);
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i) {
    double normal[3];
    VectXformVect(3, model[i].normal, screen, normal);
    if (normal[2] < 0 && n < capacity) parts[n++] = i + 1;
  }
  return n;
}

TypeTag EMatrix::GetTag() const { return kTagEMatrix; }

void EMatrix::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow*, EWindow* previous) {
  // Both matrices start as identity, so a control without a variable still has a valid rotation to
  // draw and unit scales to compose with.
  MatIdent(4, orientation);
  MatIdent(4, variableMatrix);
  cube = 1;
  background = EnclosBackgroundFor(parentInstance);
  char name[kLinkNameSize] = "";
  GetInterpName(item, name);
  if (!BuildPaintedControl(this, item, parentInstance, previous, 0, name, WS_CHILD | WS_CLIPSIBLINGS)) return;
  if (const Item* it = AsItem(item); it != nullptr && it->subscription >= 0) ShowVariable();
}

void EMatrix::Delete() {
  // The drag record outlives the control. Left set, it would keep every matrix control from
  // starting a new drag; the capture test makes sure the drag belongs to this window.
  if (gDrag.dragging && window != 0 && GetCapture() == window) {
    ReleaseCapture();
    gDrag.dragging = false;
  }
  EEnclos::Delete();
}

// Nonzero shows the cube, 0 the pointer. The whole window is erased and repainted, as the old
// model's lines cannot be removed by XOR once the flag has changed.
void EMatrix::SetMatrixCubeFlag(int32_t flag) {
  cube = flag;
  if (window != 0) InvalidateRect(window, nullptr, TRUE);
}

// Takes the matrix apart into three angles and builds it anew. Three angles can only describe a
// rotation, so the rounding errors that pile up over many small drag turns are not carried on.
void EMatrix::OrthonormalizeOrientation() {
  double angles[3] = {};
  MatToEulerAngles(orientation, 0, 1, 2, angles);
  const uint8_t order[3] = {0, 1, 2};
  MatFromEuler(orientation, order, angles, nullptr, nullptr);
}

void EMatrix::SetMatrixFromVariable(const double* matrix) {
  std::memcpy(orientation, matrix, sizeof orientation);
  // This copy stays untouched by the normalizing below, because ComposeMatrix needs its row
  // lengths and translation later.
  std::memcpy(variableMatrix, matrix, sizeof variableMatrix);
  // The rotation alone, without the rows' scales and the translation.
  for (int32_t row = 0; row < 3; ++row) {
    // A row (0, 2, 0) becomes (0, 1, 0), and the factor 2 survives in variableMatrix. A row of
    // zero or non-finite length is left alone, which avoids dividing by it.
    const double length = VectMag(3, orientation + 4 * row);
    if (length > 0 && std::isfinite(length)) VectScale(3, orientation + 4 * row, 1 / length, orientation + 4 * row);
  }
  orientation[12] = orientation[13] = orientation[14] = 0;
  orientation[3] = orientation[7] = orientation[11] = 0;
  orientation[15] = 1;
  OrthonormalizeOrientation();
  if (window != 0) InvalidateRect(window, nullptr, TRUE);
  ReportChildChanged(this);
}

// The scales and the translation must be read first, since the product overwrites variableMatrix.
// If its first row had length 2 and its translation was (5, 0, 0), the new first row is twice that
// of orientation and the 5 is put back at index 12.
void EMatrix::ComposeMatrix(double* destination) {
  const double scales[3] = {VectMag(3, variableMatrix), VectMag(3, variableMatrix + 4), VectMag(3, variableMatrix + 8)};
  const double move[3] = {variableMatrix[12], variableMatrix[13], variableMatrix[14]};
  // Each row keeps its length: the scales go before the rotation.
  MatPreScale(4, orientation, scales, variableMatrix);
  variableMatrix[12] = move[0];
  variableMatrix[13] = move[1];
  variableMatrix[14] = move[2];
  std::memcpy(destination, variableMatrix, sizeof variableMatrix);
}

// Does nothing when the control has no item or no matrix variable; the turned orientation then
// lives in the control alone.
void EMatrix::CommitMatrix() {
  if (AsItem(tmplt) == nullptr) return;
  if (auto* variable = static_cast<double*>(ControlVariable(this, MakeTag("MATX")))) {
    ComposeMatrix(variable);
    NotifyOtherSubscribers(this);
    ReportChildChanged(this);
  }
}

void EMatrix::ShowVariable() {
  if (const auto* variable = static_cast<const double*>(ControlVariable(this, MakeTag("MATX"))))
    SetMatrixFromVariable(variable);
}

// XOR with a white pen inverts the pixels, so a second call with the same matrix, flag and window
// size restores what was there. The caller's pen and drawing mode are put back at the end.
void EMatrix::DrawMatrixModel(HDC dc, const double* matrix) {
  if (window == 0) return;
  double screen[16];
  ScreenMatrix(matrix, HalfSize(window), screen);
  const ModelPart* model = cube ? kCube : kPointer;
  const int32_t count = cube ? 6 : 5;
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(WHITE_PEN));
  const int32_t oldRop = SetROP2(dc, R2_XORPEN);
  for (int32_t i = 0; i < count; ++i) {
    double normal[3];
    VectXformVect(3, model[i].normal, screen, normal);
    // Written as a negated test so that a NaN normal is skipped as well.
    if (!(normal[2] < 0)) continue;
    for (int32_t k = 0; k < model[i].count; ++k) {
      const ModelPoint& p = model[i].points[k];
      const double at[3] = {p.x, p.y, p.z};
      double out[3];
      VectXform(3, at, screen, out);
      const auto x = static_cast<int16_t>(out[0]), y = static_cast<int16_t>(out[1]);
      if (p.line) LineTo(dc, x, y);
      else MoveToEx(dc, x, y, nullptr);
    }
  }
  SetROP2(dc, oldRop);
  SelectObject(dc, oldPen);
}

void EMatrix::DrawUnderlay(HDC dc) {
  if (window == 0) return;
  RECT c{};
  GetClientRect(window, &c);
  RECT r{c.left + 1, c.top + 1, c.right - 1, c.bottom - 1};
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  // The filled disc has to come before the model, whose lines invert whatever lies beneath. The
  // empty brush selected afterwards keeps the inner circle from painting over the model.
  HGDIOBJ oldBrush = SelectObject(dc, GetSysColorBrush(COLOR_WINDOW));
  Ellipse(dc, r.left, r.top, r.right, r.bottom);
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  DrawMatrixModel(dc, orientation);
  if (!cube) {
    const int32_t h = (r.bottom - r.top) / 2;
    // d is negative, so subtracting it moves the edges inward. For a client area of 100, r runs
    // from 1 to 99, h is 49 and d is 12 - 49 = -37, which puts the inner circle between 38 and 62.
    const int32_t d = h / 4 - h;  // shrinks by three quarters of the half height
    Ellipse(dc, r.left - d, r.top - d, r.right + d, r.bottom + d);
  }
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
}

LRESULT EMatrix::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND && window != 0) {
    const bool inPanel = parent != nullptr && ObjectDerivesFrom(parent, kTagEPanel);
    FillControlClient(this, static_cast<HDC>(wParam),
                      inPanel ? GetSysColorBrush(COLOR_BTNFACE) : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    return 1;
  }
  if (GetEditUI() || window == 0) return EEnclos::HandleMessage(message, wParam, lParam);
  // The coordinates are read as signed because a captured mouse can be left of or above the
  // window; such positions are clamped to 0.
  const auto rx = static_cast<int16_t>(lParam & 0xFFFF), ry = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
  const int32_t x = rx < 0 ? 0 : rx, y = ry < 0 ? 0 : ry;
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      if (HDC dc = BeginPaint(window, &paint)) DrawUnderlay(dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      KeptObject<EMatrix> self = this;
      if (const Item* it = AsItem(tmplt); it != nullptr && it->subscription >= 0) {
        // Picks up the variable's present value before the turn starts. UpdateWindow paints it at
        // once, so the lines on the screen match the orientation copied into gDrag.drawn below.
        ShowVariable();
        UpdateWindow(window);
      }
      if (self.Get() == nullptr) return 0;
      if (!gDrag.dragging) {
        SetCapture(window);
        gDrag.dragging = true;
        gDrag.point[0] = x;
        gDrag.point[1] = y;
        std::memcpy(gDrag.drawn, orientation, sizeof orientation);
        gDrag.half = HalfSize(window);
        BallVector(gDrag.half, x, y, gDrag.vector);
      }
      return EEnclos::HandleMessage(message, wParam, lParam);
    }
    case WM_MOUSEMOVE:
      // Windows can send this message without any movement, so an unchanged point is ignored.
      if (gDrag.dragging && GetCapture() == window && (x != gDrag.point[0] || y != gDrag.point[1])) {
        gDrag.point[0] = x;
        gDrag.point[1] = y;
        double v[3], axis[3];
        BallVector(gDrag.half, x, y, v);
        VectCross(v, gDrag.vector, axis);
        // For unit vectors the cross product's length is the sine of the angle between them: from
        // (0, 0, 1) to (0.6, 0, 0.8) it is 0.6, about 0.64 radians. Below the threshold there is
        // no usable axis; gDrag.vector then keeps its value, so tiny movements add up until they
        // count.
        const double m = VectMag(3, axis);
        if (m > 0.000001) {
          VectScale(3, axis, 1 / m, axis);
          // Rounding can lift the length slightly above 1, where asin would give NaN.
          double angle = std::asin(std::fmin(m, 1.0));
          if (VectDot(3, v, gDrag.vector) < 0) angle += 1.5707963267948966;
          double turn[16], turned[16];
          AxisRotatetoMat(axis, angle, turn);
          MatMul4(orientation, turn, turned);
          std::memcpy(orientation, turned, sizeof orientation);
          OrthonormalizeOrientation();
          if (HDC dc = GetDC(window)) {
            // The first call draws the new lines and the second erases the old ones, without
            // repainting the ball. Only then may drawn take the new orientation.
            DrawMatrixModel(dc, orientation);
            DrawMatrixModel(dc, gDrag.drawn);
            ReleaseDC(window, dc);
          }
          std::memcpy(gDrag.drawn, orientation, sizeof orientation);
          VectCopy(3, v, gDrag.vector);
          CommitMatrix();
        }
      }
      return EEnclos::HandleMessage(message, wParam, lParam);
    case WM_LBUTTONUP: {
      // The inherited handling runs first and may leave the control deleted, so the object is
      // tested before its window is used. A release without a drag stops here too, with nothing to
      // report.
      KeptObject<EMatrix> self = this;
      EEnclos::HandleMessage(message, wParam, lParam);
      if (self.Get() == nullptr || !gDrag.dragging) return 0;
      if (GetCapture() == window) ReleaseCapture();
      gDrag.dragging = false;
      ReportChildChanged(this);
      return 0;
    }
    default:
      return EEnclos::HandleMessage(message, wParam, lParam);
  }
}
