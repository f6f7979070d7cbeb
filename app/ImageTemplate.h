#pragma once
// Image templates: pictures kept in the user-interface description, stored as 8-bit
// indexed pixel maps with their colour tables, drawn into panes and tool buttons.
// The picture is kept as a device-independent bitmap of 8 bits per pixel (rows top to
// bottom, each padded to 4 bytes).

#include <cstdint>
#include <vector>

#include "core/LnkTmplt.h"
#include "platform/win/GdiDefs.h"
#include "platform/win/WinDefs.h"

inline constexpr TypeTag kTagImage = MakeTag("IMAG");
// Resource string: the stem of a new image's name.
inline constexpr int32_t kImageNameStringId = 41;
// The error of a picture whose memory cannot be had: class 19 {2, 7, 7}.
inline constexpr int32_t kImageMemoryErrorCode = 7;

struct ImagePicture {
  int32_t width = 0;
  int32_t height = 0;
  // As a bitmap header has it: 0 stands for 256.
  int32_t coloursUsed = 0;
  std::vector<uint32_t> colours;  // 0x00RRGGBB
  std::vector<uint8_t> pixels;    // rows top to bottom, RowBytes() each
  int32_t RowBytes() const { return (width + 3) / 4 * 4; }
  uint8_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * RowBytes() + x]; }
};

class Image : public LnkTmplt {
 public:
  TypeTag GetTag() const override;
  void Init() override;
  // No longer the selected image; the picture goes with it.
  void Delete() override;
  // The copy keeps its own picture, cut to the image's rectangle.
  CObject* Clone() const override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  // The image dialog ("DLGIMG") of UI-edit mode: the name, and a picture pasted from
  // the clipboard or removed; a beep when it cannot open.
  void Edit() override;
  void Activate() override;
  void MakeDefaultInterpName(char* buffer) override;

  int32_t rect[4] = {};  // left, top, right, bottom: 0, 0, width, height of the picture
  bool hasPicture = false;
  ImagePicture picture;
};

CObject* NewImage();
Image* AsImage(CObject* object);
Image* GetSelectedImage();
// The stored row length of a picture `width` wide: rounded up to 4 bytes, plus 4.
int32_t ImageRowLength(int32_t width);
// Gives the image a picture (or none with null): its rectangle becomes 0, 0, width,
// height.
void SetImagePicture(Image* image, const ImagePicture* picture);

// Where a centred drawing of a W by H picture into the rectangle (right and bottom
// inclusive) takes its source and puts it.
struct CentredBlit {
  int32_t srcX, srcY, dstX, dstY;
};
CentredBlit CentreImageInRect(int32_t width, int32_t height, const RECT& rect);
// Draws the picture centred, its key colour (192, 192, 192; 160, 160, 164 when
// highlighted) showing the button face (the highlight colour when highlighted).
void BlitCentredTransparent(HDC dc, const ImagePicture& picture, const RECT& rect, int32_t highlighted);
// The image into the rectangle: centred and transparent with the new window look,
// else stretched over it; nothing without a picture.
void DrawImageItem(const Image* image, HDC dc, const RECT& rect, int32_t highlighted);

// The image dialog's items and the commands its system menu gains.
inline constexpr int32_t kImagePictureItem = 520;
inline constexpr int32_t kImageNameItem = 521;
inline constexpr int32_t kImageOkItem = 522;
inline constexpr int32_t kImageCancelItem = 523;
inline constexpr UINT kImagePasteCommand = 47;
inline constexpr UINT kImageClearCommand = 48;
// The window of the open image dialog, 0 when none is open.
HWND GetImageDialogWindow();

// A device-independent bitmap (header, colour table, rows bottom-up unless the
// height is negative) as an 8-bit picture: 1, 4 and 8 bits per pixel keep their
// colour table, 24 and 32 bits take the nearest colours of the default palette
// (with the key colours exactly). False for a block that does not hold what its
// header says.
bool ImagePictureFromDib(const uint8_t* dib, size_t size, ImagePicture* out);
// A bitmap of the window system, read pixel by pixel into the default palette.
bool ImagePictureFromBitmap(HBITMAP bitmap, ImagePicture* out);
