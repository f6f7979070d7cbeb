#include "surfaces/implicit/ImplicitOctree.h"

#include <algorithm>
#include <cmath>

namespace {

// Corner n of a cell lies at (n >> 2 & 1, n >> 1 & 1, n & 1) of its box.
int32_t Bit(int32_t corner, int32_t axis) { return (corner >> (2 - axis)) & 1; }

// Extents compare with a little room: halving a box in binary is not always exact.
constexpr double kExtentSlack = 1.000001;

// Marks bits kept between the rounds of Refine, for a leaf or a whole subtree. Balanced:
// the balance pass found every neighbour of each leaf as deep as itself. Refined:
// RefineCells left nothing to split. A split clears both up the parent chain, a
// balance mark clears Refined.
constexpr int32_t kCellBalanced = 2;
constexpr int32_t kCellRefined = 4;

// A corner counts as inside when its value is zero or negative.
bool Inside(double value) { return value <= 1e-12; }

}  // namespace

namespace {

// The pools of the octree built last, kept with their capacity.
struct OctreePools {
  std::vector<OctreeCell> cells;
  std::vector<CellCorner> corners;
  std::vector<OctreeLatticeSlot> lattice;
};
OctreePools gSpare;

}  // namespace

ImplicitOctree::ImplicitOctree(ImplicitField& field, double cellSize) : field_(field), cellSize_(cellSize) {
  cells_.swap(gSpare.cells);
  corners_.swap(gSpare.corners);
  lattice_.swap(gSpare.lattice);
  cells_.clear();
  corners_.clear();
}

ImplicitOctree::~ImplicitOctree() {
  // Keep the larger of the two sets of pools.
  if (cells_.capacity() >= gSpare.cells.capacity()) {
    gSpare.cells.swap(cells_);
    gSpare.corners.swap(corners_);
    gSpare.lattice.swap(lattice_);
  }
}

int32_t ImplicitOctree::NewCorner(const double* position) {
  CellCorner c;
  if (position != nullptr) {
    for (int k = 0; k < 3; ++k) c.position[k] = position[k];
    c.value = field_.FieldValue(c.position, nullptr);
    ++evaluations_;
  }
  corners_.push_back(c);
  return static_cast<int32_t>(corners_.size()) - 1;
}

namespace {

// A lattice point's key: 10 bits per axis, the top bit marking a used slot.
static_assert(kOctreeLatticeDepth <= 9, "lattice keys hold 10 bits per axis");
uint32_t OctreeLatticeKey(uint64_t x, uint64_t y, uint64_t z) {
  return static_cast<uint32_t>((uint64_t{1} << 31) | (x << 20) | (y << 10) | z);
}

// The keys form a regular lattice, which a plain multiplicative hash lines up in
// runs; the mixing steps of the MurmurHash3 finaliser scatter them.
size_t OctreeLatticeHash(uint32_t key, size_t slots) {
  key ^= key >> 16;
  key *= 0x85ebca6bu;
  key ^= key >> 13;
  key *= 0xc2b2ae35u;
  key ^= key >> 16;
  return key & (slots - 1);
}

}  // namespace

void ImplicitOctree::ClearLattice(size_t slots) {
  lattice_.assign(slots, OctreeLatticeSlot{});
  latticeUsed_ = 0;
}

const OctreeLatticeSlot* ImplicitOctree::LatticeFind(uint32_t key) const {
  const size_t mask = lattice_.size() - 1;
  for (size_t at = OctreeLatticeHash(key, lattice_.size());; at = (at + 1) & mask) {
    const OctreeLatticeSlot& slot = lattice_[at];
    if (slot.key == key) return &slot;
    if (slot.key == 0) return nullptr;
  }
}

OctreeLatticeSlot& ImplicitOctree::LatticeSlot(uint32_t key) {
  if (2 * (latticeUsed_ + 1) > lattice_.size()) {
    // Kept at most half full, so a probe ends soon at a free slot.
    std::vector<OctreeLatticeSlot> old;
    old.swap(lattice_);
    ClearLattice(std::max<size_t>(4096, 2 * old.size()));
    for (const OctreeLatticeSlot& slot : old)
      if (slot.key != 0) AddLatticeCorner(slot.key, slot.item);
  }
  const size_t mask = lattice_.size() - 1;
  size_t at = OctreeLatticeHash(key, lattice_.size());
  while (lattice_[at].key != 0 && lattice_[at].key != key) at = (at + 1) & mask;
  return lattice_[at];
}

