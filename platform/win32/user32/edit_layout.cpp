#include "edit_layout.h"

#include <algorithm>

#include "../gdi32/device_context.h"
#include "../gdi32/text_metrics.h"

namespace platform::win32::user32 {
namespace {

bool IsBreak(char16_t ch) { return ch == u'\r' || ch == u'\n'; }

size_t BreakLengthAt(const std::u16string& text, size_t at) {
  if (at >= text.size() || !IsBreak(text[at])) return 0;
  return text[at] == u'\r' && at + 1 < text.size() && text[at + 1] == u'\n' ? 2 : 1;
}

}  // namespace

EditLayout::EditLayout(HFONT font, const std::u16string& text, bool multiline, LONG wrapWidth, WCHAR shown)
    : text_(text), shown_(multiline ? 0 : shown), multiline_(multiline) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  lineHeight_ = std::max<LONG>(metrics.tmHeight, 1);
  averageWidth_ = std::max<LONG>(metrics.tmAveCharWidth, 1);
  Measure(dc);
  SelectObject(dc, old);
  DeleteDC(dc);
  Wrap(multiline ? wrapWidth : 0);
}

// The extent through each character from the start of its hard line.
void EditLayout::Measure(HDC dc) {
  ends_.assign(text_.size(), 0);
  size_t start = 0;
  while (start <= text_.size()) {
    size_t end = start;
    while (end < text_.size() && !(multiline_ && IsBreak(text_[end]))) ++end;
    if (end > start) {
      std::u16string segment = shown_ != 0 ? std::u16string(end - start, shown_) : text_.substr(start, end - start);
      std::vector<INT> partial(segment.size(), 0);
      SIZE size{};
      GetTextExtentExPointW(dc, segment.c_str(), static_cast<INT>(segment.size()), 0, nullptr, partial.data(), &size);
      for (size_t i = 0; i < segment.size(); ++i) ends_[start + i] = partial[i];
    }
    size_t breakLength = BreakLengthAt(text_, end);
    for (size_t i = end; i < end + breakLength; ++i) ends_[i] = end > start ? ends_[end - 1] : 0;
    if (breakLength == 0) break;
    start = end + breakLength;
  }
}

void EditLayout::Wrap(LONG wrapWidth) {
  lines_.clear();
  size_t start = 0;
  for (;;) {
    size_t end = start;
    while (end < text_.size() && !(multiline_ && IsBreak(text_[end]))) ++end;
    size_t breakLength = multiline_ ? BreakLengthAt(text_, end) : 0;
    size_t from = start;
    while (wrapWidth > 0 && from < end) {
      LONG origin = from > start ? ends_[from - 1] : 0;
      size_t over = from;
      size_t lastSpace = end;
      while (over < end && ends_[over] - origin <= wrapWidth) {
        if (text_[over] == u' ') lastSpace = over;
        ++over;
      }
      if (over == end) break;
      size_t cut = over;
      if (text_[over] == u' ') {
        while (cut < end && text_[cut] == u' ') ++cut;  // spaces at a wrap stay at the line's end
      } else if (lastSpace != end) {
        cut = lastSpace + 1;
      } else {
        cut = std::max(over, from + 1);
      }
      if (cut >= end) break;
      lines_.push_back(EditLine{from, cut - from, 0});
      from = cut;
    }
    lines_.push_back(EditLine{from, end - from, breakLength});
    if (breakLength == 0) break;
    start = end + breakLength;
  }
}

size_t EditLayout::LineOf(size_t index) const {
  auto after = std::upper_bound(lines_.begin(), lines_.end(), index,
                                [](size_t at, const EditLine& line) { return at < line.start; });
  return after == lines_.begin() ? 0 : static_cast<size_t>(after - lines_.begin()) - 1;
}

LONG EditLayout::XOf(size_t index) const { return XIn(LineOf(index), index); }

LONG EditLayout::XIn(size_t line, size_t index) const {
  const EditLine& l = lines_[std::min(line, lines_.size() - 1)];
  index = std::clamp(index, l.start, l.start + l.length);
  if (index == l.start) return 0;
  LONG origin = l.start > 0 && !IsBreak(text_[l.start - 1]) ? ends_[l.start - 1] : 0;
  return ends_[index - 1] - origin;
}

LONG EditLayout::WidthOf(size_t line) const {
  const EditLine& l = lines_[std::min(line, lines_.size() - 1)];
  return XIn(line, l.start + l.length);
}

size_t EditLayout::IndexAt(size_t line, LONG x) const {
  line = std::min(line, lines_.size() - 1);
  const EditLine& l = lines_[line];
  for (size_t i = l.start; i < l.start + l.length; ++i) {
    if (x < (XIn(line, i) + XIn(line, i + 1) + 1) / 2) return i;
  }
  return l.start + l.length;
}

std::u16string EditLayout::ShownText(size_t line) const {
  const EditLine& l = lines_[std::min(line, lines_.size() - 1)];
  if (shown_ != 0) return std::u16string(l.length, shown_);
  return text_.substr(l.start, l.length);
}

}  // namespace platform::win32::user32
