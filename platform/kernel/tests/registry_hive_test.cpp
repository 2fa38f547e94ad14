#include "platform/kernel/registry_hive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace reg = platform::kernel::registry;

namespace {

class HiveFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/td_hive_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    file_ = folder_ + "/SYSTEM.hive";
    reg::ResetHive();
  }
  void TearDown() override {
    reg::ResetHive();
    std::system(("rm -rf '" + folder_ + "'").c_str());
  }

  static reg::Key Create(std::u16string_view path) {
    reg::Key key = reg::RootKey();
    size_t start = 0;
    while (start <= path.size()) {
      size_t end = std::min(path.find(u'\\', start), path.size());
      reg::Key next;
      EXPECT_EQ(reg::CreateKey(key, path.substr(start, end - start), false, &next, nullptr), STATUS_SUCCESS);
      key = next;
      start = end + 1;
    }
    return key;
  }
  static std::u16string TextValueOf(std::u16string_view path, std::u16string_view name) {
    reg::Key key;
    if (reg::OpenKey(reg::RootKey(), path, &key) != STATUS_SUCCESS) return u"no key";
    reg::Value value;
    if (reg::QueryValue(key, name, &value) != STATUS_SUCCESS) return u"no value";
    return std::u16string(reinterpret_cast<const char16_t*>(value.data.data()), value.data.size() / 2);
  }
  std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  std::string folder_;
  std::string file_;
};

TEST_F(HiveFileTest, SurvivesSaveAndRestartWithTypesOrderAndCase) {
  reg::Key service = Create(u"Machine\\System\\CurrentControlSet\\Services\\TdBus");
  const char16_t image[] = u"\\SystemRoot\\System32\\drivers\\tdbus.sys";
  const ULONG start = 3;
  const ULONGLONG big = 0x1122334455667788ull;
  const char16_t multi[] = u"a\0bc\0";
  const UCHAR binary[] = {0, 0xFF, 0x80};
  ASSERT_EQ(reg::SetValue(service, u"ImagePath", REG_EXPAND_SZ, image, sizeof image), STATUS_SUCCESS);
  ASSERT_EQ(reg::SetValue(service, u"Start", REG_DWORD, &start, sizeof start), STATUS_SUCCESS);
  ASSERT_EQ(reg::SetValue(service, u"Big", REG_QWORD, &big, sizeof big), STATUS_SUCCESS);
  ASSERT_EQ(reg::SetValue(service, u"List", REG_MULTI_SZ, multi, sizeof multi), STATUS_SUCCESS);
  ASSERT_EQ(reg::SetValue(service, u"Raw", REG_BINARY, binary, sizeof binary), STATUS_SUCCESS);
  ASSERT_EQ(reg::SetValue(service, u"", REG_NONE, nullptr, 0), STATUS_SUCCESS);
  Create(u"Machine\\System\\CurrentControlSet\\Services\\TdBus\\zeta");
  Create(u"Machine\\System\\CurrentControlSet\\Services\\TdBus\\Alpha");
  Create(u"Machine\\System\\CurrentControlSet\\Services\\TdBus\\beta");
  reg::Key gone;
  ASSERT_EQ(reg::CreateKey(service, u"Scratch", true, &gone, nullptr), STATUS_SUCCESS);
  ASSERT_EQ(reg::SaveHive(file_), STATUS_SUCCESS);

  reg::ResetHive();  // the computer goes down; a new boot loads its image's hive
  ASSERT_EQ(reg::LoadHive(file_), STATUS_SUCCESS);
  reg::Key again;
  ASSERT_EQ(reg::OpenKey(reg::RootKey(), u"MACHINE\\system\\CurrentControlSet\\services\\tdbus", &again), STATUS_SUCCESS);
  EXPECT_EQ(reg::KeyName(again), u"TdBus");
  const std::vector<std::pair<std::u16string, ULONG>> values = {
      {u"ImagePath", REG_EXPAND_SZ}, {u"Start", REG_DWORD}, {u"Big", REG_QWORD},
      {u"List", REG_MULTI_SZ},       {u"Raw", REG_BINARY},  {u"", REG_NONE}};
  for (ULONG i = 0; i < values.size(); ++i) {
    reg::Value v;
    ASSERT_EQ(reg::EnumerateValue(again, i, &v), STATUS_SUCCESS);
    EXPECT_EQ(v.name, values[i].first);
    EXPECT_EQ(v.type, values[i].second);
  }
  reg::Value v;
  ASSERT_EQ(reg::QueryValue(again, u"big", &v), STATUS_SUCCESS);
  ASSERT_EQ(v.data.size(), sizeof big);
  EXPECT_EQ(std::memcmp(v.data.data(), &big, sizeof big), 0);
  ASSERT_EQ(reg::QueryValue(again, u"RAW", &v), STATUS_SUCCESS);
  EXPECT_EQ(v.data, std::vector<UCHAR>(binary, binary + sizeof binary));
  ASSERT_EQ(reg::QueryValue(again, u"List", &v), STATUS_SUCCESS);
  EXPECT_EQ(v.data.size(), sizeof multi);
  // Subkeys in name order, ignoring case; the volatile key is gone with the restart.
  std::vector<std::u16string> names;
  reg::SubkeyInfo info;
  for (ULONG i = 0; reg::EnumerateSubkey(again, i, &info) == STATUS_SUCCESS; ++i) names.push_back(info.name);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Alpha", u"beta", u"zeta"}));
}

