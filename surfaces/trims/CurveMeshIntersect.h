#pragma once
// Where a cubic Bezier curve passes through a faceted surface, found by halving: the
// curve's pieces sit in a split tree by their boxes, every mesh element (grid cell
// or triangle) queries the tree with its box, pieces it meets are halved until they
// are at most kPieceSize across, and small pieces are crossed with the element's
// plane exactly.

#include <cstdint>

#include "curves/CurveData.h"

// Pieces larger than this in some direction (model units) are halved first.
inline constexpr double kPieceSize = 0.1;

struct CurvePiece {
  int32_t self;
  double t0, t1;
  double box[6];
  double controls[12];
};

struct CurveHit {
  double point[3];
  double t;
};

// The curve (cubic, three reals a point) against a locked vertex-grid mesh or a
// locked polygon mesh of triangles. 1 with the crossing whose curve parameter lies
// nearest to `hint` (point and parameter written when asked), 0 when there is none.
int32_t IntersectCurveGridMesh(const CurveData& curve, double hint, void* gridMesh, double* point, double* t);
int32_t IntersectCurveFaceMesh(const CurveData& curve, double hint, void* polyMesh, double* point, double* t);

void PieceBoxFromControls(CurvePiece* piece);
// De Casteljau at u for a cubic whose k interleaved coordinates lie `stride` reals
// apart (the four values of coordinate j at p[j], p[j + k], p[j + 2k], p[j + 3k]).
void SplitCubicStrided(const double* p, int32_t k, double u, double* left, double* right);
