// The host's own classes as a plug-in meets them: the class table the built-in
// library reports, objects that hold the library while they live, the rendered
// picture sent row by row to a plug-in's image writer, the host's bitmap writer that
// a picture reader writes into, and the export probe.
#include <cstring>
#include <vector>

#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "render/plugin/PluginCatalog.h"
#include "render/plugin/RuvAllocator.h"
#include "render/plugin/RuvHostClasses.h"
#include "tests/plugin/PluginTestSupport.h"

namespace {

using plugintest::ScratchTest;

// A plug-in's image writer that records what it is sent; it picks the order asked.
struct HostTestWriter {
  // Has to stay the first member: a caller holding only a void* reads the object's first word as
  // the address of its function table, as Release does below.
  const ImageWriterOps* ops;
  int32_t order = 0;
  int32_t format = 0;
  int32_t offeredFormats = 0;
  int32_t begun = 0;
  int32_t ended = 0;
  ImageDescription description{};
  std::vector<int32_t> rows = {};
  std::vector<std::vector<uint8_t>> data = {};
};
HostTestWriter* HostTestWriterOf(void* self) { return static_cast<HostTestWriter*>(self); }
RuvResult HostTestQuery(void*, const RuvGuid*, void** out) {
  *out = nullptr;
  return kRuvNoInterface;
}
// Fills both slots after the query. A constant 1 is enough because the writer lives on the test's
// stack and no count decides when it goes.
uint32_t HostTestCount(void*) { return 1; }
RuvResult HostTestReserved(void*, intptr_t) { return 0; }
// The arrays carry the host's offer in and the choice out: the chosen format and row order are
// written into element 0 of each. Nothing is chosen by looking at the offer; the test sets both
// numbers beforehand.
RuvResult HostTestNegotiate(void* self, int32_t formatCount, int32_t* formats, int32_t, int32_t*, int32_t,
                            int32_t, int32_t* orders) {
  HostTestWriter* w = HostTestWriterOf(self);
  w->offeredFormats = formatCount;
  formats[0] = w->format;
  orders[0] = w->order;
  return 0;
}
RuvResult HostTestBegin(void* self, const ImageDescription* d) {
  ++HostTestWriterOf(self)->begun;
  // Copied by value, so the test can read it after Run has returned.
  HostTestWriterOf(self)->description = *d;
  return 0;
}
RuvResult HostTestWriteRow(void* self, int32_t row, const void* data, int32_t count) {
  HostTestWriter* w = HostTestWriterOf(self);
  // rows[i] and data[i] describe the same call, which keeps both the arrival order and the bytes
  // for the checks.
  w->rows.push_back(row);
  const auto* bytes = static_cast<const uint8_t*>(data);
  w->data.emplace_back(bytes, bytes + count);
  return 0;
}
RuvResult HostTestEnd(void* self) {
  ++HostTestWriterOf(self)->ended;
  return 0;
}
// The entries are matched by position, so their order must follow ImageWriterOps; neighbours with
// the same signature would swap without a compile error.
const ImageWriterOps kHostTestWriterOps = {HostTestQuery,     HostTestCount, HostTestCount,
                                           HostTestReserved,  HostTestReserved, HostTestNegotiate,
                                           HostTestBegin,     HostTestWriteRow, HostTestEnd};

// A 2 x 3 rendered picture, rows bottom-up, blue-green-red, with an alpha plane.
// Pixel (x, row from the top y) is red 10y + x, green 100, blue 200; alpha 7y + x.
struct HostTestPicture {
  // Two pixels of three bytes make 6, padded to 8 for each row. The alpha rows have no padding.
  uint8_t pixels[3][8] = {};
  uint8_t alpha[3][2] = {};
  std::vector<int32_t> progress;
  int32_t released = 0;
  // Negative means no stop is asked for; otherwise the stop comes once more than this many
  // progress values have been reported.
  int32_t escapeAfter = -1;
} gHostPicture;

bool HostTestGetPicture(HostPicture* picture) {
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 2; ++x) {
      // 2 - y turns the picture over: the top row, y = 0, goes into the last row in memory. Pixel
      // (1, 0) therefore starts at pixels[2][3], with red 1 in its third byte.
      uint8_t* p = &gHostPicture.pixels[2 - y][3 * x];
      p[0] = 200;
      p[1] = 100;
      p[2] = static_cast<uint8_t>(10 * y + x);
      gHostPicture.alpha[2 - y][x] = static_cast<uint8_t>(7 * y + x);
    }
  }
  *picture = HostPicture{2, 3, 8, &gHostPicture.pixels[0][0], &gHostPicture.alpha[0][0]};
  return true;
}

class HostClassesTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    MemInit();
    // The services take no context argument, so they reach the picture through this global, which
    // outlives a test and must be reset before each one.
    gHostPicture = HostTestPicture{};
    HostClassServices services;
    services.getPicture = HostTestGetPicture;
    services.releasePicture = [] { ++gHostPicture.released; };
    services.progressBegin = [](int32_t, int32_t) -> uint32_t { return 1; };
    services.progressSet = [](uint32_t, int32_t value) { gHostPicture.progress.push_back(value); };
    services.progressEnd = [](uint32_t) {};
    // The number of progress values serves as the clock. With escapeAfter = 2 the answer turns
    // true at the third value.
    services.checkEscape = [] {
      return gHostPicture.escapeAfter >= 0 && static_cast<int32_t>(gHostPicture.progress.size()) > gHostPicture.escapeAfter;
    };
    SetHostClassServices(services);
    ASSERT_EQ(OpenAndFinish(&session), 0u);
  }
  // The session closes while the services are still installed. The services, the size limit and a
  // bitmap nobody took are held outside the fixture, so they are cleared here or they would reach
  // the next test.
  void TearDown() override {
    RuvCloseSession(&session);
    SetHostClassServices({});
    SetHostImageSizeLimit(0);
    if (MemHandle left = TakeHostBitmap()) MemGlobalFree(left);
    ScratchTest::TearDown();
  }
  // A failure is only recorded, since ASSERT cannot be used in a function that returns a value;
  // callers check for null before reading the table. The caller owns the object and must release
  // it.
  void* Make(const RuvGuid& classId, const RuvGuid& iid) {
    void* made = nullptr;
    EXPECT_EQ(RuvCreateInstance(session, &classId, &iid, &made), 0u);
    return made;
  }
  static void Release(void* object) { (*static_cast<const RuvUnknownOps* const*>(object))->Release(object); }

  RuvSession* session = nullptr;
};

TEST_F(HostClassesTest, TheLibraryReportsSevenClassesAndNineInterfaces) {
  ClassInfoRow* rows = nullptr;
  void* allocator = session->allocator;
  ASSERT_EQ(HostGetClassInfo(allocator, &rows), 0u);
  int32_t classRows = 0;
  int32_t interfaceRows = 0;
  int32_t count = 0;
  const RuvGuid none = {};
  // A row with an all-zero class id ends the table. It is not counted, so count is 7 + 9 = 16 and
  // the size check adds one: 17 rows of 40 bytes are 680.
  for (; !GuidEqual(rows[count].classId, none); ++count) {
    if (GuidEqual(rows[count].interfaceId, IID_IClassFactory))
      ++classRows;
    else
      ++interfaceRows;
  }
  EXPECT_EQ(classRows, 7);
  EXPECT_EQ(interfaceRows, 9);
  EXPECT_EQ((count + 1) * sizeof(ClassInfoRow), 680u);
  // The table was made with the session's allocator, so it goes back to the same one.
  RuvFree(static_cast<RuvAllocator*>(allocator), rows);
}

TEST_F(HostClassesTest, ObjectsHoldTheLibraryAndEachQueryMakesANewOne) {
  EXPECT_EQ(HostCanUnloadNow(), 0u);
  void* command = Make(kImageExportCommandClass, kHostCommandInterface);
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(HostCanUnloadNow(), kRuvLibraryInUse);
  const auto* ops = *static_cast<const HostCommandOps* const*>(command);
  void* first = nullptr;
  void* second = nullptr;
  EXPECT_EQ(ops->QueryInterface(command, &kHostCommandInterface, &first), 0u);
  EXPECT_EQ(ops->QueryInterface(command, &kHostCommandInterface, &second), 0u);
  EXPECT_NE(first, nullptr);
  EXPECT_NE(first, second);
  // The command and the two query results are three separate objects, so each needs its own
  // Release before the library can be unloaded.
  EXPECT_EQ(LiveHostObjects(), 3);
  Release(first);
  Release(second);
  Release(command);
  EXPECT_EQ(LiveHostObjects(), 0);
  EXPECT_EQ(HostCanUnloadNow(), 0u);
  // A class that does not offer the interface makes nothing.
  void* none = nullptr;
  EXPECT_NE(RuvCreateInstance(session, &kProbeExportCommandClass, &kImageWriterInterface, &none), 0u);
  EXPECT_EQ(none, nullptr);
}

