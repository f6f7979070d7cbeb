/*
 * Ray-free drawing of a lit sphere: RenderMaterialPreview works out each pixel's normal from its
 * position alone, and PreviewShade turns that normal into a colour. Colour, depth and pick buffers
 * are written together for every pixel, so nothing drawn earlier remains.
 */
#include "platform/glimra/GlimraPreview.h"

#include <algorithm>
#include <cmath>

namespace glimra {

namespace {

// From the upper left and in front, as a desk lamp lights a sample.
constexpr double kPreviewLight[3] = {-0.5773502691896258, 0.5773502691896258, 0.5773502691896258};

// Non-finite values are replaced before clamping because std::clamp would pass a NaN through to
// the integer conversion in PreviewShade.
double PreviewUnit(float v, double low, double high, double fallback) {
  return std::isfinite(v) ? std::clamp(static_cast<double>(v), low, high) : fallback;
}

}  // namespace

uint32_t PreviewShade(const RdrSurfaceInstance& surface, const double* n) {
  const double lit = std::max(0.0, n[0] * kPreviewLight[0] + n[1] * kPreviewLight[1] + n[2] * kPreviewLight[2]);
  const double ambient = PreviewUnit(surface.ambient, 0.0, 1.0, 0.25);
  const double diffuse = PreviewUnit(surface.diffuse, 0.0, 1.0, 0.75);
  const double specular = PreviewUnit(surface.specular, 0.0, 1.0, 0.0);
  const double shininess = PreviewUnit(surface.shininess, 1.0, 1000.0, 20.0);
  // The highlight: the light mirrored about the normal, seen from straight ahead.
  const double mirroredZ = 2.0 * lit * n[2] - kPreviewLight[2];
  // The viewer looks along z, so the mirrored light's z is already the cosine the highlight needs.
  // Both tests keep it off points facing away from the light or reflecting backwards.
  const double highlight = lit > 0 && mirroredZ > 0 ? specular * std::pow(mirroredZ, shininess) : 0.0;
  uint32_t rgb = 0;
  for (int k = 0; k < 3; ++k) {
    const double c = PreviewUnit(surface.colour[k], 0.0, 1.0, 0.0);
    // With ambient 0.25, diffuse 0.75 and no specular, a white point facing the viewer has lit
    // 0.577, giving 0.683 and a channel value of 174.
    const double v = std::clamp(c * (ambient + diffuse * lit) + highlight, 0.0, 1.0);
    rgb = (rgb << 8) | static_cast<uint32_t>(v * 255.0 + 0.5);
  }
  return rgb;
}

void RenderMaterialPreview(Device& d, const void* shader) {
  if (d.width < 1 || d.height < 1 || !d.EnsureBuffers()) return;
  const auto* given = static_cast<const RdrSurfaceInstance*>(shader);
  const RdrSurfaceInstance surface =
      given != nullptr && given->marker == kRdrSurfaceInstanceMarker ? *given : RdrSurfaceInstance{};
  const double radius = kPreviewRadiusShare * std::min(d.width, d.height);
  const double cx = d.width / 2.0, cy = d.height / 2.0;
  for (int32_t y = 0; y < d.height; ++y)
    for (int32_t x = 0; x < d.width; ++x) {
      const size_t at = static_cast<size_t>(y) * d.width + x;
      // Samples pixel centres and flips y, as rows run downwards. On a 200 by 100 device the
      // radius is 45, so row 5 has ny = (50 - 5.5) / 45 = 0.989.
      const double nx = (x + 0.5 - cx) / radius, ny = (cy - (y + 0.5)) / radius;
      const double r2 = nx * nx + ny * ny;
      // Skipping points outside the unit circle also keeps the square root below from going
      // negative.
      if (r2 > 1.0) {
        d.pixels[at] = d.background;
        d.depth[at] = static_cast<float>(kFarDepth);
        d.pick[at] = 0;
        continue;
      }
      const double n[3] = {nx, ny, std::sqrt(1.0 - r2)};
      d.pixels[at] = PreviewShade(surface, n) | kDrawn;
      d.depth[at] = static_cast<float>(-n[2] * radius);
      d.pick[at] = 0;
    }
}

}  // namespace glimra
