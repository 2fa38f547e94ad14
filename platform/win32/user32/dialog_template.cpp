#include "dialog_template.h"

#include <cstdint>
#include <cstring>

#include "dialog.h"

namespace platform::win32::user32 {
namespace {

// Reads the template front to back; every read takes the bytes as they lie, unaligned.
class TemplateReader {
 public:
  explicit TemplateReader(const void* memory) : at_(static_cast<const BYTE*>(memory)) {}

  template <class T>
  T Take() {
    T value;
    std::memcpy(&value, at_, sizeof value);
    at_ += sizeof value;
    return value;
  }
  std::u16string TakeString() {
    std::u16string text;
    for (WCHAR ch = Take<WCHAR>(); ch != 0; ch = Take<WCHAR>()) text.push_back(ch);
    return text;
  }
  TemplateName TakeName() {
    TemplateName name;
    WORD first = Take<WORD>();
    if (first == 0) return name;
    name.present = true;
    if (first == 0xFFFF) {
      name.isOrdinal = true;
      name.ordinal = Take<WORD>();
      return name;
    }
    name.text.push_back(first);
    name.text += TakeString();
    return name;
  }
  void AlignToDword() {
    auto address = reinterpret_cast<std::uintptr_t>(at_);
    at_ += (4 - address % 4) % 4;
  }
  const BYTE* Here() const { return at_; }
  void Skip(size_t bytes) { at_ += bytes; }

 private:
  const BYTE* at_;
};

RECT UnitRect(short x, short y, short cx, short cy) { return RECT{x, y, x + cx, y + cy}; }

void ReadFont(TemplateReader& reader, bool extended, DialogFont* font) {
  font->present = true;
  font->pointSize = reader.Take<WORD>();
  if (extended) {
    font->weight = reader.Take<WORD>();
    font->italic = reader.Take<BYTE>();
    font->charset = reader.Take<BYTE>();
  }
  font->face = reader.TakeString();
}

std::u16string ItemClass(const TemplateName& name) {
  if (!name.present) return {};
  return name.isOrdinal ? BuiltInClassOfOrdinal(name.ordinal) : name.text;
}

DialogItem ReadItem(TemplateReader& reader, bool extended) {
  reader.AlignToDword();
  DialogItem item;
  if (extended) {
    item.helpId = reader.Take<DWORD>();
    item.exStyle = reader.Take<DWORD>();
    item.style = reader.Take<DWORD>();
  } else {
    item.style = reader.Take<DWORD>();
    item.exStyle = reader.Take<DWORD>();
  }
  auto x = reader.Take<short>();
  auto y = reader.Take<short>();
  auto cx = reader.Take<short>();
  auto cy = reader.Take<short>();
  item.units = UnitRect(x, y, cx, cy);
  item.id = extended ? reader.Take<DWORD>() : reader.Take<WORD>();
  item.className = ItemClass(reader.TakeName());
  item.title = reader.TakeName();
  const BYTE* countAt = reader.Here();
  WORD extra = reader.Take<WORD>();
  if (extra != 0) {
    item.creationData = countAt;
    reader.Skip(extra);
  }
  return item;
}

}  // namespace

std::u16string BuiltInClassOfOrdinal(WORD ordinal) {
  switch (ordinal) {
    case 0x0080: return u"Button";
    case 0x0081: return u"Edit";
    case 0x0082: return u"Static";
    case 0x0083: return u"ListBox";
    case 0x0084: return u"ScrollBar";
    case 0x0085: return u"ComboBox";
    default: return {};
  }
}

DialogTemplate ReadDialogTemplate(const void* memory) {
  TemplateReader reader(memory);
  DialogTemplate dialog;
  WORD version = 0;
  WORD signature = 0;
  std::memcpy(&version, memory, sizeof version);
  std::memcpy(&signature, static_cast<const BYTE*>(memory) + 2, sizeof signature);
  dialog.extended = version == 1 && signature == 0xFFFF;
  if (dialog.extended) {
    reader.Skip(4);
    dialog.helpId = reader.Take<DWORD>();
    dialog.exStyle = reader.Take<DWORD>();
    dialog.style = reader.Take<DWORD>();
  } else {
    dialog.style = reader.Take<DWORD>();
    dialog.exStyle = reader.Take<DWORD>();
  }
  WORD count = reader.Take<WORD>();
  auto x = reader.Take<short>();
  auto y = reader.Take<short>();
  auto cx = reader.Take<short>();
  auto cy = reader.Take<short>();
  dialog.units = UnitRect(x, y, cx, cy);
  dialog.menu = reader.TakeName();
  dialog.className = reader.TakeName();
  dialog.title = reader.TakeString();
  if ((dialog.style & DS_SETFONT) != 0) ReadFont(reader, dialog.extended, &dialog.font);
  dialog.items.reserve(count);
  for (WORD i = 0; i < count; ++i) dialog.items.push_back(ReadItem(reader, dialog.extended));
  return dialog;
}

}  // namespace platform::win32::user32
