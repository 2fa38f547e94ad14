#include "resource_table.h"

#include <array>

#include "../win32/user32/dialog.h"
#include "../win32/user32/icon_resources.h"

namespace {

class Writer {
 public:
  template <class T>
  void Put(T value) {
    const auto* p = reinterpret_cast<const BYTE*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof value);
  }
  void Text(const std::u16string& text) {
    for (char16_t c : text) Put<WORD>(c);
    Put<WORD>(0);
  }
  void Ordinal(WORD ordinal) {
    Put<WORD>(0xFFFF);
    Put<WORD>(ordinal);
  }
  void Units(const RECT& r) {
    for (LONG v : {r.left, r.top, r.right, r.bottom}) Put<short>(static_cast<short>(v));
  }
  void AlignToDword() {
    while (bytes.size() % 4 != 0) bytes.push_back(0);
  }
  std::vector<BYTE> bytes;
};

WORD BuiltInClassOrdinal(const std::u16string& name) {
  static const std::pair<const char16_t*, WORD> kClasses[] = {{u"button", 0x80}, {u"edit", 0x81},
                                                              {u"static", 0x82}, {u"listbox", 0x83},
                                                              {u"scrollbar", 0x84}, {u"combobox", 0x85}};
  std::u16string lower;
  for (char16_t c : name) lower.push_back(c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c);
  for (const auto& [className, ordinal] : kClasses) {
    if (lower == className) return ordinal;
  }
  return 0;
}

void WriteControl(Writer* out, const ResourceControl& control) {
  out->AlignToDword();
  out->Put<DWORD>(control.style | WS_CHILD | WS_VISIBLE);
  out->Put<DWORD>(control.exStyle);
  out->Units(control.units);
  out->Put<WORD>(static_cast<WORD>(control.id));
  WORD classOrdinal = BuiltInClassOrdinal(control.className);
  if (classOrdinal != 0) out->Ordinal(classOrdinal);
  else out->Text(control.className);
  if (control.textOrdinal != 0) out->Ordinal(control.textOrdinal);
  else out->Text(control.text);
  out->Put<WORD>(0);  // no creation data
}

std::vector<BYTE> DialogTemplateBytes(const ResourceDialog& dialog) {
  Writer out;
  out.Put<DWORD>(dialog.style);
  out.Put<DWORD>(dialog.exStyle);
  out.Put<WORD>(static_cast<WORD>(dialog.controls.size()));
  out.Units(dialog.units);
  out.Put<WORD>(0);  // no menu
  out.Put<WORD>(0);  // the dialog class
  out.Text(dialog.title);
  if ((dialog.style & DS_SETFONT) != 0) {
    out.Put<WORD>(dialog.pointSize);
    out.Text(dialog.face);
  }
  for (const ResourceControl& control : dialog.controls) WriteControl(&out, control);
  return out.bytes;
}

}  // namespace

void ResourceTable::Add(LPCWSTR type, WORD id, std::vector<BYTE> bytes) {
  blobs_.emplace_back(std::make_pair(type, id), std::make_unique<std::vector<BYTE>>(std::move(bytes)));
}

ResourceTable&& ResourceTable::Dialog(WORD id, const ResourceDialog& dialog) && {
  Add(RT_DIALOG, id, DialogTemplateBytes(dialog));
  return std::move(*this);
}

ResourceTable&& ResourceTable::Strings(std::initializer_list<std::pair<UINT, std::u16string>> strings) && {
  for (const auto& [id, text] : strings) strings_[id] = text;
  return std::move(*this);
}

ResourceTable&& ResourceTable::IconFile(WORD id, const BYTE* bytes, size_t size) && {
  std::vector<platform::win32::user32::IconEntry> images;
  if (!platform::win32::user32::ReadFileDirectory(bytes, size, true, &images)) return std::move(*this);
  Writer group;
  group.Put<WORD>(0);
  group.Put<WORD>(1);
  group.Put<WORD>(static_cast<WORD>(images.size()));
  for (size_t i = 0; i < images.size(); ++i) {
    const BYTE* entry = bytes + 6 + i * 16;
    group.bytes.insert(group.bytes.end(), entry, entry + 12);  // sizes, colours, planes, bits, length
    WORD imageId = nextIconId_++;
    group.Put<WORD>(imageId);
    const BYTE* image = bytes + images[i].offsetOrId;
    Add(RT_ICON, imageId, std::vector<BYTE>(image, image + images[i].bytes));
  }
  Add(RT_GROUP_ICON, id, std::move(group.bytes));
  return std::move(*this);
}

const TdModuleResource* ResourceTable::Entries() {
  if (!entries_.empty()) return entries_.data();
  std::map<UINT, std::array<std::u16string, 16>> blocks;
  for (const auto& [id, text] : strings_) blocks[id / 16 + 1][id % 16] = text;
  for (const auto& [block, texts] : blocks) {
    Writer out;
    for (const std::u16string& text : texts) {
      out.Put<WORD>(static_cast<WORD>(text.size()));  // counted, not terminated
      for (char16_t c : text) out.Put<WORD>(c);
    }
    Add(RT_STRING, static_cast<WORD>(block), std::move(out.bytes));
  }
  for (const auto& [key, bytes] : blobs_) {
    entries_.push_back(TdModuleResource{key.first, MAKEINTRESOURCEW(key.second), 0, bytes->data(),
                                        static_cast<DWORD>(bytes->size())});
  }
  entries_.push_back(TdModuleResource{nullptr, nullptr, 0, nullptr, 0});
  return entries_.data();
}
