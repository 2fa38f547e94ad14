#include "testkit/link_computers.h"

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "tdbus_guid.h"
#include "drivers/tdbuspci/pci_device.h"
#include "platform/base/verifier.h"
#include "platform/base/winerror.h"
#include "platform/kernel/pnp_syscalls.h"
#include "platform/kernel/syscall.h"
#include "platform/machine/install_step.h"
#include "platform/win32/kernel32/device_file.h"
#include "platform/win32/kernel32/file_api.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/overlapped_io.h"
#include "platform/win32/kernel32/synchronization.h"
#include "build_tree_path.h"

namespace tdlink::system_testing {

using platform::machine::Computer;
using platform::machine::ScenarioContext;

namespace {

// Waits run in platform time: the deadline at the clock's scale.
LONGLONG DeadlineInPlatformMilliseconds() {
  return static_cast<LONGLONG>(std::chrono::duration_cast<std::chrono::milliseconds>(kDeadline).count() * kTimeScale);
}

constexpr const char* kMemoryFolder = "/dev/shm";

// Where a computers' folder goes: in memory when it has room for twice `bytesInMemory`.
std::string FolderParentFor(std::uint64_t bytesInMemory) {
  struct statvfs memory {};
  if (bytesInMemory == 0 || statvfs(kMemoryFolder, &memory) != 0) return "/tmp";
  const std::uint64_t room = static_cast<std::uint64_t>(memory.f_bavail) * memory.f_frsize;
  return room / 2 >= bytesInMemory ? kMemoryFolder : "/tmp";
}

}  // namespace

ComputersFolder::ComputersFolder(std::uint64_t bytesInMemory) {
  std::string pattern = FolderParentFor(bytesInMemory) + "/tdlink-XXXXXX";
  if (mkdtemp(pattern.data()) != nullptr) root_ = pattern;
}

ComputersFolder::~ComputersFolder() {
  std::error_code ignored;
  if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
}

std::string ComputersFolder::Write(const std::string& name, const LinkSide& side) const {
  std::filesystem::path file = root_ / (name + ".ini");
  std::string processor = side.processor.empty() ? "" : "\nprocessor = " + side.processor;
  std::ofstream(file) << "[computer]\nname = " << name << "\ntime_scale = " << side.timeScale << "\nimage = " << name
                      << processor << "\n[drives]\nC = C\n[devices]\n" << side.devices << "\n[cable]\nend = " << side.cableEnd
                      << "\nsocket = " << side.socket << "\nmode = " << side.mode << "\n";
  return file.string();
}

LinkSide HostSide(const std::string& speed) { return {"usb_host = " + speed, "host", "listen"}; }
LinkSide ControllerSide(const std::string& speed) { return {"usb3380 = 0:9.0 " + speed, "device", "connect"}; }

platform::machine::TwoComputerOutcome RunHostAndController(const char* hostScenario, const char* controllerScenario,
                                                           std::chrono::seconds limit, double timeScale) {
  ComputersFolder folder;
  LinkSide host = HostSide(), controller = ControllerSide();
  host.timeScale = controller.timeScale = timeScale;
  return platform::machine::RunTwoComputers({"TDHOST", hostScenario, folder.Write("TDHOST", host)},
                                            {"TDCTRL", controllerScenario, folder.Write("TDCTRL", controller)},
                                            limit);
}

std::unique_ptr<Computer> BootInstalled(ScenarioContext& context) {
  std::vector<platform::machine::Deliverable> deliverables =
      platform::machine::ReadDeliverablesManifest(DELIVERABLES_MANIFEST);
  return std::make_unique<Computer>(platform::LoadComputerSettings(context.SettingsFile()), &deliverables);
}

void ShutDownAndReport(Computer& computer, ScenarioContext& context) {
  platform::ScopedVerifierCapture verifier;
  computer.Shutdown();
  std::string result = "clean";
  for (const std::string& failure : verifier.Failures()) result = (result == "clean" ? "" : result + "; ") + failure;
  context.Result("shutdown", result);
}

InterfaceWatch::InterfaceWatch(const GUID& interfaceClass) : queue_(interfaceClass) {}

std::optional<InterfaceWatch::Event> InterfaceWatch::Next() {
  tdlink::testing::InterfaceEvent event;
  LARGE_INTEGER timeout;
  timeout.QuadPart = -DeadlineInPlatformMilliseconds() * 10000;
  if (queue_.Next(timeout, &event) != STATUS_SUCCESS) return std::nullopt;
  std::u16string name = event.name;
  if (name.rfind(u"\\??\\", 0) == 0) name.replace(0, 4, u"\\\\?\\");
  return Event{event.Arrival(), name};
}

std::string InterfaceWatch::NextKind() {
  std::optional<Event> event = Next();
  return !event ? "nothing" : event->arrival ? "arrival" : "removal";
}

LinkedComputer::LinkedComputer(ScenarioContext& context, bool hostSide)
    : host(hostSide), watch(hostSide ? GUID_DEVINTERFACE_TDBUS : GUID_DEVINTERFACE_TDBUSPCI) {
  computer = BootInstalled(context);
  for (const std::string& failure : computer->BootFailures()) context.Fail("boot: " + failure);
  std::optional<InterfaceWatch::Event> arrival = watch.Next();
  if (arrival && arrival->arrival)
    devicePath = arrival->name;
  else
    context.Fail("the link interface did not arrive");
}

int RunLinkSide(ScenarioContext& context, bool host, LinkWork work, bool hostServes) {
  LinkedComputer link(context, host);
  if (!link.Up()) return 1;
  work(context, link);
  if (host && hostServes && !context.WaitForEndRequest(kDeadline)) context.Fail("never asked to end");
  ShutDownAndReport(*link.computer, context);
  return 0;
}

bool PassOneByte(LinkedComputer& link, bool fromHost) {
  Channel channel(link.devicePath, 3);
  std::unique_ptr<Transfer> last = link.host == fromHost ? channel.StartWrite({0x5A}) : channel.StartRead(1);
  return last->Wait() && last->Succeeded() && last->Bytes() == 1;
}

bool FinishTogether(LinkedComputer& link) { return PassOneByte(link, true); }

Transfer::Transfer(HANDLE file, std::vector<uint8_t> buffer, bool read) : file_(file), buffer_(std::move(buffer)) {
  overlapped_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD length = static_cast<DWORD>(buffer_.size());
  BOOL ok = read ? ReadFile(file_, buffer_.data(), length, nullptr, &overlapped_)
                 : WriteFile(file_, buffer_.data(), length, nullptr, &overlapped_);
  if (!ok && GetLastError() != ERROR_IO_PENDING) {
    done_ = true;
    error_ = GetLastError();
  }
}

Transfer::~Transfer() {
  if (!done_ && !Wait()) {
    CancelIoEx(file_, &overlapped_);
    GetOverlappedResult(file_, &overlapped_, &bytes_, TRUE);
  }
  CloseHandle(overlapped_.hEvent);
}

bool Transfer::Wait() {
  if (done_) return true;
  if (WaitForSingleObject(overlapped_.hEvent, static_cast<DWORD>(DeadlineInPlatformMilliseconds())) != WAIT_OBJECT_0)
    return false;
  done_ = true;
  succeeded_ = GetOverlappedResult(file_, &overlapped_, &bytes_, FALSE) != FALSE;
  if (!succeeded_) error_ = GetLastError();
  return true;
}

Channel::Channel(const std::u16string& devicePath, int index) {
  std::u16string path = devicePath + u"\\DmaSet" + static_cast<char16_t>(u'0' + index);
  file_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (file_ == INVALID_HANDLE_VALUE) openError_ = GetLastError();
}

Channel::~Channel() {
  if (IsOpen()) CloseHandle(file_);
}

std::unique_ptr<Transfer> Channel::StartRead(size_t length) {
  return std::make_unique<Transfer>(file_, std::vector<uint8_t>(length, 0xEE), true);
}

std::unique_ptr<Transfer> Channel::StartWrite(std::vector<uint8_t> data) {
  return std::make_unique<Transfer>(file_, std::move(data), false);
}

std::optional<std::vector<uint8_t>> Channel::ReadAll(size_t length, size_t perRead) {
  std::vector<uint8_t> bytes;
  while (bytes.size() < length) {
    std::unique_ptr<Transfer> read = StartRead(std::min(perRead, length - bytes.size()));
    if (!read->Wait() || !read->Succeeded() || read->Bytes() == 0) return std::nullopt;
    bytes.insert(bytes.end(), read->Buffer().begin(), read->Buffer().begin() + read->Bytes());
  }
  return bytes;
}

std::optional<ULONG> QueryDeviceValue(const std::u16string& devicePath, DWORD code) {
  HANDLE file = CreateFileW(devicePath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  ULONG value = 0;
  DWORD bytes = 0;
  BOOL ok = DeviceIoControl(file, code, nullptr, 0, &value, sizeof(value), &bytes, nullptr);
  CloseHandle(file);
  if (!ok || bytes != sizeof(value)) return std::nullopt;
  return value;
}

namespace {

int ListenAt(const std::filesystem::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 1) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

// The connection to `listener`, or -1 when `stop` is readable or the deadline passes first.
int AcceptOrStop(int listener, int stop) {
  pollfd fds[2] = {{listener, POLLIN, 0}, {stop, POLLIN, 0}};
  if (::poll(fds, 2, static_cast<int>(std::chrono::milliseconds(kDeadline).count()) * 2) <= 0 || fds[1].revents != 0)
    return -1;
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

}  // namespace

CuttableCable::CuttableCable(const std::filesystem::path& hostSocket, const std::filesystem::path& deviceSocket,
                             size_t cutAfter)
    : hostListener_(ListenAt(hostSocket)), deviceListener_(ListenAt(deviceSocket)), cutAfter_(cutAfter) {
  if (::pipe2(stop_, O_CLOEXEC) != 0) stop_[0] = stop_[1] = -1;
  thread_ = std::thread([this] { Pass(); });
}

CuttableCable::~CuttableCable() {
  if (stop_[1] >= 0) (void)::write(stop_[1], "x", 1);
  thread_.join();
  for (int fd : {hostListener_, deviceListener_, stop_[0], stop_[1]})
    if (fd >= 0) ::close(fd);
}

void CuttableCable::Pass() {
  int host = AcceptOrStop(hostListener_, stop_[0]);
  int device = host < 0 ? -1 : AcceptOrStop(deviceListener_, stop_[0]);
  size_t passed = 0;
  std::vector<uint8_t> buffer(256 * 1024);
  while (host >= 0 && device >= 0) {
    pollfd fds[3] = {{host, POLLIN, 0}, {device, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (::poll(fds, 3, -1) <= 0 || fds[2].revents != 0) break;
    bool ended = false;
    for (int from = 0; from < 2 && !ended; ++from) {
      if (fds[from].revents == 0) continue;
      size_t room = from == 0 ? std::min(buffer.size(), cutAfter_ - passed) : buffer.size();
      ssize_t n = ::read(fds[from].fd, buffer.data(), room);
      ended = n <= 0;
      for (ssize_t sent = 0; !ended && sent < n;) {
        ssize_t k = ::send(fds[1 - from].fd, buffer.data() + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
        ended = k <= 0;
        sent += k;
      }
      if (!ended && from == 0) passed += static_cast<size_t>(n);
    }
    if (ended || passed >= cutAfter_) break;
  }
  cut_ = passed >= cutAfter_;
  for (int fd : {host, device})
    if (fd >= 0) ::close(fd);
}


}  // namespace tdlink::system_testing
