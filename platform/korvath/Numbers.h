#pragma once
// Tolerant comparison of reals and 32-bit fixed-point helpers.
//
// One tolerance serves the whole program. FpCmp and FpSign compare absolutely:
// |a - b| <= eps. FpRCmp and FpRSign compare relatively: |a - b| <= eps * max(1, |a|,
// |b|), so large coordinates compare by their leading digits. All answer -1, 0 or 1.

#include <compare>
#include <cstdint>

inline constexpr double kFpDefaultEps = 1e-6;

int8_t FpCmp(double a, double b);
int8_t FpRCmp(double a, double b);
int8_t FpSign(double a);
int8_t FpRSign(double a);

double FpGetEps();
// Sets the tolerance and answers the previous one, to be given back to
// FpRestoreEps. A tolerance that is not positive and finite is refused (answers the
// current one and changes nothing).
double FpSetEps(double eps);
void FpRestoreEps(double previous);

// Fixed point. A Fixed is a signed 32-bit value with 16 fraction bits (16.16).
using Fixed = int32_t;
inline constexpr Fixed kFixedOne = 0x10000;

// Starts the number services: the default tolerance.
void InitFpoint();

Fixed FixFromReal(double value);  // rounded to nearest, saturated to the 32-bit range
double FixToReal(Fixed value);
Fixed Fmul(Fixed a, Fixed b);     // product, 64-bit intermediate, truncated toward zero
Fixed Fdiv(Fixed a, Fixed b);     // quotient; division by 0 saturates to the signed extreme
void Fnormalize(Fixed v[3]);      // scaled to unit length in place; a zero vector stays zero

// The 16 elements of a 4x4 real matrix in 16.16.
void MatReal2Fix(const double m[16], Fixed out[16]);

// Fixed point of the program's own patch faceting and of TransformPointsFixed: 10
// fraction bits (22.10, 1.0 = 1024). It is a type of its own, so a 22.10 value never
// reaches the 16.16 functions above (nor the reverse) without an explicit .bits:
// Fmul, Fdiv and Fnormalize pick their format from their operands.
struct Fixed10 {
  int32_t bits = 0;
  friend constexpr auto operator<=>(Fixed10, Fixed10) = default;
  // Sums wrap like the 32-bit registers the format was made for.
  friend constexpr Fixed10 operator+(Fixed10 a, Fixed10 b) {
    return Fixed10{static_cast<int32_t>(static_cast<uint32_t>(a.bits) + static_cast<uint32_t>(b.bits))};
  }
  friend constexpr Fixed10 operator-(Fixed10 a, Fixed10 b) {
    return Fixed10{static_cast<int32_t>(static_cast<uint32_t>(a.bits) - static_cast<uint32_t>(b.bits))};
  }
};
inline constexpr Fixed10 kFixed10One{1024};

Fixed10 Fix10FromReal(double value);  // times 1024, truncated toward zero, saturated
double Fix10ToReal(Fixed10 value);
Fixed10 Fmul(Fixed10 a, Fixed10 b);  // product, 64-bit intermediate, truncated toward zero
Fixed10 Fdiv(Fixed10 a, Fixed10 b);  // quotient; division by 0 saturates to the signed extreme
void Fnormalize(Fixed10 v[3]);       // unit length (1024) in place; a zero vector stays zero
