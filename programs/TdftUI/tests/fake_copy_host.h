// The main window as the copy jobs see it, for tests that run a job on their own thread: a master
// connection of the test's, the replace answers queued in advance, every title, message and
// question recorded, the cancel flag the test sets, and a hook told when a copy lets go of its
// progress (its wait has ended).
#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "programs/TdftUI/copy_job_host.h"
#include "tdft_copy_session.h"

namespace tdftui_testing {

class FakeCopyHost final : public ICopyJobHost {
 public:
  explicit FakeCopyHost(ITdftMasterConnection* master) : master_(master) {
    settings.DialogTexts[kReplaceConfirmContent] = u"overwrite %s%s?";
    settings.DialogTexts[kReplaceConfirmContentLocal] = u"overwrite %s?";
    settings.DialogTexts[kInfoFailCreateFolder] = u"folder [0x%x]";
  }
  ITdftMasterConnection* AcquireMaster() override {
    if (!connected || master_ == nullptr) return nullptr;
    master_->AddRef();
    return master_;
  }
  CUISettings& Settings() override { return settings; }
  void SetCopyingTitle(const CString& title) override { titles.push_back(title); }
  void SetProgressSession(ITdftSessionProgressive* progress) override {
    if (progress != nullptr) progress->AddRef();
    const bool ended = progress == nullptr && progress_ != nullptr;
    if (progress_ != nullptr) progress_->Release();
    progress_ = progress;
    if (ended && onProgressEnded) onProgressEnded();
  }
  int ShowMessage(int, const CString& text) override {
    messages.push_back(text);
    return 0;
  }
  BYTE AskReplace(const CString& text) override {
    questions.push_back(text);
    if (choices.empty()) return kReplaceCancel;
    const BYTE choice = choices.front();
    choices.pop_front();
    return choice;
  }
  bool IsCopyCancelled() override { return cancelled; }
  void ClearCopyCancel() override { cancelled = false; }
  void StartProgressDialog() override { ++progressDialogs; }
  // A job whose Cancel came before its session told its size never held a progress: its dialog's
  // end is then the first sign that its wait is over.
  void EndProgressDialog() override {
    --progressDialogs;
    if (onProgressEnded) onProgressEnded();
  }
  bool HoldsProgress() const { return progress_ != nullptr; }

  CUISettings settings;
  bool connected = true;
  bool cancelled = false;
  int progressDialogs = 0;
  std::deque<BYTE> choices;
  std::vector<CString> titles, messages, questions;
  std::function<void()> onProgressEnded;  // on the job's thread: the progress let go, or the dialog ended

 private:
  ITdftMasterConnection* master_;
  ITdftSessionProgressive* progress_ = nullptr;
};

}  // namespace tdftui_testing