TEST_F(HostClassesTest, TheRenderedPictureReachesTheWriterTopRowFirstOrLastRowFirst) {
  struct Case {
    int32_t order;
    int32_t format;
  } cases[] = {{0, 0}, {1, 0}, {1, 1}};
  for (const Case& c : cases) {
    // Progress and the release count add up over runs, so every case starts from a fresh picture.
    gHostPicture = HostTestPicture{};
    void* command = Make(kImageExportCommandClass, kHostCommandInterface);
    ASSERT_NE(command, nullptr);
    HostTestWriter writer{&kHostTestWriterOps};
    writer.order = c.order;
    writer.format = c.format;
    const auto* ops = *static_cast<const HostCommandOps* const*>(command);
    EXPECT_EQ(ops->Run(command, &writer, &kImageWriterInterface), 0u);
    EXPECT_EQ(writer.offeredFormats, 2);
    EXPECT_EQ(writer.begun, 1);
    EXPECT_EQ(writer.ended, 1);
    EXPECT_EQ(writer.description.rows, 3);
    EXPECT_EQ(writer.description.columns, 2);
    EXPECT_EQ(writer.description.horizontalResolution, 72);
    EXPECT_EQ(writer.description.channels, c.format == 0 ? 3 : 4);
    EXPECT_EQ(writer.description.bytesPerRow, 8);  // 2 x 3 bytes padded to 8, or 2 x 4
    const std::vector<int32_t> expected = c.order == 0 ? std::vector<int32_t>{0, 1, 2} : std::vector<int32_t>{2, 1, 0};
    EXPECT_EQ(writer.rows, expected);
    // After the opening 0 the values are rows already sent x 100 / 3, rounded down: 0, 33, 66.
    // They follow the rows sent and not the row number, so the order 2, 1, 0 gives the same list.
    EXPECT_EQ(gHostPicture.progress, (std::vector<int32_t>{0, 0, 33, 66})) << "progress runs upward";
    EXPECT_EQ(gHostPicture.released, 1);
    for (size_t i = 0; i < writer.rows.size(); ++i) {
      // Row numbers count from the top in both orders, so the expected colour depends on y alone:
      // row 2 has red 10 x 2 + 1 = 21 at column 1, whether it came first or last.
      const int32_t y = writer.rows[i];
      const std::vector<uint8_t>& row = writer.data[i];
      // Red, green, blue (and alpha) of the pixel at column 1.
      const size_t at = c.format == 0 ? 3 : 4;
      EXPECT_EQ(row[at], 10 * y + 1) << "row " << y;
      EXPECT_EQ(row[at + 1], 100);
      EXPECT_EQ(row[at + 2], 200);
      if (c.format == 1) {
        EXPECT_EQ(row[at + 3], 7 * y + 1);
      }
    }
    Release(command);
  }
}

TEST_F(HostClassesTest, AStopRequestEndsTheTransferWithoutEnd) {
  // Progress runs 0, 0, 33: the third value exceeds 2 and raises the stop after one row has been
  // sent and before the second.
  gHostPicture.escapeAfter = 2;
  void* command = Make(kImageExportCommandClass, kHostCommandInterface);
  ASSERT_NE(command, nullptr);
  HostTestWriter writer{&kHostTestWriterOps};
  const auto* ops = *static_cast<const HostCommandOps* const*>(command);
  EXPECT_EQ(ops->Run(command, &writer, &kImageWriterInterface), kRuvCancelled);
  EXPECT_EQ(writer.rows.size(), 1u);
  EXPECT_EQ(writer.ended, 0);
  // Another interface id is refused; the picture is let go either way.
  EXPECT_EQ(ops->Run(command, &writer, &kHostCommandInterface), kRuvMissingObject);
  // One release for the cancelled run and one for the refused one.
  EXPECT_EQ(gHostPicture.released, 2);
  Release(command);
}

TEST_F(HostClassesTest, TheProbeOnlyNegotiates) {
  void* probe = Make(kProbeExportCommandClass, kHostCommandInterface);
  ASSERT_NE(probe, nullptr);
  HostTestWriter writer{&kHostTestWriterOps};
  const auto* ops = *static_cast<const HostCommandOps* const*>(probe);
  EXPECT_EQ(ops->Run(probe, &writer, &kImageWriterInterface), 0u);
  EXPECT_EQ(writer.offeredFormats, 2);
  // The probe goes through the same Run call and offers the same two formats, but succeeds without
  // a Begin, a row or an End.
  EXPECT_EQ(writer.begun, 0);
  EXPECT_TRUE(writer.rows.empty());
  EXPECT_EQ(writer.ended, 0);
  Release(probe);
}

