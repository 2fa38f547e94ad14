// The platform's own view of apartments beside apartments.h: what the rest of ole32 (marshalling,
// activation, the system classes) and tests use, and no Windows program sees.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "apartments.h"
#include "../user32/user32_types.h"

namespace platform::win32::com {

class Apartment {
 public:
  // The calling thread's apartment: the one it entered, or else the multithreaded apartment when
  // that exists (its implicit members), or null.
  static std::shared_ptr<Apartment> Current();

  Apartment(bool singleThreaded, DWORD ownerThreadId);
  ~Apartment();
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;

  bool IsSingleThreaded() const { return singleThreaded_; }
  // The thread of a single-threaded apartment; 0 for the multithreaded one.
  DWORD OwnerThreadId() const { return ownerThreadId_; }
  bool Alive() const { return alive_; }
  // True when the calling thread may call this apartment's objects directly.
  bool IsCallerInside() const;

  // Runs `call` inside the apartment and returns its result: at once when the caller may call in
  // directly, otherwise as a message to the owner thread, waiting until that thread's message
  // loop has run it. RPC_E_DISCONNECTED when the apartment has ended (or ends before serving it).
  // `requireCallerApartment`: CO_E_NOTINITIALIZED for a caller outside every apartment, as a
  // proxy answers; releases pass false.
  HRESULT Run(const std::function<HRESULT()>& call, bool requireCallerApartment = true);

  // Holds one reference (taken over from the caller) on behalf of another apartment, until Drop
  // or the apartment's end. Returns its key.
  uint64_t Keep(IUnknown* object);
  // The held object, or null when dropped or released by the apartment's end.
  IUnknown* Kept(uint64_t key) const;
  // Gives the held reference back to the caller without releasing it (null when gone).
  IUnknown* Take(uint64_t key);
  // Releases the held reference; call from inside the apartment.
  void Drop(uint64_t key);

  // The apartment's end, on its owner thread (any member's for the multithreaded one): what it
  // holds is released and calls are refused from now on.
  void End();
  // The end of a thread that never left its apartment: calls are refused from now on and what
  // the apartment holds is leaked, as on Windows.
  void Abandon();

  HWND CallWindow() const { return window_; }
  bool MakeCallWindow();

 private:
  const bool singleThreaded_;
  const DWORD ownerThreadId_;
  std::atomic<bool> alive_{true};
  HWND window_ = nullptr;
  mutable std::mutex mutex_;
  std::map<uint64_t, IUnknown*> kept_;
  uint64_t nextKey_ = 1;
};

// How many apartments of the process are alive (tests check that each test leaves none).
size_t LiveApartmentCount();

}  // namespace platform::win32::com
