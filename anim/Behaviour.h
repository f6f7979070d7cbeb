#pragma once
// The animation of one animatable thing (scene object, material, light, view): the
// tracks of its attributes, in the order they were added, at most one per attribute
// key and point index. It brings its owner to a time, says whether a time change
// concerns it, keys attributes for automatic keying and is stored after its owner's
// record.

#include <cstdint>
#include <vector>

#include "core/BaseStateOwner.h"
#include "core/TNode.h"
#include "platform/korvath/Memory.h"

class OpObject;
class Track;

inline constexpr TypeTag kTagBehaviour = MakeTag("BEHV");
// Stream versions that added the operation chain and the owner's base state.
inline constexpr int32_t kBehaviourOperationsFrom = 0x200B;
inline constexpr int32_t kBehaviourBaseStateFrom = 0x200C;
inline constexpr int32_t kMaxStoredTracks = 1000000000;
// The visibility attribute, applied only while animated visibility is on.
inline constexpr int32_t kAttrVisibilityId = 2587;

// What the behaviour asks of owners that belong to subsystems above the model
// (curves that are parts of surfaces, cameras). Each fills its entries when it
// starts; an empty entry does nothing.
struct BehaviourOwnerOps {
  // The surface object a curve owner is a part of; null for any other owner.
  CObject* (*surfaceOfPartCurve)(CObject* owner);
  // NoteChanged of the surface; patch surfaces also set their rebuild bit (0x1000)
  // and the curve its change bit (0x40).
  void (*noteSurfaceChanged)(CObject* surface, CObject* curve);
  // A camera owner moved: UpdateObjMatrix and SyncViewFromCamera.
  void (*cameraMoved)(CObject* owner);
};
const BehaviourOwnerOps* SetBehaviourOwnerOps(const BehaviourOwnerOps* ops);

// Animated visibility (the preference "AnimateVisibility"): on by default.
void SetAnimateVisibility(int32_t on);
int32_t GetAnimateVisibility();

class Behaviour : public TNode {
 public:
  Behaviour() = default;
  TypeTag GetTag() const override;
  // Deletes the tracks and detaches itself from its owner.
  void Delete() override;
  // A copy of every track, without owner; the caller sets it.
  CObject* Clone() const override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;

  virtual void InitBehaviour(DDNode* owner);
  DDNode* GetOwner() const { return owner; }
  // Every operation of the chain gets the same owner.
  void SetOwner(DDNode* node);

  virtual void ApplyAtTime(double time);
  virtual void EvaluateTracks(double time);
  // The tracks of every operation, in chain order; each write hands the
  // operation's record to the owner.
  virtual void ApplyOperationsAtTime(double time);
  virtual int32_t NeedsUpdateAt(double time) const;
  void MarkForUpdate() { needsUpdate = 1; }
  // The smallest first key and the largest last key (1e8 and -1e8 without keys).
  virtual void GetTimeRange(double* first, double* last) const;
  // Adds or replaces the key of the attribute at the time, with undo when asked.
  virtual int32_t SetKey(int32_t kind, int32_t id, const double* value, int32_t point, double time,
                         int32_t recordUndo);

  // Tracks, 1-based.
  int32_t GetTrackCount() const { return static_cast<int32_t>(tracks.size()); }
  Track* GetTrack(int32_t index) const;
  Track* FindTrack(int32_t kind, int32_t id, int32_t point, int32_t* index) const;
  bool HasTrack(int32_t kind, int32_t id, int32_t point) const;
  void AddTrack(Track* track);
  using TNode::AddTrack;
  Track* MakeTrack(int32_t kind, int32_t id, int32_t point);
  void DeleteTrackAt(int32_t index);
  Track* DetachTrackAt(int32_t index);
  int32_t GetCurrentIndex() const { return currentIndex; }
  void SetCurrentIndex(int32_t index) { currentIndex = index; }
  void ClearCurrent() { currentIndex = -1; }
  Track* GetCurrentTrack() const { return GetTrack(currentIndex); }
  bool OwnerUsesAttribute(int32_t kind, int32_t id) const;

  // ---- The clipboard ----
  // Places a pasted track (owned from here on): over the current track's selection,
  // as its value, or in its place; without a current track as the track of its
  // attribute. Recorded for undo. A null track is ignored.
  virtual void PasteTrack(Track* pasted);
  // The clipboard's track, read and placed by PasteTrack.
  void PasteTrackFromClipboard();
  // The current track's selection (all of it without one) goes, copied to the
  // clipboard first when asked. Recorded for undo; an emptied behaviour deletes itself.
  virtual void CutSelection(int32_t copyFirst);
  // No track, no operation and no saved state.
  bool IsEmpty() const { return tracks.empty() && firstOperation == nullptr && savedState == 0; }

  // ---- The owner's base state (the owner's snapshot, owned here) ----
  MemHandle GetSavedState() const { return savedState; }
  // Takes the state over (as the owner's kind of state); one held before is released.
  void SetSavedState(MemHandle state);

  // ---- Operations chain (positions and numbers 1-based) ----
  OpObject* GetFirstOperation() const { return firstOperation; }
  void AddOperation(OpObject* op);
  // Unlinks the operation at the position; null when the chain is shorter.
  OpObject* RemoveOperation(int32_t position);
  // By dictionary key and number among its kind (-1: any); the position is one
  // past the end when none matches.
  OpObject* FindOperation(int32_t key0, int32_t key1, int32_t number, int32_t* position) const;

  DDNode* owner = nullptr;
  std::vector<Track*> tracks;
  int32_t currentIndex = -1;
  double lastTime = 0.0;
  int32_t needsUpdate = 1;
  OpObject* firstOperation = nullptr;
  // Set while the tracks write their values into the owner.
  int32_t evaluating = 0;
  MemHandle savedState = 0;
  // How the state is released and copied, whoever owns the behaviour by then.
  const BaseStateKind* savedKind = nullptr;

 private:
  void ReleaseSavedState();
};

// The node's behaviour, made and attached when it has none; null for a null node
// or when memory runs out.
Behaviour* GetOrMakeBehaviour(DDNode* node);
// An object replaced by a converted one: copies of the replaced object's tracks whose
// attributes the converted object's dictionary fields name, in a new behaviour of
// the converted object (made with the first such track). The replaced object keeps
// its own.
void TransferTracks(DDNode* replaced, DDNode* converted);
