#include "registry_hive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "../base/path_components.h"
#include "../base/utf16_text.h"
#include "kernel_time.h"

namespace platform::kernel::registry {

struct KeyNode {
  std::u16string name;
  KeyNode* parent = nullptr;  // null for \Registry and for a deleted key
  bool deleted = false;
  bool isVolatile = false;
  LARGE_INTEGER lastWriteTime{};
  std::vector<Key> subkeys;  // kept in case-insensitive name order
  std::vector<Value> values;  // in the order they were first set
};

namespace {

struct Hive {
  std::mutex lock;
  Key root;
  std::string file;
};

Key NewNode(std::u16string_view name, KeyNode* parent) {
  auto node = std::make_shared<KeyNode>();
  node->name = name;
  node->parent = parent;
  KeQuerySystemTime(&node->lastWriteTime);
  return node;
}

Key NewEmptyRoot() {
  Key root = NewNode(u"Registry", nullptr);
  root->subkeys.push_back(NewNode(u"Machine", root.get()));
  root->subkeys.push_back(NewNode(u"User", root.get()));
  return root;
}

Hive& TheHive() {
  static Hive* hive = [] {
    auto* h = new Hive();  // lives as long as the process
    h->root = NewEmptyRoot();
    return h;
  }();
  return *hive;
}

bool NameLess(const Key& a, std::u16string_view b) { return CompareTextInsensitive(a->name, b) < 0; }

std::vector<Key>::iterator FindSubkey(KeyNode* node, std::u16string_view name) {
  auto it = std::lower_bound(node->subkeys.begin(), node->subkeys.end(), name, NameLess);
  if (it != node->subkeys.end() && CompareTextInsensitive((*it)->name, name) == 0) return it;
  return node->subkeys.end();
}

std::vector<Value>::iterator FindValue(KeyNode* node, std::u16string_view name) {
  return std::find_if(node->values.begin(), node->values.end(),
                      [&](const Value& v) { return CompareTextInsensitive(v.name, name) == 0; });
}

// Walks `parts` from `base` under the lock.
NTSTATUS WalkLocked(const Key& base, const std::vector<std::u16string_view>& parts, size_t count, Key* found) {
  if (base->deleted) return STATUS_KEY_DELETED;
  Key node = base;
  for (size_t i = 0; i < count; ++i) {
    auto it = FindSubkey(node.get(), parts[i]);
    if (it == node->subkeys.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
    node = *it;
  }
  *found = node;
  return STATUS_SUCCESS;
}

void Touch(KeyNode* node) { KeQuerySystemTime(&node->lastWriteTime); }

// --- The hive file -------------------------------------------------------------------------------
// "TDHIVE01", the payload's length and its FNV-1a checksum (u32 each, little-endian), then the
// payload: the root key record. A key record is its name (u16 length in units, the units), its
// last write time (u64), its values (u32 count; each: name, u32 type, u32 length, the bytes) and
// its non-volatile subkeys (u32 count, their records).

constexpr char kMagic[8] = {'T', 'D', 'H', 'I', 'V', 'E', '0', '1'};
constexpr size_t kHeaderSize = sizeof kMagic + 8;
constexpr int kMaxDepth = 512;

uint32_t Checksum(const std::string& bytes) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : bytes) hash = (hash ^ c) * 16777619u;
  return hash;
}

void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
void PutU64(std::string& out, uint64_t v) {
  PutU32(out, static_cast<uint32_t>(v));
  PutU32(out, static_cast<uint32_t>(v >> 32));
}
void PutName(std::string& out, const std::u16string& name) {
  out.push_back(static_cast<char>(name.size()));
  out.push_back(static_cast<char>(name.size() >> 8));
  for (char16_t c : name) {
    out.push_back(static_cast<char>(c));
    out.push_back(static_cast<char>(c >> 8));
  }
}

void PutKey(std::string& out, const KeyNode& node) {
  PutName(out, node.name);
  PutU64(out, static_cast<uint64_t>(node.lastWriteTime.QuadPart));
  PutU32(out, static_cast<uint32_t>(node.values.size()));
  for (const Value& v : node.values) {
    PutName(out, v.name);
    PutU32(out, v.type);
    PutU32(out, static_cast<uint32_t>(v.data.size()));
    out.append(reinterpret_cast<const char*>(v.data.data()), v.data.size());
  }
  uint32_t kept = 0;
  for (const Key& sub : node.subkeys) kept += sub->isVolatile ? 0 : 1;
  PutU32(out, kept);
  for (const Key& sub : node.subkeys)
    if (!sub->isVolatile) PutKey(out, *sub);
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool U32(uint32_t* v) {
    if (bytes_.size() - pos_ < 4) return false;
    *v = 0;
    for (int i = 0; i < 4; ++i) *v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes_[pos_ + i])) << (8 * i);
    pos_ += 4;
    return true;
  }
  bool U64(uint64_t* v) {
    uint32_t lo = 0, hi = 0;
    if (!U32(&lo) || !U32(&hi)) return false;
    *v = (static_cast<uint64_t>(hi) << 32) | lo;
    return true;
  }
  bool Name(std::u16string* name) {
    if (bytes_.size() - pos_ < 2) return false;
    size_t units = static_cast<unsigned char>(bytes_[pos_]) | (static_cast<unsigned char>(bytes_[pos_ + 1]) << 8);
    pos_ += 2;
    if ((bytes_.size() - pos_) / 2 < units) return false;
    name->resize(units);
    for (size_t i = 0; i < units; ++i)
      (*name)[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes_[pos_ + 2 * i]) |
                                         (static_cast<unsigned char>(bytes_[pos_ + 2 * i + 1]) << 8));
    pos_ += 2 * units;
    return true;
  }
  bool Bytes(size_t count, std::vector<UCHAR>* out) {
    if (bytes_.size() - pos_ < count) return false;
    out->assign(bytes_.begin() + pos_, bytes_.begin() + pos_ + count);
    pos_ += count;
    return true;
  }
  bool AtEnd() const { return pos_ == bytes_.size(); }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

