#include "font_faces.h"

#include <array>

#include "../../base/utf16_text.h"

namespace platform::win32::gdi32 {
namespace {

constexpr size_t kLongestFaceName = 32;  // LF_FACESIZE, the terminator included
constexpr const char* kFontFolder = "/usr/share/fonts/truetype/dejavu/";

// A family's four files: regular, bold, italic, bold italic.
struct Family {
  const char* regular;
  const char* bold;
  const char* italic;
  const char* boldItalic;
};

constexpr Family kSans{"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSans-BoldOblique.ttf"};
constexpr Family kMono{"DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf", "DejaVuSansMono-Oblique.ttf",
                       "DejaVuSansMono-BoldOblique.ttf"};
constexpr Family kSerif{"DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf", "DejaVuSerif-Italic.ttf", "DejaVuSerif-BoldItalic.ttf"};

struct KnownFace {
  const char16_t* name;
  const Family* family;
};

// The names of the stock fonts ("System", "Courier", "Terminal", "Fixedsys", "MS Sans Serif")
// are here too, so that they report their own names.
constexpr std::array<KnownFace, 17> kKnownFaces{{
    {u"Tahoma", &kSans},
    {u"Arial", &kSans},
    {u"MS Shell Dlg", &kSans},
    {u"MS Shell Dlg 2", &kSans},
    {u"Segoe UI", &kSans},
    {u"Microsoft Sans Serif", &kSans},
    {u"Verdana", &kSans},
    {u"MS Sans Serif", &kSans},
    {u"System", &kSans},
    {u"DejaVu Sans", &kSans},
    {u"Courier New", &kMono},
    {u"Consolas", &kMono},
    {u"Courier", &kMono},
    {u"Terminal", &kMono},
    {u"Fixedsys", &kMono},
    {u"DejaVu Sans Mono", &kMono},
    {u"Times New Roman", &kSerif},
}};

const char* FileOf(const Family& family, bool bold, bool italic) {
  if (bold) return italic ? family.boldItalic : family.bold;
  return italic ? family.italic : family.regular;
}

}  // namespace

FaceChoice ChooseFace(const WCHAR* name, bool bold, bool italic) {
  std::u16string_view asked = TextView(name, kLongestFaceName);
  for (const KnownFace& known : kKnownFaces) {
    if (CompareTextInsensitive(known.name, asked) == 0) {
      return FaceChoice{std::string(kFontFolder) + FileOf(*known.family, bold, italic), known.name};
    }
  }
  return FaceChoice{std::string(kFontFolder) + FileOf(kSans, bold, italic), u"DejaVu Sans"};
}

}  // namespace platform::win32::gdi32
