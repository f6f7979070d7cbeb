/*
 * Keeps a 4x4 matrix and its position, angles and scale in step through entries of the
 * shared-variable table. HookUp enters the addresses of the note's own fields, so they already
 * hold a subscriber's new value when NoteChanged runs; ApplyNoteChange then tells from the
 * subscription number whether to split the matrix or to rebuild it. Differences within 1e-6 are
 * not passed on, which ends the exchange between the two directions. Publishing needs a HookUp
 * against the table that is current now. The free functions at the end own four fixed notes
 * through one array.
 */
#include "model/document/CMatNote.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "core/Notify.h"
#include "platform/korvath/Rotation.h"
#include "platform/korvath/Trace.h"

namespace {

// Must stay in the order of MatNoteSlot and of the field list in HookUp, since one index serves
// all three: index 6 of the note "obj" gives "objscale", &scale[0] and subscriptions[6].
constexpr const char* kSuffixes[kMatNoteVariables] = {"xPos",   "yPos",   "zPos",  "xAngle",
                                                      "yAngle", "zAngle", "scale", "mat"};
constexpr TypeTag kTagReal = MakeTag("REAL");
constexpr TypeTag kTagMatrix = MakeTag("MATX");
// Angles split and built in the order X, Y, Z.
constexpr uint8_t kOrder[3] = {0, 1, 2};
constexpr double kDegrees = 57.29577951308232;
constexpr double kRadians = 0.017453292519943295;
constexpr double kTolerance = 1e-6;
const TraceModule kMatNoteModule = {kNotifyTraceFlag, "CMatNote"};

constexpr const char* kModelNoteNames[] = {"obj", "aobj", "view", "light"};
std::array<CMatNote*, 4> gModelNotes{};

void TraceNoTable(const char* operation) {
  if (GetTraceFlag(kNotifyTraceFlag) != 0 && TraceRecHeader(&kMatNoteModule, 5) != 0) {
    TraceString(operation);
    TraceString("Invalid gNotify!");
    TraceEndMarker();
  }
}

// Stores the value and tells the variable's other subscribers when it moved.
void Publish(Notify* notify, int16_t subscription, double* field, double value) {
  // A change within the tolerance is not stored either, so small steps add up against the last
  // published value and are told once their sum passes 1e-6.
  if (std::fabs(value - *field) <= kTolerance) return;
  *field = value;
  NotifyNoteOthers(notify, subscription);
}

}  // namespace

void CMatNote::Delete() {
  UnHook();
  // The slot is emptied before the node goes, so FindModelMatNote cannot hand out a deleted note.
  for (CMatNote*& note : gModelNotes)
    if (note == this) note = nullptr;
  Link::Delete();
}

void CMatNote::NoteChanged(int16_t subscription) { ApplyNoteChange(subscription, matrix); }

void CMatNote::InitMatNote(const char* name) {
  InitLink(this, nullptr);
  SetName(name);
  const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::memcpy(matrix, identity, sizeof matrix);
  std::fill(std::begin(scale), std::end(scale), 1.0);
  HookUp();
}

void CMatNote::HookUp() {
  Notify* notify = CurrentNotify();
  if (notify == nullptr) {
    TraceNoTable("HookUp");
    return;
  }
  // Only scale[0] is shared; ApplyNoteChange copies it to the other two factors.
  void* fields[kMatNoteVariables] = {&xPos, &yPos, &zPos, &xAngle, &yAngle, &zAngle, &scale[0], matrix};
  const std::string name = GetNameText() != nullptr ? GetNameText() : "";
  for (int32_t i = 0; i < kMatNoteVariables; ++i) {
    const std::string variable = name + kSuffixes[i];
    const TypeTag type = i == kMatNoteMat ? kTagMatrix : kTagReal;
    AddNote(notify, variable.c_str(), fields[i], type);
    subscriptions[i] = HookNote(notify, this, type, variable.c_str());
  }
  hookedTable = notify;
}

void CMatNote::UnHook() {
  Notify* notify = CurrentNotify();
  if (notify == nullptr) {
    TraceNoTable("UnHook");
    return;
  }
  // Compared before hookedTable is cleared. Numbers from another table could name someone else's
  // entries here, so they are then only forgotten.
  const bool ours = notify == hookedTable;
  hookedTable = nullptr;
  for (int16_t& subscription : subscriptions) {
    if (ours && subscription >= 0 && subscription < notify->entryCount &&
        notify->entries[subscription].kind == kNoteSubscription)
      RemoveNote(notify, notify->entries[subscription].variable);
    subscription = -1;
  }
}

