// Records described by the dictionary: fields by key with their bounds, and whole
// records through streams in the keyed, positional and older layouts.

#include <cstring>
#include <string>
#include <vector>

#include "DictTestSupport.h"
#include "script/DDBitmap.h"
#include "script/DDEnum.h"
#include "script/DDLong.h"
#include "script/DDReal.h"
#include "script/DictionaryAccess.h"

namespace {

// The enum at 108 takes 4 bytes and so ends exactly here; a field or array element that reaches
// further lies outside the record.
constexpr int32_t kRecordSize = 112;
const int32_t kRecordKey[2] = {0x7001, 1000};


// Builds one record under the builtins folder that holds each kind of field the tests need, then
// lets them address it by kRecordKey and a field key. Only the app root is listed for deletion, so
// everything below it goes with its tree in TearDown.
class DictionaryAccessTest : public DictTest {
 protected:
  void SetUp() override {
    // The base set-up has to run first, since it starts the string table and the dictionary that
    // the entries need.
    DictTest::SetUp();
    app = Root("AppDataDict");
    SetAppDataDict(app);
    builtins = Field(app, kTagDDEntry, kDictFolder, 999, -1, -1, "DDBuiltins");
    SetBuiltinsDict(builtins);
    record = Field(builtins, kTagDDEntry, kDictRecord, 1000, -1, kRecordSize, "rec");
    Field(record, kTagDDReal, kDictReal, 1, 0, 8, "r");
    Field(record, kTagDDLong, kDictLong, 2, 8, 4, "l");
    Field(record, kTagDDEntry, kDictVector, 3, 16, 24, "v");
    // Offsets are relative to the parent: sub at 40 plus sl at 4 puts the long at byte 44. Bytes
    // 40 to 43 belong to no leaf field.
    DDEntry* sub = Field(record, kTagDDEntry, kDictRecord, 4, 40, 8, "sub");
    Field(sub, kTagDDLong, kDictLong, 5, 4, 4, "sl");
    arr = Field(record, kTagDDEntry, kDictBytes, 6, 48, 8, "arr");
    // With the flag set, size 8 is that of one element and element n starts at 48 + 8 * n. The
    // entry holds no element count, so the tests take the record's end as the limit.
    arr->flags |= kDictFlagArray;
    Field(record, kTagDDBitmap, kDictBitmap, 7, 96, 12, "bmp");
    Field(record, kTagDDEnum, kDictEnum, 8, 108, 4, "enum");
  }

