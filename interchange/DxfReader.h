#pragma once
// The DXF reader: the ReadFile entry of the DXF builder table. It reads an ASCII DXF
// file once from start to end and replays its entities as drawing calls of the
// current driver table (layers, colours, lines, faces, circles, arcs, texts,
// polylines, polyface and polygon meshes, Bezier polylines and block inserts), so the
// geometry builder turns them into objects. Block definitions are remembered by their
// place in the file; every insert reads its block's entities again from there.
//
// Real files are read as far as their R12 entities go: an empty value line is the
// empty value, group codes of later releases are passed over, and inserts that
// contain themselves or repeat without end stop with an error of their own.

#include <cstdint>

#include "core/DriverTable.h"

// Translator errors (class 14) of the reader.
enum DxfReadError : int32_t {
  kDxfErrOpen = 1,           // the file cannot be opened
  kDxfErrRead = 2,           // a group cannot be read, a malformed section, no "EOF"
  kDxfErrMemory = 5,         // memory for the reader or a record cannot be had
  kDxfErrTables = 17,        // the TABLES section holds something other than tables
  kDxfErrEntityStart = 20,   // a group other than 0 or 999 where an entity must start
  kDxfErrAttributes = 26,    // an entity other than ATTRIB or SEQEND among an insert's attributes
  kDxfErrNoBlock = 27,       // an insert of a block that is not defined
  kDxfErrMeshCounts = 28,    // polygon-mesh counts that do not fit the polyline's kind
  kDxfErrMeshEntity = 29,    // an entity other than VERTEX or SEQEND among a mesh's vertices
  kDxfErrMeshShort = 32,     // a polygon mesh with fewer vertices than its counts
  kDxfErrInsertBound = 33,   // inserts nest too deep or repeat too often
  kDxfErrBinary = 117,       // a binary DXF file
  kDxfErrLineEnds = 118,     // a line not followed by its second line feed
};

// Inserts nest at most this deep; replays inside inserts read at most this many
// entities in one import.
inline constexpr int32_t kDxfMaxInsertDepth = 16;
inline constexpr int64_t kDxfMaxReplayedEntities = 1000000;
// Sets the bound on replayed entities (a test's smaller bound); answers the previous.
int64_t DxfSetReplayBound(int64_t bound);

// Fills the DXF writer table and readies the reader (start-up, through the DXF
// import builder's install).
void DxfPrepareReader();

// Reads the named file through the current table. Answers 0; what went wrong is
// pending in class 14.
int32_t ImportDxf(const char* fileName);

// The colour of a DXF colour index.
Rgb3 DxfColorOfIndex(int32_t index);
