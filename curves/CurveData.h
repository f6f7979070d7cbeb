#pragma once
// CurveData: the one form of a piecewise Bezier curve. It lives in one memory handle
// whose bytes the renderer library reads directly, so the header is kept at fixed
// offsets and read and written field by field:
//
//   0  u32  corner-list handle (0: none)      16 i32  rational flag
//   4  u32  data flags (bit 0: straight)      20 i32  joint-table flag
//   8  i16  degree d                          24 u16  corner count
//  10  i16  point count n                     26 u16  corner capacity
//  12  i16  dimension k                       28 u32  reserved
//  14  u16  reserved                          32      n points of k doubles,
//                                                     then s + 1 joint parameters
//
// A curve of degree d with s segments has n = s*d + 1 points; joint j is point j*d.
// The corner list is a second handle of 8-byte entries, each the global parameter of
// an interior joint where the curve has a kink (or, during an edit, the joint index
// in the first 16-bit word).

#include <cstdint>
#include <functional>
#include <cstring>

#include "platform/korvath/Memory.h"

inline constexpr int32_t kCurveHeaderSize = 32;
inline constexpr int32_t kCurveSpareBytes = 8;  // every handle carries 8 spare bytes
inline constexpr int32_t kCurveFlagStraight = 1;
inline constexpr int32_t kCurveCornerGrowth = 10;
inline constexpr int32_t kCurveMaxDegree = 3;
// Reals per point: 3 for x y z, 4 for rational data; 1 and 2 in scratch data.
inline constexpr int32_t kCurveMaxDimension = 4;

// Byte offsets of the header fields.
enum CurveHeaderOffset : int32_t {
  kCurveOffCorners = 0,
  kCurveOffFlags = 4,
  kCurveOffDegree = 8,
  kCurveOffCount = 10,
  kCurveOffDimension = 12,
  kCurveOffReserved1 = 14,
  kCurveOffRational = 16,
  kCurveOffJointFlag = 20,
  kCurveOffCornerCount = 24,
  kCurveOffCornerCapacity = 26,
  kCurveOffReserved2 = 28,
};

// A view of a locked CurveData block (or of any buffer laid out the same way). It
// owns nothing: it is as valid as the address it was made from.
class CurveData {
 public:
  CurveData() = default;
  explicit CurveData(void* block) : bytes_(static_cast<uint8_t*>(block)) {}

  uint8_t* Bytes() const { return bytes_; }
  bool Valid() const { return bytes_ != nullptr; }

  MemHandle CornerHandle() const { return Get<uint32_t>(kCurveOffCorners); }
  void SetCornerHandle(MemHandle h) const { Set<uint32_t>(kCurveOffCorners, h); }
  int32_t Flags() const { return Get<int32_t>(kCurveOffFlags); }
  void SetFlags(int32_t v) const { Set<int32_t>(kCurveOffFlags, v); }
  int32_t Degree() const { return Get<int16_t>(kCurveOffDegree); }
  void SetDegree(int32_t v) const { Set<int16_t>(kCurveOffDegree, static_cast<int16_t>(v)); }
  int32_t Count() const { return Get<int16_t>(kCurveOffCount); }
  void SetCount(int32_t v) const { Set<int16_t>(kCurveOffCount, static_cast<int16_t>(v)); }
  int32_t Dimension() const { return Get<int16_t>(kCurveOffDimension); }
  void SetDimension(int32_t v) const { Set<int16_t>(kCurveOffDimension, static_cast<int16_t>(v)); }
  int32_t Rational() const { return Get<int32_t>(kCurveOffRational); }
  void SetRational(int32_t v) const { Set<int32_t>(kCurveOffRational, v); }
  int32_t JointFlag() const { return Get<int32_t>(kCurveOffJointFlag); }
  void SetJointFlag(int32_t v) const { Set<int32_t>(kCurveOffJointFlag, v); }
  int32_t CornerCount() const { return Get<uint16_t>(kCurveOffCornerCount); }
  void SetCornerCount(int32_t v) const { Set<uint16_t>(kCurveOffCornerCount, static_cast<uint16_t>(v)); }
  int32_t CornerCapacity() const { return Get<uint16_t>(kCurveOffCornerCapacity); }
  void SetCornerCapacity(int32_t v) const {
    Set<uint16_t>(kCurveOffCornerCapacity, static_cast<uint16_t>(v));
  }

