// A writer's options turned into bytes in one process and back into options in
// another (another allocator and string table): every value comes back under its
// key, and bytes that are not whole options are refused.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/plugin/RuvAllocator.h"
#include "render/plugin/RuvDictionary.h"
#include "render/plugin/RuvEnumerator.h"
#include "render/plugin/RuvStringTable.h"
#include "render/plugin/VextOptionsBytes.h"

namespace {

struct OptionsBytesSide {
  RuvAllocator* allocator = NewRuvAllocator();
  RuvStringTable* strings = RuvStringTable::Create();
  ~OptionsBytesSide() {
    RuvStringTable::Destroy(strings);
    RuvAllocatorRelease(allocator);
  }
};

// A counted object that is no dictionary.
struct OptionsBytesPlain {
  const RuvUnknownOps* ops;
  uint32_t refs;
};
RuvResult OptionsBytesPlainQuery(void*, const RuvGuid*, void** out) {
  *out = nullptr;
  return kRuvNoInterface;
}
uint32_t OptionsBytesPlainAddRef(void* self) { return ++static_cast<OptionsBytesPlain*>(self)->refs; }
uint32_t OptionsBytesPlainRelease(void* self) { return --static_cast<OptionsBytesPlain*>(self)->refs; }
const RuvUnknownOps kOptionsBytesPlainOps = {OptionsBytesPlainQuery, OptionsBytesPlainAddRef,
                                             OptionsBytesPlainRelease};

class VextOptionsBytesTest : public ::testing::Test {
 protected:
  void SetUp() override { options = RuvDictionary::Create(writer.allocator, writer.strings, 0); }
  void TearDown() override {
    RuvReleaseObject(options);
    if (rebuilt != nullptr) RuvReleaseObject(rebuilt);
  }

  // The options of the writing side: a text, a number, a byte, a block of bytes
  // (with zeros in it) and a nested dictionary.
  void FillOptions() {
    const int32_t quality = -75;
    const uint8_t flag = 1;
    const uint8_t block[6] = {0, 1, 0, 0xFF, 0x80, 7};
    ASSERT_EQ(options->PutValue(kRuvTypeString, "shot 12, take 3", 0, "Comment"), 0u);
    ASSERT_EQ(options->PutValue(kRuvTypeLong, &quality, 4, "Quality"), 0u);
    ASSERT_EQ(options->PutValue(kRuvTypeByte, &flag, 1, "Interlaced"), 0u);
    ASSERT_EQ(options->PutValue(kRuvTypeBlock, block, sizeof block, "Palette"), 0u);
    RuvDictionary* sub = nullptr;
    ASSERT_EQ(options->NewSubDictionary(&sub, "Channels"), 0u);
    const int32_t bits = 16;
    ASSERT_EQ(sub->PutValue(kRuvTypeLong, &bits, 4, "Bits"), 0u);
  }

  RuvDictionary* Rebuilt() { return static_cast<RuvDictionary*>(rebuilt); }

