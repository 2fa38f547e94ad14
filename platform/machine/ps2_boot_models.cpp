#include "ps2_boot_models.h"

#include <mutex>
#include <stdexcept>

#include "../classdrv/inputclass/input_driver_setup.h"
#include "../win32/user32/keyboard_layout.h"
#include "../win32/user32/raw_input_thread.h"

namespace platform::machine {
namespace {

std::mutex modelsLock;
int running = 0;
ps2::Ps2Keyboard* keyboard = nullptr;
ps2::Ps2Mouse* mouse = nullptr;

// The input drivers and the raw input thread live while any PS/2 model does.
void FirstModelComing() {
  if (running++ > 0) return;
  if (!NT_SUCCESS(classdrv::SetUpInputDrivers())) throw std::invalid_argument("the input drivers could not be loaded");
  win32::user32::StartRawInputThread();
}

void LastModelGone() {
  if (--running > 0) return;
  win32::user32::StopRawInputThread();
  classdrv::TearDownInputDrivers();
}

template <typename Device>
class Ps2Model final : public DeviceModel {
 public:
  explicit Ps2Model(Device** slot) : slot_(slot) {
    std::lock_guard<std::mutex> guard(modelsLock);
    FirstModelComing();
    device_ = std::make_unique<Device>(unit_++);
    if (*slot_ == nullptr) *slot_ = device_.get();
  }
  ~Ps2Model() override {
    std::lock_guard<std::mutex> guard(modelsLock);
    if (*slot_ == device_.get()) *slot_ = nullptr;
    device_.reset();
    LastModelGone();
  }

 private:
  static inline int unit_ = 0;
  Device** slot_;
  std::unique_ptr<Device> device_;
};

void RequireEmpty(const std::string& setting) {
  if (setting.find_first_not_of(" \t") != std::string::npos)
    throw std::invalid_argument("'" + setting + "': the PS/2 devices take no setting");
}

}  // namespace

std::unique_ptr<DeviceModel> MakePs2KeyboardModel(const std::string& setting) {
  RequireEmpty(setting);
  return std::make_unique<Ps2Model<ps2::Ps2Keyboard>>(&keyboard);
}

std::unique_ptr<DeviceModel> MakePs2MouseModel(const std::string& setting) {
  RequireEmpty(setting);
  return std::make_unique<Ps2Model<ps2::Ps2Mouse>>(&mouse);
}

ps2::Ps2Keyboard* Ps2KeyboardModel() {
  std::lock_guard<std::mutex> guard(modelsLock);
  return keyboard;
}

bool TypeOnPs2Keyboard(uint32_t virtualKey, bool up) {
  std::lock_guard<std::mutex> guard(modelsLock);
  UINT scan = virtualKey <= 0xFF ? MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC_EX) : 0;
  if (keyboard == nullptr || scan == 0) return false;
  auto code = static_cast<WORD>(scan);
  return up ? keyboard->Release(code) : keyboard->Press(code);
}

ps2::Ps2Mouse* Ps2MouseModel() {
  std::lock_guard<std::mutex> guard(modelsLock);
  return mouse;
}

}  // namespace platform::machine
