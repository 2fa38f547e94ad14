// A program that the token tests start as tdtoken.exe (and, with a manifest, as tdadmin.exe) in
// processes of their own. argv[1] says what it does; it writes what it sees to the debug log
// ("tdtoken: ...").
//   report [program args...]   says whose it is, then runs the program, if named, to its end
//   service program [args...]  says whose it is, then runs the program in the console session as
//                              that session's user (what a service does)
//   priority                   lowers its class and its thread, then waits for "TdTokenPriority-quit"
//   dispatch [program args...] runs as a service of the service control manager: says whose it is,
//                              reports running, runs the program, if named, as "service" does,
//                              and stops at SERVICE_CONTROL_STOP
//   scm <name> <image path>    installs and starts the service <name> of <image path>, says
//                              whose its process is, stops and deletes it; a refusal's error is
//                              its exit code
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/utf16_text.h"
#include "platform/base/winerror.h"
#include "platform/win32/advapi32/access_tokens.h"
#include "platform/win32/advapi32/service_manager.h"
#include "platform/win32/advapi32/service_program.h"
#include "platform/win32/kernel32/debug_output.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/module_loader.h"
#include "platform/win32/kernel32/priorities.h"
#include "platform/win32/kernel32/processes.h"
#include "platform/win32/kernel32/sessions.h"
#include "platform/win32/kernel32/synchronization.h"
#include "platform/win32/kernel32/thread_identity.h"
#include "platform/win32/kernel32/threads.h"
#include "platform/win32/kernel32/time_services.h"
#include "platform/win32/wtsapi32/session_tokens.h"

namespace {

void Log(const std::string& text) { OutputDebugStringA(("tdtoken: " + text + "\n").c_str()); }

std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
  return text;
}

std::string OwnFileName() {
  WCHAR module[260] = {};
  GetModuleFileNameW(nullptr, module, 260);
  std::u16string path(module);
  return platform::NarrowUtf16(path.substr(path.find_last_of(u'\\') + 1).c_str());
}

std::string UserOf(HANDLE token) {
  alignas(8) unsigned char buffer[128];
  DWORD length = 0;
  if (!GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length)) return "?";
  WCHAR name[64], domain[64];
  DWORD nameLength = 64, domainLength = 64;
  SID_NAME_USE use;
  if (!LookupAccountSidW(nullptr, reinterpret_cast<PTOKEN_USER>(buffer)->User.Sid, name, &nameLength, domain,
                         &domainLength, &use))
    return "unmapped " + std::to_string(GetLastError());
  return platform::NarrowUtf16(name);
}

DWORD IntegrityOf(HANDLE token) {
  alignas(8) unsigned char buffer[64];
  DWORD length = 0;
  if (!GetTokenInformation(token, TokenIntegrityLevel, buffer, sizeof buffer, &length)) return 0xFFFF;
  PSID sid = reinterpret_cast<PTOKEN_MANDATORY_LABEL>(buffer)->Label.Sid;
  return *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1u);
}

bool IsAdministratorsMember() {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                &administrators))
    return false;
  BOOL member = FALSE;
  CheckTokenMembership(nullptr, administrators, &member);
  FreeSid(administrators);
  return member != FALSE;
}

// "<file> session <process's>/<token's> user <name> elevated <0|1> integrity <rid> admins <0|1>"
void Report() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    Log("no token " + std::to_string(GetLastError()));
    return;
  }
  DWORD processSession = 0xFFFF, tokenSession = 0xFFFF, length = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &processSession);
  GetTokenInformation(token, TokenSessionId, &tokenSession, sizeof tokenSession, &length);
  TOKEN_ELEVATION elevation{};
  GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &length);
  Log(OwnFileName() + " session " + std::to_string(processSession) + "/" + std::to_string(tokenSession) + " user " +
      UserOf(token) + " elevated " + std::to_string(elevation.TokenIsElevated) + " integrity " +
      Hex(IntegrityOf(token)) + " admins " + (IsAdministratorsMember() ? "1" : "0"));
  CloseHandle(token);
}

// The command line of argv[from] on, each argument quoted.
std::u16string CommandLineFrom(int argc, WCHAR** argv, int from) {
  std::u16string line;
  for (int i = from; i < argc; ++i) line += (line.empty() ? u"\"" : u" \"") + std::u16string(argv[i]) + u"\"";
  return line;
}

// Runs the command line (as `token`'s user when there is one) to its end: its exit code, or the
// error that kept it from starting.
int Run(HANDLE token, std::u16string commandLine) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  BOOL started = token != nullptr ? CreateProcessAsUserW(token, nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0,
                                                         nullptr, nullptr, &startup, &child)
                                  : CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                                   nullptr, &startup, &child);
  if (!started) {
    DWORD error = GetLastError();
    Log(OwnFileName() + " could not start: " + std::to_string(error));
    return static_cast<int>(error);
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return static_cast<int>(code);
}

int RunAsConsoleUser(const std::u16string& commandLine) {
  HANDLE user = nullptr;
  if (!WTSQueryUserToken(WTSGetActiveConsoleSessionId(), &user)) {
    Log("no user token " + std::to_string(GetLastError()));
    return 1;
  }
  int code = Run(user, commandLine);
  CloseHandle(user);
  return code;
}

