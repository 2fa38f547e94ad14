#include "platform/kernel/registry_key_control.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/utf16_text.h"
#include "platform/base/verifier.h"
#include "platform/kernel/access_token_control.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/kernel_handles_control.h"
#include "platform/kernel/registry_hive.h"
#include "platform/kernel/registry_key_callback.h"
#include "platform/kernel/registry_key_syscalls.h"
#include "platform/kernel/rtl_registry.h"

namespace {

using platform::kernel::KeyPathCreation;
using platform::kernel::OpenKeyByPath;

std::string Narrow(std::u16string_view text) {
  std::string out;
  platform::Utf16ToUtf8(text, out);
  return out;
}

class CountedName {
 public:
  explicit CountedName(std::u16string text) : text_(std::move(text)) {
    value_.Length = value_.MaximumLength = static_cast<USHORT>(text_.size() * sizeof(WCHAR));
    value_.Buffer = text_.data();
  }
  PUNICODE_STRING get() { return &value_; }

 private:
  std::u16string text_;
  UNICODE_STRING value_{};
};

constexpr std::u16string_view kServices = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services";

class RegistryKeyTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::kernel::registry::ResetHive(); }
  void TearDown() override { platform::kernel::registry::ResetHive(); }

  static NTSTATUS Create(std::u16string path, HANDLE* key, ULONG* disposition = nullptr, HANDLE root = nullptr) {
    CountedName name(std::move(path));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, name.get(), OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, root, nullptr);
    return ZwCreateKey(key, KEY_ALL_ACCESS, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE, disposition);
  }
  static NTSTATUS Open(std::u16string path, HANDLE* key, ACCESS_MASK access = KEY_READ, HANDLE root = nullptr) {
    CountedName name(std::move(path));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, name.get(), OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, root, nullptr);
    return ZwOpenKey(key, access, &attributes);
  }
  // Creates every part of the full path `path`.
  static void CreateAll(std::u16string_view path) {
    HANDLE key = nullptr;
    ASSERT_EQ(OpenKeyByPath(path, KEY_READ, KeyPathCreation::kCreateAll, &key), STATUS_SUCCESS) << Narrow(path);
    ZwClose(key);
  }
  static NTSTATUS Set(HANDLE key, std::u16string name, ULONG type, const void* data, ULONG size) {
    CountedName n(std::move(name));
    return ZwSetValueKey(key, n.get(), 0, type, const_cast<void*>(data), size);
  }
  // The value's data, or nothing when it cannot be read.
  static std::vector<UCHAR> Data(HANDLE key, std::u16string name, ULONG* type = nullptr) {
    CountedName n(std::move(name));
    std::vector<UCHAR> buffer(512);
    ULONG result = 0;
    NTSTATUS status = ZwQueryValueKey(key, n.get(), KeyValuePartialInformation, buffer.data(),
                                      static_cast<ULONG>(buffer.size()), &result);
    if (!NT_SUCCESS(status)) return {};
    auto* info = reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(buffer.data());
    if (type != nullptr) *type = info->Type;
    return std::vector<UCHAR>(info->Data, info->Data + info->DataLength);
  }
  static std::vector<UCHAR> Dword(ULONG v) {
    return std::vector<UCHAR>(reinterpret_cast<UCHAR*>(&v), reinterpret_cast<UCHAR*>(&v) + 4);
  }
  static std::u16string Path(std::u16string_view below) { return std::u16string(kServices) + u"\\" + std::u16string(below); }
};