  // Segments s = (n - 1) / d; 0 for degree 0 or fewer than two points.
  int32_t Segments() const {
    const int32_t d = Degree(), n = Count();
    return (d > 0 && n > 1) ? (n - 1) / d : 0;
  }
  double* Points() const { return reinterpret_cast<double*>(bytes_ + kCurveHeaderSize); }
  double* Point(int32_t i) const { return Points() + static_cast<int64_t>(i) * Dimension(); }
  // The first point of segment i.
  double* SegmentPoints(int32_t i) const { return Point(i * Degree()); }
  // Where the joint-parameter table sits (valid only when JointFlag() is 1).
  double* JointTable() const { return Points() + static_cast<int64_t>(Count()) * Dimension(); }

 private:
  template <typename T>
  T Get(int32_t offset) const {
    T v;
    std::memcpy(&v, bytes_ + offset, sizeof v);
    return v;
  }
  template <typename T>
  void Set(int32_t offset, T v) const {
    std::memcpy(bytes_ + offset, &v, sizeof v);
  }

  uint8_t* bytes_ = nullptr;
};

// Handle sizes: without and with the joint-parameter table.
inline int32_t CurveDataSize(int32_t n, int32_t k) { return 40 + n * k * 8; }
inline int32_t CurveDataSizeWithTable(int32_t n, int32_t k, int32_t s) { return 48 + (n * k + s) * 8; }

// Locks a handle for the life of the object and unlocks it at the end.
class CurveDataLock {
 public:
  explicit CurveDataLock(MemHandle h) : handle_(h), rec_(h ? MemHandleLock(h) : nullptr) {}
  ~CurveDataLock() {
    if (rec_.Valid()) MemHandleUnlock(handle_);
  }
  CurveDataLock(const CurveDataLock&) = delete;
  CurveDataLock& operator=(const CurveDataLock&) = delete;
  const CurveData& operator*() const { return rec_; }
  const CurveData* operator->() const { return &rec_; }
  bool Valid() const { return rec_.Valid(); }

 private:
  MemHandle handle_;
  CurveData rec_;
};

// ---- Whole-curve operations -----------------------------------------------------

MemHandle DuplicateCurveData(const CurveData& rec);
MemHandle TransformedCurveCopy(const CurveData& rec, const double* matrix);
void CopyCornerList(const CurveData& source, const CurveData& target);
void TransformCurveData(const CurveData& rec, const double* matrix);
void ReleaseCurveData(MemHandle h);
bool IsCurveDataClosed(const CurveData& rec);
void CurveDataBounds(const CurveData& rec, double* min, double* max);
bool IsCurveDataInPlane(const CurveData& rec, const double* normal, double offset);
void CurveDataNormal(const CurveData& rec, double* normal, bool closed, bool force);
void ReverseCurveData(const CurveData& rec);

// ---- Joint-parameter table --------------------------------------------------------

// Adds a C1 table when none is stored; the handle may move (re-read its address).
void EnsureJointParams(MemHandle* h);
// Grows the handle by a joint-parameter table and lets `fill` write its s + 1
// values; nothing happens when the data already has a table.
void AddJointTable(MemHandle* h, const std::function<void(CurveData&, int32_t, double*)>& fill);
// Writes s + 1 C1 joint parameters of the s segments starting at firstPoint.
void ComputeJointParams(const CurveData& rec, const double* firstPoint, int32_t segments, double* table);
// Index i with table[i] <= v < table[i + 1] over a table of segments + 1 entries.
int32_t FindParamInterval(double v, const double* table, int32_t segments);
void JointParamToSegment(double t, const double* table, int32_t segments, int32_t* segment, double* local);

// ---- Corner list ------------------------------------------------------------------

void RebuildCornerList(const CurveData& rec);
void AddCornerParam(const CurveData& rec, double param);
int32_t FindCornerParam(const CurveData& rec, double param);
bool IsCornerIndex(const CurveData& rec, int32_t joint);
void CornerParamsToIndices(const CurveData& rec, const double* table);
void CornerIndicesToParams(const CurveData& rec, const double* table);

// Entry i of the corner list as a parameter / as a joint index. The list must exist.
double CornerParamAt(const CurveData& rec, int32_t i);
