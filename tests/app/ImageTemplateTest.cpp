// Image templates: the stored pixel map (row length, colour table, rows top to bottom)
// read back whole, a picture-less image, the 256-colour rule, records whose sizes do
// not hold together, the centred transparent drawing, pictures taken from device-
// independent bitmaps and the image dialog with its paste and remove.

#include <cstdlib>

#include "UITestSupport.h"
#include "app/AppHdr.h"
#include "app/ImageTemplate.h"
#include "app/PanelStack.h"
#include "platform/korvath/Memory.h"
#include "platform/win/ControlDefs.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "platform/win/WinTest.h"
#include "tests/platform/korvath/StreamBytes.h"

namespace uitest {
namespace {

using ImageTemplateTest = UIFixture;

// A picture with a pattern that tells rows and columns apart.
ImagePicture PatternPicture(int32_t width, int32_t height, int32_t colours) {
  // Colour i is i times 0x010203, so entry 2 is 0x020406. The mask matters for the last entry of a
  // full table alone: 255 gives 0x010100FD, cut to 0x0100FD.
  ImagePicture p;
  p.width = width;
  p.height = height;
  // A full table of 256 is recorded as 0, while the colours vector still gets all 256 entries.
  p.coloursUsed = colours == 256 ? 0 : colours;
  for (int32_t i = 0; i < colours; ++i) p.colours.push_back(static_cast<uint32_t>(i * 0x010203) & 0xFFFFFF);
  // Filling with zero first leaves the bytes between the width and RowBytes() at 0, which the
  // stored-record test checks.
  p.pixels.assign(static_cast<size_t>(p.RowBytes()) * height, 0);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      p.pixels[static_cast<size_t>(y) * p.RowBytes() + x] = static_cast<uint8_t>((x * 7 + y * 3) % colours);
  return p;
}

// Copies the bytes out because fields can lie at any offset, where a direct short read could be
// misaligned. There is no range check: the caller must know that at + 2 lies within the record.
int16_t ImageShortAt(const std::string& s, size_t at) {
  int16_t v;
  std::memcpy(&v, s.data() + at, 2);
  return v;
}
// The four-byte counterpart, with the same precondition that the whole field lies within the
// record.
int32_t ImageLongAt(const std::string& s, size_t at) {
  int32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

// Where the fields after the interpreter name start: its long length and bytes.
size_t ImageRecordAfterName(const std::string& record) { return 4 + static_cast<size_t>(ImageLongAt(record, 0)); }

// Checks the byte layout first and the round trip second, so a writer and reader that agree on a
// wrong layout still fail. Offsets count from the end of the name: four shorts for the rectangle
// from 4, the size long at 18, the colour table at 22 with 8 bytes an entry, then the pixels.
TEST_F(ImageTemplateTest, ATenPixelPictureIsStoredWithRowsOfSixteenBytesAndReadsBackWhole) {
  Image* image = AsImage(CreateByTag(kTagImage));
  ASSERT_NE(image, nullptr);
  const ImagePicture p = PatternPicture(10, 3, 5);
  SetImagePicture(image, &p);
  const std::string record = BytesWrittenBy([image] { EXPECT_EQ(image->Write(0), 0); });
  const size_t at = ImageRecordAfterName(record);
  // Freeze count, top, left, bottom, right, row length, 0, colours, size.
  EXPECT_EQ(ImageShortAt(record, at + 4), 0);
  EXPECT_EQ(ImageShortAt(record, at + 6), 0);
  EXPECT_EQ(ImageShortAt(record, at + 8), 3);
  EXPECT_EQ(ImageShortAt(record, at + 10), 10);
  // Ten one-byte pixels are padded to a row of 16, and three such rows give the size of 48 below.
  EXPECT_EQ(ImageShortAt(record, at + 12), 16);
  EXPECT_EQ(ImageShortAt(record, at + 14), 0);
  EXPECT_EQ(ImageShortAt(record, at + 16), 5);
  EXPECT_EQ(ImageLongAt(record, at + 18), 48);
  // Colour 2 is 0x020406: four shorts 0, red, green and blue times 257.
  EXPECT_EQ(ImageShortAt(record, at + 22 + 2 * 8 + 2), 2 * 257);
  // Multiplying by 257 repeats the byte in both halves of the short: 6 becomes 0x0606. Red and
  // blue differ here, so swapped channels would show.
  EXPECT_EQ(ImageShortAt(record, at + 22 + 2 * 8 + 6), 6 * 257);
  // The second row's fourth pixel, then the padding of the first row.
  const size_t pixels = at + 22 + 5 * 8;
  // Nothing may follow the pixels: the record ends exactly 48 bytes after the five colour entries.
  EXPECT_EQ(record.size(), pixels + 48);
  // Row 1 starts 16 bytes in, so this is x = 3, y = 1: (21 + 3) % 5 = 4.
  EXPECT_EQ(static_cast<uint8_t>(record[pixels + 16 + 3]), (3 * 7 + 1 * 3) % 5);
  EXPECT_EQ(record[pixels + 12], 0);

  Image* copy = AsImage(CreateByTag(kTagImage));
  ASSERT_EQ(ReadFromBytes(record, [copy] { return copy->Read(0); }), 0);
  ASSERT_TRUE(copy->hasPicture);
  EXPECT_EQ(copy->picture.width, 10);
  EXPECT_EQ(copy->picture.height, 3);
  EXPECT_EQ(copy->picture.colours, p.colours);
  EXPECT_EQ(copy->picture.pixels, p.pixels);
  // In memory the rectangle runs left, top, right, bottom, so 10 comes before 3; the record holds
  // bottom before right.
  EXPECT_EQ(std::vector<int32_t>(copy->rect, copy->rect + 4), (std::vector<int32_t>{0, 0, 10, 3}));
  image->DeleteTree();
  copy->DeleteTree();
}

TEST_F(ImageTemplateTest, AnImageWithoutAPictureWritesZeroSizesAndReadsBackWithoutOne) {
  Image* image = AsImage(CreateByTag(kTagImage));
  const std::string record = BytesWrittenBy([image] { EXPECT_EQ(image->Write(0), 0); });
  const size_t at = ImageRecordAfterName(record);
  // Without a picture the record stops after its fixed 22 bytes, with neither colour entries nor
  // pixels.
  EXPECT_EQ(record.size(), at + 22);
  for (size_t field : {at + 12, at + 16}) EXPECT_EQ(ImageShortAt(record, field), 0);
  EXPECT_EQ(ImageLongAt(record, at + 18), 0);
  Image* copy = AsImage(CreateByTag(kTagImage));
  ASSERT_EQ(ReadFromBytes(record, [copy] { return copy->Read(0); }), 0);
  EXPECT_FALSE(copy->hasPicture);
  image->DeleteTree();
  copy->DeleteTree();
}

TEST_F(ImageTemplateTest, AColourCountOfZeroIsWrittenAs256AndReadBackAsZero) {
  Image* image = AsImage(CreateByTag(kTagImage));
  // The 256 entries cover every value of a one-byte pixel; the in-memory count of 0 must not be
  // mistaken for an empty table.
  const ImagePicture p = PatternPicture(4, 2, 256);
  ASSERT_EQ(p.coloursUsed, 0);
  SetImagePicture(image, &p);
  const std::string record = BytesWrittenBy([image] { EXPECT_EQ(image->Write(0), 0); });
  EXPECT_EQ(ImageShortAt(record, ImageRecordAfterName(record) + 16), 256);
  Image* copy = AsImage(CreateByTag(kTagImage));
  ASSERT_EQ(ReadFromBytes(record, [copy] { return copy->Read(0); }), 0);
  EXPECT_EQ(copy->picture.coloursUsed, 0);
  EXPECT_EQ(copy->picture.colours.size(), 256u);
  EXPECT_EQ(copy->picture.pixels, p.pixels);
  image->DeleteTree();
  copy->DeleteTree();
}

// A bad picture must not spoil the stream position for whatever is stored next. Read therefore
// still answers 0, leaves the image without a picture and records the trouble as an error of class
// 19.
TEST_F(ImageTemplateTest, APictureWhoseBytesDoNotCoverItsRowsIsPassedOverInStep) {
  Image* image = AsImage(CreateByTag(kTagImage));
  const ImagePicture p = PatternPicture(10, 3, 2);
  SetImagePicture(image, &p);
  std::string record = BytesWrittenBy([image] { EXPECT_EQ(image->Write(0), 0); });
  // The size says 32 bytes for three rows of 16: the 32 bytes and the colours are
  // skipped, and what follows the record still reads.
  const size_t at = ImageRecordAfterName(record);
  const int32_t shorter = 32;
  std::memcpy(record.data() + at + 18, &shorter, 4);
  // Cut to match the false size: 22 fixed bytes, two colours of 8 and 32 bytes of pixels. The
  // marker then starts exactly where a reader that trusts the stored size will stop.
  record.resize(at + 22 + 2 * 8 + 32);
  const int32_t marker = 0x5A5A1234;
  record.append(reinterpret_cast<const char*>(&marker), 4);
  Image* copy = AsImage(CreateByTag(kTagImage));
  int32_t after = 0;
  // The marker is read only if Read answered 0, so a failing Read cannot pass as a reader that
  // kept in step.
  ASSERT_EQ(ReadFromBytes(record, [copy, &after] { return copy->Read(0) != 0 || ReadLongs(&after, 1) != 0; }), 0);
  EXPECT_EQ(after, marker);
  EXPECT_FALSE(copy->hasPicture);
  ErrRecord error;
  EXPECT_NE(ErrGet(19, &error), 0);
  EXPECT_EQ(error.code, kImageMemoryErrorCode);
  // The error was provoked on purpose, so it is cleared before the test ends.
  ResetErrorHandler(19);
  image->DeleteTree();
  copy->DeleteTree();
}

TEST_F(ImageTemplateTest, ACentredPictureTakesItsSourceFromTheMiddleWhenTheRectangleIsSmaller) {
  // The rectangles include their right and bottom edges, so 0 to 19 is 20 wide. A 40 wide picture
  // starts at source (40 - 20) / 2 = 10; a 10 wide one moves in by (20 - 10) / 2 = 5. The third
  // row shows that each axis is worked out alone and that the rectangle's own origin is added: 50
  // + 5 = 55.
  struct Row {
    int32_t w, h;
    RECT r;
    CentredBlit want;
  } rows[] = {{40, 40, RECT{0, 0, 19, 19}, {10, 10, 0, 0}},
              {10, 10, RECT{0, 0, 19, 19}, {0, 0, 5, 5}},
              {40, 10, RECT{100, 50, 119, 69}, {10, 0, 100, 55}}};
  for (const Row& r : rows) {
    const CentredBlit b = CentreImageInRect(r.w, r.h, r.r);
    EXPECT_EQ(b.srcX, r.want.srcX);
    EXPECT_EQ(b.srcY, r.want.srcY);
    EXPECT_EQ(b.dstX, r.want.dstX);
    EXPECT_EQ(b.dstY, r.want.dstY);
  }
}

TEST_F(ImageTemplateTest, TheKeyColourShowsTheButtonFace) {
  // Two colours: the key grey and red, red on the diagonal.
  ImagePicture p;
  p.width = 4;
  p.height = 4;
  p.coloursUsed = 2;
  p.colours = {0xC0C0C0, 0xFF0000};
  p.pixels.assign(16, 0);
  // With rows of 4 bytes, pixel (i, i) is at i * 4 + i; all others keep index 0, the grey.
  for (int32_t i = 0; i < 4; ++i) p.pixels[static_cast<size_t>(i) * 4 + i] = 1;
  const HDC dc = CreateCompatibleDC(0);
  const HBITMAP bitmap = CreateCompatibleBitmap(dc, 8, 8);
  const HGDIOBJ old = SelectObject(dc, bitmap);
  BlitCentredTransparent(dc, p, RECT{0, 0, 7, 7}, 0);
  // Centred in 8 by 8: from (2, 2).
  EXPECT_EQ(GetPixel(dc, 3, 3), RGB(255, 0, 0));
  // Less the offset of 2, this is picture pixel (2, 1), off the diagonal and so grey; the (3, 3)
  // above is pixel (1, 1), which is red.
  EXPECT_EQ(GetPixel(dc, 4, 3), GetSysColor(COLOR_BTNFACE));
  // A bitmap must be selected out of its device context before it is deleted.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

// A device-independent bitmap of `width` by `height`, rows bottom-up, the colour
// table and rows as given (rows padded to 4 bytes by the caller).
std::vector<uint8_t> ImageTestDib(int32_t width, int32_t height, int32_t bits, std::vector<uint32_t> table,
                                  std::vector<uint8_t> rows) {
  // Builds the packed form in one block: header, colour table, rows. An empty table gives a
  // biClrUsed of 0, as the 24-bit cases need.
  BITMAPINFOHEADER h;
  h.biWidth = width;
  h.biHeight = height;
  h.biBitCount = static_cast<WORD>(bits);
  h.biClrUsed = static_cast<DWORD>(table.size());
  std::vector<uint8_t> dib(sizeof h);
  std::memcpy(dib.data(), &h, sizeof h);
  for (uint32_t c : table) {
    // Table entries are stored blue, green, red and a zero byte, so 0x112233 becomes 33 22 11 00.
    const uint8_t quad[4] = {static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16),
                             0};
    dib.insert(dib.end(), quad, quad + 4);
  }
  dib.insert(dib.end(), rows.begin(), rows.end());
  return dib;
}

// The colour the picture shows at (x, y).
uint32_t ImageTestColour(const ImagePicture& p, int32_t x, int32_t y) { return p.colours[p.At(x, y)]; }

TEST_F(ImageTemplateTest, PicturesComeFromDeviceIndependentBitmapsOfEveryDepth) {
  struct Case {
    const char* what;
    std::vector<uint8_t> dib;
    bool taken;
    uint32_t topLeft, bottomRight;  // colours of the 2 by 2 picture
  };
  // The first row of bytes is the bottom one. In the 8-bit case the bottom is 0, 1 and the top 1,
  // 0, so both tested corners have index 1. In the 1-bit case the leftmost pixel is the highest
  // bit: 0x40 sets the bottom right, 0x80 the top left. Two 24-bit pixels take 6 bytes, padded to
  // 8, so the last case, with 4 bytes in all, cannot hold even one row.
  const Case cases[] = {
      {"8 bits keep their table", ImageTestDib(2, 2, 8, {0x112233, 0x445566}, {0, 1, 0, 0, 1, 0, 0, 0}), true,
       0x445566, 0x445566},
      {"1 bit, rows of 4 bytes", ImageTestDib(2, 2, 1, {0x000000, 0xFFFFFF}, {0x40, 0, 0, 0, 0x80, 0, 0, 0}), true,
       0xFFFFFF, 0xFFFFFF},
      // Blue, green, red per pixel; the key grey and red land on exact colours.
      {"24 bits take the default palette",
       ImageTestDib(2, 2, 24, {}, {0, 0, 0, 0, 0, 255, 0, 0, 192, 192, 192, 0, 0, 0, 0, 0}), true, 0xC0C0C0,
       0xFF0000},
      {"rows the block does not hold", ImageTestDib(2, 2, 24, {}, {0, 0, 0, 0}), false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImagePicture p;
    ASSERT_EQ(ImagePictureFromDib(c.dib.data(), c.dib.size(), &p), c.taken);
    // A refused bitmap leaves no picture to look at.
    if (!c.taken) continue;
    EXPECT_EQ(p.width, 2);
    EXPECT_EQ(p.height, 2);
    EXPECT_EQ(ImageTestColour(p, 0, 0), c.topLeft);
    EXPECT_EQ(ImageTestColour(p, 1, 1), c.bottomRight);
  }
}

// Gives each dialog test a template holding one image named "Logo", without a picture and with the
// dirty flag clear. The helpers fill or empty the clipboard and open the dialog, and the tests
// then drive it with the messages a user's choices would send.
class ImageDialogTest : public UIFixture {
 protected:
  void SetUp() override {
    UIFixture::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be asked for
    // here before going on.
    if (HasFatalFailure()) return;
    // The final 0 keeps a value already set in the environment.
    setenv("ZENTORA_DATA", ZENTORA_SOURCE_DIR "/data", 0);
    PanelStackInit(4);
    root = static_cast<AppHdr*>(CreateByTag(kTagAppHdr));
    ASSERT_NE(root, nullptr);
    SetTemplate("test", root);
    image = AsImage(CreateByTag(kTagImage));
    ASSERT_NE(image, nullptr);
    image->Attach(root, 0x7FFFFFFF);
    SetInterpName(image, "Logo");
    // Cleared last, after attaching and naming, so that a flag found set later comes from the
    // dialog's work.
    SetTemplateDirty(root, 0);
  }
  void TearDown() override {
    PanelStackFree();
    UIFixture::TearDown();
  }
  // Puts a 2 by 1 picture on the clipboard: red, then the key grey.
  static void CopyPicture() {
    const std::vector<uint8_t> dib = ImageTestDib(2, 1, 24, {}, {0, 0, 255, 192, 192, 192, 0, 0});
    const MemHandle block = MemGlobalAlloc(GMEM_MOVEABLE, static_cast<int32_t>(dib.size()));
    std::memcpy(MemHandleLock(block), dib.data(), dib.size());
    MemHandleUnlock(block);
    ASSERT_TRUE(OpenClipboard(0));
    EmptyClipboard();
    // From here the clipboard owns the block, which is why it is unlocked beforehand and not freed
    // here.
    SetClipboardData(CF_DIB, static_cast<HANDLE>(block));
    CloseClipboard();
  }
  static void EmptyTheClipboard() {
    ASSERT_TRUE(OpenClipboard(0));
    EmptyClipboard();
    CloseClipboard();
  }
  // Opens the dialog and answers whether Paste Picture is offered.
  HWND Open(bool* pasteOffered) {
    image->Edit();
    const HWND dialog = GetImageDialogWindow();
    EXPECT_NE(dialog, static_cast<HWND>(0));
    const HMENU menu = GetSystemMenu(dialog, FALSE);
    // No user opens the menu here, so the message that precedes its display is sent by hand before
    // the item's state is read.
    SendMessage(dialog, WM_INITMENU, static_cast<WPARAM>(menu), 0);
    *pasteOffered = (GetMenuState(menu, kImagePasteCommand, MF_BYCOMMAND) & MF_GRAYED) == 0;
    return dialog;
  }
  AppHdr* root = nullptr;
  Image* image = nullptr;
};

TEST_F(ImageDialogTest, APastedPictureIsKeptOnOkAndARemovedOneGoes) {
  EmptyTheClipboard();
  // Starts as true so that the false expected below must come from Open.
  bool offered = true;
  HWND dialog = Open(&offered);
  ASSERT_NE(dialog, static_cast<HWND>(0));
  char name[64] = "";
  GetDlgItemText(dialog, kImageNameItem, name, sizeof name);
  EXPECT_STREQ(name, "Logo");
  EXPECT_FALSE(offered) << "nothing to paste";
  const size_t beeps = WinTestBeeps().size();
  // The command is sent even though the item is greyed, to reach the handler's own answer to an
  // empty clipboard.
  SendMessage(dialog, WM_SYSCOMMAND, kImagePasteCommand, 0);
  EXPECT_EQ(WinTestBeeps().size(), beeps + 1) << "an empty clipboard beeps";
  // A paste then Cancel changes nothing.
  CopyPicture();
  SendMessage(dialog, WM_SYSCOMMAND, kImagePasteCommand, 0);
  SendMessage(dialog, WM_COMMAND, MAKEWPARAM(kImageCancelItem, BN_CLICKED), 0);
  EXPECT_EQ(GetImageDialogWindow(), static_cast<HWND>(0));
  EXPECT_FALSE(image->hasPicture);
  EXPECT_EQ(GetTemplateDirty(root), 0);

  // The clipboard still holds the picture copied before the Cancel, so it can be pasted again.
  dialog = Open(&offered);
  EXPECT_TRUE(offered);
  SendMessage(dialog, WM_SYSCOMMAND, kImagePasteCommand, 0);
  SetDlgItemText(dialog, kImageNameItem, "Badge");
  SendMessage(dialog, WM_COMMAND, MAKEWPARAM(kImageOkItem, BN_CLICKED), 0);
  ASSERT_TRUE(image->hasPicture);
  EXPECT_EQ(ImageTestColour(image->picture, 0, 0), 0xFF0000u);
  EXPECT_EQ(ImageTestColour(image->picture, 1, 0), 0xC0C0C0u) << "the key colour stays exact";
  // The image's rectangle takes the size of the pasted picture, 2 by 1.
  EXPECT_EQ(std::vector<int32_t>(image->rect, image->rect + 4), (std::vector<int32_t>{0, 0, 2, 1}));
  GetInterpName(image, name);
  EXPECT_STREQ(name, "Badge");
  EXPECT_EQ(GetTemplateDirty(root), 1);

  // Remove, then OK: the picture goes.
  dialog = Open(&offered);
  // Like a paste, the removal is followed by OK; the rectangle then falls back to zeros along with
  // the picture.
  SendMessage(dialog, WM_SYSCOMMAND, kImageClearCommand, 0);
  SendMessage(dialog, WM_COMMAND, MAKEWPARAM(kImageOkItem, BN_CLICKED), 0);
  EXPECT_FALSE(image->hasPicture);
  EXPECT_EQ(std::vector<int32_t>(image->rect, image->rect + 4), (std::vector<int32_t>{0, 0, 0, 0}));
  // The clipboard outlives the dialog, so it is left empty for whatever runs next.
  EmptyTheClipboard();
}

}  // namespace
}  // namespace uitest
