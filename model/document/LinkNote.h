#pragma once
// The link variables of the scene model ("gGeoLink", "gObjLink", ...): shared
// variables of type CLNK holding {node, change code}. The writer fills the pair,
// then tells the subscribers. The model's notes enter the variables and store their
// indexes here; until then a write only fills the pair.

#include <cstdint>

#include "core/TypeTag.h"

class CObject;

inline constexpr TypeTag kTagLinkNote = MakeTag("CLNK");

// Change codes.
inline constexpr int32_t kNoteAttached = 1;
inline constexpr int32_t kNoteGone = 2;
inline constexpr int32_t kNoteCurrent = 3;
inline constexpr int32_t kNoteRenamed = 4;
inline constexpr int32_t kNoteEdited = 5;

struct LinkNote {
  CObject* node = nullptr;
  int32_t code = 0;
  int16_t index = -1;  // entry of the shared-variable table, -1 while not entered
  bool unheard = false;  // within QuietLinkNotes: no subscription could hear it
};

LinkNote& GeoLinkNote();       // "gGeoLink": any graph node attached, gone, current or renamed
LinkNote& ObjLinkNote();       // "gObjLink": the current object
LinkNote& ViewLinkNote();      // "gViewLink": the current view
LinkNote& MaterialLinkNote();  // "gMaterialLink": the current material
LinkNote& LightLinkNote();     // "gLightLink": the current light

// Fills the pair and notifies the variable's subscribers.
void PublishLinkNote(LinkNote& note, CObject* node, int32_t code);
// Enters the variable in the program's table under its name (an index of -1 when
// there is no table or no room); a variable entered already keeps its entry.
void EnterLinkNote(LinkNote& note, const char* name);
void RemoveLinkNote(LinkNote& note);

// Whether the variable's subscribers are told (its newest subscription's state);
// 0 for a variable not entered.
int32_t LinkNoteActive(const LinkNote& note);
// The enabling state of the variable: 0 off, 1 or 2 on (SetLinkNotifyEnabling).
void SetLinkNoteEnabling(LinkNote& note, int32_t state);

// The five link variables in the order the model switches them off while it reads
// or disposes: "gObjLink", "gGeoLink", "gMaterialLink", "gLightLink", "gViewLink".
// Suspend turns off the active ones and remembers which; Resume turns those on again.
struct SuspendedLinkNotes {
  bool wasActive[5] = {};
};
SuspendedLinkNotes SuspendModelLinkNotes();
void ResumeModelLinkNotes(const SuspendedLinkNotes& suspended);

// While a document is read into a model of its own, each node it attaches would
// publish to variables that nobody may be hearing (the model's are suspended). Within
// this scope a variable that had no active subscription when the scope began is only
// filled, not told, until a subscription is hooked or switched on or another table is
// published: from then on every variable is told again. Scopes nest.
class QuietLinkNotes {
 public:
  QuietLinkNotes();
  ~QuietLinkNotes();
  QuietLinkNotes(const QuietLinkNotes&) = delete;
  QuietLinkNotes& operator=(const QuietLinkNotes&) = delete;
};
