#pragma once
// Typed variable sets ("MVar" sets): a memory handle holding a header and a row of
// fixed-size entries, each a named, typed value. The preferences are one such set.
//
// In memory (host byte order; callers may build a set directly in a handle):
//   header, 152 bytes:
//     0  long   magic 'PMDL'            4  long   0
//     8  long   version 3               12 long   entry count
//     16 long   (free)                  20 short  3
//     22 char[64] set name              86 char[64] set label    150 2 bytes free
//   entry, 432 bytes each from offset 152:
//     0   value, 264 bytes: INTR long, REAL/FRCT double, TEXT zero-ended text,
//         MRCT four longs {left, top, right, bottom}, COLR three floats
//     264 double minimum                272 double maximum
//     280 long   type tag               284 8 bytes free
//     292 long   0                      296 char[64] name (the key)
//     360 char[64] label                424 short flags (9 in the preferences)
//     426 short  subscription index (the entry's code)               428 4 bytes free
//
// File form (WriteMVar / ReadMVar, on the current streams, in the stream's byte
// order): the same bytes field by field: the header's five longs, its short, names
// and free bytes; per entry the value (its typed head as longs or reals: INTR 1 long,
// REAL/FRCT 1 real, MRCT 4 longs, COLR 3 longs holding the float bits; then the rest
// of the 264 bytes as they are), minimum and maximum as reals, the tag as a tag, the
// 8 free bytes, the long at 292, name and label, the two shorts and 4 free bytes. So a
// little-endian file is byte for byte the set in memory. A reader that finds the
// magic reversed reads the set in the other byte order.
//
// Names are compared without regard to ASCII case; the tag must match exactly.

#include <cstdint>

#include "platform/korvath/Memory.h"

inline constexpr int32_t kMVarHeaderBytes = 152;
inline constexpr int32_t kMVarEntryBytes = 432;
inline constexpr int32_t kMVarValueBytes = 264;
inline constexpr int32_t kMVarTextBytes = 64;  // names and labels, zero included
inline constexpr int32_t kMVarMaxEntries = 65535;

// Header offsets.
inline constexpr int32_t kMVarMagicAt = 0;
inline constexpr int32_t kMVarVersionAt = 8;
inline constexpr int32_t kMVarCountAt = 12;
inline constexpr int32_t kMVarKindAt = 20;
inline constexpr int32_t kMVarSetNameAt = 22;
inline constexpr int32_t kMVarSetLabelAt = 86;
// Entry offsets.
inline constexpr int32_t kMVarValueAt = 0;
inline constexpr int32_t kMVarMinAt = 264;
inline constexpr int32_t kMVarMaxAt = 272;
inline constexpr int32_t kMVarTagAt = 280;
inline constexpr int32_t kMVarZeroAt = 292;
inline constexpr int32_t kMVarNameAt = 296;
inline constexpr int32_t kMVarLabelAt = 360;
inline constexpr int32_t kMVarFlagsAt = 424;
inline constexpr int32_t kMVarIndexAt = 426;

inline constexpr uint32_t kMVarMagic = 0x504D444C;  // 'PMDL'
inline constexpr int32_t kMVarVersion = 3;

// Type tags of the values.
inline constexpr uint32_t kVarINTR = 0x494E5452;  // long
inline constexpr uint32_t kVarREAL = 0x5245414C;  // double
inline constexpr uint32_t kVarFRCT = 0x46524354;  // double (a fraction)
inline constexpr uint32_t kVarTEXT = 0x54455854;  // zero-ended text, at most 263 bytes
inline constexpr uint32_t kVarMRCT = 0x4D524354;  // four longs
inline constexpr uint32_t kVarCOLR = 0x434F4C52;  // three floats

// Start and stop of the service: sets live in handles, so there is nothing to keep.
void InitMData();
void QuitMData();

// The bytes GetVarValue copies for a tag: 4, 8, 16, 12; for TEXT the text and its
// zero (at most 264); an unknown tag copies the whole 264-byte value.
int32_t MVarValueSize(uint32_t tag, const void* value);

// An empty set (header only) with the name and label; 0 without memory.
MemHandle NewMVar(const char* name, const char* label);
// Appends an entry; the value is copied as MVarValueSize gives it. Answers 0, or
// non-zero when the set is unusable or full.
int32_t AddMVar(MemHandle set, const char* name, const char* label, uint32_t tag, const void* value,
                double minimum = 0.0, double maximum = 0.0, int16_t flags = 9, int16_t index = 0);
// The entry count (0 for an unusable set).
int32_t CountMVar(MemHandle set);

// Reads a set from the current input stream: a new handle the caller owns, or 0 with
// class 18 pending (a wrong magic, a count that the stream cannot hold, a short read).
MemHandle ReadMVar();
// Writes the set to the current output stream. 0, or non-zero (class 18 pending).
int32_t WriteMVar(MemHandle set);

// Copies the value of the entry (name, tag) to `destination` and answers 0; answers
// -1 and leaves the destination alone when there is no such entry.
int32_t GetVarValue(MemHandle set, const char* name, uint32_t tag, void* destination);
// Sets the value of the entry (name, tag), adding the entry (label = name, flags 9)
// when there is none. The handle stays the same. 0, or non-zero.
int32_t SetVarValue(MemHandle set, const char* name, uint32_t tag, const void* value);
// A copy the caller owns (0 on failure); ReleaseMVar frees a set.
MemHandle CopyMVar(MemHandle set);
void ReleaseMVar(MemHandle set);
