// Fonts through FreeType: logical fonts realised on the DejaVu faces (or on font
// files the program adds), text out, draw text, extents, metrics, the family
// enumeration and glyph outlines in the platform's native form.
//
// The faces are looked up at run time in the folder of the Debian package
// fonts-dejavu-core (ZENTORA_FONT_DIR overrides it). Glyphs are drawn without
// smoothing, as the platform's proof-quality screen text is, so pictures stay
// exact and raster operations stay meaningful.

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/korvath/Errors.h"
#include "platform/win/GdiState.h"
#include "platform/win/Win.h"
#include "platform/win/WinState.h"

using namespace gdi;

namespace {

// Posted through win::Fail when Realise cannot open a face and when AddFontResource gets no named
// face out of a file.
constexpr DWORD kErrorFileNotFound = 2;

// Bounds that keep a broken or hostile font file from driving memory: the em square
// in pixels (a face whose ascent and descent are tiny asks for enormous ones), the
// side of one glyph's bitmap, the bytes of all kept glyph bitmaps and the count of
// realised fonts.
constexpr int32_t kMaxEm = 2048;
// 16 << 20 is 16,777,216 bytes, summed over all realised fonts. GlyphOf empties every glyph map
// when the next glyph would pass it; there is no oldest-first order.
constexpr int64_t kMaxGlyphCacheBytes = 16 << 20;
// With 64 entries present, Realise clears the whole cache before it adds another, which ends the
// life of every Realised pointer handed out before.
constexpr size_t kMaxRealisedFonts = 64;

// One selectable name with its files. An empty `bold` makes Realise use the regular file for bold
// requests too. `raster` decides the font type that EnumOne reports, and `addedFrom` is what
// RemoveFontResource matches.
struct Family {
  std::string name;
  std::string regular;
  std::string bold;
  bool mono = false;
  BYTE family = FF_SWISS;
  bool raster = false;
  std::string addedFrom;  // AddFontResource file, empty for the built-in faces
};

// A copy of its own, because FreeType reuses the face's glyph slot at the next load. `left` and
// `top` place the bitmap from the pen and the baseline, `top` counting upward. A character that
// fails to load keeps the zeros: no ink and no advance.
struct Glyph {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t rows = 0;
  int32_t pitch = 0;  // bytes per row of `bits`
  int32_t advance = 0;
  std::vector<uint8_t> bits;  // one bit per pixel, the leftmost in the high bit, 1 for ink
  // No range check: x must lie in 0 ... width-1 and y in 0 ... rows-1, as the loops in DrawRun
  // ensure. For x = 10 it reads byte 1 of the row and shifts right by 5.
  bool Ink(int32_t x, int32_t y) const {
    return (bits[static_cast<size_t>(y) * pitch + static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1;
  }
};
using GlyphRef = std::shared_ptr<const Glyph>;

// One face at one size and style, with its metrics worked out and its glyphs kept. It owns the
// FT_Face, so it has to be destroyed before the library is. The cache in Fonts owns the object;
// callers borrow the pointer.
struct Realised {
  FT_Face face = nullptr;
  std::string family;
  int32_t em = 0;
  TEXTMETRIC tm;
  bool underline = false;
  bool strike = false;
  // Keyed by the Windows-1252 byte, not by the Unicode value the byte maps to.
  std::map<uint32_t, GlyphRef> glyphs;
  ~Realised() {
    if (face) FT_Done_Face(face);
  }
};

struct Fonts {
  FT_Library lib = nullptr;
  bool warned = false;
  std::vector<Family> added;
  std::map<std::string, std::unique_ptr<Realised>> cache;  // key: file, size, style
  int64_t glyphBytes = 0;                                   // bitmaps kept by every realised font
  // The order matters: FT_Done_FreeType also destroys the faces opened from the library, so the
  // Realised objects must release theirs first or they would release them a second time.
  ~Fonts() {
    cache.clear();
    if (lib) FT_Done_FreeType(lib);
  }
};

// If FT_Init_FreeType fails, `lib` stays null and the next call tries again. Code that opens a
// face therefore checks `lib` first.
Fonts& F() {
  static Fonts fonts;
  if (!fonts.lib) FT_Init_FreeType(&fonts.lib);
  return fonts;
}

// A variable that is set but empty counts as unset. The result ends in a slash, so file names can
// be appended directly: "/opt/fonts" becomes "/opt/fonts/".
std::string FontDir() {
  const char* env = std::getenv("ZENTORA_FONT_DIR");
  std::string dir = env && *env ? env : "/usr/share/fonts/truetype/dejavu";
  if (dir.back() != '/') dir += '/';
  return dir;
}

// The order is a contract: Choose and GdiFontFile pick by position, 0 for sans, 1 for mono, 2 for
// serif. Whether the files exist is not tested here; Realise finds that out when it opens one.
std::vector<Family> BuiltIn() {
  const std::string d = FontDir();
  return {
      Family{"DejaVu Sans", d + "DejaVuSans.ttf", d + "DejaVuSans-Bold.ttf", false, FF_SWISS, false, {}},
      Family{"DejaVu Sans Mono", d + "DejaVuSansMono.ttf", d + "DejaVuSansMono-Bold.ttf", true, FF_MODERN, false, {}},
      Family{"DejaVu Serif", d + "DejaVuSerif.ttf", d + "DejaVuSerif-Bold.ttf", false, FF_ROMAN, false, {}}};
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// bytes above 0x7F would be where char is signed.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The scalable TrueType families the system has, found through fontconfig once per
// run: the regular and the bold face of each, after the built-in families.
const std::vector<Family>& SystemFamilies() {
  // The list is built at the first call and then kept, so a font installed while the program runs
  // does not show up through this path. Without a fontconfig configuration the list is empty and
  // the built-in families remain.
  static const std::vector<Family> families = [] {
    std::vector<Family> out;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return out;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("TrueType"));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_WEIGHT, FC_SLANT, FC_SPACING, nullptr);
    FcFontSet* set = pattern && objects ? FcFontList(config, pattern, objects) : nullptr;
    std::map<std::string, Family> byName;
    for (int i = 0; set && i < set->nfont; ++i) {
      FcChar8* family = nullptr;
      FcChar8* file = nullptr;
      // These defaults stand when the pattern does not carry the property.
      int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN, spacing = FC_PROPORTIONAL;
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch ||
          FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
        continue;
      FcPatternGetInteger(set->fonts[i], FC_WEIGHT, 0, &weight);
      FcPatternGetInteger(set->fonts[i], FC_SLANT, 0, &slant);
      FcPatternGetInteger(set->fonts[i], FC_SPACING, 0, &spacing);
      const std::string name = reinterpret_cast<const char*>(family);
      // LF_FACESIZE counts the terminator, so a longer name could not be asked for through a
      // LOGFONT. Slanted faces are left out; Realise makes italics by shearing the upright face.
      if (name.empty() || name.size() >= LF_FACESIZE || slant != FC_SLANT_ROMAN) continue;
      Family& f = byName[name];
      f.name = name;
      f.mono = spacing == FC_MONO;
      f.family = f.mono ? FF_MODERN : FF_SWISS;
      // A face of exactly regular weight wins in whatever order fontconfig lists them. A face of
      // another weight below bold fills the place only while it is empty: a medium face seen first
      // is replaced by the regular one, and one seen later is ignored. Weights above bold are not
      // used.
      if (weight == FC_WEIGHT_REGULAR || (f.regular.empty() && weight < FC_WEIGHT_BOLD))
        f.regular = reinterpret_cast<const char*>(file);
      else if (weight == FC_WEIGHT_BOLD)
        f.bold = reinterpret_cast<const char*>(file);
    }
    // The family and file strings belong to `set`. `byName` holds std::string copies, so it
    // outlives these calls.
    if (set) FcFontSetDestroy(set);
    if (objects) FcObjectSetDestroy(objects);
    if (pattern) FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    const std::vector<Family> builtIn = BuiltIn();
    for (auto& [familyName, f] : byName) {
      if (f.regular.empty()) continue;
      const std::string lowered = Lower(familyName);
      // Compared without case, so a system-wide copy of a built-in family is not listed twice.
      const bool known = std::any_of(builtIn.begin(), builtIn.end(),
                                      [&](const Family& b) { return Lower(b.name) == lowered; });
      if (!known) out.push_back(f);
    }
    return out;
  }();
  return families;
}

// Built-in families come first, which keeps positions 0 to 2 valid for Choose; files the program
// added come last. As Choose takes the first match, an added family with the name of an earlier
// one is not reached by name. The list is a copy the caller may keep.
std::vector<Family> AllFamilies() {
  std::vector<Family> all = BuiltIn();
  all.insert(all.end(), SystemFamilies().begin(), SystemFamilies().end());
  all.insert(all.end(), F().added.begin(), F().added.end());
  return all;
}

// The faces of the platform the program names, on the families this machine has.
Family Choose(const LOGFONT& lf) {
  // strnlen bounds the read, since a full lfFaceName need not hold a terminator.
  std::string face(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
  const std::string key = Lower(face);
  std::vector<Family> all = AllFamilies();
  for (const Family& f : all)
    if (Lower(f.name) == key) return f;
  // Reached when no family of that name is present: with "Courier New" installed the loop above
  // has already returned it, otherwise the built-in mono family stands in.
  static const char* const kMono[] = {"courier new", "courier", "fixedsys", "terminal", "lucida console"};
  static const char* const kSerif[] = {"times new roman", "times", "ms serif", "georgia"};
  for (const char* m : kMono)
    if (key == m) return all[1];
  for (const char* s : kSerif)
    if (key == s) return all[2];
  // The pitch (low two bits) and family (high four bits) count only for an empty name. An unknown
  // name gets the sans family even if it asks for fixed pitch, and among these hints fixed pitch
  // goes before roman.
  if (key.empty()) {
    if ((lf.lfPitchAndFamily & 0x3) == FIXED_PITCH || (lf.lfPitchAndFamily & 0xF0) == FF_MODERN) return all[1];
    if ((lf.lfPitchAndFamily & 0xF0) == FF_ROMAN) return all[2];
  }
  return all[0];
}

// Outside that row a byte equals its code point and passes through. Positions of the row without a
// character of their own, such as 0x81, map to themselves.
uint32_t Unicode(uint8_t c) {
  // Texts are Windows-1252; its 0x80 ... 0x9F row differs from Latin-1.
  static const uint16_t k80[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  return c >= 0x80 && c < 0xA0 ? k80[c - 0x80] : c;
}

// Converts font units to pixels at `em` pixels per `upem` units, rounded up or down. With 1901
// units, em 16 and upem 2048 the value is 14.85, so 15 or 14. The 1e-9 keeps a floating-point
// error from pushing an exact whole number to its neighbour.
int32_t Scaled(int32_t units, int32_t em, int32_t upem, bool up) {
  const double v = static_cast<double>(units) * em / std::max(1, upem);
  return static_cast<int32_t>(up ? std::ceil(v - 1e-9) : std::floor(v + 1e-9));
}

// Forgets every kept glyph; callers hold their glyphs by reference count.
void DropGlyphs() {
  Fonts& fs = F();
  // The Realised objects stay, so a caller halfway through a run still has a valid pointer. The
  // byte count must drop to zero together with the maps.
  for (auto& [key, font] : fs.cache) font->glyphs.clear();
  fs.glyphBytes = 0;
}

// A failed allocation fails the call that needed it, with the memory error posted,
// and lets go of the caches.
void OutOfMemory() {
  Fonts& fs = F();
  // This destroys every Realised, which is possible because Guarded calls it after the body has
  // unwound and its borrowed pointers are gone. The list of added families is kept.
  fs.cache.clear();
  fs.glyphBytes = 0;
  win::Fail(ERROR_NOT_ENOUGH_MEMORY);
  ErrRecord record{kSevFatal, kMemErrOutOfMemory, kMemErrOutOfMemory, 0, nullptr, 0};
  ErrSet(kErrMemory, &record);
}

// Runs `body` and turns std::bad_alloc into the call's own failure value; other exceptions pass
// through. The functions named ...Unguarded are reached through it, so they can use strings and
// vectors without handling a failed allocation themselves.
template <typename Result, typename Body>
Result Guarded(Result failed, Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    OutOfMemory();
    return failed;
  }
}

// Finds or builds the font selected into `dc`. Null means the file could not be opened, with the
// error posted. A handle that names no font object leaves the default LOGFONT in force. The cache
// owns the result, and a later Realise may clear it, so callers must not keep the pointer.
Realised* Realise(const DC& dc) {
  LOGFONT lf;
  auto it = G().objects.find(dc.font);
  if (it != G().objects.end() && it->second.kind == Kind::kFont) lf = it->second.font;
  const Family fam = Choose(lf);
  const bool bold = lf.lfWeight >= 600;
  const std::string& file = bold && !fam.bold.empty() ? fam.bold : fam.regular;
  // Any height a record holds is brought into range before it is used.
  const LONG asked = std::clamp<LONG>(lf.lfHeight, -100000, 100000);
  // Height 0 asks for the default of 16 pixels, which is not scaled by the mapping mode. The sign
  // is dropped here and lives on in `cellHeight`.
  const int64_t scaled = asked ? std::abs(static_cast<int64_t>(ScaleY(dc, asked))) : 16;
  const int32_t h = static_cast<int32_t>(std::clamp<int64_t>(scaled, 1, 2048));
  // By the platform's rule a positive height is the whole cell, ascent plus descent, and a
  // negative one is the em square.
  const bool cellHeight = lf.lfHeight >= 0;
  // The key needs whatever changes the result, not just the file: 16 and -16 give "16c" and "16e",
  // and "b" is there because tmWeight differs even when regular and bold share one file.
  const std::string key = file + "|" + std::to_string(h) + (cellHeight ? "c" : "e") + (lf.lfItalic ? "i" : "") +
                          (lf.lfUnderline ? "u" : "") + (lf.lfStrikeOut ? "s" : "") + (bold ? "b" : "");
  Fonts& fs = F();
  if (auto c = fs.cache.find(key); c != fs.cache.end()) return c->second.get();
  // Every call realises one font and uses it before the next, so the cache may go.
  if (fs.cache.size() >= kMaxRealisedFonts) {
    fs.cache.clear();
    fs.glyphBytes = 0;
  }
  auto r = std::make_unique<Realised>();
  if (!fs.lib || FT_New_Face(fs.lib, file.c_str(), 0, &r->face) != 0) {
    // Leaves ~Realised nothing to release. The failure is not cached, so the next call tries the
    // file again, but the message is printed once.
    r->face = nullptr;
    if (!fs.warned) {
      std::fprintf(stderr, "Zentora: font file \"%s\" is missing (the package fonts-dejavu-core provides it)\n",
                   file.c_str());
      fs.warned = true;
    }
    win::Fail(kErrorFileNotFound);
    return nullptr;
  }
  FT_Face face = r->face;
  int32_t upem = face->units_per_EM ? face->units_per_EM : 1;
  int32_t asc = face->ascender;
  int32_t desc = -face->descender;
  int32_t avg = 0;
  // The OS/2 table's Windows ascent and descent replace the general ones, as the platform measures
  // its text cell by them. Without the table `avg` stays 0 and the average width below falls back
  // to half the em.
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
    asc = os2->usWinAscent;
    desc = os2->usWinDescent;
    avg = os2->xAvgCharWidth;
  }
  int32_t em = h;
  if (FT_IS_SCALABLE(face)) {
    if (cellHeight) {
      // Finds the em whose cell comes to about h pixels. With h = 16, upem 2048 and 1901 + 483
      // units of ascent and descent it is 16 * 2048 / 2384 = 13.7, so an em of 14. The clamp
      // matters when the two are tiny, as the quotient then grows huge.
      const double cellEm = static_cast<double>(h) * upem / std::max(1, asc + desc);
      em = static_cast<int32_t>(std::clamp(std::round(cellEm), 1.0, static_cast<double>(kMaxEm)));
    }
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(em));
  } else if (face->num_fixed_sizes > 0) {
    // A bitmap face is used at its first stored size, whatever height was asked. Ascent and
    // descent come in 1/64 pixel and are shifted to whole pixels; setting `upem` equal to `em`
    // makes Scaled leave them unchanged.
    FT_Select_Size(face, 0);
    em = std::clamp<int32_t>(face->available_sizes[0].height, 1, kMaxEm);
    upem = em;
    asc = std::clamp(static_cast<int32_t>(face->size->metrics.ascender >> 6), -kMaxEm, kMaxEm);
    desc = std::clamp(static_cast<int32_t>(-face->size->metrics.descender >> 6), -kMaxEm, kMaxEm);
  }
  if (lf.lfItalic) {
    // The shear is 0x366A / 0x10000 = 0.2126 of the height. FreeType keeps the transform on the
    // face and applies it at later loads. Since each Realised opens its own face and the key
    // carries "i", upright text is not slanted by it.
    FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};  // about 12 degrees
    FT_Set_Transform(face, &shear, nullptr);
  }
  r->em = em;
  r->family = fam.name;
  r->underline = lf.lfUnderline != 0;
  r->strike = lf.lfStrikeOut != 0;
  TEXTMETRIC& tm = r->tm;
  // Each part rounds up separately, so the sum can pass the requested cell: with em 14 and upem
  // 2048, 1901 units give 13 and 483 give 4, a height of 17 for a request of 16. Layout has to use
  // tmHeight, not lfHeight.
  tm.tmAscent = Scaled(asc, em, upem, true);
  tm.tmDescent = Scaled(desc, em, upem, true);
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  tm.tmInternalLeading = std::max(0, tm.tmHeight - em);
  // The descender is negative, so the inner difference is the full span from top to bottom and the
  // gap is what the line height adds to it. A negative gap becomes 0.
  const int32_t gap = face->height - (face->ascender - face->descender);
  tm.tmExternalLeading = std::max(0, Scaled(gap, em, upem, false));
  tm.tmAveCharWidth = avg ? std::max(1, Scaled(avg, em, upem, false)) : std::max(1, em / 2);
  tm.tmMaxCharWidth = std::max(1, Scaled(face->max_advance_width, em, upem, true));
  tm.tmWeight = bold ? FW_BOLD : FW_NORMAL;
  tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFF;
  tm.tmDefaultChar = 0x1F;
  tm.tmBreakChar = 0x20;
  tm.tmItalic = lf.lfItalic ? 1 : 0;
  tm.tmUnderlined = lf.lfUnderline ? 1 : 0;
  tm.tmStruckOut = lf.lfStrikeOut ? 1 : 0;
  // On this platform a set TMPF_FIXED_PITCH bit means variable pitch, contrary to its name, hence
  // the 0 for mono families.
  tm.tmPitchAndFamily = static_cast<BYTE>(fam.family | (fam.mono ? 0 : TMPF_FIXED_PITCH) |
                                          (FT_IS_SCALABLE(face) ? (TMPF_TRUETYPE | TMPF_VECTOR) : 0));
  tm.tmCharSet = ANSI_CHARSET;
  Realised* out = r.get();
  fs.cache[key] = std::move(r);
  return out;
}

