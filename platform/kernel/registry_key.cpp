#include "registry_key_control.h"

#include <algorithm>
#include <mutex>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "../base/access_mask.h"
#include "../base/utf16_text.h"
#include "../base/verifier.h"
#include "access_token_control.h"
#include "irql_control.h"
#include "kernel_handles_control.h"
#include "object_manager_control.h"
#include "registry_hive.h"

namespace platform::kernel {
namespace {

namespace reg = platform::kernel::registry;

constexpr std::u16string_view kRegistryRoot = u"\\Registry";

ACCESS_MASK MapAccess(ACCESS_MASK desired) {
  constexpr ACCESS_MASK kMapped = MAXIMUM_ALLOWED | GENERIC_ALL | GENERIC_EXECUTE | GENERIC_WRITE | GENERIC_READ;
  ACCESS_MASK granted = desired & ~(kMapped | KEY_WOW64_64KEY | KEY_WOW64_32KEY);
  if (desired & (MAXIMUM_ALLOWED | GENERIC_ALL)) granted |= KEY_ALL_ACCESS;
  if (desired & GENERIC_READ) granted |= KEY_READ;
  if (desired & GENERIC_WRITE) granted |= KEY_WRITE;
  if (desired & GENERIC_EXECUTE) granted |= KEY_EXECUTE;
  return granted;
}

// A key object's body: the hive's key it stands for.
reg::Key* KeyOfBody(PVOID body) { return static_cast<reg::Key*>(body); }

void DeleteKeyBody(PVOID body) { KeyOfBody(body)->~shared_ptr(); }

POBJECT_TYPE KeyType() {
  static POBJECT_TYPE type = [] {
    SetObjectTypeProcedures(*CmKeyObjectType, DeleteKeyBody, nullptr);
    return *CmKeyObjectType;
  }();
  return type;
}

bool RefusedAtLevel(const char* what) { return IrqlAbove(PASSIVE_LEVEL, what); }

NTSTATUS MissingPointer(KPROCESSOR_MODE mode, const char* what) {
  if (mode == KernelMode) VerifierFail(std::string(what) + " with a null pointer where the result goes");
  return STATUS_ACCESS_VIOLATION;
}

// The key behind a handle, when the handle grants `needed`.
NTSTATUS KeyOfHandle(KPROCESSOR_MODE mode, HANDLE handle, ACCESS_MASK needed, reg::Key* key) {
  PVOID object = nullptr;
  ACCESS_MASK granted = 0;
  NTSTATUS status = ReferenceHandle(handle, mode, &object, &granted);
  if (!NT_SUCCESS(status)) return status;
  if (TypeOfObject(object) != KeyType()) {
    ObfDereferenceObject(object);
    return STATUS_OBJECT_TYPE_MISMATCH;
  }
  if ((granted & needed) == needed) {
    *key = *KeyOfBody(object);
  } else {
    status = STATUS_ACCESS_DENIED;
  }
  ObfDereferenceObject(object);
  return status;
}

// A full name's part below \Registry ("" for \Registry itself).
NTSTATUS BelowRegistryRoot(std::u16string_view name, std::u16string_view* rest) {
  if (name.empty() || name[0] != u'\\') return STATUS_OBJECT_PATH_SYNTAX_BAD;
  if (name.size() < kRegistryRoot.size() ||
      CompareTextInsensitive(name.substr(0, kRegistryRoot.size()), kRegistryRoot) != 0 ||
      (name.size() > kRegistryRoot.size() && name[kRegistryRoot.size()] != u'\\'))
    return STATUS_OBJECT_NAME_NOT_FOUND;
  *rest = name.size() == kRegistryRoot.size() ? std::u16string_view() : name.substr(kRegistryRoot.size() + 1);
  return STATUS_SUCCESS;
}

// Where the attributes' name starts: the key of RootDirectory for a relative name, else \Registry.
NTSTATUS ResolveStart(KPROCESSOR_MODE mode, POBJECT_ATTRIBUTES attributes, reg::Key* start,
                      std::u16string_view* rest) {
  std::u16string_view name = ViewOf(attributes->ObjectName);
  if (attributes->RootDirectory == nullptr) {
    *start = reg::RootKey();
    return BelowRegistryRoot(name, rest);
  }
  if (!name.empty() && name[0] == u'\\') return STATUS_OBJECT_PATH_SYNTAX_BAD;
  *rest = name;
  return KeyOfHandle(mode, attributes->RootDirectory, 0, start);
}

// Creates the last part of `path` below `start`; an empty path names `start` itself.
NTSTATUS CreateLastPart(const reg::Key& start, std::u16string_view path, bool isVolatile, reg::Key* key,
                        ULONG* disposition) {
  *disposition = REG_OPENED_EXISTING_KEY;
  if (path.empty()) return reg::OpenKey(start, path, key);
  return reg::CreateKey(start, path, isVolatile, key, disposition);
}

// Creates every missing part of `path` below `start`.
NTSTATUS CreateEveryPart(const reg::Key& start, std::u16string_view path, reg::Key* key, ULONG* disposition) {
  *disposition = REG_OPENED_EXISTING_KEY;
  if (path.empty()) return reg::OpenKey(start, path, key);
  reg::Key current = start;
  for (size_t begin = 0;;) {
    const size_t end = std::min(path.find(u'\\', begin), path.size());
    reg::Key next;
    NTSTATUS status = reg::CreateKey(current, path.substr(begin, end - begin), false, &next, disposition);
    if (!NT_SUCCESS(status)) return status;
    current = std::move(next);
    if (end == path.size()) break;
    begin = end + 1;
  }
  *key = std::move(current);
  return STATUS_SUCCESS;
}

// The full path of the key `rest` names below `start`.
std::u16string TargetPath(const reg::Key& start, std::u16string_view rest) {
  std::u16string path = reg::KeyPath(start);
  if (!rest.empty()) path += u'\\' + std::u16string(rest);
  return path;
}

// The machine's keys are read-only to a standard user's programs, as Windows' default security on
// HKEY_LOCAL_MACHINE makes them; drivers and administrators may change them.
bool ReadOnlyToCaller(KPROCESSOR_MODE mode, std::u16string_view fullPath) {
  constexpr std::u16string_view kMachine = u"\\Registry\\Machine";
  if (mode == KernelMode || CallerIsAdministrator()) return false;
  return fullPath.size() >= kMachine.size() && CompareTextInsensitive(fullPath.substr(0, kMachine.size()), kMachine) == 0 &&
         (fullPath.size() == kMachine.size() || fullPath[kMachine.size()] == u'\\');
}

// What a handle of the key at `fullPath` grants the caller who asked for `desired`.
NTSTATUS GrantedAccess(KPROCESSOR_MODE mode, std::u16string_view fullPath, ACCESS_MASK desired, ACCESS_MASK* granted) {
  *granted = MapAccess(desired);
  if (!ReadOnlyToCaller(mode, fullPath)) return STATUS_SUCCESS;
  constexpr ACCESS_MASK kChanges = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;
  const ACCESS_MASK asked = MapAccess(desired & ~MAXIMUM_ALLOWED);
  if ((asked & kChanges) != 0) return STATUS_ACCESS_DENIED;
  *granted = (desired & MAXIMUM_ALLOWED) != 0 ? asked | KEY_READ : asked;
  return STATUS_SUCCESS;
}

NTSTATUS InsertKeyHandle(KPROCESSOR_MODE mode, const reg::Key& key, ACCESS_MASK desiredAccess, PHANDLE keyHandle) {
  ACCESS_MASK granted = 0;
  NTSTATUS status = GrantedAccess(mode, reg::KeyPath(key), desiredAccess, &granted);
  if (!NT_SUCCESS(status)) return status;
  PVOID body = CreateObject(KeyType(), sizeof(reg::Key));
  new (body) reg::Key(key);
  return InsertHandle(body, granted, mode, keyHandle);
}

// An information structure laid out whole: the fixed part, then the name and data.
class Information {
 public:
  explicit Information(ULONG fixedSize) : fixedSize_(fixedSize) {}

