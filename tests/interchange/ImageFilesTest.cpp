// Image files and AVI movies of rendered images: the bytes of the headers worked out
// by hand, the files read back by ImageMagick and FFmpeg (installed for the tests),
// and writes that fail part way leaving no file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "interchange/AviWriter.h"
#include "interchange/ImageOutput.h"
#include "interchange/MovieOutput.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"

namespace {

namespace fs = std::filesystem;

// An image of 24 or 32 bits whose pixels the test sets as red, green, blue.
struct ImageFilesPicture {
  ImageFilesPicture(int32_t columns, int32_t rows, int32_t bits) {
    image.columns = columns;
    image.rows = rows;
    image.bitsPerPixel = bits;
    image.bytesPerRow = ((columns * bits + 31) / 32) * 4;
    bytes.assign(static_cast<size_t>(image.bytesPerRow) * rows, 0);
    image.pixels = bytes.data();
  }
  // Row y counted from the top of the picture; the image runs bottom-up.
  void Set(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = bytes.data() + static_cast<size_t>(image.rows - 1 - y) * image.bytesPerRow +
                 static_cast<size_t>(x) * (image.bitsPerPixel / 8);
    p[0] = b;
    p[1] = g;
    p[2] = r;
    if (image.bitsPerPixel == 32) p[3] = 255;
  }
  void Fill(uint8_t r, uint8_t g, uint8_t b) {
    for (int32_t y = 0; y < image.rows; ++y)
      for (int32_t x = 0; x < image.columns; ++x) Set(x, y, r, g, b);
  }
  RdrImage image{};
  std::vector<uint8_t> bytes;
};

// Fails every write after `budget` bytes, as a full disk does; records what became of it.
class ImageFilesFullDisk : public OutputSink {
 public:
  explicit ImageFilesFullDisk(size_t budget) : budget_(budget) {}
  bool Write(const void*, size_t count) override {
    if (count > budget_) return false;
    budget_ -= count;
    written += count;
    return true;
  }
  bool WriteAt(uint64_t, const void*, size_t) override { return true; }
  bool Finish() override {
    ++finished;
    return true;
  }
  void Abandon() override { ++abandoned; }
  size_t written = 0;
  int finished = 0;
  int abandoned = 0;

