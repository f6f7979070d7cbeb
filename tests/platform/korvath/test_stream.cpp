/*
 * Exercises the stream service through its public calls, with each test running on freshly started
 * error, memory and stream services and its own temporary folder. Data goes through the current
 * output stream with typed writers and comes back through the current input stream with typed
 * readers, from memory handles, files and an OLE backing. Many tests do the same work two ways,
 * usually in memory and through a file, and demand equal results, bytes, positions and error
 * codes. Failures show up twice, as a nonzero answer and as a pending error, which must be taken
 * before the next check can mean anything.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/korvath/Errors.h"
#include "platform/korvath/Folders.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"

namespace {

// The array type takes only four-letter literals, since the fifth char is the terminator. The
// first letter lands in the top byte: "LINK" gives 0x4C494E4B. Going through uint8_t keeps a
// letter above 0x7F from sign-extending over the bytes before it.
constexpr uint32_t Tag(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

// A file that cannot be opened reads as an empty vector, so a missing file shows up as a failed
// comparison in the caller and not as an error here.
std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Opening for output empties any existing file first, so tests can reuse one path for case after
// case without old bytes staying at the end. Binary mode keeps the bytes as given.
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ZENTORA_SOURCE_DIR has to be defined as a string naming the source tree. The golden files are
// read, and on request rewritten, in that tree and not in a build folder.
std::string GoldenPath(const char* name) {
  return std::string(ZENTORA_SOURCE_DIR) + "/tests/platform/korvath/golden/" + name;
}

class StreamTest : public ::testing::Test {
 protected:
  // The error service starts first and the stream service last; TearDown stops them in the
  // opposite order. Streams own memory handles, so they must be gone before the memory service
  // ends.
  void SetUp() override {
    ErrInit(1);
    MemInit();
    InitStream();
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal. The slash added below lets tests form a path as dir_ + "name".
    char pattern[] = "/tmp/zentora-stream-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = std::string(pattern) + "/";
  }
  void TearDown() override {
    // Also releases the streams a test left open, which is why many tests end without
    // ReleaseStream. One test calls QuitStream itself, so a second call here must do no harm.
    QuitStream();
    MemQuit();
    ErrQuit();
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // The pending stream error code, 0 for none; resets the class.
  static int32_t TakeStreamError() {
    // The record is left uninitialised and is read only when ErrGet answers a nonzero severity.
    // The reset makes each call report just what was posted since the one before, so a forgotten
    // call lets an old error leak into a later check.
    ErrRecord record;
    const int32_t severity = ErrGet(kErrStreamIO, &record);
    ResetErrorHandler(kErrStreamIO);
    return severity ? record.code : 0;
  }
  // A stream over `bytes`, the service's own memory copy (way 0) or the file at `path`
  // holding them (way 1), in the given byte order, made the input stream; -1 on failure.
  static int32_t OpenInputOneWay(int way, const std::vector<uint8_t>& bytes, const std::string& path, int32_t order) {
    // The buffer or file is attached before the byte order is set and the stream made current. On
    // failure the current input stream is left as it was. Callers release the stream, which
    // releases the handle too in the memory way.
    int32_t s = NewStream(way == 0 ? kStreamMemory : kStreamFile);
    if (way == 0) {
      MemHandle h = MemNewHandle(static_cast<int32_t>(bytes.size()));
      // An empty vector may have a null data pointer, which memcpy must not be given even for zero
      // bytes. The zero-size handle is still made and attached, so an empty stream is a real case.
      if (!bytes.empty()) std::memcpy(MemHandleDref(h), bytes.data(), bytes.size());
      if (SetStreamBuffer(s, h) != 0) return -1;
    } else {
      SetStreamPath(s, path.c_str());
      if (OpenStreamFile(s) != 0) return -1;
    }
    SetStreamByteOrder(s, order);
    SetInputStream(s);
    return s;
  }
  std::string dir_;
};

// One of every typed writer: the record the golden files hold.
struct Sample {
  // The values are picked to expose mistakes: negatives and INT32_MIN for sign handling,
  // 0x12345678 and 0x1234 for byte order, bytes on both sides of 0x80, and -0.0, which compares
  // equal to 0.0 and so needs a bitwise check.
  int32_t longs[4] = {1, -2, 0x12345678, INT32_MIN};
  int16_t shorts[3] = {1, -2, 0x1234};
  uint8_t bytes[5] = {0, 1, 0x7F, 0x80, 0xFF};
  double reals[4] = {1.5, -0.0, 3.141592653589793, 1e300};
  uint32_t tags[2] = {Tag("LINK"), Tag("MODL")};
};

// Returns void because the ASSERT macros need it. A failed one leaves only this function, and the
// caller goes on. The order of the calls is the layout of the golden files, so changing it means
// making those files again.
void WriteSample(const Sample& s) {
  ASSERT_EQ(WriteLongs(s.longs, 4), 0);
  ASSERT_EQ(WriteShorts(s.shorts, 3), 0);
  ASSERT_EQ(WriteBytes(s.bytes, 5), 0);
  ASSERT_EQ(WriteReals(s.reals, 4), 0);
  ASSERT_EQ(WriteString("Zentora"), 0);
  ASSERT_EQ(WriteString(""), 0);
  ASSERT_EQ(WriteTag(s.tags, 2), 0);
  ASSERT_EQ(WriteTag(Tag("END ")), 0);
}

// Reads the sample back; answers how many of the eight reads succeeded. After the first
// failure every later read must fail too.
int ReadSample(const Sample& want, bool checkValues) {
  Sample got;
  // A default Sample already holds the expected values, so a reader that stored nothing would
  // pass. The empty braces override every default with zeros. The texts below start as "x" for the
  // same reason.
  got = Sample{{}, {}, {}, {}, {}};
  char text[16] = "x";
  char empty[4] = "x";
  uint32_t end = 0;
  // A braced list is evaluated from left to right, so the reads run in the order the fields were
  // written. The same calls as function arguments would have no such guarantee.
  int results[8] = {
      ReadLongs(got.longs, 4),   ReadShorts(got.shorts, 3), ReadBytes(got.bytes, 5), ReadReals(got.reals, 4),
      ReadString(text, sizeof text), ReadString(empty, sizeof empty), ReadTag(got.tags, 2), ReadTag(&end),
  };
  // Counts successes up to the first failure. The loop after it then requires that no later read
  // succeeds, even a short one that would still fit in the bytes left.
  int ok = 0;
  while (ok < 8 && results[ok] == 0) ++ok;
  for (int i = ok; i < 8; ++i) EXPECT_NE(results[i], 0) << "read " << i << " succeeded after a failure";
  if (checkValues && ok == 8) {
    EXPECT_EQ(std::memcmp(got.longs, want.longs, sizeof want.longs), 0);
    EXPECT_EQ(std::memcmp(got.shorts, want.shorts, sizeof want.shorts), 0);
    EXPECT_EQ(std::memcmp(got.bytes, want.bytes, sizeof want.bytes), 0);
    // Compared as bytes, because == would accept 0.0 where -0.0 was written.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(std::memcmp(&got.reals[i], &want.reals[i], 8), 0);
    EXPECT_STREQ(text, "Zentora");
    EXPECT_STREQ(empty, "");
    EXPECT_EQ(got.tags[0], want.tags[0]);
    EXPECT_EQ(got.tags[1], want.tags[1]);
    EXPECT_EQ(end, Tag("END "));
  }
  return ok;
}

// Copies the bytes out, so the result stays usable after the stream is written again or released.
std::vector<uint8_t> MemoryBytes(int32_t stream) {
  int32_t length = 0;
  const uint8_t* data = GetStreamData(stream, &length);
  return std::vector<uint8_t>(data, data + length);
}

// Makes its own stream the current output and releases it at the end, which leaves no output
// stream at all. A test that was writing to another stream must select it again after calling
// this.
std::vector<uint8_t> WriteSampleToMemory(int32_t order) {
  int32_t s = NewStream(kStreamMemory);
  SetStreamByteOrder(s, order);
  SetOutputStream(s);
  WriteSample(Sample{});
  std::vector<uint8_t> bytes = MemoryBytes(s);
  ReleaseStream(s);
  return bytes;
}

TEST_F(StreamTest, GoldenFilesInBothByteOrders) {
  for (int32_t order : {kStreamLSBFirst, kStreamMSBFirst}) {
    SCOPED_TRACE(order);
    const std::string golden = GoldenPath(order ? "typed_msb.bin" : "typed_lsb.bin");
    std::vector<uint8_t> bytes = WriteSampleToMemory(order);
    // With ZENTORA_UPDATE_GOLDEN set, the golden file is rewritten first, so the comparison after
    // it proves nothing in that run. Check the changed files by hand before keeping them.
    if (std::getenv("ZENTORA_UPDATE_GOLDEN")) WriteFileBytes(golden, bytes);
    EXPECT_EQ(bytes, ReadFileBytes(golden));
    // A string is a four-byte length and its letters with no terminator: "Zentora" takes 4 + 7 =
    // 11 bytes and the empty one 4. The whole sample is 86 bytes in either byte order.
    EXPECT_EQ(bytes.size(), 16u + 6u + 5u + 32u + 11u + 4u + 8u + 4u);

    // Read the checked-in file back through a file stream.
    int32_t s = NewStream(kStreamFile);
    ASSERT_EQ(SetStreamPath(s, golden.c_str()), 0);
    ASSERT_EQ(OpenStreamFile(s), 0);
    SetStreamByteOrder(s, order);
    SetInputStream(s);
    EXPECT_EQ(ReadSample(Sample{}, true), 8);
    EXPECT_EQ(TakeStreamError(), 0);
    // The sample must end exactly where the file does, so one more byte is refused as end of data.
    uint8_t extra;
    EXPECT_NE(ReadBytes(&extra, 1), 0);
    EXPECT_EQ(TakeStreamError(), kStreamErrEnd);
    ReleaseStream(s);
  }
}

TEST_F(StreamTest, LittleEndianIsTheDefaultAndTagsFollowTheByteOrder) {
  std::vector<uint8_t> lsb = WriteSampleToMemory(kStreamLSBFirst);
  ASSERT_GE(lsb.size(), 4u);
  // The first long is 1. Its set byte comes at offset 0 with the least significant byte first, and
  // at offset 3 with the most significant first.
  EXPECT_EQ(lsb[0], 1);  // long 1, least significant byte first
  EXPECT_EQ(lsb[3], 0);
  std::vector<uint8_t> msb = WriteSampleToMemory(kStreamMSBFirst);
  EXPECT_EQ(msb[3], 1);
  // The last tag "END " reads as text in a big-endian dump, reversed in a little-endian one.
  EXPECT_EQ(std::string(msb.end() - 4, msb.end()), "END ");
  EXPECT_EQ(std::string(lsb.end() - 4, lsb.end()), " DNE");
}

TEST_F(StreamTest, FileStreamWritesTheSameBytes) {
  for (int32_t order : {kStreamLSBFirst, kStreamMSBFirst}) {
    const std::string path = dir_ + "sample.bin";
    int32_t s = NewStream(kStreamFile);
    ASSERT_EQ(NewStreamFile(s, path.c_str()), 0);
    SetStreamByteOrder(s, order);
    SetOutputStream(s);
    WriteSample(Sample{});
    ASSERT_EQ(CloseStreamFile(s), 0);
    EXPECT_EQ(ReadFileBytes(path), WriteSampleToMemory(order));
    // The path and byte order are not given again: both must survive CloseStreamFile, or the
    // big-endian round would read swapped values. The bytes were compared after the close, when
    // everything written must be in the file.
    ASSERT_EQ(OpenStreamFile(s), 0);
    SetInputStream(s);
    EXPECT_EQ(ReadSample(Sample{}, true), 8);
    ReleaseStream(s);
    EXPECT_EQ(TakeStreamError(), 0);
  }
}

TEST_F(StreamTest, EveryTruncationMakesTheReadersFailAndStop) {
  for (int32_t order : {kStreamLSBFirst, kStreamMSBFirst}) {
    const std::vector<uint8_t> full = WriteSampleToMemory(order);
    // Tries all 86 shorter lengths, from the empty stream to one byte missing. With cut 18, the
    // longs take 16 bytes, the three shorts find 2 of the 6 they need, and the stream must be left
    // at 18, so every later read fails too.
    for (size_t cut = 0; cut < full.size(); ++cut) {
      SCOPED_TRACE(cut);
      // An exact-size block, so AddressSanitizer sees any read past the end.
      MemHandle h = MemNewHandle(static_cast<int32_t>(cut));
      ASSERT_NE(h, 0u);
      if (cut) std::memcpy(MemHandleDref(h), full.data(), cut);
      int32_t s = NewStream(kStreamMemory);
      SetStreamByteOrder(s, order);
      ASSERT_EQ(SetStreamBuffer(s, h), 0);
      SetInputStream(s);
      EXPECT_LT(ReadSample(Sample{}, false), 8);
      EXPECT_EQ(GetStreamPosition(s), static_cast<int64_t>(cut));  // left at its end
      EXPECT_NE(TakeStreamError(), 0);
      ReleaseStream(s);
      EXPECT_FALSE(MemHandleValid(h));  // the stream took the handle over
    }
  }
}

TEST_F(StreamTest, TruncatedFileMakesTheReadersFail) {
  const std::vector<uint8_t> full = WriteSampleToMemory(kStreamLSBFirst);
  // The cuts are an empty file, one inside the first long, one inside the shorts (they occupy
  // bytes 16 to 21), and one that lacks just the last byte of the final tag.
  for (size_t cut : {size_t{0}, size_t{3}, size_t{20}, full.size() - 1}) {
    const std::string path = dir_ + "cut.bin";
    WriteFileBytes(path, std::vector<uint8_t>(full.begin(), full.begin() + static_cast<long>(cut)));
    int32_t s = NewStream(kStreamFile);
    SetStreamPath(s, path.c_str());
    ASSERT_EQ(OpenStreamFile(s), 0);
    SetInputStream(s);
    EXPECT_LT(ReadSample(Sample{}, false), 8);
    EXPECT_NE(TakeStreamError(), 0);
    ReleaseStream(s);
  }
}

TEST_F(StreamTest, CorruptStringLengthsPostClass18AndStop) {
  // The stream holds a length and three letters, 7 bytes. A length of -1 can never be right and is
  // bad data; 1000 and INT32_MAX are valid numbers that ask for more than is left, so they count
  // as reaching the end.
  for (int32_t bad : {-1, 1000, INT32_MAX}) {
    int32_t s = NewStream(kStreamMemory);
    SetOutputStream(s);
    WriteLongs(&bad, 1);
    WriteBytes("abc", 3);
    RewindStream(s);
    SetInputStream(s);
    char text[8] = "x";
    EXPECT_NE(ReadString(text, sizeof text), 0);
    // A failed read must still leave a terminated, empty text, so a caller that ignores the answer
    // does not go on with old contents.
    EXPECT_STREQ(text, "");
    EXPECT_EQ(TakeStreamError(), bad < 0 ? kStreamErrBadData : kStreamErrEnd);
    EXPECT_EQ(GetStreamPosition(s), GetStreamLength(s));
    int32_t v;
    EXPECT_NE(ReadLongs(&v, 1), 0);
    ReleaseStream(s);
  }
  ResetErrorHandler(kErrStreamIO);
}

TEST_F(StreamTest, NegativeAndHugeCountsAreRefused) {
  int32_t s = NewStream(kStreamMemory);
  SetOutputStream(s);
  int32_t v[2] = {7, 8};
  EXPECT_NE(WriteLongs(v, -1), 0);
  EXPECT_EQ(TakeStreamError(), kStreamErrBadData);
  WriteLongs(v, 2);
  RewindStream(s);
  SetInputStream(s);
  // INT32_MAX longs are 8,589,934,588 bytes, which does not fit in 32 bits. The size check has to
  // hold without wrapping, or the request could look small enough for the 8 bytes that are there.
  EXPECT_NE(ReadLongs(v, INT32_MAX), 0);  // larger than what is left: nothing copied
  EXPECT_EQ(v[0], 7);
  EXPECT_EQ(TakeStreamError(), kStreamErrEnd);
  RewindStream(s);
  // The cast only satisfies the parameter type. A negative count must be refused before the buffer
  // is touched.
  EXPECT_NE(ReadReals(reinterpret_cast<double*>(v), -5), 0);
  EXPECT_EQ(TakeStreamError(), kStreamErrBadData);
  ReleaseStream(s);
}

TEST_F(StreamTest, LongStringsAreCutAndTheStreamStaysInStep) {
  int32_t s = NewStream(kStreamMemory);
  SetOutputStream(s);
  WriteString("A rather long name for a small buffer");
  int32_t after = 42;
  WriteLongs(&after, 1);
  RewindStream(s);
  SetInputStream(s);
  char small[8];
  EXPECT_EQ(ReadString(small, sizeof small), 0);
  // Eight bytes hold seven letters and the terminator. The text has 37 letters, so the other 30
  // are passed over and the read still succeeds; otherwise the next long would be read from the
  // middle of the name and not give 42.
  EXPECT_STREQ(small, "A rathe");
  int32_t v = 0;
  EXPECT_EQ(ReadLongs(&v, 1), 0);
  EXPECT_EQ(v, 42);
  EXPECT_EQ(TakeStreamError(), 0);
  ReleaseStream(s);
}

// A text taken where it lies, and a text read from a memory stream, must be what
// ReadString leaves in the buffer from a file holding the same bytes (the general
// read), with the same answer, error and position: texts that fill the buffer
// exactly, one byte more, a zero inside, a stream cut inside the text or its length,
// bad lengths, either byte order, and Mac texts that are converted.
TEST_F(StreamTest, TextsTakenInPlaceMatchReadString) {
  struct Case {
    const char* what;
    int32_t length;     // the length long written
    std::string bytes;  // what follows it
    int32_t cutLong;    // the stream ends after this many bytes (0: a long follows the text)
    bool mac;
  };
  // Seven letters and a terminator fill the eight-byte buffer used below exactly, and the case
  // after it has one letter too many.
  const std::string full(7, 'n');
  // A cut counts from the start of the stream, so it includes the four length bytes: 8 ends right
  // after "Leaf", and 2 falls inside the length. In "cut inside the text" the three letters and
  // the long after them make 7 bytes, still fewer than the 10 asked for. Texts with a zero inside
  // are given a size, since a plain literal would stop there.
  const std::vector<Case> cases = {
      {"plain", 4, "Leaf", 0, false},
      {"empty", 0, "", 0, false},
      {"fills the buffer", 7, full, 0, false},
      {"one byte more", 8, full + "x", 0, false},
      {"a zero inside", 5, std::string("ab\0cd", 5), 0, false},
      {"letters after it", 3, "abcdefghij", 0, false},
      {"ends the stream", 4, "Leaf", 8, false},
      {"a zero inside, ends the stream", 3, std::string("a\0b", 3), 7, false},
      {"cut inside the text", 10, "abc", 0, false},
      {"cut inside the length", 4, "", 2, false},
      {"negative length", -1, "abc", 0, false},
      {"huge length", INT32_MAX, "abc", 0, false},
      {"mac text", 4, "caf\x8E", 0, true},
  };
  for (int32_t order : {kStreamLSBFirst, kStreamMSBFirst}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (order == kStreamMSBFirst ? ", most significant first" : ""));
      int32_t results[3], positions[3], errors[3];
      std::string texts[3];
      // Way 0 is ReadString from memory, way 1 is ReadStringRef from memory, and way 2 is
      // ReadString from a file, the reference the other two are compared with.
      for (int way = 0; way < 3; ++way) {
        int32_t s = NewStream(kStreamMemory);
        SetStreamByteOrder(s, order);
        SetOutputStream(s);
        WriteLongs(&c.length, 1);
        WriteBytes(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        int32_t after = 42;
        if (c.cutLong == 0) WriteLongs(&after, 1);
        SetOutputStream(-1);
        int32_t length = 0;
        std::vector<uint8_t> bytes(GetStreamData(s, &length), GetStreamData(s, &length) + length);
        if (c.cutLong != 0) bytes.resize(static_cast<size_t>(c.cutLong));
        ReleaseStream(s);
        const std::string path = dir_ + "text.bin";
        if (way == 2) WriteFileBytes(path, bytes);
        s = OpenInputOneWay(way == 2 ? 1 : 0, bytes, path, order);
        ASSERT_GE(s, 0);
        // Conversion needs both the platform attribute on the stream and the service-wide switch.
        // The switch outlives the stream, so it is turned off again after the three ways.
        if (c.mac) SetStreamAttribute(s, kStreamAttrPlatform, kStreamPlatformMac);
        SetTransHighASCII(c.mac ? 1 : 0);
        char buffer[8] = "x";
        if (way != 1) {
          results[way] = ReadString(buffer, sizeof buffer);
          texts[way] = buffer;
        } else {
          // Both start with values that cannot be valid, so the checks below show that
          // ReadStringRef sets the pointer and the length even when it fails.
          const char* text = nullptr;
          int32_t n = -1;
          results[way] = ReadStringRef(buffer, sizeof buffer, &text, &n);
          ASSERT_NE(text, nullptr);
          ASSERT_GE(n, 0);
          // The length returned must already leave out anything after a zero byte: for "ab", zero,
          // "cd" it has to be 2, because the text from ReadString ends at the zero when it is
          // taken from the buffer.
          texts[way].assign(text, static_cast<size_t>(n));
        }
        positions[way] = static_cast<int32_t>(GetStreamPosition(s));
        errors[way] = TakeStreamError();
        SetInputStream(-1);
        ReleaseStream(s);
      }
      SetTransHighASCII(0);
      for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "ReadString from memory" : "taken in place");
        EXPECT_EQ(results[way], results[2]);
        EXPECT_EQ(texts[way], texts[2]);
        EXPECT_EQ(positions[way], positions[2]);
        EXPECT_EQ(errors[way], errors[2]);
      }
    }
  }
}

// Longs read from a memory stream are taken straight from its bytes; a file stream
// holding the same bytes goes the general way. Both must give the same answer,
// values, position and error, and the values the bytes say: counts from 0 past the
// direct read's limit, streams cut short, bad counts and a missing buffer, in either
// byte order.
TEST_F(StreamTest, LongsFromMemoryMatchTheGeneralRead) {
  struct Case {
    const char* what;
    int32_t count;
    int32_t available;  // longs in the stream
    bool nullValues;
  };
  const Case cases[] = {
      {"none", 0, 2, false},       {"none, no buffer", 0, 0, true}, {"one", 1, 1, false},
      {"three", 3, 5, false},      {"four", 4, 4, false},           {"eight", 8, 9, false},
      {"nine", 9, 9, false},       {"cut short", 4, 3, false},      {"empty stream", 1, 0, false},
      {"negative", -1, 2, false},  {"no buffer", 2, 2, true},
  };
  for (int32_t order : {kStreamLSBFirst, kStreamMSBFirst}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (order == kStreamMSBFirst ? ", most significant first" : ""));
      std::vector<uint8_t> bytes;
      for (int32_t i = 0; i < c.available; ++i) {
        // Gives 0x81020304 for the first long and 0x82040608 for the second. All four bytes
        // differ, so a wrong byte order shows, and the top bit is set, so the values are negative.
        const uint32_t v = 0x01020304u * static_cast<uint32_t>(i + 1) + 0x80000000u;
        for (int b = 0; b < 4; ++b) {
          // For the first byte written the shift is 24 with the most significant byte first and 0
          // with the least.
          const int shift = order == kStreamMSBFirst ? 24 - 8 * b : 8 * b;
          bytes.push_back(static_cast<uint8_t>(v >> shift));
        }
      }
      const std::string path = dir_ + "longs.bin";
      WriteFileBytes(path, bytes);
      int32_t results[2], positions[2], errors[2];
      std::vector<int32_t> values[2];
      for (int way = 0; way < 2; ++way) {
        const int32_t s = OpenInputOneWay(way, bytes, path, order);
        ASSERT_GE(s, 0);
        // Twelve slots are more than the largest count, 9. Slots that still hold 7 afterwards
        // prove that nothing was written past the count, or at all when the read failed.
        values[way].assign(12, 7);
        results[way] = ReadLongs(c.nullValues ? nullptr : values[way].data(), c.count);
        positions[way] = static_cast<int32_t>(GetStreamPosition(s));
        errors[way] = TakeStreamError();
        SetInputStream(-1);
        ReleaseStream(s);
      }
      EXPECT_EQ(results[0], results[1]);
      EXPECT_EQ(values[0], values[1]);
      EXPECT_EQ(positions[0], positions[1]);
      EXPECT_EQ(errors[0], errors[1]);
      // A read succeeds only if all of it can be done. Zero longs with no buffer is a success,
      // since the buffer is never needed; 4 longs with 3 in the stream is a failure that leaves
      // all twelve slots at 7 and does not deliver the first three.
      const bool whole = c.count >= 0 && c.count <= c.available && !(c.nullValues && c.count > 0);
      EXPECT_EQ(results[0] == 0, whole);
      for (int32_t i = 0; i < 12; ++i) {
        const int32_t want = whole && i < c.count && !c.nullValues
                                 ? static_cast<int32_t>(0x01020304u * static_cast<uint32_t>(i + 1) + 0x80000000u)
                                 : 7;
        EXPECT_EQ(values[0][static_cast<size_t>(i)], want) << "long " << i;
      }
    }
  }
}

TEST_F(StreamTest, RealsFromMemoryMatchTheGeneralRead) {
  struct Case {
    const char* what;
    int32_t count;
    int32_t available;  // reals in the stream
    bool nullValues;
  };
  const Case cases[] = {
      {"none", 0, 2, false},         {"none, no buffer", 0, 0, true}, {"one", 1, 1, false},
      {"a matrix", 16, 20, false},   {"a grid", 3000, 3000, false},   {"cut short", 3000, 2999, false},
      {"empty stream", 1, 0, false}, {"negative", -1, 2, false},      {"no buffer", 2, 2, true},
  };
  // Mixes signs and fractions: item 1 is about -99999.5 and item 7 is 0.507. The same function
  // gives the expected values later, so comparing for exact equality is right.
  auto real = [](int32_t i) { return 0.5 + i * 1.0e-3 - (i % 7) * 1.0e5; };
  for (int32_t order : {kStreamLSBFirst, kStreamMSBFirst}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (order == kStreamMSBFirst ? ", most significant first" : ""));
      std::vector<uint8_t> bytes;
      for (int32_t i = 0; i < c.available; ++i) {
        uint64_t v;
        const double d = real(i);
        std::memcpy(&v, &d, 8);
        // Builds the bytes by shifting the bit pattern, so the expected layout does not depend on
        // the byte order of the machine running the test.
        for (int b = 0; b < 8; ++b) bytes.push_back(static_cast<uint8_t>(v >> (order == kStreamMSBFirst ? 56 - 8 * b : 8 * b)));
      }
      const std::string path = dir_ + "reals.bin";
      WriteFileBytes(path, bytes);
      int32_t results[2], positions[2], errors[2];
      std::vector<double> values[2];
      for (int way = 0; way < 2; ++way) {
        const int32_t s = OpenInputOneWay(way, bytes, path, order);
        ASSERT_GE(s, 0);
        // One slot more than the largest count, 3000, to catch a write just past the end.
        values[way].assign(3001, 7.0);
        results[way] = ReadReals(c.nullValues ? nullptr : values[way].data(), c.count);
        positions[way] = static_cast<int32_t>(GetStreamPosition(s));
        errors[way] = TakeStreamError();
        SetInputStream(-1);
        ReleaseStream(s);
      }
      EXPECT_EQ(results[0], results[1]);
      EXPECT_EQ(values[0], values[1]);
      EXPECT_EQ(positions[0], positions[1]);
      EXPECT_EQ(errors[0], errors[1]);
      const bool whole = c.count >= 0 && c.count <= c.available && !(c.nullValues && c.count > 0);
      EXPECT_EQ(results[0] == 0, whole);
      // Any refused read leaves the stream at its end, even when the data was not short. With the
      // count -1 and two reals present, the position is 16 and not 0.
      EXPECT_EQ(positions[0], whole ? c.count * 8 : static_cast<int32_t>(bytes.size()));
      for (int32_t i = 0; i < 3001; ++i) {
        const double want = whole && i < c.count && !c.nullValues ? real(i) : 7.0;
        ASSERT_EQ(values[0][static_cast<size_t>(i)], want) << "real " << i;
      }
    }
  }
}

// From a stream the size of a large document, runs of reals of every length land
// whole at any place in memory, with nothing written past them.
// A record read as a run of fields (StreamRun) takes them from a memory stream's bytes
// where they lie; the same record in a file stream is read by the typed calls, the
// general way. Cut after every byte, in either byte order, with texts cut to the
// buffer and texts to convert, both must give the same answer, values, position and
// error field after field, and stop at the same field.
TEST_F(StreamTest, FieldsOfARunMatchTheTypedReads) {
  struct Case {
    const char* what;
    std::string first, second;  // the record's two texts
    bool mac;
  };
  const Case cases[] = {
      {"short texts", "Leaf", "", false},
      {"a text cut to the buffer", "a name longer than the buffer", "ab\0cd", false},
      {"texts to convert", "caf\x8E", "\x8E\x8E", true},
  };
  // Must match the cases of the switch below, which number the fields from 0 to 6 in the order
  // they are written.
  constexpr int kFields = 7;
  for (int32_t order : {kStreamLSBFirst, kStreamMSBFirst}) {
    for (const Case& c : cases) {
      const int32_t longs[3] = {7, -1, 0x12345678};
      const double reals[3] = {1.5, -2.25, 1e300};
      int32_t s = NewStream(kStreamMemory);
      SetStreamByteOrder(s, order);
      SetOutputStream(s);
      WriteLongs(longs, 3);
      WriteString(c.first.c_str());
      WriteReals(reals, 2);
      WriteLongs(longs, 1);
      WriteString(c.second.c_str());
      WriteReals(reals + 2, 1);
      WriteLongs(longs + 1, 2);
      SetOutputStream(-1);
      const std::vector<uint8_t> whole = MemoryBytes(s);
      ReleaseStream(s);
      // The uncut record is included as the last round. For "short texts" it is 12 + 8 + 16 + 4 +
      // 4 + 8 + 8 = 60 bytes, which makes 61 rounds for each byte order.
      for (size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE(std::string(c.what) + (order == kStreamMSBFirst ? ", most significant first" : "") +
                     ", cut at " + std::to_string(cut));
        const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        const std::string path = dir_ + "run.bin";
        WriteFileBytes(path, bytes);
        int32_t results[2][kFields], positions[2][kFields], errors[2][kFields];
        int32_t gotLongs[2][6];
        double gotReals[2][3];
        std::string texts[2][2];
        for (int way = 0; way < 2; ++way) {
          const int32_t in = OpenInputOneWay(way == 0 ? 0 : 1, bytes, path, order);
          ASSERT_GE(in, 0);
          if (c.mac) SetStreamAttribute(in, kStreamAttrPlatform, kStreamPlatformMac);
          SetTransHighASCII(c.mac ? 1 : 0);
          // Known fill values let the whole arrays be compared afterwards, including the fields a
          // cut kept from being read: a failed field has to leave the same contents both ways.
          for (int32_t& v : gotLongs[way]) v = 3;
          for (double& v : gotReals[way]) v = 3;
          char buffers[2][8];
          const char* text[2] = {buffers[0], buffers[1]};
          int32_t length[2] = {0, 0};
          // Takes no stream, so it is made only once the input stream has been chosen. The file
          // way does not use it.
          StreamRun run;
          for (int field = 0; field < kFields; ++field) {
            int32_t r = 0;
            // Field 1 is the record's first text and field 4 its second; the index means nothing
            // for the other fields.
            const int t = field == 1 ? 0 : 1;
            switch (field) {
              case 0: r = way == 0 ? run.Longs(gotLongs[way], 3) : ReadLongs(gotLongs[way], 3); break;
              case 1:
              case 4:
                r = way == 0 ? run.String(buffers[t], sizeof buffers[t], &text[t], &length[t])
                             : ReadStringRef(buffers[t], sizeof buffers[t], &text[t], &length[t]);
                // Copied at once, because the pointer may lead into the stream's own bytes, which
                // go away with ReleaseStream. On failure the text stays empty in both ways.
                if (r == 0) texts[way][t].assign(text[t], static_cast<size_t>(length[t]));
                break;
              case 2: r = way == 0 ? run.Reals(gotReals[way], 2) : ReadReals(gotReals[way], 2); break;
              case 3: r = way == 0 ? run.Longs(gotLongs[way] + 3, 1) : ReadLongs(gotLongs[way] + 3, 1); break;
              case 5: r = way == 0 ? run.Reals(gotReals[way] + 2, 1) : ReadReals(gotReals[way] + 2, 1); break;
              case 6: r = way == 0 ? run.Longs(gotLongs[way] + 4, 2) : ReadLongs(gotLongs[way] + 4, 2); break;
            }
            results[way][field] = r;
            // Asked after every field and not just at the end, so a run must keep the stream's own
            // position up to date as it goes along.
            positions[way][field] = static_cast<int32_t>(GetStreamPosition(in));
            errors[way][field] = TakeStreamError();
          }
          SetTransHighASCII(0);
          SetInputStream(-1);
          ReleaseStream(in);
        }
        for (int field = 0; field < kFields; ++field) {
          SCOPED_TRACE("field " + std::to_string(field));
          EXPECT_EQ(results[0][field], results[1][field]);
          EXPECT_EQ(positions[0][field], positions[1][field]);
          EXPECT_EQ(errors[0][field], errors[1][field]);
        }
        EXPECT_EQ(std::memcmp(gotLongs[0], gotLongs[1], sizeof gotLongs[0]), 0);
        EXPECT_EQ(std::memcmp(gotReals[0], gotReals[1], sizeof gotReals[0]), 0);
        EXPECT_EQ(texts[0][0], texts[1][0]);
        EXPECT_EQ(texts[0][1], texts[1][1]);
        // Equal results could be equally wrong, so the uncut record is also checked against what
        // was written. The last field puts longs[1] and longs[2] into slots 4 and 5.
        if (cut == whole.size()) {
          EXPECT_EQ(results[0][kFields - 1], 0);
          EXPECT_EQ(gotLongs[0][5], longs[2]);
          EXPECT_EQ(gotReals[0][2], reals[2]);
        }
      }
    }
  }
}

TEST_F(StreamTest, RealsOfALargeMemoryStream) {
  // Nine megabytes, which is 1,179,648 reals.
  const int32_t total = (9 << 20) / 8;
  MemHandle h = MemNewHandle(total * 8);
  ASSERT_NE(h, 0u);
  auto* source = static_cast<double*>(MemHandleDref(h));
  // Stored as the machine holds them and read with the default order, least significant byte
  // first, so the test relies on a little-endian machine.
  for (int32_t i = 0; i < total; ++i) source[i] = i * 0.5;
  const int32_t s = NewStream(kStreamMemory);
  ASSERT_EQ(SetStreamBuffer(s, h), 0);
  SetInputStream(s);
  int32_t at = 0;
  // The position is checked after each count, including 0, which must succeed and move nothing.
  // `at` is the index of the next real, so each value can be worked out from its place in the
  // stream.
  for (int32_t count : {198, 64, 63, 1, 0, 4096, 65}) {
    SCOPED_TRACE(count);
    // A block one real longer on each side, read into at an odd word.
    std::vector<double> into(static_cast<size_t>(count) + 3, -1.0);
    ASSERT_EQ(ReadReals(into.data() + 1, count), 0);
    EXPECT_EQ(into[0], -1.0);
    for (int32_t i = 0; i < count; ++i) ASSERT_EQ(into[static_cast<size_t>(i) + 1], (at + i) * 0.5);
    EXPECT_EQ(into[static_cast<size_t>(count) + 1], -1.0);
    at += count;
    EXPECT_EQ(GetStreamPosition(s), int64_t{at} * 8);
  }
  // The last run cut short: nothing copied, the stream left at its end.
  ASSERT_EQ(SetStreamPosition(s, int64_t{total - 100} * 8), 0);
  std::vector<double> tail(200, -1.0);
  // Asks for 200 reals where 100 are left. It is all or nothing: the 100 available ones are not
  // delivered either.
  EXPECT_NE(ReadReals(tail.data(), 200), 0);
  EXPECT_EQ(tail[0], -1.0);
  EXPECT_EQ(TakeStreamError(), kStreamErrEnd);
  EXPECT_EQ(GetStreamPosition(s), int64_t{total} * 8);
  ReleaseStream(s);
}

// The same writes to a memory stream and to a file give the same bytes, whether the
// memory stream takes them in place or grows for them, from a fresh stream, one
// opened again (the first write replaces the rest) or one written in its middle.
TEST_F(StreamTest, WritesToMemoryMatchAFileStream) {
  enum Start { kFresh, kReopened, kMiddle };
  struct Case {
    const char* what;
    Start start;
    int32_t order;
    int32_t rounds;  // of a long, a matrix and a run of 100 reals
  };
  // A round is 4 + 128 + 800 = 932 bytes, so 1500 rounds come to 1,398,000 bytes and the memory
  // stream must grow many times past its first size.
  const Case cases[] = {
      {"fresh", kFresh, kStreamLSBFirst, 3},
      {"fresh, grown past a megabyte", kFresh, kStreamLSBFirst, 1500},
      {"fresh, most significant first", kFresh, kStreamMSBFirst, 40},
      {"opened again", kReopened, kStreamLSBFirst, 40},
      {"written in the middle", kMiddle, kStreamLSBFirst, 40},
      {"written in the middle, most significant first", kMiddle, kStreamMSBFirst, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> written[2];
    for (int way = 0; way < 2; ++way) {
      int32_t s = NewStream(way == 0 ? kStreamMemory : kStreamFile);
      const std::string path = dir_ + "writes.bin";
      if (way == 1) {
        ASSERT_EQ(NewStreamFile(s, path.c_str()), 0);
      }
      SetStreamByteOrder(s, c.order);
      SetOutputStream(s);
      // These 24 bytes are there to be replaced. Reopening rewinds, so the first write drops all
      // of them; starting at offset 8 keeps the first two longs and writes over the rest.
      const int32_t lead[6] = {1, 2, 3, 4, 5, 6};
      if (c.start != kFresh) {
        ASSERT_EQ(WriteLongs(lead, 6), 0);
        if (c.start == kReopened) {
          if (way == 1) {
            ASSERT_EQ(CloseStreamFile(s), 0);
          }
          ASSERT_EQ(OpenStreamFile(s), 0);
          SetOutputStream(s);
        } else {
          ASSERT_EQ(SetStreamPosition(s, 8), 0);
        }
      }
      double matrix[16], run[100];
      for (int32_t r = 0; r < c.rounds; ++r) {
        for (int i = 0; i < 16; ++i) matrix[i] = r + i * 0.25;
        for (int i = 0; i < 100; ++i) run[i] = r * 100.0 + i;
        ASSERT_EQ(WriteLongs(&r, 1), 0);
        ASSERT_EQ(WriteReals(matrix, 16), 0);
        ASSERT_EQ(WriteReals(run, 100), 0);
      }
      // Writing nothing succeeds, and a null buffer with a real count is refused. Neither may add
      // a byte, which the length check and the later comparison of the two ways confirm.
      EXPECT_EQ(WriteLongs(lead, 0), 0);
      EXPECT_EQ(WriteReals(run, 0), 0);
      EXPECT_NE(WriteReals(nullptr, 2), 0);
      EXPECT_EQ(TakeStreamError(), kStreamErrBadData);
      EXPECT_EQ(GetStreamLength(s), GetStreamPosition(s));
      if (way == 0) {
        written[0] = MemoryBytes(s);
      } else {
        // The file is read only after the close, when everything written must have reached it.
        ASSERT_EQ(CloseStreamFile(s), 0);
        written[1] = ReadFileBytes(path);
      }
      SetOutputStream(-1);
      ReleaseStream(s);
    }
    const size_t record = 4 + 16 * 8 + 100 * 8;
    // Checked against a computed size, since both ways could drop the same bytes and still agree.
    // Written in the middle, 40 rounds give 37,280 bytes plus the 8 kept in front.
    EXPECT_EQ(written[0].size(), c.rounds * record + (c.start == kMiddle ? 8 : 0));
    EXPECT_TRUE(written[0] == written[1]);
  }
}

// Several megabytes written in pieces of every size, changed in the middle, cut,
// lengthened and handed over as a handle: every byte where it belongs.
TEST_F(StreamTest, LargeMemoryStreamsKeepEveryByte) {
  std::vector<uint8_t> want;
  int32_t s = NewStream(kStreamMemory);
  SetOutputStream(s);
  uint32_t seed = 12345;
  // `want` repeats every change made to the stream and is what the stream is compared with. Pieces
  // run from 0 to 69,999 bytes, and the fixed seed makes each run the same.
  while (want.size() < (size_t{5} << 20)) {
    seed = seed * 1664525u + 1013904223u;
    const size_t n = (seed >> 8) % 70000;
    std::vector<uint8_t> piece(n);
    for (size_t i = 0; i < n; ++i) piece[i] = static_cast<uint8_t>(seed + i * 131);
    ASSERT_EQ(WriteBytes(piece.data(), static_cast<int32_t>(n)), 0);
    want.insert(want.end(), piece.begin(), piece.end());
  }
  EXPECT_TRUE(MemoryBytes(s) == want);
  // Over the middle, then appended again.
  const double middle[4] = {1.0, 2.0, 3.0, 4.0};
  // An odd offset, so the reals are written where no double would be aligned. Their raw bytes are
  // copied into `want`, which again relies on a little-endian machine.
  ASSERT_EQ(SetStreamPosition(s, 3'000'001), 0);
  ASSERT_EQ(WriteReals(middle, 4), 0);
  std::memcpy(want.data() + 3'000'001, middle, sizeof middle);
  ASSERT_EQ(SetStreamPosition(s, GetStreamLength(s)), 0);
  ASSERT_EQ(WriteReals(middle, 4), 0);
  want.insert(want.end(), reinterpret_cast<const uint8_t*>(middle), reinterpret_cast<const uint8_t*>(middle) + 32);
  EXPECT_TRUE(MemoryBytes(s) == want);
  // Cut below the size held apart, then lengthened with zeros past the old end.
  ASSERT_EQ(SetStreamLength(s, 500'000), 0);
  ASSERT_EQ(SetStreamLength(s, 7'000'000), 0);
  // Two steps, as in the stream: the bytes past 500,000 must come back as zeros. Resizing straight
  // to 7,000,000 would keep old contents that the cut has to drop.
  want.resize(500'000);
  want.resize(7'000'000, 0);
  EXPECT_TRUE(MemoryBytes(s) == want);
  int32_t length = 0;
  const MemHandle h = GetStreamBuffer(s, &length);
  ASSERT_NE(h, 0u);
  ASSERT_EQ(length, 7'000'000);
  EXPECT_EQ(std::memcmp(MemHandleDref(h), want.data(), want.size()), 0);
  // Read back from a stream given the handle.
  const int32_t t = NewStream(kStreamMemory);
  // A stream releases the handle it was given, and the first stream still owns `h`, so the second
  // one gets a handle of its own.
  ASSERT_EQ(SetStreamBuffer(t, MemHandleClone(h)), 0);
  SetInputStream(t);
  std::vector<uint8_t> back(want.size());
  ASSERT_EQ(ReadBytes(back.data(), static_cast<int32_t>(back.size())), 0);
  EXPECT_TRUE(back == want);
  EXPECT_EQ(TakeStreamError(), 0);
  ReleaseStream(t);
  ReleaseStream(s);
}

TEST_F(StreamTest, MemoryBuffersRoundTripThroughHandles) {
  int32_t s = NewStream(kStreamMemory);
  SetOutputStream(s);
  int32_t values[3] = {10, 20, 30};
  WriteLongs(values, 3);
  int32_t length = 0;
  MemHandle h = GetStreamBuffer(s, &length);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(length, 12);
  EXPECT_EQ(MemHandleSize(h), 12);
  MemHandle copy = MemHandleClone(h);

  int32_t t = NewStream(kStreamMemory);
  ASSERT_EQ(SetStreamBuffer(t, copy), 0);
  SetInputStream(t);
  int32_t back[3] = {};
  EXPECT_EQ(ReadLongs(back, 3), 0);
  EXPECT_EQ(back[2], 30);
  // Opening rewinds; the first write replaces the contents.
  ASSERT_EQ(OpenStreamFile(t), 0);
  EXPECT_EQ(ReadLongs(back, 1), 0);
  EXPECT_EQ(back[0], 10);
  SetOutputStream(t);
  WriteLongs(values + 2, 1);
  // Reading one long left the position at 4. The first write after opening drops everything from
  // there on and adds 4 bytes, so the length is 8, neither the old 12 nor 4.
  EXPECT_EQ(GetStreamLength(t), 8);
  ReleaseStream(t);
  EXPECT_FALSE(MemHandleValid(copy));
  ReleaseStream(s);
  EXPECT_FALSE(MemHandleValid(h));
  EXPECT_EQ(TakeStreamError(), 0);
}

TEST_F(StreamTest, GetStreamBufferRefusesFileStreams) {
  int32_t s = NewStream(kStreamFile);
  // Only a memory stream has a buffer to hand out. For a file stream the answer is handle 0 with
  // an error posted, so a caller has to check it before use.
  EXPECT_EQ(GetStreamBuffer(s), 0u);
  EXPECT_EQ(TakeStreamError(), kStreamErrNoStream);
  EXPECT_NE(SetStreamBuffer(s, 0), 0);
  ReleaseStream(s);
}

TEST_F(StreamTest, CurrentStreamsFollowReleases) {
  EXPECT_EQ(GetInputStream(), -1);
  int32_t v;
  EXPECT_NE(ReadLongs(&v, 1), 0);
  EXPECT_EQ(TakeStreamError(), kStreamErrNoStream);
  int32_t a = NewStream(kStreamMemory);
  int32_t b = NewStream(kStreamMemory);
  EXPECT_NE(a, b);
  // The setters answer the stream that was current before, -1 for none, so a caller can put it
  // back later.
  EXPECT_EQ(SetInputStream(a), -1);
  EXPECT_EQ(SetInputStream(b), a);
  EXPECT_EQ(SetOutputStream(b), -1);
  ReleaseStream(b);
  // One release clears both roles of the stream. Otherwise later reads and writes would go to an
  // id that no longer names anything.
  EXPECT_EQ(GetInputStream(), -1);
  EXPECT_EQ(GetOutputStream(), -1);
  EXPECT_EQ(GetStreamType(b), 0);
  EXPECT_EQ(GetStreamType(a), kStreamMemory);
  EXPECT_EQ(NewStream(3), -1);
  EXPECT_EQ(TakeStreamError(), kStreamErrNoStream);
  // A released id is not handed out again at once.
  int32_t c = NewStream(kStreamFile);
  // If an id came back at once, code still holding the old one would quietly work on somebody
  // else's stream.
  EXPECT_NE(c, b);
}

TEST_F(StreamTest, AttributesAndTheInputVersion) {
  int32_t s = NewStream(kStreamMemory);
  // With no input stream the version is 0. It is always that of the current input stream, so
  // setting the attribute has an effect here only after SetInputStream.
  EXPECT_EQ(StreamVersion(), 0);
  EXPECT_EQ(SetStreamAttribute(s, kStreamAttrVersion, 0x210A), 0);
  SetStreamAttribute(s, kStreamAttrPlatform, kStreamPlatformWindows);
  SetInputStream(s);
  EXPECT_EQ(StreamVersion(), 0x210A);
  EXPECT_EQ(GetStreamAttribute(s, kStreamAttrPlatform), kStreamPlatformWindows);
  EXPECT_EQ(SetStreamAttribute(s, kStreamAttrVersion, 0x2000), 0x210A);
  // The count is one past the last valid index. Reading it, or writing index -1, answers 0 and
  // must not touch memory outside the attributes.
  EXPECT_EQ(GetStreamAttribute(s, kStreamAttributeCount), 0);
  EXPECT_EQ(SetStreamAttribute(s, -1, 5), 0);
  // Answers the previous order, like the attribute setter; 0 is the one a new stream starts with.
  EXPECT_EQ(SetStreamByteOrder(s, 1), 0);
  EXPECT_EQ(GetStreamByteOrder(s), 1);
}

TEST_F(StreamTest, MacTextsAreTranslatedWhenAsked) {
  int32_t s = NewStream(kStreamMemory);
  SetOutputStream(s);
  WriteString("caf\x8E");  // "café" in the Mac character set
  WriteString("caf\x8E");
  RewindStream(s);
  SetInputStream(s);
  SetStreamAttribute(s, kStreamAttrPlatform, kStreamPlatformMac);
  char text[16];
  // Conversion happens while reading and leaves the stored bytes alone: both texts hold 0x8E, but
  // the first comes back with 0xE9 and the second, read with the switch off, unchanged. The setter
  // answers the old setting.
  EXPECT_EQ(SetTransHighASCII(1), 0);
  ReadString(text, sizeof text);
  EXPECT_STREQ(text, "caf\xE9");
  EXPECT_EQ(SetTransHighASCII(0), 1);
  ReadString(text, sizeof text);
  EXPECT_STREQ(text, "caf\x8E");
}

TEST_F(StreamTest, BigFileWritesAndReadsPassTheBuffer) {
  const std::string path = dir_ + "big.bin";
  std::vector<double> values(300000);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i) * 0.5;
  int32_t s = NewStream(kStreamFile);
  ASSERT_EQ(NewStreamFile(s, path.c_str()), 0);
  SetStreamByteOrder(s, kStreamMSBFirst);
  SetOutputStream(s);
  int32_t small = 5;
  ASSERT_EQ(WriteLongs(&small, 1), 0);
  // One write of 2,400,000 bytes between small ones. Whatever is still held back from the first
  // long has to go out before it, or the bytes would land in the wrong order. The big-endian order
  // makes every real be converted on the way.
  ASSERT_EQ(WriteReals(values.data(), static_cast<int32_t>(values.size())), 0);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(WriteLongs(&i, 1), 0);
  ASSERT_EQ(CloseStreamFile(s), 0);
  EXPECT_EQ(ReadFileBytes(path).size(), 4 + values.size() * 8 + 4000);

  ASSERT_EQ(OpenStreamFile(s), 0);
  SetInputStream(s);
  int32_t first = 0;
  ASSERT_EQ(ReadLongs(&first, 1), 0);
  EXPECT_EQ(first, 5);
  std::vector<double> back(values.size());
  ASSERT_EQ(ReadReals(back.data(), static_cast<int32_t>(back.size())), 0);
  EXPECT_EQ(back, values);
  for (int i = 0; i < 1000; ++i) {
    int32_t v = -1;
    ASSERT_EQ(ReadLongs(&v, 1), 0);
    ASSERT_EQ(v, i);
  }
  EXPECT_EQ(TakeStreamError(), 0);
  ReleaseStream(s);
}

TEST_F(StreamTest, OpeningAFileAndWritingReplacesItsContents) {
  const std::string path = dir_ + "replace.bin";
  WriteFileBytes(path, std::vector<uint8_t>(100, 0xAB));
  int32_t s = NewStream(kStreamFile);
  ASSERT_EQ(SetStreamPath(s, path.c_str()), 0);
  ASSERT_EQ(OpenStreamFile(s), 0);
  SetOutputStream(s);
  int32_t v = 1;
  WriteLongs(&v, 1);
  ASSERT_EQ(CloseStreamFile(s), 0);
  // Opening alone leaves the old contents; the first write drops all 100 bytes. No byte order was
  // set, so the long 1 also shows that the default puts the least significant byte first.
  EXPECT_EQ(ReadFileBytes(path), (std::vector<uint8_t>{1, 0, 0, 0}));
  ReleaseStream(s);
}

TEST_F(StreamTest, ReadsAndWritesMixInOneFile) {
  const std::string path = dir_ + "mixed.bin";
  int32_t s = NewStream(kStreamFile);
  ASSERT_EQ(NewStreamFile(s, path.c_str()), 0);
  SetOutputStream(s);
  // One stream in both roles has a single position. The read of the second long leaves it at 8, so
  // the next write lands on the third. Unlike the first write after opening, this one must not cut
  // the file, so the fourth long survives.
  SetInputStream(s);
  int32_t values[4] = {1, 2, 3, 4};
  WriteLongs(values, 4);
  SetStreamPosition(s, 4);
  int32_t v = 0;
  ReadLongs(&v, 1);
  EXPECT_EQ(v, 2);
  int32_t nine = 9;
  WriteLongs(&nine, 1);  // over the third long
  RewindStream(s);
  int32_t back[4] = {};
  ReadLongs(back, 4);
  EXPECT_EQ(back[2], 9);
  EXPECT_EQ(back[3], 4);
  EXPECT_EQ(CloseStreamFile(s), 0);
  EXPECT_EQ(ReadFileBytes(path).size(), 16u);
  EXPECT_EQ(TakeStreamError(), 0);
}

TEST_F(StreamTest, MissingFilesAndUnopenedStreams) {
  int32_t s = NewStream(kStreamFile);
  std::string missing = dir_ + "nothing.ztx";
  // A nonzero answer here does not post the error looked for below; the open does that. Reading
  // from a stream that never opened then counts as having no stream.
  EXPECT_NE(SetStreamPath(s, missing.c_str()), 0);
  EXPECT_NE(OpenStreamFile(s), 0);
  EXPECT_EQ(TakeStreamError(), kStreamErrOpen);
  SetInputStream(s);
  int32_t v;
  EXPECT_NE(ReadLongs(&v, 1), 0);
  EXPECT_EQ(TakeStreamError(), kStreamErrNoStream);
  EXPECT_NE(SetStreamPath(s, ""), 0);
  // Making a file does not make the folders leading to it.
  EXPECT_NE(NewStreamFile(s, (dir_ + "no/such/folder/x.bin").c_str()), 0);
  EXPECT_EQ(TakeStreamError(), kStreamErrOpen);
}

TEST_F(StreamTest, PathsAndNames) {
  const std::string sub = dir_ + "Scenes";
  ASSERT_TRUE(EnsureFolder(sub));
  WriteFileBytes(sub + "/Robot.ZTX", {1, 2, 3});
  int32_t s = NewStream(kStreamFile);
  // Backslashes and the wrong case find the file.
  std::string windows = dir_ + "scenes\\robot.ztx";
  ASSERT_EQ(SetStreamPath(s, windows.c_str()), 0);
  char buffer[256];
  ASSERT_EQ(GetStreamName(s, buffer, sizeof buffer), 0);
  // The name comes back as it is spelled on disk, not as it was asked for. The path is the folder
  // alone, with its slash.
  EXPECT_STREQ(buffer, "Robot.ZTX");
  ASSERT_EQ(GetStreamPath(s, buffer, sizeof buffer), 0);
  EXPECT_EQ(std::string(buffer), sub + "/");
  ASSERT_EQ(GetStreamBaseName(s, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "Robot");
  // The name needs ten bytes with its terminator. Unlike ReadString, which cuts a text to fit,
  // this call fails.
  EXPECT_NE(GetStreamName(s, buffer, 4), 0);
  // A folder keeps the name; a name with a folder part sets both.
  ASSERT_EQ(SetStreamPath(s, dir_.c_str()), 0);
  GetStreamName(s, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "Robot.ZTX");
  // The folder part is taken relative to the stream's current folder and matched without regard to
  // case, so this finds Scenes/Robot.ZTX. The length 3 proves that it is the file written above.
  ASSERT_EQ(SetStreamName(s, "SCENES\\robot.ztx"), 0);
  ASSERT_EQ(OpenStreamFile(s), 0);
  EXPECT_EQ(GetStreamLength(s), 3);
  ReleaseStream(s);
}

TEST_F(StreamTest, FolderCatalogueCountsFromOne) {
  for (const char* name : {"b.mat", "a.lit", "c.tex"}) WriteFileBytes(dir_ + name, {0});
  ASSERT_TRUE(EnsureFolder(dir_ + "sub"));
  int32_t s = NewStream(kStreamFile);
  ASSERT_EQ(SetStreamPath(s, dir_.c_str()), 0);
  EXPECT_EQ(GetStreamCatInfo(s, nullptr, 0), 0);
  std::vector<std::string> names;
  StreamCatEntry entry;
  // Entries are numbered from 1, and the first number past the end answers 0, which ends the loop.
  // Each call also sets the stream's name to the entry found, so a caller can open it straight
  // away.
  for (int32_t n = 1; GetStreamCatInfo(s, &entry, n); ++n) {
    char name[256];
    GetStreamName(s, name, sizeof name);
    EXPECT_STREQ(name, entry.name);
    names.push_back(name);
    EXPECT_EQ(entry.isFolder, std::string(name) == "sub" ? 1 : 0);
  }
  // Sorted by name whatever order the files were made in, with folders listed among them.
  EXPECT_EQ(names, (std::vector<std::string>{"a.lit", "b.mat", "c.tex", "sub"}));
  EXPECT_EQ(GetStreamCatInfo(s, &entry, 5), 0);
  EXPECT_EQ(GetStreamCatInfo(s, &entry, 2), 1);
  EXPECT_STREQ(entry.name, "b.mat");
  EXPECT_EQ(entry.size, 1);
  SetStreamPath(s, (dir_ + "sub").c_str());
  EXPECT_EQ(GetStreamCatInfo(s, &entry, 1), 0);
  int32_t t = NewStream(kStreamFile);
  SetStreamPath(t, (dir_ + "missing").c_str());
  EXPECT_EQ(GetStreamCatInfo(t, &entry, 1), 0);
}

TEST_F(StreamTest, DeleteRenameAndUniqueNames) {
  WriteFileBytes(dir_ + "untitled.ztx", {1});
  WriteFileBytes(dir_ + "Untitled1.ztx", {1});
  int32_t s = NewStream(kStreamFile);
  SetStreamPath(s, dir_.c_str());
  char name[64] = "untitled.ztx";
  ASSERT_EQ(MakeValidUniqueName(s, name, sizeof name), 0);
  // "Untitled1.ztx" already takes the number 1, because names are compared without regard to case;
  // 2 is the first one free.
  EXPECT_STREQ(name, "untitled2.ztx");
  char bad[64] = "a/b:c*?.mat";
  ASSERT_EQ(MakeValidUniqueName(s, bad, sizeof bad), 0);
  // Each character that cannot stand in a name becomes one underscore, so "*?" gives two.
  EXPECT_STREQ(bad, "a_b_c__.mat");
  char tiny[8] = "untitle";
  EXPECT_EQ(MakeValidUniqueName(s, tiny, sizeof tiny), 0);

  SetStreamName(s, "untitled.ztx");
  ASSERT_EQ(RenameStreamFile(s, "renamed.ztx"), 0);
  EXPECT_TRUE(IsFile(dir_ + "renamed.ztx"));
  EXPECT_FALSE(IsFile(dir_ + "untitled.ztx"));
  char current[64];
  GetStreamName(s, current, sizeof current);
  // Renaming also updates the stream's own name, so the delete that follows removes the renamed
  // file. Deleting again finds nothing and answers the error code itself.
  EXPECT_STREQ(current, "renamed.ztx");
  EXPECT_EQ(DeleteStreamFile(s), 0);
  EXPECT_FALSE(IsFile(dir_ + "renamed.ztx"));
  EXPECT_EQ(DeleteStreamFile(s), kStreamErrOpen);
  ResetErrorHandler(kErrStreamIO);
}

TEST_F(StreamTest, WholeStreamsAndStreamBytes) {
  const std::string path = dir_ + "whole.txt";
  WriteFileBytes(path, {'h', 'e', 'l', 'l', 'o'});
  int32_t s = NewStream(kStreamFile);
  SetStreamPath(s, path.c_str());
  ASSERT_EQ(OpenStreamFile(s), 0);
  char two[2];
  ASSERT_EQ(ReadStreamBytes(s, two, 2), 0);
  EXPECT_EQ(two[1], 'e');
  // Reads from the current position and not from the start: two of the five bytes are gone, so
  // three remain. The handle belongs to the caller, who must release it.
  MemHandle rest = ReadWholeStream(s);
  ASSERT_NE(rest, 0u);
  EXPECT_EQ(MemHandleSize(rest), 3);
  EXPECT_EQ(std::memcmp(MemHandleDref(rest), "llo", 3), 0);
  MemHandleRelease(rest);
  EXPECT_NE(ReadStreamBytes(s, two, 1), 0);
  EXPECT_EQ(TakeStreamError(), kStreamErrEnd);
  // These calls name their stream directly and do not use the current input stream; an id never
  // handed out is reported as no stream.
  EXPECT_NE(ReadStreamBytes(s + 1000, two, 1), 0);
  EXPECT_EQ(TakeStreamError(), kStreamErrNoStream);
}

TEST_F(StreamTest, PositionsAndLengths) {
  int32_t s = NewStream(kStreamMemory);
  SetOutputStream(s);
  int32_t v[4] = {1, 2, 3, 4};
  WriteLongs(v, 4);
  EXPECT_EQ(GetStreamPosition(s), 16);
  // The position may stand at the end, 16, but not beyond it.
  EXPECT_NE(SetStreamPosition(s, 17), 0);
  EXPECT_EQ(TakeStreamError(), kStreamErrEnd);
  EXPECT_EQ(SetStreamLength(s, 8), 0);
  // Cutting the stream below its position pulls the position back to the new end.
  EXPECT_EQ(GetStreamPosition(s), 8);
  EXPECT_EQ(SetStreamLength(s, 12), 0);
  RewindStream(s);
  SetInputStream(s);
  int32_t back[3] = {9, 9, 9};
  EXPECT_EQ(ReadLongs(back, 3), 0);
  // The third long was 3 before the cut to 8 bytes. Growing to 12 must fill with zeros and not
  // bring the old value back.
  EXPECT_EQ(back[2], 0);
}

// An in-memory stand-in for an OLE stream.
class VectorBacking : public StreamOleBacking {
 public:
  int64_t Size() const override { return static_cast<int64_t>(bytes.size()); }
  int32_t ReadAt(int64_t position, void* buffer, int32_t count) override {
    // Gives at most what is left: with 8 bytes held, 4 asked for at position 6 yield 2. At or past
    // the end the difference is zero or negative and the answer is 0.
    int64_t n = std::min<int64_t>(count, Size() - position);
    if (n <= 0) return 0;
    std::memcpy(buffer, bytes.data() + position, static_cast<size_t>(n));
    return static_cast<int32_t>(n);
  }
  int32_t WriteAt(int64_t position, const void* buffer, int32_t count) override {
    // Grows the vector to the end of the write; a gap between the old end and the position would
    // be filled with zeros.
    if (position + count > Size()) bytes.resize(static_cast<size_t>(position + count));
    std::memcpy(bytes.data() + position, buffer, static_cast<size_t>(count));
    return count;
  }
  void Truncate(int64_t size) override { bytes.resize(static_cast<size_t>(size)); }
  std::vector<uint8_t> bytes;
};

TEST_F(StreamTest, OleStreamsWriteThroughTheirBacking) {
  VectorBacking backing;
  backing.bytes = {9, 9, 9, 9, 9, 9, 9, 9};
  int32_t s = NewStream(kStreamOle);
  EXPECT_EQ(GetStreamType(s), kStreamOle);
  ASSERT_EQ(SetStreamOleStream(s, &backing), 0);
  EXPECT_EQ(GetStreamOleStream(s), &backing);
  ASSERT_EQ(OpenStreamFile(s), 0);
  SetOutputStream(s);
  WriteSample(Sample{});
  // Compared before the close, so the writes must reach the backing without waiting for it.
  EXPECT_EQ(backing.bytes, WriteSampleToMemory(kStreamLSBFirst));
  ASSERT_EQ(CloseStreamFile(s), 0);
  ASSERT_EQ(OpenStreamFile(s), 0);
  SetInputStream(s);
  EXPECT_EQ(ReadSample(Sample{}, true), 8);
  EXPECT_EQ(TakeStreamError(), 0);
}

// Stands in for a file dialog: it notes the kind it was asked for through the context pointer,
// which must point to an int32_t, names the file, and answers 0 for a choice made.
int32_t ChooseFile(int32_t stream, int32_t kind, const char*, void* context) {
  *static_cast<int32_t*>(context) = kind;
  SetStreamName(stream, "chosen.avi");
  return 0;
}

TEST_F(StreamTest, PutStreamFileAsksTheInstalledDialog) {
  int32_t s = NewStream(kStreamFile);
  EXPECT_EQ(PutStreamFile(s, 14), 1);  // no dialog: cancelled
  int32_t kind = 0;
  SetPutStreamFileHook(ChooseFile, &kind);
  EXPECT_EQ(PutStreamFile(s, 14, "*.avi"), 0);
  EXPECT_EQ(kind, 14);
  char name[32];
  GetStreamName(s, name, sizeof name);
  EXPECT_STREQ(name, "chosen.avi");
}

TEST_F(StreamTest, QuitStreamReleasesEverything) {
  int32_t s = NewStream(kStreamMemory);
  SetOutputStream(s);
  int32_t v = 1;
  WriteLongs(&v, 1);
  MemHandle h = GetStreamBuffer(s);
  ASSERT_TRUE(MemHandleValid(h));
  QuitStream();
  // The handle from GetStreamBuffer still belonged to the stream, so it goes with it. Old ids and
  // the current output stream must be forgotten as well.
  EXPECT_FALSE(MemHandleValid(h));
  EXPECT_EQ(GetStreamType(s), 0);
  EXPECT_EQ(GetOutputStream(), -1);
}

}  // namespace
