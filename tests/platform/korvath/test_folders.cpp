/*
 * Checks path handling, the program's folders and the texture map table against real files in a
 * temporary folder. The fixture makes a new folder for each test; a test fills it, points the
 * data, configuration or map folder at it and compares exact paths. InitMMaps scans the current
 * map folder, after which map names can be turned into file names or bound to numbers. Folder
 * settings and the map table outlast a test, so the fixture puts them back at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/korvath/Folders.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/TextureMaps.h"

namespace {

class FoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemInit();
    // mkdtemp replaces the X's in place, so this has to be a writable array, and dir_ can be taken
    // only after the call.
    char pattern[] = "/tmp/zentora-folders-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = std::string(pattern) + "/";
  }
  void TearDown() override {
    // The map table can own picture handles, so it is emptied while the memory service still runs.
    QuitMMaps();
    SetNetrendMMapDirectory(nullptr);
    SetDataDirectory(nullptr);
    SetAppDirectory(nullptr);
    SetVextDirectory(nullptr);
    SetConfigDirectory(nullptr);
    MemQuit();
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // An output stream creates no folders: the folder in the path must exist before the call.
  void Touch(const std::string& path) { std::ofstream(dir_ + path) << "x"; }
  std::string dir_;
};

TEST_F(FoldersTest, PortablePaths) {
  EXPECT_EQ(PortablePath("TAVO\\turnkey.ui"), "TAVO/turnkey.ui");
  // The drive letter is dropped and the doubled separator becomes one slash; a trailing slash, as
  // in the next case, is kept.
  EXPECT_EQ(PortablePath("C:\\ZTX\\\\default.ztx"), "/ZTX/default.ztx");
  EXPECT_EQ(PortablePath("a//b/"), "a/b/");
  EXPECT_EQ(PortablePath(""), "");
  EXPECT_EQ(JoinPath("a/", "b"), "a/b");
  EXPECT_EQ(JoinPath("a", "\\b\\c"), "a/b/c");
  EXPECT_EQ(JoinPath("", "b"), "b");
}

TEST_F(FoldersTest, PathsAreResolvedWithoutCase) {
  ASSERT_TRUE(EnsureFolder(dir_ + "Scripts/Catalog"));
  Touch("Scripts/Catalog/Brick.TEX");
  std::string out;
  EXPECT_TRUE(ResolvePathNoCase(dir_ + "scripts\\CATALOG\\brick.tex", out));
  EXPECT_EQ(out, dir_ + "Scripts/Catalog/Brick.TEX");
  // Even on failure the path is filled in: "scripts" takes its spelling from disk, and from the
  // first part not found the caller's spelling stays, with forward slashes.
  EXPECT_FALSE(ResolvePathNoCase(dir_ + "scripts\\missing\\x", out));
  EXPECT_EQ(out, dir_ + "Scripts/missing/x");
  EXPECT_FALSE(ResolvePathNoCase("", out));
}

TEST_F(FoldersTest, BundledDataFilesAreFoundWithBackslashesAndWrongCase) {
  // ZENTORA_DATA is set by the test runner; without it the source tree's folder serves.
  if (!std::getenv("ZENTORA_DATA")) SetDataDirectory(ZENTORA_SOURCE_DIR "/data");
  const std::string found = FindDataFile("TAVO\\Strings.TXT");
  ASSERT_FALSE(found.empty());
  EXPECT_TRUE(IsFile(found));
  // The expected ending is 17 characters long. Only the ending is compared, because the folder
  // before it depends on the environment.
  EXPECT_EQ(found.substr(found.size() - 17), "/tavo/strings.txt");
  char buffer[512];
  EXPECT_EQ(FindDataFile("tavo\\BITMAPS.txt", buffer, sizeof buffer), 1);
  // A miss empties the buffer, so the path found by the call before does not linger in it.
  EXPECT_EQ(FindDataFile("tavo\\nothing.txt", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  char script[512];
  EXPECT_GT(GetAppScriptDir(script, sizeof script), 0);
  EXPECT_EQ(script[std::strlen(script) - 1], '/');
}

TEST_F(FoldersTest, FoldersOfTheProgram) {
  SetDataDirectory(dir_.c_str());
  EXPECT_EQ(DataDirectory(), dir_);
  char buffer[512];
  // The answer is the length without the closing zero. A path that does not fit gives 0 and an
  // empty string, not a shortened path.
  EXPECT_EQ(GetAppScriptDir(buffer, sizeof buffer), static_cast<int32_t>(dir_.size()));
  EXPECT_EQ(GetAppScriptDir(buffer, 4), 0);  // too small: ""
  EXPECT_STREQ(buffer, "");
  EXPECT_GT(GetAppDirectory(buffer, sizeof buffer), 0);  // the test program's own folder
  SetAppDirectory("/opt/zentora");
  EXPECT_EQ(AppDirectory(), "/opt/zentora/");
  GetVextDirectory(buffer, sizeof buffer);
  // The application's folder serves only while this variable is unset; the folder set explicitly
  // below is expected either way.
  if (!std::getenv("ZENTORA_VEXT_DIR")) {
    EXPECT_STREQ(buffer, "/opt/zentora/");
  }
  SetVextDirectory("/opt/vexts");
  GetVextDirectory(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "/opt/vexts/");
  SetConfigDirectory((dir_ + "cfg").c_str());
  EXPECT_EQ(ConfigDirectory(), dir_ + "cfg/");
  // Neither "cfg" nor "deep" exists yet, so the missing parents must be made as well.
  EXPECT_TRUE(EnsureFolder(ConfigDirectory() + "deep/er"));
  EXPECT_TRUE(IsFolder(dir_ + "cfg/deep/er"));
  EXPECT_FALSE(IsFile(dir_ + "cfg"));
}

TEST_F(FoldersTest, TextureMapsAreFoundInTheCatalogFolder) {
  SetDataDirectory(dir_.c_str());
  ASSERT_TRUE(EnsureFolder(dir_ + "catalog"));
  Touch("catalog/Brick.tex");
  Touch("catalog/wood.TEX");
  EXPECT_EQ(MMapDirectory(), dir_ + "catalog/");
  EXPECT_EQ(InitMMaps(), 2);
  char file[256];
  // A known map gives the file's spelling on disk, an unknown name just gets ".tex" added, and an
  // empty one stays empty.
  FileNameFromMapName(0, "brick", file);
  EXPECT_STREQ(file, "Brick.tex");
  FileNameFromMapName(0, "Marble", file);
  EXPECT_STREQ(file, "Marble.tex");
  FileNameFromMapName(0, "", file);
  EXPECT_STREQ(file, "");
  // Four names give two files: both spellings of brick lead to one entry, and the empty name is
  // skipped.
  EXPECT_EQ(GetTextureFileNamesFromUINames({"Brick", "BRICK", "", "Wood"}),
            (std::vector<std::string>{"Brick.tex", "wood.TEX"}));

  const int32_t map = BindTextureMap("Brick");
  EXPECT_GE(map, 1);
  EXPECT_EQ(BindTextureMap("brick"), map);
  EXPECT_EQ(BindTextureMap(""), 0);
  std::string name, path;
  // Starts as 1 so that the 0 checked below must have been written by the call.
  MemHandle dib = 1;
  ASSERT_EQ(GetTextureMapInfo(map, &name, &path, &dib), 1);
  EXPECT_EQ(path, dir_ + "catalog/Brick.tex");
  EXPECT_EQ(dib, 0u);
  EXPECT_EQ(GetTextureMapInfo(99, &name, &path, &dib), 0);

  MemHandle picture = MemNewHandle(40);
  // On success the map keeps this very handle and the caller must not release it; it is gone after
  // QuitMMaps. When the name is refused, the handle stays with the caller.
  ASSERT_EQ(PicHandleToMap(picture, "Texture #12"), 0);
  const int32_t imported = BindTextureMap("Texture #12");
  GetTextureMapInfo(imported, &name, &path, &dib);
  EXPECT_EQ(dib, picture);
  EXPECT_EQ(path, "");

  // A network job points the maps at its own folder.
  ASSERT_TRUE(EnsureFolder(dir_ + "job"));
  SetNetrendMMapDirectory((dir_ + "job").c_str());
  EXPECT_EQ(MMapDirectory(), dir_ + "job/");
  // The maps are scanned again after the change of folder, and the job's folder is empty.
  EXPECT_EQ(InitMMaps(), 0);
  SetNetrendMMapDirectory(nullptr);
  EXPECT_EQ(MMapDirectory(), dir_ + "catalog/");
  QuitMMaps();
  EXPECT_FALSE(MemHandleValid(picture));
}

TEST_F(FoldersTest, NamesFromFilesStayInsideTheirFolder) {
  // An empty `inside` means the name is refused. Any ".." is enough for that, even in "a\\..\\b",
  // which would end up inside the folder, and so is a leading separator or a drive letter.
  struct Case {
    const char* name;
    const char* inside;
  } cases[] = {
      {"wood", "wood"},
      {"ui\\turnkey.ui", "ui/turnkey.ui"},
      {"./a//b/", "a/b"},
      {"a/./b", "a/b"},
      {"..", ""},
      {"../secret", ""},
      {"a/../../secret", ""},
      {"a\\..\\b", ""},
      {"/etc/passwd", ""},
      {"\\etc\\passwd", ""},
      {"C:\\ZTX\\wood.tex", ""},
      {"c:wood.tex", ""},
      {"", ""},
      {".", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NameInsideFolder(c.name), c.inside) << c.name;
}

TEST_F(FoldersTest, TextureNamesFromDocumentsCannotLeaveTheMapFolder) {
  SetDataDirectory(dir_.c_str());
  ASSERT_TRUE(EnsureFolder(dir_ + "catalog"));
  Touch("catalog/wood.tex");
  Touch("secret.tex");  // beside the map folder, not in it
  ASSERT_EQ(InitMMaps(), 1);
  const std::string absolute = dir_ + "secret";
  // The first, second and fourth names lead to a file that exists, so a lookup that followed them
  // would succeed and show here.
  for (const char* name : {"../secret", "..\\secret", "/etc/passwd", absolute.c_str(), "C:\\secret"}) {
    char file[256] = "x";
    FileNameFromMapName(0, name, file);
    EXPECT_STREQ(file, "") << name;
    EXPECT_EQ(BindTextureMap(name), 0) << name;
    EXPECT_TRUE(GetTextureFileNamesFromUINames({name}).empty()) << name;
  }
  const MemHandle picture = MemNewHandle(40);
  EXPECT_NE(PicHandleToMap(picture, "../secret"), 0);
  MemHandleRelease(picture);
  char file[256];
  FileNameFromMapName(0, "./wood", file);
  EXPECT_STREQ(file, "wood.tex");
  std::string path;
  // Results that are not wanted may be passed as null.
  ASSERT_EQ(GetTextureMapInfo(BindTextureMap("wood"), nullptr, &path, nullptr), 1);
  EXPECT_EQ(path, dir_ + "catalog/wood.tex");
}

}  // namespace
