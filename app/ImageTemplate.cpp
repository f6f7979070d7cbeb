/*
 * Keeps pictures as one byte a pixel with a table of 0xRRGGBB colours, and lets them be edited,
 * stored, copied and drawn. Edit copies an image into a dialog record held in gImages;
 * ImageDialogProc changes only that copy, and ImageDialogDone carries it back with undo or drops
 * it. Clipboard data comes in through ImagePictureFromDib or ImagePictureFromBitmap, which reduce
 * it to palette form. Write and Read share one stream layout and must change together.
 * DrawImageItem chooses between centred drawing with a see-through colour and stretching.
 */
#include "app/ImageTemplate.h"

#include <algorithm>
#include <new>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/EPanel.h"
#include "app/MainFrame.h"
#include "app/ObjectBrowser.h"
#include "app/PanelStack.h"
#include "core/GlobVars.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "platform/win/ControlDefs.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"

namespace {

// A picture larger than this is refused as if its memory could not be had.
constexpr int64_t kImageMostBytes = int64_t{64} << 20;
// Pixels of exactly this colour are replaced by the button face in BlitCentredTransparent; the
// highlighted state uses the second key instead.
constexpr uint32_t kImageKeyColour = 0xC0C0C0;
constexpr uint32_t kImageKeyColourHighlighted = 0xA0A0A4;

constexpr int16_t kImageUndoText = 55;
constexpr int32_t kImagePasteString = 60;
constexpr int32_t kImageClearString = 62;

// What the image dialog works on until it completes.
struct ImageDialogRecord {
  // Set by any edit of the name or picture and handed to PanelClose as the result, so OK without a
  // change closes like Cancel.
  int32_t changed = 0;
  // Set only when the picture was pasted or removed; a mere rename then leaves the image's picture
  // and rectangle alone.
  int32_t replaced = 0;
  bool hasPicture = false;
  ImagePicture picture;
  // Left, top, right, bottom in picture pixels, right and bottom exclusive: a pasted 20 by 10
  // picture gives 0, 0, 20, 10.
  int32_t rect[4] = {};
  std::string name;
};

// Shared by all images. A non-null dialog record means the dialog is in use, which limits it to
// one at a time; the record is owned here and freed when the dialog completes or fails to open.
struct ImageModuleState {
  uint32_t nameCounter = 0;
  KeptObject<Image> selected;
  KeptObject<Image> editing;
  ImageDialogRecord* dialog = nullptr;
  HWND window = 0;
};

ImageModuleState gImages;

// COLORREF keeps red in the low byte, the reverse of the 0xRRGGBB order used in the colour tables,
// so colours must pass through here before they reach GDI.
COLORREF ImageColourRef(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

uint32_t ImagePixelColour(const ImagePicture& p, int32_t x, int32_t y) {
  const uint8_t index = p.At(x, y);
  // An index past the end of the colour table draws black instead of reading beyond it.
  return index < p.colours.size() ? p.colours[index] : 0;
}

// Passes over bytes of the stream that cannot be kept.
void SkipImageBytes(int64_t count) {
  uint8_t scratch[4096];
  while (count > 0) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(count, sizeof scratch));
    // A failed read ends the skipping early and is not reported to the caller.
    if (ReadBytes(scratch, n) != 0) return;
    count -= n;
  }
}

void PostImageMemoryError() {
  ErrRecord record;
  record.severity = kSevError;
  record.code = kImageMemoryErrorCode;
  record.subcode = kImageMemoryErrorCode;
  ErrSet(19, &record);
}

// The default palette: the twenty colours of the window system (the key colours
// among them), the 6 by 6 by 6 colour cube and a ramp of greys.
const std::vector<uint32_t>& ImageDefaultPalette() {
  static const std::vector<uint32_t> palette = [] {
    std::vector<uint32_t> p = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080,
                               0xC0C0C0, 0xC0DCC0, 0xA6CAF0, 0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000,
                               0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    // Steps of 51 spread six levels over 0 to 255, adding 216 colours to the twenty above, 236 in
    // all.
    for (uint32_t r = 0; r < 6; ++r)
      for (uint32_t g = 0; g < 6; ++g)
        for (uint32_t b = 0; b < 6; ++b) p.push_back((r * 51) << 16 | (g * 51) << 8 | b * 51);
    // The last 20 places take greys from 12 to 240. The table must end at exactly 256 entries,
    // because ImageNearestColour returns its index in one byte.
    for (uint32_t i = 1; p.size() < 256; ++i) {
      const uint32_t v = i * 12;
      p.push_back(v << 16 | v << 8 | v);
    }
    return p;
  }();
  return palette;
}

