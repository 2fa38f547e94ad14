#include "drivers/tditdrv/tests/engine_test_clients.h"

#include <cstdio>

namespace tdit_test {

constexpr int kRequests = 1024;

InjectClient::InjectClient(PTDIT_LINK_ENGINE engine, bool resubmit)
    : engine_(engine), resubmit_(resubmit), requests_(kRequests) {
  TDIT_CLIENT_CALLBACKS callbacks{nullptr, Deliver, nullptr, Reset};
  TditRegisterClient(TditEngineChannel(engine, TDIT_INJECT_CHANNEL), this, &callbacks);
}

InjectClient::~InjectClient() { TditUnregisterClient(TditEngineChannel(engine_, TDIT_INJECT_CHANNEL)); }

NTSTATUS InjectClient::Submit(int request) {
  TDIT_READ_DESCRIPTOR read{0, sizeof(TDIT_READ_DESCRIPTOR), &requests_[request % kRequests]};
  return TditSubmitRead(engine_, &read);
}

int InjectClient::SubmitReads(int count) {
  int taken = 0;
  for (int i = 0; i < count; ++i) {
    int request;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      request = next_++;
    }
    if (NT_SUCCESS(Submit(request))) ++taken;
  }
  return taken;
}

NTSTATUS InjectClient::Cancel(int request) {
  TDIT_READ_DESCRIPTOR read{0, sizeof(TDIT_READ_DESCRIPTOR), &requests_[request % kRequests]};
  return TditCancelRead(engine_, &read);
}

void InjectClient::StopResubmitting() {
  std::lock_guard<std::mutex> lock(mutex_);
  resubmit_ = false;
}

void InjectClient::RefuseOnce(int request) {
  std::lock_guard<std::mutex> lock(mutex_);
  refused_ = request;
}

bool InjectClient::WaitFor(const std::function<bool(const InjectClient&)>& condition, std::chrono::seconds deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, deadline, [&] { return condition(*this); });
}

NTSTATUS InjectClient::Deliver(PTDIT_CHANNEL, PVOID context, PTDIT_DELIVERY_DESCRIPTOR descriptor) {
  auto self = static_cast<InjectClient*>(context);
  int request = static_cast<int>(static_cast<int*>(descriptor->Request) - self->requests_.data());
  bool resubmit;
  {
    std::lock_guard<std::mutex> lock(self->mutex_);
    if (request == self->refused_) {
      self->refused_ = -1;
      return STATUS_CANCELLED;
    }
    if (descriptor->Entry == nullptr) {
      ++self->resetDeliveries;
    } else {
      PTDIT_ENTRY entry = descriptor->Entry;
      self->entries.push_back({entry->Type, std::vector<UCHAR>(entry->Payload, entry->Payload + entry->Length)});
      self->deliveredTo.push_back(request);
    }
    resubmit = self->resubmit_ && descriptor->Entry != nullptr;
  }
  self->changed_.notify_all();
  if (resubmit) self->SubmitReads(1);
  return STATUS_SUCCESS;
}

NTSTATUS InjectClient::Reset(PTDIT_CHANNEL, PVOID context) {
  auto self = static_cast<InjectClient*>(context);
  {
    std::lock_guard<std::mutex> lock(self->mutex_);
    ++self->resets;
  }
  self->changed_.notify_all();
  return STATUS_SUCCESS;
}

CaptureClient::CaptureClient(PTDIT_LINK_ENGINE engine) : engine_(engine) {
  TDIT_CLIENT_CALLBACKS callbacks{Notify, nullptr, nullptr, nullptr};
  TditRegisterClient(TditEngineChannel(engine, TDIT_CAPTURE_CHANNEL), this, &callbacks);
}

CaptureClient::~CaptureClient() { TditUnregisterClient(TditEngineChannel(engine_, TDIT_CAPTURE_CHANNEL)); }

NTSTATUS CaptureClient::Notify(PTDIT_CHANNEL, PVOID context, ULONG type, ULONG, PVOID data, ULONG size) {
  auto self = static_cast<CaptureClient*>(context);
  std::lock_guard<std::mutex> lock(self->mutex_);
  if (type == TDIT_NOTIFY_LED_FLAGS) {
    auto bytes = static_cast<UCHAR*>(data);
    self->ledFlags.emplace_back(bytes, bytes + size);
  }
  return STATUS_SUCCESS;
}

std::string Describe(const DeliveredEntry& entry) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x:", entry.type);
  std::string described = text;
  for (size_t i = 0; i < entry.payload.size(); ++i) {
    std::snprintf(text, sizeof text, i == 0 ? "%02x" : " %02x", entry.payload[i]);
    described += text;
  }
  return described;
}

}  // namespace tdit_test
