// The copy job to the peer: local files and folders (dropped on the window or pasted) copied into
// the current remote folder, with the replace question for a name the folder already lists,
// Replace All, skip and Cancel, and the progress dialog up while it runs. The caller holds the
// copy-busy flag for the job's length.
#pragma once

#include <afxwin.h>

#include <vector>

#include "copy_job_host.h"
#include "copy_wait.h"

// Copies each of `paths` into `remoteFolder` (which ends with a backslash); `listedNames` are the
// names that folder shows. Stops at Cancel, the cancel flag, link loss, or a failed file or folder.
void RunCopyToRemoteJob(ICopyJobHost& host, const CopyWaitContext& context, const std::vector<CString>& paths,
                        const CString& remoteFolder, const std::vector<CString>& listedNames);
