#pragma once
// Watch links: a geometric object (the watcher) keeps turning so that its -z axis
// points at the origin of another (the target), with a roll that keeps a remembered
// up direction. The current model owns its links; they are evaluated in dependency
// order (a link whose target hangs below another link's watcher waits until that
// watcher has turned), and links that wait on each other form a cycle: model error
// 28, and the last of them is taken off.
//
// The links hold their objects by registry id, so a link never reaches an object
// that is gone: such a link is dropped at the next evaluation.
//
// Section of the model record: long count, then per link (watcher and target both
// in the tree): long flags, long watcher and long target reference ids, three reals
// up (from 0x2016).

#include <cstdint>
#include <list>

#include "platform/korvath/ObjectRegistry.h"

class CGModel;
class CGObj;
class CNamedList;
class CObject;
class TNode;

inline constexpr int32_t kWatchDone = 0x1;
inline constexpr int32_t kWatchInactive = 0x2;
inline constexpr int32_t kWatchTextSize = 132;
inline constexpr int32_t kModelErrWatchRotationTrack = 29;
inline constexpr int16_t kUndoTextWatch = 630;
inline constexpr int16_t kUndoTextWatchWords = 629;

struct WatchLink {
  char text[kWatchTextSize] = {};
  int32_t flags = 0;
  ObjectId watcher = 0;  // registry ids, 0 for none
  ObjectId target = 0;
  uint32_t watcherRef = 0;  // as read, until resolved
  uint32_t targetRef = 0;
  double up[3] = {0.0, 1.0, 0.0};
  CGObj* Watcher() const;
  CGObj* Target() const;
};
using WatchLinkList = std::list<WatchLink>;

// A link from watcher to target: up is the watcher's +y axis in world space.
WatchLink InitWatchLink(CGObj* watcher, CGObj* target);
// Turns the watcher towards the target and corrects its roll.
void UpdateWatchLink(WatchLink& link);
// What follows a watcher's turn (or its undo): the lights it places, cameras' views, redraws.
void FollowWatcherTurn(CGObj* watcher);
// Makes the watcher watch the target (one undo step), or, for a target numbered 0,
// takes the watcher's first link off.
void CreateWatchLink(CGObj* watcher, CGObj* target);
// Evaluates the current model's links in dependency order.
void UpdateWatchLinks();
void RemoveWatchLinksOf(CGObj* object);
// Moves the link from the model's list to the head of the detached list.
void UnlinkWatchLink(CGModel* model, WatchLinkList::iterator link);
int32_t ObjIsWatcher(const CGObj* object);
// 1 when P or one of its ancestors watches S or something below S.
int32_t WatchesSubtree(const CGObj* p, const CGObj* s);
// Depth-first from the node: the node, its first child's subtree, its next sibling...
TNode* FindObjByRefId(TNode* node, uint32_t refId);
int32_t WatchLinkCount();

int32_t WriteWatchLinks(CObject* model);
int32_t ReadWatchLinks(CObject* model, int32_t version);
// After a read: stored ids become objects; links that find none are dropped.
void ResolveWatchLinks(CGModel* model, int32_t version);
void DisposeWatchLinks(CGModel* model);

// ---- The watch list ----
// A named list published in "WatchListDataNote", one item per link in the tree,
// named with the link's text (watcher's caption, " -> ", target's caption). Picking
// an item puts its text in "WatchNameNote" and selects the link's two objects.

// Enters "WatchListDataNote" (CLST) and "WatchNameNote" (STRN); with the model notes.
void RegisterWatchNotes();
CNamedList* WatchList();
// The text of "WatchNameNote" (64 bytes).
const char* WatchNameNoteText();
// Forgets the detached links, names every link and opens a new watch list.
void BuildWatchList();
// The link of the list's current item goes to the head of the detached links and
// its item out of the list.
void DetachWatchLink();
// Closes the watch list (nothing without one): commit deletes the detached links,
// otherwise they return to the head of the current model's list (those whose
// objects are gone, and those of a watcher that has a link again, are dropped).
void DisposeWatchList(int32_t commit);
const WatchLinkList& DetachedWatchLinks();
// Forgets the detached links and the watch list (a new document, a test).
void ResetWatchLinks();
