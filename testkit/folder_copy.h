// Whole folders between this computer and the peer, made of the file client's single requests: a
// folder copied to the peer is walked here, made there folder by folder and its files copied one
// by one; a folder copied back is listed there, made here and its files fetched. Each file keeps
// its bytes, times and attributes through its copy; folders are made new, so the target folder
// must not exist.
#pragma once

#include <string>

#include "testkit/remote_files.h"

namespace tdft_test {

struct FolderCopyOutcome {
  std::string failure;  // empty when every request worked, otherwise the first that did not
  ULONGLONG bytes = 0;  // file bytes moved

  bool Succeeded() const { return failure.empty(); }
};

FolderCopyOutcome CopyFolderTo(RemoteFiles& remote, const std::u16string& localFolder,
                               const std::u16string& remoteFolder);
FolderCopyOutcome CopyFolderFrom(RemoteFiles& remote, const std::u16string& remoteFolder,
                                 const std::u16string& localFolder);

}  // namespace tdft_test
