#pragma once
// The shared variables the scene model publishes to the user interface, and small
// helpers the scene model's parts share: angle and matrix comparisons, per-vertex
// normals of polygon meshes and the clip setting used before immediate drawing.

#include <cstdint>

#include "platform/korvath/Memory.h"

// Names with their fast indexes (-1 while not entered).
struct ModelNoteIndexes {
  int16_t shdrVars = -1;
  int16_t layerLink = -1;
  int16_t mapTypeLink = -1;
  int16_t timeNote = -1;
  int16_t docMessageNote = -1;
  int16_t matNameNote = -1;
  int16_t propSheetNote = -1;
};

// "InitGeometryModel": enters the model's variables in the program's table (none
// without one): "name", "comment", "viewEditMode", "objEditMode", "lightVars",
// "aObjMat", "aViewjMat", "ShdrVars", the five link variables, "gLayerLink",
// "gMapTypeLink", "TimeNote", "gDocMessageNote", "MatNameNote", "PropSheetNote",
// then the layer list's and the watch list's variables.
void RegisterModelNotes();
// "QuitGeometryModel": removes "gGeoLink", "gViewLink" and "gObjLink".
void UnregisterModelNotes();
const ModelNoteIndexes& GetModelNoteIndexes();
// "PropSheetNote" never names a freed node: the node clears it as it goes.
void ForgetPropSheetObject(const void* object);
// A property sheet's own variable of the same form ({object, code}, the object first)
// is cleared alike while it is listed here.
void ListPropSheetVariable(void** object);
void UnlistPropSheetVariable(void** object);
// The data of "MatNameNote" (initially "Plastic"), 64 bytes.
char* MaterialNameNoteText();

// Resource string id into buffer, at most 63 characters.
void LoadShortString(int32_t id, char* buffer);

void RadToDeg(int32_t count, double* values);
void DegToRad(int32_t count, double* values);
// 1 when a and b differ by more than 1e-6.
int32_t RealsDiffer(double a, double b);
// 1 when every element of the two n x n matrices is within 1e-6.
int32_t MatNearlyEqual(int32_t n, const double* a, const double* b);

// Per-vertex normals of a polygon mesh record: the sum of the Newell normals of
// the faces a point belongs to, normalised ((0, 0, 1) when degenerate).
void MeshComputeNormals(MemHandle mesh);
// Makes room for normals when the mesh has none (the face list and texture
// coordinates move up), then MeshComputeNormals. Answers a pending memory error
// (nothing done) or 0; a failed growth becomes renderer error 10.
int32_t MeshAddNormals(MemHandle* mesh);

// The current renderer record's clip outcodes (-1 makes the next drawing clip).
void SetClipOutcodes(int32_t value);
