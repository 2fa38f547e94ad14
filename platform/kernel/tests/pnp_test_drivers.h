// Three small WDM drivers for the Plug and Play and power tests, loaded in process:
//   - "tdtbus", a bus driver: its FDO sits on a root device and reports the children a test plugs
//     (USB\VID_1234&PID_5678 style PDOs with a memory and an interrupt resource);
//   - "tdtfunc", a function driver: it starts with its resources, registers and enables a device
//     interface with a reference string, serves opens, queues reads until the device goes, can
//     veto query-remove, query-stop and query-power, and is the power policy owner of its stack;
//   - "tdtfilt", an upper filter that passes everything down.
// Each records what it saw in one log ("tdtfunc START", "tdtfilt SET_POWER S4"), in order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <wdm.h>

namespace pnp_test {

// {6a1b9c00-2f4e-4b51-9d0e-0c5e1f6a7b01}: the interface class tdtfunc registers.
DEFINE_GUID(kTestInterfaceClass, 0x6a1b9c00, 0x2f4e, 0x4b51, 0x9d, 0x0e, 0x0c, 0x5e, 0x1f, 0x6a, 0x7b, 0x01);
constexpr char16_t kTestReference[] = u"Ref0";

void Log(const std::string& entry);
std::vector<std::string> TakeLog();

// What tdtfunc does; reset by LoadTestDrivers.
struct FunctionBehaviour {
  NTSTATUS queryRemove = STATUS_SUCCESS;
  NTSTATUS queryStop = STATUS_SUCCESS;
  NTSTATUS queryPower = STATUS_SUCCESS;
  // Runs in its start, once it enabled its interface.
  std::function<void()> interfaceEnabled;
};
FunctionBehaviour& Behaviour();

// What tdtfunc's device saw last.
struct FunctionDevice {
  std::vector<UCHAR> rawResources;
  std::vector<UCHAR> translatedResources;
  std::u16string lastOpenName;
  UNICODE_STRING interfaceName;
  PDEVICE_OBJECT pdo;
};
FunctionDevice* LastFunctionDevice();

// Loads (and unloads) the three drivers by their service names.
void LoadTestDrivers();
void UnloadTestDrivers();

// Installs tdtbus for ROOT\TDTBUS and adds that device to the root; `busPath` gets its instance path.
NTSTATUS AddTestBus(std::u16string* busPath);

// The bus's children: plugging or unplugging one calls IoInvalidateDeviceRelations on the bus.
void PlugChild(USHORT vendor, USHORT product, ULONG serial);
void UnplugChild(ULONG serial);

}  // namespace pnp_test
