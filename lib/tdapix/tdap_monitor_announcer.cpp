#include "tdap_monitor_announcer.h"

#include <new>

#include "tdap_display_descriptor.h"
#include "tdap_remote_display_message.h"

namespace tdap {
namespace {

// The peer's bus driver gets a moment between taking a display back and a new announcement.
constexpr DWORD kDetachPauseMs = 10;

}  // namespace

void TdMonitorAnnouncer::Refresh(ITandorSocket* control, bool active, const std::vector<TdActivePath>& paths) {
  FillMonitorTable(paths, m_fresh);
  for (ULONG k = 0; k < kMonitorSlots; ++k) {
    TdMonitorRecord& kept = m_records[k];
    const MonitorChange change = CompareMonitor(kept, m_fresh[k]);
    CopyMonitorRecord(kept, m_fresh[k]);
    if (!kept.present) {
      TakeBack(control, k);
      ReleaseViewer(k);
      continue;
    }
    if (change == MonitorChange::kMoved && m_viewers[k] != nullptr) {
      m_viewers[k]->SetOrigin(kept.x, kept.y);
      continue;
    }
    if (change != MonitorChange::kChanged && m_viewers[k] != nullptr) continue;
    TakeBack(control, k);
    ReleaseViewer(k);
    CreateViewer(k);
  }
  for (ULONG k = 0; k < kMonitorSlots; ++k) {
    TdMonitorRecord& record = m_records[k];
    if (!record.present || m_viewers[k] == nullptr || record.announced) continue;
    if (SUCCEEDED(SendAttach(control, active, record))) {
      record.announced = true;
    } else {
      ReleaseViewer(k);  // made again at the next refresh
    }
  }
}

void TdMonitorAnnouncer::ReleaseAll() {
  for (ULONG k = 0; k < kMonitorSlots; ++k) {
    ReleaseViewer(k);
    m_records[k].present = false;
    m_records[k].announced = false;
  }
}

ITandorVirtualDisplay* TdMonitorAnnouncer::GetViewer(ULONG displayId) {
  if (displayId >= kMonitorSlots || m_viewers[displayId] == nullptr) return nullptr;
  m_viewers[displayId]->AddRef();
  return m_viewers[displayId];
}

std::vector<TDBUS_DISPLAY_MODE> TdMonitorAnnouncer::ViewerModes(ULONG displayId) const {
  if (displayId >= kMonitorSlots || m_viewers[displayId] == nullptr || m_records[displayId].descriptor.empty()) return {};
  return DescriptorModes(m_records[displayId].descriptor.data());
}

HRESULT TdMonitorAnnouncer::CreateViewer(ULONG k) {
  TdMonitorRecord& record = m_records[k];
  if (m_viewers[k] != nullptr) return S_OK;
  try {
    record.descriptor = BuildMonitorDescriptor(k, record, EnumerateDescriptorModes(record.deviceName));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  const std::vector<TDBUS_DISPLAY_MODE> modes = DescriptorModes(record.descriptor.data());
  const TdViewerPlacement placement{record.mode, record.x, record.y};
  return CreateTandorVirtualDisplay(&m_viewers[k], nullptr, m_notifyWindow, static_cast<ULONG>(record.gdiDisplayNumber),
                                    record.deviceName, &placement, modes.data(), static_cast<ULONG>(modes.size()));
}

void TdMonitorAnnouncer::ReleaseViewer(ULONG k) {
  if (m_viewers[k] == nullptr) return;
  m_viewers[k]->Release();
  m_viewers[k] = nullptr;
}

void TdMonitorAnnouncer::TakeBack(ITandorSocket* control, ULONG k) {
  if (!m_records[k].announced) return;
  SendDetach(control, k);
  m_records[k].announced = false;
  Sleep(kDetachPauseMs);
}

HRESULT TdMonitorAnnouncer::SendAttach(ITandorSocket* control, bool active, const TdMonitorRecord& record) {
  if (control == nullptr || !active) return E_FAIL;
  const TdstMessage message = MakeRemoteDisplayAttach(MonitorAttachPayload(record));
  const ULONG size = static_cast<ULONG>(record.descriptor.size());
  const ULONG sent = control->Send(&message, sizeof(message), record.descriptor.data(), size, FALSE);
  return sent == sizeof(message) + size ? S_OK : E_FAIL;
}

HRESULT TdMonitorAnnouncer::SendDetach(ITandorSocket* control, ULONG displayId) {
  if (control == nullptr) return E_FAIL;
  const TdstMessage message = MakeRemoteDisplayDetach(displayId);
  return control->Send(&message, sizeof(message), nullptr, 0, FALSE) == sizeof(message) ? S_OK : E_FAIL;
}

}  // namespace tdap
