// A program that the process tests start as tdproc.exe in processes of its own. argv[1] says what
// it does; it writes what it sees to the debug log ("tdproc: ...").
#include <sys/mman.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/utf16_text.h"
#include "platform/base/winerror.h"
#include "platform/win32/gdi32/bitmap_objects.h"
#include "platform/win32/gdi32/device_context.h"
#include "platform/win32/gdi32/gdi_objects.h"
#include "platform/win32/kernel32/current_directory.h"
#include "platform/win32/kernel32/debug_output.h"
#include "platform/win32/kernel32/device_file.h"
#include "platform/win32/kernel32/file_api.h"
#include "platform/win32/kernel32/file_mapping.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/module_loader.h"
#include "platform/win32/kernel32/overlapped_io.h"
#include "platform/win32/kernel32/processes.h"
#include "platform/win32/kernel32/synchronization.h"
#include "platform/win32/kernel32/thread_identity.h"
#include "platform/win32/kernel32/threads.h"
#include "platform/win32/kernel32/time_services.h"

namespace {

void Log(const std::string& text) { OutputDebugStringA(("tdproc: " + text + "\n").c_str()); }

std::string Narrow(const WCHAR* text) { return platform::NarrowUtf16(text); }

// Owns the mutex `name` (ERROR_ALREADY_EXISTS: someone else made it first) and keeps it until the
// event "<name>-quit" is set.
int HoldMutex(const std::u16string& name) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
  if (mutex == nullptr) return 1;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    Log("exists");
    CloseHandle(mutex);
    return static_cast<int>(ERROR_ALREADY_EXISTS);
  }
  HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, (name + u"-quit").c_str());
  Log("owns " + platform::NarrowUtf16(name));
  WaitForSingleObject(quit, INFINITE);
  ReleaseMutex(mutex);
  CloseHandle(quit);
  CloseHandle(mutex);
  return 7;
}

int ReadDevice(const std::u16string& path) {
  HANDLE device = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  char data[32] = {};
  DWORD done = 0;
  Log("reading");
  BOOL read = ReadFile(device, data, sizeof data, &done, nullptr);
  Log(read ? "read " + std::string(data, done) : "read failed " + std::to_string(GetLastError()));
  CloseHandle(device);
  return read ? 0 : 2;
}

// Posts an overlapped read of `bytes` and says so once the kernel has it pending, then waits for it
// to end: "read <bytes as text>" or "read failed <error>".
int ReadWhenPending(const std::u16string& path, size_t bytes) {
  HANDLE device = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
  if (device == INVALID_HANDLE_VALUE) {
    Log("open failed " + std::to_string(GetLastError()));
    return 3;
  }
  std::string data(bytes, '\0');
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (ReadFile(device, data.data(), static_cast<DWORD>(bytes), nullptr, &overlapped) ||
      GetLastError() != ERROR_IO_PENDING) {
    Log("read not pending " + std::to_string(GetLastError()));
    return 4;
  }
  Log("read pending");
  DWORD done = 0;
  BOOL read = GetOverlappedResult(device, &overlapped, &done, TRUE);
  Log(read ? "read " + data.substr(0, done) : "read failed " + std::to_string(GetLastError()));
  CloseHandle(overlapped.hEvent);
  CloseHandle(device);
  return read ? 0 : 2;
}

unsigned char PatternAt(size_t i) { return static_cast<unsigned char>(i % 251); }

// Reads `bytes` into a buffer of the program's heap and checks them against the pattern the test's
// driver writes: "read large <bytes> intact" or "... differs at <offset>".
int ReadLarge(const std::u16string& path, size_t bytes) {
  HANDLE device = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  std::vector<unsigned char> data(bytes, 0);
  DWORD done = 0;
  Log("reading");
  BOOL read = ReadFile(device, data.data(), static_cast<DWORD>(bytes), &done, nullptr);
  CloseHandle(device);
  if (!read) {
    Log("read failed " + std::to_string(GetLastError()));
    return 2;
  }
  for (size_t i = 0; i < done; ++i)
    if (data[i] != PatternAt(i)) {
      Log("read large differs at " + std::to_string(i));
      return 3;
    }
  Log("read large " + std::to_string(done) + " intact");
  return 0;
}

// Writes `bytes` of the pattern from a buffer of the program's heap.
int WriteLarge(const std::u16string& path, size_t bytes) {
  HANDLE device = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  std::vector<unsigned char> data(bytes);
  for (size_t i = 0; i < bytes; ++i) data[i] = PatternAt(i);
  DWORD done = 0;
  BOOL written = WriteFile(device, data.data(), static_cast<DWORD>(bytes), &done, nullptr);
  CloseHandle(device);
  Log(written ? "wrote " + std::to_string(done) : "write failed " + std::to_string(GetLastError()));
  return written ? 0 : 2;
}

