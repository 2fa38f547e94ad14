// Where an edit control's text lies: its lines and the pixel place of each character, measured in
// the control's font. A line ends at a hard break (CR LF, or a lone CR or LF) or, when the text
// wraps, after the last space that fits the formatting width (a word longer than the width is cut
// where it stops fitting). A single-line edit has one line however its text runs; its characters
// may be shown as one password character each.
#pragma once

#include <string>
#include <vector>

#include "paint_types.h"

namespace platform::win32::user32 {

struct EditLine {
  size_t start = 0;   // the index of its first character
  size_t length = 0;  // its characters, without the break
  size_t breakLength = 0;  // the characters of the hard break after it (0: wrapped or last)
};

class EditLayout {
 public:
  // Lays out `text` in `font`: on one line, or on lines wrapped to `wrapWidth` pixels (0: only hard
  // breaks) when `multiline`; `shown` is each character's stand-in (0: the character itself).
  EditLayout(HFONT font, const std::u16string& text, bool multiline, LONG wrapWidth, WCHAR shown);

  const std::vector<EditLine>& Lines() const { return lines_; }
  LONG LineHeight() const { return lineHeight_; }
  LONG AverageWidth() const { return averageWidth_; }
  // The line holding character `index` (an index at a wrap belongs to the next line).
  size_t LineOf(size_t index) const;
  // The pixel distance from the start of its line to character `index`.
  LONG XOf(size_t index) const;
  // The pixel distance from the start of line `line` to character `index` of it.
  LONG XIn(size_t line, size_t index) const;
  // The width of line `line` in pixels.
  LONG WidthOf(size_t line) const;
  // The character boundary of line `line` nearest to `x` pixels from its start.
  size_t IndexAt(size_t line, LONG x) const;
  // What line `line` shows (password characters for a password edit).
  std::u16string ShownText(size_t line) const;
  const std::u16string& Text() const { return text_; }

 private:
  void Measure(HDC dc);
  void Wrap(LONG wrapWidth);

  std::u16string text_;
  WCHAR shown_;
  bool multiline_;
  std::vector<EditLine> lines_;
  std::vector<LONG> ends_;  // ends_[i]: the pixel extent from its line's start through character i
  LONG lineHeight_ = 0;
  LONG averageWidth_ = 0;
};

}  // namespace platform::win32::user32
