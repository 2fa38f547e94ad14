// Image files come from the computer's image: the import reader must take any bytes safely.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/export_driver_imports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> imports;
  platform::kernel::ParseImageImports(std::string_view(reinterpret_cast<const char*>(data), size), &imports);
  return 0;
}