  void Append(const void* bytes, size_t size) {
    const auto* p = static_cast<const UCHAR*>(bytes);
    bytes_.insert(bytes_.end(), p, p + size);
  }
  void AppendULong(ULONG v) { Append(&v, sizeof v); }
  void AppendName(const std::u16string& name) { Append(name.data(), name.size() * sizeof(WCHAR)); }
  void AlignTo(size_t alignment) { bytes_.resize((bytes_.size() + alignment - 1) / alignment * alignment, 0); }
  ULONG Size() const { return static_cast<ULONG>(bytes_.size()); }

  // Writes what fits by the Windows rules and reports the whole size.
  NTSTATUS CopyTo(PVOID buffer, ULONG length, PULONG resultLength) const {
    *resultLength = Size();
    if (length < fixedSize_) return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(buffer, bytes_.data(), fixedSize_);
    if (length < Size()) return STATUS_BUFFER_OVERFLOW;
    std::memcpy(buffer, bytes_.data(), Size());
    return STATUS_SUCCESS;
  }

 private:
  ULONG fixedSize_;
  std::vector<UCHAR> bytes_;
};

ULONG NameBytes(const std::u16string& name) { return static_cast<ULONG>(name.size() * sizeof(WCHAR)); }

NTSTATUS DescribeValue(const reg::Value& value, KEY_VALUE_INFORMATION_CLASS informationClass, Information* out) {
  const auto dataSize = static_cast<ULONG>(value.data.size());
  switch (informationClass) {
    case KeyValueBasicInformation:
      *out = Information(offsetof(KEY_VALUE_BASIC_INFORMATION, Name));
      out->AppendULong(0);
      out->AppendULong(value.type);
      out->AppendULong(NameBytes(value.name));
      out->AppendName(value.name);
      return STATUS_SUCCESS;
    case KeyValuePartialInformation:
      *out = Information(offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data));
      out->AppendULong(0);
      out->AppendULong(value.type);
      out->AppendULong(dataSize);
      out->Append(value.data.data(), dataSize);
      return STATUS_SUCCESS;
    case KeyValueFullInformation: {
      constexpr ULONG kFixed = offsetof(KEY_VALUE_FULL_INFORMATION, Name);
      // The data follows the name at the next ULONG boundary.
      const ULONG dataOffset = (kFixed + NameBytes(value.name) + 3) & ~3u;
      *out = Information(kFixed);
      out->AppendULong(0);
      out->AppendULong(value.type);
      out->AppendULong(dataOffset);
      out->AppendULong(dataSize);
      out->AppendULong(NameBytes(value.name));
      out->AppendName(value.name);
      out->AlignTo(sizeof(ULONG));
      out->Append(value.data.data(), dataSize);
      return STATUS_SUCCESS;
    }
  }
  return STATUS_INVALID_PARAMETER;
}

NTSTATUS CheckInformationPointers(KPROCESSOR_MODE mode, const char* what, PVOID information, ULONG length,
                                  PULONG resultLength) {
  if (resultLength == nullptr || (information == nullptr && length != 0)) return MissingPointer(mode, what);
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS OpenRegistryKey(KPROCESSOR_MODE mode, PHANDLE keyHandle, ACCESS_MASK desiredAccess,
                         POBJECT_ATTRIBUTES objectAttributes) {
  constexpr const char* kWhat = "opening a registry key";
  if (RefusedAtLevel(kWhat)) return STATUS_UNSUCCESSFUL;
  if (keyHandle == nullptr || objectAttributes == nullptr) return MissingPointer(mode, kWhat);
  reg::Key start, key;
  std::u16string_view rest;
  NTSTATUS status = ResolveStart(mode, objectAttributes, &start, &rest);
  if (NT_SUCCESS(status)) status = reg::OpenKey(start, rest, &key);
  if (!NT_SUCCESS(status)) return status;
  return InsertKeyHandle(mode, key, desiredAccess, keyHandle);
}

NTSTATUS CreateRegistryKey(KPROCESSOR_MODE mode, PHANDLE keyHandle, ACCESS_MASK desiredAccess,
                           POBJECT_ATTRIBUTES objectAttributes, ULONG createOptions, PULONG disposition) {
  constexpr const char* kWhat = "creating a registry key";
  if (RefusedAtLevel(kWhat)) return STATUS_UNSUCCESSFUL;
  if (keyHandle == nullptr || objectAttributes == nullptr) return MissingPointer(mode, kWhat);
  reg::Key start, key;
  std::u16string_view rest;
  ULONG result = 0;
  NTSTATUS status = ResolveStart(mode, objectAttributes, &start, &rest);
  if (NT_SUCCESS(status) && ReadOnlyToCaller(mode, TargetPath(start, rest))) {
    // Such a caller may open an existing key but not add one.
    result = REG_OPENED_EXISTING_KEY;
    status = reg::OpenKey(start, rest, &key);
    if (status == STATUS_OBJECT_NAME_NOT_FOUND) status = STATUS_ACCESS_DENIED;
  } else if (NT_SUCCESS(status)) {
    status = CreateLastPart(start, rest, (createOptions & REG_OPTION_VOLATILE) != 0, &key, &result);
  }
  if (NT_SUCCESS(status)) status = InsertKeyHandle(mode, key, desiredAccess, keyHandle);
  if (NT_SUCCESS(status) && disposition != nullptr) *disposition = result;
  return status;
}

NTSTATUS QueryRegistryValue(KPROCESSOR_MODE mode, HANDLE keyHandle, PUNICODE_STRING valueName,
                            KEY_VALUE_INFORMATION_CLASS informationClass, PVOID information, ULONG length,
                            PULONG resultLength) {
  constexpr const char* kWhat = "querying a registry value";
  if (RefusedAtLevel(kWhat)) return STATUS_UNSUCCESSFUL;
  NTSTATUS status = CheckInformationPointers(mode, kWhat, information, length, resultLength);
  reg::Key key;
  if (NT_SUCCESS(status)) status = KeyOfHandle(mode, keyHandle, KEY_QUERY_VALUE, &key);
  reg::Value value;
  if (NT_SUCCESS(status)) status = reg::QueryValue(key, ViewOf(valueName), &value);
  Information described(0);
  if (NT_SUCCESS(status)) status = DescribeValue(value, informationClass, &described);
  if (!NT_SUCCESS(status)) return status;
  return described.CopyTo(information, length, resultLength);
}

NTSTATUS SetRegistryValue(KPROCESSOR_MODE mode, HANDLE keyHandle, PUNICODE_STRING valueName, ULONG type, PVOID data,
                          ULONG dataSize) {
  constexpr const char* kWhat = "setting a registry value";
  if (RefusedAtLevel(kWhat)) return STATUS_UNSUCCESSFUL;
  if (data == nullptr && dataSize != 0) return MissingPointer(mode, kWhat);
  reg::Key key;
  NTSTATUS status = KeyOfHandle(mode, keyHandle, KEY_SET_VALUE, &key);
  if (!NT_SUCCESS(status)) return status;
  return reg::SetValue(key, ViewOf(valueName), type, data, dataSize);
}

NTSTATUS DeleteRegistryValue(KPROCESSOR_MODE mode, HANDLE keyHandle, PUNICODE_STRING valueName) {
  if (RefusedAtLevel("deleting a registry value")) return STATUS_UNSUCCESSFUL;
  reg::Key key;
  NTSTATUS status = KeyOfHandle(mode, keyHandle, KEY_SET_VALUE, &key);
  if (!NT_SUCCESS(status)) return status;
  return reg::DeleteValue(key, ViewOf(valueName));
}

namespace {

struct InjectedEnumerationFailure {
  std::mutex mutex;
  std::u16string path;  // upper case; empty: none
  ULONG fromIndex = 0;
  NTSTATUS status = STATUS_SUCCESS;
};

InjectedEnumerationFailure& EnumerationFailure() {
  static InjectedEnumerationFailure failure;
  return failure;
}

std::u16string UpperAscii(std::u16string_view text) {
  std::u16string upper(text);
  for (char16_t& c : upper)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return upper;
}

bool InjectedFailure(const reg::Key& key, ULONG index, NTSTATUS* status) {
  InjectedEnumerationFailure& failure = EnumerationFailure();
  std::lock_guard<std::mutex> guard(failure.mutex);
  if (failure.path.empty() || index < failure.fromIndex || UpperAscii(reg::KeyPath(key)) != failure.path) return false;
  *status = failure.status;
  return true;
}

}  // namespace

void FailSubkeyEnumeration(std::u16string_view path, ULONG fromIndex, NTSTATUS status) {
  InjectedEnumerationFailure& failure = EnumerationFailure();
  std::lock_guard<std::mutex> guard(failure.mutex);
  failure.path = UpperAscii(path);
  failure.fromIndex = fromIndex;
  failure.status = status;
}

void ClearSubkeyEnumerationFailure() { FailSubkeyEnumeration(u"", 0, STATUS_SUCCESS); }

NTSTATUS EnumerateRegistryKey(KPROCESSOR_MODE mode, HANDLE keyHandle, ULONG index,
                              KEY_INFORMATION_CLASS informationClass, PVOID information, ULONG length,
                              PULONG resultLength) {
  constexpr const char* kWhat = "enumerating registry keys";
  if (RefusedAtLevel(kWhat)) return STATUS_UNSUCCESSFUL;
  NTSTATUS status = CheckInformationPointers(mode, kWhat, information, length, resultLength);
  if (NT_SUCCESS(status) && informationClass != KeyBasicInformation) status = STATUS_INVALID_PARAMETER;
  reg::Key key;
  if (NT_SUCCESS(status)) status = KeyOfHandle(mode, keyHandle, KEY_ENUMERATE_SUB_KEYS, &key);
  if (NT_SUCCESS(status) && InjectedFailure(key, index, &status)) return status;
  reg::SubkeyInfo subkey;
  if (NT_SUCCESS(status)) status = reg::EnumerateSubkey(key, index, &subkey);
  if (!NT_SUCCESS(status)) return status;
  Information described(offsetof(KEY_BASIC_INFORMATION, Name));
  described.Append(&subkey.lastWriteTime, sizeof subkey.lastWriteTime);
  described.AppendULong(0);
  described.AppendULong(NameBytes(subkey.name));
  described.AppendName(subkey.name);
  return described.CopyTo(information, length, resultLength);
}

NTSTATUS EnumerateRegistryValue(KPROCESSOR_MODE mode, HANDLE keyHandle, ULONG index,
                                KEY_VALUE_INFORMATION_CLASS informationClass, PVOID information, ULONG length,
                                PULONG resultLength) {
  constexpr const char* kWhat = "enumerating registry values";
  if (RefusedAtLevel(kWhat)) return STATUS_UNSUCCESSFUL;
  NTSTATUS status = CheckInformationPointers(mode, kWhat, information, length, resultLength);
  reg::Key key;
  if (NT_SUCCESS(status)) status = KeyOfHandle(mode, keyHandle, KEY_QUERY_VALUE, &key);
  reg::Value value;
  if (NT_SUCCESS(status)) status = reg::EnumerateValue(key, index, &value);
  Information described(0);
  if (NT_SUCCESS(status)) status = DescribeValue(value, informationClass, &described);
  if (!NT_SUCCESS(status)) return status;
  return described.CopyTo(information, length, resultLength);
}

NTSTATUS FlushRegistryKey(KPROCESSOR_MODE mode, HANDLE keyHandle) {
  if (RefusedAtLevel("flushing a registry key")) return STATUS_UNSUCCESSFUL;
  reg::Key key;
  NTSTATUS status = KeyOfHandle(mode, keyHandle, 0, &key);
  if (!NT_SUCCESS(status)) return status;
  return reg::FlushHive();
}

NTSTATUS DeleteRegistryKey(KPROCESSOR_MODE mode, HANDLE keyHandle) {
  if (RefusedAtLevel("deleting a registry key")) return STATUS_UNSUCCESSFUL;
  reg::Key key;
  NTSTATUS status = KeyOfHandle(mode, keyHandle, DELETE, &key);
  if (!NT_SUCCESS(status)) return status;
  return reg::DeleteKey(key);
}

NTSTATUS OpenKeyByPath(std::u16string_view path, ACCESS_MASK desiredAccess, KeyPathCreation creation,
                       PHANDLE keyHandle, PULONG disposition) {
  constexpr const char* kWhat = "opening a registry key by path";
  if (RefusedAtLevel(kWhat)) return STATUS_UNSUCCESSFUL;
  if (keyHandle == nullptr) return MissingPointer(KernelMode, kWhat);
  std::u16string_view rest;
  NTSTATUS status = BelowRegistryRoot(path, &rest);
  if (!NT_SUCCESS(status)) return status;
  reg::Key key;
  ULONG result = REG_OPENED_EXISTING_KEY;
  switch (creation) {
    case KeyPathCreation::kOpenExisting:
      status = reg::OpenKey(reg::RootKey(), rest, &key);
      break;
    case KeyPathCreation::kCreateLast:
      status = CreateLastPart(reg::RootKey(), rest, false, &key, &result);
      break;
    case KeyPathCreation::kCreateAll:
      status = CreateEveryPart(reg::RootKey(), rest, &key, &result);
      break;
  }
  if (NT_SUCCESS(status)) status = InsertKeyHandle(KernelMode, key, desiredAccess, keyHandle);
  if (NT_SUCCESS(status) && disposition != nullptr) *disposition = result;
  return status;
}

}  // namespace platform::kernel

using namespace platform::kernel;

extern "C" {

NTSTATUS NTAPI ZwOpenKey(PHANDLE KeyHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes) {
  return OpenRegistryKey(KernelMode, KeyHandle, DesiredAccess, ObjectAttributes);
}

NTSTATUS NTAPI ZwCreateKey(PHANDLE KeyHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                           ULONG TitleIndex, PUNICODE_STRING Class, ULONG CreateOptions, PULONG Disposition) {
  UNREFERENCED_PARAMETER(TitleIndex);
  UNREFERENCED_PARAMETER(Class);
  return CreateRegistryKey(KernelMode, KeyHandle, DesiredAccess, ObjectAttributes, CreateOptions, Disposition);
}

NTSTATUS NTAPI ZwQueryValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName,
                               KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass, PVOID KeyValueInformation,
                               ULONG Length, PULONG ResultLength) {
  return QueryRegistryValue(KernelMode, KeyHandle, ValueName, KeyValueInformationClass, KeyValueInformation, Length,
                            ResultLength);
}

NTSTATUS NTAPI ZwSetValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName, ULONG TitleIndex, ULONG Type, PVOID Data,
                             ULONG DataSize) {
  UNREFERENCED_PARAMETER(TitleIndex);
  return SetRegistryValue(KernelMode, KeyHandle, ValueName, Type, Data, DataSize);
}

NTSTATUS NTAPI ZwDeleteValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName) {
  return DeleteRegistryValue(KernelMode, KeyHandle, ValueName);
}

NTSTATUS NTAPI ZwEnumerateKey(HANDLE KeyHandle, ULONG Index, KEY_INFORMATION_CLASS KeyInformationClass,
                              PVOID KeyInformation, ULONG Length, PULONG ResultLength) {
  return EnumerateRegistryKey(KernelMode, KeyHandle, Index, KeyInformationClass, KeyInformation, Length, ResultLength);
}

NTSTATUS NTAPI ZwEnumerateValueKey(HANDLE KeyHandle, ULONG Index, KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass,
                                   PVOID KeyValueInformation, ULONG Length, PULONG ResultLength) {
  return EnumerateRegistryValue(KernelMode, KeyHandle, Index, KeyValueInformationClass, KeyValueInformation, Length,
                                ResultLength);
}

NTSTATUS NTAPI ZwFlushKey(HANDLE KeyHandle) { return FlushRegistryKey(KernelMode, KeyHandle); }

NTSTATUS NTAPI ZwDeleteKey(HANDLE KeyHandle) { return DeleteRegistryKey(KernelMode, KeyHandle); }

}  // extern "C"