// Linear search by squared distance in red, green and blue. The comparison is strict, so of
// equally near or duplicate colours the lowest index wins, and an exact match stops the search.
uint8_t ImageNearestColour(uint32_t rgb) {
  const std::vector<uint32_t>& palette = ImageDefaultPalette();
  size_t best = 0;
  // Above the largest possible distance, 3 * 255 * 255 = 195075, so the first entry is always
  // taken.
  int32_t bestDistance = 1 << 30;
  for (size_t i = 0; i < palette.size(); ++i) {
    const int32_t dr = static_cast<int32_t>((palette[i] >> 16) & 0xFF) - static_cast<int32_t>((rgb >> 16) & 0xFF);
    const int32_t dg = static_cast<int32_t>((palette[i] >> 8) & 0xFF) - static_cast<int32_t>((rgb >> 8) & 0xFF);
    const int32_t db = static_cast<int32_t>(palette[i] & 0xFF) - static_cast<int32_t>(rgb & 0xFF);
    const int32_t d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
      if (d == 0) break;
    }
  }
  return static_cast<uint8_t>(best);
}

// Stretched over the rectangle (right and bottom inclusive).
void DrawImagePictureStretched(HDC dc, const ImagePicture& p, const RECT& rect) {
  const int32_t rw = rect.right - rect.left + 1, rh = rect.bottom - rect.top + 1;
  if (dc == 0 || rw <= 0 || rh <= 0 || p.width <= 0 || p.height <= 0) return;
  // Each target pixel picks one source pixel by integer division: a picture 10 wide over 20
  // columns maps x = 19 to 19 * 10 / 20 = 9, so the source index stays inside the picture.
  for (int32_t y = 0; y < rh; ++y)
    for (int32_t x = 0; x < rw; ++x)
      SetPixel(dc, rect.left + x, rect.top + y, ImageColourRef(ImagePixelColour(p, x * p.width / rw, y * p.height / rh)));
}

// A picture from the clipboard: a device-independent bitmap first, else a bitmap.
bool ImagePictureFromClipboard(ImagePicture* out) {
  // Must run while the clipboard is open. The pixels are converted into the caller's own picture,
  // so nothing refers to the clipboard's memory afterwards; the bitmap is also tried when the
  // device-independent one is present but refused.
  bool made = false;
  if (IsClipboardFormatAvailable(CF_DIB)) {
    const auto handle = static_cast<MemHandle>(GetClipboardData(CF_DIB));
    const int32_t size = handle != 0 ? MemHandleSize(handle) : -1;
    if (size > 0) {
      const auto* bytes = static_cast<const uint8_t*>(MemHandleLock(handle));
      made = bytes != nullptr && ImagePictureFromDib(bytes, static_cast<size_t>(size), out);
      MemHandleUnlock(handle);
    }
  }
  if (!made && IsClipboardFormatAvailable(CF_BITMAP))
    made = ImagePictureFromBitmap(static_cast<HBITMAP>(GetClipboardData(CF_BITMAP)), out);
  return made;
}

void RepaintImageDialog(HWND dialog) {
  InvalidateRect(dialog, nullptr, TRUE);
  // The picture frame is a window of its own, so it is invalidated separately from the dialog.
  if (HWND frame = GetDlgItem(dialog, kImagePictureItem); frame != 0) InvalidateRect(frame, nullptr, TRUE);
}

