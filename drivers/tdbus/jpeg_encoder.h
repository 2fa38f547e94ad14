// Baseline JPEG (ITU-T T.81) of one region for the frame sender, over libjpeg-turbo with its
// memory drawn from the driver's pool (jpeg_memory.h). Results are 0 or one of the negative codes
// below; the caller sends the raw pixels on any failure.
#pragma once

#include <wdm.h>

enum JPEG_RESULT : int {
  JPEG_OK = 0,
  JPEG_HEADER_FAILED = -3,       // writing the JPEG header failed
  JPEG_DATA_FAILED = -4,         // writing the image data failed (also: the output did not fit)
  JPEG_INIT_FAILED = -5,         // the encoder could not be initialised
  JPEG_BAD_IMAGE = -6,           // channels not 3 or 4, width or height below 8, no output stream
  JPEG_SOURCE_FAILED = -7,       // the source image could not be attached
  JPEG_BAD_PARAMETER = -10,      // no source or destination, sampling above 3, rejected parameters
};

constexpr ULONG kJpegMinimumSide = 8;
constexpr ULONG kJpegMaximumSide = 65500;  // the largest side a baseline image can have
constexpr ULONG kJpegMaxSampling = 3;

// Filled by the caller; Size is set on success.
struct JPEG_ENCODE_PARAMETERS {
  ULONG Width;
  ULONG Height;
  ULONG Channels;  // 3: B, G, R; 4: B, G, R, A (alpha not encoded)
  const VOID* Source;
  ULONG Stride;   // bytes from one source row to the next
  ULONG Quality;  // 1 to 100
  // Chroma subsampling: 0 = 4:4:4, 1 = 4:2:2, 2 = 4:1:1, 3 = 4:2:0.
  ULONG Sampling;
  VOID* Destination;
  ULONG Capacity;  // bytes at Destination
  ULONG Size;      // out: bytes of the JPEG image written
};

int JpegEncodeRegion(JPEG_ENCODE_PARAMETERS* parameters);

// The encoder's start-up, made at every device start before any region is encoded: the routines
// tuned for this processor are chosen again. libjpeg-turbo makes that choice itself, in each
// thread at its first encoding, so nothing is left to do here.
VOID JpegStartEncoder();
