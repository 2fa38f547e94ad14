// Single copies between the two computers over the library's copy sessions (options overwrite and
// force): one local file to the peer, one local folder tree to the peer, one file from the peer.
// Each waits on the wait context it is given, and only on that one (which must outlive the
// session: a late answer still reaches it), until the session ends, the
// interrupt comes or the link goes; a path longer than 259 characters is refused, never cut.
#pragma once

#include <afxwin.h>

#include "copy_job_host.h"
#include "copy_wait.h"

// One local file to `remote` on the peer; TRUE when the peer took it.
BOOL CopyToRemote(ICopyJobHost& host, const CopyWaitContext& context, const CString& local, const CString& remote);
// The local folder `localFolder` (with its trailing backslash) as `remoteBase` + `relative` on the
// peer: the folder is made, then each entry copied; a single file's failure does not stop the
// tree, the interrupt or link loss does. FALSE when the folder could not be made or the tree stopped.
BOOL CopyFolderToRemote(ICopyJobHost& host, const CopyWaitContext& context, const CString& relative,
                        const CString& remoteBase, const CString& localFolder);
// One file of the peer's into `local`; TRUE when it arrived. `progressive` shows its progress.
BOOL CopyFromRemote(ICopyJobHost& host, const CString& remote, const CString& local, const CopyWaitContext& context,
                    bool progressive);