void CMatNote::PublishMatrixParts(const double* m) {
  Notify* notify = CurrentNotify();
  if (notify == nullptr || notify != hookedTable) return;
  double angles[3] = {}, position[3] = {}, parts[3] = {};
  MatDecompose(m, kOrder, angles, position, parts);
  Publish(notify, subscriptions[kMatNoteXPos], &xPos, position[0]);
  Publish(notify, subscriptions[kMatNoteYPos], &yPos, position[1]);
  Publish(notify, subscriptions[kMatNoteZPos], &zPos, position[2]);
  // The first factor stands for all three: a matrix that decomposes to scales 2, 3, 4 publishes 2.
  if (std::fabs(parts[0] - scale[0]) > kTolerance) {
    std::fill(std::begin(scale), std::end(scale), parts[0]);
    NotifyNoteOthers(notify, subscriptions[kMatNoteScale]);
  }
  // The variables hold degrees while the rotation routines work in radians: 0.5236 is published as
  // about 30.
  Publish(notify, subscriptions[kMatNoteXAngle], &xAngle, angles[0] * kDegrees);
  Publish(notify, subscriptions[kMatNoteYAngle], &yAngle, angles[1] * kDegrees);
  Publish(notify, subscriptions[kMatNoteZAngle], &zAngle, angles[2] * kDegrees);
}

void CMatNote::ApplyNoteChange(int16_t subscription, double* m) {
  if (subscription < 0) return;
  if (subscription == subscriptions[kMatNoteMat]) {
    PublishMatrixParts(m);
    return;
  }
  // The search ends before the matrix slot, handled above, so a number that belongs to none of the
  // seven parts changes nothing.
  if (std::find(subscriptions, subscriptions + kMatNoteMat, subscription) == subscriptions + kMatNoteMat) return;
  // A scale of 0 would flatten the owner beyond recovery.
  scale[0] = std::max(scale[0], kTolerance);
  // One shared scale drives all axes; a written 0 has become 1e-6 by now.
  scale[1] = scale[2] = scale[0];
  const double angles[3] = {xAngle * kRadians, yAngle * kRadians, zAngle * kRadians};
  const double position[3] = {xPos, yPos, zPos};
  double built[16];
  MatFromEuler(built, kOrder, angles, position, scale);
  bool differs = false;
  // Without this test a part published from the matrix could rebuild and announce the same matrix
  // again.
  for (int i = 0; i < 16 && !differs; ++i) differs = std::fabs(built[i] - m[i]) > kTolerance;
  if (!differs) return;
  std::memcpy(m, built, sizeof built);
  if (Notify* notify = CurrentNotify(); notify != nullptr && notify == hookedTable) NotifyNoteOthers(notify, subscriptions[kMatNoteMat]);
}

void CMatNote::SetNoteMatrix(const double* m) {
  // The source may be this note's own matrix, so the copy has to allow overlap.
  std::memmove(matrix, m, sizeof matrix);
  if (Notify* notify = CurrentNotify(); notify != nullptr && notify == hookedTable) NotifyNoteOthers(notify, subscriptions[kMatNoteMat]);
  PublishMatrixParts(m);
}

void CMatNote::EnableMatNotes() {
  if (Notify* notify = CurrentNotify(); notify != nullptr && notify == hookedTable)
    for (int16_t subscription : subscriptions) notify->SetNoteActive(subscription, 1);
}

void CMatNote::DisableMatNotes() {
  if (Notify* notify = CurrentNotify(); notify != nullptr && notify == hookedTable)
    for (int16_t subscription : subscriptions) notify->SetNoteActive(subscription, 0);
}

void MakeModelMatNotes() {
  // The old notes go first; otherwise their slots would be overwritten and their variables would
  // stay entered beside the new ones.
  DeleteModelMatNotes();
  for (size_t i = 0; i < gModelNotes.size(); ++i) {
    auto* note = CObject::New<CMatNote>();
    // A failed allocation leaves this slot null, and the remaining notes are still made.
    if (note == nullptr) continue;
    note->InitMatNote(kModelNoteNames[i]);
    gModelNotes[i] = note;
  }
}

void DeleteModelMatNotes() {
  for (CMatNote*& note : gModelNotes) {
    CMatNote* gone = note;
    // Emptied before Delete runs, so a lookup made during the removal finds null.
    note = nullptr;
    if (gone != nullptr) gone->Delete();
  }
}

CMatNote* FindModelMatNote(const char* name) {
  if (name == nullptr) return nullptr;
  for (size_t i = 0; i < gModelNotes.size(); ++i)
    if (std::strcmp(kModelNoteNames[i], name) == 0) return gModelNotes[i];
  return nullptr;
}

void SetModelMatNotesActive(int32_t on) {
  for (CMatNote* note : gModelNotes) {
    if (note == nullptr) continue;
    if (on != 0) {
      note->EnableMatNotes();
    } else {
      note->DisableMatNotes();
    }
  }
}
