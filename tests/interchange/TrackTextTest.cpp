// Track text: an animated object's tracks written to text, edited and read back, hand
// written blocks (keyed, comma decimals, an angle for an orientation) and damaged
// files, whose errors name the line they were found on.

#include "interchange/TrackText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "interchange/TranslatorErrors.h"
#include "platform/korvath/Text.h"
#include "tests/anim/AnimTestSupport.h"

namespace {

// Takes animation tracks through a text file and back, on a small scene where "box" hangs under
// "holder". A test keys the box or writes a file by hand, runs the export or import on the
// temporary path, then looks at the resulting tracks and at the translator's error record. The
// import is given only a path, so the scene's model has to be the current one first. The decimal
// separator outlives a test and is therefore set back in the teardown.
class TrackTextTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    model = NewModel();
    SetCurrentModel(model);
    holder = NewMover(model->objectRoot, "holder");
    box = NewMover(holder, "box");
  }
  void TearDown() override {
    // Done here and not at the end of the comma test, so that a failed ASSERT there cannot leave
    // the comma to later tests.
    SetDecimalSeparator('.');
    SetCurrentModel(nullptr);
    std::filesystem::remove(path);
    AnimTest::TearDown();
  }
  // An orientation is passed as three Euler angles in degrees, although its key is stored as a
  // quaternion.
  void Key(int32_t id, double time, std::vector<double> v) {
    GetOrMakeBehaviour(box)->SetKey(kAttrKind, id, v.data(), -1, time, 0);
  }
  // Null means either that the box has no behaviour or that its behaviour lacks this track, so a
  // null check covers both.
  Track* TrackOf(int32_t id) const {
    auto* b = dynamic_cast<Behaviour*>(box->GetBehavior());
    return b != nullptr ? b->FindTrack(kAttrKind, id, -1, nullptr) : nullptr;
  }
  // The track must exist, as the result of TrackOf is used unchecked. Only three numbers are
  // returned, which suits positions but would cut off a quaternion's last component.
  std::vector<double> KeyValue(int32_t id, int32_t k) const {
    std::vector<double> v(4, 0.0);  // an orientation key holds a quaternion
    TrackOf(id)->ReadKeyValue(k, v.data());
    v.resize(3);
    return v;
  }
  std::string Text() const {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void Write(const std::string& text) const { std::ofstream(path) << text; }
  // Answers 0 when no translator error is pending. The caller's string is left alone when the
  // record carries no text.
  static int32_t TranslatorCode(std::string* text = nullptr) {
    ErrRecord r{};
    if (ErrGet(kErrTranslator, &r) == 0) return 0;
    if (text != nullptr && r.text != nullptr) *text = r.text;
    return r.code;
  }

  CGModel* model = nullptr;
  Mover* holder = nullptr;
  Mover* box = nullptr;
  // The process id and the test name keep tests running at the same time off each other's files.
  // The test info is available because the fixture is constructed while its test is current.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("zentora-tracks-" + std::to_string(getpid()) + "-" +
                             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".txt"))
                               .string();
};

// A newline at the very end gives no extra empty entry, so the line counts in the tests are exact.
std::vector<std::string> TrackLines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

TEST_F(TrackTextTest, AnExportedTrackEditedAndReadBackGivesTheEditedKeys) {
  Key(kAttrPosition, 0.0, {0, 0, 0});
  Key(kAttrPosition, 1.0, {3, 6, 0});
  TrackTextExport(path.c_str());
  auto lines = TrackLines(Text());
  // One sample per frame at 30 frames a second: 31 from 0 to 1 s.
  ASSERT_EQ(lines.size(), 3u + 31u + 2u);
  EXPECT_EQ(lines[0], "Track");
  EXPECT_EQ(lines[1], "box; position");
  EXPECT_EQ(lines[2], "Uniform 0 1");
  EXPECT_EQ(lines[3], "\t0\t0\t0");
  // Three heading lines come first, so index 33 is frame 30, at 30 / 30 = 1 s.
  EXPECT_EQ(lines[33], "\t3\t6\t0");
  EXPECT_EQ(lines[34], "End Track");
  // The last frame moves to x = 9.
  lines[33] = "\t9\t6\t0";
  std::string edited;
  for (const std::string& l : lines) edited += l + "\n";
  Write(edited);
  TrackTextImport(path.c_str());
  EXPECT_EQ(TranslatorCode(), 0);
  Track* t = TrackOf(kAttrPosition);
  ASSERT_NE(t, nullptr);
  // Every sample becomes a key in place of the original two. Their spacing is the range over the
  // gaps, (1 - 0) / (31 - 1) = 1/30 s, which puts key 15 at 0.5 s.
  ASSERT_EQ(t->GetKeyCount(), 31);
  EXPECT_NEAR(t->GetKeyTime(30), 1.0, 1e-9);
  EXPECT_NEAR(t->GetKeyTime(15), 0.5, 1e-9);
  EXPECT_EQ(KeyValue(kAttrPosition, 30), (std::vector<double>{9, 6, 0}));
  double v[3];
  t->ValueAtTime(0.0, v);
  EXPECT_NEAR(v[0], 0, 1e-9);
  // The object stands where the track has it now.
  EXPECT_NEAR(Pos(box)[0], 0, 1e-9);
}