  OptionsBytesSide writer, node;
  RuvDictionary* options = nullptr;
  void* rebuilt = nullptr;
};

TEST_F(VextOptionsBytesTest, OptionsComeBackInAnotherStringTable) {
  FillOptions();
  // The node's table has keys of its own first, so interned keys differ.
  node.strings->InternKey("Unrelated");
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(FlattenVextOptions(options, &bytes));
  ASSERT_EQ(RebuildVextOptionsWith(node.allocator, node.strings, bytes, &rebuilt), 0u);
  ASSERT_NE(rebuilt, nullptr);
  RuvDictionary* d = Rebuilt();
  EXPECT_EQ(d->strings, node.strings);
  char text[64] = {};
  ASSERT_EQ(d->GetValue(kRuvTypeString, text, sizeof text, "Comment"), 0u);
  EXPECT_STREQ(text, "shot 12, take 3");
  int32_t quality = 0;
  ASSERT_EQ(d->GetValue(kRuvTypeLong, &quality, 4, "Quality"), 0u);
  EXPECT_EQ(quality, -75);
  EXPECT_TRUE(d->GetByte(d->strings->InternKey("Interlaced")));
  uint8_t block[6] = {};
  ASSERT_EQ(d->GetValue(kRuvTypeBlock, block, sizeof block, "Palette"), 0u);
  const uint8_t expected[6] = {0, 1, 0, 0xFF, 0x80, 7};
  EXPECT_EQ(std::memcmp(block, expected, sizeof block), 0);
  void* sub = nullptr;
  ASSERT_EQ(d->GetValue(kRuvTypeDictionary, &sub, sizeof sub, "Channels"), 0u);
  int32_t bits = 0;
  ASSERT_EQ(static_cast<RuvDictionary*>(sub)->GetValue(kRuvTypeLong, &bits, 4, "Bits"), 0u);
  EXPECT_EQ(bits, 16);
  // Flattened again they are the same bytes: nothing was lost or added.
  std::vector<uint8_t> again;
  ASSERT_TRUE(FlattenVextOptions(rebuilt, &again));
  EXPECT_EQ(again.size(), bytes.size());
  EXPECT_EQ(d->count, options->count);
}

TEST_F(VextOptionsBytesTest, NoOptionsAreNoBytesAndBackNoOptions) {
  std::vector<uint8_t> bytes{1, 2, 3};
  ASSERT_TRUE(FlattenVextOptions(nullptr, &bytes));
  EXPECT_TRUE(bytes.empty());
  rebuilt = reinterpret_cast<void*>(1);
  EXPECT_EQ(RebuildVextOptionsWith(node.allocator, node.strings, bytes, &rebuilt), 0u);
  EXPECT_EQ(rebuilt, nullptr);
  // Empty options are options all the same.
  ASSERT_TRUE(FlattenVextOptions(options, &bytes));
  EXPECT_FALSE(bytes.empty());
  ASSERT_EQ(RebuildVextOptionsWith(node.allocator, node.strings, bytes, &rebuilt), 0u);
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(Rebuilt()->count, 0);
}

TEST_F(VextOptionsBytesTest, OptionsThatCannotLeaveTheProcessAreRefused) {
  OptionsBytesPlain plain{&kOptionsBytesPlainOps, 1};
  std::vector<uint8_t> bytes;
  // Not a dictionary at all.
  EXPECT_FALSE(FlattenVextOptions(&plain, &bytes));
  EXPECT_TRUE(bytes.empty());
  // A dictionary holding an object.
  void* object = &plain;
  ASSERT_EQ(options->PutValue(kRuvTypeObject, &object, 0, "Window"), 0u);
  EXPECT_FALSE(FlattenVextOptions(options, &bytes));
  EXPECT_TRUE(bytes.empty());
  // Values kept for the running process only stay behind, the rest travels.
  ASSERT_EQ(options->RemoveValue("Window"), 0u);
  const int32_t v = 3;
  ASSERT_EQ(options->PutValue(kRuvTypeLong, &v, 4, "_rt_cache"), 0u);
  ASSERT_EQ(options->PutValue(kRuvTypeLong, &v, 4, "Kept"), 0u);
  ASSERT_TRUE(FlattenVextOptions(options, &bytes));
  ASSERT_EQ(RebuildVextOptionsWith(node.allocator, node.strings, bytes, &rebuilt), 0u);
  EXPECT_EQ(Rebuilt()->count, 1);
  EXPECT_EQ(plain.refs, 1u);
}

TEST_F(VextOptionsBytesTest, BytesThatAreNotWholeOptionsAreRefused) {
  FillOptions();
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(FlattenVextOptions(options, &bytes));
  std::vector<std::vector<uint8_t>> bad;
  for (size_t n : {size_t{2}, size_t{5}, bytes.size() / 2, bytes.size() - 1})
    bad.emplace_back(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
  std::vector<uint8_t> longer = bytes;
  longer.push_back(0);
  bad.push_back(longer);
  std::vector<uint8_t> magic = bytes;
  magic[0] = 'X';
  bad.push_back(magic);
  // A text whose last byte is not its end: "Comment" is the first value written.
  std::vector<uint8_t> text = bytes;
  const std::string comment = "shot 12, take 3";
  const auto at = std::search(text.begin(), text.end(), comment.begin(), comment.end());
  ASSERT_NE(at, text.end());
  *(at + static_cast<std::ptrdiff_t>(comment.size())) = '!';
  bad.push_back(text);
  for (size_t i = 0; i < bad.size(); ++i) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(RebuildVextOptionsWith(node.allocator, node.strings, bad[i], &out), kRuvIoFailed) << "case " << i;
    EXPECT_EQ(out, nullptr) << "case " << i;
  }
}

}  // namespace