// Reads from the device into memory the program may not write: `bytes` of a fresh mapping that
// is PROT_NONE ("none") or PROT_READ ("readonly").
int ReadIntoUnwritable(const std::u16string& path, const std::string& protection, size_t bytes) {
  HANDLE device = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  void* memory = mmap(nullptr, bytes, protection == "readonly" ? PROT_READ : PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS,
                      -1, 0);
  DWORD done = 0;
  BOOL read = ReadFile(device, memory, static_cast<DWORD>(bytes), &done, nullptr);
  Log(read ? "read into " + protection + " memory" : "refused " + std::to_string(GetLastError()));
  CloseHandle(device);
  return 0;
}

// Opens the file with no sharing and keeps it open until the event "TdProcFile-quit" is set.
int HoldFile(const std::u16string& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, u"TdProcFile-quit");
  Log("holds the file");
  WaitForSingleObject(quit, INFINITE);
  CloseHandle(quit);
  CloseHandle(file);
  return 0;
}

DWORD WINAPI ThreadAnswer(LPVOID) { return 42; }

int RunThread() {
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, ThreadAnswer, nullptr, 0, &id);
  if (thread == nullptr) return 1;
  WaitForSingleObject(thread, INFINITE);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  Log("thread " + std::to_string(code) + (GetThreadId(thread) == id && id != GetCurrentThreadId() ? " own id" : " bad id"));
  CloseHandle(thread);
  return static_cast<int>(code);
}

// Threads started all at once from three kinds of thread: the main thread, a thread CreateThread
// started, and a thread a library started on its own (no kernel connection before its first call).
// Each started thread notes the id it sees itself under and ends with its own number; its creator
// checks the id CreateThread gave it, the id its handle has, its exit code and that its handle
// says it has ended. "burst <n> threads ok", or the first thing that was wrong.
constexpr DWORD kBurstThreads = 16;

struct BurstThread {
  DWORD number = 0;
  DWORD seenId = 0;
};

DWORD WINAPI BurstThreadRun(LPVOID argument) {
  auto* thread = static_cast<BurstThread*>(argument);
  thread->seenId = GetCurrentThreadId();
  return thread->number;
}

std::string StartBurst(DWORD firstNumber) {
  std::vector<BurstThread> threads(kBurstThreads);
  std::vector<HANDLE> handles;
  std::vector<DWORD> ids;
  for (DWORD i = 0; i < kBurstThreads; ++i) {
    threads[i].number = firstNumber + i;
    DWORD id = 0;
    HANDLE handle = CreateThread(nullptr, 0, BurstThreadRun, &threads[i], 0, &id);
    if (handle == nullptr) return "CreateThread failed " + std::to_string(GetLastError());
    if (id == 0 || GetThreadId(handle) != id) return "id not known at once";
    handles.push_back(handle);
    ids.push_back(id);
  }
  std::string wrong;
  for (DWORD i = 0; i < kBurstThreads; ++i) {
    DWORD code = 0;
    if (WaitForSingleObject(handles[i], 60000) != WAIT_OBJECT_0) wrong = "a thread never ended";
    else if (!GetExitCodeThread(handles[i], &code) || code != threads[i].number) wrong = "wrong exit code";
    else if (threads[i].seenId != ids[i]) wrong = "the thread sees another id";
    else if (WaitForSingleObject(handles[i], 0) != WAIT_OBJECT_0) wrong = "an ended thread's handle reset";
    CloseHandle(handles[i]);
  }
  return wrong;
}

DWORD WINAPI BurstFromThread(LPVOID argument) {
  *static_cast<std::string*>(argument) = StartBurst(1000);
  return 0;
}

// More threads alive at once than a program has call slots: the ones beyond call on their
// connections. Each waits for the go, makes calls of its own and ends with its number (0 when a
// call went wrong). "crowd
// <n> threads ok", or what was wrong.
constexpr DWORD kCrowdThreads = 300;

struct CrowdThread {
  HANDLE go = nullptr;
  DWORD number = 0;
};

DWORD WINAPI CrowdThreadRun(LPVOID argument) {
  auto* thread = static_cast<CrowdThread*>(argument);
  if (WaitForSingleObject(thread->go, 60000) != WAIT_OBJECT_0) return 0;
  HANDLE own = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const bool calls = own != nullptr && SetEvent(own) && WaitForSingleObject(own, 0) == WAIT_OBJECT_0 &&
                     ResetEvent(own) && WaitForSingleObject(own, 0) == WAIT_TIMEOUT;
  if (own != nullptr) CloseHandle(own);
  return calls ? thread->number : 0;
}

