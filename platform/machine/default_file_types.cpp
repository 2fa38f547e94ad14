#include "default_file_types.h"

#include <string>
#include <string_view>

#include "../kernel/registry_hive.h"
#include "../win32/shell32/builtin_icons.h"
#include "installation_image.h"

namespace platform::machine {
namespace {

using namespace platform::win32::shell32;
namespace registry = platform::kernel::registry;

struct DocumentType {
  const char16_t* extension;
  const char16_t* progId;
  const char16_t* typeName;
  int icon;
  const char16_t* openCommand;  // null: the type has no open verb
};

constexpr const char16_t* kNotepad = u"%SystemRoot%\\system32\\NOTEPAD.EXE %1";

constexpr DocumentType kTypes[] = {
    {u".txt", u"txtfile", u"Text Document", kTextDocumentIcon, kNotepad},
    {u".log", u"txtfile", u"Text Document", kTextDocumentIcon, kNotepad},
    {u".ini", u"inifile", u"Configuration settings", kTextDocumentIcon, kNotepad},
    {u".inf", u"inffile", u"Setup Information", kTextDocumentIcon, kNotepad},
    {u".exe", u"exefile", u"Application", kApplicationIcon, u"\"%1\" %*"},
    {u".dll", u"dllfile", u"Application extension", kDocumentIcon, nullptr},
    {u".sys", u"sysfile", u"System file", kDocumentIcon, nullptr},
    {u".bat", u"batfile", u"Windows Batch File", kApplicationIcon, nullptr},
    {u".bmp", u"Paint.Picture", u"Bitmap image", kDocumentIcon, nullptr},
    {u".png", u"pngfile", u"PNG image", kDocumentIcon, nullptr},
    {u".jpg", u"jpegfile", u"JPEG image", kDocumentIcon, nullptr},
    {u".htm", u"htmlfile", u"HTML Document", kDocumentIcon, nullptr},
    {u".html", u"htmlfile", u"HTML Document", kDocumentIcon, nullptr},
    {u".xml", u"xmlfile", u"XML Document", kDocumentIcon, nullptr},
    {u".zip", u"CompressedFolder", u"Compressed (zipped) Folder", kDocumentIcon, nullptr},
};

[[noreturn]] void Refused(std::u16string_view path, NTSTATUS status) {
  std::string narrow;
  for (char16_t c : path) narrow += static_cast<char>(c < 0x80 ? c : '?');
  throw ImageError("cannot write the file type key " + narrow + " (status " + std::to_string(status) + ")");
}

// Opens or creates every part of `path` below HKEY_CLASSES_ROOT.
registry::Key ClassesKey(std::u16string_view path) {
  registry::Key key = registry::RootKey();
  std::u16string whole = u"Machine\\Software\\Classes\\" + std::u16string(path);
  size_t start = 0;
  while (start <= whole.size()) {
    size_t end = whole.find(u'\\', start);
    if (end == std::u16string::npos) end = whole.size();
    registry::Key next;
    NTSTATUS status = registry::CreateKey(key, std::u16string_view(whole).substr(start, end - start), false, &next, nullptr);
    if (!NT_SUCCESS(status)) Refused(path, status);
    key = next;
    start = end + 1;
  }
  return key;
}

void SetText(std::u16string_view path, ULONG type, std::u16string_view text) {
  std::u16string data(text);
  NTSTATUS status = registry::SetValue(ClassesKey(path), u"", type, data.c_str(), (data.size() + 1) * sizeof(char16_t));
  if (!NT_SUCCESS(status)) Refused(path, status);
}

std::u16string ShellIcon(int index) {
  const std::string digits = std::to_string(index);
  return u"%SystemRoot%\\System32\\shell32.dll," + std::u16string(digits.begin(), digits.end());
}

void WriteType(const DocumentType& type) {
  const std::u16string progId = type.progId;
  SetText(type.extension, REG_SZ, progId);
  SetText(progId, REG_SZ, type.typeName);
  SetText(progId + u"\\DefaultIcon", REG_EXPAND_SZ, ShellIcon(type.icon));
  if (type.openCommand != nullptr) SetText(progId + u"\\shell\\open\\command", REG_EXPAND_SZ, type.openCommand);
}

}  // namespace

void WriteDefaultFileTypes() {
  for (const DocumentType& type : kTypes) WriteType(type);
  SetText(u"Directory", REG_SZ, u"File folder");
  SetText(u"Directory\\DefaultIcon", REG_EXPAND_SZ, ShellIcon(kFolderIcon));
}

}  // namespace platform::machine
