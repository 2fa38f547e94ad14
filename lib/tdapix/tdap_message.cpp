#include "tdap_message.h"

#include <cstring>

TdstMessage MakeTdstMessage(BYTE command, BYTE status, ULONG payloadLength) {
  TdstMessage message;
  std::memset(&message, 0, sizeof(message));
  std::memcpy(message.magic, kTdstMagic, sizeof(kTdstMagic));
  message.command = command;
  message.status = status;
  message.payloadLength = payloadLength;
  message.paddingLength = kTdstPayloadSpace - payloadLength;
  return message;
}

bool HasTdstMagic(const void* data, ULONG size) {
  return data != nullptr && size >= sizeof(kTdstMagic) && std::memcmp(data, kTdstMagic, sizeof(kTdstMagic)) == 0;
}