bool ReadKey(Reader& in, KeyNode* parent, int depth, Key* out) {
  if (depth > kMaxDepth) return false;
  std::u16string name;
  uint64_t time = 0;
  uint32_t valueCount = 0, subkeyCount = 0;
  if (!in.Name(&name) || !in.U64(&time) || !in.U32(&valueCount)) return false;
  Key node = NewNode(name, parent);
  node->lastWriteTime.QuadPart = static_cast<LONGLONG>(time);
  for (uint32_t i = 0; i < valueCount; ++i) {
    Value v;
    uint32_t size = 0;
    if (!in.Name(&v.name) || !in.U32(&v.type) || !in.U32(&size) || !in.Bytes(size, &v.data)) return false;
    if (FindValue(node.get(), v.name) != node->values.end()) return false;
    node->values.push_back(std::move(v));
  }
  if (!in.U32(&subkeyCount)) return false;
  for (uint32_t i = 0; i < subkeyCount; ++i) {
    Key sub;
    if (!ReadKey(in, node.get(), depth + 1, &sub)) return false;
    // Records are written in name order; anything else (a duplicate included) is no hive of ours.
    if (sub->name.empty() || (!node->subkeys.empty() && !NameLess(node->subkeys.back(), sub->name))) return false;
    node->subkeys.push_back(std::move(sub));
  }
  *out = std::move(node);
  return true;
}

bool ReadWholeFile(const std::string& path, std::string* bytes, int* error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = errno;
    return false;
  }
  char chunk[65536];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes->append(chunk, n);
  bool ok = std::ferror(f) == 0;
  std::fclose(f);
  *error = ok ? 0 : EIO;
  return ok;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Temporary file, sync, rename: the old file stays whole until the new one is.
NTSTATUS WriteFileReplacing(const std::string& path, const std::string& bytes) {
  std::string temporary = path + ".tmp";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return STATUS_REGISTRY_IO_FAILED;
  bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return STATUS_REGISTRY_IO_FAILED;
  }
  return STATUS_SUCCESS;
}

