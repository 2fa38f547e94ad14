#include "draw_text.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "../../base/utf16_text.h"
#include "../gdi32/text_metrics.h"
#include "../gdi32/text_output.h"

namespace platform::win32::user32 {
namespace {

constexpr std::u16string_view kEllipsis = u"...";
constexpr LONG kDefaultTabCharacters = 8;
constexpr UINT kEllipses = DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS;

// Text as it is drawn: its characters, and which of them a prefix underlines.
struct MarkedText {
  std::u16string text;
  std::vector<bool> underlined;

  MarkedText Slice(size_t from, size_t to) const {
    return MarkedText{text.substr(from, to - from),
                      std::vector<bool>(underlined.begin() + static_cast<std::ptrdiff_t>(from),
                                        underlined.begin() + static_cast<std::ptrdiff_t>(to))};
  }
  void Append(std::u16string_view more, bool marked = false) {
    text += more;
    underlined.insert(underlined.end(), more.size(), marked);
  }
  void Append(const MarkedText& more) {
    text += more.text;
    underlined.insert(underlined.end(), more.underlined.begin(), more.underlined.end());
  }
};

// What one call knows about its DC and format.
struct Layout {
  HDC dc = nullptr;
  UINT format = 0;
  TEXTMETRICW metrics{};
  LONG tabWidth = 0;  // 0: tabs are characters like any other
  LONG lineHeight = 0;
  RECT box{};         // the rectangle less the margins
};

MarkedText WithoutPrefixes(std::u16string_view text, UINT format) {
  MarkedText marked;
  if ((format & DT_NOPREFIX) != 0) {
    marked.Append(text);
    return marked;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'&') {
      marked.Append(text.substr(i, 1));
    } else if (i + 1 < text.size()) {
      ++i;
      marked.Append(text.substr(i, 1), text[i] != u'&');
    }
  }
  return marked;
}

// Where each character of a line ends, from the line's start, tabs going to their stops.
std::vector<LONG> CharacterEnds(const Layout& layout, std::u16string_view line) {
  std::vector<LONG> ends(line.size());
  std::vector<INT> partial(line.size());
  LONG x = 0;
  size_t start = 0;
  while (start < line.size()) {
    size_t stop = layout.tabWidth > 0 ? line.find(u'\t', start) : std::u16string_view::npos;
    if (stop == std::u16string_view::npos) stop = line.size();
    SIZE size{};
    if (stop > start) {
      GetTextExtentExPointW(layout.dc, line.data() + start, static_cast<INT>(stop - start), 0, nullptr, partial.data(), &size);
      for (size_t i = start; i < stop; ++i) ends[i] = x + partial[i - start];
      x += size.cx;
    }
    if (stop < line.size()) {
      x = (x / layout.tabWidth + 1) * layout.tabWidth;
      ends[stop] = x;
    }
    start = stop + 1;
  }
  return ends;
}

LONG WidthOf(const Layout& layout, std::u16string_view line) {
  std::vector<LONG> ends = CharacterEnds(layout, line);
  return ends.empty() ? 0 : ends.back();
}

bool IsSpace(WCHAR c) { return c == u' ' || c == u'\t'; }

// The lines of the text: at line ends, then (DT_WORDBREAK) between words.
std::vector<MarkedText> HardLines(const MarkedText& text, UINT format) {
  if ((format & DT_SINGLELINE) != 0) return {text};
  std::vector<MarkedText> lines;
  size_t start = 0;
  for (size_t i = 0; i <= text.text.size(); ++i) {
    if (i < text.text.size() && text.text[i] != u'\r' && text.text[i] != u'\n') continue;
    lines.push_back(text.Slice(start, i));
    if (i + 1 < text.text.size() && text.text[i] == u'\r' && text.text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  return lines;
}

// How many characters of `line` the next wrapped line takes (at least one).
size_t WrapLength(const Layout& layout, std::u16string_view line) {
  std::vector<LONG> ends = CharacterEnds(layout, line);
  LONG limit = layout.box.right - layout.box.left;
  size_t fit = 0;
  while (fit < ends.size() && ends[fit] <= limit) ++fit;
  if (fit == line.size()) return fit;
  for (size_t k = fit; k > 0; --k) {
    if (IsSpace(line[k])) return k;
  }
  if (IsSpace(line[0])) return 1;
  if ((layout.format & DT_EDITCONTROL) != 0) return std::max<size_t>(fit, 1);
  size_t wordEnd = fit;
  while (wordEnd < line.size() && !IsSpace(line[wordEnd])) ++wordEnd;
  return wordEnd;
}

std::vector<MarkedText> WrappedLines(const Layout& layout, const MarkedText& line) {
  std::vector<MarkedText> lines;
  size_t start = 0;
  do {
    size_t length = WrapLength(layout, std::u16string_view(line.text).substr(start));
    size_t end = start + length;
    size_t kept = end;
    while (kept > start && IsSpace(line.text[kept - 1])) --kept;  // spaces at a break take no room
    lines.push_back(line.Slice(start, kept));
    start = end;
    while (start < line.text.size() && IsSpace(line.text[start])) ++start;
  } while (start < line.text.size());
  return lines;
}

std::vector<MarkedText> LinesOf(const Layout& layout, const MarkedText& text) {
  std::vector<MarkedText> lines;
  for (const MarkedText& hard : HardLines(text, layout.format)) {
    if ((layout.format & (DT_WORDBREAK | DT_SINGLELINE)) != DT_WORDBREAK) {
      lines.push_back(hard);
      continue;
    }
    for (MarkedText& wrapped : WrappedLines(layout, hard)) lines.push_back(std::move(wrapped));
  }
  return lines;
}

// The longest head of `line` that fits with `tail` after it, or null when not even the tail fits.
bool FitHead(const Layout& layout, const MarkedText& line, size_t headLimit, const MarkedText& tail, MarkedText* fitted) {
  LONG limit = layout.box.right - layout.box.left;
  for (size_t n = headLimit + 1; n-- > 0;) {
    MarkedText candidate = line.Slice(0, n);
    candidate.Append(tail);
    if (WidthOf(layout, candidate.text) <= limit) {
      *fitted = std::move(candidate);
      return true;
    }
  }
  return false;
}

MarkedText EndEllipsis(const Layout& layout, const MarkedText& line) {
  MarkedText dots;
  dots.Append(kEllipsis);
  MarkedText fitted;
  return FitHead(layout, line, line.text.size(), dots, &fitted) ? fitted : dots;
}

MarkedText PathEllipsis(const Layout& layout, const MarkedText& line) {
  size_t separator = line.text.find_last_of(u"\\/");
  if (separator == std::u16string::npos) return EndEllipsis(layout, line);
  MarkedText tail;
  tail.Append(kEllipsis);
  tail.Append(line.Slice(separator, line.text.size()));
  MarkedText fitted;
  if (FitHead(layout, line, separator, tail, &fitted)) return fitted;
  return EndEllipsis(layout, tail);
}

MarkedText Shortened(const Layout& layout, const MarkedText& line) {
  if ((layout.format & kEllipses) == 0 || WidthOf(layout, line.text) <= layout.box.right - layout.box.left) return line;
  return (layout.format & DT_PATH_ELLIPSIS) != 0 ? PathEllipsis(layout, line) : EndEllipsis(layout, line);
}

void FillWithTextColour(HDC dc, const RECT& rect) {
  COLORREF previous = SetBkColor(dc, GetTextColor(dc));
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
  SetBkColor(dc, previous);
}

bool Intersect(const RECT& a, const RECT& b, RECT* out) {
  *out = RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  return out->left < out->right && out->top < out->bottom;
}

void DrawUnderlines(const Layout& layout, const MarkedText& line, const std::vector<LONG>& ends, LONG x, LONG y,
                    const RECT& clip) {
  if ((layout.format & DT_HIDEPREFIX) != 0) return;
  LONG top = y + layout.metrics.tmAscent + 1;
  for (size_t i = 0; i < line.text.size(); ++i) {
    if (!line.underlined[i]) continue;
    RECT underline{x + (i == 0 ? 0 : ends[i - 1]), top, x + ends[i], top + 1};
    RECT drawn = underline;
    if ((layout.format & DT_NOCLIP) == 0 && !Intersect(underline, clip, &drawn)) continue;
    FillWithTextColour(layout.dc, drawn);
  }
}

void DrawLine(const Layout& layout, const MarkedText& line, LONG x, LONG y, const RECT& clip) {
  std::vector<LONG> ends = CharacterEnds(layout, line.text);
  UINT options = (layout.format & DT_NOCLIP) != 0 ? 0 : ETO_CLIPPED;
  if ((layout.format & DT_PREFIXONLY) == 0) {
    size_t start = 0;
    while (start < line.text.size()) {
      size_t stop = layout.tabWidth > 0 ? line.text.find(u'\t', start) : std::u16string::npos;
      if (stop == std::u16string::npos) stop = line.text.size();
      LONG left = start == 0 ? 0 : ends[start - 1];
      if (stop > start) ExtTextOutW(layout.dc, x + left, y, options, &clip, line.text.data() + start, static_cast<UINT>(stop - start), nullptr);
      start = stop + 1;
    }
  }
  DrawUnderlines(layout, line, ends, x, y, clip);
}

LONG LineLeft(const Layout& layout, LONG width) {
  if ((layout.format & DT_CENTER) != 0) return layout.box.left + (layout.box.right - layout.box.left - width) / 2;
  if ((layout.format & DT_RIGHT) != 0) return layout.box.right - width;
  return layout.box.left;
}

LONG TextTop(const Layout& layout, const RECT& rect, LONG height) {
  if ((layout.format & DT_SINGLELINE) == 0) return rect.top;
  if ((layout.format & DT_VCENTER) != 0) return rect.top + (rect.bottom - rect.top - height) / 2;
  if ((layout.format & DT_BOTTOM) != 0) return rect.bottom - height;
  return rect.top;
}

// DT_TABSTOP's count sits in bits 8-15, over flags that then do not apply.
UINT FlagsOf(UINT format) { return (format & DT_TABSTOP) != 0 ? format & ~0xFF00u : format; }

bool LayoutOf(HDC dc, UINT format, const RECT& rect, const DRAWTEXTPARAMS* params, Layout* layout) {
  layout->dc = dc;
  layout->format = FlagsOf(format);
  if (!GetTextMetricsW(dc, &layout->metrics)) return false;
  layout->lineHeight = layout->metrics.tmHeight + ((layout->format & DT_EXTERNALLEADING) != 0 ? layout->metrics.tmExternalLeading : 0);
  LONG tabCharacters = (format & DT_TABSTOP) != 0 ? static_cast<LONG>(format >> 8 & 0xFF) : kDefaultTabCharacters;
  if (params != nullptr && params->iTabLength > 0) tabCharacters = params->iTabLength;
  if ((format & DT_EXPANDTABS) != 0) layout->tabWidth = std::max<LONG>(1, tabCharacters * layout->metrics.tmAveCharWidth);
  layout->box = rect;
  if (params != nullptr) {
    layout->box.left += params->iLeftMargin;
    layout->box.right -= params->iRightMargin;
  }
  return true;
}

void WriteBack(LPWSTR text, size_t count, const std::vector<MarkedText>& lines, const std::u16string& original) {
  if (lines.size() != 1 || lines[0].text == original) return;
  // The caller's buffer holds the text and room for the ellipsis (four more characters).
  CopyText(text, count + 4, lines[0].text);
}

INT DrawFormatted(HDC dc, LPWSTR text, size_t count, RECT* rect, UINT requested, DRAWTEXTPARAMS* params) {
  Layout layout;
  if (!LayoutOf(dc, requested, *rect, params, &layout)) return 0;
  UINT format = layout.format;
  std::u16string original = count > 0 ? std::u16string(text, count) : std::u16string();
  // No text, no lines: nothing is drawn and the text has no height.
  std::vector<MarkedText> lines;
  if (!original.empty()) lines = LinesOf(layout, WithoutPrefixes(original, format));
  LONG widest = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    MarkedText& line = lines[i];
    // A path is shortened on any line; an end ellipsis only ends the text's last line, wider lines
    // before it are cut by the clipping alone.
    if ((format & DT_PATH_ELLIPSIS) != 0 || i + 1 == lines.size()) line = Shortened(layout, line);
    widest = std::max(widest, WidthOf(layout, line.text));
  }
  if ((format & DT_MODIFYSTRING) != 0 && (format & kEllipses) != 0) WriteBack(text, count, lines, original);
  if (params != nullptr) params->uiLengthDrawn = static_cast<UINT>(count);
  LONG height = static_cast<LONG>(lines.size()) * layout.lineHeight;
  if ((format & DT_CALCRECT) != 0) {
    rect->right = layout.box.left + widest + (params != nullptr ? params->iRightMargin : 0);
    rect->bottom = rect->top + height;
    return height;
  }
  LONG top = TextTop(layout, *rect, height);
  UINT align = SetTextAlign(dc, TA_LEFT | TA_TOP);
  for (size_t i = 0; i < lines.size(); ++i) {
    LONG y = top + static_cast<LONG>(i) * layout.lineHeight;
    if ((format & DT_EDITCONTROL) != 0 && (format & DT_SINGLELINE) == 0 && i > 0 && y + layout.lineHeight > rect->bottom) break;
    DrawLine(layout, lines[i], LineLeft(layout, WidthOf(layout, lines[i].text)), y, *rect);
  }
  SetTextAlign(dc, align);
  return (format & DT_SINGLELINE) != 0 && (format & (DT_VCENTER | DT_BOTTOM)) != 0 ? top + height - rect->top : height;
}

}  // namespace
}  // namespace platform::win32::user32

extern "C" {

INT WINAPI DrawTextW(HDC dc, LPCWSTR text, INT count, LPRECT rect, UINT format) {
  // DT_MODIFYSTRING writes into the text, as Windows does through this same pointer.
  return DrawTextExW(dc, const_cast<LPWSTR>(text), count, rect, format, nullptr);
}

INT WINAPI DrawTextExW(HDC dc, LPWSTR text, INT count, LPRECT rect, UINT format, LPDRAWTEXTPARAMS params) {
  if (rect == nullptr || (text == nullptr && count != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (params != nullptr && params->cbSize != sizeof(DRAWTEXTPARAMS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t length = count < 0 ? platform::TextLength(text, SIZE_MAX) : static_cast<size_t>(count);
  return platform::win32::user32::DrawFormatted(dc, text, length, rect, format, params);
}
}
