#include "shell_execute.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../../base/winerror.h"
#include "../kernel32/file_attributes.h"
#include "../kernel32/synchronization.h"
#include "../kernel32/last_error.h"
#include "../kernel32/processes.h"
#include "../kernel32/system_information.h"
#include "file_type_table.h"

using platform::win32::shell32::ClassesRootText;
using platform::win32::shell32::ExtensionOf;

namespace {

// What ShellExecuteW answers for a failure, and the last error that goes with it.
struct Failure {
  UINT_PTR result;
  DWORD error;
};

constexpr Failure kNoSuchFile{SE_ERR_FNF, ERROR_FILE_NOT_FOUND};
constexpr Failure kNoAssociation{SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION};

std::u16string Text(LPCWSTR text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

bool EqualIgnoringCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool IsAbsolute(const std::u16string& path) {
  return (path.size() >= 3 && path[1] == u':' && path[2] == u'\\') || path.rfind(u"\\\\", 0) == 0;
}

std::u16string PathInFolder(const std::u16string& file, const std::u16string& folder) {
  if (IsAbsolute(file) || folder.empty()) return file;
  return folder.back() == u'\\' ? folder + file : folder + u'\\' + file;
}

std::u16string ExpandedText(const std::u16string& text) {
  DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  std::u16string expanded(needed, u'\0');
  if (needed == 0 || ExpandEnvironmentStringsW(text.c_str(), expanded.data(), needed) != needed) return text;
  expanded.resize(needed - 1);
  return expanded;
}

// The type's command line for the verb with the document and the parameters put in; nothing when
// the type has no command for it.
std::optional<std::u16string> DocumentCommand(const std::u16string& type, const std::u16string& verb,
                                              const std::u16string& document, const std::u16string& parameters) {
  std::optional<std::u16string> registered = ClassesRootText(type + u"\\shell\\" + verb + u"\\command", nullptr);
  if (!registered || registered->empty()) return std::nullopt;
  // Commands are mostly REG_EXPAND_SZ ("%SystemRoot%\..."); "%1" and "%*" name no variable.
  const std::u16string command = ExpandedText(*registered);
  std::u16string line;
  bool placedDocument = false;
  for (size_t i = 0; i < command.size(); ++i) {
    char16_t c = command[i];
    char16_t next = i + 1 < command.size() ? command[i + 1] : u'\0';
    if (c == u'%' && (next == u'1' || next == u'L' || next == u'l')) {
      line += document;
      placedDocument = true;
      ++i;
    } else if (c == u'%' && next == u'*') {
      line += parameters;
      ++i;
    } else {
      line += c;
    }
  }
  if (!placedDocument) line += u" \"" + document + u"\"";
  return line;
}

struct ElevationLog {
  std::mutex lock;
  std::vector<platform::win32::shell32::ElevatedStart> starts;
};

ElevationLog& Elevations() {
  static ElevationLog log;
  return log;
}

void RecordElevatedStart(platform::win32::shell32::ElevatedStart start) {
  std::lock_guard<std::mutex> guard(Elevations().lock);
  Elevations().starts.push_back(std::move(start));
}

Failure FailureOfStart(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return kNoSuchFile;
    case ERROR_PATH_NOT_FOUND:
      return {SE_ERR_PNF, ERROR_PATH_NOT_FOUND};
    case ERROR_BAD_EXE_FORMAT:
      return {ERROR_BAD_FORMAT, ERROR_BAD_EXE_FORMAT};
    case ERROR_ACCESS_DENIED:
    case ERROR_ELEVATION_REQUIRED:
      return {SE_ERR_ACCESSDENIED, error};
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return {SE_ERR_OOM, error};
    default:
      return {SE_ERR_NOASSOC, error};
  }
}

// Starts `commandLine`; the process handle when `keepProcess`, closed otherwise.
std::optional<Failure> Start(std::u16string commandLine, const std::u16string& folder, int show, HANDLE* process) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(show);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &started)) {
    return FailureOfStart(GetLastError());
  }
  CloseHandle(started.hThread);
  if (process != nullptr) {
    *process = started.hProcess;
  } else {
    CloseHandle(started.hProcess);
  }
  return std::nullopt;
}

