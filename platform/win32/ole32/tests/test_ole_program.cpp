// The program the OLE data transfer tests start as tdole.exe, with a popup window at
// (500,100)-(800,300) titled by its second argument. It writes what it sees to the debug log
// ("tdole: ..."). Modes (the first argument):
//   target     registers a drop target for the window that logs each call and, on Drop, reads
//              the data: its formats, the file descriptors, each file's "FileContents" by index
//              and CF_HDROP's files. Ctrl asks for a copy, else a move when allowed, else a copy.
//   source     a press in the window drags the virtual files of virtual_files.h (logging each
//              contents it renders).
//   clipboard  puts those virtual files on the OLE clipboard; WM_APP flushes it.
// WM_CLOSE ends it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/utf16_text.h"
#include "platform/base/winerror.h"
#include "platform/win32/kernel32/debug_output.h"
#include "platform/win32/ole32/drag_drop.h"
#include "platform/win32/ole32/ole_clipboard.h"
#include "platform/win32/ole32/ole_initialize.h"
#include "platform/win32/ole32/standard_drop_source.h"
#include "platform/win32/ole32/storage_medium.h"
#include "platform/win32/shell32/dropped_files.h"
#include "platform/win32/shell32/shell_data_formats.h"
#include "platform/win32/shell32/shell_format_ids.h"
#include "platform/win32/user32/clipboard.h"
#include "platform/win32/user32/window.h"
#include "platform/win32/user32/window_class.h"
#include "platform/win32/user32/window_messages.h"
#include "platform/win32/ole32/tests/virtual_files.h"

namespace {

using platform::win32::ole32::BytesOfBlock;
using platform::win32::ole32::BytesOfStream;
using platform::win32::shell32::FileContentsFormat;
using platform::win32::shell32::FileDescriptorFormat;

void Log(const std::string& text) { OutputDebugStringA(("tdole: " + text + "\n").c_str()); }

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(hr));
  return text;
}

IDataObject* VirtualFiles() {
  return ole_test::MakeVirtualFiles([](LONG index) { Log("rendered " + std::to_string(index)); });
}

// --- target ---

std::string MediumText(STGMEDIUM& medium) {
  std::vector<BYTE> bytes = medium.tymed == TYMED_HGLOBAL ? BytesOfBlock(medium.hGlobal) : BytesOfStream(medium.pstm);
  return std::string(bytes.begin(), bytes.end());
}

void LogDescribedFiles(IDataObject* data) {
  FORMATETC group{FileDescriptorFormat(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&group, &medium))) return;
  std::vector<BYTE> bytes = BytesOfBlock(medium.hGlobal);
  ReleaseStgMedium(&medium);
  if (bytes.size() < 4) return;
  UINT count = reinterpret_cast<const FILEGROUPDESCRIPTORW*>(bytes.data())->cItems;
  for (UINT i = 0; i < count && FileGroupDescriptorSize(i + 1) <= bytes.size(); ++i) {
    FILEDESCRIPTORW d;
    std::memcpy(&d, bytes.data() + 4 + i * sizeof d, sizeof d);
    FORMATETC contents{FileContentsFormat(), nullptr, DVASPECT_CONTENT, static_cast<LONG>(i), TYMED_ISTREAM};
    STGMEDIUM file{};
    HRESULT got = data->GetData(&contents, &file);
    std::string text = SUCCEEDED(got) ? MediumText(file) : Hex(got);
    ReleaseStgMedium(&file);
    Log("file " + platform::NarrowUtf16(d.cFileName) + " size " + std::to_string(d.nFileSizeLow) + ": " + text);
  }
}

void LogDroppedFiles(IDataObject* data) {
  FORMATETC files{static_cast<CLIPFORMAT>(CF_HDROP), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&files, &medium))) return;
  HDROP drop = static_cast<HDROP>(medium.hGlobal);
  UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    WCHAR name[MAX_PATH] = {};
    DragQueryFileW(drop, i, name, MAX_PATH);
    Log("hdrop " + platform::NarrowUtf16(name));
  }
  ReleaseStgMedium(&medium);
}

