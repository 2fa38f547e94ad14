#include "tdap_remote_display_message.h"

#include <cstring>

namespace tdap {

TdstMessage MakeRemoteDisplayAttach(const TdRemoteDisplayAttach& attach) {
  TdstMessage message = MakeTdstMessage(TDST_CMD_REMOTE_DISPLAY, TDST_STATUS_OK, kRemoteDisplayPayloadLength);
  TdRemoteDisplayAttach payload = attach;
  payload.kind = kRemoteDisplayAttachKind;
  payload.zero = 0;
  std::memcpy(message.payload, &payload, sizeof(payload));
  return message;
}

TdstMessage MakeRemoteDisplayDetach(ULONG displayId) {
  TdstMessage message = MakeTdstMessage(TDST_CMD_REMOTE_DISPLAY, TDST_STATUS_OK, kRemoteDisplayPayloadLength);
  message.payload[0] = kRemoteDisplayDetachKind;
  std::memcpy(message.payload + 1, &displayId, sizeof(displayId));
  return message;
}

TdRemoteDisplayAttach ReadRemoteDisplayAttach(const BYTE* payload) {
  TdRemoteDisplayAttach attach;
  std::memcpy(&attach, payload, sizeof(attach));
  return attach;
}

}  // namespace tdap