TEST_F(RegistryKeyTest, InformationBufferSizesFollowTheWindowsRules) {
  CreateAll(Path(u"TdBus"));
  HANDLE key = nullptr;
  ASSERT_EQ(Open(Path(u"TdBus"), &key, KEY_ALL_ACCESS), STATUS_SUCCESS);
  const ULONG speed = 2;
  ASSERT_EQ(Set(key, u"Speed", REG_DWORD, &speed, sizeof speed), STATUS_SUCCESS);
  HANDLE child = nullptr;
  ASSERT_EQ(Create(u"Child", &child, nullptr, key), STATUS_SUCCESS);
  ZwClose(child);

  // "Speed" is 10 bytes of name and 4 of data; the full form puts its data at the next ULONG.
  struct Class {
    const char* name;
    int valueClass;  // -1: the subkey enumeration's KeyBasicInformation
    ULONG fixed;
    ULONG whole;
  };
  const Class classes[] = {
      {"value basic", KeyValueBasicInformation, 12, 12 + 10},
      {"value full", KeyValueFullInformation, 20, 32 + 4},
      {"value partial", KeyValuePartialInformation, 12, 12 + 4},
      {"key basic", -1, 16, 16 + 10},
  };
  for (const Class& c : classes) {
    const struct {
      ULONG length;
      NTSTATUS status;
    } sizes[] = {{0, STATUS_BUFFER_TOO_SMALL},
                 {c.fixed - 1, STATUS_BUFFER_TOO_SMALL},
                 {c.fixed, STATUS_BUFFER_OVERFLOW},
                 {c.whole - 1, STATUS_BUFFER_OVERFLOW},
                 {c.whole, STATUS_SUCCESS}};
    for (const auto& size : sizes) {
      SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(size.length) + " bytes");
      std::vector<UCHAR> buffer(size.length + 8, 0xCC);
      ULONG result = 0;
      CountedName name(u"speed");
      PVOID out = size.length == 0 ? nullptr : buffer.data();
      NTSTATUS status =
          c.valueClass < 0
              ? ZwEnumerateKey(key, 0, KeyBasicInformation, out, size.length, &result)
              : ZwQueryValueKey(key, name.get(), static_cast<KEY_VALUE_INFORMATION_CLASS>(c.valueClass), out,
                                size.length, &result);
      EXPECT_EQ(status, size.status);
      EXPECT_EQ(result, c.whole);
      EXPECT_EQ(buffer[size.length], 0xCC) << "written past the buffer";
      if (size.length < c.fixed) {
        EXPECT_EQ(buffer[0], 0xCC) << "written although the fixed part did not fit";
        continue;
      }
      // The fixed part is filled whenever it fits.
      if (c.valueClass == KeyValueBasicInformation) {
        auto* info = reinterpret_cast<KEY_VALUE_BASIC_INFORMATION*>(buffer.data());
        EXPECT_EQ(info->Type, ULONG{REG_DWORD});
        EXPECT_EQ(info->NameLength, 10u);
        if (status == STATUS_SUCCESS) { EXPECT_EQ(std::u16string(info->Name, 5), u"Speed"); }
      } else if (c.valueClass == KeyValueFullInformation) {
        auto* info = reinterpret_cast<KEY_VALUE_FULL_INFORMATION*>(buffer.data());
        EXPECT_EQ(info->Type, ULONG{REG_DWORD});
        EXPECT_EQ(info->DataOffset, 32u);
        EXPECT_EQ(info->DataLength, 4u);
        EXPECT_EQ(info->NameLength, 10u);
        if (status == STATUS_SUCCESS) {
          EXPECT_EQ(std::u16string(info->Name, 5), u"Speed");
          EXPECT_EQ(std::memcmp(buffer.data() + 32, &speed, 4), 0);
        }
      } else if (c.valueClass == KeyValuePartialInformation) {
        auto* info = reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(buffer.data());
        EXPECT_EQ(info->Type, ULONG{REG_DWORD});
        EXPECT_EQ(info->DataLength, 4u);
        if (status == STATUS_SUCCESS) { EXPECT_EQ(std::memcmp(info->Data, &speed, 4), 0); }
      } else {
        auto* info = reinterpret_cast<KEY_BASIC_INFORMATION*>(buffer.data());
        EXPECT_EQ(info->NameLength, 10u);
        if (status == STATUS_SUCCESS) { EXPECT_EQ(std::u16string(info->Name, 5), u"Child"); }
      }
    }
  }
  ULONG result = 0;
  CountedName name(u"Speed");
  EXPECT_EQ(ZwQueryValueKey(key, name.get(), static_cast<KEY_VALUE_INFORMATION_CLASS>(7), nullptr, 0, &result),
            STATUS_INVALID_PARAMETER);
  EXPECT_EQ(ZwEnumerateKey(key, 0, KeyFullInformation, nullptr, 0, &result), STATUS_INVALID_PARAMETER);
  ZwClose(key);
}

