#include "folder_drop_target.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "../../base/com_object.h"
#include "../../base/guid.h"
#include "../../base/winerror.h"
#include "../kernel32/file_api.h"
#include "../kernel32/file_attributes.h"
#include "../kernel32/synchronization.h"
#include "../ole32/storage_medium.h"
#include "../user32/clipboard.h"
#include "dropped_files.h"
#include "shell_data_formats.h"
#include "shell_format_ids.h"

namespace platform::win32::shell32 {
namespace {

constexpr DWORD kSettableAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

FORMATETC Asked(CLIPFORMAT format, DWORD tymed, LONG index = -1) {
  return FORMATETC{format, nullptr, DVASPECT_CONTENT, index, tymed};
}

// A descriptor's name when it stays inside the folder it is dropped on; empty otherwise.
std::u16string SafeRelativeName(const WCHAR (&name)[MAX_PATH]) {
  const WCHAR* end = std::find(name, name + MAX_PATH, u'\0');
  if (end == name + MAX_PATH || end == name) return {};
  std::u16string text(name, end);
  std::replace(text.begin(), text.end(), u'/', u'\\');
  if (text[0] == u'\\' || text.find(u':') != std::u16string::npos) return {};
  size_t start = 0;
  while (start <= text.size()) {
    size_t stop = text.find(u'\\', start);
    if (stop == std::u16string::npos) stop = text.size();
    std::u16string_view step(text.data() + start, stop - start);
    if (step.empty() || step == u"." || step == u"..") return {};
    start = stop + 1;
  }
  return text;
}

// The source's "Preferred DropEffect", DROPEFFECT_NONE when it has none.
DWORD PreferredEffect(IDataObject* data) {
  FORMATETC asked = Asked(PreferredDropEffectFormat(), TYMED_HGLOBAL);
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&asked, &medium))) return DROPEFFECT_NONE;
  DWORD effect = DROPEFFECT_NONE;
  if (medium.tymed == TYMED_HGLOBAL && GlobalSize(medium.hGlobal) >= sizeof(DWORD)) {
    std::memcpy(&effect, GlobalLock(medium.hGlobal), sizeof(DWORD));
    GlobalUnlock(medium.hGlobal);
  }
  ReleaseStgMedium(&medium);
  return effect;
}

bool WriteAll(HANDLE file, const BYTE* bytes, ULONGLONG size) {
  while (size > 0) {
    DWORD piece = static_cast<DWORD>(std::min<ULONGLONG>(size, 1u << 20));
    DWORD written = 0;
    if (!WriteFile(file, bytes, piece, &written, nullptr) || written != piece) return false;
    bytes += piece;
    size -= piece;
  }
  return true;
}

bool WriteStream(HANDLE file, IStream* stream, ULONGLONG limit) {
  BYTE piece[65536];
  ULONGLONG left = limit;
  while (left > 0) {
    ULONG want = static_cast<ULONG>(std::min<ULONGLONG>(sizeof(piece), left));
    ULONG read = 0;
    if (FAILED(stream->Read(piece, want, &read))) return false;
    if (read == 0) return true;
    if (!WriteAll(file, piece, read)) return false;
    left -= read;
  }
  return true;
}