std::string FormatName(CLIPFORMAT format) {
  WCHAR name[64] = {};
  if (GetClipboardFormatNameW(format, name, 64) == 0) return "#" + std::to_string(format);
  return platform::NarrowUtf16(name);
}

void LogFormats(IDataObject* data) {
  IEnumFORMATETC* listed = nullptr;
  if (FAILED(data->EnumFormatEtc(DATADIR_GET, &listed))) return;
  std::string names;
  FORMATETC format{};
  ULONG fetched = 0;
  while (listed->Next(1, &format, &fetched) == S_OK && fetched == 1) names += (names.empty() ? "" : "|") + FormatName(format.cfFormat);
  listed->Release();
  Log("formats " + names);
}

std::string Point(POINTL pt) { return std::to_string(pt.x) + "," + std::to_string(pt.y); }

DWORD Choose(DWORD keys, DWORD offered) {
  if ((keys & MK_CONTROL) != 0) return offered & DROPEFFECT_COPY;
  if ((offered & DROPEFFECT_MOVE) != 0) return DROPEFFECT_MOVE;
  return offered & DROPEFFECT_COPY;
}

class LoggingTarget final : public IDropTarget {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IDropTarget) {
      AddRef();
      *ppv = static_cast<IDropTarget*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }  // lives as long as the program

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override {
    FORMATETC group{FileDescriptorFormat(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    Log("DragEnter keys " + std::to_string(keys) + " at " + Point(pt) + " offered " + std::to_string(*effect) +
        " descriptors " + Hex(data->QueryGetData(&group)));
    *effect = Choose(keys, *effect);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL pt, DWORD* effect) override {
    Log("DragOver keys " + std::to_string(keys) + " at " + Point(pt));
    *effect = Choose(keys, *effect);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    Log("DragLeave");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override {
    Log("Drop keys " + std::to_string(keys) + " at " + Point(pt) + " offered " + std::to_string(*effect));
    LogFormats(data);
    LogDescribedFiles(data);
    LogDroppedFiles(data);
    *effect = Choose(keys, *effect);
    Log("dropped " + std::to_string(*effect));
    return S_OK;
  }
  ULONG References() const { return references_; }

 private:
  ULONG references_ = 0;
};

// --- the window ---

enum class Mode { Target, Source, Clipboard };
Mode g_mode = Mode::Target;

void DragFromWindow() {
  IDataObject* data = VirtualFiles();
  IDropSource* source = platform::win32::ole32::CreateStandardDropSource();
  DWORD effect = 0xFFFF;
  HRESULT result = DoDragDrop(data, source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect);
  source->Release();
  data->Release();
  Log("drag ended " + Hex(result) + " effect " + std::to_string(effect));
}

LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_LBUTTONDOWN:
      if (g_mode == Mode::Source) DragFromWindow();
      return 0;
    case WM_APP:
      if (g_mode == Mode::Clipboard) Log("flushed " + Hex(OleFlushClipboard()));
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

}  // namespace

extern "C" int wmain(int argc, WCHAR** argv) {
  if (argc < 3) return 2;
  std::u16string mode = argv[1];
  g_mode = mode == u"source" ? Mode::Source : mode == u"clipboard" ? Mode::Clipboard : Mode::Target;
  if (FAILED(OleInitialize(nullptr))) return 3;
  WNDCLASSW wc{};
  wc.lpfnWndProc = Procedure;
  wc.lpszClassName = u"TdOleClass";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, u"TdOleClass", argv[2], WS_POPUP | WS_VISIBLE, 500, 100, 300, 200, nullptr,
                                nullptr, nullptr, nullptr);
  if (window == nullptr) return 4;
  LoggingTarget target;
  if (g_mode == Mode::Target) Log("registered " + Hex(RegisterDragDrop(window, &target)));
  if (g_mode == Mode::Clipboard) {
    IDataObject* data = VirtualFiles();
    Log("on clipboard " + Hex(OleSetClipboard(data)));
    data->Release();
  }
  Log("ready");
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (g_mode == Mode::Target) RevokeDragDrop(window);
  OleUninitialize();
  Log("ended, target references " + std::to_string(target.References()));
  return 0;
}