// The glyph of a character, rendered once and kept while the cache has room. A glyph
// whose bitmap would be far larger than its em square draws no ink.
GlyphRef GlyphOf(Realised& f, uint8_t c) {
  auto it = f.glyphs.find(c);
  if (it != f.glyphs.end()) return it->second;
  auto g = std::make_shared<Glyph>();
  // In pixels: an em of 16 allows 4 * 16 + 64 = 128 for each side and for the advance.
  const int64_t limit = 4 * static_cast<int64_t>(f.em) + 64;
  if (FT_Load_Char(f.face, Unicode(c), FT_LOAD_TARGET_MONO) == 0) {
    const FT_GlyphSlot s = f.face->glyph;
    // The advance comes in 1/64 pixel; adding 32 before the shift rounds to the nearest pixel, so
    // 600 (9.375) gives 9.
    g->advance = static_cast<int32_t>(std::clamp<FT_Pos>((s->advance.x + 32) >> 6, -limit, limit));
    bool fits = true;
    if (s->format == FT_GLYPH_FORMAT_OUTLINE) {
      // The outline is measured before FT_Render_Glyph, because rendering is what allocates the
      // bitmap. An outline that does not fit keeps its advance, so the text after it stays in
      // place.
      FT_BBox box;
      FT_Outline_Get_CBox(&s->outline, &box);
      fits = (box.xMax - box.xMin) / 64 <= limit && (box.yMax - box.yMin) / 64 <= limit;
    }
    if (fits && FT_Render_Glyph(s, FT_RENDER_MODE_MONO) == 0 && s->bitmap.width <= limit &&
        s->bitmap.rows <= limit &&
        (s->bitmap.pixel_mode == FT_PIXEL_MODE_MONO || s->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)) {
      g->left = std::clamp<FT_Int>(s->bitmap_left, -kMaxEm * 8, kMaxEm * 8);
      g->top = std::clamp<FT_Int>(s->bitmap_top, -kMaxEm * 8, kMaxEm * 8);
      g->width = static_cast<int32_t>(s->bitmap.width);
      g->rows = static_cast<int32_t>(s->bitmap.rows);
      // Rows are packed to whole bytes, 10 pixels taking 2. FreeType's own pitch may include
      // padding, so source and target rows are addressed separately and copied pixel by pixel.
      g->pitch = (g->width + 7) / 8;
      g->bits.assign(static_cast<size_t>(g->pitch) * g->rows, 0);
      for (int32_t y = 0; y < g->rows; ++y) {
        const uint8_t* row = s->bitmap.buffer + static_cast<ptrdiff_t>(y) * s->bitmap.pitch;
        uint8_t* out = g->bits.data() + static_cast<size_t>(y) * g->pitch;
        for (int32_t x = 0; x < g->width; ++x) {
          // Monochrome bitmaps are read bit by bit; in grey ones a value of 128 or more counts as
          // ink.
          const bool on =
              s->bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? (row[x / 8] >> (7 - x % 8)) & 1 : row[x] >= 128;
          if (on) out[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
      }
    }
  }
  Fonts& fs = F();
  // The Glyph itself is counted too, so blanks without a bitmap also use up the budget. The drop
  // comes before the insertion, so the new glyph survives it and the count restarts from its size.
  const auto bytes = static_cast<int64_t>(g->bits.size() + sizeof(Glyph));
  if (fs.glyphBytes + bytes > kMaxGlyphCacheBytes) DropGlyphs();
  fs.glyphBytes += bytes;
  f.glyphs.emplace(c, g);
  return g;
}

// Width of a run in device pixels; tabs (when `tab` > 0) go to the next stop,
// counted from `origin`.
int32_t RunWidth(Realised& f, const std::string& s, int32_t tab = 0, int32_t origin = 0) {
  // Summed in 64 bits and clamped at the end, so a very long text cannot overflow the 32-bit
  // result.
  int64_t x = origin;
  for (char ch : s) {
    // A tab standing exactly on a stop moves to the next one: with stops every 40 pixels, both 40
    // and 65 go to 80. With `tab` 0 the character is measured like any other glyph.
    if (ch == '\t' && tab > 0)
      x = (x / tab + 1) * tab;
    else
      x += GlyphOf(f, static_cast<uint8_t>(ch))->advance;
  }
  return static_cast<int32_t>(std::clamp<int64_t>(x - origin, -(int64_t{1} << 30), int64_t{1} << 30));
}

// Draws a run with its top-left at (x, top) in surface coordinates. `underlineAt`
// marks one character to underline (a prefix), -1 for none.
void DrawRun(Target& t, const DC& dc, Realised& f, int32_t x, int32_t top, const std::string& s, int32_t tab,
             int32_t underlineAt = -1) {
  // Measured with origin 0, which matches the loop below, where tab stops are counted from x. The
  // background and the underlines therefore span the same width as the glyphs.
  const int32_t width = RunWidth(f, s, tab);
  if (dc.bkMode == OPAQUE) {
    const uint32_t bk = Resolve(dc, dc.bk);
    for (int32_t y = top; y < top + f.tm.tmHeight; ++y) Span(t, y, x, x + width, bk, R2_COPYPEN);
  }
  const uint32_t ink = Resolve(dc, dc.text);
  const int32_t base = top + f.tm.tmAscent;
  int32_t pen = x;
  // The thickness of underline and strike-out grows with the font: 1 pixel up to an em of 27, 2
  // from 28.
  const int32_t line = std::max(1, f.em / 14);
  for (size_t i = 0; i < s.size(); ++i) {
    const uint8_t ch = static_cast<uint8_t>(s[i]);
    if (ch == '\t' && tab > 0) {
      pen = x + ((pen - x) / tab + 1) * tab;
      continue;
    }
    // Holding the reference keeps the bitmap alive independently of the cache, whose maps can be
    // emptied by any GlyphOf call.
    const GlyphRef held = GlyphOf(f, ch);
    const Glyph& g = *held;
    for (int32_t gy = 0; gy < g.rows; ++gy) {
      // `top` counts upward from the baseline, so row 0 of the bitmap lies `top` pixels above it.
      // Rows outside the clip are skipped before their pixels are tested.
      const int32_t yy = base - g.top + gy;
      if (yy < t.clip.top || yy >= t.clip.bottom) continue;
      for (int32_t gx = 0; gx < g.width; ++gx)
        if (g.Ink(gx, gy)) Plot(t, pen + g.left + gx, yy, ink, R2_COPYPEN);
    }
    if (static_cast<int32_t>(i) == underlineAt)
      for (int32_t k = 0; k < line; ++k) Span(t, base + 1 + k, pen, pen + g.advance, ink, R2_COPYPEN);
    pen += g.advance;
  }
  if (f.underline)
    for (int32_t k = 0; k < line; ++k) Span(t, base + 1 + k, x, x + width, ink, R2_COPYPEN);
  if (f.strike)
    for (int32_t k = 0; k < line; ++k) Span(t, base - f.tm.tmAscent / 3 + k, x, x + width, ink, R2_COPYPEN);
}

// A negative length means the text ends at its terminator. Otherwise the copy stops at `length` or
// at the first zero byte, whichever comes first, so a length larger than the string does not read
// beyond its terminator.
std::string Text(const char* text, int32_t length) {
  if (!text) return {};
  if (length < 0) return std::string(text);
  return std::string(text, strnlen(text, static_cast<size_t>(length)));
}

// For lengths, not positions: no origin is involved, and the sign is dropped so that a flipped
// axis still gives a positive size. A window extent of 200 on a viewport extent of 100 turns 30
// device pixels into 60 units. Callers that need a sign put it back themselves.
int32_t ToLogicalX(const DC& dc, int32_t d) {
  if (dc.mapMode == MM_TEXT || dc.vpExt.cx == 0) return d;
  return static_cast<int32_t>(std::abs(static_cast<int64_t>(d) * dc.winExt.cx / dc.vpExt.cx));
}
int32_t ToLogicalY(const DC& dc, int32_t d) {
  if (dc.mapMode == MM_TEXT || dc.vpExt.cy == 0) return d;
  return static_cast<int32_t>(std::abs(static_cast<int64_t>(d) * dc.winExt.cy / dc.vpExt.cy));
}

// 1.5 pixels is 96 in 26.6 form and 0x18000 after the multiplication: value 1, fract 0x8000.
// Negative numbers round toward the lower whole value, so -0.5 is value -1 with fract 0x8000.
FIXED ToFixed(FT_Pos v26) {
  const int32_t f = static_cast<int32_t>(v26 * 1024);  // 26.6 to 16.16
  return FIXED{static_cast<WORD>(f & 0xFFFF), static_cast<SHORT>(f >> 16)};
}

int32_t FromFixed(FIXED f) {
  // The whole part goes through uint16_t first, so a negative value does not spread its sign bits
  // and the shift is done on an unsigned number.
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(f.value)) << 16) | f.fract);
}

}  // namespace