void ImplicitOctree::AddLatticeCorner(uint32_t key, int32_t item) {
  OctreeLatticeSlot& slot = LatticeSlot(key);
  if (slot.key == 0) ++latticeUsed_;
  slot = OctreeLatticeSlot{key, item};
}

int32_t ImplicitOctree::CoarserCellAt(int32_t depth, const int32_t* ijk) const {
  int32_t c[3] = {ijk[0], ijk[1], ijk[2]};
  // A cell at depth e exists when its parent is split, that is when the parent's
  // centre is a corner; climb until one is.
  for (int32_t e = depth; e > 0; --e) {
    int32_t child = 0;
    uint64_t centre[3];
    const uint64_t half = uint64_t{1} << (kOctreeLatticeDepth - e);
    for (int k = 0; k < 3; ++k) {
      child |= ((c[k] - 1) & 1) << (2 - k);
      c[k] = (c[k] + 1) / 2;
      centre[k] = static_cast<uint64_t>(c[k] - 1) * 2 * half + half;
    }
    const OctreeLatticeSlot* slot = LatticeFind(OctreeLatticeKey(centre[0], centre[1], centre[2]));
    // Found at once, the cell itself exists and is not read: the balance pass meets
    // that case at nearly every face.
    if (slot != nullptr) return e == depth ? -1 : cells_[slot->item].children[child];
  }
  return depth == 0 || cells_.empty() ? -1 : 0;
}

double ImplicitOctree::CellExtentX(int32_t cell) const {
  const OctreeCell& c = cells_[cell];
  return corners_[c.corners[4]].position[0] - corners_[c.corners[0]].position[0];
}

void ImplicitOctree::MakeRoot(const double* sourceBox, double margin, double* rootBox) {
  cells_.clear();
  corners_.clear();
  cells_.reserve(4096);
  corners_.reserve(4096);
  // As large as the last octree needed: growing it again would move every entry.
  ClearLattice(std::max<size_t>(4096, lattice_.size()));
  aborted_ = false;
  double box[6];
  for (int k = 0; k < 3; ++k) {
    box[k] = sourceBox[k] - margin;
    box[k + 3] = sourceBox[k + 3] + margin;
  }
  const int32_t maxCells = 1 << kOctreeMaxDepth;
  for (int k = 0; k < 3; ++k) {
    const double extent = box[k + 3] - box[k];
    int32_t f = 2;
    while (f < maxCells && f * cellSize_ < extent) f *= 2;
    const double centre = 0.5 * (box[k] + box[k + 3]);
    box[k] = centre - 0.5 * f * cellSize_;
    box[k + 3] = centre + 0.5 * f * cellSize_;
  }
  if (rootBox != nullptr) std::copy(box, box + 6, rootBox);
  sizedDepth_ = 0;
  for (double extent = box[3] - box[0]; extent > cellSize_ * kExtentSlack && sizedDepth_ < 30; extent *= 0.5)
    ++sizedDepth_;
  OctreeCell root;
  for (int32_t n = 0; n < 8; ++n) {
    const double p[3] = {box[Bit(n, 0) * 3], box[1 + Bit(n, 1) * 3], box[2 + Bit(n, 2) * 3]};
    root.corners[n] = NewCorner(p);
    const uint64_t far = uint64_t{1} << kOctreeLatticeDepth;
    AddLatticeCorner(OctreeLatticeKey(Bit(n, 0) * far, Bit(n, 1) * far, Bit(n, 2) * far), root.corners[n]);
  }
  cells_.push_back(root);
  ClassifyCell(0);
}

void ImplicitOctree::ClassifyCell(int32_t cell) {
  OctreeCell& c = cells_[cell];
  c.insideMask = 0;
  for (int32_t n = 0; n < 8; ++n)
    if (c.corners[n] >= 0 && Inside(corners_[c.corners[n]].value)) c.insideMask |= 1 << n;
}

