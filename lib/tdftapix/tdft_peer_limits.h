// What one peer may take of this process through one link. Each link reads the limits when it is
// made, so a program (or a test) that wants other limits sets them before it makes its links.
//
// - Live jobs: the jobs the peer's requests keep on the link's slave connection, those on channels
//   and those released whose threads are still finishing. Each may own a thread, a folder watch or
//   a file; the peer would otherwise keep up to one per channel (250) alive.
// - Held request bytes: the request payloads those jobs keep while they live (a job keeps its
//   request; the data chunks of a copy-to pass through to the file and are not held). The peer
//   could otherwise keep a packet of up to 16 MiB on each channel, about 4 GiB per link.
//
// A request past either limit is refused with TDFT_RPCODE_OUT_OF_MEMORY and nothing of it is kept;
// jobs that end give their share back. A listening TCP link also lets the connection it accepted
// go without a valid link information for linkInfoWaitMs of platform time (INFINITE: for ever):
// once that time is up, the next connection that waits takes its place, so a silent or trickling
// peer cannot keep the configured one out. A slow peer that no other connection competes with is
// left to finish.
#pragma once

#include <windows.h>

struct TdftPeerLimits {
  ULONG maxLiveJobs;
  ULONG maxHeldRequestBytes;
  DWORD linkInfoWaitMs;
};

// The normal client runs a handful of exchanges at once (a listing, a watch or two, a copy), so 64
// live jobs leave it ten times that and still keep a peer from holding a thread and a watch on
// every channel. Its requests carry at most two paths of 64 KiB each (or one and a file record),
// so 64 of the largest hold 8 MiB: 16 MiB never gets in its way, and one request of the largest
// packet a link receives still fits. A peer that answers at all sends its link information as
// soon as it connects; 5 s is far more than it needs.
constexpr TdftPeerLimits TDFT_DEFAULT_PEER_LIMITS = {64, 16u << 20, 5000};

// The limits links made from now on get; TDFT_DEFAULT_PEER_LIMITS until set.
TdftPeerLimits TdftCurrentPeerLimits();
void TdftSetPeerLimits(const TdftPeerLimits& limits);
