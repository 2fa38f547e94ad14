#include "lib/tdftapix/tdft_job_request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lib/tdftapix/tdft_packet.h"
#include "lib/tdftapix/tdft_rp_code.h"

namespace {

using Bytes = std::vector<BYTE>;

// `fixed` zero bytes, the u16 lengths written at their offsets, then the texts' bytes as given.
Bytes Payload(size_t fixed, std::initializer_list<std::pair<size_t, USHORT>> lengths,
              std::initializer_list<std::u16string> texts = {}, size_t textBytes = 0) {
  Bytes payload(fixed, 0);
  for (const auto& [offset, value] : lengths) std::memcpy(payload.data() + offset, &value, sizeof(value));
  for (const std::u16string& text : texts) {
    const BYTE* bytes = reinterpret_cast<const BYTE*>(text.data());
    payload.insert(payload.end(), bytes, bytes + text.size() * 2);
  }
  payload.resize(payload.size() + textBytes, 0);
  return payload;
}

struct GeneralCase {
  const char* what;
  BYTE opcode;
  Bytes payload;
  BYTE result;
  std::u16string path;
  std::u16string target;
};

TEST(TdftJobRequest, GeneralRequestsAreCheckedAgainstTheirPayload) {
  const std::u16string abc(u"C:\\a\0\0\0\0", 8);  // 16 bytes: a terminated text in its field
  const GeneralCase cases[] = {
      {"query short", TDFT_OP_QUERY_INFO, Bytes(7), TDFT_RPCODE_INVALID_PARAMETER, u"", u""},
      {"query", TDFT_OP_QUERY_INFO, Bytes(8), TDFT_RPCODE_SUCCESS, u"", u""},
      {"make short", TDFT_OP_MAKE_FOLDER, Bytes(303), TDFT_RPCODE_INVALID_PARAMETER, u"", u""},
      {"make no length", TDFT_OP_MAKE_FOLDER, Payload(304, {}, {abc}), TDFT_RPCODE_INVALID_PARAMETER, u"", u""},
      {"make past", TDFT_OP_MAKE_FOLDER, Payload(304, {{296, 24}}, {abc}), TDFT_RPCODE_INVALID_PARAMETER, u"", u""},
      {"make", TDFT_OP_MAKE_FOLDER, Payload(304, {{296, 16}}, {abc}), TDFT_RPCODE_SUCCESS, u"C:\\a", u""},
      {"delete short", TDFT_OP_DELETE, Bytes(7), TDFT_RPCODE_INVALID_PARAMETER, u"", u""},
      {"delete no length", TDFT_OP_DELETE, Payload(8, {}, {abc}), TDFT_RPCODE_INVALID_PARAMETER, u"", u""},
      {"delete past", TDFT_OP_DELETE, Payload(8, {{0, 0xFFFF}}, {abc}), TDFT_RPCODE_INVALID_PARAMETER, u"", u""},
      {"delete unterminated", TDFT_OP_DELETE, Payload(8, {{0, 8}}, {u"C:\\xyz"}), TDFT_RPCODE_SUCCESS, u"C:\\x", u""},
      {"move short", TDFT_OP_MOVE, Bytes(15), TDFT_RPCODE_INVALID_PARAMETER, u"", u""},
      {"move no target", TDFT_OP_MOVE, Payload(16, {{0, 16}}, {abc, abc}), TDFT_RPCODE_INVALID_PARAMETER, u"", u""},
      {"move no source", TDFT_OP_MOVE, Payload(16, {{8, 16}}, {abc, abc}), TDFT_RPCODE_INVALID_PARAMETER, u"", u""},
      {"move past by one", TDFT_OP_MOVE, Payload(16, {{0, 16}, {8, 17}}, {abc, abc}), TDFT_RPCODE_INVALID_PARAMETER,
       u"", u""},
      {"move", TDFT_OP_MOVE, Payload(16, {{0, 16}, {8, 8}}, {abc, u"C:\\b"}), TDFT_RPCODE_SUCCESS, u"C:\\a",
       u"C:\\b"},
      {"copy short", TDFT_OP_COPY, Bytes(23), TDFT_RPCODE_INVALID_PARAMETER, u"", u""},
      {"copy lengths overflow", TDFT_OP_COPY, Payload(24, {{8, 0xFFFF}, {16, 0xFFFF}}, {abc, abc}),
       TDFT_RPCODE_INVALID_PARAMETER, u"", u""},
      {"copy", TDFT_OP_COPY, Payload(24, {{8, 8}, {16, 16}}, {u"C:\\b", abc}), TDFT_RPCODE_SUCCESS, u"C:\\b",
       u"C:\\a"},
      {"listing is not general", TDFT_OP_ENUM, Bytes(8), TDFT_RPCODE_NOT_IMPLEMENTED, u"", u""},
      {"reserved opcode", 7, Bytes(64), TDFT_RPCODE_NOT_IMPLEMENTED, u"", u""},
  };
  for (const GeneralCase& c : cases) {
    TdftGeneralRequest request;
    // The payload is copied to a block of exactly its size, so reading past it is caught.
    std::unique_ptr<BYTE[]> exact(new BYTE[c.payload.size()]);
    std::memcpy(exact.get(), c.payload.data(), c.payload.size());
    EXPECT_EQ(TdftParseGeneralRequest(c.opcode, exact.get(), static_cast<ULONG>(c.payload.size()), request), c.result)
        << c.what;
    EXPECT_EQ(request.path, c.path) << c.what;
    EXPECT_EQ(request.target, c.target) << c.what;
  }
  TdftGeneralRequest request;
  EXPECT_EQ(TdftParseGeneralRequest(TDFT_OP_DELETE, nullptr, 0, request), TDFT_RPCODE_INVALID_PARAMETER);
}

TEST(TdftJobRequest, SelectorAndDeleteFlags) {
  Bytes query(8, 0);
  const ULONGLONG selector = 0x1234567800000101ull;
  std::memcpy(query.data(), &selector, 8);
  TdftGeneralRequest request;
  ASSERT_EQ(TdftParseGeneralRequest(TDFT_OP_QUERY_INFO, query.data(), 8, request), TDFT_RPCODE_SUCCESS);
  EXPECT_EQ(request.selector, 0x101u);
  Bytes remove = Payload(8, {{0, 8}}, {u"C:\\d"});
  const ULONG flags = 0x5;
  std::memcpy(remove.data() + 4, &flags, 4);
  ASSERT_EQ(TdftParseGeneralRequest(TDFT_OP_DELETE, remove.data(), static_cast<ULONG>(remove.size()), request),
            TDFT_RPCODE_SUCCESS);
  EXPECT_EQ(request.flags, 5u);
}

TEST(TdftJobRequest, FolderRequests) {
  const struct {
    const char* what;
    Bytes payload;
    BYTE result;
    std::u16string folder;
  } cases[] = {
      {"empty payload", Bytes(), TDFT_RPCODE_INVALID_PARAMETER, u""},
      {"short head", Bytes(4), TDFT_RPCODE_INVALID_PARAMETER, u""},
      {"volumes", Bytes(8), TDFT_RPCODE_SUCCESS, u""},
      {"text missing", Payload(8, {{0, 8}}), TDFT_RPCODE_INVALID_PARAMETER, u""},
      {"text past", Payload(8, {{0, 16}}, {u"C:\\"}, 2), TDFT_RPCODE_INVALID_PARAMETER, u""},
      {"folder", Payload(8, {{0, 8}}, {u"C:\\"}, 2), TDFT_RPCODE_SUCCESS, u"C:\\"},
      {"unterminated", Payload(8, {{0, 8}}, {u"C:\\d"}), TDFT_RPCODE_SUCCESS, u"C:\\d"},
  };
  for (const auto& c : cases) {
    std::u16string folder = u"stale";
    EXPECT_EQ(TdftParseFolderRequest(c.payload.empty() ? nullptr : c.payload.data(),
                                     static_cast<ULONG>(c.payload.size()), folder),
              c.result)
        << c.what;
    EXPECT_EQ(folder, c.folder) << c.what;
  }
}

}  // namespace
