// Editing a link in the started program runs its script words in the global script
// space: "Edit" and the tag, "DRef", then "PerformEditor".
#include <cstring>

#include "core/Link.h"
#include "platform/korvath/Errors.h"
#include "script/Compiler.h"
#include "script/Intrprt.h"
#include "tests/app/AppTestSupport.h"

namespace {

using EditorWordsTest = StartedProgramTest;

void Capture(const char* text, void* context) { *static_cast<std::string*>(context) += text; }

TEST_F(EditorWordsTest, EditRunsTheWordsOfTheGlobalSpace) {
  std::string output;
  EXPECT_EQ(Run("", [&output](Applicat* app) -> int32_t {
              // The first pass reports what start-up left pending (no description yet).
              int32_t code = 0;
              app->RunUntilIdle(&code);
              IntrprtSetPrintSink(&Capture, &output);
              auto* link = CObject::New<Link>();
              // Without the words nothing runs.
              link->Edit();
              EXPECT_EQ(output, "");
              const char* script =
                  "long panel; panel = 4;\n"
                  "longptr EditLINK() { Print(1); return (&panel); }\n"
                  "void PerformEditor(long p) { Print(p); }\n";
              EXPECT_EQ(IntrprtSpaceSelect(2), 2);
              RunScriptText(script, static_cast<int32_t>(std::strlen(script)));
              IntrprtSpaceSelect(1);
              EXPECT_FALSE(IntrprtErrorPending()) << IntrprtErrorCode();
              link->Edit();
              EXPECT_EQ(output, "1\r\n4\r\n");
              EXPECT_EQ(IntrprtCurrentSpace(), 1);
              link->Delete();
              IntrprtSetPrintSink(nullptr, nullptr);
              return 0;
            }),
            0);
}

}  // namespace
