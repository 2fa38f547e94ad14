#include "session_error_text.h"

#include "debug_trace.h"

namespace {

struct NamedFailure {
  HRESULT result;
  const WCHAR* text;
  const char* trace;
};

constexpr NamedFailure kNamedFailures[] = {
    {E_POINTER, u"(E_POINTER)", "CVqftUIDlg::Create Session  fail 0x%x (E_POINTER)\n"},
    {E_ABORT, u"(E_ABORT)", "CVqftUIDlg::Create Session  fail 0x%x (E_ABORT)\n"},
    {E_UNEXPECTED, u"(E_UNEXPECTED)", "CVqftUIDlg::Create Session  fail 0x%x (E_UNEXPECTED)\n"},
    {E_ACCESSDENIED, u"(E_ACCESSDENIED)", "CVqftUIDlg::Create Session  fail 0x%x (E_ACCESSDENIED)\n"},
    {E_HANDLE, u"(E_HANDLE)", "CVqftUIDlg::Create Session  fail 0x%x (E_HANDLE)\n"},
    {E_OUTOFMEMORY, u"(E_OUTOFMEMORY)", "CVqftUIDlg::Create Session  fail 0x%x (E_OUTOFMEMORY)\n"},
    {E_INVALIDARG, u"(E_INVALIDARG)", "CVqftUIDlg::Create Session  fail 0x%x (E_INVALIDARG)\n"},
};

}  // namespace

CString CreateSessionErrorText(HRESULT result) {
  for (const NamedFailure& failure : kNamedFailures) {
    if (failure.result != result) continue;
    TraceDebug(failure.trace, static_cast<unsigned>(result));
    return CString(failure.text);
  }
  return CString(u"UnKnow");
}