TEST_F(TrackTextTest, SampleCountsFollowTheFramesThatTheTrackReaches) {
  Key(kAttrPosition, 0.0, {0, 0, 0});
  Key(kAttrPosition, 1.01, {1, 1, 1});
  TrackTextExport(path.c_str());
  // 1.01 s is 30.3 frames, so sampling runs on to frame 31 to cover the last key: frames 0 to 31
  // are 32 samples.
  EXPECT_EQ(TrackLines(Text()).size(), 3u + 32u + 2u);
}

TEST_F(TrackTextTest, OrientationsAreWrittenAsQuaternions) {
  Key(kAttrSpin, 0.0, {0, 0, 0});
  Key(kAttrSpin, 1.0, {0, 0, 90});
  TrackTextExport(path.c_str());
  const auto lines = TrackLines(Text());
  ASSERT_GE(lines.size(), 36u);
  EXPECT_EQ(lines[1], "box; orientation");
  EXPECT_EQ(lines[3], "\t1\t0\t0\t0");  // the identity, with no tiny or negative zeros
  // The scalar part comes first: 90 degrees about Z is cos 45 = 0.707107, then 0, 0 and sin 45 =
  // 0.707107.
  EXPECT_EQ(lines[33], "\t0.707107\t0\t0\t0.707107");
}

TEST_F(TrackTextTest, KeyedBlocksTakeAnAngleOrAQuaternion) {
  // The first number of a row is its time. One number after it is an angle about Z, four are a
  // quaternion with the scalar part first.
  Write("Track\nbox; orient\nKeyed\n0 0\n1 90\n2 0.7071068 0.7071068 0 0\nEnd Track\n");
  TrackTextImport(path.c_str());
  EXPECT_EQ(TranslatorCode(), 0);
  Track* t = TrackOf(kAttrSpin);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->GetKeyCount(), 3);
  const auto near = [](const std::vector<double>& a, std::vector<double> b) {
    for (int i = 0; i < 3; ++i)
      if (std::fabs(a[static_cast<size_t>(i)] - b[static_cast<size_t>(i)]) > 1e-4) return false;
    return true;
  };
  // The track answers Euler angles in degrees at its key times.
  const auto at = [t](double time) {
    std::vector<double> v(3, 0.0);
    t->ValueAtTime(time, v.data());
    return v;
  };
  EXPECT_TRUE(near(at(0), {0, 0, 0}));
  EXPECT_TRUE(near(at(1), {0, 0, 90}));
  EXPECT_TRUE(near(at(2), {90, 0, 0}));  // a quarter turn about X
  EXPECT_NEAR(t->GetKeyTime(2), 2.0, 1e-9);
}

TEST_F(TrackTextTest, CommasCapitalsAndTrailingBlanksAreRead) {
  // Lines before the heading are passed over, and a value missing at the end of a row reads as 0,
  // so the first sample is 1.5, 2.5, 0. Two samples over 0 to 2 s lie at the two ends.
  Write("junk before\nTRACK\nbox  ; pos\nUniform 0 2\n\t1,5\t2,5\n\t3,5\t4,5\t1\nEnd Track\n");
  TrackTextImport(path.c_str());
  EXPECT_EQ(TranslatorCode(), 0);
  Track* t = TrackOf(kAttrPosition);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->GetKeyCount(), 2);
  EXPECT_EQ(KeyValue(kAttrPosition, 0), (std::vector<double>{1.5, 2.5, 0}));
  EXPECT_EQ(KeyValue(kAttrPosition, 1), (std::vector<double>{3.5, 4.5, 1}));
  EXPECT_NEAR(t->GetKeyTime(1), 2.0, 1e-9);
}

TEST_F(TrackTextTest, AFileWithACommaSeparatorReadsBack) {
  SetDecimalSeparator(',');
  Key(kAttrPosition, 0.0, {0.5, 0, 0});
  Key(kAttrPosition, 0.1, {1.25, 0, 0});
  TrackTextExport(path.c_str());
  // Tabs part the values, so a decimal comma cannot be taken for a separator.
  EXPECT_NE(Text().find("\t1,25\t0\t0"), std::string::npos);
  TrackTextImport(path.c_str());
  EXPECT_EQ(TranslatorCode(), 0);
  Track* t = TrackOf(kAttrPosition);
  ASSERT_NE(t, nullptr);
  EXPECT_NEAR(KeyValue(kAttrPosition, t->GetKeyCount() - 1)[0], 1.25, 1e-9);
}