// Writes the contents of descriptor `index` into `path`.
bool WriteContents(IDataObject* data, LONG index, const FILEDESCRIPTORW& descriptor, const std::u16string& path) {
  FORMATETC asked = Asked(FileContentsFormat(), TYMED_HGLOBAL | TYMED_ISTREAM, index);
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&asked, &medium))) return false;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool written = file != INVALID_HANDLE_VALUE;
  bool sized = (descriptor.dwFlags & FD_FILESIZE) != 0;
  ULONGLONG size = (static_cast<ULONGLONG>(descriptor.nFileSizeHigh) << 32) | descriptor.nFileSizeLow;
  if (written && medium.tymed == TYMED_HGLOBAL) {
    ULONGLONG held = GlobalSize(medium.hGlobal);
    written = WriteAll(file, static_cast<const BYTE*>(GlobalLock(medium.hGlobal)), sized ? std::min(size, held) : held);
    GlobalUnlock(medium.hGlobal);
  } else if (written && medium.tymed == TYMED_ISTREAM) {
    written = WriteStream(file, medium.pstm, sized ? size : ~0ull);
  } else {
    written = false;
  }
  if (file != INVALID_HANDLE_VALUE) {
    // The times last: writing would change them again.
    SetFileTime(file, (descriptor.dwFlags & FD_CREATETIME) != 0 ? &descriptor.ftCreationTime : nullptr,
                (descriptor.dwFlags & FD_ACCESSTIME) != 0 ? &descriptor.ftLastAccessTime : nullptr,
                (descriptor.dwFlags & FD_WRITESTIME) != 0 ? &descriptor.ftLastWriteTime : nullptr);
    CloseHandle(file);
  }
  ReleaseStgMedium(&medium);
  return written;
}

// Writes every descriptor's file or folder; how many were written.
size_t WriteDescribedFiles(IDataObject* data, const std::u16string& folder) {
  FORMATETC asked = Asked(FileDescriptorFormat(), TYMED_HGLOBAL);
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&asked, &medium))) return 0;
  if (medium.tymed != TYMED_HGLOBAL) {
    ReleaseStgMedium(&medium);
    return 0;
  }
  // A copy, bounded by the block: the count is the source's word and may overstate it.
  std::vector<FILEDESCRIPTORW> descriptors;
  SIZE_T held = GlobalSize(medium.hGlobal);
  const auto* group = static_cast<const FILEGROUPDESCRIPTORW*>(GlobalLock(medium.hGlobal));
  if (held >= offsetof(FILEGROUPDESCRIPTORW, fgd)) {
    SIZE_T room = (held - offsetof(FILEGROUPDESCRIPTORW, fgd)) / sizeof(FILEDESCRIPTORW);
    descriptors.assign(group->fgd, group->fgd + std::min<SIZE_T>(group->cItems, room));
  }
  GlobalUnlock(medium.hGlobal);
  ReleaseStgMedium(&medium);

  size_t done = 0;
  for (size_t i = 0; i < descriptors.size(); ++i) {
    const FILEDESCRIPTORW& descriptor = descriptors[i];
    std::u16string name = SafeRelativeName(descriptor.cFileName);
    if (name.empty()) continue;
    std::u16string path = folder + u"\\" + name;
    bool isFolder = (descriptor.dwFlags & FD_ATTRIBUTES) != 0 && (descriptor.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    bool made = isFolder ? (CreateDirectoryW(path.c_str(), nullptr) || GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
                         : WriteContents(data, static_cast<LONG>(i), descriptor, path);
    if (!made) continue;
    if (!isFolder && (descriptor.dwFlags & FD_ATTRIBUTES) != 0) {
      SetFileAttributesW(path.c_str(), descriptor.dwFileAttributes & kSettableAttributes);
    }
    ++done;
  }
  return done;
}

// The paths of the object's CF_HDROP, in order.
std::vector<std::u16string> DroppedFilePaths(IDataObject* data) {
  std::vector<std::u16string> paths;
  FORMATETC asked = Asked(CF_HDROP, TYMED_HGLOBAL);
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&asked, &medium))) return paths;
  if (medium.tymed == TYMED_HGLOBAL) {
    auto drop = static_cast<HDROP>(medium.hGlobal);
    UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      std::u16string path(DragQueryFileW(drop, i, nullptr, 0), u'\0');
      DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size() + 1));
      paths.push_back(path);
    }
  }
  ReleaseStgMedium(&medium);
  return paths;
}

// Copies (or moves) the CF_HDROP files into the folder; how many arrived.
size_t CopyDroppedFiles(IDataObject* data, const std::u16string& folder, bool move) {
  size_t done = 0;
  for (const std::u16string& from : DroppedFilePaths(data)) {
    size_t slash = from.find_last_of(u"\\/");
    std::u16string to = folder + u"\\" + from.substr(slash == std::u16string::npos ? 0 : slash + 1);
    if (to == from) continue;
    bool arrived = move ? (MoveFileW(from.c_str(), to.c_str()) != FALSE) : (CopyFileW(from.c_str(), to.c_str(), FALSE) != FALSE);
    if (arrived) ++done;
  }
  return done;
}

