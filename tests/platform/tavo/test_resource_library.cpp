/*
 * Exercises a resource library that is nothing but a folder: text tables map numbers to strings
 * and pictures, and type and name pairs to files, and the loaders hand back memory handles that
 * the caller releases. The early tests open the bundled data with no argument; the later ones
 * write their own tables and files into a scratch folder and open that. Nothing can be read before
 * TavoOpen succeeds or after TavoClose. A refused load gives 0 and must leave no live handle
 * behind, which several tests check through the memory statistics.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/korvath/Folders.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Text.h"
#include "platform/tavo/ResourceLibrary.h"
#include "tests/platform/AllocationProbe.h"

namespace {

class ResourceLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemInit();
    // A ZENTORA_DATA in the environment wins; the source tree's data is set only when the variable
    // is absent.
    if (!std::getenv("ZENTORA_DATA")) SetDataDirectory(ZENTORA_SOURCE_DIR "/data");
    // mkdtemp writes the unique name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/zentora-tavo-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = std::string(pattern) + "/";
  }
  void TearDown() override {
    // The library goes before the memory manager does. A test may already have closed it, so a
    // second close has to be harmless.
    TavoClose();
    SetDataDirectory(nullptr);
    MemQuit();
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // The temporary stream closes at the end of the statement, so the bytes are on disk before a
  // following TavoOpen. It creates no folders: a name such as "lib/x" needs EnsureFolder first,
  // and a failed write is not reported.
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + name, std::ios::binary) << bytes;
  }
  std::string dir_;
};

TEST_F(ResourceLibraryTest, BundledStringsLoadThroughUtlLoadString) {
  ASSERT_EQ(TavoOpen(), 0);
  EXPECT_TRUE(TavoIsOpen());
  char buffer[256];
  EXPECT_GT(UtlLoadString(35, buffer, sizeof buffer), 0);
  EXPECT_LE(std::strlen(buffer), 15u);  // the profile section name
  // An unknown id also empties the buffer, which still held the text of string 35.
  EXPECT_EQ(UtlLoadString(99999, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  // Undo and Redo templates carry a tab before the accelerator.
  UtlLoadString(49, buffer, sizeof buffer);
  EXPECT_NE(std::strchr(buffer, '\t'), nullptr);
  UtlLoadString(50, buffer, sizeof buffer);
  EXPECT_NE(std::strchr(buffer, '\t'), nullptr);
  // Blanks at either end survive.
  EXPECT_EQ(TavoString(175), " copy");
  EXPECT_EQ(TavoString(1905), "Layer ");
  char small[4];
  // Four bytes hold three characters and the terminator; the result counts the characters without
  // the terminator.
  EXPECT_EQ(UtlLoadString(168, small, sizeof small), 3);
  TavoClose();
  EXPECT_EQ(UtlLoadString(35, buffer, sizeof buffer), 0);
}

TEST_F(ResourceLibraryTest, EveryNamedIdHasAText) {
  ASSERT_EQ(TavoOpen(), 0);
  std::vector<int32_t> ids = {8,   32,  33,  34,  35,  36,  38,   39,   40,   41,   42,   43,   44,   45,
                              46,  47,  48,  49,  50,  51,  52,   53,   54,   55,   57,   58,   59,   60,
                              61,  62,  63,  64,  65,  66,  67,   68,   69,   72,   73,   75,   81,   90,
                              91,  92,  103, 104, 106, 108, 112,  113,  114,  115,  118,  119,  120,  121,
                              125, 126, 161, 162, 163, 164, 165,  166,  167,  168,  170,  171,  172,  173,
                              174, 175, 176, 177, 178, 512, 514,  515,  517,  518,  519,  520,  1269, 1270,
                              1271, 1278, 1279, 1285, 1286, 1434, 1725, 1904, 1905, 2001, 2016};
  // Both ends of these ranges are included: this one adds 140 ids.
  for (int32_t id = 192; id <= 331; ++id) ids.push_back(id);
  for (int32_t id = 448; id <= 480; ++id) ids.push_back(id);
  for (int32_t id = 496; id <= 499; ++id) ids.push_back(id);
  for (int32_t id = 522; id <= 525; ++id) ids.push_back(id);
  for (int32_t id = 628; id <= 641; ++id) ids.push_back(id);
  for (int32_t id = 737; id <= 745; ++id) ids.push_back(id);
  for (int32_t id = 1073; id <= 1083; ++id) ids.push_back(id);
  for (int32_t id = 1300; id <= 1315; ++id) ids.push_back(id);
  for (int32_t id = 1429; id <= 1433; ++id) ids.push_back(id);
  for (int32_t id = 1801; id <= 1816; ++id) ids.push_back(id);
  for (int32_t id = 1901; id <= 1903; ++id) ids.push_back(id);
  for (int32_t id : {1701, 1702, 1703, 1706, 1708, 1709, 1710, 1711, 1712, 1713, 1714, 1715, 1716, 1717, 1718,
                     1719, 1721, 1723, 1726, 1727, 2002, 2003, 2004, 2005, 2006, 2007, 2013, 2014, 2017, 2018,
                     2019, 2020, 2021}) {
    ids.push_back(id);
  }
  // EXPECT rather than ASSERT, so one run lists each missing id instead of stopping at the first.
  for (int32_t id : ids) EXPECT_TRUE(TavoHasString(id)) << "string " << id;
  // Font heights are decimal numbers.
  for (int32_t id : {1901, 1902, 1903}) EXPECT_NE(std::atoi(TavoString(id).c_str()), 0) << id;
  // About lines: the first character is the line separator.
  for (int32_t id = 1801; id <= 1814; ++id) EXPECT_FALSE(TavoString(id).empty()) << id;
}

TEST_F(ResourceLibraryTest, ErrorTextsFallBackToTheClassText) {
  ASSERT_EQ(TavoOpen(), 0);
  char buffer[128];
  EXPECT_GT(TavoLoadErrorText(18, 5, buffer, sizeof buffer), 0);
  // A copy, because the next call reuses the buffer; the comparison below is then by content.
  const std::string write = buffer;
  EXPECT_GT(TavoLoadErrorText(18, 999, buffer, sizeof buffer), 0);
  EXPECT_NE(write, buffer);
  // A class with no text at all has nothing to fall back to, so the result is 0 and the buffer is
  // emptied.
  EXPECT_EQ(TavoLoadErrorText(31, 1, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
}

TEST_F(ResourceLibraryTest, TheSplashBitmapIsAPackedDib) {
  ASSERT_EQ(TavoOpen(), 0);
  MemHandle dib = TavoLoadBitmap(128);
  ASSERT_NE(dib, 0u);
  const auto* p = static_cast<const uint8_t*>(MemHandleDref(dib));
  // The fields are copied out rather than read through a cast pointer, which avoids alignment and
  // aliasing trouble.
  int32_t header, width, height;
  std::memcpy(&header, p, 4);
  std::memcpy(&width, p + 4, 4);
  std::memcpy(&height, p + 8, 4);
  EXPECT_EQ(header, 40);
  EXPECT_GT(width, 0);
  EXPECT_GT(height, 0);
  EXPECT_EQ(p[14], 24);
  // Rows are padded to a multiple of four bytes: a width of 2 gives 6 bytes of colour, and (6 + 3)
  // & ~3 makes 8. At 24 bits no palette sits between the 40-byte header and the pixels.
  EXPECT_EQ(MemHandleSize(dib), 40 + ((width * 3 + 3) & ~3) * height);
  MemHandleRelease(dib);
  EXPECT_EQ(TavoLoadBitmap(1), 0u);
}

TEST_F(ResourceLibraryTest, AFolderOfItsOwn) {
  Write("Strings.TXT", "# test\n1\tone\n2 two words\n3\t\\stab\\there\\\\\nnot a line\n");
  Write("resources.txt", "PTRN\tturnui\tui.hex\nPACC\tacckeys\tKeys.bin\nPTBL\tvirtkey\tmissing.bin\n");
  // Hex text is turned into bytes, with or without blanks between the pairs: four for LINK, then
  // 00 and ff, six in all.
  Write("ui.hex", "# bytes\n4c 49 4e 4b\n00ff\n");
  // The length is given because the data holds a zero byte, which would end a plain literal after
  // one character.
  Write("keys.bin", std::string("\x01\x00\x02", 3));
  // A 2 x 1 picture, blue then red, as a 24-bit BMP.
  std::string bmp = "BM";
  // After "BM": a file size of 0x3e, 62 bytes, and pixels starting at 0x36, byte 54. That is 14 +
  // 40 of headers and one 8-byte row.
  bmp += std::string("\x3e\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00", 12);
  bmp += std::string("\x28\x00\x00\x00\x02\x00\x00\x00\x01\x00\x00\x00\x01\x00\x18\x00", 16);
  bmp += std::string(24, '\0');
  // Pixels are stored blue, green, red: ff 00 00 is blue, 00 00 ff is red, and two zeros pad the
  // row to 8 bytes.
  bmp += std::string("\xff\x00\x00\x00\x00\xff\x00\x00", 8);
  Write("two.bmp", bmp);
  // 58 bytes keep both headers but only 4 of the 8 pixel bytes.
  Write("bad.bmp", bmp.substr(0, 58));
  // The largest sample here is 15, so a 15 must come out scaled to 255.
  Write("gray.ppm", "P3 1 1 15 15 0 15\n");
  Write("bitmaps.txt", "1\ttwo.bmp\n2\tbad.bmp\n3\tGRAY.ppm\n");
  ASSERT_TRUE(EnsureFolder(dir_ + "Sub"));
  ASSERT_EQ(TavoOpen((dir_ + "sub").c_str()), 1);  // a folder without strings
  // The refused open needs no TavoClose before the next attempt.
  ASSERT_EQ(TavoOpen(dir_.c_str()), 0);
  EXPECT_EQ(TavoStringCount(), 3);
  EXPECT_EQ(TavoString(2), "two words");
  EXPECT_EQ(TavoString(3), " tab\there\\");

  MemHandle ui = TavoLoadResource("PTRN", "turnui");
  ASSERT_NE(ui, 0u);
  ASSERT_EQ(MemHandleSize(ui), 6);
  EXPECT_EQ(std::memcmp(MemHandleDref(ui), "LINK\0\xff", 6), 0);
  MemHandleRelease(ui);
  MemHandle keys = TavoLoadResource("PACC", "acckeys");
  ASSERT_NE(keys, 0u);
  EXPECT_EQ(MemHandleSize(keys), 3);
  MemHandleRelease(keys);
  EXPECT_TRUE(TavoHasResource("PTRN", "turnui"));
  // The table lists this entry, but its file was not written, so it counts as absent.
  EXPECT_FALSE(TavoHasResource("PTBL", "virtkey"));
  EXPECT_EQ(TavoLoadResource("PTBL", "virtkey"), 0u);
  EXPECT_EQ(TavoLoadResource("NONE", "x"), 0u);

  MemHandle dib = TavoLoadBitmap(1);
  ASSERT_NE(dib, 0u);
  const auto* p = static_cast<const uint8_t*>(MemHandleDref(dib));
  EXPECT_EQ(p[4], 2);
  EXPECT_EQ(std::memcmp(p + 40, "\xff\x00\x00\x00\x00\xff", 6), 0);
  MemHandleRelease(dib);
  EXPECT_EQ(TavoLoadBitmap(2), 0u);  // truncated file: refused
  MemHandle gray = TavoLoadBitmap(3);
  ASSERT_NE(gray, 0u);
  EXPECT_EQ(static_cast<const uint8_t*>(MemHandleDref(gray))[40], 255);
  MemHandleRelease(gray);
}

TEST_F(ResourceLibraryTest, CorruptPicturesAreRefused) {
  // A folder without strings does not open, so even a test of pictures needs this table.
  Write("strings.txt", "1\tx\n");
  // In turn: an empty file, a bare P3 mark, zero width, 3 of 12 samples, 1 of 3 bytes, a huge
  // width, a sample above the maximum, a bare BM mark, and 60 bytes with no known mark.
  const std::vector<std::string> bad = {"", "P3", "P3 0 1 255", "P3 2 2 255 1 2 3", "P6 1 1 255\n\x01",
                                        "P3 99999 1 255", "P3 1 1 255 300 0 0", "BM", std::string(60, 'B')};
  std::string table;
  for (size_t i = 0; i < bad.size(); ++i) {
    Write("bad" + std::to_string(i) + ".ppm", bad[i]);
    table += std::to_string(i + 1) + "\tbad" + std::to_string(i) + ".ppm\n";
  }
  Write("bitmaps.txt", table);
  ASSERT_EQ(TavoOpen(dir_.c_str()), 0);
  for (size_t i = 0; i < bad.size(); ++i) EXPECT_EQ(TavoLoadBitmap(static_cast<int32_t>(i + 1)), 0u) << i;
  EXPECT_EQ(MemGetStats().liveHandles, 0);
}

TEST_F(ResourceLibraryTest, PictureSizesAreCheckedAgainstTheirDataFirst) {
  // Headers that claim the largest picture, with almost no pixels behind them.
  std::string bmp = "BM";
  bmp += std::string("\x3e\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00", 12);
  // 00 40 00 00 is 0x4000, so width and height are both 16384.
  bmp += std::string("\x28\x00\x00\x00\x00\x40\x00\x00\x00\x40\x00\x00\x01\x00\x18\x00", 16);
  // 24 bytes finish the 40-byte header; the other 8 are all the pixel data there is.
  bmp += std::string(32, '\0');
  const std::vector<std::string> claims = {"P6 16384 16384 255\n" + std::string(11, '\x7f'),
                                           "P3 16384 16384 255 1 2 3 4 5 6 7 8 9", bmp};
  Write("strings.txt", "1\tx\n");
  std::string table;
  for (size_t i = 0; i < claims.size(); ++i) {
    Write("claim" + std::to_string(i), claims[i]);
    table += std::to_string(i + 1) + "\tclaim" + std::to_string(i) + "\n";
  }
  Write("bitmaps.txt", table);
  ASSERT_EQ(TavoOpen(dir_.c_str()), 0);
  for (size_t i = 0; i < claims.size(); ++i) {
    testprobe::ProbeScope scope;
    EXPECT_EQ(TavoLoadBitmap(static_cast<int32_t>(i + 1)), 0u) << i;
    // An honest picture of this size needs 16384 * 16384 * 3 = 805306368 bytes, so a single block
    // of 1 MiB or more shows that the header was believed too early.
    EXPECT_LT(testprobe::Probe().largest, size_t{1} << 20) << "claim " << i << " allocated before its data was checked";
  }
  EXPECT_EQ(MemGetStats().liveHandles, 0);
}

TEST_F(ResourceLibraryTest, TableNamesCannotLeaveTheFolder) {
  // A file beside the library's folder, and tables that try to reach it.
  ASSERT_TRUE(EnsureFolder(dir_ + "lib/ui"));
  // The file really exists one level above the library, so a refusal below cannot be put down to a
  // missing file.
  Write("secret.bin", "secret");
  Write("lib/strings.txt", "1\tx\n");
  Write("lib/ui/turnkey.ui", "LINK");
  // The first entry stays inside despite backslashes and other case. The rest climb out with ..
  // behind either kind of slash, by entering ui and going up twice, or by a full path.
  Write("lib/resources.txt", "PTRN\tturnui\tUI\\\\Turnkey.ui\nPTRN\tup\t../secret.bin\nPTRN\tback\t..\\\\secret.bin\n"
        "PTRN\tdeep\tui/../../secret.bin\nPTRN\tfull\t" + dir_ + "secret.bin\n");
  Write("lib/bitmaps.txt", "1\t../secret.bin\n");
  // Opened without a closing slash here, with one in the tests above; both forms must work.
  ASSERT_EQ(TavoOpen((dir_ + "lib").c_str()), 0);
  const MemHandle ui = TavoLoadResource("PTRN", "turnui");
  ASSERT_NE(ui, 0u) << "a sub-folder of the library is inside it";
  MemHandleRelease(ui);
  for (const char* name : {"up", "back", "deep", "full"}) {
    EXPECT_FALSE(TavoHasResource("PTRN", name)) << name;
    EXPECT_EQ(TavoLoadResource("PTRN", name), 0u) << name;
  }
  EXPECT_EQ(TavoLoadBitmap(1), 0u);
  EXPECT_EQ(MemGetStats().liveHandles, 0);
}

}  // namespace