  // Fills the caller's key in place. The first word is the one Field gives its entries, so the id
  // alone tells fields apart.
  int32_t FieldKey(int32_t id, int32_t* key) const {
    key[0] = 0x7001;
    key[1] = id;
    return 0;
  }
  // A record handle with recognisable bytes 0, 1, 2 ...
  static MemHandle Pattern(int32_t size = kRecordSize) {
    MemHandle h = MemNewHandle(size);
    auto* p = static_cast<uint8_t*>(MemHandleDref(h));
    // Each byte equals its own offset, which fits a byte as sizes stay at 112 or less, so a value
    // read back shows where it was taken from.
    for (int32_t i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(i);
    return h;
  }
  static uint8_t* Bytes(MemHandle h) { return static_cast<uint8_t*>(MemHandleDref(h)); }

  DDEntry* app = nullptr;
  DDEntry* builtins = nullptr;
  DDEntry* record = nullptr;
  DDEntry* arr = nullptr;
};

TEST_F(DictionaryAccessTest, FieldsAreFoundAtTheSumOfTheirOffsets) {
  MemHandle h = Pattern();
  int32_t key[2];
  FieldKey(5, key);  // 40 + 4
  int32_t value = 0;
  ASSERT_EQ(ReadDictField(kRecordKey, key, h, &value, 4, 0), 1);
  // Bytes 44 to 47 hold 0x2C, 0x2D, 0x2E and 0x2F, which make this value in little-endian order.
  EXPECT_EQ(value, 0x2F2E2D2C);
  const int32_t written = -7;
  ASSERT_EQ(WriteDictField(kRecordKey, key, h, &written, 4, 0), 1);
  // Looks at the raw bytes instead of reading the field back, so that a wrong offset shared by
  // read and write would still show.
  EXPECT_EQ(std::memcmp(Bytes(h) + 44, &written, 4), 0);
  double real = 2.5;
  FieldKey(1, key);
  ASSERT_EQ(WriteDictFieldMem(kRecordKey, key, Bytes(h), &real, 8, 0), 1);
  double back = 0;
  ASSERT_EQ(ReadDictFieldMem(kRecordKey, key, Bytes(h), &back, 8, 0), 1);
  EXPECT_EQ(back, 2.5);
  MemHandleRelease(h);
}

TEST_F(DictionaryAccessTest, ArrayElementTwoIsSixteenBytesFurther) {
  MemHandle h = Pattern();
  int32_t key[2];
  FieldKey(6, key);
  uint8_t out[8] = {};
  ASSERT_EQ(ReadDictField(kRecordKey, key, h, out, 8, 2), 1);
  // Element 2 starts at 48 + 2 * 8 = 64, so the pattern yields 64 to 71.
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(out[i], 48 + 16 + i);
  MemHandleRelease(h);
}

struct Refusal {
  const char* what;
  int32_t recordFirstWord;
  int32_t fieldId;
  int32_t buffer;
  int32_t element;
  // Normally the record's size; a value of 100 leaves the enum at 108 outside the handle although
  // it is inside the record.
  int32_t handleSize;
};

class DictionaryRefusalTest : public DictionaryAccessTest, public ::testing::WithParamInterface<Refusal> {};

// Tries the same access as a read and as a write. Both must return 0, the read leaving the buffer
// alone and the write leaving the record alone.
TEST_P(DictionaryRefusalTest, RefusedAccessCopiesNothing) {
  const Refusal& c = GetParam();
  // Fields a damaged dictionary could hold.
  Field(record, kTagDDEntry, kDictBytes, 20, 108, 8, "past the end");
  Field(record, kTagDDEntry, kDictBytes, 21, -1, 8, "no offset");
  Field(record, kTagDDEntry, kDictBytes, 22, 0, 0, "no size");
  MemHandle h = Pattern(c.handleSize);
  const int32_t recordKey[2] = {c.recordFirstWord, kRecordKey[1]};
  int32_t key[2];
  FieldKey(c.fieldId, key);
  uint8_t out[16];
  // Pattern bytes go no higher than 111 (0x6F), so 0xAB cannot be mistaken for copied data. The
  // same fill is then the source of the write, where a single stored byte would change the record.
  std::memset(out, 0xAB, sizeof out);
  EXPECT_EQ(ReadDictField(recordKey, key, h, out, c.buffer, c.element), 0) << c.what;
  for (uint8_t b : out) EXPECT_EQ(b, 0xAB) << c.what;
  // Spans the handle's own size, not the record's, because one case has a shorter handle.
  const std::vector<uint8_t> before(Bytes(h), Bytes(h) + c.handleSize);
  EXPECT_EQ(WriteDictField(recordKey, key, h, out, c.buffer, c.element), 0) << c.what;
  EXPECT_EQ(std::vector<uint8_t>(Bytes(h), Bytes(h) + c.handleSize), before) << c.what;
  MemHandleRelease(h);
}

// The limits are missed by little: a buffer of 7 for the 8-byte real, field 20 ending at 108 + 8 =
// 116, element 8 starting at 48 + 64 = 112. Test names are made from the index because the
// descriptions contain spaces, which GoogleTest does not accept in names.
INSTANTIATE_TEST_SUITE_P(
    Cases, DictionaryRefusalTest,
    ::testing::Values(Refusal{"buffer smaller than the field", 0x7001, 1, 7, 0, kRecordSize},
                      Refusal{"field past the record's end", 0x7001, 20, 16, 0, kRecordSize},
                      Refusal{"negative offset", 0x7001, 21, 16, 0, kRecordSize},
                      Refusal{"size below one", 0x7001, 22, 16, 0, kRecordSize},
                      Refusal{"array element past the end", 0x7001, 6, 16, 8, kRecordSize},
                      Refusal{"negative array element", 0x7001, 6, 16, -1, kRecordSize},
                      Refusal{"unknown field key", 0x7001, 77, 16, 0, kRecordSize},
                      Refusal{"field key of the record itself", 0x7001, 1000, 16, 0, kRecordSize},
                      Refusal{"invalid record key", 0, 1, 16, 0, kRecordSize},
                      Refusal{"handle shorter than the record", 0x7001, 8, 16, 0, 100}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return "case" + std::to_string(info.index); });

TEST_F(DictionaryAccessTest, KeyedRecordRoundTripRestoresEveryField) {
  MemHandle source = Pattern();
  int32_t result = 0;
  const std::string bytes = Written([&] { return WriteDictRecord(kRecordKey, source); }, &result);
  ASSERT_EQ(result, 1);
  // total, then 8 fields of key and data: r 8, l 4, v 24, sl 4, sub 0, arr 8, bmp 12, enum 4.
  int32_t total = 0;
  std::memcpy(&total, bytes.data(), 4);
  // Keys take 64 bytes and data another 64, so the total is 128 and the stream 132 bytes long, as
  // the total does not count itself. The array adds 8 bytes, its first element only.
  EXPECT_EQ(total, 8 * 8 + 8 + 4 + 24 + 4 + 8 + 12 + 4);
  EXPECT_EQ(bytes.size(), 4u + static_cast<size_t>(total));

  MemHandle read = 0;
  int64_t left = -1;
  ASSERT_EQ(Reading(bytes, kLinkStreamVersion, [&] { return ReadDictRecord(kRecordKey, &read); }, &left), 1);
  EXPECT_EQ(left, 0);
  ASSERT_NE(read, 0u);
  ASSERT_EQ(MemHandleSize(read), kRecordSize);
  const uint8_t* a = Bytes(source);
  const uint8_t* b = Bytes(read);
  // Leaves out what does not come back: the gaps at 12 and 40, the array elements after the first,
  // and the bitmap's first four bytes at 96.
  std::vector<std::pair<int32_t, int32_t>> spans = {{0, 8}, {8, 4}, {16, 24}, {44, 4}, {48, 8}, {100, 8}, {108, 4}};
  for (auto [at, n] : spans) EXPECT_EQ(std::memcmp(a + at, b + at, static_cast<size_t>(n)), 0) << at;
  // Bytes that are no field's and the run-time bitmap stay zero.
  EXPECT_EQ(b[12], 0);
  for (int32_t i = 96; i < 100; ++i) EXPECT_EQ(b[i], 0);
  MemHandleRelease(source);
  MemHandleRelease(read);
}

TEST_F(DictionaryAccessTest, UnknownFieldKeyEndsTheReadWithTheFieldsBefore) {
  MemHandle source = Pattern();
  const std::string bytes = Written([&] { return WriteDictRecord(kRecordKey, source); });
  // This program no longer knows "v": r and l are read, the rest skipped.
  DDEntry* v = record->FindEntryByName("v");
  // Deleted only after the write, so the stream still carries a key that the dictionary cannot
  // resolve any more.
  v->DeleteTree();
  std::vector<uint8_t> target(kRecordSize, 0);
  int64_t left = -1;
  ASSERT_EQ(Reading(bytes, kLinkStreamVersion, [&] { return ReadDictRecordMem(kRecordKey, target.data()); }, &left), 1);
  // The total lets the reader skip to the record's end, so what follows in a stream would still be
  // read from the right place.
  EXPECT_EQ(left, 0);
  // The fields r and l cover bytes 0 to 11. The long at 44 comes after v in the stream and
  // therefore stays zero, although its own key is still known.
  EXPECT_EQ(std::memcmp(target.data(), Bytes(source), 12), 0);
  EXPECT_EQ(target[44], 0);
  MemHandleRelease(source);
}

// Takes the string by value and returns the extended copy, so callers must assign the result.
// Numbers go in with the machine's byte order.
std::string Put(std::string bytes, const void* data, size_t n) {
  bytes.append(static_cast<const char*>(data), n);
  return bytes;
}

TEST_F(DictionaryAccessTest, OldStreamsArePositionalAndConverted) {
  // Version 8210: the fields in post-order without total and keys; the record's
  // "r" is a real stored as a long before version 8448.
  record->FindEntryByName("r")->key[1] = kDictLongStoredRealKey;
  // The stream comes to 56 bytes where the keyed layout has 64 of data: r shrinks from 8 to 4 and
  // the bitmap from 12 to 8.
  std::string bytes;
  const int32_t asLong = 42;
  bytes = Put(bytes, &asLong, 4);
  const int32_t l = 5;
  bytes = Put(bytes, &l, 4);
  const double v[3] = {1, 2, 3};
  bytes = Put(bytes, v, 24);
  // Follows v directly, because sub itself adds no bytes, only its child does.
  const int32_t sl = 6;
  bytes = Put(bytes, &sl, 4);
  bytes.append("ABCDEFGH");
  bytes.append("bmpdatab");  // a bitmap without its first four bytes
  const int32_t e = 3;
  bytes = Put(bytes, &e, 4);
  // A fill other than zero, so that the zeros expected at 96 to 99 must have been put there by the
  // read.
  std::vector<uint8_t> target(kRecordSize, 0xEE);
  ASSERT_EQ(Reading(bytes, 8210, [&] { return ReadDictRecordMem(kRecordKey, target.data()); }), 1);
  double r = 0;
  std::memcpy(&r, target.data(), 8);
  EXPECT_EQ(r, 42.0);
  int32_t value = 0;
  std::memcpy(&value, target.data() + 8, 4);
  EXPECT_EQ(value, 5);
  std::memcpy(&value, target.data() + 44, 4);
  EXPECT_EQ(value, 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(target.data()) + 48, 8), "ABCDEFGH");
  for (int32_t i = 96; i < 100; ++i) EXPECT_EQ(target[i], 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(target.data()) + 100, 8), "bmpdatab");
  std::memcpy(&value, target.data() + 108, 4);
  EXPECT_EQ(value, 3);
}

