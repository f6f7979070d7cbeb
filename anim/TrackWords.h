#pragma once
// The script words of the current animated selection: the current track, its key
// selection, its eases and interpolation, and what the panels can act on.

#include <cstdint>

class Track;

// The current track of the behaviour of the model's current animated object.
Track* GetCurrentAnimTrack();

class CObject;
class DDNode;

// What the score's selection is, for its rows: 0 no model or no current object, 1 a
// whole behaviour (node: the behaviour), 2 an operation, 3 another animated item, 4
// no item, 5 a group or a plain object (node: the item).
int32_t GetAnimSelectionKind(CObject** node);
// The selection of keys first .. last on the node's track of the attribute and point.
void SetTrackKeySelection(DDNode* node, int32_t kind, int32_t id, int32_t point, int32_t first, int32_t last);
// After a node is replaced by another, the current object and track follow to it.
void RetargetCurrentTrack(DDNode* oldNode, DDNode* newNode);
// The model's current track follows a track that takes another's place.
void FollowCurrentItem(Track* from, Track* to);
// Scene objects, render entries, materials, lights and views carry whole behaviours.
bool IsAnimatedNode(const CObject* node);

// The selection words and the transformation words (repeat, time scale, spin values).
void InstallTrackWords();
void RemoveTrackWords();
void InstallTrackTransformWords();
void RemoveTrackTransformWords();