std::string SerializeLocked(const Hive& hive) {
  std::string payload;
  PutKey(payload, *hive.root);
  std::string bytes(kMagic, sizeof kMagic);
  PutU32(bytes, static_cast<uint32_t>(payload.size()));
  PutU32(bytes, Checksum(payload));
  return bytes + payload;
}

bool Deserialize(const std::string& bytes, Key* root) {
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return false;
  Reader header(std::string_view(bytes).substr(sizeof kMagic, 8));
  uint32_t length = 0, checksum = 0;
  header.U32(&length);
  header.U32(&checksum);
  std::string payload = bytes.substr(kHeaderSize);
  if (payload.size() != length || Checksum(payload) != checksum) return false;
  Reader in(payload);
  return ReadKey(in, nullptr, 0, root) && in.AtEnd();
}

}  // namespace

Key RootKey() {
  Hive& hive = TheHive();
  std::lock_guard<std::mutex> guard(hive.lock);
  return hive.root;
}

NTSTATUS OpenKey(const Key& base, std::u16string_view path, Key* key) {
  std::vector<std::u16string_view> parts;
  if (!SplitRelativePath(path, &parts)) return STATUS_OBJECT_NAME_INVALID;
  Hive& hive = TheHive();
  std::lock_guard<std::mutex> guard(hive.lock);
  return WalkLocked(base, parts, parts.size(), key);
}

NTSTATUS CreateKeyPath(const Key& base, std::u16string_view path, Key* key) {
  Key at = base;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    Key next;
    NTSTATUS status = CreateKey(at, path.substr(start, end - start), false, &next, nullptr);
    if (!NT_SUCCESS(status)) return status;
    at = next;
    start = end + 1;
  }
  *key = at;
  return STATUS_SUCCESS;
}

NTSTATUS CreateKey(const Key& base, std::u16string_view path, bool isVolatile, Key* key, ULONG* disposition) {
  std::vector<std::u16string_view> parts;
  if (!SplitRelativePath(path, &parts) || parts.empty()) return STATUS_OBJECT_NAME_INVALID;
  Hive& hive = TheHive();
  std::lock_guard<std::mutex> guard(hive.lock);
  Key parent;
  NTSTATUS status = WalkLocked(base, parts, parts.size() - 1, &parent);
  if (!NT_SUCCESS(status)) return status;
  std::u16string_view last = parts.back();
  auto it = FindSubkey(parent.get(), last);
  if (it != parent->subkeys.end()) {
    *key = *it;
    if (disposition != nullptr) *disposition = REG_OPENED_EXISTING_KEY;
    return STATUS_SUCCESS;
  }
  Key node = NewNode(last, parent.get());
  node->isVolatile = isVolatile;
  parent->subkeys.insert(std::lower_bound(parent->subkeys.begin(), parent->subkeys.end(), last, NameLess), node);
  Touch(parent.get());
  *key = node;
  if (disposition != nullptr) *disposition = REG_CREATED_NEW_KEY;
  return STATUS_SUCCESS;
}

NTSTATUS DeleteKey(const Key& key) {
  Hive& hive = TheHive();
  std::lock_guard<std::mutex> guard(hive.lock);
  if (key->deleted) return STATUS_KEY_DELETED;
  KeyNode* parent = key->parent;
  // The roots (\Registry, Machine, User) stay.
  if (!key->subkeys.empty() || parent == nullptr || parent->parent == nullptr) return STATUS_CANNOT_DELETE;
  auto it = FindSubkey(parent, key->name);
  parent->subkeys.erase(it);
  Touch(parent);
  key->deleted = true;
  key->parent = nullptr;
  return STATUS_SUCCESS;
}