int32_t ImplicitOctree::FindCell(int32_t start, int32_t depth, const int32_t* ijk, bool deepest) const {
  int32_t at = start;
  while (at >= 0) {
    const OctreeCell& c = cells_[at];
    if (depth < c.depth) {
      at = c.parent;
      continue;
    }
    if (depth == c.depth) {
      if (c.ijk[0] == ijk[0] && c.ijk[1] == ijk[1] && c.ijk[2] == ijk[2]) return at;
      at = c.parent;
      continue;
    }
    const int32_t s = 1 << (depth - c.depth);
    bool inRange = true;
    int32_t child = 0;
    for (int k = 0; k < 3 && inRange; ++k) {
      const int32_t low = c.ijk[k] * s - s + 1;
      if (ijk[k] < low || ijk[k] > c.ijk[k] * s) inRange = false;
      else if (ijk[k] - low >= s / 2) child |= 1 << (2 - k);
    }
    if (!inRange) {
      at = c.parent;
      continue;
    }
    if (c.children[child] < 0) return deepest ? at : -1;
    at = c.children[child];
  }
  return -1;
}

int32_t ImplicitOctree::GridPoint(int32_t cell, int32_t a, int32_t b, int32_t c) const {
  const int32_t g[3] = {a, b, c};
  int32_t child = 0, corner = 0;
  for (int k = 0; k < 3; ++k) {
    const int32_t half = g[k] == 2 ? 1 : 0;
    child |= half << (2 - k);
    corner |= (g[k] - half) << (2 - k);
  }
  const int32_t ch = cells_[cell].children[child];
  return ch >= 0 ? cells_[ch].corners[corner] : -1;
}

int32_t ImplicitOctree::SplitNeighbour(int32_t cell, int32_t dx, int32_t dy, int32_t dz) const {
  const OctreeCell& c = cells_[cell];
  const int32_t at[3] = {c.ijk[0] + dx, c.ijk[1] + dy, c.ijk[2] + dz};
  const int32_t span = 1 << c.depth;
  for (int k = 0; k < 3; ++k)
    if (at[k] < 1 || at[k] > span) return -1;
  int32_t found = -1;
  if (c.parent >= 0 && (at[0] + 1) / 2 == (c.ijk[0] + 1) / 2 && (at[1] + 1) / 2 == (c.ijk[1] + 1) / 2 &&
      (at[2] + 1) / 2 == (c.ijk[2] + 1) / 2) {
    // A sibling: a child of the same parent, found without a walk.
    const int32_t child = (((at[0] - 1) & 1) << 2) | (((at[1] - 1) & 1) << 1) | ((at[2] - 1) & 1);
    found = cells_[c.parent].children[child];
  } else {
    found = FindCell(cell, c.depth, at, false);
  }
  return found >= 0 && !cells_[found].IsLeaf() ? found : -1;
}