 private:
  size_t budget_;
};

std::string ImageFilesRun(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  ::pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

uint32_t ImageFilesU32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

class ImageFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemInit();
    ErrInit();
    InitStream();
    dir_ = fs::temp_directory_path() /
           ("zentora-images-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    QuitStream();
    ErrQuit();
    MemQuit();
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // The names in the folder: no temporary file may stay behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir_;
};

TEST_F(ImageFilesTest, BitmapHeaderAndRowsAsWorkedOut) {
  // 3 x 2 pixels of 24 bits: rows of 9 bytes padded to 12, 54 bytes of headers.
  ImageFilesPicture p(3, 2, 24);
  p.Set(0, 0, 255, 0, 0);  // top left red
  p.Set(2, 1, 0, 0, 255);  // bottom right blue
  const std::vector<uint8_t> b = EncodeBmp(p.image);
  ASSERT_EQ(b.size(), 78u);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(ImageFilesU32(b, 2), 78u);
  EXPECT_EQ(ImageFilesU32(b, 10), 54u);
  EXPECT_EQ(ImageFilesU32(b, 18), 3u);
  EXPECT_EQ(ImageFilesU32(b, 22), 2u);  // positive: the bottom row first
  EXPECT_EQ(b[28], 24);
  EXPECT_EQ(ImageFilesU32(b, 34), 24u);
  // The file's first row is the picture's bottom row: blue at its third pixel.
  EXPECT_EQ(b[54 + 6], 255);
  EXPECT_EQ(b[54 + 8], 0);
  // The second row is the top: red (blue, green, red order) at the first pixel.
  EXPECT_EQ(b[66 + 2], 255);
  EXPECT_EQ(b[66 + 0], 0);
}

// Keeps every byte written, in order.
class ImageFilesKeptBytes : public OutputSink {
 public:
  bool Write(const void* bytes, size_t count) override {
    const auto* at = static_cast<const uint8_t*>(bytes);
    kept.insert(kept.end(), at, at + count);
    return true;
  }
  bool WriteAt(uint64_t, const void*, size_t) override { return false; }
  bool Finish() override { return true; }
  void Abandon() override {}
  std::vector<uint8_t> kept;
};

// A bitmap written through a sink or to a file, its rows straight from the image, is
// the encoded bitmap to the byte: every depth, rows of the file's length and longer
// ones (cut to the file's), and a file not waited for on its way to the disk.
TEST_F(ImageFilesTest, AWrittenBitmapIsTheEncodedOne) {
  RdrPalette palette{};
  for (int32_t i = 0; i < 256; ++i) palette.entries[i][0] = palette.entries[i][1] = palette.entries[i][2] = static_cast<uint8_t>(i);
  struct Case {
    int32_t columns, rows, bits, extra;  // extra: bytes past the file's row length
  } cases[] = {{3, 2, 24, 0},  {37, 11, 24, 0}, {37, 11, 24, 8}, {5, 3, 32, 0}, {5, 3, 32, 4},
               {13, 4, 8, 0},  {13, 4, 8, 12},  {19, 5, 1, 0},   {19, 5, 1, 4}, {1, 1, 24, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows) + "x" + std::to_string(c.bits) + "+" +
                 std::to_string(c.extra));
    RdrImage image{};
    image.columns = c.columns;
    image.rows = c.rows;
    image.bitsPerPixel = c.bits;
    image.bytesPerRow = ((c.columns * c.bits + 31) / 32) * 4 + c.extra;
    image.palette = &palette;
    std::vector<uint8_t> bytes(static_cast<size_t>(image.bytesPerRow) * c.rows);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    image.pixels = bytes.data();
    const std::vector<uint8_t> encoded = EncodeBmp(image);
    ASSERT_FALSE(encoded.empty());
    ImageFilesKeptBytes sink;
    EXPECT_EQ(WriteImageFile(image, ImageFileKind::Bmp, sink), 0);
    EXPECT_EQ(sink.kept, encoded);
    for (const FileSync sync : {FileSync::ToDisk, FileSync::CacheOnly}) {
      ASSERT_EQ(WriteImageFile(image, ImageFileKind::Bmp, Path("w.bmp"), sync), 0);
      std::ifstream in(Path("w.bmp"), std::ios::binary);
      EXPECT_EQ((std::vector<uint8_t>{std::istreambuf_iterator<char>(in), {}}), encoded);
    }
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"w.bmp"});
}

TEST_F(ImageFilesTest, TargaHeaderAsWorkedOut) {
  ImageFilesPicture p(3, 2, 32);
  p.Set(0, 1, 10, 20, 30);
  const std::vector<uint8_t> b = EncodeTga(p.image);
  // 18 bytes of header, then 3 x 2 pixels of four bytes without padding.
  ASSERT_EQ(b.size(), 18u + 24u);
  EXPECT_EQ(b[2], 2);  // uncompressed true colour
  EXPECT_EQ(b[12] | (b[13] << 8), 3);
  EXPECT_EQ(b[14] | (b[15] << 8), 2);
  EXPECT_EQ(b[16], 32);
  EXPECT_EQ(b[17], 0x28);  // eight alpha bits, the top row first
  // The bottom left pixel is the first of the second row.
  EXPECT_EQ(b[30 + 0], 30);
  EXPECT_EQ(b[30 + 1], 20);
  EXPECT_EQ(b[30 + 2], 10);
  EXPECT_EQ(b[30 + 3], 255);
  EXPECT_EQ(b[18 + 3], 0);
}

