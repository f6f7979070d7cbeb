#pragma once
// The adaptive octree on which an implicit surface samples its field before it is
// polygonized. Cells and their shared corners live in two pools addressed by index;
// a corner's field value is computed once and shared by every cell that touches it.
// Cells are refined down to the cell size wherever they hold an inside corner, a
// balance pass refines coarse neighbours of refined cells, and seeding refines
// around each source so that blobs smaller than a cell are not missed.

#include <cstdint>
#include <functional>
#include <vector>

// The field the octree samples: threshold minus the sources' sum, so negative values
// lie inside; with a normal wanted, the unit outward normal too.
class ImplicitField {
 public:
  virtual ~ImplicitField() = default;
  virtual double FieldValue(const double* point, double* normal) = 0;
};

// Refinement stops at this depth; the root is 2 to 256 cells wide per axis.
inline constexpr int32_t kOctreeMaxDepth = 8;
// CellTest refuses to go deeper than this.
inline constexpr int32_t kOctreeTestDepth = 16;
// Corners of cells down to this depth (one below the refinement limit) are found by
// their lattice point; deeper cells share corners by looking up their neighbours.
inline constexpr int32_t kOctreeLatticeDepth = kOctreeMaxDepth + 1;

struct CellCorner {
  double value = 0.0;
  double position[3] = {0, 0, 0};
  int32_t vertex = -1;  // the surface vertex lying exactly on this corner
};

struct OctreeCell {
  int32_t marks = 0;  // 1: marked for subdivision by the balance pass; 2, 4: see Refine
  int32_t insideMask = 0;
  int32_t depth = 0;
  int32_t ijk[3] = {1, 1, 1};
  int32_t corners[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  int32_t parent = -1;
  int32_t children[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  bool IsLeaf() const { return children[0] < 0; }
};

// One slot of the octree's corner index: a lattice point's key (0 while free) and its
// corner, or for the centre of a split cell that cell (a centre is never shared).
struct OctreeLatticeSlot {
  uint32_t key = 0;
  int32_t item = -1;
};

class ImplicitOctree {
 public:
  // cellSize: the size refinement stops at.
  ImplicitOctree(ImplicitField& field, double cellSize);
  // The pools go back to be used by the next octree: a rebuild after the first one
  // touches no fresh memory.
  ~ImplicitOctree();
  ImplicitOctree(const ImplicitOctree&) = delete;
  ImplicitOctree& operator=(const ImplicitOctree&) = delete;

  // The root box from the sources' box grown by margin on every side, then widened
  // (or cut) per axis to a power of two from 2 to 256 cell sizes; its corners are
  // sampled and it is classified. The box it settled on goes to rootBox (6 reals).
  void MakeRoot(const double* sourceBox, double margin, double* rootBox);
  int32_t Root() const { return cells_.empty() ? -1 : 0; }

  void SubdivideCell(int32_t cell);
  void RefineCells(int32_t cell);
  // The balance pass: marks coarse leaves beside refined ones; true when one was marked.
  bool VisitCells(int32_t cell);
  // Refines about a point until a leaf there answers `near` (its insideMask not 0),
  // or the cell size or the depth limit is reached; true when seeded.
  bool SeedCellsAt(int32_t cell, const double* point, const std::function<bool(const OctreeCell&)>& near);
  bool CellTest(int32_t cell);
  void SubdivideLeaves(int32_t cell, const double* box);
  int32_t FindCell(int32_t start, int32_t depth, const int32_t* ijk, bool deepest) const;
  void ClassifyCell(int32_t cell);
  // Refine, then balance and refine again while the balance pass marks something
  // (at most 100 rounds); `escape` is polled between rounds and stops the loop.
  void Refine(const std::function<bool()>& escape = nullptr);

  double CellExtentX(int32_t cell) const;
  double CellSize() const { return cellSize_; }
  ImplicitField& Field() { return field_; }
  std::vector<OctreeCell>& Cells() { return cells_; }
  std::vector<CellCorner>& Corners() { return corners_; }
  const std::vector<OctreeCell>& Cells() const { return cells_; }
  const std::vector<CellCorner>& Corners() const { return corners_; }
  int64_t FieldEvaluations() const { return evaluations_; }
  // Whether the escape test ended the last Refine.
  bool Aborted() const { return aborted_; }

 private:
  int32_t NewCorner(const double* position);
  // Clears a marks bit on the cell and its ancestors.
  void ClearUpward(int32_t cell, int32_t bit);
  // The slot of a lattice point (coordinates at kOctreeLatticeDepth), or null.
  const OctreeLatticeSlot* LatticeFind(uint32_t key) const;
  // The slot holding key, or the free slot where it goes (room is made first).
  OctreeLatticeSlot& LatticeSlot(uint32_t key);
  void AddLatticeCorner(uint32_t key, int32_t item);
  // FindCell with the deepest cell allowed when that is shallower than depth, else -1:
  // by the centres of split cells instead of a walk; depth at most kOctreeLatticeDepth.
  int32_t CoarserCellAt(int32_t depth, const int32_t* ijk) const;
  void ClearLattice(size_t slots);
  // Grid point (a, b, c), each 0..2, of a subdivided cell: a corner of one child.
  int32_t GridPoint(int32_t cell, int32_t a, int32_t b, int32_t c) const;
  // The same-depth cell offset by (dx, dy, dz) from cell, when it exists and is split.
  int32_t SplitNeighbour(int32_t cell, int32_t dx, int32_t dy, int32_t dz) const;

  ImplicitField& field_;
  double cellSize_;
  // Cells above this depth are larger than the cell size (the root's x extent halves
  // at every depth).
  int32_t sizedDepth_ = 0;
  bool LargerThanCell(int32_t cell) const { return cells_[cell].depth < sizedDepth_; }
  std::vector<OctreeCell> cells_;
  std::vector<CellCorner> corners_;
  // Every corner by its lattice point, open addressing (slot key 0 is free): a child
  // corner that a neighbour already made is found in one probe instead of a walk
  // through the tree.
  std::vector<OctreeLatticeSlot> lattice_;
  size_t latticeUsed_ = 0;
  int64_t evaluations_ = 0;
  bool aborted_ = false;
};

// The leaves' faces as one polygon mesh record (points and unit normals, flags 3);
// 0 when fewer than 3 vertices or no face came out. Vertices are numbered in the order
// of their first use. The edge search stops when the field is within `tolerance` of 0.
uint32_t PolygonizeOctree(ImplicitOctree& tree, double tolerance);
// The stop of the edge search that surfaces use: tight enough that a vertex's distance
// from the level set is far below the faceting error.
inline constexpr double kEdgeVertexTolerance = 1e-7;
