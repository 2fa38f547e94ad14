// The 128-byte "TDst" control messages of channel 1 and the host information of the hello.
#pragma once

#include <windows.h>

#include <cstddef>

constexpr ULONG kTdstMessageSize = 128;
constexpr ULONG kTdstPayloadOffset = 24;
constexpr ULONG kTdstPayloadSpace = kTdstMessageSize - kTdstPayloadOffset;
constexpr BYTE kTdstMagic[4] = {0x54, 0x44, 0x73, 0x74};

constexpr BYTE TDST_RESPONSE = 0x80;
constexpr BYTE TDST_STATUS_OK = 0;
constexpr BYTE TDST_STATUS_FAILED = 0x85;
constexpr BYTE TDST_STATUS_REJECTED = 0x89;

constexpr BYTE TDST_CMD_HELLO = 1;
constexpr BYTE TDST_CMD_LINK_MODE_REQUEST = 2;
constexpr BYTE TDST_CMD_POWER_STATE = 4;
constexpr BYTE TDST_CMD_REMOTE_DISPLAY = 5;
constexpr BYTE TDST_CMD_EXTENDED_POSITION = 7;
constexpr BYTE TDST_CMD_INPUT_LINK_VALUE = 8;
constexpr BYTE TDST_CMD_MAIN_DISPLAY_SITE = 9;
constexpr BYTE TDST_CMD_AUTO_SHARING = 11;
constexpr BYTE TDST_CMD_ALIVE = 12;
constexpr BYTE TDST_CMD_LINK_MODE_CHANGE = 13;

constexpr ULONG kTdstNameChars = 32;  // the terminator included

#pragma pack(push, 1)
struct TdstHostInfo {
  BYTE version;
  BYTE side;  // 1 controller side, 0 USB-host side
  BYTE usbSpeed;
  BYTE wow64;
  WCHAR computerName[kTdstNameChars];
  ULONGLONG instanceId;  // creation time (ms) in the low half, process id in the high half
  ULONG osClass;
  BYTE flags;  // bit 0 offers the keep-alive, bit 1 drives link-mode changes
  BYTE jpegSupport;
  BYTE disableTransferMask;
  BYTE reserved;
  ULONG brand;
};

struct TdstMessage {
  BYTE magic[4];
  USHORT zero;
  BYTE command;
  BYTE status;
  BYTE reserved[8];
  ULONG payloadLength;
  ULONG paddingLength;
  BYTE payload[kTdstPayloadSpace];
};
#pragma pack(pop)

static_assert(sizeof(TdstHostInfo) == 88 && offsetof(TdstHostInfo, instanceId) == 68 &&
              offsetof(TdstHostInfo, flags) == 80 && offsetof(TdstHostInfo, brand) == 84);
static_assert(sizeof(TdstMessage) == kTdstMessageSize && offsetof(TdstMessage, payload) == kTdstPayloadOffset);

constexpr BYTE kTdstHostFlagInstance = 0x01;
constexpr BYTE kTdstHostFlagDrivesLinkMode = 0x02;

// A zeroed message with the magic, the command and status and `payloadLength` bytes of payload.
TdstMessage MakeTdstMessage(BYTE command, BYTE status, ULONG payloadLength);
bool HasTdstMagic(const void* data, ULONG size);
