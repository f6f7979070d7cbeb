// The clipboard: opening, formats, registered formats and who frees the blocks.

#include <cstring>

#include "tests/platform/win/WinFixture.h"

namespace wintest {
namespace {

using ClipboardTest = WinTestBase;

// Makes a block holding `text` for the clipboard. The copy leaves out the terminator, so the last
// byte has to be zero from the allocation. The caller owns the block until SetClipboardData
// accepts it.
MemHandle Block(const char* text) {
  const MemHandle h = MemGlobalAlloc(0x42, static_cast<int32_t>(std::strlen(text) + 1));
  std::memcpy(MemHandleLock(h), text, std::strlen(text));
  MemHandleUnlock(h);
  return h;
}

TEST_F(ClipboardTest, CallsNeedAnOpenClipboardAndOneOpenerAtATime) {
  // Cleared first, so the error read below can only come from EmptyClipboard.
  SetLastError(0);
  EXPECT_FALSE(EmptyClipboard());
  EXPECT_EQ(GetLastError(), DWORD{ERROR_CLIPBOARD_NOT_OPEN});
  const MemHandle h = Block("x");
  EXPECT_EQ(SetClipboardData(CF_TEXT, h), 0u);
  EXPECT_EQ(GetClipboardData(CF_TEXT), 0u);
  EXPECT_FALSE(CloseClipboard());
  const HWND top = Top();
  ASSERT_TRUE(OpenClipboard(top));
  EXPECT_FALSE(OpenClipboard(0)) << "already open";
  ASSERT_TRUE(CloseClipboard());
  // Tried after the close, so the refusal is due to the owner and not to a clipboard still open.
  EXPECT_FALSE(OpenClipboard(0x6666)) << "a stale owner";
  // SetClipboardData refused this block, so it still belongs to the test.
  MemGlobalFree(h);
}

TEST_F(ClipboardTest, DataComesBackAndTheClipboardOwnsIt) {
  const HWND top = Top();
  const UINT mine = RegisterClipboardFormat("Zentora2 Data");
  ASSERT_GE(mine, 0xC000u);
  EXPECT_EQ(RegisterClipboardFormat("ZENTORA2 DATA"), mine) << "one id per name, any case";
  EXPECT_NE(RegisterClipboardFormat("Embed Source"), mine);
  EXPECT_EQ(RegisterClipboardFormat(""), 0u);
  char name[32];
  // The count leaves out the terminator, and the name keeps the spelling it was first registered
  // with.
  EXPECT_EQ(GetClipboardFormatName(mine, name, sizeof name), 13);
  EXPECT_STREQ(name, "Zentora2 Data");

  const MemHandle text = Block("hello");
  const MemHandle data = Block("\x01\x02");
  ASSERT_TRUE(OpenClipboard(top));
  // Emptying is what makes the window that opened the clipboard its owner.
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_EQ(GetClipboardOwner(), top);
  EXPECT_EQ(SetClipboardData(CF_TEXT, text), text);
  EXPECT_EQ(SetClipboardData(mine, data), data);
  EXPECT_EQ(GetClipboardData(mine), data);
  // Enumeration starts from 0, follows the order in which the formats were set, and ends with 0.
  EXPECT_EQ(EnumClipboardFormats(0), UINT{CF_TEXT});
  EXPECT_EQ(EnumClipboardFormats(CF_TEXT), mine);
  EXPECT_EQ(EnumClipboardFormats(mine), 0u);
  ASSERT_TRUE(CloseClipboard());
  // Asking about formats and counting them works while the clipboard is closed.
  EXPECT_TRUE(IsClipboardFormatAvailable(mine));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
  EXPECT_EQ(CountClipboardFormats(), 2);

  // Replacing a format frees the block it held; emptying frees the rest.
  const MemHandle again = Block("again");
  ASSERT_TRUE(OpenClipboard(top));
  // Set without emptying first, so only the old text block is freed and the other format stays
  // until EmptyClipboard.
  SetClipboardData(CF_TEXT, again);
  EXPECT_FALSE(MemHandleValid(text));
  EXPECT_STREQ(static_cast<const char*>(MemHandleDref(GetClipboardData(CF_TEXT))), "again");
  EmptyClipboard();
  EXPECT_FALSE(MemHandleValid(again));
  EXPECT_FALSE(MemHandleValid(data));
  EXPECT_FALSE(IsClipboardFormatAvailable(mine));
  CloseClipboard();
}

TEST_F(ClipboardTest, BadDataIsRefused) {
  ASSERT_TRUE(OpenClipboard(0));
  EXPECT_EQ(SetClipboardData(CF_TEXT, 0x00ABCDEF), 0u) << "not a live block";
  // The number lies in the range that registration hands out, from 0xC000 up, but no name was
  // registered for it.
  EXPECT_EQ(SetClipboardData(0xC123, Block("x")), 0u) << "a format nobody registered";
  EXPECT_EQ(SetClipboardData(0, Block("y")), 0u);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
  EXPECT_EQ(CountClipboardFormats(), 0);
  CloseClipboard();
}

TEST_F(ClipboardTest, ResetFreesWhatTheClipboardHolds) {
  const MemHandle h = Block("left over");
  ASSERT_TRUE(OpenClipboard(0));
  SetClipboardData(CF_TEXT, h);
  // Reset while the clipboard is still open and full. TearDown relies on this too: it resets
  // before MemQuit, so held blocks are freed while the memory manager still runs.
  WinReset();
  EXPECT_FALSE(MemHandleValid(h));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_TRUE(OpenClipboard(0)) << "a reset closes it";
  CloseClipboard();
}

}  // namespace
}  // namespace wintest
