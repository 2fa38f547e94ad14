// The recording stand-in of the input library, put beside the test's program under the input
// library's name (TDIT_LIBRARY_NAME) and kept loaded by the test, so that its record outlives the
// system library's own load.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testkit/condition_poll.h"
#include "tdit_api.h"
#include "build_tree_path.h"

namespace tdap_test {

class RecordingInputLibrary {
 public:
  explicit RecordingInputLibrary(const std::filesystem::path& programFolder) {
    std::filesystem::copy_file(TDIT_RECORDING_FILE, programFolder / std::u16string(TDIT_LIBRARY_NAME),
                               std::filesystem::copy_options::overwrite_existing);
    m_module = LoadLibraryW(TDIT_LIBRARY_NAME);
    EXPECT_NE(m_module, nullptr);
    m_take = reinterpret_cast<void (*)(std::vector<std::string>*)>(Export("TditRecordingTake"));
    m_offer = reinterpret_cast<void (*)(int, HRESULT)>(Export("TditRecordingOffer"));
    m_callBack = reinterpret_cast<bool (*)(int, int)>(Export("TditRecordingCallBack"));
  }
  ~RecordingInputLibrary() {
    if (m_module != nullptr) FreeLibrary(m_module);
  }
  RecordingInputLibrary(const RecordingInputLibrary&) = delete;
  RecordingInputLibrary& operator=(const RecordingInputLibrary&) = delete;

  // The calls recorded since the last Take, in order.
  std::vector<std::string> Take() {
    std::vector<std::string> calls;
    m_take(&calls);
    return calls;
  }
  // Takes calls until as many as `expected` holds have come, leaving out the Releases (the
  // references taken and dropped around each call); the calls taken.
  std::vector<std::string> TakeUntil(const std::vector<std::string>& expected) {
    std::vector<std::string> taken;
    tdlink::testing::PollUntil(
        [&] {
          for (const std::string& call : Take()) {
            if (call.rfind("Release ", 0) != 0) taken.push_back(call);
          }
          return taken.size() >= expected.size();
        },
        std::chrono::seconds(20));
    return taken;
  }
  // Which controls the links offer (1 sharing, 2 keyboard, 4 touch) and what SendKeys answers.
  void Offer(int controls, HRESULT sendKeysResult = S_OK) { m_offer(controls, sendKeysResult); }
  // The link's callback, as the input library makes it; false without one.
  bool CallBack(int code, int value) { return m_callBack(code, value); }

 private:
  void (*Export(const char* name))() {
    // Through void (*)(), the function type that stands for any function.
    return reinterpret_cast<void (*)()>(GetProcAddress(m_module, name));
  }

  HMODULE m_module = nullptr;
  void (*m_take)(std::vector<std::string>*) = nullptr;
  void (*m_offer)(int, HRESULT) = nullptr;
  bool (*m_callBack)(int, int) = nullptr;
};

}  // namespace tdap_test