void PasteImagePicture(HWND dialog, ImageDialogRecord* record) {
  ImagePicture pasted;
  bool made = false;
  if (OpenClipboard(MainFrameWindow())) {
    made = ImagePictureFromClipboard(&pasted);
    CloseClipboard();
  }
  // A failed paste only beeps; the record keeps the picture it had.
  if (!made) {
    MessageBeep(MB_OK);
    return;
  }
  record->picture = std::move(pasted);
  record->hasPicture = true;
  record->rect[0] = record->rect[1] = 0;
  record->rect[2] = record->picture.width;
  record->rect[3] = record->picture.height;
  record->changed = record->replaced = 1;
  RepaintImageDialog(dialog);
}

void ClearImagePicture(HWND dialog, ImageDialogRecord* record) {
  // Removing nothing must not mark the record as changed, else OK would store an undo step for no
  // edit.
  if (!record->hasPicture) return;
  record->picture = ImagePicture{};
  record->hasPicture = false;
  std::fill(record->rect, record->rect + 4, 0);
  record->changed = record->replaced = 1;
  RepaintImageDialog(dialog);
}

void PaintImageDialogPicture(HWND dialog, const ImageDialogRecord* record) {
  const HWND frame = GetDlgItem(dialog, kImagePictureItem);
  if (frame == 0) return;
  // Lets the frame finish its own pending painting first; done later, that would wipe out the
  // picture drawn here.
  UpdateWindow(frame);
  if (!record->hasPicture) return;
  RECT client{};
  GetClientRect(frame, &client);
  HDC dc = GetDC(frame);
  if (dc == 0) return;
  // The client rectangle excludes its right and bottom edge while the drawing routine includes
  // them, hence the minus one.
  DrawImagePictureStretched(dc, record->picture, RECT{client.left, client.top, client.right - 1, client.bottom - 1});
  ReleaseDC(frame, dc);
}

// Both the dialog's own commands and those of its system menu.
bool ImageDialogCommand(HWND dialog, ImageDialogRecord* record, WPARAM command) {
  if (command == kImagePasteCommand) {
    PasteImagePicture(dialog, record);
    return true;
  }
  if (command == kImageClearCommand) {
    ClearImagePicture(dialog, record);
    return true;
  }
  return false;
}