int LowerPriorityAndWait() {
  if (!SetPriorityClass(GetCurrentProcess(), BELOW_NORMAL_PRIORITY_CLASS) ||
      !SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST))
    return static_cast<int>(GetLastError());
  HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, u"TdTokenPriority-quit");
  Log("priority set");
  WaitForSingleObject(quit, INFINITE);
  CloseHandle(quit);
  Log("class " + Hex(GetPriorityClass(GetCurrentProcess())) + " thread " +
      std::to_string(GetThreadPriority(GetCurrentThread())));
  return 0;
}

// ---- the service ----

struct ServiceState {
  std::u16string program;  // the command line to run as the console user, if any
  SERVICE_STATUS_HANDLE status = nullptr;
  std::mutex lock;
  std::condition_variable changed;
  bool stopping = false;
} service;

void ReportService(DWORD state, DWORD accepted) {
  SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, state, accepted, NO_ERROR, 0, 0, 0};
  SetServiceStatus(service.status, &status);
}

DWORD WINAPI ServiceHandler(DWORD control, DWORD, LPVOID, LPVOID) {
  if (control != SERVICE_CONTROL_STOP) return control == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
  Log("service stop");
  std::lock_guard<std::mutex> guard(service.lock);
  service.stopping = true;
  service.changed.notify_all();
  return NO_ERROR;
}

VOID WINAPI ServiceMain(DWORD, LPWSTR* argv) {
  service.status = RegisterServiceCtrlHandlerExW(argv[0], ServiceHandler, nullptr);
  if (service.status == nullptr) return Log("no status handle " + std::to_string(GetLastError()));
  Report();
  ReportService(SERVICE_RUNNING, SERVICE_ACCEPT_STOP);
  if (!service.program.empty()) Log("the user's program ended with " + std::to_string(RunAsConsoleUser(service.program)));
  std::unique_lock<std::mutex> guard(service.lock);
  service.changed.wait(guard, [] { return service.stopping; });
  ReportService(SERVICE_STOPPED, 0);
}

int Dispatch(const std::u16string& program) {
  service.program = program;
  SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(u"tdtoken"), ServiceMain}, {nullptr, nullptr}};
  if (StartServiceCtrlDispatcherW(table)) return 0;
  Log("no dispatcher " + std::to_string(GetLastError()));
  return static_cast<int>(GetLastError());
}

// ---- the service's controller ----

int Refused(const std::string& what) {
  DWORD error = GetLastError();
  Log(what + " refused " + std::to_string(error));
  return static_cast<int>(error);
}

// The service's status once it has left SERVICE_START_PENDING (a deadline, never a pace).
SERVICE_STATUS_PROCESS StartedStatus(SC_HANDLE handle) {
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  const ULONGLONG deadline = GetTickCount64() + 60000;
  while (QueryServiceStatusEx(handle, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status), sizeof status,
                              &needed) &&
         status.dwCurrentState == SERVICE_START_PENDING && GetTickCount64() < deadline)
    std::this_thread::yield();
  return status;
}

// "service process <own|not own> session <n> user <name>"
void ReportServiceProcess(DWORD processId) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, processId);
  if (process == nullptr) return Log("service process not opened " + std::to_string(GetLastError()));
  DWORD session = 0xFFFF;
  ProcessIdToSessionId(processId, &session);
  HANDLE token = nullptr;
  std::string user = OpenProcessToken(process, TOKEN_QUERY, &token) ? UserOf(token) : "?";
  if (token != nullptr) CloseHandle(token);
  const bool own = GetProcessId(process) == processId && processId != GetCurrentProcessId();
  Log(std::string("service process ") + (own ? "own" : "not own") + " session " + std::to_string(session) + " user " +
      user);
  CloseHandle(process);
}

int ControlAService(const std::u16string& name, const std::u16string& imagePath) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
  if (manager == nullptr) return Refused("manager");
  SC_HANDLE handle = CreateServiceW(manager, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                    SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, imagePath.c_str(), nullptr, nullptr,
                                    nullptr, nullptr, nullptr);
  if (handle == nullptr) return Refused("creation");
  if (!StartServiceW(handle, 0, nullptr)) return Refused("start");
  SERVICE_STATUS_PROCESS status = StartedStatus(handle);
  Log("service state " + std::to_string(status.dwCurrentState));
  ReportServiceProcess(status.dwProcessId);
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, status.dwProcessId);
  SERVICE_STATUS stopped{};
  if (!ControlService(handle, SERVICE_CONTROL_STOP, &stopped)) return Refused("stop");
  if (process != nullptr && WaitForSingleObject(process, 60000) == WAIT_OBJECT_0) Log("service process ended");
  if (process != nullptr) CloseHandle(process);
  if (!DeleteService(handle)) return Refused("deletion");
  CloseServiceHandle(handle);
  CloseServiceHandle(manager);
  return 0;
}

}  // namespace

extern "C" int wmain(int argc, WCHAR** argv) {
  std::string what = argc > 1 ? platform::NarrowUtf16(argv[1]) : "";
  if (what == "report") {
    Report();
    return argc > 2 ? Run(nullptr, CommandLineFrom(argc, argv, 2)) : 0;
  }
  if (what == "service") {
    Report();
    return RunAsConsoleUser(CommandLineFrom(argc, argv, 2));
  }
  if (what == "priority") return LowerPriorityAndWait();
  if (what == "dispatch") return Dispatch(CommandLineFrom(argc, argv, 2));
  if (what == "scm" && argc == 4) return ControlAService(argv[2], argv[3]);
  Log("unknown command " + what);
  return 99;
}
