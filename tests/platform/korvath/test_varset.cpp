/*
 * Tests a set of named, typed values held in one memory block, a header followed by entries of
 * equal size. Entries are found by name and type, and the whole block can be copied, written to a
 * stream or read back. WriteMVar and ReadMVar use the current output and input streams, which
 * therefore have to be selected first. NewMVar, CopyMVar and ReadMVar give the caller a handle to
 * release with ReleaseMVar. Damaged input yields handle 0 and an error in the kErrStreamIO class.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/VarSet.h"

namespace {

class VarSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrInit(1);
    MemInit();
    InitStream();
  }
  void TearDown() override {
    QuitStream();
    MemQuit();
    ErrQuit();
  }
  // Gives the code of the recorded stream error, or 0 if there is none, and clears the class so
  // that the next check sees only errors posted after this one.
  static int32_t TakeStreamError() {
    ErrRecord record;
    const int32_t severity = ErrGet(kErrStreamIO, &record);
    ResetErrorHandler(kErrStreamIO);
    return severity ? record.code : 0;
  }
};

// A small set shaped like the preferences.
MemHandle SamplePrefs() {
  MemHandle set = NewMVar("Prefs", "Preferences");
  int32_t one = 1;
  double nudge = 0.1;
  int32_t bounds[4] = {-1, -1, 10, 20};
  float color[3] = {0.25f, 0.5f, 1.0f};
  // The last two arguments, 9 and 4, are the flags and index that LayoutOfTheSetInMemory reads
  // back from the first entry.
  EXPECT_EQ(AddMVar(set, "AutoWptoView", "Auto Working Plane", kVarINTR, &one, 0, 1, 9, 4), 0);
  EXPECT_EQ(AddMVar(set, "posNudge", "Position Nudge", kVarREAL, &nudge, 0, 0, 9, 2), 0);
  EXPECT_EQ(AddMVar(set, "NetPath", "NetPath", kVarTEXT, "/srv/render", 0, 1, 9, 5), 0);
  EXPECT_EQ(AddMVar(set, "DocBounds", "Document Bounds", kVarMRCT, bounds), 0);
  EXPECT_EQ(AddMVar(set, "Direct Color", "Color", kVarCOLR, color), 0);
  return set;
}

TEST_F(VarSetTest, LayoutOfTheSetInMemory) {
  MemHandle set = SamplePrefs();
  ASSERT_NE(set, 0u);
  EXPECT_EQ(CountMVar(set), 5);
  // The exact size matters: there is no spare room after the fifth entry, so adding a sixth has to
  // grow the block.
  EXPECT_EQ(MemHandleSize(set), kMVarHeaderBytes + 5 * kMVarEntryBytes);
  const auto* base = static_cast<const uint8_t*>(MemHandleDref(set));
  // Numbers are copied out with memcpy, which avoids alignment and aliasing trouble when reading
  // fields from raw bytes.
  uint32_t magic;
  std::memcpy(&magic, base, 4);
  EXPECT_EQ(magic, kMVarMagic);
  EXPECT_STREQ(reinterpret_cast<const char*>(base + kMVarSetNameAt), "Prefs");
  EXPECT_STREQ(reinterpret_cast<const char*>(base + kMVarSetLabelAt), "Preferences");
  // Entries follow the header directly in the order they were added, so this is AutoWptoView.
  const uint8_t* first = base + kMVarHeaderBytes;
  EXPECT_STREQ(reinterpret_cast<const char*>(first + kMVarNameAt), "AutoWptoView");
  int16_t flags, index;
  std::memcpy(&flags, first + kMVarFlagsAt, 2);
  std::memcpy(&index, first + kMVarIndexAt, 2);
  EXPECT_EQ(flags, 9);
  EXPECT_EQ(index, 4);
  ReleaseMVar(set);
}

TEST_F(VarSetTest, GetLeavesTheDestinationAloneWhenAbsent) {
  MemHandle set = SamplePrefs();
  // 77 is stored nowhere in the set, so any write by a failed lookup would show. Callers can thus
  // load a default first and ignore a missing entry.
  int32_t value = 77;
  EXPECT_EQ(GetVarValue(set, "Missing", kVarINTR, &value), -1);
  EXPECT_EQ(value, 77);
  EXPECT_EQ(GetVarValue(set, "posNudge", kVarINTR, &value), -1);  // wrong type
  EXPECT_EQ(value, 77);
  EXPECT_EQ(GetVarValue(0, "AutoWptoView", kVarINTR, &value), -1);
  EXPECT_EQ(value, 77);
  // Names are compared without case.
  EXPECT_EQ(GetVarValue(set, "autowptoview", kVarINTR, &value), 0);
  EXPECT_EQ(value, 1);
  double nudge = 0;
  EXPECT_EQ(GetVarValue(set, "posNudge", kVarREAL, &nudge), 0);
  // Exact comparison is right here: the double is stored whole, with no detour through text or
  // float that would round 0.1.
  EXPECT_EQ(nudge, 0.1);
  // A text value takes up to 263 characters and a terminator, so a destination for kVarTEXT needs
  // 264 bytes.
  char path[264];
  EXPECT_EQ(GetVarValue(set, "NetPath", kVarTEXT, path), 0);
  EXPECT_STREQ(path, "/srv/render");
  ReleaseMVar(set);
}

TEST_F(VarSetTest, SetChangesOrAddsEntries) {
  MemHandle set = SamplePrefs();
  int32_t zero = 0;
  EXPECT_EQ(SetVarValue(set, "AutoWptoView", kVarINTR, &zero), 0);
  // 5 differs from both the old value 1 and the new value 0, so a lookup that wrote nothing would
  // be noticed.
  int32_t value = 5;
  GetVarValue(set, "AutoWptoView", kVarINTR, &value);
  EXPECT_EQ(value, 0);
  double ease = 0.75;
  EXPECT_EQ(SetVarValue(set, "EaseVelocity", kVarREAL, &ease), 0);  // not there yet: added
  EXPECT_EQ(CountMVar(set), 6);
  double back = 0;
  EXPECT_EQ(GetVarValue(set, "EaseVelocity", kVarREAL, &back), 0);
  EXPECT_EQ(back, 0.75);
  EXPECT_TRUE(MemHandleValid(set));  // the same handle, grown
  // Replacing "/srv/render" with a shorter text must leave no tail of the old one.
  EXPECT_EQ(SetVarValue(set, "NetPath", kVarTEXT, "short"), 0);
  char path[264];
  GetVarValue(set, "NetPath", kVarTEXT, path);
  EXPECT_STREQ(path, "short");
  // A text longer than the value is cut, still ended.
  std::string longText(400, 'y');
  EXPECT_EQ(SetVarValue(set, "NetPath", kVarTEXT, longText.c_str()), 0);
  GetVarValue(set, "NetPath", kVarTEXT, path);
  // Of the 400 characters 263 are kept, and the terminator takes the last of the 264 bytes.
  EXPECT_EQ(std::strlen(path), 263u);
  EXPECT_NE(SetVarValue(0, "x", kVarINTR, &zero), 0);
  ReleaseMVar(set);
}

TEST_F(VarSetTest, CopiesAreIndependent) {
  MemHandle set = SamplePrefs();
  MemHandle copy = CopyMVar(set);
  ASSERT_NE(copy, 0u);
  EXPECT_NE(copy, set);
  int32_t two = 2;
  // Changing the copy and then reading the original shows that they share no storage; the original
  // must still hold 1.
  SetVarValue(copy, "AutoWptoView", kVarINTR, &two);
  int32_t value = 0;
  GetVarValue(set, "AutoWptoView", kVarINTR, &value);
  EXPECT_EQ(value, 1);
  ReleaseMVar(copy);
  EXPECT_FALSE(MemHandleValid(copy));
  EXPECT_EQ(CopyMVar(0), 0u);
  ReleaseMVar(set);
  ReleaseMVar(0);  // harmless
}

TEST_F(VarSetTest, RoundTripsThroughStreamsInBothByteOrders) {
  MemHandle set = SamplePrefs();
  for (int32_t order : {kStreamLSBFirst, kStreamMSBFirst}) {
    SCOPED_TRACE(order);
    int32_t s = NewStream(kStreamMemory);
    // The order is set before writing because it decides how the numbers are laid out in the
    // stream.
    SetStreamByteOrder(s, order);
    SetOutputStream(s);
    ASSERT_EQ(WriteMVar(set), 0);
    int32_t length = 0;
    const uint8_t* bytes = GetStreamData(s, &length);
    ASSERT_EQ(length, MemHandleSize(set));
    if (order == kStreamLSBFirst) {
      // Little-endian, the file is the set's memory byte for byte.
      EXPECT_EQ(std::memcmp(bytes, MemHandleDref(set), static_cast<size_t>(length)), 0);
    }
    // Writing left the position at the end, and the same stream now serves as input.
    RewindStream(s);
    SetInputStream(s);
    MemHandle back = ReadMVar();
    ASSERT_NE(back, 0u);
    ASSERT_EQ(MemHandleSize(back), MemHandleSize(set));
    // For the big-endian pass this shows that the numbers were swapped back field by field while
    // the text was left as it is.
    EXPECT_EQ(std::memcmp(MemHandleDref(back), MemHandleDref(set), static_cast<size_t>(length)), 0);
    float color[3] = {};
    EXPECT_EQ(GetVarValue(back, "Direct Color", kVarCOLR, color), 0);
    EXPECT_EQ(color[1], 0.5f);
    ReleaseMVar(back);
    // A reader set to the other order notices the reversed magic.
    RewindStream(s);
    // Flips the order without rewriting the bytes, so the data no longer match the stream's
    // setting. The expression relies on kStreamLSBFirst being zero.
    SetStreamByteOrder(s, order ? kStreamLSBFirst : kStreamMSBFirst);
    back = ReadMVar();
    ASSERT_NE(back, 0u);
    EXPECT_EQ(std::memcmp(MemHandleDref(back), MemHandleDref(set), static_cast<size_t>(length)), 0);
    EXPECT_EQ(GetStreamByteOrder(s), order ? kStreamLSBFirst : kStreamMSBFirst);  // restored
    ReleaseMVar(back);
    ReleaseStream(s);
  }
  // Reading with the wrong order set counts as normal, so none of the reads may have posted an
  // error.
  EXPECT_EQ(TakeStreamError(), 0);
  ReleaseMVar(set);
}

TEST_F(VarSetTest, BadSetsPostClass18AndGiveNothing) {
  MemHandle set = SamplePrefs();
  int32_t s = NewStream(kStreamMemory);
  SetOutputStream(s);
  WriteMVar(set);
  int32_t length = 0;
  const uint8_t* data = GetStreamData(s, &length);
  // A private copy of the good bytes lets each damaged version start from the same image, with
  // just one thing wrong.
  const std::vector<uint8_t> good(data, data + length);

  // Wraps the bytes in a memory stream and tries to read a set from it. The handle h goes to the
  // stream through SetStreamBuffer and is not released here; the handle count at the end would
  // reveal it if it outlived ReleaseStream.
  auto readFrom = [&](const std::vector<uint8_t>& bytes) {
    MemHandle h = MemNewHandle(static_cast<int32_t>(bytes.size()));
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(MemHandleDref(h), bytes.data(), bytes.size());
    int32_t in = NewStream(kStreamMemory);
    SetStreamBuffer(in, h);
    SetInputStream(in);
    MemHandle result = ReadMVar();
    ReleaseStream(in);
    return result;
  };
  std::vector<uint8_t> badMagic = good;
  badMagic[0] ^= 0xFF;
  EXPECT_EQ(readFrom(badMagic), 0u);
  EXPECT_EQ(TakeStreamError(), kStreamErrBadData);
  std::vector<uint8_t> hugeCount = good;
  // Bytes 12 to 15 hold the entry count, low byte first. FF FF 00 00 makes it 65535, far more
  // entries than the data contain.
  hugeCount[12] = 0xFF;
  hugeCount[13] = 0xFF;
  EXPECT_EQ(readFrom(hugeCount), 0u);
  EXPECT_EQ(TakeStreamError(), kStreamErrBadData);
  std::vector<uint8_t> negative = good;
  // The top bit of the highest count byte turns 5 into 0x80000005, a negative number. A check
  // against an upper limit alone would let it through.
  negative[15] = 0x80;
  EXPECT_EQ(readFrom(negative), 0u);
  EXPECT_EQ(TakeStreamError(), kStreamErrBadData);
  // The cuts range from no data at all, through 10 bytes, which end before the count, to a set
  // that lacks just its last byte. Only a nonzero code is required, so the kind of error may
  // differ by cut.
  for (size_t cut : {size_t{0}, size_t{10}, size_t{151}, good.size() - 1}) {
    EXPECT_EQ(readFrom(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut))), 0u);
    EXPECT_NE(TakeStreamError(), 0);
  }
  // A read that fails partway must also free the block it had begun to fill, or the count would be
  // higher.
  EXPECT_EQ(MemGetStats().liveHandles, 1);  // only the sample set: nothing read was kept
  ReleaseMVar(set);
}

}  // namespace
