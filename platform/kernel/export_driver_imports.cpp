#include "export_driver_imports.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <type_traits>

namespace platform::kernel {
namespace {

// The ELF form of the kernel's own processor: an x86 kernel loads 32-bit images, an x64 kernel
// 64-bit ones, and an image built for the other processor is no image of this kernel.
constexpr bool kElf64 = sizeof(void*) == 8;
using Ehdr = std::conditional_t<kElf64, Elf64_Ehdr, Elf32_Ehdr>;
using Shdr = std::conditional_t<kElf64, Elf64_Shdr, Elf32_Shdr>;
using Dyn = std::conditional_t<kElf64, Elf64_Dyn, Elf32_Dyn>;
constexpr unsigned char kElfClass = kElf64 ? ELFCLASS64 : ELFCLASS32;

// Larger files are no driver of ours.
constexpr std::uintmax_t kLargestImage = 512ull << 20;

template <typename T>
bool ReadAt(std::string_view bytes, uint64_t offset, T* out) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
  std::memcpy(out, bytes.data() + offset, sizeof(T));
  return true;
}

bool ReadSection(std::string_view bytes, const Ehdr& header, uint32_t index, Shdr* section) {
  if (index >= header.e_shnum) return false;
  return ReadAt(bytes, header.e_shoff + static_cast<uint64_t>(index) * header.e_shentsize, section);
}

bool WithinFile(std::string_view bytes, const Shdr& section) {
  return section.sh_offset <= bytes.size() && bytes.size() - section.sh_offset >= section.sh_size;
}

bool EndsWithSys(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == ".sys";
}

// The NUL-terminated name at `offset` of the string table, or false.
bool NameAt(std::string_view bytes, const Shdr& strings, uint64_t offset, std::string* name) {
  if (offset >= strings.sh_size) return false;
  std::string_view table = bytes.substr(strings.sh_offset, strings.sh_size);
  size_t end = table.find('\0', offset);
  if (end == std::string_view::npos) return false;
  *name = std::string(table.substr(offset, end - offset));
  return true;
}

bool ValidHeader(std::string_view bytes, Ehdr* header) {
  if (!ReadAt(bytes, 0, header)) return false;
  return std::memcmp(header->e_ident, ELFMAG, SELFMAG) == 0 && header->e_ident[EI_CLASS] == kElfClass &&
         header->e_type == ET_DYN && header->e_shentsize == sizeof(Shdr) && header->e_shoff <= bytes.size();
}

}  // namespace

NTSTATUS ParseImageImports(std::string_view bytes, std::vector<std::string>* imports) {
  imports->clear();
  Ehdr header;
  if (!ValidHeader(bytes, &header)) return STATUS_INVALID_IMAGE_FORMAT;
  for (uint32_t i = 0; i < header.e_shnum; ++i) {
    Shdr dynamic;
    if (!ReadSection(bytes, header, i, &dynamic)) return STATUS_INVALID_IMAGE_FORMAT;
    if (dynamic.sh_type != SHT_DYNAMIC) continue;
    Shdr strings;
    if (!WithinFile(bytes, dynamic) || !ReadSection(bytes, header, dynamic.sh_link, &strings) ||
        strings.sh_type != SHT_STRTAB || !WithinFile(bytes, strings))
      return STATUS_INVALID_IMAGE_FORMAT;
    for (uint64_t at = 0; at + sizeof(Dyn) <= dynamic.sh_size; at += sizeof(Dyn)) {
      Dyn entry;
      ReadAt(bytes, dynamic.sh_offset + at, &entry);
      if (entry.d_tag == DT_NULL) break;
      if (entry.d_tag != DT_NEEDED) continue;
      std::string name;
      if (!NameAt(bytes, strings, entry.d_un.d_val, &name)) return STATUS_INVALID_IMAGE_FORMAT;
      if (EndsWithSys(name)) imports->push_back(name);
    }
    return STATUS_SUCCESS;
  }
  return STATUS_SUCCESS;  // an image without dynamic section imports nothing
}

NTSTATUS ReadImageImports(const std::filesystem::path& image, std::vector<std::string>* imports) {
  std::error_code error;
  std::uintmax_t size = std::filesystem::file_size(image, error);
  if (error) return STATUS_OBJECT_NAME_NOT_FOUND;
  if (size > kLargestImage) return STATUS_INVALID_IMAGE_FORMAT;
  std::ifstream in(image, std::ios::binary);
  if (!in) return STATUS_OBJECT_NAME_NOT_FOUND;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ParseImageImports(bytes, imports);
}

}  // namespace platform::kernel
