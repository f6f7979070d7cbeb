#pragma once
// Codes of error class 16 that animation posts (texts in the resource library).

#include <cstdint>

enum AnimErrCode : int32_t {
  kAnimErrEaseOverlap = 1,     // an ease would overlap another
  kAnimErrNoCurrent = 2,       // no current object or no current track
  kAnimErrNoCurveMemory = 3,   // no memory for a first value curve
  kAnimErrNoClipStream = 4,    // nothing to copy, or no stream for the clipboard
  kAnimErrNoRecordMemory = 5,  // no memory while reading a record or for an undo record
  kAnimErrHandleLocked = 6,    // a handle that must be resized is in use
  kAnimErrNoSelection = 7,     // no valid key selection
  kAnimErrKeyIndex = 8,        // key index outside the keys, or a negative key time
  kAnimErrBadRecord = 9,       // a track or behaviour record that cannot be read
  kAnimErrLastTwoKeys = 10,    // a track keeps at least two keys
  kAnimErrNoValueCurve = 11,   // keys without a value curve
  kAnimErrOneKeySpan = 12,     // a straight or smooth span of one key
  kAnimErrSmoothTwoKeys = 13,  // two keys have no inner handles to smooth
  kAnimErrUndoLost = 15,       // an undo step without its owner or record
  kAnimErrNoOwnerBehaviour = 14,  // the current object has no behaviour
  kAnimErrNoTrackBehaviour = 16,  // the current track has no owner behaviour
  kAnimErrComponents = 17,     // an attribute without 1 to 20 components
  kAnimErrPasteMemory = 18,    // no memory (or nothing fitting) to paste keys
  kAnimErrPasteClass = 19,     // a pasted track is of another class
  kAnimErrNoBehaviour = 20,    // no behaviour could be made for a key
  kAnimErrNoValue = 21,        // the attribute's current value cannot be read
  kAnimErrOpUndoMemory = 23,   // no memory for an operation undo record or behaviour
  kAnimErrNoClipTrack = 28,    // the clipboard holds no behaviour or track
  kAnimErrOpPaste = 29,        // an operation cannot be pasted there or so
  kAnimErrOpCopy = 30,         // the operation to copy has no owner or no behaviour
  kAnimErrNoClipOperation = 31,  // the clipboard holds no operation
  kAnimErrOpCut = 32,          // the operation to cut (or its owner) has no behaviour
  kAnimErrScaleKind = 35,      // a time scale of an unknown kind
  kAnimErrNoCurrentObject = 36,  // a time scale without a current object
  kAnimErrNothingToScale = 37,   // no keys to scale, or keys that would not keep their order
  kAnimErrTooManyKeys = 45,    // a 10000th key
  kAnimErrSpinTime = 48,       // a spin must end after the last rotation key
  kAnimErrAmbiguousKey = 39,   // a press within reach of two keys
  kAnimErrNotSceneObject = 26,   // the animated target is not a scene object
  kAnimErrNoTimeRange = 27,      // no old track and a current time not after 0
  kAnimErrCurveIsTarget = 33,    // the path curve is the animated object itself
  kAnimErrNotACurve = 34,        // the selection's current object is not a curve
  kAnimErrCurveIsPath = 43,      // the curve is already a track's motion path
};

inline constexpr int32_t kMaxTrackKeys = 9999;
// The reach of key times either way: behaviours take 1e8 and -1e8 for "no keys", so
// a time a track holds lies within them (the script words' limit too).
inline constexpr double kKeyTimeLimit = 1e8;
inline constexpr int32_t kAnimBeep = 10;
inline constexpr int16_t kTrackUndoText = 639;
// Undo text of whole behaviours taken or given.
inline constexpr int16_t kBehaviourUndoText = 640;

// PostError class 16 (severity 2, the code twice).
void PostAnimError(int32_t code);