// Finds its record through gImages, so it takes nothing before Edit has set it or after
// ImageDialogDone has cleared it.
LRESULT ImageDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  ImageDialogRecord* record = gImages.dialog;
  if (record == nullptr) return FALSE;
  switch (message) {
    case WM_INITDIALOG: {
      SendDlgItemMessage(dialog, kImageNameItem, EM_LIMITTEXT, 32, 0);
      SetDlgItemText(dialog, kImageNameItem, record->name.c_str());
      // Setting the name above can itself send EN_CHANGE, which marks the record; clearing the
      // flag afterwards makes only the user's edits count.
      record->changed = 0;
      if (HMENU menu = GetSystemMenu(dialog, FALSE); menu != 0) {
        char paste[64] = "", clear[64] = "";
        if (UtlLoadString(kImagePasteString, paste, sizeof paste) == 0) std::snprintf(paste, sizeof paste, "Paste Picture");
        if (UtlLoadString(kImageClearString, clear, sizeof clear) == 0) std::snprintf(clear, sizeof clear, "Remove");
        AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenu(menu, MF_STRING, kImagePasteCommand, paste);
        AppendMenu(menu, MF_STRING, kImageClearCommand, clear);
      }
      return TRUE;
    }
    case WM_INITMENU: {
      // Checked each time the menu opens, since the clipboard can change while the dialog is up.
      const bool picture = IsClipboardFormatAvailable(CF_BITMAP) || IsClipboardFormatAvailable(CF_DIB);
      if (HMENU menu = GetSystemMenu(dialog, FALSE); menu != 0)
        EnableMenuItem(menu, kImagePasteCommand, MF_BYCOMMAND | (picture ? MF_ENABLED : MF_GRAYED));
      return FALSE;
    }
    case WM_PAINT:
      PaintImageDialogPicture(dialog, record);
      return FALSE;
    case WM_SYSCOMMAND:
      // FALSE leaves the system menu's other commands, such as moving and closing, to the default
      // handling.
      return ImageDialogCommand(dialog, record, wParam) ? TRUE : FALSE;
    case WM_COMMAND: {
      const int32_t control = LOWORD(wParam);
      if (HIWORD(wParam) == EN_CHANGE && control == kImageNameItem) {
        char name[kInterpNameSize] = "";
        GetDlgItemText(dialog, kImageNameItem, name, sizeof name);
        record->name = name;
        record->changed = 1;
      } else if (control == kImageOkItem) {
        PanelClose(dialog, record->changed);
      } else if (control == kImageCancelItem || control == IDCANCEL) {
        PanelClose(dialog, 0);
      } else {
        ImageDialogCommand(dialog, record, static_cast<WPARAM>(control));
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// Completes the dialog whether it was accepted or not. The changes are applied only for a nonzero
// result and while the edited image can still be had; the record is freed in either case, which
// lets Edit open the dialog again.
void ImageDialogDone(int32_t, int32_t result) {
  ImageDialogRecord* record = gImages.dialog;
  Image* image = gImages.editing.Get();
  if (record != nullptr && result != 0 && image != nullptr) {
    // The snapshot has to come before the name and picture change, or undo would bring back the
    // new state.
    image->SaveUndoSnapshot(kImageUndoText, 2);
    SetInterpName(image, record->name.c_str());
    if (record->replaced != 0) {
      // An image whose picture was replaced stops being the selected one.
      if (gImages.selected.Get() == image) gImages.selected = KeptObject<Image>();
      image->hasPicture = record->hasPicture;
      image->picture = record->hasPicture ? std::move(record->picture) : ImagePicture{};
      std::copy(record->rect, record->rect + 4, image->rect);
    }
    if (CObject* root = GetTemplate(); root != nullptr) SetTemplateDirty(root, 1);
    RefreshBrowser(0);
  }
  delete record;
  gImages.dialog = nullptr;
  gImages.editing = KeptObject<Image>();
  gImages.window = 0;
}

}  // namespace

// Converts a packed bitmap: header, colour table, then pixel rows. Sizes are checked against the
// given byte count before the table or rows are read, and the output is written only on success.
// Bitmaps of 24 and 32 bits are matched pixel by pixel to the default palette.
bool ImagePictureFromDib(const uint8_t* dib, size_t size, ImagePicture* out) {
  if (dib == nullptr || out == nullptr || size < sizeof(BITMAPINFOHEADER)) return false;
  BITMAPINFOHEADER h;
  // Copied out because the bytes need not be aligned for the header structure.
  std::memcpy(&h, dib, sizeof h);
  const int32_t bits = h.biBitCount;
  const int64_t width = h.biWidth;
  // Widened before the sign change, since the negative of the smallest 32-bit height does not fit
  // in 32 bits.
  const int64_t height = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > size || h.biCompression != 0 || width <= 0 || height <= 0 ||
      width > 0x7FFF || height > 0x7FFF || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32))
    return false;
  // A count of 0 in the header means the full table for the depth, so 4 bits give 16 colours.
  const int64_t colours = bits <= 8 ? (h.biClrUsed != 0 ? h.biClrUsed : int64_t{1} << bits) : 0;
  if (colours > 256) return false;
  // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words, so
  // 16 bytes.
  const int64_t stride = (width * bits + 31) / 32 * 4;
  const int64_t tableAt = h.biSize;
  // With a 40-byte header and 16 colours of four bytes the pixels start at 40 + 64 = 104.
  const int64_t pixelsAt = tableAt + colours * 4;
  if (pixelsAt + stride * height > static_cast<int64_t>(size) || stride * height > kImageMostBytes) return false;
  ImagePicture p;
  p.width = static_cast<int32_t>(width);
  p.height = static_cast<int32_t>(height);
  if (bits <= 8) {
    // 0 stands for a full table of 256 colours, the meaning Write and Read also give it.
    p.coloursUsed = colours == 256 ? 0 : static_cast<int32_t>(colours);
    for (int64_t i = 0; i < colours; ++i) {
      const uint8_t* q = dib + tableAt + i * 4;
      // Table entries are stored blue, green, red; they are turned into 0xRRGGBB here.
      p.colours.push_back(static_cast<uint32_t>(q[2]) << 16 | static_cast<uint32_t>(q[1]) << 8 | q[0]);
    }
  } else {
    p.coloursUsed = 0;
    p.colours = ImageDefaultPalette();
  }
  p.pixels.assign(static_cast<size_t>(p.RowBytes()) * static_cast<size_t>(p.height), 0);
  for (int32_t y = 0; y < p.height; ++y) {
    // Bottom-up unless the height is negative.
    const int64_t stored = h.biHeight < 0 ? y : p.height - 1 - y;
    const uint8_t* row = dib + pixelsAt + stored * stride;
    uint8_t* to = p.pixels.data() + static_cast<size_t>(y) * p.RowBytes();
    for (int32_t x = 0; x < p.width; ++x) {
      uint8_t index = 0;
      switch (bits) {
        // The leftmost pixel sits in the highest bit: x = 0 shifts by 7, x = 7 by 0. Four-bit rows
        // likewise keep the even pixel in the high half.
        case 1: index = (row[x / 8] >> (7 - x % 8)) & 1; break;
        case 4: index = (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0xF; break;
        case 8: index = row[x]; break;
        default: {
          const uint8_t* px = row + static_cast<size_t>(x) * (bits / 8);
          index = ImageNearestColour(static_cast<uint32_t>(px[2]) << 16 | static_cast<uint32_t>(px[1]) << 8 | px[0]);
        }
      }
      // An index beyond the table shows its first colour.
      to[x] = index < p.colours.size() ? index : 0;
    }
  }
  *out = std::move(p);
  return true;
}

// Reads the bitmap back through a memory context, one GetPixel for each pixel, and maps every
// colour to the default palette, so colours outside it are approximated.
bool ImagePictureFromBitmap(HBITMAP bitmap, ImagePicture* out) {
  BITMAP info;
  if (bitmap == 0 || out == nullptr || GetObject(bitmap, sizeof info, &info) == 0 || info.bmWidth <= 0 ||
      info.bmHeight <= 0 || info.bmWidth > 0x7FFF || info.bmHeight > 0x7FFF)
    return false;
  HDC dc = CreateCompatibleDC(0);
  if (dc == 0) return false;
  const HGDIOBJ old = SelectObject(dc, bitmap);
  ImagePicture p;
  p.width = info.bmWidth;
  p.height = info.bmHeight;
  p.colours = ImageDefaultPalette();
  p.pixels.assign(static_cast<size_t>(p.RowBytes()) * static_cast<size_t>(p.height), 0);
  for (int32_t y = 0; y < p.height; ++y)
    for (int32_t x = 0; x < p.width; ++x) {
      const COLORREF c = GetPixel(dc, x, y);
      p.pixels[static_cast<size_t>(y) * p.RowBytes() + x] =
          ImageNearestColour(static_cast<uint32_t>(GetRValue(c)) << 16 | static_cast<uint32_t>(GetGValue(c)) << 8 | GetBValue(c));
    }
  // The bitmap must be out of the context before the context is deleted; it stays the caller's.
  SelectObject(dc, old);
  DeleteDC(dc);
  *out = std::move(p);
  return true;
}

HWND GetImageDialogWindow() { return gImages.window; }

// Opens the dialog on a copy of the name, picture and rectangle and returns without waiting for
// the edit to be applied; ImageDialogDone does that. A second call while a record exists only
// beeps.
void Image::Edit() {
  if (gImages.dialog != nullptr) {
    MessageBeep(MB_OK);
    return;
  }
  auto* record = new (std::nothrow) ImageDialogRecord;
  if (record == nullptr) {
    MessageBeep(MB_OK);
    return;
  }
  char name[kInterpNameSize] = "";
  GetInterpName(this, name);
  record->name = name;
  record->hasPicture = hasPicture;
  if (hasPicture) record->picture = picture;
  std::copy(rect, rect + 4, record->rect);
  // Set before PanelOpen because the dialog procedure ignores messages, WM_INITDIALOG among them,
  // as long as there is no record.
  gImages.dialog = record;
  gImages.editing = KeptObject<Image>(this);
  gImages.window = PanelOpen("DLGIMG", ImageDialogProc, 0, ImageDialogDone);
  if (gImages.window == 0) {
    // Freed through gImages and not the local pointer: if ImageDialogDone has already run, this is
    // null and the delete does nothing.
    delete gImages.dialog;
    gImages.dialog = nullptr;
    gImages.editing = KeptObject<Image>();
    MessageBeep(MB_OK);
  }
}

// Bytes of a stored row: the width rounded up to four, plus four more. A width of 5 gives 8 + 4 =
// 12, a width of 8 also gives 12.
int32_t ImageRowLength(int32_t width) { return (width + 3) / 4 * 4 + 4; }

TypeTag Image::GetTag() const { return kTagImage; }

void Image::Init() {
  InitTemplateLink(this, nullptr);
  char name[kLinkNameSize];
  MakeDefaultInterpName(name);
  SetInterpName(this, name);
  std::fill(rect, rect + 4, 0);
  hasPicture = false;
  picture = ImagePicture{};
}

void Image::Delete() {
  // The selection must let go of the image before the base class disposes of it.
  if (gImages.selected.Get() == this) gImages.selected = KeptObject<Image>();
  picture = ImagePicture{};
  hasPicture = false;
  LnkTmplt::Delete();
}

CObject* Image::Clone() const {
  Image* copy = CloneLinkAs(*this);
  if (copy == nullptr || !hasPicture) return copy;
  // Cut to the rectangle.
  const int32_t w = std::clamp(rect[2] - rect[0], 0, picture.width);
  const int32_t h = std::clamp(rect[3] - rect[1], 0, picture.height);
  const int32_t x0 = std::clamp(rect[0], 0, picture.width - w);
  const int32_t y0 = std::clamp(rect[1], 0, picture.height - h);
  ImagePicture cut;
  cut.width = w;
  cut.height = h;
  cut.coloursUsed = picture.coloursUsed;
  cut.colours = picture.colours;
  cut.pixels.assign(static_cast<size_t>(cut.RowBytes()) * h, 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) cut.pixels[static_cast<size_t>(y) * cut.RowBytes() + x] = picture.At(x0 + x, y0 + y);
  copy->picture = cut;
  // An empty rectangle leaves the copy without a picture.
  copy->hasPicture = w > 0 && h > 0;
  return copy;
}

// Stores name, freeze count, bounds, the three sizes and the pixel byte count, then colours and
// rows. An image without a picture ends after a byte count of 0, which Read takes as its sign to
// stop. Answers 1 as soon as a write fails.
int32_t Image::Write(int32_t) {
  if (WriteInterpName() != 0) return 1;
  const int32_t frozen = freezeCount;
  // The stream order is top, left, bottom, right, unlike the rect field; Read swaps them back.
  const int16_t bounds[4] = {static_cast<int16_t>(rect[1]), static_cast<int16_t>(rect[0]),
                             static_cast<int16_t>(rect[3]), static_cast<int16_t>(rect[2])};
  if (WriteLongs(&frozen, 1) != 0 || WriteShorts(bounds, 4) != 0) return 1;
  const bool with = hasPicture && picture.width > 0 && picture.height > 0;
  const int32_t rowLength = with ? ImageRowLength(picture.width) : 0;
  // The full table is written as 256, because 0 in the stream means no colours.
  const int32_t count = with ? (picture.coloursUsed == 0 ? 256 : picture.coloursUsed) : 0;
  const int32_t size = with ? picture.height * rowLength : 0;
  const int16_t sizes[3] = {static_cast<int16_t>(rowLength), 0, static_cast<int16_t>(count)};
  if (WriteShorts(sizes, 3) != 0 || WriteLongs(&size, 1) != 0) return 1;
  if (!with) return 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t c = static_cast<size_t>(i) < picture.colours.size() ? picture.colours[static_cast<size_t>(i)] : 0;
    // Multiplying by 257 repeats the byte in both halves of the short, 0xC0 becoming 0xC0C0, so
    // Read recovers it from the high half.
    const int16_t entry[4] = {0, static_cast<int16_t>(((c >> 16) & 0xFF) * 257),
                              static_cast<int16_t>(((c >> 8) & 0xFF) * 257), static_cast<int16_t>((c & 0xFF) * 257)};
    if (WriteShorts(entry, 4) != 0) return 1;
  }
  std::vector<uint8_t> row(static_cast<size_t>(rowLength), 0);
  for (int32_t y = 0; y < picture.height; ++y) {
    // Clears the padding, so the bytes after the picture's width are stored as zeros.
    std::fill(row.begin(), row.end(), 0);
    std::memcpy(row.data(), picture.pixels.data() + static_cast<size_t>(y) * picture.RowBytes(),
                static_cast<size_t>(picture.width));
    if (WriteBytes(row.data(), rowLength) != 0) return 1;
  }
  return 0;
}

