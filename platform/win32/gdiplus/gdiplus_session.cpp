#include "gdiplus_session.h"

#include <vector>

namespace platform::win32::gdiplus {

Session& Session::OfProcess() {
  static Session* session = new Session;
  return *session;
}

ULONG_PTR Session::Start() {
  ULONG_PTR token = nextToken_++;
  tokens_.insert(token);
  return token;
}

bool Session::End(ULONG_PTR token) {
  if (tokens_.erase(token) == 0) return false;
  if (tokens_.empty()) objects_.clear();
  return true;
}

void* Session::Add(std::shared_ptr<FlatObject> object) {
  void* key = object.get();
  objects_[key] = std::move(object);
  return key;
}

}  // namespace platform::win32::gdiplus

namespace {

using Gdiplus::Status;

constexpr UINT32 kNewestVersion = 3;

Status Startup(ULONG_PTR* token, const Gdiplus::GdiplusStartupInput* input, Gdiplus::GdiplusStartupOutput* output) {
  if (token == nullptr || input == nullptr) return Gdiplus::InvalidParameter;
  if (input->GdiplusVersion < 1 || input->GdiplusVersion > kNewestVersion) return Gdiplus::UnsupportedGdiplusVersion;
  if (input->SuppressBackgroundThread && output == nullptr) return Gdiplus::InvalidParameter;
  if (output != nullptr) {
    // There is no background thread to stand in for: the hooks have nothing to do.
    output->NotificationHook = [](ULONG_PTR* hookToken) {
      if (hookToken != nullptr) *hookToken = 0;
      return Gdiplus::Ok;
    };
    output->NotificationUnhook = [](ULONG_PTR) {};
  }
  auto& session = platform::win32::gdiplus::Session::OfProcess();
  std::lock_guard<std::mutex> guard(session.Lock());
  *token = session.Start();
  return Gdiplus::Ok;
}

}  // namespace

namespace Gdiplus {
extern "C" {

Status WINAPI GdiplusStartup(ULONG_PTR* token, const Gdiplus::GdiplusStartupInput* input,
                      Gdiplus::GdiplusStartupOutput* output) {
  return Startup(token, input, output);
}

void WINAPI GdiplusShutdown(ULONG_PTR token) {
  auto& session = platform::win32::gdiplus::Session::OfProcess();
  std::lock_guard<std::mutex> guard(session.Lock());
  session.End(token);
}
}
}  // namespace Gdiplus