// A reader's picture into the host's bitmap: a 40-byte header, rows bottom-up.
TEST_F(HostClassesTest, TheBitmapWriterBuildsABottomUpBitmapAndRefusesRowsOutOfOrder) {
  void* writer = Make(kDibImageClass, kImageWriterInterface);
  ASSERT_NE(writer, nullptr);
  const auto* ops = *static_cast<const ImageWriterOps* const*>(writer);
  // The writer overwrites element 0 with its choice. It takes format 1 and order 1, though 0 and 2
  // are listed first.
  int32_t formats[2] = {0, 1};
  int32_t sizes[2] = {2, 1};
  int32_t orders[2] = {2, 1};
  ASSERT_EQ(ops->Negotiate(writer, 2, formats, 1, sizes, 0, 2, orders), 0u);
  EXPECT_EQ(formats[0], 1);
  EXPECT_EQ(orders[0], 1);
  ImageDescription d{};
  d.rows = 2;
  d.columns = 1;
  d.pixelFormat = 1;
  ASSERT_EQ(ops->Begin(writer, &d), 0u);
  const uint8_t top[4] = {1, 2, 3, 4};
  const uint8_t bottom[4] = {5, 6, 7, 8};
  // Order 1: the last row comes first.
  EXPECT_EQ(ops->WriteRow(writer, 0, top, 4), kRuvMissingObject);
  EXPECT_EQ(ops->WriteRow(writer, 1, bottom, 4), 0u);
  EXPECT_EQ(ops->WriteRow(writer, 0, top, 4), 0u);
  EXPECT_EQ(ops->End(writer), 0u);
  Release(writer);
  // The bitmap outlives the writer released above, and taking it makes the test its owner, hence
  // the free at the end.
  const MemHandle bitmap = TakeHostBitmap();
  ASSERT_NE(bitmap, 0u);
  ASSERT_EQ(MemHandleSize(bitmap), 40 + 2 * 4);
  const auto* bytes = static_cast<const uint8_t*>(MemHandleLock(bitmap));
  // The fields are copied out by offset: size at 0, width at 4, height at 8, bits per pixel at 14.
  // A positive height marks a bottom-up bitmap.
  int32_t header[3] = {};
  int16_t bits = 0;
  std::memcpy(header, bytes, sizeof header);
  std::memcpy(&bits, bytes + 14, 2);
  EXPECT_EQ(header[0], 40);
  EXPECT_EQ(header[1], 1);
  EXPECT_EQ(header[2], 2);
  EXPECT_EQ(bits, 32);
  // The bottom row first in memory, blue-green-red-alpha.
  EXPECT_EQ(std::vector<uint8_t>(bytes + 40, bytes + 48), (std::vector<uint8_t>{7, 6, 5, 8, 3, 2, 1, 4}));
  MemHandleUnlock(bitmap);
  MemGlobalFree(bitmap);
}

TEST_F(HostClassesTest, PicturesPast2047AreRefusedOnlyWhileTheLimitIsSet) {
  void* writer = Make(kDibImageClass, kImageWriterInterface);
  ASSERT_NE(writer, nullptr);
  const auto* ops = *static_cast<const ImageWriterOps* const*>(writer);
  int32_t formats[1] = {0};
  int32_t sizes[2] = {1, 2048};
  int32_t orders[1] = {0};
  ASSERT_EQ(ops->Negotiate(writer, 1, formats, 1, sizes, 0, 1, orders), 0u);
  ImageDescription d{};
  d.rows = 1;
  d.columns = 2048;
  // The same description is refused with the setting at 1 and accepted at 0. The second Begin
  // needs no new Negotiate, so a refusal leaves the writer usable.
  SetHostImageSizeLimit(1);
  EXPECT_EQ(ops->Begin(writer, &d), kRuvImageTooLarge);
  SetHostImageSizeLimit(0);
  EXPECT_EQ(ops->Begin(writer, &d), 0u);
  Release(writer);
  // The bitmap is there although no row was written and End was not called.
  const MemHandle bitmap = TakeHostBitmap();
  // 24 bits: rows of 2048 x 3 bytes, already a multiple of 4.
  EXPECT_EQ(MemHandleSize(bitmap), 40 + 2048 * 3);
  MemGlobalFree(bitmap);
}

// A plug-in's failure as an error of the application's queue: {class, code}.
TEST(ReportRuvErrorTest, CodesMapToTheirClassAndNumber) {
  MemInit();
  ErrInit();
  // Low digits can carry over as the code, as 0x17 gives 23, while 0x80040050 and 0x80045208 both
  // come out as class 20, code 1.
  struct Case {
    uint32_t result;
    int32_t errClass;
    int32_t code;
  } cases[] = {
      {0x80040005u, 20, 5}, {0x80040001u, 20, 1}, {0x80040017u, 20, 23}, {0x80040050u, 20, 1},
      {0x80040053u, 18, 5}, {0x800412C3u, 18, 6}, {0x80041400u, 17, 6},  {0x80045208u, 20, 1},
  };
  for (const Case& c : cases) {
    ReportRuvError(c.result);
    ErrRecord record{};
    EXPECT_EQ(ErrGet(c.errClass, &record), 2) << std::hex << c.result;
    EXPECT_EQ(record.code, c.code) << std::hex << c.result;
    // Clearing the expected class must leave nothing pending. That shows no second error was
    // raised in another class, and gives the next case an empty queue.
    ResetErrorHandler(c.errClass);
    EXPECT_FALSE(ErrAnyPending()) << std::hex << c.result;
  }
}

}  // namespace