TEST_F(DictionaryAccessTest, BitmapBytesAreClearedWhateverTheStreamHeld) {
  MemHandle source = Pattern();
  const std::string bytes = Written([&] { return WriteDictRecord(kRecordKey, source); });
  std::vector<uint8_t> target(kRecordSize, 0x55);
  ASSERT_EQ(Reading(bytes, kLinkStreamVersion, [&] { return ReadDictRecordMem(kRecordKey, target.data()); }), 1);
  // The source holds 96 to 99 here and the target 0x55, so zeros cannot be leftovers of either.
  for (int32_t i = 96; i < 100; ++i) EXPECT_EQ(target[i], 0);
  // The clearing stops after four bytes: byte 100 still has its pattern value.
  EXPECT_EQ(target[100], 100);
  MemHandleRelease(source);
}

TEST_F(DictionaryAccessTest, DamagedStreamsFail) {
  MemHandle source = Pattern();
  const std::string bytes = Written([&] { return WriteDictRecord(kRecordKey, source); });
  // Cut short: no handle comes back.
  MemHandle read = 0;
  // Three bytes less leave one byte of the closing enum, while the total still promises all of it.
  EXPECT_EQ(Reading(bytes.substr(0, bytes.size() - 3), kLinkStreamVersion,
                    [&] { return ReadDictRecord(kRecordKey, &read); }),
            0);
  EXPECT_EQ(read, 0u);
  // Reset after each case, so that an error still pending cannot pass for the next one's.
  ResetErrorHandler(kErrStreamIO);
  // A negative total, and a total past the stream's end behind an unknown key.
  int32_t negative = -5;
  EXPECT_EQ(Reading(Put("", &negative, 4), kLinkStreamVersion, [&] { return ReadDictRecord(kRecordKey, &read); }), 0);
  ResetErrorHandler(kErrStreamIO);
  std::string huge;
  // The unknown key makes the reader skip to the end given by the total, about a gigabyte past a
  // stream of 12 bytes.
  const int32_t head[3] = {1 << 30, 0x7001, 4242};
  huge = Put(huge, head, 12);
  EXPECT_EQ(Reading(huge, kLinkStreamVersion, [&] { return ReadDictRecord(kRecordKey, &read); }), 0);
  EXPECT_NE(ErrGet(kErrStreamIO), 0);
  ResetErrorHandler(kErrStreamIO);
  MemHandleRelease(source);
}

