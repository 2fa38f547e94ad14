#include "copy_from_remote_job.h"

#include "copy_paths.h"
#include "debug_trace.h"
#include "local_files.h"
#include "remote_file_copy.h"

namespace {

constexpr ULONGLONG kProgressiveFromBytes = 2048;
constexpr ULONG kFolderOrDevice = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
// The name the drop handler's placeholder leaves in the drop folder.
constexpr const WCHAR* kDropPlaceholder = u"~[ ].tmp";

CString FieldText(const WCHAR* field) { return BoundedText(field, kRemotePathChars); }

void MakeLocalFolder(const CString& path) {
  if (CreateDirectoryW(path, nullptr)) return;
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS) TraceDebug("CreateDirectory = 0x%x ERROR_ALREADY_EXISTS\n", 183u);
  if (error == ERROR_PATH_NOT_FOUND) TraceDebug("CreateDirectory = 0x%x ERROR_PATH_NOT_FOUND\n", 3u);
}

}  // namespace

CopyFromRemoteOutcome RunCopyFromRemoteJob(ICopyJobHost& host, const CopyWaitContext& context,
                                           const std::vector<tVQFT_FileObject>& items, const CString& target) {
  CopyFromRemoteOutcome outcome;
  TraceDebug("CopyFromRemoteByThread start\n");
  if (target.IsEmpty()) return outcome;
  TraceDebug("File count = %d\n", static_cast<int>(items.size()));
  host.ClearCopyCancel();  // an earlier job's Cancel, handled late, is not this job's
  host.StartProgressDialog();
  bool replaceAll = false;
  bool skipRest = false;
  for (const tVQFT_FileObject& item : items) {
    if (host.IsCopyCancelled()) {
      TraceDebug("Copy job cancel by user\n");
      host.ClearCopyCancel();
      break;
    }
    const CString relative = FieldText(item.relativePath);
    const CString remote = FieldText(item.baseFolder) + relative;
    CString local;
    if (!JoinLocalPath(target, relative, &local) || remote.GetLength() > kLocalPathMaxChars) {
      ++outcome.skippedPaths;
      continue;
    }
    if (skipRest) continue;
    const bool folder = (item.attributes & kFolderOrDevice) != 0;
    if (item.topLevel != 0 && !replaceAll && FolderHasEntry(target, relative, folder ? FALSE : TRUE) != 0) {
      CString question;
      question.Format(host.Settings().DialogTexts[kReplaceConfirmContentLocal], static_cast<LPCWSTR>(local));
      const BYTE choice = host.AskReplace(question);
      if (choice == kReplaceNo) {
        skipRest = folder;  // a folder declined: nothing after it is copied either
        continue;
      }
      if (choice != kReplaceYes && choice != kReplaceAll) {
        TraceDebug("User cancel copying job\n");
        break;
      }
      replaceAll = choice == kReplaceAll;
    }
    if (folder) {
      MakeLocalFolder(local);
      continue;
    }
    if (!CopyFromRemote(host, remote, local, context, item.size >= kProgressiveFromBytes)) {
      host.ClearCopyCancel();
      break;
    }
    ++outcome.copiedFiles;
  }
  host.EndProgressDialog();
  DeleteFileW(target + (target[target.GetLength() - 1] == u'\\' ? u"" : u"\\") + kDropPlaceholder);
  if (outcome.skippedPaths > 0) {
    CString text;
    text.Format(u"%d items of the peer were not copied: their names cannot be used in a local folder.",
                outcome.skippedPaths);
    host.ShowMessage(1, text);
  }
  return outcome;
}
