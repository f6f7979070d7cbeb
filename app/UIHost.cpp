/*
 * Routes interface commands and status texts to the application through one table of callbacks.
 * The table is consulted anew on each call; when the table or the entry needed is null, a command
 * falls back to the template tree and a status text is dropped.
 */
#include "app/UIHost.h"

#include "core/GlobVars.h"
#include "core/LnkTmplt.h"
#include "core/TNode.h"

namespace {
const UIHostOps* gHost = nullptr;

// Children before parents, as the application offers commands to its templates.
bool OfferToTemplates(TNode* root, int32_t command) {
  if (!root) return false;
  TNode* node = FirstPostorderNode(root);
  while (node) {
    // Fetched before DoCommand, so the walk does not need the node afterwards; stopping at the
    // root keeps it inside this tree.
    TNode* next = node == root ? nullptr : NextPostorderNode(node);
    if (ObjectDerivesFrom(node, kTagLnkTmplt) && static_cast<LnkTmplt*>(node)->DoCommand(command)) return true;
    node = next;
  }
  return false;
}
}  // namespace

const UIHostOps* SetUIHostOps(const UIHostOps* ops) {
  const UIHostOps* old = gHost;
  gHost = ops;
  return old;
}
const UIHostOps* GetUIHostOps() { return gHost; }

void PassCommandUp(CObject* from, int32_t command) {
  if (gHost && gHost->passCommandUp) return gHost->passCommandUp(from, command);
  OfferToTemplates(dynamic_cast<TNode*>(GetTemplate()), command);
}

void GopherCommand(int32_t command) {
  if (gHost && gHost->gopherCommand) return gHost->gopherCommand(command);
  OfferToTemplates(dynamic_cast<TNode*>(GetTemplate()), command);
}

void PostStatusText(const char* text) {
  if (gHost && gHost->postStatusText) gHost->postStatusText(text ? text : "");
}
