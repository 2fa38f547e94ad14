#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/kernel/driver_loader.h"
#include "platform/kernel/kernel_handles_control.h"
#include "platform/kernel/registry_hive.h"
#include "platform/kernel/registry_key_control.h"
#include "platform/kernel/registry_key_syscalls.h"
#include "platform/kernel/tests/program_caller.h"

namespace {

using namespace adapter_test;
using platform::kernel::CallerMemory;
using platform::kernel::KeyPathCreation;
using platform::kernel::OpenKeyByPath;
using platform::kernel::ProcessHandleCount;
using N = platform::syscall_wire::Number;

constexpr char16_t kParent[] = u"\\Registry\\Machine\\Software\\TdAdapter";
constexpr char16_t kKey[] = u"\\Registry\\Machine\\Software\\TdAdapter\\Sub";
constexpr ULONG kUntouchedLength = 0x5A5A5A5A;

class RegistrySyscallAdaptersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::kernel::registry::ResetHive();
    HANDLE parent = nullptr;
    ASSERT_EQ(OpenKeyByPath(kParent, KEY_ALL_ACCESS, KeyPathCreation::kCreateAll, &parent), STATUS_SUCCESS);
    ZwClose(parent);
  }
  void TearDown() override { platform::kernel::registry::ResetHive(); }

  // Opens `path` in this process directly; STATUS_OBJECT_NAME_NOT_FOUND when it does not exist.
  static NTSTATUS OpenHere(const char16_t* path, HANDLE* key) {
    CallerName name(path);
    return NtOpenKey(key, KEY_ALL_ACCESS, name.Local());
  }

  // Creates kKey through the adapter.
  HANDLE CreateKey(ULONG* disposition = nullptr) {
    CallerName name(kKey);
    HANDLE key = nullptr;
    EXPECT_EQ(Call(self_, N::NtCreateKey, {Address(&key), KEY_ALL_ACCESS, name.Attributes(), 0, 0,
                                           REG_OPTION_NON_VOLATILE, Address(disposition)}),
              STATUS_SUCCESS);
    return key;
  }

  CallerMemory self_ = Self();
};

TEST_F(RegistrySyscallAdaptersTest, KeysAndValuesWorkThroughTheCallersMemory) {
  ULONG disposition = 0;
  HANDLE key = CreateKey(&disposition);
  EXPECT_EQ(disposition, static_cast<ULONG>(REG_CREATED_NEW_KEY));
  HANDLE again = CreateKey(&disposition);
  EXPECT_EQ(disposition, static_cast<ULONG>(REG_OPENED_EXISTING_KEY));
  EXPECT_EQ(NtClose(again), STATUS_SUCCESS);

  CallerName value(u"Count");
  ULONG seven = 7;
  ASSERT_EQ(Call(self_, N::NtSetValueKey, {Handle(key), value.String(), 0, REG_DWORD, Address(&seven), sizeof seven}),
            STATUS_SUCCESS);
  unsigned char buffer[64];
  ULONG length = 0;
  ASSERT_EQ(Call(self_, N::NtQueryValueKey, {Handle(key), value.String(), KeyValuePartialInformation, Address(buffer),
                                             sizeof buffer, Address(&length)}),
            STATUS_SUCCESS);
  EXPECT_EQ(length, offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data) + sizeof seven);
  EXPECT_EQ(reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(buffer)->Type, static_cast<ULONG>(REG_DWORD));
  EXPECT_EQ(buffer[offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data)], 7);
  ASSERT_EQ(Call(self_, N::NtEnumerateValueKey,
                 {Handle(key), 0, KeyValueBasicInformation, Address(buffer), sizeof buffer, Address(&length)}),
            STATUS_SUCCESS);
  auto* basic = reinterpret_cast<KEY_VALUE_BASIC_INFORMATION*>(buffer);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(basic->Name), basic->NameLength / 2), u"Count");

  CallerName parentName(kParent);
  HANDLE parent = nullptr;
  ASSERT_EQ(Call(self_, N::NtOpenKey, {Address(&parent), KEY_ALL_ACCESS, parentName.Attributes()}), STATUS_SUCCESS);
  ASSERT_EQ(Call(self_, N::NtEnumerateKey,
                 {Handle(parent), 0, KeyBasicInformation, Address(buffer), sizeof buffer, Address(&length)}),
            STATUS_SUCCESS);
  auto* subkey = reinterpret_cast<KEY_BASIC_INFORMATION*>(buffer);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(subkey->Name), subkey->NameLength / 2), u"Sub");
  EXPECT_EQ(Call(self_, N::NtFlushKey, {Handle(key)}), STATUS_SUCCESS);

  EXPECT_EQ(Call(self_, N::NtDeleteValueKey, {Handle(key), value.String()}), STATUS_SUCCESS);
  EXPECT_EQ(Call(self_, N::NtQueryValueKey, {Handle(key), value.String(), KeyValuePartialInformation, Address(buffer),
                                             sizeof buffer, Address(&length)}),
            STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(Call(self_, N::NtDeleteKey, {Handle(key)}), STATUS_SUCCESS);
  HANDLE gone = nullptr;
  EXPECT_EQ(OpenHere(kKey, &gone), STATUS_OBJECT_NAME_NOT_FOUND);
  for (HANDLE h : {key, parent}) EXPECT_EQ(NtClose(h), STATUS_SUCCESS);
}

