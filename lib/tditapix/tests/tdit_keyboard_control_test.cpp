// The keyboard control over a recording stand-in of the input service's proxy: what SendKeys
// turns characters, virtual keys and scan codes into (by Windows version), the requests it makes
// and how it reports the service's answer, and the hot-key slots' requests and edge cases.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "kq_unknown.h"
#include "lib/tditapix/tdit_keyboard_control.h"
#include "lib/tditapix/tdit_library.h"
#include "lib/tditapix/tdit_service_ioctl.h"
#include "platform/win32/kernel32/system_information_control.h"

// Found by argument-dependent lookup beside the record, in the global namespace.
static bool operator==(const TditKeyRecord& a, const TditKeyRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

static void PrintTo(const TditKeyRecord& key, std::ostream* out) {
  *out << "{" << int(key.kind) << ", " << int(key.breakFlag) << ", " << std::hex << key.code << std::dec << "}";
}

namespace {


// The proxy's requests as it received them; each answers with `answer` (0, a Win32 error or
// E_FAIL, as the proxy's Control does), or with `answers` in turn while they last.
class RecordingService : public ITditKernelService {
 public:
  struct Request {
    ULONG code;
    std::vector<BYTE> in;
  };

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }
  HRESULT STDMETHODCALLTYPE GetName(char*, UINT32) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetName(const char*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Control(ULONG code, const void* in, ULONG inLength, void*, ULONG) override {
    const BYTE* bytes = static_cast<const BYTE*>(in);
    requests.push_back(Request{code, std::vector<BYTE>(bytes, bytes + inLength)});
    if (answers.empty()) return answer;
    const HRESULT next = answers.front();
    answers.erase(answers.begin());
    return next;
  }
  HRESULT STDMETHODCALLTYPE SetCallback(ITditKernelServiceCallback*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE KeyboardIndicators(int, SHORT*) override { return E_NOTIMPL; }

  int references = 1;
  HRESULT answer = S_OK;
  std::vector<HRESULT> answers;
  std::vector<Request> requests;
};

TditKeyRecord Key(BYTE kind, BYTE breakFlag, USHORT code) { return TditKeyRecord{kind, breakFlag, 0, code, 0}; }
TditKeyRecord Char(char16_t ch, BYTE breakFlag = 0) { return Key(1, breakFlag, ch); }
TditKeyRecord Vk(BYTE vk, BYTE breakFlag = 0) { return Key(2, breakFlag, vk); }
TditKeyRecord Down(USHORT scanCode) { return Key(4, 0, scanCode); }
TditKeyRecord Up(USHORT scanCode) { return Key(4, 1, scanCode); }

// The records of a SEND_KEYS request, after checking its header: the count byte, seven zero bytes.
std::vector<TditKeyRecord> SentKeys(const RecordingService::Request& request) {
  EXPECT_EQ(request.code, IOCTL_TDIT_SEND_KEYS);
  EXPECT_GE(request.in.size(), 8u);
  if (request.in.size() < 8) return {};
  const size_t count = request.in[0];
  EXPECT_EQ(request.in.size(), 8 + 8 * count);
  EXPECT_EQ(std::vector<BYTE>(request.in.begin() + 1, request.in.begin() + 8), std::vector<BYTE>(7, 0));
  std::vector<TditKeyRecord> keys(count);
  if (count != 0 && request.in.size() == 8 + 8 * count) std::memcpy(keys.data(), request.in.data() + 8, 8 * count);
  return keys;
}

constexpr USHORT kShift = 0x2A;
constexpr USHORT kCtrl = 0x1D;

// The Windows version the library reads; the library's cached version code is dropped so that
// the next use reads it again.
class WindowsVersion {
 public:
  WindowsVersion(int major, int minor) : saved_(platform::win32::CurrentComputerIdentity()) {
    platform::win32::ComputerIdentity identity = saved_;
    identity.windowsMajor = major;
    identity.windowsMinor = minor;
    identity.x64 = major > 5;
    platform::win32::SetComputerIdentity(identity);
    tdit::DetachLibrary();
  }
  ~WindowsVersion() {
    platform::win32::SetComputerIdentity(saved_);
    tdit::DetachLibrary();
  }

 private:
  platform::win32::ComputerIdentity saved_;
};

class TditKeyboardControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    baseline_ = KQC_Unknown::LiveObjects();
    ASSERT_EQ(CTditKeyboardControl::CreateInstance(&control_, nullptr, &service_), S_OK);
  }
  void TearDown() override {
    if (control_ != nullptr) control_->Release();
    EXPECT_EQ(service_.references, 1) << "the control releases the proxy";
    EXPECT_EQ(KQC_Unknown::LiveObjects(), baseline_);
  }
  HRESULT Send(const std::vector<TditKeyRecord>& keys) {
    return control_->SendKeys(static_cast<BYTE>(keys.size()), keys.data());
  }

  RecordingService service_;
  ITditKeyboardControl* control_ = nullptr;
  LONG baseline_ = 0;
};

TEST_F(TditKeyboardControlTest, SendKeysTypesEachKeyAsItsScanCodesWithTheShiftStateItNeeds) {
  enum Windows { kWindows7, kXp };
  struct Case {
    const char* name;
    Windows windows;
    std::vector<TditKeyRecord> given;
    HRESULT result;
    std::vector<TditKeyRecord> sent;  // in one request; none when empty
  } cases[] = {
      {"q up: one record in 16 bytes", kWindows7, {Char(u'q', 1)}, S_OK, {Up(0x10)}},
      {"Q with Shift", kWindows7, {Char(u'Q')}, S_OK, {Down(kShift), Down(0x10), Up(kShift)}},
      {"Q up: Shift still goes down first", kWindows7, {Char(u'Q', 1)}, S_OK, {Down(kShift), Up(0x10), Up(kShift)}},
      {"!", kWindows7, {Char(u'!')}, S_OK, {Down(kShift), Down(0x02), Up(kShift)}},
      {":", kWindows7, {Char(u':')}, S_OK, {Down(kShift), Down(0x27), Up(kShift)}},
      {"?", kWindows7, {Char(u'?')}, S_OK, {Down(kShift), Down(0x35), Up(kShift)}},
      {"Ctrl+A as its control character", kWindows7, {Char(0x01)}, S_OK, {Down(kCtrl), Down(0x1E), Up(kCtrl)}},
      {"digits, punctuation and space as themselves",
       kWindows7,
       {Char(u'1'), Char(u','), Char(u'.'), Char(u'-'), Char(u'/'), Char(u';'), Char(u'['), Char(u'\\'), Char(u'`'),
        Char(u'='), Char(u' ')},
       S_OK,
       {Down(0x02), Down(0x33), Down(0x34), Down(0x0C), Down(0x35), Down(0x27), Down(0x1A), Down(0x2B), Down(0x29),
        Down(0x0D), Down(0x39)}},
      {"extended keys keep their prefix",
       kWindows7,
       {Vk(VK_LEFT), Vk(VK_HOME, 1), Vk(VK_DELETE), Vk(VK_NEXT), Vk(VK_RCONTROL), Vk(VK_RMENU), Vk(VK_LWIN),
        Vk(VK_DIVIDE)},
       S_OK,
       {Down(0xE04B), Up(0xE047), Down(0xE053), Down(0xE051), Down(0xE01D), Down(0xE038), Down(0xE05B), Down(0xE035)}},
      {"the keypad's 4 has no prefix", kWindows7, {Vk(VK_NUMPAD0 + 4)}, S_OK, {Down(0x4B)}},
      {"XP: extended keys from the fixed list",
       kXp,
       {Vk(VK_LEFT), Vk(VK_HOME), Vk(VK_DELETE), Vk(VK_RCONTROL), Vk(VK_NUMPAD0 + 4), Char(u'Q')},
       S_OK,
       {Down(0xE04B), Down(0xE047), Down(0xE053), Down(0xE01D), Down(0x4B), Down(kShift), Down(0x10), Up(kShift)}},
      {"a scan code as it is", kWindows7, {Key(4, 0, 0xE05B), Key(4, 1, 0x1E)}, S_OK, {Down(0xE05B), Up(0x1E)}},
      {"the show-desktop keys: bit 1 of the break flag marks an extended key, not a key up",
       kWindows7,
       {Key(4, 2, 0xE05B), Key(4, 0, 0x20), Key(4, 1, 0x20), Key(4, 3, 0xE05B)},
       S_OK,
       {Down(0xE05B), Down(0x20), Up(0x20), Up(0xE05B)}},
      {"bit 1 gives a code without a prefix one", kWindows7, {Key(4, 2, 0x1D), Key(4, 3, 0x1D)}, S_OK,
       {Down(0xE01D), Up(0xE01D)}},
      {"kind 5: nothing sent", kWindows7, {Char(u'a'), Key(5, 0, 0x1E)}, E_FAIL, {}},
      {"a scan code 0: nothing sent", kWindows7, {Key(4, 0, 0)}, E_FAIL, {}},
      {"a character the layout cannot type: nothing sent", kWindows7, {Char(u'a'), Char(0x00E9)}, E_FAIL, {}},
      {"a virtual key without a scan code: nothing sent", kWindows7, {Vk(0x07)}, E_FAIL, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.requests.clear();
    {
      WindowsVersion windows(c.windows == kXp ? 5 : 6, 1);
      EXPECT_EQ(Send(c.given), c.result);
    }
    if (c.sent.empty()) {
      EXPECT_TRUE(service_.requests.empty());
      continue;
    }
    ASSERT_EQ(service_.requests.size(), 1u);
    EXPECT_EQ(SentKeys(service_.requests[0]), c.sent);
  }
}

TEST_F(TditKeyboardControlTest, SendKeysReturnsTheServicesAnswerAsAnHResult) {
  struct Case {
    const char* name;
    HRESULT answer;
    HRESULT result;
  } cases[] = {
      {"taken", S_OK, S_OK},
      {"the link is down", static_cast<HRESULT>(ERROR_GEN_FAILURE), HRESULT_FROM_WIN32(ERROR_GEN_FAILURE)},
      {"the queue is full", static_cast<HRESULT>(ERROR_NO_SYSTEM_RESOURCES),
       HRESULT_FROM_WIN32(ERROR_NO_SYSTEM_RESOURCES)},
      {"the device is not open", E_FAIL, E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.answer = c.answer;
    EXPECT_EQ(Send({Char(u'x')}), c.result);
  }
  service_.requests.clear();
  EXPECT_EQ(control_->SendKeys(0, nullptr), S_OK);
  EXPECT_EQ(control_->SendKeys(1, nullptr), E_INVALIDARG);
  EXPECT_TRUE(service_.requests.empty());
}

// A request counts its records in one byte: more go in further requests, each holding whole keys,
// so that a refused request leaves no Shift down.
TEST_F(TditKeyboardControlTest, ManyKeysGoInRequestsOfWholeKeysAndARefusalStopsTheRest) {
  const std::vector<TditKeyRecord> given(100, Char(u'Q'));
  ASSERT_EQ(Send(given), S_OK);
  ASSERT_EQ(service_.requests.size(), 2u);
  const std::vector<TditKeyRecord> first = SentKeys(service_.requests[0]);
  const std::vector<TditKeyRecord> second = SentKeys(service_.requests[1]);
  EXPECT_EQ(first.size(), 255u);
  EXPECT_EQ(second.size(), 45u);
  EXPECT_EQ(second.front(), Down(kShift));
  EXPECT_EQ(first.back(), Up(kShift));

  service_.requests.clear();
  service_.answers = {static_cast<HRESULT>(ERROR_NO_SYSTEM_RESOURCES)};
  EXPECT_EQ(Send(given), HRESULT_FROM_WIN32(ERROR_NO_SYSTEM_RESOURCES));
  EXPECT_EQ(service_.requests.size(), 1u);
}

// ---- Hot keys ----

struct HotKeyRequest {
  BYTE set;
  BYTE slot;
  BYTE count;
  ULONG64 event;
  std::vector<TditKeyRecord> keys;
};

HotKeyRequest ReadHotKey(const RecordingService::Request& request) {
  HotKeyRequest read{};
  EXPECT_EQ(request.code, IOCTL_TDIT_HOTKEY);
  EXPECT_GE(request.in.size(), 16u);
  if (request.in.size() < 16) return read;
  read.set = request.in[0];
  read.slot = request.in[1];
  read.count = request.in[2];
  EXPECT_EQ(request.in.size(), 16u + 8u * read.count);
  EXPECT_EQ(std::vector<BYTE>(request.in.begin() + 3, request.in.begin() + 8), std::vector<BYTE>(5, 0));
  std::memcpy(&read.event, request.in.data() + 8, 8);
  read.keys.resize((request.in.size() - 16) / 8);
  if (!read.keys.empty()) std::memcpy(read.keys.data(), request.in.data() + 16, 8 * read.keys.size());
  return read;
}

TEST_F(TditKeyboardControlTest, AHotKeyGoesToTheServiceAsScanCodesWithTheSlotsEvent) {
  const TditKeyRecord keys[] = {Char(u'Q', 1), Vk(VK_LEFT, 1)};
  ASSERT_EQ(control_->RegisterHotKey(3, 2, keys), S_OK);
  ASSERT_EQ(service_.requests.size(), 1u);
  const HotKeyRequest registered = ReadHotKey(service_.requests[0]);
  EXPECT_EQ(registered.set, 1);
  EXPECT_EQ(registered.slot, 3);
  EXPECT_EQ(registered.count, 2);
  EXPECT_NE(registered.event, 0u);
  // The key of the character without its Shift; break flags 0.
  EXPECT_EQ(registered.keys, (std::vector<TditKeyRecord>{Down(0x10), Down(0xE04B)}));

  ASSERT_EQ(control_->UnregisterHotKey(3), S_OK);
  ASSERT_EQ(service_.requests.size(), 2u);
  const HotKeyRequest cleared = ReadHotKey(service_.requests[1]);
  EXPECT_EQ(cleared.set, 0);
  EXPECT_EQ(cleared.slot, 3);
  EXPECT_EQ(cleared.count, 0) << "the service reads the count to size the request";
  EXPECT_EQ(cleared.event, registered.event) << "the service frees the slot of this event";

  // Another slot has an event of its own.
  ASSERT_EQ(control_->RegisterHotKey(4, 1, keys), S_OK);
  EXPECT_NE(ReadHotKey(service_.requests[2]).event, registered.event);
}

TEST_F(TditKeyboardControlTest, HotKeySlotsRefuseWhatTheyCannotHoldAndStayFreeAfterARefusal) {
  const TditKeyRecord q = Char(u'q');
  const TditKeyRecord three[] = {q, q, q};
  const TditKeyRecord kind5[] = {Key(5, 0, 0x10)};
  const TditKeyRecord qAndKind5[] = {q, Key(5, 0, 0x10)};
  struct Case {
    const char* name;
    BYTE slot;
    BYTE count;
    const TditKeyRecord* keys;
    HRESULT result;
  } refused[] = {
      {"count 3", 1, 3, three, E_INVALIDARG},        {"count 0", 1, 0, three, E_INVALIDARG},
      {"slot 8", 8, 1, three, E_INVALIDARG},         {"no keys", 1, 1, nullptr, E_INVALIDARG},
      {"kind 5", 1, 1, kind5, E_INVALIDARG},         {"one of two is kind 5", 1, 2, qAndKind5, E_INVALIDARG},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(control_->RegisterHotKey(c.slot, c.count, c.keys), c.result);
  }
  EXPECT_TRUE(service_.requests.empty());
  EXPECT_EQ(control_->UnregisterHotKey(1), E_FAIL) << "slot 1 stayed free";
  EXPECT_EQ(control_->UnregisterHotKey(8), E_INVALIDARG);

  EXPECT_EQ(control_->RegisterHotKey(3, 1, &q), S_OK);
  EXPECT_EQ(control_->RegisterHotKey(3, 1, &q), E_ACCESSDENIED);
  EXPECT_EQ(control_->UnregisterHotKey(3), S_OK);
  EXPECT_EQ(control_->RegisterHotKey(3, 1, &q), S_OK);

  // The service's refusal comes back as an HRESULT and leaves the slot free.
  service_.answers = {static_cast<HRESULT>(ERROR_GEN_FAILURE)};
  EXPECT_EQ(control_->RegisterHotKey(5, 1, &q), HRESULT_FROM_WIN32(ERROR_GEN_FAILURE));
  EXPECT_EQ(control_->UnregisterHotKey(5), E_FAIL);
  EXPECT_EQ(control_->RegisterHotKey(5, 1, &q), S_OK);
  // Unregistering answers S_OK whatever the service says.
  service_.answer = static_cast<HRESULT>(ERROR_GEN_FAILURE);
  EXPECT_EQ(control_->UnregisterHotKey(5), S_OK);
}

TEST_F(TditKeyboardControlTest, ReleasingTheControlUnregistersEachSlotInUse) {
  const TditKeyRecord q = Char(u'q');
  ASSERT_EQ(control_->RegisterHotKey(2, 1, &q), S_OK);
  ASSERT_EQ(control_->RegisterHotKey(6, 1, &q), S_OK);
  ASSERT_EQ(control_->RegisterHotKey(7, 1, &q), S_OK);
  ASSERT_EQ(control_->UnregisterHotKey(7), S_OK);
  service_.requests.clear();
  control_->Release();
  control_ = nullptr;
  ASSERT_EQ(service_.requests.size(), 2u);
  std::vector<BYTE> slots;
  for (const RecordingService::Request& request : service_.requests) {
    const HotKeyRequest cleared = ReadHotKey(request);
    EXPECT_EQ(cleared.set, 0);
    EXPECT_EQ(cleared.count, 0);
    slots.push_back(cleared.slot);
  }
  EXPECT_EQ(slots, (std::vector<BYTE>{2, 6}));
}

TEST(TditKeyboardControlCreation, CreateInstanceRefusesANullOutOrProxy) {
  RecordingService service;
  ITditKeyboardControl* control = reinterpret_cast<ITditKeyboardControl*>(1);
  EXPECT_EQ(CTditKeyboardControl::CreateInstance(nullptr, nullptr, &service), E_INVALIDARG);
  EXPECT_EQ(CTditKeyboardControl::CreateInstance(&control, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(control, nullptr);
  EXPECT_EQ(service.references, 1);
}

}  // namespace