// The command line that carries out `verb` on `file`, or why there is none.
std::optional<Failure> CommandFor(const std::u16string& verb, const std::u16string& file,
                                  const std::u16string& parameters, std::u16string* commandLine) {
  DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return kNoSuchFile;
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const std::u16string extension = ExtensionOf(file);
  if (!folder && EqualIgnoringCase(extension, u".exe")) {
    if (!EqualIgnoringCase(verb, u"open") && !EqualIgnoringCase(verb, u"runas")) return kNoAssociation;
    *commandLine = u"\"" + file + u"\"" + (parameters.empty() ? u"" : u" " + parameters);
    return std::nullopt;
  }
  std::optional<std::u16string> type = folder ? std::optional<std::u16string>(u"Directory")
                                              : (extension.empty() ? std::nullopt : ClassesRootText(extension, nullptr));
  if (!type || type->empty()) return kNoAssociation;
  std::optional<std::u16string> command = DocumentCommand(*type, verb, file, parameters);
  if (!command) return kNoAssociation;
  *commandLine = *command;
  return std::nullopt;
}

// Carries out the request; its ShellExecuteW result, the last error set on failure.
UINT_PTR Execute(LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR folder, INT show, HANDLE* process) {
  const std::u16string chosenVerb = verb != nullptr && *verb != u'\0' ? std::u16string(verb) : u"open";
  const std::u16string path = PathInFolder(Text(file), Text(folder));
  std::u16string commandLine;
  std::optional<Failure> failure = CommandFor(chosenVerb, path, Text(parameters), &commandLine);
  if (!failure) failure = Start(commandLine, Text(folder), show, process);
  if (!failure && EqualIgnoringCase(chosenVerb, u"runas")) RecordElevatedStart({path, Text(parameters), commandLine});
  if (failure) {
    SetLastError(failure->error);
    return failure->result;
  }
  // Any value above 32 says it worked; Windows gives 42.
  return 42;
}

}  // namespace

namespace platform::win32::shell32 {

std::vector<ElevatedStart> ElevatedStarts() {
  std::lock_guard<std::mutex> guard(Elevations().lock);
  return Elevations().starts;
}

void ClearElevatedStarts() {
  std::lock_guard<std::mutex> guard(Elevations().lock);
  Elevations().starts.clear();
}

}  // namespace platform::win32::shell32

extern "C" {

HINSTANCE WINAPI ShellExecuteW(HWND, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters, LPCWSTR lpDirectory,
                        INT nShowCmd) {
  if (lpFile == nullptr || *lpFile == u'\0') {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return reinterpret_cast<HINSTANCE>(static_cast<UINT_PTR>(SE_ERR_FNF));
  }
  return reinterpret_cast<HINSTANCE>(Execute(lpOperation, lpFile, lpParameters, lpDirectory, nShowCmd, nullptr));
}

BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFOW* pExecInfo) {
  if (pExecInfo == nullptr || pExecInfo->cbSize != sizeof(SHELLEXECUTEINFOW) || pExecInfo->lpFile == nullptr ||
      *pExecInfo->lpFile == u'\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  pExecInfo->hProcess = nullptr;
  HANDLE* process = (pExecInfo->fMask & SEE_MASK_NOCLOSEPROCESS) != 0 ? &pExecInfo->hProcess : nullptr;
  UINT_PTR result = Execute(pExecInfo->lpVerb, pExecInfo->lpFile, pExecInfo->lpParameters, pExecInfo->lpDirectory,
                            pExecInfo->nShow, process);
  pExecInfo->hInstApp = reinterpret_cast<HINSTANCE>(result);
  return result > 32 ? TRUE : FALSE;
}

}  // extern "C"
