// A master connection whose listing sessions answer from a script of folders, on the calling
// thread as Invoke runs: with a list, with an error and no data, never, or with a wake and no
// answer (a late wake of an earlier session); or later, from any thread, for a session the
// connection holds (kHeld, AnswerHeld). Its sessions count themselves, so a test sees each
// released exactly once.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "programs/TdftUI/remote_tree_listing.h"
#include "tdft_packet.h"

namespace tdftui_testing {

struct FolderAnswer {
  enum Kind { kList, kError, kNever, kWakeOnly, kHeld } kind = kNever;
  std::vector<BYTE> list;  // kList, kHeld: the TDFT_ENUM_LIST
  BYTE rpCode = 0;         // kError
};

class ScriptedSession final : public ITdftSession {
 public:
  ScriptedSession(const FolderAnswer& answer, int* live) : answer_(answer), live_(live) { ++*live_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) {
      --*live_;
      delete this;
    }
    return left;
  }
  void* STDMETHODCALLTYPE GetContext() override { return context_; }
  void STDMETHODCALLTYPE SetContext(void* context) override { context_ = context; }
  const void* STDMETHODCALLTYPE GetRequestData() override { return nullptr; }
  const void* STDMETHODCALLTYPE GetResponseData() override {
    return response_.empty() ? nullptr : response_.data() + TDFT_HEADER_SIZE;
  }
  BYTE STDMETHODCALLTYPE GetOperationCode() override { return 6; }
  BYTE STDMETHODCALLTYPE GetRpCode() override { return rpCode_; }
  HRESULT STDMETHODCALLTYPE Invoke() override {
    switch (answer_.kind) {
      case FolderAnswer::kList:
        AnswerList();
        break;
      case FolderAnswer::kError:
        rpCode_ = answer_.rpCode;
        WakeWaiter(this);
        break;
      case FolderAnswer::kWakeOnly:
        WakeWaiter(this);
        break;
      case FolderAnswer::kNever:
      case FolderAnswer::kHeld:
        break;
    }
    return S_OK;
  }
  void AnswerList() {
    response_.assign(TDFT_HEADER_SIZE, 0);
    response_.insert(response_.end(), answer_.list.begin(), answer_.list.end());
    WakeWaiter(this);
  }
  HRESULT STDMETHODCALLTYPE Cancel() override { return S_OK; }

 private:
  ~ScriptedSession() = default;

  FolderAnswer answer_;
  int* live_;
  ULONG refs_ = 1;
  void* context_ = nullptr;
  std::vector<BYTE> response_;
  BYTE rpCode_ = 0;
};

class ScriptedMasterConnection : public ITdftMasterConnection {
 public:
  ~ScriptedMasterConnection() {
    if (ScriptedSession* held = held_.exchange(nullptr)) held->Release();
  }
  // The session of the last kHeld folder listed, once its listing has been asked for.
  bool HoldsSession() const { return held_.load() != nullptr; }
  // Answers the held session with its folder's list, as the peer's answer would come in.
  void AnswerHeld() { held_.load()->AnswerList(); }

  // The answer for listings of `folder` (as requested: without a trailing backslash).
  void Answer(const std::u16string& folder, FolderAnswer answer) { script_[folder] = std::move(answer); }
  // Any folder not in the script gets `answer`.
  void AnswerOthers(FolderAnswer answer) { others_ = std::move(answer); }
  int LiveSessions() const { return live_; }
  const std::vector<std::u16string>& Requested() const { return requested_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  ULONG STDMETHODCALLTYPE GetConnectionType() override { return TDFT_CONNECTION_MASTER; }
  HRESULT STDMETHODCALLTYPE Reserved4() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateQueryInfoSession(ITdftSession**, ULONGLONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateEnumSession(ITdftSession** session, const WCHAR* folder) override {
    requested_.emplace_back(folder != nullptr ? folder : u"");
    auto found = script_.find(requested_.back());
    const FolderAnswer& answer = found != script_.end() ? found->second : others_;
    auto* created = new ScriptedSession(answer, &live_);
    if (answer.kind == FolderAnswer::kHeld) {
      created->AddRef();
      if (ScriptedSession* before = held_.exchange(created)) before->Release();
    }
    *session = created;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reserved7() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved8() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateMakeFolderSession(ITdftSession**, const WCHAR*, const TDFT_FILE_INFO*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateDeleteSession(ITdftSession**, const WCHAR*, ULONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateMoveSession(ITdftSession**, const WCHAR*, const WCHAR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateCopySession(ITdftSession**, const WCHAR*, const WCHAR*, ULONG) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateCopyFromSession(ITdftSession**, const WCHAR*, const WCHAR*, ULONG) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateCopyToSession(ITdftSession**, const WCHAR*, const WCHAR*, ULONG) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateNotificationSession(ITdftSession**, const WCHAR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateMiscellaneaSession(ITdftSession**, ULONGLONG) override { return E_NOTIMPL; }

 private:
  std::map<std::u16string, FolderAnswer> script_;
  FolderAnswer others_;
  std::vector<std::u16string> requested_;
  int live_ = 0;
  std::atomic<ScriptedSession*> held_{nullptr};
};

}  // namespace tdftui_testing