namespace gdi {
// Drops added families and realised fonts but keeps the library open, and the missing-file message
// is not printed a second time after a reset.
void ResetFonts() {
  Fonts& fs = F();
  fs.added.clear();
  fs.cache.clear();
  fs.glyphBytes = 0;
}
}  // namespace gdi

std::string GdiFontFile(bool bold, bool, bool mono) {
  const std::vector<Family> b = BuiltIn();
  const Family& f = b[mono ? 1 : 0];
  const std::string& file = bold ? f.bold : f.regular;
  // Opened just to see whether it can be read; an empty string tells the caller that it cannot.
  FILE* probe = std::fopen(file.c_str(), "rb");
  if (!probe) return {};
  std::fclose(probe);
  return file;
}

HFONT CreateFontIndirect(const LOGFONT* font) {
  if (!font) {
    win::Fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Object o;
  o.kind = Kind::kFont;
  // The record is copied and nothing is opened yet: a face that cannot be found shows up at the
  // first call that realises the font, not here.
  o.font = *font;
  o.font.lfFaceName[LF_FACESIZE - 1] = 0;
  State& g = G();
  const HGDIOBJ h = g.nextObject++;
  g.objects[h] = std::move(o);
  return h;
}

static BOOL GetTextMetricsUnguarded(HDC h, TEXTMETRIC* metrics) {
  DC* dc = Dc(h);
  if (!dc || !metrics) return FALSE;
  Realised* f = Realise(*dc);
  if (!f) return FALSE;
  *metrics = f->tm;
  return TRUE;
}

BOOL GetTextMetrics(HDC h, TEXTMETRIC* metrics) {
  return Guarded<BOOL>(FALSE, [&] { return GetTextMetricsUnguarded(h, metrics); });
}

static int32_t GetTextFaceUnguarded(HDC h, int32_t size, char* name) {
  DC* dc = Dc(h);
  if (!dc) return 0;
  Realised* f = Realise(*dc);
  if (!f) return 0;
  // Without a buffer the answer is the space needed, terminator included; with one it is the
  // characters copied, terminator excluded. "DejaVu Sans" gives 12 for a null name, and 7 for a
  // buffer of 8, which receives "DejaVu ".
  if (!name) return static_cast<int32_t>(f->family.size()) + 1;
  if (size <= 0) return 0;
  const size_t n = std::min(f->family.size(), static_cast<size_t>(size - 1));
  std::memcpy(name, f->family.data(), n);
  name[n] = 0;
  return static_cast<int32_t>(n);
}

int32_t GetTextFace(HDC h, int32_t size, char* name) {
  return Guarded<int32_t>(0, [&] { return GetTextFaceUnguarded(h, size, name); });
}

static BOOL GetTextExtentPoint32Unguarded(HDC h, const char* text, int32_t length, SIZE* size) {
  DC* dc = Dc(h);
  // Unlike DrawText, a negative length is refused here rather than read as "up to the terminator".
  // An empty text still reports the full line height.
  if (!dc || !size || length < 0 || (!text && length > 0)) return FALSE;
  Realised* f = Realise(*dc);
  if (!f) return FALSE;
  size->cx = ToLogicalX(*dc, RunWidth(*f, Text(text, length)));
  size->cy = ToLogicalY(*dc, f->tm.tmHeight);
  return TRUE;
}

BOOL GetTextExtentPoint32(HDC h, const char* text, int32_t length, SIZE* size) {
  return Guarded<BOOL>(FALSE, [&] { return GetTextExtentPoint32Unguarded(h, text, length, size); });
}

BOOL GetTextExtentPoint(HDC h, const char* text, int32_t length, SIZE* size) {
  return GetTextExtentPoint32(h, text, length, size);
}

static BOOL GetCharWidthUnguarded(HDC h, UINT first, UINT last, int32_t* widths) {
  DC* dc = Dc(h);
  if (!dc || !widths || first > last || last > 0xFF) return FALSE;
  Realised* f = Realise(*dc);
  if (!f) return FALSE;
  // `widths` needs last - first + 1 entries. The bound of 0xFF checked above keeps the cast to a
  // byte from folding two characters into one.
  for (UINT c = first; c <= last; ++c)
    widths[c - first] = ToLogicalX(*dc, GlyphOf(*f, static_cast<uint8_t>(c))->advance);
  return TRUE;
}

BOOL GetCharWidth(HDC h, UINT first, UINT last, int32_t* widths) {
  return Guarded<BOOL>(FALSE, [&] { return GetCharWidthUnguarded(h, first, last, widths); });
}

static BOOL TextOutUnguarded(HDC h, int32_t x, int32_t y, const char* text, int32_t length) {
  DC* dc = Dc(h);
  if (!dc || length < 0 || (!text && length > 0)) return FALSE;
  const std::string s = Text(text, length);
  // Recorded before the font is realised, so the call is on record even when the font file is
  // missing. For printer and metafile contexts the work ends after this step.
  Record(h, "TextOut", {x, y}, s);
  if (dc->kind == DcKind::kPrinter || dc->kind == DcKind::kMeta) return TRUE;
  Realised* f = Realise(*dc);
  if (!f) return FALSE;
  // With TA_UPDATECP the x and y arguments are ignored and the text starts at the current
  // position.
  const bool update = dc->align & TA_UPDATECP;
  const POINT p = update ? ToDevice(*dc, dc->cur.x, dc->cur.y) : ToDevice(*dc, x, y);
  const int32_t width = RunWidth(*f, s);
  int32_t left = p.x;
  // TA_CENTER contains the TA_RIGHT bit, and TA_BASELINE below contains TA_BOTTOM. The full mask
  // has to be compared first, or right-aligned text would pass as centred and bottom-aligned text
  // as baseline.
  if ((dc->align & TA_CENTER) == TA_CENTER)
    left -= width / 2;
  else if (dc->align & TA_RIGHT)
    left -= width;
  int32_t top = p.y;
  if ((dc->align & TA_BASELINE) == TA_BASELINE)
    top -= f->tm.tmAscent;
  else if (dc->align & TA_BOTTOM)
    top -= f->tm.tmHeight;
  Target t = TargetOf(*dc);
  if (t.ok()) DrawRun(t, *dc, *f, left + t.ox, top + t.oy, s, 0);
  // ToLogicalX loses the sign, so the direction is added here: right-aligned text moves the
  // current position left, left-aligned text moves it right, centred text leaves it alone.
  if (update && (dc->align & TA_CENTER) != TA_CENTER)
    dc->cur.x += (dc->align & TA_RIGHT) ? -ToLogicalX(*dc, width) : ToLogicalX(*dc, width);
  return TRUE;
}

BOOL TextOut(HDC h, int32_t x, int32_t y, const char* text, int32_t length) {
  return Guarded<BOOL>(FALSE, [&] { return TextOutUnguarded(h, x, y, text, length); });
}

// Lays out in device pixels and converts the answer to logical units. The text is split into
// lines, prefix marks are removed, long lines are wrapped, and the result is then either measured
// or drawn. A negative length reads up to the terminator.
static int32_t DrawTextUnguarded(HDC h, const char* text, int32_t length, RECT* rect, UINT format) {
  DC* dc = Dc(h);
  if (!dc || !rect || (!text && length != 0)) return 0;
  const std::string all = Text(text, length);
  Record(h, "DrawText", {rect->left, rect->top, rect->right, rect->bottom, format}, all);
  Realised* f = Realise(*dc);
  if (!f) return 0;
  int32_t tabChars = 8;
  if (format & DT_TABSTOP) {
    // The tab size sits in the high byte of the low word, in place of the flags there.
    tabChars = static_cast<int32_t>((format >> 8) & 0xFF);
    // Left in place, the size would be taken for flags: a tab size of 4 sets bit 0x400, which is
    // DT_CALCRECT, and nothing would be drawn.
    format &= ~(DT_NOCLIP | DT_EXTERNALLEADING | DT_CALCRECT | DT_NOPREFIX | 0xFF00u);
  }
  // 0 turns tab expansion off in RunWidth and DrawRun; a tab size of 0 counts as one character.
  const int32_t tab = (format & DT_EXPANDTABS) ? std::max(1, tabChars) * f->tm.tmAveCharWidth : 0;
  const POINT a = ToDevice(*dc, rect->left, rect->top);
  const POINT b = ToDevice(*dc, rect->right, rect->bottom);
  const int32_t boxW = b.x - a.x;
  const int32_t lineH = f->tm.tmHeight + ((format & DT_EXTERNALLEADING) ? f->tm.tmExternalLeading : 0);

  // Lines with their prefix marks taken out.
  struct Line {
    std::string text;
    int32_t underline = -1;
  };
  std::vector<Line> lines;
  // "&File" becomes "File" with character 0 marked, and "A&&B" becomes "A&B" without a mark. With
  // several marks the last one wins, and a lone "&" at the end disappears. The index counts in the
  // stripped text, as DrawRun expects.
  auto strip = [&](const std::string& raw) {
    Line l;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (!(format & DT_NOPREFIX) && raw[i] == '&' && i + 1 < raw.size()) {
        ++i;
        if (raw[i] != '&') l.underline = static_cast<int32_t>(l.text.size());
      } else if (!(format & DT_NOPREFIX) && raw[i] == '&') {
        continue;
      }
      l.text += raw[i];
    }
    return l;
  };
  std::vector<std::string> raws;
  if (format & DT_SINGLELINE) {
    std::string s;
    // Line breaks are removed, not turned into blanks: "a\r\nb" is drawn as "ab".
    for (char c : all)
      if (c != '\r' && c != '\n') s += c;
    raws.push_back(s);
  } else {
    std::string cur;
    // Runs one step past the end to push the last piece, even an empty one. "a\n" therefore gives
    // two lines, and an empty text gives one line with its full height.
    for (size_t i = 0; i <= all.size(); ++i) {
      if (i == all.size() || all[i] == '\n') {
        if (!cur.empty() && cur.back() == '\r') cur.pop_back();
        raws.push_back(cur);
        cur.clear();
      } else {
        cur += all[i];
      }
    }
  }
  for (const std::string& raw : raws) {
    Line l = strip(raw);
    if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE) || RunWidth(*f, l.text, tab) <= boxW) {
      lines.push_back(l);
      continue;
    }
    // Breaks at blanks; a word wider than the box stands on its own line.
    std::string line;
    size_t i = 0;
    const std::string& s = l.text;
    while (i < s.size()) {
      size_t j = s.find(' ', i);
      if (j == std::string::npos) j = s.size();
      const std::string word = s.substr(i, j - i);
      const std::string trial = line.empty() ? word : line + " " + word;
      // The test for an empty line lets a word wider than the box be placed without a blank line
      // before it. The blank at a break is dropped. The pieces get no mark, since the index
      // belongs to the unbroken text.
      if (!line.empty() && RunWidth(*f, trial, tab) > boxW) {
        lines.push_back(Line{line, -1});
        line = word;
      } else {
        line = trial;
      }
      i = j + 1;
    }
    lines.push_back(Line{line, -1});
  }
  int32_t widest = 0;
  for (const Line& l : lines) widest = std::max(widest, RunWidth(*f, l.text, tab));
  const int32_t total = lineH * static_cast<int32_t>(lines.size());
  // Measuring ends here, before a drawing target is needed. Only the right and bottom edges
  // change; the caller's left and top stay as given.
  if (format & DT_CALCRECT) {
    rect->right = rect->left + ToLogicalX(*dc, widest);
    rect->bottom = rect->top + ToLogicalY(*dc, total);
    return ToLogicalY(*dc, total);
  }
  int32_t top = a.y;
  int32_t answer = total;
  // Vertical placement applies to single lines. The answer runs from the top of the rectangle to
  // the bottom of the text: in a box 40 high with a line of 16, centring starts at 12 and gives
  // 28, and DT_BOTTOM starts at 24 and gives 40.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) top = a.y + (b.y - a.y - lineH) / 2;
    if (format & DT_BOTTOM) top = b.y - lineH;
    answer = top - a.y + lineH;
  }
  Target t = TargetOf(*dc);
  if (!t.ok()) return ToLogicalY(*dc, answer);
  // `ox` and `oy` take device coordinates to the surface, where the clip lives. The intersection
  // may be empty, hence the second ok() test below.
  if (!(format & DT_NOCLIP)) {
    t.clip.left = std::max(t.clip.left, a.x + t.ox);
    t.clip.top = std::max(t.clip.top, a.y + t.oy);
    t.clip.right = std::min(t.clip.right, b.x + t.ox);
    t.clip.bottom = std::min(t.clip.bottom, b.y + t.oy);
  }
  if (!t.ok()) return ToLogicalY(*dc, answer);
  for (const Line& l : lines) {
    const int32_t w = RunWidth(*f, l.text, tab);
    int32_t x = a.x;
    if (format & DT_CENTER)
      x = a.x + (boxW - w) / 2;
    else if (format & DT_RIGHT)
      x = b.x - w;
    DrawRun(t, *dc, *f, x + t.ox, top + t.oy, l.text, tab, l.underline);
    top += lineH;
    // Lines run downward, so once one starts below the clip the remaining ones cannot show.
    if (top + t.oy >= t.clip.bottom) break;
  }
  return ToLogicalY(*dc, answer);
}

