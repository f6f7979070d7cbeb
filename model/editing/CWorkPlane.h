#pragma once
// The working plane: the construction plane of a document model, a right-handed
// frame in world space (horizontal axis, vertical axis, normal, origin) on which the
// drawing tools place their points, onto which a snap falls back when no object is
// hit and from which the selection takes its transform frame. Every model owns one
// ("default", the world's x-y plane at the origin) and stores it in its document as
// nine reals: horizontal axis, vertical axis, origin.
//
// The program-wide part: a stack of five saved planes, the AutoWPtoView setting and
// the attachment of the working-plane grid (the object that shows the plane in the
// views and can carry it). Every accessor acts on the current model's plane; without
// a current model the getters answer the world axes and the setters do nothing.

#include <cstdint>

#include "core/CObject.h"

class CGObj;
class CGModel;

inline constexpr int32_t kWorkPlaneNameSize = 33;
// Undo text of a plane turned to the view; the working-plane grid's name string.
inline constexpr int32_t kUndoTextWorkPlane = 630;
inline constexpr int32_t kWorkPlaneGridNameString = 176;
inline constexpr int32_t kWorkPlaneStackSize = 5;

class CWorkPlane : public CObject {
 public:
  TypeTag GetTag() const override { return kTagBase; }
  void Delete() override;
  CObject* Clone() const override;

  virtual void InitWorkPlane(const char* text, const double* origin, const double* horizontal,
                             const double* vertical);
  // The program-wide list of planes (head first).
  virtual void LinkWorkPlane();
  virtual void UnlinkWorkPlane();
  // Parallel or zero axes leave the plane as it was.
  virtual void SetWorkPlaneAxes(const double* origin, const double* horizontal, const double* vertical);
  // At most 32 characters are kept.
  virtual void SetWorkPlaneName(const char* text);
  virtual void GetWorkPlaneName(char* buffer) const;
  virtual double* GetWorkPlaneFrame(double* out) const;
  virtual double* GetWorkPlaneInverse(double* out) const;
  // Nine reals on the current streams; 0 or non-zero with an error pending.
  virtual int32_t ReadWorkPlane();
  virtual int32_t WriteWorkPlane() const;

  double frame[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  double inverse[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  double normal[3] = {0, 0, 1};
  double distance = 0.0;
  CWorkPlane* next = nullptr;
  CWorkPlane* previous = nullptr;
  char name[kWorkPlaneNameSize] = {};
  int32_t locked = 0;
};

// The model's plane: "default" on the world's x-y plane; null when memory runs out.
CWorkPlane* NewModelWorkPlane();
// The head of the program-wide list.
CWorkPlane* FirstWorkPlane();

// ---- Accessors of the current model's plane ----
void GetWPHorizontal(double* out);
void GetWPVertical(double* out);
void GetWPNormal(double* out);
void GetWPOrientation(double* origin, double* horizontal, double* vertical);
void SetWPOrientation(const double* origin, const double* horizontal, const double* vertical);
// The plane's frame and inverse; while planes are pushed, those of the plane before
// the first push, so the selection keeps its frame while tools move the plane.
void GetWorkPlaneMatrices(double* frame, double* inverse);
int32_t PointOnWorkPlane(const double* point);
// The world point where the pixel's ray meets the plane; 1 when it projects back
// within 4 pixels of the pixel.
int32_t ScreenToWorkPlane(const int16_t* pixel, double* world);

// ---- Stack, angles, alignment and lock ----
void PushWPlane();
void PopWPlane();
int32_t GetWPlaneStackDepth();
double WPlaneVecToAngle(double* vector);
void WPlaneAngleToVec(double degrees, double* out);
void ViewAlignWPlane(int32_t snapToAxis, int32_t recordUndo);
void SetWPlaneLock(int32_t on);
int32_t GetWPlaneLock();
void SetAutoWPtoView(int32_t on);
int32_t GetAutoWPtoView();

// ---- The working-plane grid and the ground-plane grid ----
// The grid objects belong to the meshes, above the model, which fill this when they
// start; without it no grid is made.
struct WorkPlaneGridOps {
  // MakeGrid2: a grid without a parent in the working plane between two points (the
  // first its centre when centred is non-zero), or the grid with that number
  // reshaped; answers its object number, below 1 when none was made.
  int32_t (*makeGrid2)(const double* first, const double* second, int32_t centred, int32_t number);
  // A new grid initialised under the parent (InitGrid); null when none was made.
  CGObj* (*newGrid)(CGObj* parent, const double* origin, const double* horizontal, const double* vertical,
                    double width, double height, int32_t linesAcrossHeight, int32_t linesAcrossWidth);
  // MakeGrid2's grid itself, which a full object table leaves without a number.
  CGObj* (*makeGrid2Object)(const double* first, const double* second, int32_t centred, int32_t number);
};
// Answers the table it replaces; null removes it.
const WorkPlaneGridOps* SetWorkPlaneGridOps(const WorkPlaneGridOps* ops);

void InvalWPlane();
// Shows the plane as the working-plane grid under the object root: the model's grid
// when it has one, else a new one of the model's half sizes around the origin.
void AttachWPlaneToObj();
void UpdateObjFromWPlane();
void UpdateWPlaneFromObj();
void ClearWPObj();
void SetWPVis(int32_t on);
int32_t GetWPVis();
// On: the ground-plane grid (10 by 10, 13 lines each way, in the plane of x and -z)
// is made and shown; it cannot be selected, and is no snap target while the
// preference "GroundPlaneSnap" is 0. Off: it goes.
void SetGPVis(int32_t on);
int32_t GetGPVis();
// The preference "GroundPlaneSnap" and the ground-plane grid's snap exclusion.
void SetGndSnap(int32_t on);
// The attachment of the working-plane grid (the grid follows the plane's changes,
// and the plane the grid's moves).
void SetWPAttachment(CGObj* object, double u, double v, int32_t index, int32_t gridFlag);
CGObj* GetWPAttachedObject();
// After an object moved: the plane follows when it is attached to the object.
void WorkPlaneFollowObject(CGObj* object);
// The object goes away: the attachment to it is forgotten.
void ForgetWorkPlaneObject(CGObj* object);

// The document section of the plane (the model's record holds it).
int32_t WriteModelWorkPlane(CObject* model);
int32_t ReadModelWorkPlane(CObject* model, int32_t version);

// Start-up: AutoWPtoView from the preference "AutoWptoView", the stack emptied and
// the attachment cleared. Quit forgets them again.
void StartWorkPlanes();
void QuitWorkPlanes();
