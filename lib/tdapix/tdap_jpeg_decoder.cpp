#include "tdap_jpeg_decoder.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <new>

// The library defines INT32 as a long, which Windows' types already define as a 32-bit int.
#define XMD_H
#include <jpeglib.h>
#undef XMD_H

namespace tdap {
namespace {

struct Decoder {
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  jpeg_source_mgr source;
  std::jmp_buf failure;
  int stageResult;  // what a failure at the current step reports
};

Decoder* DecoderOf(j_common_ptr info) {
  return reinterpret_cast<Decoder*>(reinterpret_cast<BYTE*>(info) - offsetof(Decoder, info));
}

[[noreturn]] void FailDecoding(j_common_ptr info) { std::longjmp(DecoderOf(info)->failure, 1); }

void KeepQuiet(j_common_ptr) {}

void StartInput(j_decompress_ptr) {}

// The whole image is given at once: asking for more means it was cut short.
boolean InputEnded(j_decompress_ptr info) { FailDecoding(reinterpret_cast<j_common_ptr>(info)); }

void SkipInput(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* source = info->src;
  if (static_cast<size_t>(count) > source->bytes_in_buffer) FailDecoding(reinterpret_cast<j_common_ptr>(info));
  source->next_input_byte += count;
  source->bytes_in_buffer -= static_cast<size_t>(count);
}

void EndInput(j_decompress_ptr) {}

void AttachInput(Decoder* decoder, const BYTE* data, ULONG length) {
  jpeg_source_mgr& source = decoder->source;
  source.init_source = StartInput;
  source.fill_input_buffer = InputEnded;
  source.skip_input_data = SkipInput;
  source.resync_to_restart = jpeg_resync_to_restart;
  source.term_source = EndInput;
  source.next_input_byte = data;
  source.bytes_in_buffer = length;
  decoder->info.src = &source;
}

ULONG StrideOf(ULONG width, ULONG channels) { return (width * channels + 3) & ~3u; }

void ReadRows(jpeg_decompress_struct* info, BYTE* output, ULONG stride) {
  constexpr JDIMENSION kRowsAtOnce = 16;
  JSAMPROW rows[kRowsAtOnce];
  while (info->output_scanline < info->output_height) {
    JDIMENSION count = info->output_height - info->output_scanline;
    if (count > kRowsAtOnce) count = kRowsAtOnce;
    for (JDIMENSION i = 0; i < count; ++i) rows[i] = output + static_cast<SIZE_T>(info->output_scanline + i) * stride;
    jpeg_read_scanlines(info, rows, count);
  }
}

// The steps of one decoding; a failure in any of them comes back through `failure` with the
// result of its step.
int Decode(Decoder* decoder, TdJpegDecodeRequest* request) {
  jpeg_decompress_struct* info = &decoder->info;
  decoder->stageResult = kJpegNoInput;
  AttachInput(decoder, request->data, request->dataLength);
  decoder->stageResult = kJpegBadHeader;
  jpeg_read_header(info, TRUE);
  if (info->data_precision != 8) return kJpegBadHeader;
  info->scale_num = info->scale_denom = 1;
  info->out_color_space = request->channels == 3 ? JCS_EXT_BGR : JCS_EXT_BGRA;
  jpeg_calc_output_dimensions(info);
  const ULONG width = info->output_width, height = info->output_height;
  const ULONG stride = StrideOf(width, static_cast<ULONG>(request->channels));
  if (static_cast<ULONGLONG>(stride) * height > request->outputCapacity) return kJpegBadRequest;
  decoder->stageResult = kJpegBadData;
  jpeg_start_decompress(info);
  ReadRows(info, request->output, stride);
  jpeg_finish_decompress(info);
  request->width = static_cast<INT>(width);
  request->height = static_cast<INT>(height);
  request->stride = stride;
  request->outputSize = stride * height;
  return kJpegDecoded;
}

bool ValidRequest(const TdJpegDecodeRequest* request) {
  return request != nullptr && request->data != nullptr && request->dataLength != 0 && request->output != nullptr &&
         (request->channels == 3 || request->channels == 4);
}

}  // namespace

int DecodeJpeg(TdJpegDecodeRequest* request) {
  if (!ValidRequest(request)) return kJpegBadRequest;
  Decoder* decoder = new (std::nothrow) Decoder{};
  if (decoder == nullptr) return kJpegNoDecoder;
  decoder->info.err = jpeg_std_error(&decoder->errors);
  decoder->errors.error_exit = FailDecoding;
  decoder->errors.output_message = KeepQuiet;
  decoder->stageResult = kJpegNoDecoder;
  int result = kJpegNoDecoder;
  if (setjmp(decoder->failure) == 0) {
    jpeg_create_decompress(&decoder->info);
    result = Decode(decoder, request);
  } else {
    result = decoder->stageResult;
  }
  jpeg_destroy_decompress(&decoder->info);
  delete decoder;
  return result;
}

}  // namespace tdap