int32_t DrawText(HDC h, const char* text, int32_t length, RECT* rect, UINT format) {
  return Guarded<int32_t>(0, [&] { return DrawTextUnguarded(h, text, length, rect, format); });
}

static DWORD GetGlyphOutlineUnguarded(HDC h, UINT ch, UINT format, GLYPHMETRICS* metrics, DWORD bufferSize, void* buffer,
                      const MAT2* matrix) {
  DC* dc = Dc(h);
  if (!dc || !metrics || !matrix || (format != GGO_METRICS && format != GGO_NATIVE) || ch > 0xFF) {
    win::Fail(ERROR_INVALID_PARAMETER);
    return GDI_ERROR;
  }
  Realised* f = Realise(*dc);
  if (!f || !FT_IS_SCALABLE(f->face)) return GDI_ERROR;
  // FT_LOAD_NO_BITMAP keeps a bitmap embedded in the font from being returned in place of the
  // outline.
  if (FT_Load_Char(f->face, Unicode(static_cast<uint8_t>(ch)), FT_LOAD_NO_BITMAP) != 0 ||
      f->face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
    return GDI_ERROR;
  FT_Outline& ol = f->face->glyph->outline;
  FT_Vector advance = f->face->glyph->advance;
  // FT_Matrix takes its fields as xx, xy, yx, yy, and xy is the share of the old y in the new x.
  // That is eM21 in a MAT2, so the two middle fields look swapped.
  const FT_Matrix m{FromFixed(matrix->eM11), FromFixed(matrix->eM21), FromFixed(matrix->eM12), FromFixed(matrix->eM22)};
  if (m.xx != 0x10000 || m.xy != 0 || m.yx != 0 || m.yy != 0x10000) {
    FT_Outline_Transform(&ol, &m);
    FT_Vector_Transform(&advance, &m);
  }
  FT_BBox box;
  FT_Outline_Get_CBox(&ol, &box);
  *metrics = GLYPHMETRICS{};
  // A glyph without points, such as the space, reports a box of 1 by 1 with its origin at zero.
  if (ol.n_points == 0) {
    metrics->gmBlackBoxX = metrics->gmBlackBoxY = 1;
  } else {
    // The box grows outward to whole pixels of 64 units, also for negative values: xMin -10 goes
    // to -64 and xMax 70 to 128, which makes 3 pixels starting at -1. The origin uses y1 because y
    // counts upward and the platform wants the top edge.
    const FT_Pos x0 = box.xMin & ~63, y0 = box.yMin & ~63, x1 = (box.xMax + 63) & ~63, y1 = (box.yMax + 63) & ~63;
    metrics->gmBlackBoxX = static_cast<UINT>(std::max<FT_Pos>(1, (x1 - x0) >> 6));
    metrics->gmBlackBoxY = static_cast<UINT>(std::max<FT_Pos>(1, (y1 - y0) >> 6));
    metrics->gmptGlyphOrigin = POINT{static_cast<int32_t>(x0 >> 6), static_cast<int32_t>(y1 >> 6)};
  }
  metrics->gmCellIncX = static_cast<SHORT>((advance.x + 32) >> 6);
  metrics->gmCellIncY = static_cast<SHORT>((advance.y + 32) >> 6);
  if (format == GGO_METRICS) return 0;

  // Contours as the platform gives them: a start point on the curve, then runs of
  // lines and of quadratic B-splines (consecutive control points imply the
  // on-curve midpoints), closing back to the start.
  std::vector<uint8_t> out;
  auto put = [&](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  };
  auto putPoint = [&](FT_Vector v) {
    const POINTFX p{ToFixed(v.x), ToFixed(v.y)};
    put(&p, sizeof p);
  };
  int32_t first = 0;
  for (int32_t c = 0; c < ol.n_contours; ++c) {
    // FreeType stores the index of each contour's last point, so the next contour starts one after
    // it. `first` must move on even for a contour that is skipped.
    const int32_t last = ol.contours[c];
    const int32_t n = last - first + 1;
    if (n < 2) {
      first = last + 1;
      continue;
    }
    struct P {
      FT_Vector v;
      bool on;
      bool cubic;
    };
    std::vector<P> pts;
    for (int32_t i = first; i <= last; ++i) {
      const char tag = FT_CURVE_TAG(ol.tags[i]);
      pts.push_back(P{ol.points[i], tag == FT_CURVE_TAG_ON, tag == FT_CURVE_TAG_CUBIC});
    }
    first = last + 1;
    // Cubic control pairs (not in TrueType faces) become one quadratic control.
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
      // The single control is (3 * (c1 + c2) - p0 - p3) / 4, exact when the cubic was itself a
      // raised quadratic: 0, 4, 8, 12 gives (36 - 12) / 4 = 6. The modulo finds the neighbours of
      // a pair that touches either end of the list.
      if (!pts[i].cubic || !pts[i + 1].cubic) continue;
      const FT_Vector p0 = pts[(i + pts.size() - 1) % pts.size()].v;
      const FT_Vector p3 = pts[(i + 2) % pts.size()].v;
      pts[i].v = FT_Vector{(3 * (pts[i].v.x + pts[i + 1].v.x) - p0.x - p3.x) / 4,
                           (3 * (pts[i].v.y + pts[i + 1].v.y) - p0.y - p3.y) / 4};
      pts[i].cubic = false;
      pts.erase(pts.begin() + static_cast<ptrdiff_t>(i) + 1);
    }
    size_t start = 0;
    while (start < pts.size() && !pts[start].on) ++start;
    if (start == pts.size()) {
      // All control points: the midpoint of the first two starts the contour.
      const FT_Vector mid{(pts[0].v.x + pts[1].v.x) / 2, (pts[0].v.y + pts[1].v.y) / 2};
      pts.insert(pts.begin() + 1, P{mid, true, false});
      start = 1;
    }
    // Brings an on-curve point to the front, as the header's start point must lie on the curve.
    // The cyclic order of the points, and with it the contour's direction, is kept.
    std::rotate(pts.begin(), pts.begin() + static_cast<ptrdiff_t>(start), pts.end());
    pts.push_back(pts.front());  // the closing point
    // An offset, not a pointer, since `out` may move its storage as it grows.
    const size_t headerAt = out.size();
    TTPOLYGONHEADER hdr;
    hdr.dwType = TT_POLYGON_TYPE;
    hdr.pfxStart = POINTFX{ToFixed(pts[0].v.x), ToFixed(pts[0].v.y)};
    put(&hdr, sizeof hdr);
    size_t i = 1;
    while (i < pts.size()) {
      const bool curve = !pts[i].on;
      std::vector<FT_Vector> run;
      if (curve) {
        while (i < pts.size() && !pts[i].on) run.push_back(pts[i++].v);
        // Always present: the closing copy pushed above is on the curve and ends the list, so a
        // run of control points cannot reach the end without one.
        run.push_back(pts[i++].v);  // the on-curve end
      } else {
        while (i < pts.size() && pts[i].on) run.push_back(pts[i++].v);
        // The closing line back to the start is implied.
        if (i == pts.size()) run.pop_back();
        // Happens when the closing point was the sole member of the run; `i` is then at the end
        // and the loop stops.
        if (run.empty()) continue;
      }
      const WORD type = curve ? TT_PRIM_QSPLINE : TT_PRIM_LINE;
      const WORD count = static_cast<WORD>(run.size());
      put(&type, sizeof type);
      put(&count, sizeof count);
      for (const FT_Vector& v : run) putPoint(v);
    }
    // The size covers the header and its curves, so it is known only now and is written over the
    // header's first field.
    const DWORD cb = static_cast<DWORD>(out.size() - headerAt);
    std::memcpy(out.data() + headerAt, &cb, sizeof cb);
  }
  const DWORD need = static_cast<DWORD>(out.size());
  // Without a buffer the call reports the bytes needed, for a second call with enough room. A
  // buffer that is too small receives nothing, though the metrics have already been filled in.
  if (!buffer || bufferSize == 0) return need;
  if (bufferSize < need) {
    win::Fail(ERROR_INVALID_PARAMETER);
    return GDI_ERROR;
  }
  std::memcpy(buffer, out.data(), need);
  return need;
}

