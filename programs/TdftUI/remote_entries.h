// What the file-transfer program keeps of the peer's folder entries, and how it reads them out of
// the peer's answers. Every answer is read within its payload: a listing within its entry count
// and entry bytes, each name checked before it is copied; a name that is shown or later joined to
// a local path must be a plain name (a volume's a drive root such as C:\), so no entry of the
// peer's can lead a path out of the folder it belongs to.
#pragma once

#include <afxwin.h>

#include <cstddef>
#include <functional>

#include "tdft_file_info.h"

constexpr int kRemoteNameChars = 260;  // with the terminator
constexpr int kRemotePathChars = 260;  // with the terminator

// One entry of the shown listing: its file record, the name's byte count and the name.
struct tVQFT_Entity2 {
  TDFT_FILE_INFO info;
  USHORT nameBytes;
  BYTE reserved[6];
  WCHAR name[kRemoteNameChars];
};
static_assert(sizeof(tVQFT_Entity2) == 304 + 520);

// One item of a copy out of the peer.
struct tVQFT_FileObject {
  ULONGLONG size;
  ULONG attributes;
  ULONG topLevel;  // 1 for an item the user selected, 0 for one found inside a selected folder
  WCHAR baseFolder[kRemotePathChars];
  WCHAR relativePath[kRemotePathChars];  // below the base folder; folders end with a backslash
};

// Neither empty nor longer than 259 characters, not "." or "..", without \ / : * ? " < > | and
// control characters.
bool IsPlainRemoteName(const WCHAR* name, size_t length);
// "X:\" for a letter X.
bool IsDriveRootName(const WCHAR* name, size_t length);

using EntityVisitor = std::function<void(const tVQFT_Entity2&)>;
// Walks a listing answer (a TDFT_ENUM_LIST as the library joined it) and hands `take` each entry
// whose name fits its kind (a volume's a drive root, anything else a plain name); the walk ends at
// the first entry that is malformed or runs past the list. Returns the entries handed over.
size_t ReadEnumList(const void* list, const EntityVisitor& take);

// A counted text payload (an information answer, a folder request) as GetResponseData or
// GetRequestData gives it: read within the payload length of the packet header before it and the
// text's stated byte count, up to its first NUL.
CString ReadCountedText(const void* payload);
// A fixed text field of the peer's, read up to its first NUL within `capacity` characters.
CString BoundedText(const WCHAR* field, size_t capacity);
// A speed answer's value: its first three characters read as a decimal number ("3.0" is 3.0,
// "1000" is 100, "UNK 7" is 0).
double SpeedValue(const CString& text);

// `relative` + `name` (+ "\" for a folder) into `joined`; FALSE when that would not fit a
// file object's path field.
bool JoinRelativePath(const CString& relative, const CString& name, bool folder, CString* joined);
// The file object of an entry found inside a selected folder; FALSE when a path does not fit.
bool MakeFileObject(const tVQFT_Entity2& entity, const CString& baseFolder, const CString& relativePath,
                    tVQFT_FileObject* object);
