// A peer for the copy jobs: a master connection whose copy and make-folder sessions act on this
// computer's own drives as Invoke runs (the peer's files live on D:), answering as a live peer
// would, with an error RpCode, or never. A hook may run inside Invoke (a second copy started while
// the first is under way, the link lost while a copy waits). Its sessions count themselves, so a
// test sees each released exactly once, and note whether they were cancelled.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "programs/TdftUI/copy_wait.h"
#include "programs/TdftUI/remote_tree_listing.h"
#include "tdft_copy_session.h"

namespace tdftui_testing {

struct CopyAnswer {
  enum Kind { kCopy, kError, kNever } kind = kCopy;
  BYTE rpCode = 0;                 // kError
  bool progressPending = false;    // the progress query answers E_PENDING for good
  std::function<void()> onInvoke;  // runs inside Invoke, before the answer
};

class ScriptedCopySession final : public ITdftSession, public ITdftSessionProgressive {
 public:
  enum Operation { kCopyFrom = 13, kCopyTo = 14, kMakeFolder = 9 };

  ScriptedCopySession(Operation operation, std::u16string from, std::u16string to, CopyAnswer answer, int* live,
                      int* cancels)
      : operation_(operation), from_(std::move(from)), to_(std::move(to)), answer_(std::move(answer)), live_(live),
        cancels_(cancels) {
    ++*live_;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (!IsEqualGUID(iid, IID_ITdftSessionProgressive)) return E_NOINTERFACE;
    if (answer_.progressPending) return E_PENDING;
    *out = static_cast<ITdftSessionProgressive*>(this);
    AddRef();
    return S_OK;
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
  ULONGLONG STDMETHODCALLTYPE GetTotalSize() override { return 1; }
  ULONGLONG STDMETHODCALLTYPE GetTransferredSize() override { return 1; }
  void* STDMETHODCALLTYPE GetContext() override { return context_; }
  void STDMETHODCALLTYPE SetContext(void* context) override { context_ = context; }
  const void* STDMETHODCALLTYPE GetRequestData() override { return nullptr; }
  const void* STDMETHODCALLTYPE GetResponseData() override { return answered_ ? &answered_ : nullptr; }
  BYTE STDMETHODCALLTYPE GetOperationCode() override { return static_cast<BYTE>(operation_); }
  BYTE STDMETHODCALLTYPE GetRpCode() override { return rpCode_; }
  HRESULT STDMETHODCALLTYPE Invoke() override {
    if (answer_.onInvoke) answer_.onInvoke();
    if (answer_.kind == CopyAnswer::kNever) return S_OK;
    if (answer_.kind == CopyAnswer::kError) {
      rpCode_ = answer_.rpCode;
    } else if (operation_ == kMakeFolder) {
      CreateDirectoryW(to_.c_str(), nullptr);
      answered_ = true;
    } else {
      answered_ = CopyFileW(from_.c_str(), to_.c_str(), FALSE) != FALSE;
      if (!answered_) rpCode_ = 133;
    }
    if (operation_ == kMakeFolder) {
      WakeWaiter(this);
    } else {
      SignalCopyWaiter(this);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Cancel() override {
    ++*cancels_;
    return S_OK;
  }

 private:
  ~ScriptedCopySession() = default;

  Operation operation_;
  std::u16string from_, to_;
  CopyAnswer answer_;
  int* live_;
  int* cancels_;
  ULONG refs_ = 1;
  void* context_ = nullptr;
  bool answered_ = false;
  BYTE rpCode_ = 0;
};

class ScriptedCopyPeer : public ITdftMasterConnection {
 public:
  // The answer for sessions on `remote` (the peer's path of the copy or folder); others copy.
  void Answer(const std::u16string& remote, CopyAnswer answer) { script_[remote] = std::move(answer); }
  int LiveSessions() const { return live_; }
  int Cancels() const { return cancels_; }
  // The peer's paths asked for, in order.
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
  HRESULT STDMETHODCALLTYPE CreateEnumSession(ITdftSession**, const WCHAR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved7() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved8() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateMakeFolderSession(ITdftSession** session, const WCHAR* path,
                                                    const TDFT_FILE_INFO*) override {
    *session = Make(ScriptedCopySession::kMakeFolder, u"", path, path);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateDeleteSession(ITdftSession**, const WCHAR*, ULONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateMoveSession(ITdftSession**, const WCHAR*, const WCHAR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateCopySession(ITdftSession**, const WCHAR*, const WCHAR*, ULONG) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateCopyFromSession(ITdftSession** session, const WCHAR* remote, const WCHAR* local,
                                                  ULONG) override {
    *session = Make(ScriptedCopySession::kCopyFrom, remote, local, remote);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateCopyToSession(ITdftSession** session, const WCHAR* local, const WCHAR* remote,
                                                ULONG) override {
    *session = Make(ScriptedCopySession::kCopyTo, local, remote, remote);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateNotificationSession(ITdftSession**, const WCHAR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateMiscellaneaSession(ITdftSession**, ULONGLONG) override { return E_NOTIMPL; }

 private:
  ITdftSession* Make(ScriptedCopySession::Operation operation, const WCHAR* from, const WCHAR* to,
                     const WCHAR* remote) {
    requested_.emplace_back(remote);
    auto found = script_.find(requested_.back());
    return new ScriptedCopySession(operation, from, to, found != script_.end() ? found->second : CopyAnswer{}, &live_,
                                   &cancels_);
  }

  std::map<std::u16string, CopyAnswer> script_;
  std::vector<std::u16string> requested_;
  int live_ = 0;
  int cancels_ = 0;
};

}  // namespace tdftui_testing