int RunThreadCrowd() {
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::vector<CrowdThread> threads(kCrowdThreads);
  std::vector<HANDLE> handles;
  for (DWORD i = 0; i < kCrowdThreads; ++i) {
    threads[i] = CrowdThread{go, 1000 + i};  // never 259, the code of a thread still running
    HANDLE handle = CreateThread(nullptr, 0, CrowdThreadRun, &threads[i], 0, nullptr);
    if (handle == nullptr) {
      Log("crowd: CreateThread failed " + std::to_string(GetLastError()));
      return 1;
    }
    handles.push_back(handle);
  }
  SetEvent(go);
  DWORD right = 0;
  for (DWORD i = 0; i < kCrowdThreads; ++i) {
    DWORD code = 0;
    if (WaitForSingleObject(handles[i], 60000) == WAIT_OBJECT_0 && GetExitCodeThread(handles[i], &code) &&
        code == threads[i].number)
      ++right;
    CloseHandle(handles[i]);
  }
  CloseHandle(go);
  Log("crowd " + std::to_string(right) + (right == kCrowdThreads ? " threads ok" : " threads right"));
  return right == kCrowdThreads ? 0 : 1;
}

int RunThreadBurst() {
  std::string fromMain;
  std::string fromCreated;
  std::string fromLibrary;
  HANDLE created = CreateThread(nullptr, 0, BurstFromThread, &fromCreated, 0, nullptr);
  if (created == nullptr) return 1;
  std::thread library([&] { fromLibrary = StartBurst(2000); });
  fromMain = StartBurst(0);
  library.join();
  WaitForSingleObject(created, INFINITE);
  CloseHandle(created);
  for (const std::string* wrong : {&fromMain, &fromCreated, &fromLibrary}) {
    if (wrong->empty()) continue;
    Log("burst: " + *wrong);
    return 1;
  }
  Log("burst " + std::to_string(3 * kBurstThreads) + " threads ok");
  return 0;
}

// Starts another tdproc with `arguments` and returns its exit code.
int RunChild(const std::u16string& arguments) {
  WCHAR self[260] = {};
  GetModuleFileNameW(nullptr, self, 260);
  std::u16string commandLine = u"\"" + std::u16string(self) + u"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child))
    return static_cast<int>(GetLastError());
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  Log("child " + std::to_string(child.dwProcessId) + " exited " + std::to_string(code));
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return static_cast<int>(code);
}

// The shared-memory programs: the creator writes a pattern into the mapping `name`, says so with
// the event "TdShared-written" and waits for "TdShared-answered"; the answerer reads the pattern
// through a view of the mapping's second part and writes its answer there.
constexpr char kPattern[] = "pattern A";
constexpr char kAnswer[] = "answer from B";
constexpr SIZE_T kSharedSize = 2 * platform::win32::kAllocationGranularity;
constexpr SIZE_T kAnswerAt = platform::win32::kAllocationGranularity + 16;

// Leaves its handle and view to its end: the kernel lets them go with the program.
int CreateShared(const std::u16string& name) {
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSharedSize, name.c_str());
  if (mapping == nullptr) return static_cast<int>(GetLastError());
  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  if (view == nullptr) return static_cast<int>(GetLastError());
  std::memcpy(view, kPattern, sizeof kPattern);
  std::memcpy(view + platform::win32::kAllocationGranularity, kPattern, sizeof kPattern);
  HANDLE written = CreateEventW(nullptr, TRUE, FALSE, u"TdShared-written");
  HANDLE answered = CreateEventW(nullptr, TRUE, FALSE, u"TdShared-answered");
  SetEvent(written);
  WaitForSingleObject(answered, INFINITE);
  Log("saw " + std::string(view + kAnswerAt));
  return std::strcmp(view + kAnswerAt, kAnswer) == 0 ? 0 : 3;
}

int AnswerShared(const std::u16string& name) {
  HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, name.c_str());
  if (mapping == nullptr) return static_cast<int>(GetLastError());
  auto* part = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, platform::win32::kAllocationGranularity, 0));
  if (part == nullptr) return static_cast<int>(GetLastError());
  Log("read " + std::string(part));
  bool patternSeen = std::strcmp(part, kPattern) == 0;
  std::memcpy(part + (kAnswerAt - platform::win32::kAllocationGranularity), kAnswer, sizeof kAnswer);
  HANDLE answered = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"TdShared-answered");
  SetEvent(answered);
  CloseHandle(answered);
  UnmapViewOfFile(part);
  CloseHandle(mapping);
  return patternSeen ? 0 : 4;
}

// Opens the mapping for reading only: a writable view is refused, and a write into the view it
// may map ends the program with an access violation.
int WriteReadOnlyShared(const std::u16string& name) {
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
  if (mapping == nullptr) return static_cast<int>(GetLastError());
  if (MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0) == nullptr)
    Log("write view refused " + std::to_string(GetLastError()));
  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  if (view == nullptr) return static_cast<int>(GetLastError());
  Log("reads " + std::string(view + kAnswerAt));
  *static_cast<volatile char*>(view) = 'X';
  return 0;
}

