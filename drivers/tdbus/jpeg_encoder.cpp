#include "jpeg_encoder.h"

#include <csetjmp>
#include <cstdio>

#include "jpeg_library.h"

#include "jpeg_memory.h"

namespace {

// Everything one encoding needs, in one pool block, so that a failure at any step leaves nothing
// behind but this block.
struct JPEG_ENCODER {
  jpeg_compress_struct Compressor;
  jpeg_error_mgr Errors;
  jpeg_destination_mgr Output;
  JPEG_MEMORY_POOLS Pools;
  std::jmp_buf Failure;
  int StageResult;  // what a failure at the current step reports
  const JPEG_ENCODE_PARAMETERS* Parameters;
};

JPEG_ENCODER* EncoderOf(j_common_ptr cinfo) {
  return reinterpret_cast<JPEG_ENCODER*>(reinterpret_cast<UCHAR*>(cinfo) - offsetof(JPEG_ENCODER, Compressor));
}

[[noreturn]] void FailEncoding(j_common_ptr cinfo) { std::longjmp(EncoderOf(cinfo)->Failure, 1); }

void KeepQuiet(j_common_ptr) {}

void StartOutput(j_compress_ptr cinfo) {
  const JPEG_ENCODE_PARAMETERS* parameters = EncoderOf(reinterpret_cast<j_common_ptr>(cinfo))->Parameters;
  cinfo->dest->next_output_byte = static_cast<JOCTET*>(parameters->Destination);
  cinfo->dest->free_in_buffer = parameters->Capacity;
}

// The destination is one fixed block: running out of it ends the encoding.
boolean OutputFull(j_compress_ptr cinfo) { FailEncoding(reinterpret_cast<j_common_ptr>(cinfo)); }

void EndOutput(j_compress_ptr) {}

int CheckParameters(const JPEG_ENCODE_PARAMETERS* parameters) {
  if (parameters == nullptr || parameters->Destination == nullptr || parameters->Source == nullptr)
    return JPEG_BAD_PARAMETER;
  if (parameters->Sampling > kJpegMaxSampling) return JPEG_BAD_PARAMETER;
  if (parameters->Channels != 3 && parameters->Channels != 4) return JPEG_BAD_IMAGE;
  if (parameters->Width < kJpegMinimumSide || parameters->Height < kJpegMinimumSide) return JPEG_BAD_IMAGE;
  if (parameters->Width > kJpegMaximumSide || parameters->Height > kJpegMaximumSide) return JPEG_BAD_PARAMETER;
  return JPEG_OK;
}

void SetSampling(jpeg_compress_struct* cinfo, ULONG sampling) {
  static const int kHorizontal[] = {1, 2, 4, 2};
  static const int kVertical[] = {1, 1, 1, 2};
  cinfo->comp_info[0].h_samp_factor = kHorizontal[sampling];
  cinfo->comp_info[0].v_samp_factor = kVertical[sampling];
  for (int i = 1; i < 3; ++i) cinfo->comp_info[i].h_samp_factor = cinfo->comp_info[i].v_samp_factor = 1;
}

void WriteRows(jpeg_compress_struct* cinfo, const JPEG_ENCODE_PARAMETERS* parameters) {
  constexpr JDIMENSION kRowsAtOnce = 16;
  JSAMPROW rows[kRowsAtOnce];
  auto* source = static_cast<JSAMPLE*>(const_cast<VOID*>(parameters->Source));
  while (cinfo->next_scanline < cinfo->image_height) {
    JDIMENSION count = cinfo->image_height - cinfo->next_scanline;
    if (count > kRowsAtOnce) count = kRowsAtOnce;
    for (JDIMENSION i = 0; i < count; ++i)
      rows[i] = source + static_cast<SIZE_T>(cinfo->next_scanline + i) * parameters->Stride;
    jpeg_write_scanlines(cinfo, rows, count);
  }
}

// The steps of one encoding; a failure in any of them comes back through Failure with the
// result of the step it happened in.
void Encode(JPEG_ENCODER* encoder) {
  jpeg_compress_struct* cinfo = &encoder->Compressor;
  const JPEG_ENCODE_PARAMETERS* parameters = encoder->Parameters;
  jpeg_create_compress(cinfo);
  InstallJpegMemoryManager(reinterpret_cast<j_common_ptr>(cinfo), &encoder->Pools);

  encoder->StageResult = JPEG_BAD_IMAGE;
  encoder->Output.init_destination = StartOutput;
  encoder->Output.empty_output_buffer = OutputFull;
  encoder->Output.term_destination = EndOutput;
  cinfo->dest = &encoder->Output;

  encoder->StageResult = JPEG_SOURCE_FAILED;
  if (parameters->Stride < parameters->Width * parameters->Channels) FailEncoding(reinterpret_cast<j_common_ptr>(cinfo));
  cinfo->image_width = parameters->Width;
  cinfo->image_height = parameters->Height;
  cinfo->input_components = static_cast<int>(parameters->Channels);
  cinfo->in_color_space = parameters->Channels == 3 ? JCS_EXT_BGR : JCS_EXT_BGRX;

  encoder->StageResult = JPEG_BAD_PARAMETER;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, static_cast<int>(parameters->Quality), TRUE);
  SetSampling(cinfo, parameters->Sampling);
  cinfo->restart_interval = 0;
  cinfo->optimize_coding = FALSE;

  encoder->StageResult = JPEG_HEADER_FAILED;
  jpeg_start_compress(cinfo, TRUE);

  encoder->StageResult = JPEG_DATA_FAILED;
  WriteRows(cinfo, parameters);
  jpeg_finish_compress(cinfo);
}

}  // namespace

int JpegEncodeRegion(JPEG_ENCODE_PARAMETERS* parameters) {
  const int checked = CheckParameters(parameters);
  if (checked != JPEG_OK) return checked;
  auto* encoder = static_cast<JPEG_ENCODER*>(JpegCreateObject(sizeof(JPEG_ENCODER)));
  if (encoder == nullptr) return JPEG_INIT_FAILED;
  encoder->Parameters = parameters;
  encoder->StageResult = JPEG_INIT_FAILED;
  encoder->Compressor.err = jpeg_std_error(&encoder->Errors);
  encoder->Errors.error_exit = FailEncoding;
  encoder->Errors.output_message = KeepQuiet;
  int result = JPEG_OK;
  if (setjmp(encoder->Failure) == 0) {
    Encode(encoder);
    parameters->Size = static_cast<ULONG>(parameters->Capacity - encoder->Output.free_in_buffer);
  } else {
    result = encoder->StageResult;
  }
  jpeg_destroy_compress(&encoder->Compressor);
  JpegDeleteObject(encoder);
  return result;
}

VOID JpegStartEncoder() {}