TEST_F(RegistryKeyTest, CreateMakesOnlyTheLastPartAndNamesResolveWithoutRegardToCase) {
  CreateAll(kServices);
  HANDLE key = nullptr;
  ULONG disposition = 0;
  EXPECT_EQ(Create(Path(u"TdBus\\Parameters"), &key, &disposition), STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(Open(Path(u"TdBus"), &key), STATUS_OBJECT_NAME_NOT_FOUND);
  ASSERT_EQ(Create(Path(u"TdBus"), &key, &disposition), STATUS_SUCCESS);
  EXPECT_EQ(disposition, ULONG{REG_CREATED_NEW_KEY});
  ZwClose(key);
  ASSERT_EQ(Create(Path(u"TDBUS"), &key, &disposition), STATUS_SUCCESS);
  EXPECT_EQ(disposition, ULONG{REG_OPENED_EXISTING_KEY});
  ZwClose(key);

  HANDLE services = nullptr;
  ASSERT_EQ(Open(std::u16string(kServices), &services), STATUS_SUCCESS);
  const struct {
    std::u16string path;
    HANDLE root;
    NTSTATUS status;
  } names[] = {{u"\\REGISTRY\\machine\\SYSTEM\\currentcontrolset\\services\\tdBUS", nullptr, STATUS_SUCCESS},
               {u"\\Registry", nullptr, STATUS_SUCCESS},
               {u"tdbus", services, STATUS_SUCCESS},
               {u"", services, STATUS_SUCCESS},
               {u"\\TdBus", services, STATUS_OBJECT_PATH_SYNTAX_BAD},
               {Path(u"TdBus2"), nullptr, STATUS_OBJECT_NAME_NOT_FOUND},
               {u"\\Registry\\Machine\\System\\\\CurrentControlSet", nullptr, STATUS_OBJECT_NAME_INVALID},
               {u"\\Registry\\Machine\\", nullptr, STATUS_OBJECT_NAME_INVALID},
               {u"\\RegistryX\\Machine", nullptr, STATUS_OBJECT_NAME_NOT_FOUND},
               {u"\\Device\\Null", nullptr, STATUS_OBJECT_NAME_NOT_FOUND},
               {u"Registry\\Machine", nullptr, STATUS_OBJECT_PATH_SYNTAX_BAD}};
  for (const auto& n : names) {
    SCOPED_TRACE(Narrow(n.path));
    EXPECT_EQ(Open(n.path, &key, KEY_READ, n.root), n.status);
    if (n.status == STATUS_SUCCESS) { EXPECT_EQ(ZwClose(key), STATUS_SUCCESS); }
  }
  ZwClose(services);
}

TEST_F(RegistryKeyTest, HandlesGrantOnlyWhatWasAskedFor) {
  CreateAll(Path(u"TdBus\\Parameters"));
  const ULONG one = 1;
  ULONG result = 0;
  CountedName linkMode(u"LinkMode");
  // Each operation tried through a handle opened with `access`.
  const struct {
    ACCESS_MASK access;
    NTSTATUS set, query, enumerateKeys, enumerateValues;
  } cases[] = {
      {KEY_READ, STATUS_ACCESS_DENIED, STATUS_SUCCESS, STATUS_NO_MORE_ENTRIES, STATUS_SUCCESS},
      {GENERIC_READ, STATUS_ACCESS_DENIED, STATUS_SUCCESS, STATUS_NO_MORE_ENTRIES, STATUS_SUCCESS},
      {KEY_WRITE, STATUS_SUCCESS, STATUS_ACCESS_DENIED, STATUS_ACCESS_DENIED, STATUS_ACCESS_DENIED},
      {GENERIC_WRITE, STATUS_SUCCESS, STATUS_ACCESS_DENIED, STATUS_ACCESS_DENIED, STATUS_ACCESS_DENIED},
      {KEY_QUERY_VALUE, STATUS_ACCESS_DENIED, STATUS_SUCCESS, STATUS_ACCESS_DENIED, STATUS_SUCCESS},
      {MAXIMUM_ALLOWED, STATUS_SUCCESS, STATUS_SUCCESS, STATUS_NO_MORE_ENTRIES, STATUS_SUCCESS},
  };
  HANDLE writer = nullptr;
  ASSERT_EQ(Open(Path(u"TdBus\\Parameters"), &writer, KEY_SET_VALUE), STATUS_SUCCESS);
  for (const auto& c : cases) {
    SCOPED_TRACE("access " + std::to_string(c.access));
    ASSERT_EQ(Set(writer, u"LinkMode", REG_BINARY, &one, 4), STATUS_SUCCESS);
    HANDLE key = nullptr;
    ASSERT_EQ(Open(Path(u"TdBus\\Parameters"), &key, c.access), STATUS_SUCCESS);
    EXPECT_EQ(Set(key, u"LinkMode", REG_BINARY, &one, 4), c.set);
    EXPECT_EQ(ZwQueryValueKey(key, linkMode.get(), KeyValuePartialInformation, nullptr, 0, &result),
              c.query == STATUS_SUCCESS ? STATUS_BUFFER_TOO_SMALL : c.query);
    EXPECT_EQ(ZwEnumerateKey(key, 0, KeyBasicInformation, nullptr, 0, &result), c.enumerateKeys);
    EXPECT_EQ(ZwEnumerateValueKey(key, 0, KeyValueBasicInformation, nullptr, 0, &result),
              c.enumerateValues == STATUS_SUCCESS ? STATUS_BUFFER_TOO_SMALL : c.enumerateValues);
    EXPECT_EQ(ZwDeleteValueKey(key, linkMode.get()), c.set);
    EXPECT_EQ(ZwDeleteKey(key), c.access == MAXIMUM_ALLOWED ? STATUS_SUCCESS : STATUS_ACCESS_DENIED);
    ZwClose(key);
  }
  ZwClose(writer);
}

TEST_F(RegistryKeyTest, DeletedKeysAndClosedHandles) {
  CreateAll(Path(u"TdBus\\Parameters"));
  HANDLE services = nullptr, reader = nullptr, writer = nullptr, tdbus = nullptr;
  ASSERT_EQ(Open(std::u16string(kServices), &services, KEY_READ), STATUS_SUCCESS);
  ASSERT_EQ(Open(u"tdbus\\PARAMETERS", &reader, KEY_READ, services), STATUS_SUCCESS);
  ASSERT_EQ(Open(u"TdBus\\Parameters", &writer, KEY_WRITE | DELETE, services), STATUS_SUCCESS);
  ASSERT_EQ(Open(u"TdBus", &tdbus, KEY_ALL_ACCESS, services), STATUS_SUCCESS);
  const ULONG one = 1;
  ASSERT_EQ(Set(writer, u"LinkMode", REG_BINARY, &one, 4), STATUS_SUCCESS);
  EXPECT_EQ(Data(reader, u"linkmode"), Dword(1));
  CountedName linkMode(u"LinkMode");
  EXPECT_EQ(ZwDeleteValueKey(writer, linkMode.get()), STATUS_SUCCESS);
  EXPECT_EQ(ZwDeleteValueKey(writer, linkMode.get()), STATUS_OBJECT_NAME_NOT_FOUND);

  EXPECT_EQ(ZwDeleteKey(tdbus), STATUS_CANNOT_DELETE) << "it has a subkey";
  EXPECT_EQ(ZwDeleteKey(writer), STATUS_SUCCESS);
  EXPECT_EQ(Set(writer, u"LinkMode", REG_BINARY, &one, 4), STATUS_KEY_DELETED);
  ULONG result = 0;
  EXPECT_EQ(ZwEnumerateValueKey(reader, 0, KeyValueBasicInformation, nullptr, 0, &result), STATUS_KEY_DELETED);
  EXPECT_EQ(Open(u"TdBus\\Parameters", &writer, KEY_READ, services), STATUS_OBJECT_NAME_NOT_FOUND);
  HANDLE again = nullptr;
  EXPECT_EQ(Create(u"Parameters", &again, nullptr, reader), STATUS_KEY_DELETED);
  EXPECT_EQ(ZwDeleteKey(tdbus), STATUS_SUCCESS);

  HANDLE root = nullptr;
  ASSERT_EQ(Open(u"\\Registry\\Machine", &root, KEY_ALL_ACCESS), STATUS_SUCCESS);
  EXPECT_EQ(ZwDeleteKey(root), STATUS_CANNOT_DELETE);

  for (HANDLE h : {services, reader, writer, tdbus, root}) EXPECT_EQ(ZwClose(h), STATUS_SUCCESS);
  {
    platform::ScopedVerifierCapture capture;
    EXPECT_EQ(ZwClose(reader), STATUS_INVALID_HANDLE);
    EXPECT_TRUE(capture.Saw("not open"));
  }
  EXPECT_EQ(Set(reader, u"X", REG_BINARY, &one, 4), STATUS_INVALID_HANDLE);
}

TEST_F(RegistryKeyTest, EnumerationOrderIsStable) {
  CreateAll(u"\\Registry\\Machine\\System\\CurrentControlSet\\Enum\\PCI");
  HANDLE pci = nullptr;
  ASSERT_EQ(Open(u"\\Registry\\Machine\\System\\CurrentControlSet\\Enum\\PCI", &pci, KEY_ALL_ACCESS), STATUS_SUCCESS);
  for (const char16_t* name : {u"VEN_8086&DEV_1E31", u"ven_1033&dev_0194", u"VEN_1022&DEV_7812", u"VEN_10B5&DEV_3381"}) {
    HANDLE sub = nullptr;
    ASSERT_EQ(Create(name, &sub, nullptr, pci), STATUS_SUCCESS);
    ZwClose(sub);
  }
  const ULONG one = 1, two = 2;
  for (const char16_t* name : {u"Zeta", u"alpha", u"Mid"}) ASSERT_EQ(Set(pci, name, REG_DWORD, &one, 4), STATUS_SUCCESS);
  ASSERT_EQ(Set(pci, u"ALPHA", REG_DWORD, &two, 4), STATUS_SUCCESS);  // a change keeps the place and the name

  auto subkeys = [&] {
    std::vector<std::u16string> names;
    std::vector<UCHAR> buffer(536);
    ULONG result = 0;
    ULONG i = 0;
    for (; ZwEnumerateKey(pci, i, KeyBasicInformation, buffer.data(), 536, &result) == STATUS_SUCCESS; ++i) {
      auto* info = reinterpret_cast<KEY_BASIC_INFORMATION*>(buffer.data());
      names.emplace_back(info->Name, info->NameLength / 2);
    }
    EXPECT_EQ(ZwEnumerateKey(pci, i, KeyBasicInformation, buffer.data(), 536, &result), STATUS_NO_MORE_ENTRIES);
    return names;
  };
  auto values = [&] {
    std::vector<std::u16string> names;
    std::vector<UCHAR> buffer(256);
    ULONG result = 0;
    for (ULONG i = 0; ZwEnumerateValueKey(pci, i, KeyValueFullInformation, buffer.data(), 256, &result) == STATUS_SUCCESS;
         ++i) {
      auto* info = reinterpret_cast<KEY_VALUE_FULL_INFORMATION*>(buffer.data());
      names.emplace_back(info->Name, info->NameLength / 2);
    }
    return names;
  };
  const std::vector<std::u16string> ordered = {u"VEN_1022&DEV_7812", u"ven_1033&dev_0194", u"VEN_10B5&DEV_3381",
                                               u"VEN_8086&DEV_1E31"};
  EXPECT_EQ(subkeys(), ordered);
  EXPECT_EQ(values(), (std::vector<std::u16string>{u"Zeta", u"alpha", u"Mid"}));
  CountedName zeta(u"zeta");
  ASSERT_EQ(ZwDeleteValueKey(pci, zeta.get()), STATUS_SUCCESS);
  ASSERT_EQ(Set(pci, u"Zeta", REG_DWORD, &two, 4), STATUS_SUCCESS);
  EXPECT_EQ(values(), (std::vector<std::u16string>{u"alpha", u"Mid", u"Zeta"}));
  EXPECT_EQ(subkeys(), ordered);
  ZwClose(pci);
}

TEST_F(RegistryKeyTest, RegistryCallsAbovePassiveLevelFailTheVerifier) {
  CreateAll(u"\\Registry\\Machine\\Software");
  HANDLE key = nullptr;
  ASSERT_EQ(Open(u"\\Registry\\Machine\\Software", &key, KEY_ALL_ACCESS), STATUS_SUCCESS);
  const ULONG one = 1;
  CountedName name(u"PowerState");
  ULONG result = 0;
  HANDLE other = nullptr;
  LARGE_INTEGER cookie{};
  const struct {
    const char* what;
    std::function<NTSTATUS()> call;
  } calls[] = {
      {"setting", [&] { return Set(key, u"PowerState", REG_BINARY, &one, 1); }},
      {"opening", [&] { return Open(u"\\Registry\\Machine\\Software", &other); }},
      {"creating", [&] { return Create(u"Sub", &other, nullptr, key); }},
      {"querying", [&] { return ZwQueryValueKey(key, name.get(), KeyValuePartialInformation, nullptr, 0, &result); }},
      {"enumerating registry keys", [&] { return ZwEnumerateKey(key, 0, KeyBasicInformation, nullptr, 0, &result); }},
      {"enumerating registry values",
       [&] { return ZwEnumerateValueKey(key, 0, KeyValueBasicInformation, nullptr, 0, &result); }},
      {"deleting a registry value", [&] { return ZwDeleteValueKey(key, name.get()); }},
      {"deleting a registry key", [&] { return ZwDeleteKey(key); }},
      {"flushing", [&] { return ZwFlushKey(key); }},
      {"by path", [&] { return OpenKeyByPath(u"\\Registry\\Machine", KEY_READ, KeyPathCreation::kOpenExisting, &other); }},
      {"RtlWriteRegistryValue", [&] {
         return RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, u"\\Registry\\Machine\\Software", u"PowerState",
                                      REG_BINARY, const_cast<ULONG*>(&one), 1);
       }},
      {"CmRegisterCallback", [&] {
         return CmRegisterCallback([](PVOID, PVOID, PVOID) -> NTSTATUS { return STATUS_SUCCESS; }, nullptr, &cookie);
       }},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.what);
    platform::ScopedVerifierCapture capture;
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    NTSTATUS status = c.call();
    KeLowerIrql(old);
    EXPECT_EQ(status, STATUS_UNSUCCESSFUL);
    EXPECT_TRUE(capture.Saw("DISPATCH_LEVEL"));
  }
  EXPECT_TRUE(Data(key, u"PowerState").empty()) << "a refused write changed the hive";
  EXPECT_EQ(Open(u"Sub", &other, KEY_READ, key), STATUS_OBJECT_NAME_NOT_FOUND);
  ZwClose(key);
}