void ImplicitOctree::SubdivideCell(int32_t cell) {
  if (!cells_[cell].IsLeaf()) return;
  ClearUpward(cell, kCellBalanced);
  ClearUpward(cell, kCellRefined);
  // The 3 x 3 x 3 grid of the children's corners.
  int32_t grid[3][3][3];
  const OctreeCell parent = cells_[cell];
  for (int32_t a = 0; a < 3; ++a)
    for (int32_t b = 0; b < 3; ++b)
      for (int32_t c = 0; c < 3; ++c) grid[a][b][c] = -1;
  for (int32_t n = 0; n < 8; ++n) grid[Bit(n, 0) * 2][Bit(n, 1) * 2][Bit(n, 2) * 2] = parent.corners[n];
  // The grid's lattice points: the low corner and half the cell's width.
  const bool onLattice = parent.depth < kOctreeLatticeDepth;
  uint64_t low[3] = {0, 0, 0}, half = 0;
  if (onLattice) {
    half = uint64_t{1} << (kOctreeLatticeDepth - parent.depth - 1);
    for (int k = 0; k < 3; ++k) low[k] = static_cast<uint64_t>(parent.ijk[k] - 1) * 2 * half;
  }
  for (int32_t a = 0; a < 3; ++a)
    for (int32_t b = 0; b < 3; ++b)
      for (int32_t c = 0; c < 3; ++c) {
        if (grid[a][b][c] >= 0) continue;
        const int32_t g[3] = {a, b, c};
        int32_t middles = 0;
        for (int k = 0; k < 3; ++k) middles += g[k] == 1 ? 1 : 0;
        // The centre is always new: only this cell's own children touch it. Its slot
        // tells that this cell is split.
        const bool centre = middles == 3;
        OctreeLatticeSlot* slot = nullptr;
        int32_t shared = -1;
        if (onLattice) {
          // Face centres and edge midpoints exist already when a split neighbour of
          // the same depth shares the face or edge: only its children have them.
          slot = &LatticeSlot(OctreeLatticeKey(low[0] + a * half, low[1] + b * half, low[2] + c * half));
          if (!centre && slot->key != 0) shared = slot->item;
        } else if (!centre) {
          int32_t outer[2], count = 0;
          for (int k = 0; k < 3; ++k)
            if (g[k] != 1) outer[count++] = k;
          const int32_t combos = count == 1 ? 1 : 3;
          for (int32_t m = 1; m <= combos && shared < 0; ++m) {
            int32_t off[3] = {0, 0, 0}, mirrored[3] = {a, b, c};
            for (int32_t q = 0; q < count; ++q) {
              if ((m & (1 << q)) == 0) continue;
              const int32_t k = outer[q];
              off[k] = g[k] == 0 ? -1 : 1;
              mirrored[k] = 2 - g[k];
            }
            const int32_t n = SplitNeighbour(cell, off[0], off[1], off[2]);
            if (n >= 0) shared = GridPoint(n, mirrored[0], mirrored[1], mirrored[2]);
          }
        }
        if (shared < 0) {
          double p[3];
          for (int k = 0; k < 3; ++k) {
            const double lo = corners_[parent.corners[0]].position[k];
            const double hi = corners_[parent.corners[7]].position[k];
            p[k] = g[k] == 0 ? lo : g[k] == 2 ? hi : 0.5 * (lo + hi);
          }
          shared = NewCorner(p);
          if (slot != nullptr) {
            // The slot is still free: NewCorner leaves the index alone.
            const uint32_t key = OctreeLatticeKey(low[0] + a * half, low[1] + b * half, low[2] + c * half);
            *slot = OctreeLatticeSlot{key, centre ? cell : shared};
            ++latticeUsed_;
          }
        }
        grid[a][b][c] = shared;
      }
  for (int32_t ch = 0; ch < 8; ++ch) {
    OctreeCell child;
    child.depth = parent.depth + 1;
    const int32_t d[3] = {Bit(ch, 0), Bit(ch, 1), Bit(ch, 2)};
    for (int k = 0; k < 3; ++k) child.ijk[k] = 2 * parent.ijk[k] - 1 + d[k];
    child.parent = cell;
    for (int32_t n = 0; n < 8; ++n) child.corners[n] = grid[d[0] + Bit(n, 0)][d[1] + Bit(n, 1)][d[2] + Bit(n, 2)];
    cells_.push_back(child);
    const auto index = static_cast<int32_t>(cells_.size()) - 1;
    cells_[cell].children[ch] = index;
    ClassifyCell(index);
  }
}

void ImplicitOctree::ClearUpward(int32_t cell, int32_t bit) {
  // A cell without the bit has no ancestor with it, so the climb stops there.
  for (int32_t at = cell; at >= 0 && (cells_[at].marks & bit) != 0; at = cells_[at].parent) cells_[at].marks &= ~bit;
}

void ImplicitOctree::RefineCells(int32_t cell) {
  if (aborted_) return;
  if ((cells_[cell].marks & kCellRefined) != 0) return;
  if (cells_[cell].IsLeaf()) {
    const bool wanted = (cells_[cell].marks & 1) != 0 || cells_[cell].insideMask != 0;
    cells_[cell].marks &= ~1;
    if (!wanted || cells_[cell].depth >= kOctreeMaxDepth || !LargerThanCell(cell)) {
      cells_[cell].marks |= kCellRefined;
      return;
    }
    SubdivideCell(cell);
  }
  for (int32_t ch = 0; ch < 8; ++ch) {
    const int32_t child = cells_[cell].children[ch];
    if (child >= 0) RefineCells(child);
  }
  if (!aborted_) cells_[cell].marks |= kCellRefined;
}

