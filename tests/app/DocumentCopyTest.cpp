// Save a Copy in the started program: the copy holds the document as Save writes it,
// and the document keeps its own file, name and flags.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/EDocumnt.h"
#include "platform/korvath/Stream.h"
#include "platform/win/CommonDialogs.h"
#include "tests/app/AppTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are stored, with no line-end translation, so equal strings
// mean equal files. A file that can't be opened reads as an empty string, which is why the test
// checks that the copy exists before it compares the two.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using DocumentCopyTest = StartedProgramTest;

TEST_F(DocumentCopyTest, ACopyLeavesTheDocumentsOwnFileAndFlags) {
  const fs::path own = root / "own.ztx";
  const fs::path copy = root / "copy.ztx";
  EXPECT_EQ(Run("", [&](Applicat*) {
              EDocumnt* document = GetActiveDocument();
              if (document == nullptr) return 1;
              WinTestQueueFileAnswer(own.string());
              EXPECT_EQ(DocSaveAs(document), 1);
              // The flag is raised again after the save so that the copy is taken from a changed
              // document. With the flag at 0, a copy that cleared it would go unnoticed by the
              // check below.
              DocSetDirty(document, 1);
              WinTestQueueFileAnswer(copy.string());
              DocCommand(document, 8);
              EXPECT_TRUE(fs::exists(copy));
              EXPECT_EQ(ReadAll(copy), ReadAll(own));
              EXPECT_EQ(DocIsDirty(document), 1);
              EXPECT_EQ(DocHasFile(document), 1);
              char name[1024] = {};
              GetStreamName(document->stream, name, sizeof name);
              EXPECT_EQ(fs::path(name).filename(), "own.ztx");
              // Cancelled: nothing is written.
              WinTestQueueFileAnswer("");
              DocSaveCopy(document);
              DocSetDirty(document, 0);
              return 0;
            }),
            0);
}

}  // namespace