// A buffer too small for the whole answer: the length always comes back; the structure's fixed
// part only when it fits (STATUS_BUFFER_OVERFLOW); nothing past what the call wrote.
TEST_F(RegistrySyscallAdaptersTest, ABufferTooSmallGetsTheLengthAndOnlyWhatFits) {
  HANDLE key = CreateKey();
  CallerName value(u"Name");
  const char16_t data[] = u"abcdef";
  ASSERT_EQ(Call(self_, N::NtSetValueKey, {Handle(key), value.String(), 0, REG_SZ, Address(data), sizeof data}),
            STATUS_SUCCESS);
  HANDLE parent = nullptr;
  ASSERT_EQ(OpenHere(kParent, &parent), STATUS_SUCCESS);
  constexpr ULONG kPartial = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data) + sizeof data;
  constexpr ULONG kFullFixed = offsetof(KEY_VALUE_FULL_INFORMATION, Name);
  constexpr ULONG kSubkey = offsetof(KEY_BASIC_INFORMATION, Name) + 3 * sizeof(char16_t);
  struct Case {
    const char* what;
    bool subkeys;
    int informationClass;
    ULONG length;
    NTSTATUS expected;
    ULONG resultLength;
    ULONG written;
  } cases[] = {
      {"no room", false, KeyValuePartialInformation, 0, STATUS_BUFFER_TOO_SMALL, kPartial, 0},
      {"less than the fixed part", false, KeyValuePartialInformation, 8, STATUS_BUFFER_TOO_SMALL, kPartial, 0},
      {"the fixed part and some data", false, KeyValuePartialInformation, 16, STATUS_BUFFER_OVERFLOW, kPartial, 12},
      {"all of it", false, KeyValuePartialInformation, kPartial, STATUS_SUCCESS, kPartial, kPartial},
      {"a full structure's fixed part", false, KeyValueFullInformation, kFullFixed + 2, STATUS_BUFFER_OVERFLOW,
       (kFullFixed + 8 + 3) / 4 * 4 + sizeof data, kFullFixed},
      {"a subkey's fixed part", true, KeyBasicInformation, kSubkey - 1, STATUS_BUFFER_OVERFLOW, kSubkey,
       offsetof(KEY_BASIC_INFORMATION, Name)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned char buffer[64];
    std::memset(buffer, 0xAB, sizeof buffer);
    ULONG resultLength = kUntouchedLength;
    NTSTATUS status =
        c.subkeys ? Call(self_, N::NtEnumerateKey, {Handle(parent), 0, static_cast<uint64_t>(c.informationClass),
                                                    Address(buffer), c.length, Address(&resultLength)})
                  : Call(self_, N::NtQueryValueKey, {Handle(key), value.String(), static_cast<uint64_t>(c.informationClass),
                                                     Address(buffer), c.length, Address(&resultLength)});
    EXPECT_EQ(status, c.expected);
    EXPECT_EQ(resultLength, c.resultLength);
    EXPECT_EQ(buffer[c.written], 0xAB) << "nothing past what the call wrote";
    if (c.written != 0) {
      EXPECT_NE(buffer[c.written - 1], 0xAB) << "what the call wrote came back";
    }
  }
  for (HANDLE h : {key, parent}) EXPECT_EQ(NtClose(h), STATUS_SUCCESS);
}

