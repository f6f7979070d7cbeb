// The folder walk, plug-in names, folder creation and the buffered file stream.
#include <fstream>

#include "render/plugin/RuvFileStream.h"
#include "render/plugin/RuvFolders.h"
#include "tests/plugin/PluginTestSupport.h"

namespace {

using namespace plugintest;
using RuvFoldersTest = ScratchTest;

// Gathers the reported paths in the order of the walk. The lambda captures nothing, so the vector
// travels through the user pointer, and the walk's own result is dropped: a missing folder shows
// up as an empty list.
std::vector<std::string> Walk(const std::string& folder, int32_t depth) {
  std::vector<std::string> found;
  WalkFolder(folder.c_str(), depth,
             [](const char* path, uint32_t, uint32_t, int32_t, void* user) -> RuvResult {
               static_cast<std::vector<std::string>*>(user)->push_back(path);
               return 0;
             },
             &found);
  return found;
}

TEST_F(RuvFoldersTest, WalkGoesThreeFoldersDeepAndFollowsLinks) {
  std::filesystem::create_directories(root / "vexts/a/b/c/d");
  std::filesystem::create_directories(root / "elsewhere");
  std::ofstream(root / "vexts/top.x32") << "1";
  std::ofstream(root / "vexts/a/b/c/three.x32") << "1";
  std::ofstream(root / "vexts/a/b/c/d/four.x32") << "1";
  std::ofstream(root / "elsewhere/linked.x32") << "1";
  std::filesystem::create_directory_symlink(root / "elsewhere", root / "vexts/link");
  std::filesystem::create_symlink(root / "missing", root / "vexts/dangling.x32");
  // Depth counts the folders below the start: a/b/c is the third, so three.x32 is found, while
  // four.x32 in d is one too deep. A linked folder's file is reported under the link's path, and
  // the dangling link is skipped. The comparison also fixes the order of the paths.
  const auto found = Walk(folder, 3);
  const std::vector<std::string> expected = {folder + "a/b/c/three.x32", folder + "link/linked.x32",
                                             folder + "top.x32"};
  EXPECT_EQ(found, expected);
  EXPECT_EQ(Walk(folder, 0), std::vector<std::string>{folder + "top.x32"});
  EXPECT_TRUE(Walk(folder + "nothing/", 3).empty());
}

TEST(RuvFileNamesTest, PluginAndShortcutNames) {
  struct Case {
    const char* name;
    bool plugin;
  };
  // The extension matches in either case and must end the name; a bare ".x32" counts as a plug-in.
  // Shortcut names, checked below, match in lower case only.
  for (const Case c : {Case{"a.X32", true}, Case{"a.x32", true}, Case{".x32", true},
                       Case{"a.x3", false}, Case{"a.X32.bak", false}, Case{"x32", false},
                       Case{"", false}})
    EXPECT_EQ(IsPluginFileName(c.name), c.plugin) << c.name;
  EXPECT_TRUE(IsShortcutName("a.lnk"));
  EXPECT_FALSE(IsShortcutName("A.LNK"));
}

TEST_F(RuvFoldersTest, FolderPathsAreMadeOnlyWhenAsked) {
  const std::string deep = (root / "x/y/z").string();
  EXPECT_EQ(CreateFolderPath(deep.c_str(), 0), kRuvPathNotFound);
  // The refused call must not leave part of the path behind, such as x without y/z.
  EXPECT_FALSE(std::filesystem::exists(root / "x"));
  EXPECT_EQ(CreateFolderPath(deep.c_str(), 1), 0u);
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  // The shared folder is a process-wide setting that outlives the test, so it is set back to null
  // at the end.
  SetRuvSharedFolder((root / "shared/Vexts").c_str());
  char buffer[255] = {};
  EXPECT_EQ(RuvGetSharedFolder(nullptr, buffer, sizeof buffer, 0), kRuvPathNotFound);
  EXPECT_EQ(RuvGetSharedFolder(nullptr, buffer, sizeof buffer, 1), 0u);
  EXPECT_EQ(std::string(buffer), (root / "shared/Vexts").string() + "/");
  // The folder exists by now; this time the call fails because 8 bytes cannot hold the path, and
  // it reports the same code as for a missing folder.
  EXPECT_EQ(RuvGetSharedFolder(nullptr, buffer, 8, 1), kRuvPathNotFound);
  SetRuvSharedFolder(nullptr);
}

TEST_F(RuvFoldersTest, ShortReadCopiesWhatThereIsThenEnds) {
  const std::string path = (root / "six").string();
  std::ofstream(path) << "abcdef";
  RuvFileStream stream(path.c_str(), 4);
  EXPECT_EQ(stream.Read(nullptr, 0), kRuvStreamNotOpen);
  ASSERT_EQ(stream.Open(RuvFileStream::kRead), 0u);
  EXPECT_EQ(stream.Open(RuvFileStream::kRead), kRuvStreamOpen);
  char buffer[10] = {};
  // Asking for 10 bytes of a 6-byte file still delivers the 6, although the result is end of
  // stream. A caller must not take that code to mean that nothing was read.
  EXPECT_EQ(stream.Read(buffer, 10), kRuvEndOfStream);
  EXPECT_EQ(std::string(buffer), "abcdef");
  EXPECT_EQ(stream.Write("x", 1), kRuvAccessRefused);
  EXPECT_EQ(stream.Close(), 0u);
  RuvFileStream missing((root / "none").c_str(), 4);
  EXPECT_EQ(missing.Open(RuvFileStream::kRead), kRuvIoFailed);
}

TEST_F(RuvFoldersTest, LargeWritesPassThroughAfterWaitingBytes) {
  const std::string path = (root / "out").string();
  ASSERT_EQ(CreateEmptyFile(path.c_str()), 0);
  RuvFileStream stream(path.c_str(), 8);
  ASSERT_EQ(stream.Open(RuvFileStream::kWrite), 0u);
  ASSERT_EQ(stream.Write("abc", 3), 0u);
  // 16 bytes exceed the buffer of 8, while "abc" may still be waiting in it. Those three have to
  // reach the file first, or the text checked below would be out of order.
  ASSERT_EQ(stream.Write("0123456789ABCDEF", 16), 0u);
  ASSERT_EQ(stream.Write("xyz", 3), 0u);
  int64_t position = 0;
  ASSERT_EQ(stream.GetPosition(&position), 0u);
  // 3 + 16 + 3 = 22: the position includes bytes that were accepted but may not have been written
  // out yet.
  EXPECT_EQ(position, 22);
  // A refused seek must leave the stream as it was; the final text shows that "xyz" still ends up
  // in its place.
  EXPECT_EQ(stream.SetPosition(int64_t{1} << 32), kRuvBadSeek);
  ASSERT_EQ(stream.Close(), 0u);
  // Read back only after Close, when no bytes can be left waiting in the stream's buffer.
  std::ifstream in(path);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "abc0123456789ABCDEFxyz");
}

}  // namespace