TEST_F(RegistryKeyTest, DriversPassingNullResultPointersFailTheVerifier) {
  CreateAll(u"\\Registry\\Machine\\Software");
  HANDLE key = nullptr;
  ASSERT_EQ(Open(u"\\Registry\\Machine\\Software", &key, KEY_ALL_ACCESS), STATUS_SUCCESS);
  CountedName name(u"\\Registry\\Machine\\Software");
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, name.get(), OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  UCHAR buffer[64];
  const struct {
    const char* what;
    std::function<NTSTATUS()> call;
  } calls[] = {
      {"open without handle", [&] { return ZwOpenKey(nullptr, KEY_READ, &attributes); }},
      {"open without attributes", [&] { return ZwOpenKey(&key, KEY_READ, nullptr); }},
      {"query without result length",
       [&] { return ZwQueryValueKey(key, name.get(), KeyValuePartialInformation, buffer, sizeof buffer, nullptr); }},
      {"query with a length and no buffer",
       [&] {
         ULONG result = 0;
         return ZwQueryValueKey(key, name.get(), KeyValuePartialInformation, nullptr, 16, &result);
       }},
      {"set with a size and no data", [&] { return ZwSetValueKey(key, name.get(), 0, REG_BINARY, nullptr, 4); }},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.what);
    platform::ScopedVerifierCapture capture;
    EXPECT_EQ(c.call(), STATUS_ACCESS_VIOLATION);
    EXPECT_TRUE(capture.Saw("null pointer"));
  }
  ZwClose(key);
}

