// The slave jobs' request parsing on arbitrary payloads: the first byte is the opcode, the rest the
// payload in a block of exactly its size, so that any read past it is caught by the sanitizers.
// Whatever is parsed must lie within the payload.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "lib/tdftapix/tdft_job_request.h"
#include "lib/tdftapix/tdft_rp_code.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const BYTE opcode = data[0];
  const ULONG length = static_cast<ULONG>(size - 1);
  std::unique_ptr<BYTE[]> payload(new BYTE[length]);
  std::memcpy(payload.get(), data + 1, length);
  TdftGeneralRequest request;
  const BYTE result = TdftParseGeneralRequest(opcode, length == 0 ? nullptr : payload.get(), length, request);
  if (result == TDFT_RPCODE_SUCCESS && (request.path.size() + request.target.size()) * 2 > length) std::abort();
  if (TdftIsErrorRpCode(result) && (!request.path.empty() || !request.target.empty())) std::abort();
  std::u16string folder;
  if (TdftParseFolderRequest(length == 0 ? nullptr : payload.get(), length, folder) == TDFT_RPCODE_SUCCESS &&
      folder.size() * 2 + 8 > length + (folder.empty() ? 8 : 0))
    std::abort();
  return 0;
}