// The bottom layer's I/O control of the process tests' layer driver (METHOD_BUFFERED).
constexpr DWORD kLayerControl = 0x222004;

// Hands `device` an event handle value inside the request's buffer, for the driver to signal.
bool SendEventHandle(HANDLE device, ULONG64 value) {
  DWORD done = 0;
  return DeviceIoControl(device, kLayerControl, &value, sizeof value, nullptr, 0, &done, nullptr) != FALSE;
}

// Creates `spare` events and then the one the driver is given, says its value, and reports
// whether the driver signalled it; keeps its handles until "TdProcEvent-quit" is set.
int EventForDriver(const std::u16string& path, unsigned spare) {
  HANDLE device = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  std::vector<HANDLE> spares;
  for (unsigned i = 0; i < spare; ++i) spares.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, u"TdProcEvent-quit");
  const bool sent = SendEventHandle(device, reinterpret_cast<ULONG64>(event));
  const bool signalled = WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
  Log("event " + std::to_string(reinterpret_cast<ULONG64>(event)) + (sent ? " taken" : " refused") +
      (signalled ? ", signalled" : ", not signalled"));
  WaitForSingleObject(quit, INFINITE);
  for (HANDLE h : spares) CloseHandle(h);
  for (HANDLE h : {event, quit, device}) CloseHandle(h);
  return signalled ? 0 : 3;
}

// Hands `device` a handle value this process was told of (another process's).
int ValueForDriver(const std::u16string& path, ULONG64 value) {
  HANDLE device = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  const bool sent = SendEventHandle(device, value);
  Log(sent ? std::string("value taken") : "value refused " + std::to_string(GetLastError()));
  CloseHandle(device);
  return 0;
}

}  // namespace

extern "C" int wmain(int argc, WCHAR** argv) {
  std::string what = argc > 1 ? Narrow(argv[1]) : "";
  std::u16string argument = argc > 2 ? argv[2] : u"";
  if (what == "exit") return std::stoi(Narrow(argv[2]));
  if (what == "identity") {
    WCHAR module[260] = {};
    GetModuleFileNameW(nullptr, module, 260);
    Log("command line " + Narrow(GetCommandLineW()) + "; module " + Narrow(module) + "; pid " +
        std::to_string(GetCurrentProcessId()));
    return 0;
  }
  if (what == "start-info") {
    STARTUPINFOW startup{};
    GetStartupInfoW(&startup);
    WCHAR folder[260] = {};
    GetCurrentDirectoryW(260, folder);
    Log("show " + std::to_string(startup.wShowWindow) + " folder " + Narrow(folder));
    return 0;
  }
  if (what == "mutex") return HoldMutex(argument);
  if (what == "abandon") {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, argument.c_str());
    WaitForSingleObject(mutex, INFINITE);
    Log("crashing");
    *static_cast<volatile int*>(nullptr) = 1;
  }
  if (what == "read") return ReadDevice(argument);
  if (what == "read-large" && argc == 4) return ReadLarge(argument, std::stoul(Narrow(argv[3])));
  if (what == "write-large" && argc == 4) return WriteLarge(argument, std::stoul(Narrow(argv[3])));
  if (what == "read-pending" && argc == 4) return ReadWhenPending(argument, std::stoul(Narrow(argv[3])));
  if (what == "read-unwritable" && argc == 5)
    return ReadIntoUnwritable(argument, Narrow(argv[3]), std::stoul(Narrow(argv[4])));
  if (what == "event-to-driver" && argc == 4) return EventForDriver(argument, std::stoul(Narrow(argv[3])));
  if (what == "value-to-driver" && argc == 4) return ValueForDriver(argument, std::stoull(Narrow(argv[3])));
  if (what == "thread") return RunThread();
  if (what == "thread-burst") return RunThreadBurst();
  if (what == "thread-crowd") return RunThreadCrowd();
  if (what == "hold-file") return HoldFile(argument);
  if (what == "child") return RunChild(argument);
  if (what == "share-create") return CreateShared(argument);
  if (what == "share-answer") return AnswerShared(argument);
  if (what == "share-read-only") return WriteReadOnlyShared(argument);
  if (what == "leak") {
    CreateEventW(nullptr, TRUE, FALSE, u"TdProcLeftOpen");
    return 0;
  }
  if (what == "gdi-leak") {
    HDC dc = CreateCompatibleDC(nullptr);
    DeleteObject(CreateBitmap(2, 2, 1, 32, nullptr));
    CreateSolidBrush(RGB(1, 2, 3));
    DeleteDC(dc);
    return 0;
  }
  Log("unknown command " + what);
  return 99;
}