TEST_F(ImageFilesTest, ImageMagickReadsSizeDepthAndPixels) {
  struct Case {
    ImageFileKind kind;
    int32_t bits;
    const char* name;
    const char* channels;
  } cases[] = {{ImageFileKind::Bmp, 24, "a.bmp", "srgb"},
               {ImageFileKind::Bmp, 32, "b.bmp", "srgba"},
               {ImageFileKind::Tga, 24, "c.tga", "srgb"},
               {ImageFileKind::Tga, 32, "d.tga", "srgba"}};
  for (const Case& c : cases) {
    ImageFilesPicture p(37, 11, c.bits);
    p.Fill(0, 0, 255);
    p.Set(1, 0, 255, 0, 0);
    p.Set(36, 10, 0, 255, 0);
    ASSERT_EQ(WriteImageFile(p.image, c.kind, Path(c.name)), 0) << c.name;
    EXPECT_EQ(ImageFilesRun("identify -format '%w %h %z' '" + Path(c.name) + "'"), "37 11 8") << c.name;
    EXPECT_EQ(ImageFilesRun("identify -format '%[channels]' '" + Path(c.name) + "'"), c.channels) << c.name;
    // Up and down the right way: red near the top left, green at the bottom right.
    const std::string alpha = c.bits == 32 ? "a" : "";
    const std::string opaque = c.bits == 32 ? ",1)" : ")";
    EXPECT_EQ(ImageFilesRun("identify -format '%[pixel:p{1,0}]' '" + Path(c.name) + "'"),
              "srgb" + alpha + "(255,0,0" + opaque)
        << c.name;
    EXPECT_EQ(ImageFilesRun("identify -format '%[pixel:p{36,10}]' '" + Path(c.name) + "'"),
              "srgb" + alpha + "(0,255,0" + opaque)
        << c.name;
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.bmp", "b.bmp", "c.tga", "d.tga"}));
}

TEST_F(ImageFilesTest, FailedWritesLeaveNoFile) {
  ImageFilesPicture p(8, 8, 24);
  // The disk fills in the middle of the pixels: the sink is abandoned, never finished.
  ImageFilesFullDisk full(100);
  EXPECT_EQ(WriteImageFile(p.image, ImageFileKind::Bmp, full), 1);
  EXPECT_EQ(full.finished, 0);
  EXPECT_EQ(full.abandoned, 1);
  // A folder that is not there, and an image that does not add up.
  EXPECT_EQ(WriteImageFile(p.image, ImageFileKind::Tga, Path("missing/x.tga")), 1);
  RdrImage broken = p.image;
  broken.bytesPerRow = 3;
  EXPECT_EQ(WriteImageFile(broken, ImageFileKind::Bmp, Path("broken.bmp")), 1);
  EXPECT_TRUE(Names().empty());
  // An old file of the name stays as it was when the new one cannot be made.
  std::ofstream(Path("old.bmp")) << "old";
  EXPECT_EQ(WriteImageFile(broken, ImageFileKind::Bmp, Path("old.bmp")), 1);
  std::ifstream in(Path("old.bmp"));
  std::string text;
  in >> text;
  EXPECT_EQ(text, "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"old.bmp"});
}

TEST_F(ImageFilesTest, MovieFrameRectangle) {
  struct Case {
    RdrRect view;
    RdrRect frame;
  } cases[] = {{{0, 0, 639, 479}, {0, 0, 640, 480}},
               {{0, 0, 639, 482}, {0, 0, 640, 480}},  // 483: odd with bit 1 set, less 3
               {{5, 7, 100, 101}, {5, 7, 101, 100}},  // 102: even with bit 1 set, less 2
               {{0, 0, 10, 7}, {0, 0, 11, 8}}};
  for (const Case& c : cases) {
    const RdrRect r = MovieFrameRect(c.view);
    EXPECT_EQ(r.left, c.frame.left);
    EXPECT_EQ(r.top, c.frame.top);
    EXPECT_EQ(r.right, c.frame.right);
    EXPECT_EQ(r.bottom, c.frame.bottom) << c.view.bottom;
  }
}

// Frame i of a movie: a white square that moves one block right per frame on blue.
void ImageFilesMovieFrame(ImageFilesPicture& p, int32_t i) {
  p.Fill(0, 0, 255);
  for (int32_t y = 8; y < 16; ++y)
    for (int32_t x = 4 * i; x < 4 * i + 8 && x < p.image.columns; ++x) p.Set(x, y, 255, 255, 255);
}

TEST_F(ImageFilesTest, FFmpegReadsTheMoviesFramesRateAndSize) {
  struct Case {
    AviCodec codec;
    const char* name;
    const char* codecName;
  } cases[] = {{AviCodec::Video1, "v1.avi", "msvideo1"}, {AviCodec::Uncompressed, "raw.avi", "rawvideo"}};
  for (const Case& c : cases) {
    ImageFilesPicture p(96, 48, 24);
    AviWriter movie;
    ASSERT_TRUE(movie.Begin(OpenFileSink(Path(c.name)), c.codec, 96, 48, 24, 24, RdrRect{0, 0, 96, 48}));
    for (int32_t i = 0; i < 24; ++i) {
      ImageFilesMovieFrame(p, i);
      ASSERT_TRUE(movie.WriteFrame(p.image)) << i;
    }
    // Nothing shows under the name before the movie is whole.
    EXPECT_FALSE(fs::exists(Path(c.name)));
    ASSERT_TRUE(movie.End());
    const std::string probe = ImageFilesRun(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,width,height,r_frame_rate,nb_frames,nb_read_frames -of "
        "default=noprint_wrappers=1 '" +
        Path(c.name) + "'");
    EXPECT_NE(probe.find(std::string("codec_name=") + c.codecName), std::string::npos) << probe;
    EXPECT_NE(probe.find("width=96\n"), std::string::npos) << probe;
    EXPECT_NE(probe.find("height=48\n"), std::string::npos) << probe;
    EXPECT_NE(probe.find("r_frame_rate=24/1"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_frames=24"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_frames=24"), std::string::npos) << probe;
    // Frame 3 decoded: white at the square (x 12..19, rows 8..15), blue beside it.
    const std::string pixels = ImageFilesRun("ffmpeg -v error -i '" + Path(c.name) +
                                             "' -vf 'select=eq(n\\,3)' -frames:v 1 -f rawvideo -pix_fmt rgb24 - | od -An -v -tu1 -w3");
    std::vector<std::string> rows;
    size_t start = 0;
    while (start < pixels.size()) {
      size_t end = pixels.find('\n', start);
      if (end == std::string::npos) end = pixels.size();
      rows.push_back(pixels.substr(start, end - start));
      start = end + 1;
    }
    ASSERT_EQ(rows.size(), 96u * 48u) << c.name;
    auto at = [&](int32_t x, int32_t y) {
      std::string s = rows[static_cast<size_t>(y) * 96 + x];
      s.erase(0, s.find_first_not_of(' '));
      std::string squeezed;
      for (char ch : s)
        if (ch != ' ' || (squeezed.empty() || squeezed.back() != ' ')) squeezed += ch;
      return squeezed;
    };
    EXPECT_EQ(at(12, 8), "255 255 255") << c.name;
    EXPECT_EQ(at(19, 15), "255 255 255") << c.name;
    // Video 1 keeps 5 bits of a channel: full blue reads back as 248 or 255.
    const std::string blue = at(20, 8);
    EXPECT_TRUE(blue == "0 0 255" || blue == "0 0 248") << c.name << ": " << blue;
    EXPECT_EQ(at(12, 7).substr(0, 4), "0 0 ") << c.name;
  }
}

TEST_F(ImageFilesTest, MovieThatCannotBeWrittenLeavesNoFile) {
  ImageFilesPicture p(16, 16, 24);
  // The disk fills after the headers and two frames.
  auto sink = std::make_unique<ImageFilesFullDisk>(300 + 2 * (8 + 16 * 16 * 3));
  ImageFilesFullDisk* full = sink.get();
  AviWriter movie;
  ASSERT_TRUE(movie.Begin(std::move(sink), AviCodec::Uncompressed, 16, 16, 24, 10, RdrRect{0, 0, 16, 16}));
  EXPECT_TRUE(movie.WriteFrame(p.image));
  EXPECT_TRUE(movie.WriteFrame(p.image));
  EXPECT_FALSE(movie.WriteFrame(p.image));
  EXPECT_FALSE(movie.WriteFrame(p.image));  // stays failed
  EXPECT_FALSE(movie.End());
  EXPECT_EQ(full->finished, 0);
  EXPECT_EQ(full->abandoned, 1);
  // Refused starts: a depth of 16 bits, no frame rate, a frame of another size.
  AviWriter other;
  EXPECT_FALSE(other.Begin(OpenFileSink(Path("a.avi")), AviCodec::Video1, 16, 16, 16, 10, RdrRect{0, 0, 16, 16}));
  EXPECT_FALSE(other.Begin(OpenFileSink(Path("b.avi")), AviCodec::Video1, 16, 16, 24, 0, RdrRect{0, 0, 16, 16}));
  ASSERT_TRUE(other.Begin(OpenFileSink(Path("c.avi")), AviCodec::Uncompressed, 8, 8, 24, 10, RdrRect{0, 0, 8, 8}));
  EXPECT_FALSE(other.WriteFrame(p.image));
  other.Abandon();
  EXPECT_TRUE(Names().empty());
}

}  // namespace
