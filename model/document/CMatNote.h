#pragma once
// A matrix note publishes one 4x4 matrix and its parts (position, angles in degrees,
// uniform scale) as eight shared variables named after the note ("obj" publishes
// "objxPos" ... "objscale", "objmat") and keeps them consistent both ways: a new
// matrix is split into the parts that changed, a changed part rebuilds the matrix,
// so that whoever owns the matrix (the selection, a view, a light) applies it.

#include <cstdint>

#include "core/Link.h"

class Notify;

inline constexpr int32_t kMatNoteVariables = 8;
// Subscription slots, in the order the variables are entered.
enum MatNoteSlot : int32_t {
  kMatNoteXPos,
  kMatNoteYPos,
  kMatNoteZPos,
  kMatNoteXAngle,
  kMatNoteYAngle,
  kMatNoteZAngle,
  kMatNoteScale,
  kMatNoteMat
};

class CMatNote : public Link {
 public:
  // UnHook, then the node goes.
  void Delete() override;
  // A part or the matrix was written by another subscriber.
  void NoteChanged(int16_t subscription) override;

  // No parent, the name, the identity matrix and unit scale, then HookUp.
  virtual void InitMatNote(const char* name);
  // Enters and subscribes to the eight variables (nothing without a table).
  virtual void HookUp();
  // Removes the eight variables with every subscription to them.
  virtual void UnHook();
  // Publishes each part of the matrix that differs from the one shown by more
  // than 1e-6.
  virtual void PublishMatrixParts(const double* m);
  // A part changed: the matrix is rebuilt into m (published when it differs); the
  // matrix changed: its parts are published.
  virtual void ApplyNoteChange(int16_t subscription, double* m);
  // The owner's new matrix: published with its parts.
  virtual void SetNoteMatrix(const double* m);
  virtual void EnableMatNotes();
  virtual void DisableMatNotes();

  double matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  double xAngle = 0.0, yAngle = 0.0, zAngle = 0.0;
  double xPos = 0.0, yPos = 0.0, zPos = 0.0;
  double scale[3] = {1.0, 1.0, 1.0};
  int16_t subscriptions[kMatNoteVariables] = {-1, -1, -1, -1, -1, -1, -1, -1};
  // The table the subscriptions belong to: a later table is not touched through them.
  Notify* hookedTable = nullptr;
};

// The model's four notes "obj", "aobj", "view" and "light": made (again) when the
// model's variables are entered, deleted when they are removed.
void MakeModelMatNotes();
void DeleteModelMatNotes();
// The model's note of the name, null when none.
CMatNote* FindModelMatNote(const char* name);
// Every subscriber of the model's notes' variables on (1) or off (0).
void SetModelMatNotesActive(int32_t on);