DWORD GetGlyphOutline(HDC h, UINT ch, UINT format, GLYPHMETRICS* metrics, DWORD bufferSize, void* buffer,
                      const MAT2* matrix) {
  return Guarded<DWORD>(GDI_ERROR, [&] { return GetGlyphOutlineUnguarded(h, ch, format, metrics, bufferSize, buffer, matrix); });
}

namespace {

// Selects a temporary font into a memory context to obtain real metrics, then passes on the
// callback's answer. The callback gets pointers to locals, valid during the call. It receives the
// first member of an ENUMLOGFONT, so it may cast to reach the full name and style.
int32_t EnumOne(const Family& fam, bool bold, FONTENUMPROC proc, LPARAM lParam) {
  ENUMLOGFONT elf;
  LOGFONT& lf = elf.elfLogFont;
  lf.lfHeight = 16;
  lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  lf.lfCharSet = ANSI_CHARSET;
  lf.lfQuality = PROOF_QUALITY;
  lf.lfPitchAndFamily = static_cast<BYTE>((fam.mono ? FIXED_PITCH : VARIABLE_PITCH) | fam.family);
  std::strncpy(lf.lfFaceName, fam.name.c_str(), LF_FACESIZE - 1);
  const std::string full = fam.name + (bold ? " Bold" : "");
  std::strncpy(elf.elfFullName, full.c_str(), LF_FULLFACESIZE - 1);
  std::strncpy(elf.elfStyle, bold ? "Bold" : "Regular", LF_FACESIZE - 1);
  TEXTMETRIC tm;
  const HDC probe = CreateCompatibleDC(0);
  const HFONT font = CreateFontIndirect(&lf);
  const HGDIOBJ old = SelectObject(probe, font);
  GetTextMetrics(probe, &tm);
  // The old font goes back first, so the temporary one is no longer selected when it is deleted.
  SelectObject(probe, old);
  DeleteObject(font);
  DeleteDC(probe);
  return proc(&elf.elfLogFont, &tm, fam.raster ? RASTER_FONTTYPE : TRUETYPE_FONTTYPE, lParam);
}

}  // namespace

