// When the cursor crosses to the peer and back. Mouse motion pushed into the local edge that faces
// the peer signals "go remote" (event 3, unless the mouse already goes to the peer); motion pushed
// back across the peer's edge signals "return" (event 2, unless the mouse is already local). Only
// while the link runs with an accepted hello, a peer side is set and nothing is held down; at most
// one event per batch. Up to DISPATCH_LEVEL.
#pragma once

#include <ntddmou.h>
#include <wdm.h>

// What the records of one batch decide, from the sides as they are now.
enum TDIT_EDGE_DECISION { TditEdgeNone, TditEdgeGoRemote, TditEdgeReturn };
TDIT_EDGE_DECISION TditEdgeDecision(const MOUSE_INPUT_DATA* records, ULONG count, ULONG edgeState, ULONG peerEdgeState);

// Runs the decision on the batch and signals its event.
VOID TditDetectEdge(const MOUSE_INPUT_DATA* records, ULONG count);
