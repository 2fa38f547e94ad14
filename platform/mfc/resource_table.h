// A program's resources without a resource compiler: the program describes its dialogs, string
// table and icons in source (and its icons as .ico files of its folder, built into the module),
// and a ResourceTable lays them out as a resource compiler would and answers the module's table
// (module_resources.h) with them:
//
//   extern "C" const TdModuleResource* td_module_resources() {
//     static ResourceTable table = ResourceTable()
//         .Dialog(102, {DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION, 0, {0, 0, 200, 90}, u"Title",
//                       8, u"MS Shell Dlg", {{u"Button", u"OK", IDOK, WS_TABSTOP, {140, 70, 50, 14}}}})
//         .Strings({{101, u"Ready"}})
//         .IconFile(128, kIcoBytes, sizeof kIcoBytes);
//     return table.Entries();
//   }
//
// Dialogs are standard templates (DLGTEMPLATE) with positions in dialog units; a control's class
// is a name, the built-in ones ("Button", "Edit", "Static", "ListBox", "ScrollBar", "ComboBox")
// written as their ordinals, and its text a string or, for an icon in a static control, the
// ordinal of the icon's resource. Strings go into RT_STRING blocks of 16 (string n in block
// n / 16 + 1). An .ico file becomes an RT_GROUP_ICON of its images, each an RT_ICON of its own
// (numbered from 1 in the order they are added). Ids and names are the program's.
#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../win32/kernel32/module_resources.h"
#include "../win32/user32/user32_types.h"

struct ResourceControl {
  std::u16string className;
  std::u16string text;
  DWORD id = 0;
  DWORD style = 0;  // WS_CHILD | WS_VISIBLE are added
  RECT units{};     // left, top, width, height in dialog units
  WORD textOrdinal = 0;  // not 0: the text is this resource ordinal (an icon's id)
  DWORD exStyle = 0;
};

struct ResourceDialog {
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT units{};  // left, top, width, height in dialog units
  std::u16string title;
  WORD pointSize = 8;  // with DS_SETFONT
  std::u16string face;
  std::vector<ResourceControl> controls;
};

class ResourceTable {
 public:
  ResourceTable() = default;
  ResourceTable(ResourceTable&&) = default;
  ResourceTable& operator=(ResourceTable&&) = default;

  ResourceTable&& Dialog(WORD id, const ResourceDialog& dialog) &&;
  ResourceTable&& Strings(std::initializer_list<std::pair<UINT, std::u16string>> strings) &&;
  // An .ico file's bytes; a malformed file adds nothing (the icon is then missing, as LoadIcon says).
  ResourceTable&& IconFile(WORD id, const BYTE* bytes, size_t size) &&;

  // The module's table, ended by the null entry; it lives as long as this object.
  const TdModuleResource* Entries();

 private:
  void Add(LPCWSTR type, WORD id, std::vector<BYTE> bytes);

  std::map<UINT, std::u16string> strings_;
  std::vector<std::pair<std::pair<LPCWSTR, WORD>, std::unique_ptr<std::vector<BYTE>>>> blobs_;
  std::vector<TdModuleResource> entries_;
  WORD nextIconId_ = 1;
};