int32_t EnumFontFamilies(HDC h, const char* family, FONTENUMPROC proc, LPARAM lParam) {
  if (!Dc(h) || !proc) return 0;
  // The answer when no family matches and the callback is not run. A callback returning 0 ends the
  // walk with 0.
  int32_t last = 1;
  // The callback may add or remove fonts; the list it walks is a copy.
  const std::vector<Family> all = AllFamilies();
  for (const Family& fam : all) {
    if (family && Lower(family) != Lower(fam.name)) continue;
    last = EnumOne(fam, false, proc, lParam);
    if (!last) return 0;
    // One family at a time, with each of its styles.
    if (family && !fam.bold.empty() && fam.bold != fam.regular) {
      last = EnumOne(fam, true, proc, lParam);
      if (!last) return 0;
    }
  }
  return last;
}

int32_t EnumFonts(HDC h, const char* face, FONTENUMPROC proc, LPARAM lParam) {
  return EnumFontFamilies(h, face, proc, lParam);
}

// Registers each named face of the file as a family and returns how many there were; a collection
// can hold several. The faces are closed again, and Realise opens the file when the family is
// used. `bold` stays empty, so bold requests use the same file.
static int32_t AddFontResourceUnguarded(const char* file) {
  Fonts& fs = F();
  if (!file || !fs.lib) return 0;
  int32_t added = 0;
  for (FT_Long i = 0;; ++i) {
    FT_Face face = nullptr;
    if (FT_New_Face(fs.lib, file, i, &face) != 0) break;
    Family fam;
    fam.name = face->family_name ? face->family_name : "";
    fam.regular = file;
    fam.mono = FT_IS_FIXED_WIDTH(face);
    fam.family = fam.mono ? FF_MODERN : FF_SWISS;
    fam.raster = !FT_IS_SCALABLE(face);
    fam.addedFrom = file;
    // Read before FT_Done_Face, which frees the record holding it.
    const FT_Long faces = face->num_faces;
    FT_Done_Face(face);
    if (!fam.name.empty()) {
      fs.added.push_back(fam);
      ++added;
    }
    if (i + 1 >= faces) break;
  }
  if (!added) win::Fail(kErrorFileNotFound);
  return added;
}

