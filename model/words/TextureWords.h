#pragma once
// The texture-placement words: the texture orientation, scale, offset and map type
// of the selected surfaces, and fitting a texture to a surface as the current view
// shows it. Each change of a surface is one undo step of a block.

void BindTextureWords();
void UnbindTextureWords();

#include <cstdint>
#include <vector>

class CGObj;

// Carries a surface's intrinsic parameters (0..1 over the whole surface) onto the
// parameters of its grid; the surfaces install it. Without it pairs stay as given.
using IntrinsicToGridOp = void (*)(CGObj* surface, double* u, double* v);
// Answers the one it replaces.
IntrinsicToGridOp SetIntrinsicToGridOp(IntrinsicToGridOp op);

// The facet grid of a surface: rows x columns points of three reals, row after row
// (rows run along u), and the parameter of each row and column when the grid
// carries them (null otherwise: evenly spaced). The surfaces install it.
struct FacetGridView {
  int32_t rows = 0;
  int32_t columns = 0;
  const double* points = nullptr;
  std::vector<double> uParams;  // empty: evenly spaced
  std::vector<double> vParams;
};
// False for an object without a facet grid.
using FacetGridOp = bool (*)(CGObj* surface, FacetGridView* out);
FacetGridOp SetFacetGridOp(FacetGridOp op);

// Where a parameter t lies among n grid lines with parameters `params` (empty:
// k / (n - 1)): the cell (from 0) and the fraction across it. At or below 0 it is
// cell 0 at 0, at or above 1 the last line at 0.
void LocateGridParam(double t, int32_t n, const std::vector<double>& params, int32_t* cell, double* fraction);
