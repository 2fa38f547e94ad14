// The viewers' JPEG decoder: one baseline JPEG image in memory, decoded whole and top-down into
// the caller's buffer as 8-bit B, G, R (3 channels) or B, G, R, A (4 channels) rows whose stride is
// rounded up to 4 bytes. Data that ends before the image does is a failure, not a grey picture.
#pragma once

#include <windows.h>

namespace tdap {

struct TdJpegDecodeRequest {
  INT width;           // out
  INT height;          // out
  INT channels;        // in: 3 or 4
  const BYTE* data;    // in
  ULONG dataLength;    // in
  BYTE* output;        // in
  ULONG outputCapacity;  // in, bytes
  ULONG outputSize;    // out: stride x height
  ULONG stride;        // out: width x channels rounded up to a multiple of 4
};

enum TdJpegResult : int {
  kJpegDecoded = 0,
  kJpegBadHeader = -1,      // the header could not be read (12-bit images among them)
  kJpegBadData = -2,        // the image data could not be decoded
  kJpegNoDecoder = -5,      // the decoder could not be set up
  kJpegNoInput = -6,        // the data could not be attached to the decoder
  kJpegBadRequest = -10,    // data or output missing, channels not 3 or 4, or no room for the image
};

int DecodeJpeg(TdJpegDecodeRequest* request);

}  // namespace tdap