TEST_F(RegistryKeyTest, RtlWriteRegistryValueCreatesTheLastKey) {
  CreateAll(Path(u"TdBus"));
  CreateAll(u"\\Registry\\Machine\\System\\CurrentControlSet\\Control");
  const std::u16string instance =
      u"\\Registry\\Machine\\System\\CurrentControlSet\\Enum\\PCI\\VEN_1033&DEV_0194\\3&11583659&0&E0";
  CreateAll(instance);
  const ULONG one = 1;
  auto write = [&](ULONG relativeTo, const std::u16string& path, ULONG type) {
    return RtlWriteRegistryValue(relativeTo, path.c_str(), u"Setting", type, const_cast<ULONG*>(&one), 4);
  };
  const struct {
    ULONG relativeTo;
    std::u16string path;
    NTSTATUS status;
    std::u16string written;  // the full path that then holds the value
  } cases[] = {
      {RTL_REGISTRY_ABSOLUTE, instance + u"\\Device Parameters", STATUS_SUCCESS, instance + u"\\device parameters"},
      {RTL_REGISTRY_SERVICES, u"TdBus\\Parameters", STATUS_SUCCESS, Path(u"TdBus\\Parameters")},
      {RTL_REGISTRY_SERVICES | RTL_REGISTRY_OPTIONAL, u"TdBus", STATUS_SUCCESS, Path(u"TdBus")},
      {RTL_REGISTRY_SERVICES, u"", STATUS_SUCCESS, std::u16string(kServices)},
      {RTL_REGISTRY_CONTROL, u"TdLink", STATUS_SUCCESS, u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\TdLink"},
      {RTL_REGISTRY_SERVICES, u"Missing\\Parameters", STATUS_OBJECT_NAME_NOT_FOUND, u""},
      {RTL_REGISTRY_ABSOLUTE, u"Registry\\Machine", STATUS_OBJECT_PATH_SYNTAX_BAD, u""},
      {RTL_REGISTRY_DEVICEMAP, u"X", STATUS_INVALID_PARAMETER, u""},
      {RTL_REGISTRY_HANDLE, u"X", STATUS_INVALID_PARAMETER, u""},
  };
  ULONG type = REG_DWORD;
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.path) + " relative to " + std::to_string(c.relativeTo));
    EXPECT_EQ(write(c.relativeTo, c.path, type), c.status);
    if (c.written.empty()) continue;
    HANDLE key = nullptr;
    ASSERT_EQ(Open(c.written, &key), STATUS_SUCCESS);
    ULONG read = 0;
    EXPECT_EQ(Data(key, u"setting", &read), Dword(1));
    EXPECT_EQ(read, type);
    ZwClose(key);
    type = type == REG_DWORD ? REG_BINARY : REG_DWORD;
  }
}