int32_t Image::Read(int32_t) {
  int32_t frozen = 0;
  int16_t bounds[4] = {};
  int16_t sizes[3] = {};
  int32_t size = 0;
  if (ReadInterpName() != 0 || ReadLongs(&frozen, 1) != 0 || ReadShorts(bounds, 4) != 0 || ReadShorts(sizes, 3) != 0 ||
      ReadLongs(&size, 1) != 0 || ErrGet(kErrStreamIO) != 0)
    return 1;
  if (size < 1) return 0;
  const int32_t rowLength = sizes[0];
  const int32_t count = sizes[2] < 1 ? 0 : sizes[2];
  const int32_t left = bounds[1], top = bounds[0], right = bounds[3], bottom = bounds[2];
  // The picture's size is not stored by itself; it follows from the bounds.
  const int32_t width = right - left, height = bottom - top;
  // The pixels must cover the rectangle's rows at the stored row length; anything
  // else cannot be kept and is passed over like a picture without memory.
  const bool sound = width > 0 && height > 0 && rowLength > 0 && count <= 256 && size <= kImageMostBytes &&
                     static_cast<int64_t>(height) * rowLength <= size;
  if (!sound) {
    // Passes over the pixels and eight bytes for each colour, four shorts, so the stream stands
    // behind the picture and reading can go on with a result of 0.
    SkipImageBytes(static_cast<int64_t>(size) + static_cast<int64_t>(count) * 8);
    PostImageMemoryError();
    return 0;
  }
  // Built apart from the image: a read that fails below leaves its picture, rectangle and freeze
  // count as they were.
  ImagePicture read;
  read.width = width;
  read.height = height;
  read.coloursUsed = count == 256 ? 0 : count;
  read.colours.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    int16_t entry[4] = {};
    if (ReadShorts(entry, 4) != 0) return 1;
    const auto high = [](int16_t v) { return static_cast<uint32_t>((static_cast<uint16_t>(v) >> 8) & 0xFF); };
    read.colours[static_cast<size_t>(i)] = high(entry[1]) << 16 | high(entry[2]) << 8 | high(entry[3]);
  }
  std::vector<uint8_t> stored(static_cast<size_t>(size));
  if (ReadBytes(stored.data(), size) != 0 || ErrGet(kErrStreamIO) != 0) return 1;
  read.pixels.assign(static_cast<size_t>(read.RowBytes()) * height, 0);
  // The stored rows and those in memory can differ in length; the shorter one bounds the copy so
  // that neither is overrun.
  const int32_t copy = std::min(rowLength, read.RowBytes());
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(read.pixels.data() + static_cast<size_t>(y) * read.RowBytes(),
                stored.data() + static_cast<size_t>(y) * rowLength, static_cast<size_t>(copy));
  picture = std::move(read);
  hasPicture = true;
  rect[0] = left;
  rect[1] = top;
  rect[2] = right;
  rect[3] = bottom;
  freezeCount = static_cast<int16_t>(frozen);
  return 0;
}

