#include "device_model_setting.h"

#include <sstream>
#include <stdexcept>

namespace platform::machine {

std::vector<std::string> SettingWords(const std::string& setting) {
  std::istringstream in(setting);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

bool IsUsbSpeedWord(const std::string& word) { return word == "super" || word == "high" || word == "full"; }

cable::UsbSpeed UsbSpeedWord(const std::string& word) {
  if (word == "super") return cable::UsbSpeed::Super;
  if (word == "high") return cable::UsbSpeed::High;
  if (word == "full") return cable::UsbSpeed::Full;
  throw std::invalid_argument("'" + word + "' is no USB speed (super, high or full)");
}

}  // namespace platform::machine
