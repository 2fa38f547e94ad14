// Dialog templates written into memory as a resource compiler lays them out, standard or extended,
// for tests and test programs.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/user32/dialog.h"
#include "platform/win32/user32/dialog_template.h"

namespace user32_test {

struct TemplateControl {
  WORD classOrdinal = 0;     // 0x0080 Button .. 0x0085 ComboBox; 0: `className`
  std::u16string className;
  std::u16string text;
  DWORD style = 0;
  RECT units{};              // x, y, cx, cy
  DWORD id = 0;
  std::vector<BYTE> creationData;
};

class DialogTemplateBuilder {
 public:
  DialogTemplateBuilder(DWORD style, RECT units, std::u16string title, bool extended = false)
      : style_(style), units_(units), title_(std::move(title)), extended_(extended) {}

  DialogTemplateBuilder& Font(WORD pointSize, std::u16string face, WORD weight = 400, BYTE italic = 0) {
    pointSize_ = pointSize;
    face_ = std::move(face);
    weight_ = weight;
    italic_ = italic;
    return *this;
  }
  DialogTemplateBuilder& Add(TemplateControl control) {
    controls_.push_back(std::move(control));
    return *this;
  }
  DialogTemplateBuilder& ClassName(std::u16string name) {
    className_ = std::move(name);
    return *this;
  }

  // The template's bytes, in a DWORD-aligned buffer that lives as long as the builder.
  const void* Bytes() {
    bytes_.clear();
    if (extended_) {
      Put<WORD>(1);
      Put<WORD>(0xFFFF);
      Put<DWORD>(0);  // help id
      Put<DWORD>(0);  // extended style
      Put<DWORD>(style_);
    } else {
      Put<DWORD>(style_);
      Put<DWORD>(0);
    }
    Put<WORD>(static_cast<WORD>(controls_.size()));
    PutRect(units_);
    Put<WORD>(0);  // no menu
    if (className_.empty()) Put<WORD>(0);
    else PutString(className_);
    PutString(title_);
    if ((style_ & DS_SETFONT) != 0) {
      Put<WORD>(pointSize_);
      if (extended_) {
        Put<WORD>(weight_);
        Put<BYTE>(italic_);
        Put<BYTE>(1);  // character set
      }
      PutString(face_);
    }
    for (const TemplateControl& c : controls_) PutControl(c);
    words_.assign((bytes_.size() + 3) / 4, 0);
    std::memcpy(words_.data(), bytes_.data(), bytes_.size());
    return words_.data();
  }
  // The size of what Bytes() gave last.
  DWORD ByteCount() const { return static_cast<DWORD>(words_.size() * sizeof(DWORD)); }

 private:
  template <class T>
  void Put(T value) {
    const auto* p = reinterpret_cast<const BYTE*>(&value);
    bytes_.insert(bytes_.end(), p, p + sizeof value);
  }
  void PutString(const std::u16string& text) {
    for (char16_t ch : text) Put<WORD>(ch);
    Put<WORD>(0);
  }
  void PutRect(RECT r) {
    Put<short>(static_cast<short>(r.left));
    Put<short>(static_cast<short>(r.top));
    Put<short>(static_cast<short>(r.right));
    Put<short>(static_cast<short>(r.bottom));
  }
  void Align() {
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
  }
  void PutControl(const TemplateControl& c) {
    Align();
    if (extended_) {
      Put<DWORD>(0);
      Put<DWORD>(0);
      Put<DWORD>(c.style);
    } else {
      Put<DWORD>(c.style);
      Put<DWORD>(0);
    }
    PutRect(c.units);
    if (extended_) Put<DWORD>(c.id);
    else Put<WORD>(static_cast<WORD>(c.id));
    if (c.classOrdinal != 0) {
      Put<WORD>(0xFFFF);
      Put<WORD>(c.classOrdinal);
    } else {
      PutString(c.className);
    }
    PutString(c.text);
    Put<WORD>(static_cast<WORD>(c.creationData.size()));
    bytes_.insert(bytes_.end(), c.creationData.begin(), c.creationData.end());
  }

  DWORD style_;
  RECT units_;
  std::u16string title_;
  bool extended_;
  std::u16string className_;
  WORD pointSize_ = 8;
  std::u16string face_ = u"MS Shell Dlg";
  WORD weight_ = 400;
  BYTE italic_ = 0;
  std::vector<TemplateControl> controls_;
  std::vector<BYTE> bytes_;
  std::vector<DWORD> words_;
};

inline constexpr WORD kButtonOrdinal = 0x0080;
inline constexpr WORD kEditOrdinal = 0x0081;
inline constexpr WORD kStaticOrdinal = 0x0082;

}  // namespace user32_test
