// The local paths a copy writes to. A relative path that comes from the peer (a listing row, a
// tree listing, the peer's file list) is joined to a local folder only when it is not rooted and
// every one of its components is a plain name, so nothing of the peer's can lead a copy out of
// its target; and a joined path longer than the 259 characters a path field holds is refused,
// never cut, so no copy lands on a shorter name.
#pragma once

#include <afxwin.h>

constexpr int kLocalPathMaxChars = 259;

// Components separated by single backslashes, each a plain name (IsPlainRemoteName); one trailing
// backslash (a folder) allowed. Empty, rooted ("\a", "C:\a", "\\server\a") or dotted paths are not.
bool IsPlainRelativePath(const CString& relative);
// `folder` + "\" + `relative` (one backslash between them whether or not `folder` ends with one);
// FALSE when `relative` is not plain, `folder` is empty or the result exceeds 259 characters.
bool JoinLocalPath(const CString& folder, const CString& relative, CString* joined);
// A path text of the form "X:" or "X:\...", whether or not it exists here.
bool IsAbsoluteFolderText(const CString& path);
// A path of the form "X:\..." naming a folder that exists.
bool IsAbsoluteExistingFolder(const CString& path);