static DWORD GetKerningPairsUnguarded(HDC h, DWORD count, KERNINGPAIR* pairs) {
  DC* dc = Dc(h);
  if (!dc) return 0;
  Realised* f = Realise(*dc);
  if (!f || !FT_HAS_KERNING(f->face)) return 0;
  // Glyph indexes are looked up once per character, not once for each of the 224 * 224 pairs.
  // Index 0 means the face lacks the character, and its pairs are skipped.
  FT_UInt index[256] = {};
  for (uint32_t c = 0x20; c <= 0xFF; ++c) index[c] = FT_Get_Char_Index(f->face, Unicode(static_cast<uint8_t>(c)));
  DWORD found = 0;
  for (uint32_t a = 0x20; a <= 0xFF; ++a) {
    if (!index[a]) continue;
    for (uint32_t b = 0x20; b <= 0xFF; ++b) {
      FT_Vector k{0, 0};
      if (!index[b] || FT_Get_Kerning(f->face, index[a], index[b], FT_KERNING_DEFAULT, &k) != 0) continue;
      // Rounded from 1/64 pixel, so a kerning below half a pixel becomes 0 and is not reported.
      const auto amount = static_cast<int32_t>((k.x + 32) >> 6);
      if (amount == 0) continue;
      // ToLogicalX returns a size without sign, so the sign is multiplied back; negative amounts
      // pull the pair together. Without a buffer the loop just counts all pairs.
      if (pairs && found < count)
        pairs[found] = KERNINGPAIR{static_cast<WORD>(a), static_cast<WORD>(b), ToLogicalX(*dc, std::abs(amount)) *
                                                                                 (amount < 0 ? -1 : 1)};
      ++found;
      if (pairs && found >= count) return found;
    }
  }
  return found;
}

DWORD GetKerningPairs(HDC h, DWORD count, KERNINGPAIR* pairs) {
  return Guarded<DWORD>(0, [&] { return GetKerningPairsUnguarded(h, count, pairs); });
}

int32_t AddFontResource(const char* file) {
  return Guarded<int32_t>(0, [&] { return AddFontResourceUnguarded(file); });
}

BOOL RemoveFontResource(const char* file) {
  if (!file) return FALSE;
  Fonts& fs = F();
  const size_t before = fs.added.size();
  // Compares the path exactly as it was given to AddFontResource and removes all entries from it
  // at once, including those of a file added twice.
  std::erase_if(fs.added, [&](const Family& f) { return f.addedFrom == file; });
  return fs.added.size() < before ? TRUE : FALSE;
}