bool ImplicitOctree::VisitCells(int32_t cell) {
  if ((cells_[cell].marks & kCellBalanced) != 0) return false;
  if (!cells_[cell].IsLeaf()) {
    bool any = false, balanced = true;
    for (int32_t ch = 0; ch < 8; ++ch) {
      const int32_t child = cells_[cell].children[ch];
      if (child < 0) continue;
      any = VisitCells(child) || any;
      if ((cells_[child].marks & kCellBalanced) == 0) balanced = false;
    }
    if (balanced) cells_[cell].marks |= kCellBalanced;
    return any;
  }
  // A leaf whose every neighbour was as deep as itself stays balanced: cells are
  // only ever split, so no neighbour becomes coarser.
  static constexpr int32_t kFaceMasks[6] = {0x0f, 0xf0, 0x33, 0xcc, 0x55, 0xaa};
  static constexpr int32_t kFaceSteps[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
  bool marked = false, balanced = true;
  for (int32_t f = 0; f < 6; ++f) {
    const OctreeCell& leaf = cells_[cell];
    if ((leaf.insideMask & kFaceMasks[f]) == 0) continue;
    // Across a face inside its parent lies a sibling, never a coarser cell.
    const int32_t axis = f / 2, high = f % 2;
    if (leaf.depth > 0 && ((leaf.ijk[axis] - 1) & 1) != high) continue;
    const int32_t at[3] = {leaf.ijk[0] + kFaceSteps[f][0], leaf.ijk[1] + kFaceSteps[f][1], leaf.ijk[2] + kFaceSteps[f][2]};
    const int32_t span = 1 << leaf.depth;
    if (at[0] < 1 || at[1] < 1 || at[2] < 1 || at[0] > span || at[1] > span || at[2] > span) continue;
    const int32_t n = leaf.depth <= kOctreeLatticeDepth ? CoarserCellAt(leaf.depth, at) : FindCell(cell, leaf.depth, at, true);
    if (n < 0) continue;
    OctreeCell& other = cells_[n];
    if (other.depth < leaf.depth) balanced = false;
    if (other.depth < leaf.depth && other.depth < kOctreeMaxDepth && LargerThanCell(n)) {
      other.marks |= 1;
      ClearUpward(n, kCellRefined);
      marked = true;
    }
  }
  if (balanced) cells_[cell].marks |= kCellBalanced;
  return marked;
}

bool ImplicitOctree::SeedCellsAt(int32_t cell, const double* point,
                                 const std::function<bool(const OctreeCell&)>& near) {
  if (!cells_[cell].IsLeaf()) {
    bool result = false;
    for (int32_t ch = 0; ch < 8; ++ch) {
      const int32_t child = cells_[cell].children[ch];
      if (child < 0) continue;
      const double* lo = corners_[cells_[child].corners[0]].position;
      const double* hi = corners_[cells_[child].corners[7]].position;
      const double slack = 1e-9 * (hi[0] - lo[0]);
      bool holds = true;
      for (int k = 0; k < 3; ++k)
        if (point[k] < lo[k] - slack || point[k] > hi[k] + slack) holds = false;
      if (holds) result = SeedCellsAt(child, point, near);
    }
    return result;
  }
  if (cells_[cell].insideMask != 0 && near(cells_[cell])) return true;
  if (cells_[cell].depth < kOctreeMaxDepth && LargerThanCell(cell)) {
    SubdivideCell(cell);
    return SeedCellsAt(cell, point, near);
  }
  return false;
}

bool ImplicitOctree::CellTest(int32_t cell) {
  if (!cells_[cell].IsLeaf()) {
    bool any = false;
    for (int32_t ch = 0; ch < 8; ++ch)
      if (cells_[cell].children[ch] >= 0) any = CellTest(cells_[cell].children[ch]) || any;
    return any;
  }
  if (cells_[cell].depth >= kOctreeTestDepth) return false;
  SubdivideCell(cell);
  for (int32_t ch = 0; ch < 8; ++ch)
    if (cells_[cells_[cell].children[ch]].insideMask != 0) return true;
  return false;
}

void ImplicitOctree::SubdivideLeaves(int32_t cell, const double* box) {
  if (cells_[cell].IsLeaf()) {
    SubdivideCell(cell);
    return;
  }
  for (int32_t ch = 0; ch < 8; ++ch) {
    const int32_t child = cells_[cell].children[ch];
    if (child < 0) continue;
    const double* lo = corners_[cells_[child].corners[0]].position;
    const double* hi = corners_[cells_[child].corners[7]].position;
    bool overlaps = true;
    for (int k = 0; k < 3; ++k)
      if (hi[k] < box[k] || lo[k] > box[k + 3]) overlaps = false;
    if (overlaps) SubdivideLeaves(child, box);
  }
}

void ImplicitOctree::Refine(const std::function<bool()>& escape) {
  if (cells_.empty()) return;
  for (int32_t round = 0; round < 100; ++round) {
    if (escape && escape()) {
      aborted_ = true;
      return;
    }
    RefineCells(0);
    if (!VisitCells(0)) break;
  }
}