class FolderDropTarget final : public ComObject<IDropTarget, IID_IDropTarget> {
 public:
  FolderDropTarget(std::u16string folder, const std::atomic<bool>* ownDrag, DropDone done)
      : folder_(std::move(folder)), ownDrag_(ownDrag), done_(std::move(done)) {}

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* pDataObj, DWORD grfKeyState, POINTL, DWORD* pdwEffect) override {
    if (pDataObj == nullptr || pdwEffect == nullptr) return E_INVALIDARG;
    FORMATETC files = Asked(CF_HDROP, TYMED_HGLOBAL);
    FORMATETC described = Asked(FileDescriptorFormat(), TYMED_HGLOBAL);
    hasFiles_ = pDataObj->QueryGetData(&files) == S_OK;
    hasDescriptors_ = pDataObj->QueryGetData(&described) == S_OK;
    preferred_ = PreferredEffect(pDataObj);
    *pdwEffect = Choose(grfKeyState, *pdwEffect);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD grfKeyState, POINTL, DWORD* pdwEffect) override {
    if (pdwEffect == nullptr) return E_INVALIDARG;
    *pdwEffect = Choose(grfKeyState, *pdwEffect);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override {
    if (pDataObj == nullptr || pdwEffect == nullptr) return E_INVALIDARG;
    DWORD allowed = *pdwEffect;
    DragEnter(pDataObj, grfKeyState, pt, pdwEffect);
    DWORD effect = *pdwEffect;
    *pdwEffect = DROPEFFECT_NONE;
    if (effect == DROPEFFECT_NONE) return S_OK;
    (void)allowed;
    size_t done = hasFiles_ ? CopyDroppedFiles(pDataObj, folder_, effect == DROPEFFECT_MOVE)
                            : WriteDescribedFiles(pDataObj, folder_);
    if (done == 0) return S_OK;
    *pdwEffect = effect;
    if (done_) done_();
    return S_OK;
  }

 private:
  ~FolderDropTarget() = default;

  DWORD Choose(DWORD keys, DWORD allowed) const {
    if ((ownDrag_ != nullptr && *ownDrag_) || (!hasFiles_ && !hasDescriptors_)) return DROPEFFECT_NONE;
    return ChooseFolderDropEffect(keys, allowed, preferred_);
  }

  std::u16string folder_;
  const std::atomic<bool>* ownDrag_;
  DropDone done_;
  bool hasFiles_ = false;
  bool hasDescriptors_ = false;
  DWORD preferred_ = DROPEFFECT_NONE;
};

}  // namespace

DWORD ChooseFolderDropEffect(DWORD keys, DWORD allowed, DWORD preferred) {
  bool ctrl = (keys & MK_CONTROL) != 0;
  bool shift = (keys & MK_SHIFT) != 0;
  DWORD wanted = DROPEFFECT_NONE;
  if (ctrl && shift) return DROPEFFECT_NONE;  // a link, which this folder does not make
  if (ctrl) wanted = DROPEFFECT_COPY;
  else if (shift) wanted = DROPEFFECT_MOVE;
  else if ((preferred & allowed & (DROPEFFECT_COPY | DROPEFFECT_MOVE)) != 0) wanted = preferred & (DROPEFFECT_COPY | DROPEFFECT_MOVE);
  else wanted = (allowed & DROPEFFECT_COPY) != 0 ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
  return (wanted & allowed) == wanted ? wanted : DROPEFFECT_NONE;
}

IDropTarget* CreateFolderDropTarget(const std::u16string& folder, const std::atomic<bool>* ownDrag, DropDone done) {
  return new FolderDropTarget(folder, ownDrag, std::move(done));
}

}  // namespace platform::win32::shell32
