/*
 * Walks the object tree twice through the current driver table: once to measure the 2D extent,
 * once to let each object draw itself. Both walks push the matrix stack, multiply in the object's
 * local matrix, visit its children and then the object, and pop again, so siblings start from the
 * same matrix. RunExport keeps the order: the extents are handed over before the file is opened,
 * and End follows the tree.
 */
#include "interchange/ExportRun.h"

#include <algorithm>

#include "core/TNode.h"
#include "curves/CLine.h"
#include "model/document/CGModel.h"
#include "model/objects/Layers.h"
#include "model/services/ModelHost.h"

namespace {

// A node of another type gives null, and the walks then skip it together with its children.
CGObj* AsObject(TNode* node) { return IsNodeLink(node) ? dynamic_cast<CGObj*>(node) : nullptr; }

void WidenByBox(CGObj* o, const DriverTable& t, Extents2* e) {
  double box[6] = {1e30, 1e30, 1e30, -1e30, -1e30, -1e30};
  o->AddToBounds(0, box);
  // A box that AddToBounds left untouched is still inside out (1e30 above -1e30) and must not
  // widen the extent.
  if (box[0] > box[3] || box[1] > box[4] || box[2] > box[5]) return;
  double m[16];
  t.MsGet(m);
  for (int corner = 0; corner < 8; ++corner) {
    // The three bits of the number choose minimum or maximum per axis: corner 5 (binary 101) is
    // maximum x, minimum y, maximum z. All eight are needed, as a rotation can make any of them
    // the outermost.
    const double p[3] = {box[(corner & 1) != 0 ? 3 : 0], box[(corner & 2) != 0 ? 4 : 1], box[(corner & 4) != 0 ? 5 : 2]};
    double x = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
    double y = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
    e->minX = std::min(e->minX, x);
    e->minY = std::min(e->minY, y);
    e->maxX = std::max(e->maxX, x);
    e->maxY = std::max(e->maxY, y);
  }
}

void ExtentsOfChildren(CGObj* parent, const DriverTable& t, Extents2* e) {
  for (TNode* n = parent->firstChild; IsNodeLink(n); n = n->next) {
    CGObj* o = AsObject(n);
    if (o == nullptr) continue;
    t.MsPush();
    t.MsPreMult(o->localMatrix);
    ExtentsOfChildren(o, t, e);
    WidenByBox(o, t, e);
    t.MsPop();
  }
}

void ExportChildren(CGObj* parent, const DriverTable& t) {
  for (TNode* n = parent->firstChild; IsNodeLink(n); n = n->next) {
    CGObj* o = AsObject(n);
    if (o == nullptr) continue;
    t.MsPush();
    t.MsPreMult(o->localMatrix);
    ExportChildren(o, t);
    // Drawn before the pop, while the object's own matrix is still on top; the children have
    // restored the stack by then.
    o->SetDrawStyle(0);
    t.MsPop();
  }
}

}  // namespace

// Only objects below the root count: the root's own box and local matrix are left out.
void ComputeExportExtents(CGObj* root, Extents2* out) {
  *out = Extents2{1e30, 1e30, -1e30, -1e30};
  DriverTable* t = CurrentDriverTable();
  if (t == nullptr || root == nullptr) return;
  t->MsPush();
  ExtentsOfChildren(root, *t, out);
  t->MsPop();
}

void ExportObjectTree(CGModel* model) {
  DriverTable* t = CurrentDriverTable();
  if (t == nullptr || model == nullptr) return;
  // Stays 0 when there is no host to ask.
  int32_t exportConstr = 0;
  if (const ModelHostOps* host = GetModelHostOps(); host != nullptr && host->preferenceInt != nullptr)
    host->preferenceInt("ExportConstr", &exportConstr);
  SetExportConstruction(exportConstr);
  for (const CLayer& layer : model->heldSections.layers) {
    char name[kLayerNameSize];
    layer.GetPlainName(name);
    t->SetLayer(name);
  }
  if (model->objectRoot != nullptr) ExportChildren(model->objectRoot, *t);
}

int32_t RunExport(CGModel* model, char* fileName) {
  DriverTable* t = CurrentDriverTable();
  if (t == nullptr || model == nullptr) return 0;
  Extents2 extents;
  ComputeExportExtents(model->objectRoot, &extents);
  t->SetExtents(&extents);
  // A cancelled file returns before the push, so the matrix stack needs no undoing and End is not
  // called.
  if (t->OpenFile(fileName) == 0) return 1;
  t->MsPush();
  static const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  t->MsSet(kIdentity);
  ExportObjectTree(model);
  t->MsPop();
  t->End();
  return 1;
}