TEST_F(HiveFileTest, FlushWritesTheLoadedFileAndAHiveWithoutFileHasNothingToDo) {
  EXPECT_EQ(reg::FlushHive(), STATUS_SUCCESS);
  ASSERT_EQ(access(file_.c_str(), F_OK), -1);
  ASSERT_EQ(reg::SaveHive(file_), STATUS_SUCCESS);
  ASSERT_EQ(reg::LoadHive(file_), STATUS_SUCCESS);
  const char16_t text[] = u"after";
  ASSERT_EQ(reg::SetValue(Create(u"Machine\\Software"), u"State", REG_SZ, text, sizeof text), STATUS_SUCCESS);
  ASSERT_EQ(reg::FlushHive(), STATUS_SUCCESS);
  reg::ResetHive();
  ASSERT_EQ(reg::LoadHive(file_), STATUS_SUCCESS);
  EXPECT_EQ(TextValueOf(u"Machine\\Software", u"State"), std::u16string(u"after\0", 6));
}

TEST_F(HiveFileTest, TornOrDamagedWritesNeverReplaceTheOldHive) {
  const char16_t before[] = u"before";
  ASSERT_EQ(reg::SetValue(Create(u"Machine\\Software"), u"State", REG_SZ, before, sizeof before), STATUS_SUCCESS);
  ASSERT_EQ(reg::SaveHive(file_), STATUS_SUCCESS);
  const std::string whole = ReadFile(file_);
  const std::u16string expected(u"before\0", 7);

  // A write cut short leaves a partial temporary file beside the hive: the hive still loads.
  WriteFile(file_ + ".tmp", whole.substr(0, whole.size() / 2));
  reg::ResetHive();
  ASSERT_EQ(reg::LoadHive(file_), STATUS_SUCCESS);
  EXPECT_EQ(TextValueOf(u"Machine\\Software", u"State"), expected);

  // A save that cannot be written fails and leaves the old file as it was.
  ::unlink((file_ + ".tmp").c_str());
  ASSERT_EQ(::mkdir((file_ + ".tmp").c_str(), 0755), 0);
  const char16_t after[] = u"after";
  ASSERT_EQ(reg::SetValue(Create(u"Machine\\Software"), u"State", REG_SZ, after, sizeof after), STATUS_SUCCESS);
  EXPECT_EQ(reg::FlushHive(), STATUS_REGISTRY_IO_FAILED);
  EXPECT_EQ(ReadFile(file_), whole);

  // Any cut or flipped byte is refused as corrupt, and the hive in memory stays.
  for (size_t cut : {size_t{0}, size_t{7}, size_t{16}, whole.size() / 2, whole.size() - 1}) {
    WriteFile(file_, whole.substr(0, cut));
    EXPECT_EQ(reg::LoadHive(file_), STATUS_REGISTRY_CORRUPT) << "cut at " << cut;
  }
  for (size_t at : {size_t{3}, size_t{9}, size_t{20}, whole.size() - 1}) {
    std::string flipped = whole;
    flipped[at] ^= 0x01;
    WriteFile(file_, flipped);
    EXPECT_EQ(reg::LoadHive(file_), STATUS_REGISTRY_CORRUPT) << "flipped at " << at;
  }
  EXPECT_EQ(TextValueOf(u"Machine\\Software", u"State"), std::u16string(u"after\0", 6));
  EXPECT_EQ(reg::LoadHive(folder_ + "/missing.hive"), STATUS_OBJECT_NAME_NOT_FOUND);
}

}  // namespace