TEST_F(TrackTextTest, ASingleUniformSampleChangesNothing) {
  Key(kAttrPosition, 0.0, {0, 0, 0});
  Key(kAttrPosition, 1.0, {3, 6, 0});
  Write("Track\nbox; pos\nUniform 0 1\n\t7\t7\t7\nEnd Track\n");
  TrackTextImport(path.c_str());
  // One sample gives no spacing to spread over the range, so the block is dropped and both old
  // keys survive.
  EXPECT_EQ(TrackOf(kAttrPosition)->GetKeyCount(), 2);
  EXPECT_EQ(KeyValue(kAttrPosition, 1), (std::vector<double>{3, 6, 0}));
}

TEST_F(TrackTextTest, DamagedFilesGiveTheErrorWithItsLine) {
  struct Case {
    const char* text;
    int32_t code;
    const char* line;
  };
  const Case cases[] = {
      {"Track\nnobody; position\nUniform 0 1\n", kTransErrTrackObject, "Line 2"},
      {"Track\nbox; Position\nUniform 0 1\n", kTransErrTrackKind, "Line 2"},
      {"\n\nTrack\nbox; pos\nUniform x\n\t1\t2\n", kTransErrTrackTimes, "Line 5"},
      {"Track\nbox; pos\n", kTransErrTrackTimes, "Line 3"},
      // Times and values no document holds: the line is named and nothing is keyed.
      {"Track\nbox; pos\nUniform 0 1e9\n\t1\t2\n\t3\t4\n", kTransErrTrackReach, "Line 3"},
      {"Track\nbox; pos\nKeyed\n0 0 0 0\n1e300 1 1 1\n", kTransErrTrackReach, "Line 5"},
      {"Track\nbox; pos\nKeyed\n0 0 0 0\n1 1e200 0 0\n", kTransErrTrackReach, "Line 5"},
      {"Track\nbox; pos\nUniform 0 1\n\t1\t2\n\t-1e10\t4\n", kTransErrTrackReach, "Line 5"},
      {"Track\nbox; orient\nUniform 0 1\n1 0 0 0\n1e200 0 1 0\n", kTransErrTrackReach, "Line 5"},
  };
  for (const Case& c : cases) {
    Write(c.text);
    TrackTextImport(path.c_str());
    std::string text;
    EXPECT_EQ(TranslatorCode(&text), c.code) << c.text;
    EXPECT_EQ(text, c.line) << c.text;
    // Some blocks hold a good row before the bad one, such as "0 0 0 0" at time 0. No track may
    // exist even then, so a block must not be keyed row by row as it is read.
    EXPECT_EQ(TrackOf(kAttrPosition), nullptr) << c.text;
    EXPECT_EQ(TrackOf(kTrackTextOrientationId), nullptr) << c.text;
    // Without this the next case could pass on the error left by this one.
    ResetErrorHandler(kErrTranslator);
  }
  TrackTextImport("/nonexistent/dir/tracks.txt");
  EXPECT_EQ(TranslatorCode(), kTransErrTrackFile);
}

TEST_F(TrackTextTest, ABackwardUniformBlockIsSkippedAndTheNextOneRead) {
  // The first block ends before it starts. Its error is recorded, but reading goes on to the
  // holder's block.
  Write("Track\nbox; pos\nUniform 2 1\n\t1\t1\n\t2\t2\nEnd Track\n\n"
        "Track\nholder; pos\nUniform 0 1\n\t1\t1\n\t2\t2\nEnd Track\n");
  TrackTextImport(path.c_str());
  EXPECT_EQ(TranslatorCode(), kTransErrTrackRange);
  EXPECT_EQ(TrackOf(kAttrPosition), nullptr);
  // TrackOf looks only at the box, so the holder's track is fetched by hand.
  auto* b = dynamic_cast<Behaviour*>(holder->GetBehavior());
  ASSERT_NE(b, nullptr);
  Track* t = b->FindTrack(kAttrKind, kAttrPosition, -1, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->GetKeyCount(), 2);
}

// A track of more frames than a block may hold is refused before a byte is written:
// the file it would replace stays as it was.
TEST_F(TrackTextTest, ATrackOfTooManyFramesIsRefusedAndTheOldFileKept) {
  Key(kAttrPosition, 0.0, {0, 0, 0});
  // At 30 frames a second this asks for about 300 million samples.
  Key(kAttrPosition, 1.0e7, {1, 1, 1});
  Write("old tracks\n");
  TrackTextExport(path.c_str());
  EXPECT_EQ(TranslatorCode(), kTransErrTrackWrite);
  ResetErrorHandler(kErrTranslator);
  EXPECT_EQ(Text(), "old tracks\n");
  // No partly written file may stay beside the target either.
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
    EXPECT_EQ(entry.path().filename().string().find(std::filesystem::path(path).filename().string() + ".zsave"),
              std::string::npos);
}

TEST_F(TrackTextTest, NamesAreFoundDepthFirstAndCaseSensitively) {
  EXPECT_EQ(FindObjectByName("box", model->objectRoot), box);
  EXPECT_EQ(FindObjectByName("Box", model->objectRoot), nullptr);
  // The search includes the node it starts from.
  EXPECT_EQ(FindObjectByName("holder", holder), holder);
}

}  // namespace
