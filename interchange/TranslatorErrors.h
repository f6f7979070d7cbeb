#pragma once
// Errors of the translators (class 14): a failure that ends a translation is
// posted and the translator returns; the read loops test ErrGet(14) before each
// record, and the main loop reports what is still pending.

#include <cstdint>

inline constexpr int32_t kTranslatorErrorClass = 14;

// The codes; every code has one text of class 14 in the resource library.
enum TranslatorError : int32_t {
  kTransErrNoMemory = 37,         // the geometry builder could not convert a curve
  kTransErrNurbsOrder = 38,       // a NURBS curve of an order other than 2 or 3
  kTransErrNotBuilt = 140,        // the file holds a kind of object the program does not make
  kTransErrTrackFile = 108,       // the track text file cannot be opened
  kTransErrTrackKind = 109,       // no track kind after the object name
  kTransErrTrackObject = 110,     // no object has the name after "Track"
  kTransErrTrackTimes = 111,      // a timing line whose two times cannot be read
  kTransErrTrackRange = 113,      // a uniform timing that does not start before it ends
  kTransErrTrackReach = 114,      // a key time or value past what a document holds
  kTransErrTrackWrite = 115,      // a track whose frames are too many to write
  kTransErrMetafileRecord = 121,  // a metafile record of an unknown kind
};

// Posts {severity 2, code, code, 0, 0, 0} in class 14; shows nothing, stops nothing.
void TransErr(int32_t code);
// True while a translator error is pending.
bool TransErrPending();