NTSTATUS SetValue(const Key& key, std::u16string_view name, ULONG type, const void* data, size_t size) {
  Hive& hive = TheHive();
  std::lock_guard<std::mutex> guard(hive.lock);
  if (key->deleted) return STATUS_KEY_DELETED;
  auto it = FindValue(key.get(), name);
  if (it == key->values.end()) {
    key->values.push_back(Value{std::u16string(name), type, {}});
    it = key->values.end() - 1;
  }
  it->type = type;
  const auto* bytes = static_cast<const UCHAR*>(data);
  it->data.assign(bytes, bytes + size);
  Touch(key.get());
  return STATUS_SUCCESS;
}

NTSTATUS QueryValue(const Key& key, std::u16string_view name, Value* value) {
  Hive& hive = TheHive();
  std::lock_guard<std::mutex> guard(hive.lock);
  if (key->deleted) return STATUS_KEY_DELETED;
  auto it = FindValue(key.get(), name);
  if (it == key->values.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
  *value = *it;
  return STATUS_SUCCESS;
}

NTSTATUS DeleteValue(const Key& key, std::u16string_view name) {
  Hive& hive = TheHive();
  std::lock_guard<std::mutex> guard(hive.lock);
  if (key->deleted) return STATUS_KEY_DELETED;
  auto it = FindValue(key.get(), name);
  if (it == key->values.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
  key->values.erase(it);
  Touch(key.get());
  return STATUS_SUCCESS;
}

NTSTATUS EnumerateSubkey(const Key& key, ULONG index, SubkeyInfo* info) {
  Hive& hive = TheHive();
  std::lock_guard<std::mutex> guard(hive.lock);
  if (key->deleted) return STATUS_KEY_DELETED;
  if (index >= key->subkeys.size()) return STATUS_NO_MORE_ENTRIES;
  const Key& sub = key->subkeys[index];
  info->name = sub->name;
  info->lastWriteTime = sub->lastWriteTime;
  return STATUS_SUCCESS;
}

NTSTATUS EnumerateValue(const Key& key, ULONG index, Value* value) {
  Hive& hive = TheHive();
  std::lock_guard<std::mutex> guard(hive.lock);
  if (key->deleted) return STATUS_KEY_DELETED;
  if (index >= key->values.size()) return STATUS_NO_MORE_ENTRIES;
  *value = key->values[index];
  return STATUS_SUCCESS;
}

std::u16string KeyName(const Key& key) {
  Hive& hive = TheHive();
  std::lock_guard<std::mutex> guard(hive.lock);
  return key->name;
}

std::u16string KeyPath(const Key& key) {
  Hive& hive = TheHive();
  std::lock_guard<std::mutex> guard(hive.lock);
  std::u16string path;
  for (const KeyNode* node = key.get(); node != nullptr; node = node->parent) path = u"\\" + node->name + path;
  return path;
}

NTSTATUS LoadHive(const std::string& path) {
  std::string bytes;
  int error = 0;
  if (!ReadWholeFile(path, &bytes, &error)) return error == ENOENT ? STATUS_OBJECT_NAME_NOT_FOUND : STATUS_REGISTRY_IO_FAILED;
  Key root;
  if (!Deserialize(bytes, &root) || CompareTextInsensitive(root->name, u"Registry") != 0) return STATUS_REGISTRY_CORRUPT;
  Hive& hive = TheHive();
  std::lock_guard<std::mutex> guard(hive.lock);
  hive.root = std::move(root);
  hive.file = path;
  return STATUS_SUCCESS;
}

NTSTATUS SaveHive(const std::string& path) {
  Hive& hive = TheHive();
  std::lock_guard<std::mutex> guard(hive.lock);
  NTSTATUS status = WriteFileReplacing(path, SerializeLocked(hive));
  if (NT_SUCCESS(status)) hive.file = path;
  return status;
}

NTSTATUS FlushHive() {
  Hive& hive = TheHive();
  std::lock_guard<std::mutex> guard(hive.lock);
  if (hive.file.empty()) return STATUS_SUCCESS;
  return WriteFileReplacing(hive.file, SerializeLocked(hive));
}

void ResetHive() {
  Hive& hive = TheHive();
  std::lock_guard<std::mutex> guard(hive.lock);
  hive.root = NewEmptyRoot();
  hive.file.clear();
}

}  // namespace platform::kernel::registry
