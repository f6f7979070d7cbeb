#pragma once
// Poppler as the outside judge of printed pages: page 1 of a PDF rasterised by
// pdftoppm at 50 dots per inch (grey), its size and the box of its ink, and the text
// pdfinfo says of the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pdfpeer {

struct PageInk {
  int32_t width = 0, height = 0;
  // Pixels darker than 200 of 255, and their box: left, top, right, bottom (all -1
  // without ink).
  int32_t inked = 0;
  int32_t box[4] = {-1, -1, -1, -1};
};

inline PageInk FirstPageInk(const std::string& pdf) {
  PageInk out;
  const std::string command = "pdftoppm -r 50 -gray -f 1 -l 1 -singlefile '" + pdf + "'";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  int32_t maxValue = 0;
  if (std::fscanf(p, "P5 %d %d %d", &out.width, &out.height, &maxValue) != 3 || out.width <= 0 || out.height <= 0) {
    pclose(p);
    return PageInk{};
  }
  std::fgetc(p);
  std::vector<unsigned char> grey(static_cast<size_t>(out.width) * out.height);
  const size_t got = std::fread(grey.data(), 1, grey.size(), p);
  pclose(p);
  if (got != grey.size()) return PageInk{};
  for (int32_t y = 0; y < out.height; ++y)
    for (int32_t x = 0; x < out.width; ++x) {
      if (grey[static_cast<size_t>(y) * out.width + x] >= 200) continue;
      ++out.inked;
      if (out.box[0] < 0 || x < out.box[0]) out.box[0] = x;
      if (out.box[1] < 0 || y < out.box[1]) out.box[1] = y;
      out.box[2] = std::max(out.box[2], x);
      out.box[3] = std::max(out.box[3], y);
    }
  return out;
}

// A shaded sphere printed whole: a good area of ink, as wide as it is high, inside
// the printable area (12.5 dots in from the paper's edges at 50 dots per inch).
inline void ExpectWholeRoundInk(const PageInk& page) {
  EXPECT_GT(page.inked, 400) << "a blank page";
  const int32_t w = page.box[2] - page.box[0] + 1, h = page.box[3] - page.box[1] + 1;
  EXPECT_NEAR(w, h, std::max(w, h) / 5 + 2) << w << " x " << h;
  EXPECT_GT(page.box[0], 13);
  EXPECT_GT(page.box[1], 13);
  EXPECT_LT(page.box[2], page.width - 14);
  EXPECT_LT(page.box[3], page.height - 14);
}

inline std::string Info(const std::string& pdf) {
  std::string info;
  FILE* p = popen(("pdfinfo '" + pdf + "' 2>&1").c_str(), "r");
  if (p == nullptr) return info;
  char line[256];
  while (std::fgets(line, sizeof line, p) != nullptr) info += line;
  pclose(p);
  return info;
}

}  // namespace pdfpeer