TEST_F(RegistrySyscallAdaptersTest, UnmappedPointersFailBeforeTheCallHasAnEffect) {
  PageEdge unmapped(PROT_NONE);
  const uint64_t nowhere = unmapped.Start();
  CallerName keyName(kKey), value(u"Count");
  HANDLE parent = nullptr, slot = nullptr;
  ASSERT_EQ(OpenHere(kParent, &parent), STATUS_SUCCESS);
  ULONG disposition = 0, length = 0;
  auto keyIsAbsent = [] {
    HANDLE key = nullptr;
    return OpenHere(kKey, &key) == STATUS_OBJECT_NAME_NOT_FOUND;
  };
  auto valueIsAbsent = [&] {
    unsigned char buffer[32];
    ULONG result = 0;
    CallerName name(u"Count");
    return NtQueryValueKey(parent, name.Local()->ObjectName, KeyValuePartialInformation, buffer, sizeof buffer,
                           &result) == STATUS_OBJECT_NAME_NOT_FOUND;
  };
  ULONG seven = 7;
  struct Case {
    const char* what;
    N number;
    std::vector<uint64_t> args;
    std::function<bool()> noEffect;
  } cases[] = {
      {"new key's handle not mapped", N::NtCreateKey,
       {nowhere, KEY_ALL_ACCESS, keyName.Attributes(), 0, 0, 0, Address(&disposition)}, keyIsAbsent},
      {"disposition not mapped", N::NtCreateKey, {Address(&slot), KEY_ALL_ACCESS, keyName.Attributes(), 0, 0, 0, nowhere},
       keyIsAbsent},
      {"class not mapped", N::NtCreateKey, {Address(&slot), KEY_ALL_ACCESS, keyName.Attributes(), 0, nowhere, 0, 0},
       keyIsAbsent},
      {"attributes not mapped", N::NtOpenKey, {Address(&slot), KEY_ALL_ACCESS, nowhere}, [&] { return slot == nullptr; }},
      {"value data not mapped", N::NtSetValueKey, {Handle(parent), value.String(), 0, REG_DWORD, nowhere, 4},
       valueIsAbsent},
      {"value name not mapped", N::NtSetValueKey, {Handle(parent), nowhere, 0, REG_DWORD, Address(&seven), 4},
       valueIsAbsent},
      {"result length not mapped", N::NtEnumerateKey,
       {Handle(parent), 0, KeyBasicInformation, Address(&seven), sizeof seven, nowhere}, [] { return true; }},
      {"information not mapped", N::NtQueryValueKey,
       {Handle(parent), value.String(), KeyValuePartialInformation, nowhere, 16, Address(&length)},
       [&] { return length == 0; }},
      {"service name not mapped", N::NtLoadDriver, {nowhere}, [] { return true; }},
      {"service name not mapped", N::NtUnloadDriver, {nowhere}, [] { return true; }},
  };
  const size_t handles = ProcessHandleCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Call(self_, c.number, c.args), STATUS_ACCESS_VIOLATION);
    EXPECT_TRUE(c.noEffect());
    EXPECT_EQ(ProcessHandleCount(), handles) << "no handle left open";
  }
  EXPECT_EQ(disposition, 0u);
  EXPECT_EQ(NtClose(parent), STATUS_SUCCESS);
}

}  // namespace
