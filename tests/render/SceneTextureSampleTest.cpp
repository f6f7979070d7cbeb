// A shader's procedural texture handed to a scene plug-in as a picture: 256 x 256
// samples at u = i/256 and v = j/256 for i, j from 1, each share times 255, held at
// the ends.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/SceneExport.h"
#include "render/plugin/RuvHostClasses.h"

namespace {

struct SampleTexture {
  const ProceduralTextureOps* ops;
  std::vector<std::vector<float>> asked;
};

// Red is u, green v, blue past the ends, alpha not a number.
RuvResult SampleTextureSample(void* self, const float* in, float* out) {
  auto* texture = static_cast<SampleTexture*>(self);
  texture->asked.emplace_back(in, in + 4);
  out[0] = in[0];
  out[1] = in[2];
  out[2] = in[0] * 4.0f - 2.0f;
  out[3] = std::nanf("");
  return 0;
}

TEST(SceneTextureSample, SamplesEveryPointFromTheFirstStep) {
  ProceduralTextureOps ops{};
  ops.Sample = SampleTextureSample;
  SampleTexture texture{&ops, {}};
  std::vector<uint8_t> pixels;
  ASSERT_TRUE(SampleProceduralTexture(&texture, &pixels));
  ASSERT_EQ(pixels.size(), 256u * 256u * 4u);
  ASSERT_EQ(texture.asked.size(), 256u * 256u);
  EXPECT_EQ(texture.asked.front(), (std::vector<float>{1.0f / 256, 1.0f / 256, 1.0f / 256, 1.0f / 256}));
  // Rows go up in v, pixels across in u.
  EXPECT_EQ(texture.asked[255], (std::vector<float>{1.0f, 1.0f, 1.0f / 256, 1.0f / 256}));
  EXPECT_EQ(texture.asked.back(), (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));
  struct Pixel {
    int i, j;
    std::vector<uint8_t> rgba;
  };
  const Pixel cases[] = {
      {0, 0, {0, 0, 0, 0}},             // 1/256 of 255 truncates to 0; blue below 0
      {255, 0, {255, 0, 255, 0}},       // u = 1; blue past 1 held at 255
      {127, 255, {127, 255, 0, 0}},     // u = 0.5: 127.5 truncated
      {191, 63, {191, 63, 255, 0}},
  };
  for (const Pixel& p : cases) {
    const uint8_t* at = pixels.data() + (static_cast<size_t>(p.j) * 256 + p.i) * 4;
    EXPECT_EQ(std::vector<uint8_t>(at, at + 4), p.rgba) << p.i << " " << p.j;
  }
}

TEST(SceneTextureSample, ATextureWithoutASamplerGivesNoPicture) {
  ProceduralTextureOps ops{};
  SampleTexture texture{&ops, {}};
  std::vector<uint8_t> pixels;
  EXPECT_FALSE(SampleProceduralTexture(&texture, &pixels));
  EXPECT_FALSE(SampleProceduralTexture(nullptr, &pixels));
}

}  // namespace
