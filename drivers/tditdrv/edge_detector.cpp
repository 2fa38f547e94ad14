#include "edge_detector.h"

#include "service_state.h"

namespace {

constexpr ULONG kLeft = 1, kTop = 2, kRight = 3, kBottom = 4;

TDIT_EDGE_DECISION AlongAxis(LONG motion, ULONG edgeState, ULONG peerEdgeState, ULONG lowSide, ULONG highSide) {
  if (motion < 0) {
    if (edgeState == lowSide) return TditEdgeGoRemote;
    if (peerEdgeState == highSide) return TditEdgeReturn;
  } else if (motion > 0) {
    if (edgeState == highSide) return TditEdgeGoRemote;
    if (peerEdgeState == lowSide) return TditEdgeReturn;
  }
  return TditEdgeNone;
}

}  // namespace

TDIT_EDGE_DECISION TditEdgeDecision(const MOUSE_INPUT_DATA* records, ULONG count, ULONG edgeState, ULONG peerEdgeState) {
  for (ULONG i = 0; i < count; ++i) {
    TDIT_EDGE_DECISION decision = AlongAxis(records[i].LastX, edgeState, peerEdgeState, kLeft, kRight);
    if (decision == TditEdgeNone) decision = AlongAxis(records[i].LastY, edgeState, peerEdgeState, kTop, kBottom);
    if (decision != TditEdgeNone) return decision;
  }
  return TditEdgeNone;
}

VOID TditDetectEdge(const MOUSE_INPUT_DATA* records, ULONG count) {
  TDIT_SERVICE_STATE& s = TditService;
  if (count == 0 || s.Unloading != 0 || !TditLinkPathSet() || s.HeldCount != 0) return;
  TDIT_PEER_STATE peer = TditPeerState(s.Engine);
  if (!peer.PeerHelloAccepted || peer.PeerSide == 0) return;
  switch (TditEdgeDecision(records, count, s.EdgeState, peer.PeerEdgeState)) {
    case TditEdgeGoRemote:
      if (s.MouseMode != TDIT_MODE_REMOTE) TditSignalUserEvent(TDIT_SERVICE_EVENT_GO_REMOTE);
      break;
    case TditEdgeReturn:
      if (s.MouseMode != TDIT_MODE_LOCAL) TditSignalUserEvent(TDIT_SERVICE_EVENT_RETURN);
      break;
    default:
      break;
  }
}
