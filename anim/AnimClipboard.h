#pragma once
// Whole behaviours and operations through the clipboard (tracks: TrackClipboard.h),
// and the words that move the current animated selection: cut, copy and paste.
// Every change is one undo step.

#include <cstdint>

class Behaviour;
class CObject;
class DDNode;
class OpObject;

// The behaviour's record (without paths) on the clipboard with its "BEHV:" line.
// 1, or 0 with error 16/4 posted.
int32_t CopyBehaviourToClipboard(Behaviour* b);
// The node's behaviour goes (copied first when asked), with undo.
void CutBehaviour(DDNode* node, int32_t copyFirst);
// The clipboard's behaviour replaces the node's, with undo; tracks of attributes
// the node does not have are dropped. Error 16/28 without a behaviour there.
void PasteBehaviour(DDNode* node);
// Takes the node's behaviour off it (its shown paths dropped, the model's selection
// moved off its tracks); null when it has none.
Behaviour* DetachBehaviour(DDNode* node);
// An undo step that swaps the detached behaviour (null: none) with the node's.
void RecordBehaviourSwap(DDNode* node, Behaviour* detached, int16_t textId);

// An operation with its current track's selected range (and its owner's bounding
// box) on the clipboard. 1, or 0 with the error posted.
int32_t CopyOperation(OpObject* op);
// The whole operation, or only its current track's selected range, goes.
void CutOperation(OpObject* op, int32_t copyFirst);
// The clipboard's operation onto a scene object, or in place of an operation (or
// its current track's selection), fitted to the target's bounding box.
void PasteOperation(CObject* target);

// What the score's Clear does: the cut of TrackClipCut without copying.
void TrackClipClear();
// The Edit menu's cut, copy and paste of the current animated selection, as the
// words TrackClipCut, TrackClipCopy and TrackClipPaste do them.
void TrackClipCutCommand();
void TrackClipCopyCommand();
void TrackClipPasteCommand();

void InstallClipboardWords();
void RemoveClipboardWords();
