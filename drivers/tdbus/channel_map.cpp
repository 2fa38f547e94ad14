#include "channel_map.h"

CHANNEL_PIPE ChannelPipe(ULONG channel, bool read) {
  // Read (IN) and write (OUT) pipes of the data channels 1 to 4, as the controller side presents
  // its endpoints.
  static const CHANNEL_PIPE kRead[] = {{PipeIn82, 1}, {PipeIn81, 0}, {PipeIn84, 3}, {PipeIn83, 2}};
  static const CHANNEL_PIPE kWrite[] = {{PipeOut01, 0}, {PipeOut02, 1}, {PipeOut03, 2}, {PipeOut04, 3}};
  ULONG index = channel - kFirstDataChannel;
  return read ? kRead[index] : kWrite[index];
}
