#pragma once
// The conversions every geometric object answers between its local space, the
// world, the view space of the current view (72 units per inch, y and z turned) and
// the screen of the current renderer. The object base reaches them through the
// curve services table (InstallObjectConversions fills its entries).
//
// The view-space matrix is taken from the object's place in the tree at the time of
// the call (local matrices up to the object root, then the current view), never from
// a copy left by the last drawing: an object moved since then, or a document never
// drawn, converts where the object now is. Without a current view the world-to-view
// matrix is the identity.

#include <cstdint>

class CGObj;
struct CurveServices;

// Screen coordinates are kept within this.
inline constexpr double kScreenLimit = 27000.0;

int32_t ObjLocalToWorld(CGObj* object, const double* point, double* out);
int32_t ObjWorldToLocal(CGObj* object, const double* point, double* out);
int32_t ObjLocalToScreen(CGObj* object, const double* point, int16_t* out);
int32_t ObjScreenToLocal(CGObj* object, const int16_t* screen, double* out);
int32_t ObjLocalVectorToWorld(CGObj* object, const double* vector, double* out);
int32_t ObjWorldVectorToLocal(CGObj* object, const double* vector, double* out);
int32_t ObjWorldPlaneToLocal(CGObj* object, const double* plane, double* out);
int32_t ObjScreenToLocalRay(CGObj* object, const int16_t* screen, double* origin, double* second);
int32_t ObjGetLocalToWorldMatrix(CGObj* object, double* out);
int32_t ObjGetWorldToLocalMatrix(CGObj* object, double* out);
void ObjPostMultLocal(CGObj* object, const double* matrix);
// The object's view-space matrix and its inverse as the conversions use them.
void ObjViewSpaceMatrices(CGObj* object, double* matrix, double* inverse);
// The direction the current view looks along, in world coordinates, unit length.
void ViewDirectionInWorld(double* out);
// (x, y, z, 1) x m, three reals; in and out may be the same.
void TransformPoint3(const double* point, const double* m, double* out);

// The object-base entries of the table (conversions, snap mode, point selection,
// direction).
void InstallObjectConversions(CurveServices* services);
