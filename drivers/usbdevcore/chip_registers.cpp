#include "chip_registers.h"

#include <cstring>

ULONG ReadIndexedRegister(PUDEV_LIBRARY lib, ULONG index) {
  ULONG previous = ReadChip(lib, UDEV_REG_INDEX);
  WriteChip(lib, UDEV_REG_INDEX, index);
  ULONG value = ReadChip(lib, UDEV_REG_INDEX_DATA);
  WriteChip(lib, UDEV_REG_INDEX, previous);
  return value;
}

VOID WriteIndexedRegister(PUDEV_LIBRARY lib, ULONG index, ULONG value) {
  ULONG previous = ReadChip(lib, UDEV_REG_INDEX);
  WriteChip(lib, UDEV_REG_INDEX, index);
  WriteChip(lib, UDEV_REG_INDEX_DATA, value);
  WriteChip(lib, UDEV_REG_INDEX, previous);
}

VOID ReadFifoBytes(PUCHAR dataRegister, PUCHAR destination, ULONG bytes) {
  for (ULONG at = 0; at < bytes; at += 4) {
    ULONG word = ReadBlock(dataRegister, 0);
    std::memcpy(destination + at, &word, bytes - at < 4 ? bytes - at : 4);
  }
}

VOID WriteFifoWords(PUCHAR dataRegister, const UCHAR* source, ULONG words) {
  for (ULONG i = 0; i < words; ++i) {
    ULONG word;
    std::memcpy(&word, source + 4 * i, 4);
    WriteBlock(dataRegister, 0, word);
  }
}

VOID WriteFifoTail(PUCHAR sideBlock, PUCHAR configBlock, const UCHAR* source, ULONG bytes) {
  ULONG word = 0;
  if (bytes != 0) std::memcpy(&word, source, bytes);
  WRITE_REGISTER_USHORT(reinterpret_cast<volatile USHORT*>(configBlock + UDEV_EP_BYTE_COUNT), static_cast<USHORT>(bytes));
  WriteBlock(sideBlock, UDEV_EP_DATA, word);
}
