// The settings routines on a service key of the kernel's registry: reads that keep the caller's
// default, writes as REG_BINARY that create only the last key of their path, and the argument
// checks.
#include "drivers/common/registry_parameters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/registry_hive.h"

namespace {

using namespace platform::kernel;

constexpr char16_t kServiceKey[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\tdlinktest";

class RegistryParametersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry::ResetHive();
    registry::Key key = registry::RootKey();
    for (const char16_t* part : {u"Machine", u"System", u"CurrentControlSet", u"Services", u"tdlinktest"})
      ASSERT_EQ(registry::CreateKey(key, part, false, &key, nullptr), STATUS_SUCCESS);
    service_ = key;
    RtlInitUnicodeString(&root_, kServiceKey);
    SetParameterRoot(&root_);
  }
  void TearDown() override { SetParameterRoot(nullptr); }

  registry::Key Parameters() {
    registry::Key key;
    EXPECT_EQ(registry::CreateKey(service_, u"Parameters", false, &key, nullptr), STATUS_SUCCESS);
    return key;
  }
  // The value stored at `path` below the service key; type REG_NONE when missing.
  registry::Value Stored(std::u16string_view path, std::u16string_view name) {
    registry::Value value;
    registry::Key key;
    if (registry::OpenKey(service_, path, &key) == STATUS_SUCCESS) registry::QueryValue(key, name, &value);
    return value;
  }

  registry::Key service_;
  UNICODE_STRING root_{};
};

TEST_F(RegistryParametersTest, AReadCopiesWhatFitsAndKeepsTheDefaultOtherwise) {
  struct Case {
    const char* what;
    bool parametersKey;
    ULONG type;
    std::vector<UCHAR> stored;  // empty: no value
    NTSTATUS status;
    std::vector<UCHAR> result;  // the caller's 4-byte field afterwards, default AA AA AA AA
  } cases[] = {
      {"missing key", false, REG_BINARY, {}, STATUS_OBJECT_NAME_NOT_FOUND, {0xAA, 0xAA, 0xAA, 0xAA}},
      {"missing value", true, REG_BINARY, {}, STATUS_OBJECT_NAME_NOT_FOUND, {0xAA, 0xAA, 0xAA, 0xAA}},
      {"same size", true, REG_BINARY, {1, 2, 3, 4}, STATUS_SUCCESS, {1, 2, 3, 4}},
      {"shorter value", true, REG_BINARY, {7}, STATUS_SUCCESS, {7, 0xAA, 0xAA, 0xAA}},
      {"longer by a little", true, REG_BINARY, {1, 2, 3, 4, 5}, STATUS_SUCCESS, {0xAA, 0xAA, 0xAA, 0xAA}},
      {"longer than the read buffer", true, REG_BINARY, std::vector<UCHAR>(64, 9), STATUS_SUCCESS,
       {0xAA, 0xAA, 0xAA, 0xAA}},
      {"REG_DWORD read as bytes", true, REG_DWORD, {0x2C, 0x01, 0, 0}, STATUS_SUCCESS, {0x2C, 0x01, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    registry::Key parameters;
    if (registry::OpenKey(service_, u"Parameters", &parameters) == STATUS_SUCCESS) registry::DeleteKey(parameters);
    if (c.parametersKey) {
      parameters = Parameters();
      if (!c.stored.empty()) {
        ASSERT_EQ(registry::SetValue(parameters, u"Quality", c.type, c.stored.data(), c.stored.size()), STATUS_SUCCESS);
      }
    }
    std::vector<UCHAR> field(4, 0xAA);
    EXPECT_EQ(ReadParameter(u"Quality", 4, field.data()), c.status);
    EXPECT_EQ(field, c.result);
  }
}

TEST_F(RegistryParametersTest, WritesAreBinaryAndCreateOnlyTheLastKey) {
  ULONG linkMode = 2;
  // Without "Parameters" an instance write fails, while a plain write creates the key.
  EXPECT_EQ(WriteInstanceParameter(0, u"UsbSpeed", sizeof linkMode, &linkMode), STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(WriteParameter(u"LinkMode", sizeof linkMode, &linkMode), STATUS_SUCCESS);
  ULONG speed = 2;
  EXPECT_EQ(WriteInstanceParameter(0, u"UsbSpeed", sizeof speed, &speed), STATUS_SUCCESS);
  UCHAR state = 1;
  EXPECT_EQ(WriteInstanceParameter(0x1A2B, u"PowerState", sizeof state, &state), STATUS_SUCCESS);

  struct Expected {
    std::u16string_view path, name;
    std::vector<UCHAR> data;
  } expected[] = {
      {u"Parameters", u"LinkMode", {2, 0, 0, 0}},
      {u"Parameters\\0000", u"UsbSpeed", {2, 0, 0, 0}},
      {u"Parameters\\1A2B", u"PowerState", {1}},
  };
  for (const Expected& e : expected) {
    registry::Value value = Stored(e.path, e.name);
    EXPECT_EQ(value.type, static_cast<ULONG>(REG_BINARY));
    EXPECT_EQ(value.data, e.data);
  }
}

TEST_F(RegistryParametersTest, BadArgumentsAndAMissingRootAreRefused) {
  UCHAR byte = 0;
  using Routine = NTSTATUS (*)(PCWSTR, ULONG, PVOID);
  Routine routines[] = {ReadParameter, WriteParameter,
                        [](PCWSTR name, ULONG size, PVOID buffer) { return WriteInstanceParameter(0, name, size, buffer); }};
  for (Routine routine : routines) {
    EXPECT_EQ(routine(u"", 1, &byte), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(routine(nullptr, 1, &byte), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(routine(u"Legacy", 1, nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(routine(u"Legacy", 0, &byte), STATUS_INVALID_PARAMETER);
    SetParameterRoot(nullptr);
    EXPECT_EQ(routine(u"Legacy", 1, &byte), STATUS_UNSUCCESSFUL);
    SetParameterRoot(&root_);
  }
  EXPECT_EQ(Stored(u"Parameters", u"Legacy").type, static_cast<ULONG>(REG_NONE));
}

}  // namespace
