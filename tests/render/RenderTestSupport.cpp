/*
 * Packs synthetic meshes into single memory blocks for the render tests. The box and sphere
 * builders collect points, vertex normals and a face list, MakeMeshRecord lays them out behind a
 * fixed header, and SetBounds then fills in the bounding box. The returned handle is unlocked and
 * belongs to the caller, since nothing here releases it.
 */
#include "RenderTestSupport.h"

#include <cmath>
#include <cstring>

namespace {

// The minimum corner and then the maximum corner take bytes 24 to 71, between the six header
// integers and the reals at 72.
void SetBounds(MemHandle mesh, const double* box) {
  auto* b = static_cast<uint8_t*>(MemHandleLock(mesh));
  std::memcpy(b + 24, box, 6 * sizeof(double));
  MemHandleUnlock(mesh);
}

}  // namespace

MemHandle MakeMeshRecord(int32_t flags, int32_t vertexCount, const std::vector<double>& reals,
                         const std::vector<int32_t>& faces) {
  // Header and bounds take 72 bytes, then come the reals and the face list. A box has 144 reals
  // and 37 face entries, so 72 + 1152 + 148 = 1372 bytes.
  size_t size = 72 + reals.size() * 8 + faces.size() * 4;
  MemHandle h = MemNewHandle(static_cast<int32_t>(size));
  auto* b = static_cast<uint8_t*>(MemHandleLock(h));
  // Leaves the bounds at zero for records built without SetBounds.
  std::memset(b, 0, size);
  int32_t header[6] = {0, flags, 0, vertexCount, static_cast<int32_t>(faces.size()), 0};
  std::memcpy(b, header, sizeof header);
  if (!reals.empty()) std::memcpy(b + 72, reals.data(), reals.size() * 8);
  if (!faces.empty()) std::memcpy(b + 72 + reals.size() * 8, faces.data(), faces.size() * 4);
  MemHandleUnlock(h);
  return h;
}

MemHandle MakeBoxMesh(const double* c, const double* h) {
  // Each face: its normal axis and sign, and the four corners in order.
  std::vector<double> points, normals;
  std::vector<int32_t> faces;
  for (int axis = 0; axis < 3; ++axis)
    for (int sign = -1; sign <= 1; sign += 2) {
      int u = (axis + 1) % 3, v = (axis + 2) % 3;
      double du[4] = {-1, 1, 1, -1}, dv[4] = {-1, -1, 1, 1};
      faces.push_back(-1);
      for (int k = 0; k < 4; ++k) {
        double p[3];
        p[axis] = c[axis] + sign * h[axis];
        p[u] = c[u] + du[k] * h[u];
        p[v] = c[v] + dv[k] * h[v];
        // Taken before the insert, so it is the index of the point about to be added.
        faces.push_back(static_cast<int32_t>(points.size() / 3));
        points.insert(points.end(), p, p + 3);
        double n[3] = {0, 0, 0};
        n[axis] = sign;
        normals.insert(normals.end(), n, n + 3);
      }
      faces.push_back(-2);
    }
  faces.push_back(-4);
  std::vector<double> reals = points;
  reals.insert(reals.end(), normals.begin(), normals.end());
  MemHandle mesh = MakeMeshRecord(1 | 2, static_cast<int32_t>(points.size() / 3), reals, faces);
  // Bounds for the box style.
  double box[6] = {c[0] - h[0], c[1] - h[1], c[2] - h[2], c[0] + h[0], c[1] + h[1], c[2] + h[2]};
  SetBounds(mesh, box);
  return mesh;
}

MemHandle MakeSphereMesh(const double* c, double radius, int32_t slices, int32_t stacks) {
  std::vector<double> points, normals;
  // Counts both ends, so there are stacks + 1 rings: 8 slices and 4 stacks give 40 vertices, with
  // 8 coinciding at each pole.
  for (int32_t j = 0; j <= stacks; ++j) {
    double phi = M_PI * j / stacks;
    for (int32_t i = 0; i < slices; ++i) {
      double theta = 2 * M_PI * i / slices;
      double n[3] = {std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta)};
      for (int k = 0; k < 3; ++k) points.push_back(c[k] + radius * n[k]);
      normals.insert(normals.end(), n, n + 3);
    }
  }
  // The modulo closes the ring: with 8 slices, at(1, 8) is 8, the same vertex as at(1, 0).
  auto at = [slices](int32_t j, int32_t i) { return j * slices + i % slices; };
  std::vector<int32_t> faces;
  for (int32_t j = 0; j < stacks; ++j)
    for (int32_t i = 0; i < slices; ++i) {
      faces.push_back(-1);
      faces.push_back(at(j, i));
      faces.push_back(at(j + 1, i));
      if (j + 1 < stacks) faces.push_back(at(j + 1, i + 1));  // the south pole is one point
      if (j > 0) faces.push_back(at(j, i + 1));                // and so is the north pole
      faces.push_back(-2);
    }
  faces.push_back(-4);
  std::vector<double> reals = points;
  reals.insert(reals.end(), normals.begin(), normals.end());
  MemHandle mesh = MakeMeshRecord(1 | 2, static_cast<int32_t>(points.size() / 3), reals, faces);
  double box[6] = {c[0] - radius, c[1] - radius, c[2] - radius, c[0] + radius, c[1] + radius, c[2] + radius};
  SetBounds(mesh, box);
  return mesh;
}
