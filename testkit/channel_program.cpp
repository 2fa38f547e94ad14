// The channel measurement as a program of the computer, tdchannel.exe, in a process of its own:
// `tdchannel.exe host|controller <link device path> <bytes> <request wait ms>`. The host side
// writes first and then receives, the controller side receives first; each writes what it received
// at what rate, and the CPU seconds the program used, to the debug log ("tdchannel: host to
// controller <MiB/s> <CPU s>").
#include <string>

#include "platform/base/utf16_text.h"
#include "platform/win32/kernel32/debug_output.h"
#include "testkit/piece_stream.h"
#include "testkit/process_cpu_time.h"

extern "C" int wmain(int argc, WCHAR** argv) {
  if (argc != 5) return 2;
  bool host = platform::NarrowUtf16(argv[1]) == "host";
  size_t total = std::stoull(platform::NarrowUtf16(argv[3]));
  auto wait = static_cast<DWORD>(std::stoul(platform::NarrowUtf16(argv[4])));
  const double cpuBefore = tdlink::bench::ProcessCpuSeconds();
  tdlink::bench::PieceStream channel(argv[2], 0, wait);
  if (host && !channel.Move(total, false)) return 3;
  std::optional<double> rate = channel.ReceiveRate(total);
  if (!rate) return 4;
  if (!host && !channel.Move(total, false)) return 3;
  std::string line = std::string("tdchannel: ") + (host ? "controller to host " : "host to controller ") +
                     std::to_string(*rate) + " " +
                     std::to_string(tdlink::bench::ProcessCpuSeconds() - cpuBefore) + "\n";
  OutputDebugStringA(line.c_str());
  return 0;
}
