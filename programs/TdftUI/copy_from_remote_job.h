// The copy job from the peer: the offered remote items (a drag-out, the Copy command, the peer's
// file list) copied into a local folder, top-level items first as selected and each folder
// followed by what it holds. A relative path is joined to the target only when it is plain (see
// copy_paths.h); offenders are skipped and reported once. The caller holds the copy-busy flag.
#pragma once

#include <afxwin.h>

#include <vector>

#include "copy_job_host.h"
#include "copy_wait.h"
#include "remote_entries.h"

// The items whose paths could not be used, for the job's one message.
struct CopyFromRemoteOutcome {
  int skippedPaths = 0;
  int copiedFiles = 0;
};

// Copies `items` into `target` (an existing local folder); an empty target copies nothing and
// deletes nothing.
CopyFromRemoteOutcome RunCopyFromRemoteJob(ICopyJobHost& host, const CopyWaitContext& context,
                                           const std::vector<tVQFT_FileObject>& items, const CString& target);