TEST_F(DictionaryAccessTest, AFieldOutsideTheRecordFailsTheWrite) {
  // It would end at 100 + 20 = 120, beyond the record's 112 bytes.
  Field(record, kTagDDEntry, kDictBytes, 30, 100, 20, "too long");
  MemHandle source = Pattern();
  int32_t result = -1;
  Written([&] { return WriteDictRecord(kRecordKey, source); }, &result);
  EXPECT_EQ(result, 0);
  std::vector<uint8_t> target(kRecordSize, 0);
  MemHandle read = 0;
  const std::string bytes = Written([&] { return WriteDictRecordMem(kRecordKey, target.data()); });
  // With that field in the dictionary, whatever the write from plain memory left in the stream
  // must not read back as a record either.
  EXPECT_EQ(Reading(bytes, kLinkStreamVersion, [&] { return ReadDictRecord(kRecordKey, &read); }), 0);
  MemHandleRelease(source);
}

TEST_F(DictionaryAccessTest, DynamicsComeFirstAndTheMemoForgetsDeletedDescriptions) {
  EXPECT_EQ(FindDictRecord(kRecordKey), record);
  DDEntry* dynamics = Field(app, kTagDDEntry, kDictFolder, 998, -1, -1, "DDDynamics");
  SetDynamicsDict(dynamics);
  DDEntry* plugIn = Field(dynamics, kTagDDEntry, kDictRecord, 1000, -1, 8, "plug-in rec");
  // The lookup above may have remembered the builtin record, so the memo must be dropped before a
  // new description with the same key can be seen.
  ForgetDictRecordMemo();
  EXPECT_EQ(FindDictRecord(kRecordKey), plugIn);
  plugIn->DeleteTree();
  // No explicit forgetting this time: deleting a description must itself keep the memo from
  // returning a dead entry.
  EXPECT_EQ(FindDictRecord(kRecordKey), record);
  record->DeleteTree();
  EXPECT_EQ(FindDictRecord(kRecordKey), nullptr);
}

}  // namespace
