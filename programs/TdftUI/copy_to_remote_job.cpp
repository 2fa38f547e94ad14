#include "copy_to_remote_job.h"

#include <algorithm>

#include "debug_trace.h"
#include "path_text.h"
#include "remote_file_copy.h"

namespace {

bool IsListed(const std::vector<CString>& names, const CString& name) {
  return std::any_of(names.begin(), names.end(), [&](const CString& listed) { return listed == name; });
}

}  // namespace

void RunCopyToRemoteJob(ICopyJobHost& host, const CopyWaitContext& context, const std::vector<CString>& paths,
                        const CString& remoteFolder, const std::vector<CString>& listedNames) {
  // The Cancel's flag comes by a posted message, which may be handled after the job it cancelled
  // has ended: a new job starts clear of it.
  host.ClearCopyCancel();
  host.StartProgressDialog();
  bool replaceAll = false;
  for (const CString& path : paths) {
    const DWORD attributes = GetFileAttributesW(path);
    const CString name = PathGetFileName(PathWithoutBackslash(path));
    if (attributes == INVALID_FILE_ATTRIBUTES || name.IsEmpty()) continue;
    if (!replaceAll && IsListed(listedNames, name)) {
      CString question;
      question.Format(host.Settings().DialogTexts[kReplaceConfirmContent], static_cast<LPCWSTR>(remoteFolder),
                      static_cast<LPCWSTR>(name));
      const BYTE choice = host.AskReplace(question);
      if (choice == kReplaceNo) continue;
      if (choice != kReplaceYes && choice != kReplaceAll) break;
      replaceAll = choice == kReplaceAll;
    }
    if (host.IsCopyCancelled()) break;
    BOOL copied;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      copied = CopyFolderToRemote(host, context, name, remoteFolder, PathWithoutBackslash(path) + u"\\");
    } else {
      copied = CopyToRemote(host, context, path, remoteFolder + name);
    }
    if (!copied) break;
  }
  host.ClearCopyCancel();
  host.EndProgressDialog();
  TraceDebug("Before end of copy to remote job thread \n");
}