void Image::Activate() {
  // Remembers the image for GetSelectedImage until another is activated, this one is deleted or
  // its picture is replaced in the dialog.
  gImages.selected = KeptObject<Image>(this);
  LnkTmplt::Activate();
}

void Image::MakeDefaultInterpName(char* buffer) {
  char stem[kLinkNameSize] = "";
  if (UtlLoadString(kImageNameStringId, stem, 20) == 0) std::snprintf(stem, sizeof stem, "%s", "Image");
  // The counter rises before use and is shared by all images, so with the fallback stem the first
  // name is "Image1".
  std::snprintf(buffer, kLinkNameSize, "%s%u", stem, ++gImages.nameCounter);
}

CObject* NewImage() { return CObject::New<Image>(); }

// The tag is compared before the cast, so an object of another class, or null, gives null.
Image* AsImage(CObject* object) {
  return object != nullptr && object->GetTag() == kTagImage ? static_cast<Image*>(object) : nullptr;
}

Image* GetSelectedImage() { return gImages.selected.Get(); }

// Copies the picture and resets the rectangle to cover all of it. Null or an empty picture removes
// what the image had.
void SetImagePicture(Image* image, const ImagePicture* picture) {
  if (image == nullptr) return;
  image->hasPicture = picture != nullptr && picture->width > 0 && picture->height > 0;
  image->picture = image->hasPicture ? *picture : ImagePicture{};
  image->rect[0] = image->rect[1] = 0;
  image->rect[2] = image->hasPicture ? picture->width : 0;
  image->rect[3] = image->hasPicture ? picture->height : 0;
}

