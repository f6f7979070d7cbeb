/*
 * Checks the vector, matrix, rotation and solver routines and the matrix stack, mostly by sending
 * known points through a matrix or by multiplying a result back. Matrices are flat arrays stored
 * row by row and points are rows multiplied from the left, so a translation sits in elements 12 to
 * 14 and the leftmost factor acts first. MatRotateX, Y and Z put their turn in front of what the
 * matrix already does, and the MatPostRotate forms put it behind; MatTranslate adds behind,
 * MatPreTranslate in front. The inverses and solvers answer 0 for success, but MatDecompose
 * answers 1. The stack tests share one global stack and clear it first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/korvath/Mat.h"
#include "platform/korvath/MatrixStack.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Rotation.h"
#include "platform/korvath/Vect.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A tolerance of 0 asks for exact equality, which the zero quaternion and zero axis cases use.
void ExpectMatNear(const double* a, const double* b, double tolerance, const char* what) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << what << " element " << i;
}

void ExpectPoint(const double* p, double x, double y, double z, const char* what) {
  EXPECT_NEAR(p[0], x, 1e-12) << what;
  EXPECT_NEAR(p[1], y, 1e-12) << what;
  EXPECT_NEAR(p[2], z, 1e-12) << what;
}

TEST(VectTest, Basics) {
  double a[3] = {1, 2, 3}, b[3] = {4, 6, 3}, out[3];
  VectSub(3, b, a, out);
  ExpectPoint(out, 3, 4, 0, "sub");
  EXPECT_DOUBLE_EQ(VectMag(3, out), 5.0);
  EXPECT_DOUBLE_EQ(VectDist(3, a, b), 5.0);
  EXPECT_DOUBLE_EQ(VectDot(3, a, b), 4 + 12 + 9);
  VectIntrp(3, a, b, 0.5, out);
  ExpectPoint(out, 2.5, 4, 3, "intrp");
  const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  VectCross(x, y, out);
  ExpectPoint(out, 0, 0, 1, "cross");
  EXPECT_NEAR(VectAngle(x, y), kPi / 2, 1e-15);
  const double minusX[3] = {-1, 0, 0};
  EXPECT_NEAR(VectAngle(x, minusX), kPi, 1e-15);
  // A zero vector has no direction; the angle is defined as 0 here, where dividing by the lengths
  // would give NaN.
  EXPECT_EQ(VectAngle(x, (const double[3]){0, 0, 0}), 0.0);

  // Outputs may be inputs.
  VectAdd(3, a, a, a);
  ExpectPoint(a, 2, 4, 6, "aliased add");
  // The vector is (2, 4, 6) by now. The answer is its old length, the root of 4 + 16 + 36 = 56,
  // while the vector itself is brought to the length asked for, 2.
  EXPECT_DOUBLE_EQ(VectNormalize(3, a, 2.0, a), std::sqrt(56.0));
  EXPECT_NEAR(VectMag(3, a), 2.0, 1e-15);
  double zero[3] = {0, 0, 0};
  VectNormalize(3, zero, 1.0, out);
  ExpectPoint(out, 0, 0, 0, "zero stays zero");

  double lo[3] = {5, -1, 2}, hi[3] = {1, 3, 2};
  // Each component is ordered by itself: 5 and 1 change places, -1 and 3 stay, and the equal pair
  // is untouched.
  VectOrder(3, lo, hi);
  ExpectPoint(lo, 1, -1, 2, "order low");
  ExpectPoint(hi, 5, 3, 2, "order high");
}

TEST(VectTest, TransformsArePointTimesMatrix) {
  double m[16];
  MatIdent(4, m);
  const double t[3] = {10, 20, 30};
  MatTranslate(4, m, t, m);
  MatRotateZ(kPi / 2, m);  // rotation first, then the translation
  const double p[3] = {1, 0, 0};
  double out[4];
  // (1, 0, 0) turns to (0, 1, 0) and then moves by (10, 20, 30). In the other order it would land
  // at (-20, 11, 30).
  VectXform(3, p, m, out);
  ExpectPoint(out, 10, 21, 30, "point");
  VectXformVect(3, p, m, out);
  ExpectPoint(out, 0, 1, 0, "direction ignores translation");

  // Homogeneous: a projection that puts z into w.
  double proj[16];
  MatIdent(4, proj);
  // Row 2, column 3: with row vectors this adds z to w, and clearing element 15 removes the
  // constant 1. The point (4, 6, 2) gets w = 2 and is divided to (2, 3, 1).
  proj[11] = 1.0;  // w := z
  proj[15] = 0.0;
  const double q[3] = {4, 6, 2};
  VectXformH(3, q, proj, out);
  ExpectPoint(out, 2, 3, 1, "divided by w");
  const double h[4] = {2, 4, 6, 2};
  // The translation counts as often as the weight says: x is -4 from the turn plus 2 * 10. Unlike
  // VectXformH, nothing is divided here.
  VectXform(4, h, m, out);
  EXPECT_NEAR(out[3], 2.0, 1e-12) << "a 4-component point keeps its weight";
  EXPECT_NEAR(out[0], -4 + 20, 1e-12);
}

TEST(MatTest, InvertRandomWellConditioned) {
  // The fixed seed gives the same matrices on every run, so a failing trial number can be
  // repeated.
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  for (int trial = 0; trial < 200; ++trial) {
    double m[16], inv[16], product[16], ident[16];
    // Diagonally dominant, so well conditioned.
    for (double& v : m) v = d(rng);
    // Elements 0, 5, 10 and 15 are the diagonal. Moving each by 4 away from a value within -1 .. 1
    // leaves its size at 3 or more, and the other three entries of the row add up to 3 at most.
    for (int i = 0; i < 4; ++i) m[i * 5] += 4.0 * (d(rng) < 0 ? -1 : 1);
    ASSERT_EQ(MatInvert(4, m, inv), 0) << trial;
    MatMul(4, m, inv, product);
    MatIdent(4, ident);
    ExpectMatNear(product, ident, 1e-12, "m x inverse");
  }
  // Larger systems take the same road.
  double big[36], bigInv[36], prod[36];
  for (double& v : big) v = d(rng);
  for (int i = 0; i < 6; ++i) big[i * 7] += 6.0;
  ASSERT_EQ(MatInvert(6, big, bigInv), 0);
  MatMul(6, big, bigInv, prod);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) EXPECT_NEAR(prod[i * 6 + j], i == j ? 1.0 : 0.0, 1e-12);
}

TEST(MatTest, SingularMatricesAreRefused) {
  double out[16];
  // The output starts as the identity, so its first element, 1, shows whether a refused inversion
  // wrote anything.
  MatIdent(4, out);
  const double sentinel = out[0];
  double zero[16] = {};
  double rankThree[16];
  MatIdent(4, rankThree);
  rankThree[10] = 0.0;  // flattens z
  // The second row is twice the first.
  double dependent[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 0, 0, 0, 1, 0};
  double scaledDown[16];
  MatIdent(4, scaledDown);
  // The determinant is about 1e-36, so a test against a fixed small determinant would wrongly
  // refuse this matrix; singularity has to be judged against the size of the entries.
  for (double& v : scaledDown) v *= 1e-9;  // tiny but regular: must invert
  for (double* m : {zero, rankThree, dependent}) {
    EXPECT_NE(MatInvert(4, m, out), 0);
    EXPECT_NE(MSMatInvert(m, out), 0);
    EXPECT_EQ(out[0], sentinel) << "out is left alone";
  }
  EXPECT_EQ(MatInvert(4, scaledDown, out), 0);
  EXPECT_NEAR(out[0], 1e9, 1e-3);
}

TEST(MatTest, AffineInverseMatchesGeneral) {
  double m[16];
  const uint8_t order[3] = {0, 1, 2};
  const double angles[3] = {0.3, -1.1, 2.0}, t[3] = {5, -7, 11}, s[3] = {2, 2, 2};
  MatFromEuler(m, order, angles, t, s);
  double a[16], b[16];
  ASSERT_EQ(MSMatInvert(m, a), 0);
  ASSERT_EQ(MatInvert(4, m, b), 0);
  ExpectMatNear(a, b, 1e-12, "affine inverse");
}

TEST(MatTest, RotationSenseAndOrder) {
  struct Case {
    void (*rotate)(double, double*);
    double in[3];
    double out[3];
  } cases[] = {
      {MatRotateX, {0, 1, 0}, {0, 0, 1}},
      {MatRotateY, {0, 0, 1}, {1, 0, 0}},
      {MatRotateZ, {1, 0, 0}, {0, 1, 0}},
      {MatPostRotateX, {0, 1, 0}, {0, 0, 1}},
      {MatPostRotateY, {0, 0, 1}, {1, 0, 0}},
      {MatPostRotateZ, {1, 0, 0}, {0, 1, 0}},
  };
  // Starting from the identity, the plain and the Post forms must agree; these cases fix only the
  // sense of the turn: y to z, z to x, x to y. The order is checked below.
  for (const Case& c : cases) {
    double m[16], p[3];
    MatIdent(4, m);
    c.rotate(kPi / 2, m);
    VectXform(3, c.in, m, p);
    ExpectPoint(p, c.out[0], c.out[1], c.out[2], "quarter turn");
  }
  // Rotating about a centre: translate by -c, post-rotate, translate back.
  double m[16], p[3];
  MatIdent(4, m);
  const double minusC[3] = {-1, -1, 0}, c[3] = {1, 1, 0};
  MatTranslate(4, m, minusC, m);
  MatPostRotateZ(kPi, m);
  MatTranslate(4, m, c, m);
  const double corner[3] = {2, 1, 0};
  // (2, 1) moves to (1, 0), turns to (-1, 0) and moves back to (0, 1).
  VectXform(3, corner, m, p);
  ExpectPoint(p, 0, 1, 0, "half turn about (1, 1)");
  // Pre forms put their transform first.
  MatIdent(4, m);
  const double s[3] = {2, 2, 2}, t[3] = {1, 0, 0};
  MatScale(4, m, s, m);
  MatPreTranslate(4, m, t, m);
  // The origin moves to (1, 0, 0) and is then doubled to 2; scaled first, it would end at 1.
  VectXform(3, (const double[3]){0, 0, 0}, m, p);
  ExpectPoint(p, 2, 0, 0, "translation before the scale is scaled");
}

TEST(MatTest, EulerAnglesRoundTrip) {
  const uint8_t orders[][3] = {{0, 1, 2}, {2, 1, 0}, {1, 0, 2}};
  const double angleSets[][3] = {{0.3, -0.4, 1.2}, {-2.5, 1.0, 0.1}, {0, 0, 0}, {0, 0, 3.0}};
  for (const auto& order : orders)
    for (const auto& angles : angleSets) {
      double m[16], back[3], t[3], s[3];
      const double translation[3] = {1, 2, 3}, scale[3] = {3, 3, 3};
      MatFromEuler(m, order, angles, translation, scale);
      ASSERT_EQ(MatDecompose(m, order, back, t, s), 1);
      // The angles come in the order of the axes; rebuilt, they give the matrix
      // again, and the scale does not disturb them.
      double byAxis[3], rebuilt[16];
      // MatDecompose lists the angles in the order of the turns, but MatFromEuler expects them by
      // axis. For the order {2, 1, 0}, back[0] is the angle about z and belongs in byAxis[2].
      for (int k = 0; k < 3; ++k) byAxis[order[k]] = back[k];
      MatFromEuler(rebuilt, order, byAxis, translation, scale);
      ExpectMatNear(rebuilt, m, 1e-9, "rebuilt from its angles");
      // Several sets of angles can describe one rotation, so in general only the rebuilt matrix is
      // compared. With the order {1, 0, 2}, for example, -2.5 is the middle angle, beyond a
      // quarter turn, and an equal rotation with a smaller one exists. For x, y, z the middle
      // angles used stay within a quarter turn.
      if (order[0] == 0 && order[1] == 1) {
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], angles[i], 1e-9);
      }
      ExpectPoint(t, 1, 2, 3, "translation");
      EXPECT_NEAR(s[0], 3.0, 1e-12);
    }
  double out[3] = {9, 9, 9}, m[16];
  MatIdent(4, m);
  // Axis 0 is named twice, which is no valid order. The 9s in the output must be overwritten with
  // zeros even so.
  EXPECT_EQ(MatToEulerAngles(m, 0, 0, 1, out), 0);
  ExpectPoint(out, 0, 0, 0, "invalid order gives zeros");
}

TEST(MatTest, AxisRotationAndQuaternions) {
  double a[16], b[16];
  // The axis need not have unit length; only its direction counts.
  const double z[3] = {0, 0, 5};
  AxisRotatetoMat(z, 0.7, a);
  MatIdent(4, b);
  MatRotateZ(0.7, b);
  ExpectMatNear(a, b, 1e-15, "axis z");

  const double axis[3] = {1, 2, -2};
  AxisRotatetoMat(axis, 1.3, a);
  double q[4], m[16];
  MatToQuat(a, q);
  QuatToMat(q, m);
  ExpectMatNear(a, m, 1e-12, "matrix to quaternion and back");
  double onAxis[3];
  VectXform(3, axis, a, onAxis);
  ExpectPoint(onAxis, 1, 2, -2, "the axis stays put");

  // A half turn has trace -1: the branch without the trace.
  AxisRotatetoMat((const double[3]){0, 1, 0}, kPi, a);
  // The quaternion's scalar part is 0 at a half turn, so it cannot serve as the divisor for the
  // other three.
  MatToQuat(a, q);
  QuatToMat(q, m);
  ExpectMatNear(a, m, 1e-12, "half turn");

  // The scalar part comes first. Quaternions need not have unit length: (2, 0, 0, 0) still gives
  // the identity, but an all-zero one gives a zero matrix.
  const double zeroQ[4] = {0, 0, 0, 0}, twoQ[4] = {2, 0, 0, 0};
  double zeroM[16] = {};
  QuatToMat(zeroQ, m);
  ExpectMatNear(m, zeroM, 0, "zero quaternion");
  QuatToMat(twoQ, m);
  MatIdent(4, b);
  ExpectMatNear(m, b, 1e-15, "scaled identity quaternion");

  AxisRotatetoMat((const double[3]){0, 0, 0}, 1.0, a);
  // Here b still holds the identity: a zero axis means no rotation, unlike the zero quaternion.
  ExpectMatNear(a, b, 0, "zero axis");
}

TEST(MatTest, Solvers) {
  const double a[9] = {2, 1, -1, -3, -1, 2, -2, 1, 2}, rhs[3] = {8, -11, -3};
  double x[3];
  ASSERT_EQ(MatSolve(3, a, rhs, x), 0);
  ExpectPoint(x, 2, 3, -1, "3x3 system");
  // The right side fits these proportional rows, so solutions exist, but not a single one, and the
  // system is refused.
  const double singular[4] = {1, 2, 2, 4}, r2[2] = {1, 2};
  EXPECT_NE(MatSolve(2, singular, r2, x), 0);

  // Tridiagonal 4x4: lower[0] and upper[3] are not used.
  const double lower[4] = {0, 1, 1, 1}, diag[4] = {4, 4, 4, 4}, upper[4] = {1, 1, 1, 0};
  const double want[4] = {1, -2, 3, 0.5};
  double right[4], got[4];
  // Multiplies the known solution by the three diagonals, which gives 2, -4, 10.5 and 5; the
  // solver has to find its way back.
  for (int i = 0; i < 4; ++i)
    right[i] = diag[i] * want[i] + (i > 0 ? lower[i] * want[i - 1] : 0) + (i < 3 ? upper[i] * want[i + 1] : 0);
  ASSERT_EQ(MatSolveTriDiag(4, lower, diag, upper, right, got), 0);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-12);
  const double zeros[4] = {0, 0, 0, 0};
  // This matrix is regular, with determinant 1, but its first pivot is 0. A refusal here therefore
  // does not prove that a system has no solution.
  EXPECT_NE(MatSolveTriDiag(4, lower, zeros, upper, right, got), 0);
}

// The stack composes in the documented order: each transform acts first, in the
// coordinates of what is drawn next, as a child's local matrix does.
TEST(MatrixStackTest, ComposesInDocumentedOrder) {
  // The steps build on each other, since the stack is cleared only once before the loop: moving or
  // removing one changes the expected points of those after it.
  struct Step {
    const char* what;
    void (*apply)();
    double expected[3];  // where (1, 0, 0) lands after all steps so far
  };
  const Step steps[] = {
      {"translate", [] { MsTranslate(10, 0, 0); }, {11, 0, 0}},
      {"scale acts before the translation", [] { MsScale(2, 2, 2); }, {12, 0, 0}},
      {"rotate acts before both", [] { MsRotateZ(kPi / 2); }, {10, 2, 0}},
      {"pre-multiplied local matrix acts first",
       [] {
         // The point shifts from x = 1 to 2 before the turn, the doubling and the move by 10,
         // which gives (10, 4, 0).
         double m[16];
         MatIdent(4, m);
         m[12] = 1;  // translate x by 1
         MsPreMult(m);
       },
       {10, 4, 0}},
      {"post-multiplied matrix acts last",
       [] {
         double m[16];
         MatIdent(4, m);
         m[14] = 5;
         MsPostMult(m);
       },
       {10, 4, 5}},
  };
  MsClear();
  for (const Step& s : steps) {
    s.apply();
    double p[3];
    MsTransVect((const double[3]){1, 0, 0}, p);
    ExpectPoint(p, s.expected[0], s.expected[1], s.expected[2], s.what);
  }
}

TEST(MatrixStackTest, PushPopAndBounds) {
  MsClear();
  EXPECT_EQ(MsDepth(), 1);
  MsTranslate(1, 2, 3);
  // A push copies the current matrix, so the scale below works on the copy and the translation is
  // back after the pop.
  ASSERT_EQ(MsPush(), 0);
  MsScale(5, 5, 5);
  EXPECT_EQ(MsDepth(), 2);
  ASSERT_EQ(MsPop(), 0);
  double m[16];
  MsGet(m);
  EXPECT_EQ(m[0], 1.0) << "the pushed scale is gone";
  EXPECT_EQ(m[12], 1.0);
  EXPECT_EQ(MsCurMatrix()[13], 2.0);
  // The refused pop still has an effect: the translation by (1, 2, 3) is replaced by the identity.
  EXPECT_NE(MsPop(), 0) << "popping the last entry is refused";
  EXPECT_EQ(MsCurMatrix()[12], 0.0) << "and leaves the identity";
  int pushed = 0;
  while (MsPush() == 0) ++pushed;
  // The stack starts with one entry, so one push fewer than its depth fills it, and the next is
  // refused.
  EXPECT_EQ(pushed, kMsDepth - 1);
  // Leaves no full stack behind for whatever uses it next.
  MsClear();
}

}  // namespace
