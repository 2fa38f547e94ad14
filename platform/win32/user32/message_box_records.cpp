#include "message_box_records.h"

#include <algorithm>

#include "../../base/winerror.h"
#include "../../kernel/system_thread.h"
#include "../../kernel/user_process.h"
#include "window_station.h"

namespace platform::win32::user32 {
namespace {

constexpr WORD BN_CLICKED = 0;

}  // namespace

MessageBoxRecords& MessageBoxRecords::OfComputer() {
  static MessageBoxRecords* records = new MessageBoxRecords;
  return *records;
}

void MessageBoxRecords::PruneLocked() {
  std::erase_if(boxes_, [](const OpenMessageBox& box) { return !WindowStation::OfComputer().IsWindow(box.box); });
}

DWORD MessageBoxRecords::Open(HWND box, const USER_MESSAGE_BOX& record, std::u16string text) {
  USER_WINDOW_INFO info{};
  WindowStation& station = WindowStation::OfComputer();
  if (station.Query(box, &info) != ERROR_SUCCESS) return ERROR_INVALID_WINDOW_HANDLE;
  if (info.processId != static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(PsGetCurrentProcessId())) ||
      info.threadId != static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(PsGetCurrentThreadId())))
    return ERROR_INVALID_WINDOW_HANDLE;
  if (record.buttonCount == 0 || record.buttonCount > std::size(record.buttons)) return ERROR_INVALID_PARAMETER;
  OpenMessageBox open;
  open.box = box;
  open.processId = info.processId;
  open.threadId = info.threadId;
  open.text = std::move(text);
  station.GetText(box, &open.caption);
  open.record = record;
  std::lock_guard<std::mutex> guard(lock_);
  PruneLocked();
  boxes_.push_back(std::move(open));
  return ERROR_SUCCESS;
}

std::vector<OpenMessageBox> MessageBoxRecords::List() {
  std::lock_guard<std::mutex> guard(lock_);
  PruneLocked();
  return boxes_;
}

std::string MessageBoxRecords::Press(HWND box, INT id) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    PruneLocked();
    auto open = std::find_if(boxes_.begin(), boxes_.end(), [&](const OpenMessageBox& b) { return b.box == box; });
    if (open == boxes_.end()) return "no such message box is open";
    const INT* first = open->record.buttons;
    const INT* end = first + open->record.buttonCount;
    if (std::find(first, end, id) == end) return "the message box has no button " + std::to_string(id);
  }
  if (WindowStation::OfComputer().PostToWindow(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0) != ERROR_SUCCESS)
    return "the message box's window took no message";
  return {};
}

}  // namespace platform::win32::user32