// Works out each axis by itself. In a rectangle 100 wide starting at 0, a picture 32 wide lands at
// (100 - 32) / 2 = 34 with source 0, while one 120 wide lands at 0 and starts at source column
// (120 - 100) / 2 = 10.
CentredBlit CentreImageInRect(int32_t width, int32_t height, const RECT& rect) {
  const int32_t rw = rect.right - rect.left + 1;
  const int32_t rh = rect.bottom - rect.top + 1;
  CentredBlit b{};
  if (rw < width) {
    b.srcX = (width - rw) / 2;
    b.dstX = rect.left;
  } else {
    b.srcX = 0;
    b.dstX = rect.left + (rw - width) / 2;
  }
  if (rh < height) {
    b.srcY = (height - rh) / 2;
    b.dstY = rect.top;
  } else {
    b.srcY = 0;
    b.dstY = rect.top + (rh - height) / 2;
  }
  return b;
}

void BlitCentredTransparent(HDC dc, const ImagePicture& picture, const RECT& rect, int32_t highlighted) {
  if (dc == 0 || picture.width <= 0 || picture.height <= 0) return;
  const CentredBlit b = CentreImageInRect(picture.width, picture.height, rect);
  // Key and background change together with the highlighted state, so a picture shows the wrong
  // pixels as background if only one is altered.
  const uint32_t key = highlighted != 0 ? kImageKeyColourHighlighted : kImageKeyColour;
  const COLORREF face = GetSysColor(highlighted != 0 ? COLOR_BTNHIGHLIGHT : COLOR_BTNFACE);
  // The whole W by H buffer lands at the destination point; outside the picture and
  // at the key colour the background shows.
  for (int32_t y = 0; y < picture.height; ++y) {
    for (int32_t x = 0; x < picture.width; ++x) {
      const int32_t sx = b.srcX + x, sy = b.srcY + y;
      COLORREF out = face;
      if (sx < picture.width && sy < picture.height) {
        const uint32_t c = ImagePixelColour(picture, sx, sy);
        if (c != key) out = ImageColourRef(c);
      }
      SetPixel(dc, b.dstX + x, b.dstY + y, out);
    }
  }
}

void DrawImageItem(const Image* image, HDC dc, const RECT& rect, int32_t highlighted) {
  if (image == nullptr || !image->hasPicture || dc == 0) return;
  const ImagePicture& p = image->picture;
  // The new interface look keeps the picture's size and applies the key colour; the other look
  // stretches it over the whole rectangle with every colour drawn.
  if (IsNewWinUI() != 0) {
    BlitCentredTransparent(dc, p, rect, highlighted);
    return;
  }
  DrawImagePictureStretched(dc, p, rect);
}