TEST_F(RegistryKeyTest, OpenKeyByPathOpensOrCreatesAsAsked) {
  const std::u16string instance = u"\\Registry\\Machine\\System\\CurrentControlSet\\Enum\\USB\\VID_0525&PID_3380\\5&2A8F&0&1";
  const struct {
    std::u16string path;
    KeyPathCreation creation;
    NTSTATUS status;
    ULONG disposition;
  } steps[] = {
      {instance, KeyPathCreation::kOpenExisting, STATUS_OBJECT_NAME_NOT_FOUND, 0},
      {instance, KeyPathCreation::kCreateLast, STATUS_OBJECT_NAME_NOT_FOUND, 0},
      {instance, KeyPathCreation::kCreateAll, STATUS_SUCCESS, REG_CREATED_NEW_KEY},
      {instance, KeyPathCreation::kCreateAll, STATUS_SUCCESS, REG_OPENED_EXISTING_KEY},
      {instance + u"\\Device Parameters", KeyPathCreation::kCreateLast, STATUS_SUCCESS, REG_CREATED_NEW_KEY},
      {instance + u"\\DEVICE PARAMETERS", KeyPathCreation::kOpenExisting, STATUS_SUCCESS, REG_OPENED_EXISTING_KEY},
      {u"\\Registry", KeyPathCreation::kCreateAll, STATUS_SUCCESS, REG_OPENED_EXISTING_KEY},
      {u"\\Registry\\Machine\\\\X", KeyPathCreation::kCreateAll, STATUS_OBJECT_NAME_INVALID, 0},
      {u"Registry\\Machine", KeyPathCreation::kCreateAll, STATUS_OBJECT_PATH_SYNTAX_BAD, 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(Narrow(step.path) + " with creation " + std::to_string(static_cast<int>(step.creation)));
    HANDLE key = nullptr;
    ULONG disposition = 0;
    EXPECT_EQ(OpenKeyByPath(step.path, KEY_ALL_ACCESS, step.creation, &key, &disposition), step.status);
    EXPECT_EQ(disposition, step.disposition);
    if (NT_SUCCESS(step.status)) { EXPECT_EQ(ZwClose(key), STATUS_SUCCESS); }
  }
  HANDLE reader = nullptr;
  ASSERT_EQ(OpenKeyByPath(instance, KEY_READ, KeyPathCreation::kOpenExisting, &reader), STATUS_SUCCESS);
  const ULONG one = 1;
  EXPECT_EQ(Set(reader, u"X", REG_DWORD, &one, 4), STATUS_ACCESS_DENIED) << "the access asked for is the handle's";
  ZwClose(reader);
}

TEST_F(RegistryKeyTest, UserModeGetsProcessHandlesOfKeysOnly) {
  CreateAll(u"\\Registry\\Machine\\Software");
  CountedName name(u"\\Registry\\Machine\\Software");
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, name.get(), OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  HANDLE user = nullptr, kernel = nullptr, event = nullptr;
  const size_t before = platform::kernel::ProcessHandleCount();
  ASSERT_EQ(NtOpenKey(&user, KEY_READ, &attributes), STATUS_SUCCESS);
  EXPECT_EQ(platform::kernel::ProcessHandleCount(), before + 1);
  ASSERT_EQ(Open(u"\\Registry\\Machine\\Software", &kernel, KEY_ALL_ACCESS), STATUS_SUCCESS);
  ASSERT_EQ(NtCreateEvent(&event, SYNCHRONIZE, nullptr, NotificationEvent, FALSE), STATUS_SUCCESS);
  CountedName value(u"V");
  ULONG result = 0;
  EXPECT_EQ(NtQueryValueKey(kernel, value.get(), KeyValuePartialInformation, nullptr, 0, &result), STATUS_INVALID_HANDLE);
  EXPECT_EQ(NtQueryValueKey(event, value.get(), KeyValuePartialInformation, nullptr, 0, &result),
            STATUS_OBJECT_TYPE_MISMATCH);
  EXPECT_EQ(NtQueryValueKey(user, value.get(), KeyValuePartialInformation, nullptr, 0, nullptr), STATUS_ACCESS_VIOLATION);
  EXPECT_EQ(NtOpenKey(nullptr, KEY_READ, &attributes), STATUS_ACCESS_VIOLATION);
  EXPECT_EQ(NtClose(user), STATUS_SUCCESS);
  EXPECT_EQ(NtClose(event), STATUS_SUCCESS);
  EXPECT_EQ(platform::kernel::ProcessHandleCount(), before);
  EXPECT_EQ(NtClose(user), STATUS_INVALID_HANDLE);
  ZwClose(kernel);
}

TEST_F(RegistryKeyTest, MachineKeysAreReadOnlyToAStandardUsersPrograms) {
  CreateAll(u"\\Registry\\Machine\\Software\\TdLink");
  CreateAll(u"\\Registry\\User\\.DEFAULT");
  auto userCall = [](bool create, std::u16string path, ACCESS_MASK access, HANDLE* key) {
    CountedName name(std::move(path));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, name.get(), OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    return create ? NtCreateKey(key, access, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE, nullptr)
                  : NtOpenKey(key, access, &attributes);
  };
  const ULONG one = 1;
  CountedName value(u"V");
  const struct {
    bool administrator;
    bool create;
    std::u16string path;
    ACCESS_MASK access;
    NTSTATUS open, set;  // the open's status, then a value set through the handle
  } cases[] = {
      {false, false, u"\\Registry\\Machine\\Software\\TdLink", KEY_READ, STATUS_SUCCESS, STATUS_ACCESS_DENIED},
      {false, false, u"\\Registry\\Machine\\Software\\TdLink", KEY_WRITE, STATUS_ACCESS_DENIED, 0},
      {false, false, u"\\Registry\\Machine\\Software\\TdLink", DELETE, STATUS_ACCESS_DENIED, 0},
      {false, false, u"\\Registry\\Machine", GENERIC_ALL, STATUS_ACCESS_DENIED, 0},
      {false, false, u"\\Registry\\Machine\\Software\\TdLink", MAXIMUM_ALLOWED, STATUS_SUCCESS, STATUS_ACCESS_DENIED},
      {false, true, u"\\Registry\\Machine\\Software\\TdLink", KEY_READ, STATUS_SUCCESS, STATUS_ACCESS_DENIED},
      {false, true, u"\\Registry\\Machine\\Software\\New", KEY_READ, STATUS_ACCESS_DENIED, 0},
      {false, true, u"\\Registry\\User\\.DEFAULT\\Software", KEY_ALL_ACCESS, STATUS_SUCCESS, STATUS_SUCCESS},
      {true, true, u"\\Registry\\Machine\\Software\\New", KEY_ALL_ACCESS, STATUS_SUCCESS, STATUS_SUCCESS},
      {true, false, u"\\Registry\\Machine\\Software\\TdLink", MAXIMUM_ALLOWED, STATUS_SUCCESS, STATUS_SUCCESS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.path) + (c.administrator ? " as administrator" : " as standard user") + " access " +
                 std::to_string(c.access));
    platform::kernel::ScopedThreadToken token(c.administrator);
    HANDLE key = nullptr;
    ASSERT_EQ(userCall(c.create, c.path, c.access, &key), c.open);
    if (!NT_SUCCESS(c.open)) continue;
    EXPECT_EQ(NtSetValueKey(key, value.get(), 0, REG_DWORD, const_cast<ULONG*>(&one), 4), c.set);
    EXPECT_EQ(NtClose(key), STATUS_SUCCESS);
  }
  platform::kernel::ScopedThreadToken token(false);
  HANDLE driverKey = nullptr;
  ASSERT_EQ(Create(u"\\Registry\\Machine\\Software\\ByDriver", &driverKey), STATUS_SUCCESS) << "drivers are trusted";
  EXPECT_EQ(Set(driverKey, u"V", REG_DWORD, &one, 4), STATUS_SUCCESS);
  ZwClose(driverKey);
}

TEST_F(RegistryKeyTest, CallbackRegistrationsHaveTheirOwnCookies) {
  auto callback = [](PVOID, PVOID, PVOID) -> NTSTATUS { return STATUS_SUCCESS; };
  LARGE_INTEGER first{}, second{};
  ASSERT_EQ(CmRegisterCallback(callback, nullptr, &first), STATUS_SUCCESS);
  ASSERT_EQ(CmRegisterCallback(callback, &first, &second), STATUS_SUCCESS);
  EXPECT_NE(first.QuadPart, second.QuadPart);
  EXPECT_EQ(CmRegisterCallback(nullptr, nullptr, &first), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(CmRegisterCallback(callback, nullptr, nullptr), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(CmUnRegisterCallback(first), STATUS_SUCCESS);
  EXPECT_EQ(CmUnRegisterCallback(first), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(CmUnRegisterCallback(second), STATUS_SUCCESS);
}

}  // namespace
