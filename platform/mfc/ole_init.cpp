#include "ole_init.h"

#include <memory>

#include "../base/winerror.h"
#include "../win32/kernel32/thread_identity.h"
#include "../win32/ole32/ole_initialize.h"

IMPLEMENT_DYNAMIC(COleMessageFilter, CCmdTarget)

namespace {

struct OleState {
  std::unique_ptr<COleMessageFilter> programFilter;
  bool initialised = false;
};

OleState& TheOleState() {
  static OleState state;
  return state;
}

}  // namespace

COleMessageFilter::~COleMessageFilter() { Revoke(); }

BOOL COleMessageFilter::Register() {
  if (registeredThread_ != 0) return FALSE;
  registeredThread_ = GetCurrentThreadId();
  return TRUE;
}

void COleMessageFilter::Revoke() { registeredThread_ = 0; }

BOOL AfxOleInit() {
  OleState& state = TheOleState();
  if (state.initialised) return TRUE;
  if (FAILED(OleInitialize(nullptr))) return FALSE;
  state.initialised = true;
  state.programFilter = std::make_unique<COleMessageFilter>();
  state.programFilter->Register();
  return TRUE;
}

COleMessageFilter* AfxOleGetMessageFilter() { return TheOleState().programFilter.get(); }

void AfxOleTerm() {
  OleState& state = TheOleState();
  if (!state.initialised) return;
  state.programFilter.reset();
  state.initialised = false;
  OleUninitialize();
}
