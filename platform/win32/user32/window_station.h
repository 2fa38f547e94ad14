// The window station of a computer: every window, every thread's message queue, the class and
// message atoms, and the delivery of posted, sent and broadcast messages between threads of all
// the computer's programs. It lives in the kernel's process; user32 in each process reaches it
// through the station's system calls (window_station_calls.h), which run here for the calling
// program's thread (the kernel thread that serves it carries its thread and process ids).
//
// The station never runs a window procedure: a sent message waits in its receiver thread's queue
// until that thread takes it (retrieving messages, or waiting for a send of its own), runs the
// procedure in its own process and answers it.
//
// One lock guards all of it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "atom_table.h"
#include "compositor.h"
#include "hook_calls.h"
#include "hook_table.h"
#include "input_calls.h"
#include "input_queue.h"
#include "system_metrics.h"
#include "thread_queue.h"
#include "update_region.h"
#include "user32_types.h"
#include "window_records.h"
#include "window_station_calls.h"
#include "window_surface_calls.h"

namespace platform::win32::user32 {

// A registered window class. Classes belong to the process that registered them.
struct WindowClass {
  ATOM atom = 0;
  std::u16string name;
  DWORD processId = 0;
  HINSTANCE instance = nullptr;
  UINT style = 0;
  WNDPROC proc = nullptr;
  HBRUSH background = nullptr;
  HCURSOR cursor = nullptr;
  INT classExtra = 0;
  INT windowExtra = 0;
  size_t windows = 0;
};

struct Window {
  HWND hwnd = nullptr;
  DWORD processId = 0;
  std::shared_ptr<ThreadQueue> queue;
  std::shared_ptr<WindowClass> windowClass;
  std::u16string text;
  DWORD style = 0;
  DWORD exStyle = 0;
  LONG_PTR id = 0;
  LONG_PTR userData = 0;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  HWND parent = nullptr;  // child windows only
  HWND owner = nullptr;   // top-level windows only
  bool messageOnly = false;
  bool destroying = false;
  // Geometry in the parent's client coordinates (screen coordinates for a top-level window).
  RECT window{};
  RECT client{};
  RECT normal{};
  POINT minPosition{-1, -1};
  POINT maxPosition{-1, -1};
  ULONG showState = SW_SHOWNORMAL;
  ULONG placeFlags = UserPlaceSizeMovePending;
  // Child windows in z-order, the topmost first.
  std::vector<HWND> children;
  // SetPropW's properties: names as given ("#<n>" for an atom), matched without regard to case.
  std::vector<std::pair<std::u16string, HANDLE>> props;
  std::vector<BYTE> extra;
  // Messages the window lets in from programs of lower integrity (ChangeWindowMessageFilterEx).
  std::set<UINT> allowedFromBelow;
  // What the window owes in painting (window_station_paint.cpp).
  UpdateRegion paint;
  // A top-level window's surface, made at its program's first request and remade at the window's
  // size when that changed, and how it blends when layered (window_station_surfaces.cpp).
  std::shared_ptr<SharedSurface> surface;
  ULONGLONG surfaceGeneration = 0;
  USER_LAYERED layered{};

  bool TopLevel() const { return parent == nullptr && !messageOnly; }
};

// Where FindWindow-style searches look.
enum class WindowScope { TopLevel, MessageOnly, ChildrenOf };

// A send as the station takes it: the data is the station's own copy of the sender's bytes.
struct SendRequest {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  bool block = false;
  bool abortIfHung = false;
  ULONGLONG timeoutMs = 0;
  std::vector<BYTE> data;
  ULONG dataKind = UserDataNone;
};

class WindowStation {
 public:
  // A send that waits without limit.
  static constexpr ULONGLONG kNoTimeout = ~0ull;

  static WindowStation& OfComputer();

  // ---- atoms and classes ----
  UINT RegisterMessage(std::u16string_view name);
  // The name of a string atom (a registered message or clipboard format, a class); empty for none.
  std::u16string AtomName(ATOM atom);
  // Sets `error` and returns 0 on failure.
  ATOM RegisterClass(const USER_CLASS_RECORD& record, DWORD* error);
  bool UnregisterClass(const USER_CLASS_NAME& name, HINSTANCE instance, DWORD* error);

  // ---- windows ----
  // Enters a new window of the calling thread and hands out its handle. Handles are never reused.
  DWORD CreateWindow(const USER_WINDOW_CREATE& create, HWND* hwnd);
  DWORD BeginDestroy(HWND hwnd, bool* already);
  // Takes a window out of the station: it is no longer valid, its timers and posted messages go.
  void RemoveWindow(HWND hwnd);
  bool IsWindow(HWND hwnd);
  DWORD Query(HWND hwnd, USER_WINDOW_INFO* info);
  DWORD GetLong(HWND hwnd, INT index, LONG_PTR* value);
  DWORD SetLong(HWND hwnd, INT index, LONG_PTR value, LONG_PTR* previous);
  DWORD GetText(HWND hwnd, std::u16string* text);
  // The windows' published records (window_records.h), for the programs to map; null when the
  // table could not be made.
  const WindowRecords* Records() const { return records_.get(); }
  DWORD SetText(HWND hwnd, std::u16string text);
  std::vector<HWND> List(ULONG list, HWND hwnd);
  // Newest first. `className` (null or not present) and `title` (null) match every window.
  HWND FindWindow(WindowScope scope, HWND parent, HWND after, const USER_CLASS_NAME* className, LPCWSTR title);

  // ---- queues and delivery ----
  // ERROR_SUCCESS or the error of a dead window / unknown thread.
  DWORD PostToWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  DWORD PostToThread(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
  void PostToTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam);
  // Sends to every top-level window without waiting for any answer (as SendNotifyMessage does to
  // another thread's window): each window's thread takes it as a sent message.
  void NotifyTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam);
  void PostQuit(INT exitCode);

  // Sends to one window and waits for its answer; meanwhile the caller is handed the messages
  // sent to it to serve, unless `block` (see USER_SEND_OUTCOME). `abortIfHung` fails at once
  // against a hung thread.
  USER_SEND_REPLY Send(SendRequest request);
  USER_SEND_REPLY WaitSentAnswer(ULONGLONG token);

  // Hands out a sent message to serve first, then the next message the filter accepts: posted
  // messages in order, then a quit request, then a due timer. Waits for one when `wait`.
  // `kinds` (QS_ bits, 0 for all) limits what it looks at beyond the sent messages: posted
  // messages and the quit request (QS_POSTMESSAGE, QS_HOTKEY), input (QS_INPUT), painting
  // (QS_PAINT), timers and hover (QS_TIMER).
  USER_RETRIEVED Retrieve(const MessageFilter& filter, bool remove, bool wait, UINT kinds = 0);
  // The calling thread's wait on its queue beside kernel objects (MsgWaitForMultipleObjectsEx).
  // With `event` (a referenced kernel event object, which the queue then keeps) the event is
  // attached to the queue and set on every change until detached; with null the attached one is
  // detached. Either way it tells whether the queue holds something of `kinds` now and when the
  // next timer is due.
  USER_WAKE_STATE WatchQueue(void* event, UINT kinds);
  DWORD TakeSentData(ULONGLONG id, void* buffer, size_t size);
  DWORD AnswerSent(ULONGLONG id, bool delivered, LRESULT result);

  // ---- timers of the calling thread ----
  UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT periodMs, TIMERPROC proc, DWORD* error);
  bool KillTimer(HWND hwnd, UINT_PTR id);
  // True when the calling thread has a timer (hwnd, id) whose procedure is `proc`.
  bool IsTimerProcedure(HWND hwnd, UINT_PTR id, TIMERPROC proc);

  // The thread that owned `queue` ended: its windows go, its messages are dropped, and senders
  // waiting on it fail.
  void ThreadEnded(const std::shared_ptr<ThreadQueue>& queue);
  // A program process has ended: its windows, classes, queues and timers go.
  void ProcessEnded(DWORD processId);

  // ---- the message filter of integrity levels ----
  // A message from a program of lower integrity than the receiver's is dropped unless the
  // receiver lets it in: the receiving process for all its windows (ChangeWindowMessageFilter,
  // `hwnd` null: MSGFLT_ADD 1, MSGFLT_REMOVE 2) or one window of the caller's
  // (ChangeWindowMessageFilterEx: MSGFLT_RESET 0, MSGFLT_ALLOW 1, MSGFLT_DISALLOW 2).
  DWORD ChangeMessageFilter(HWND hwnd, UINT message, ULONG action);

  // ---- the window manager's records ----
  DWORD GetPlace(HWND hwnd, USER_WINDOW_PLACE* place);
  DWORD SetPlace(HWND hwnd, const USER_WINDOW_PLACE_CHANGE& change);
  // The calling thread's active or focus window, or the computer's foreground window.
  DWORD Activation(ULONG kind, bool set, HWND hwnd, HWND* previous);
  DWORD SetParent(HWND hwnd, HWND parent, HWND* previous);
  DWORD Prop(ULONG operation, HWND hwnd, const USER_CLASS_NAME& name, HANDLE value, HANDLE* result);
  DWORD ListProps(HWND hwnd, std::vector<USER_PROP_ENTRY>* props);
  // The primary monitor's size, 1920x1080 unless set. SetScreenSize makes the layout one monitor
  // of that size; the display model (display_model.h) sets the whole layout.
  void SetScreenSize(LONG width, LONG height);
  SIZE ScreenSize();
  void SetScreenLayout(const ScreenLayout& layout);
  ScreenLayout Layout();
  // A monitor `gone` left the desktop: the top-level windows that met it and meet none of
  // `monitors` now move onto `primary`, keeping their place relative to the monitor's corner as
  // far as they fit.
  void BringWindowsBack(RECT gone, const std::vector<RECT>& monitors, RECT primary);

  // ---- painting (window_station_paint.cpp) ----
  // NtUserRedrawWindow: `area` null is the whole client area.
  DWORD Redraw(HWND hwnd, const gdi32::RectRegion* area, ULONG flags);
  // NtUserTakePaint: `update` gets the update region, `state` the USER_PAINT_STATE bits.
  DWORD TakePaint(HWND hwnd, ULONG take, gdi32::RectRegion* update, ULONG* state);
  DWORD VisibleRegion(HWND hwnd, bool windowOrigin, gdi32::RectRegion* visible);
  // ---- input (window_station_input.cpp; input_queue.h has the rules) ----
  // Takes events into the system input queue and routes them; the sequence number of the last
  // (0 when none was taken). `processId` is the sending program's (0: the kernel's own input).
  ULONGLONG InjectInput(const INPUT* inputs, size_t count, DWORD processId);
  // Waits until the event `sequence` and all before it are finished; false at the deadline.
  bool WaitInputFinished(ULONGLONG sequence, ULONGLONG realTimeoutMs);
  ULONGLONG InputFinishedCount();
  // ---- raw input (window_station_raw_input.cpp) ----
  // A thread's registrations of raw input by usage (RegisterRawInputDevices).
  DWORD RegisterRawInput(const RAWINPUTDEVICE* devices, ULONG count);
  // A record the raw input thread read from `device` (its interface): a WM_INPUT for each thread
  // registered for its usage, to its target window (or focus window), while its thread has the
  // foreground or with RIDEV_INPUTSINK.
  void DeliverRawInput(const std::u16string& device, ULONG type, const void* record, ULONG size);
  DWORD RawInputData(HRAWINPUT handle, USER_RAW_INPUT* out);
  DWORD KeyState(ULONG kind, BYTE vk, SHORT* state);
  DWORD KeyboardState(bool set, BYTE* keys);
  DWORD Cursor(ULONG operation, const USER_CURSOR_ARGS& in, USER_CURSOR_ARGS* out);
  DWORD Capture(bool set, HWND hwnd, HWND* previous);
  DWORD WindowFromPoint(const USER_POINT_QUERY& query, HWND* found);
  DWORD TrackMouse(const TRACKMOUSEEVENT& in, TRACKMOUSEEVENT* out);
  DWORD InputSetting(ULONG which, bool set, ULONG value, ULONG* current);
  DWORD Foreground(ULONG operation, HWND hwnd, DWORD value, ULONG* answer);
  DWORD AttachThreadInput(DWORD from, DWORD to, bool attach);
  std::vector<FlashRequest> FlashRequests();
  // ---- hooks and hot keys (window_station_hooks.cpp) ----
  DWORD Hook(ULONG operation, const USER_HOOK_ARGS& in, USER_HOOK_ARGS* out);
  DWORD HotKey(ULONG operation, HWND hwnd, INT id, UINT modifiers, UINT vk);
  // How long the station waits for a low-level hook's answer (platform milliseconds).
  void SetLowLevelHookTimeout(ULONGLONG ms);

  // ---- surfaces and composition (window_station_surfaces.cpp) ----
  // The surface `hwnd` draws on (its top-level window's) and where the window's origin lies in
  // it; `surface` gets the surface's memory. ERROR_INVALID_WINDOW_HANDLE for no window.
  DWORD WindowSurface(HWND hwnd, bool windowOrigin, USER_WINDOW_SURFACE* out, std::shared_ptr<SharedSurface>* surface);
  DWORD Layered(ULONG operation, HWND hwnd, const USER_LAYERED* in, USER_LAYERED* out);
  // What the screen shows now: the visible top-level windows' surfaces and the pointer.
  ScreenScene Scene();
  // What the part `area` of the virtual screen shows now.
  ScreenScene SceneOf(RECT area);
  // The screen composed now into the station's screen surface (what GetDC(NULL) draws on), whose
  // generation changes when the screen's size does; null when its memory cannot be had.
  std::shared_ptr<SharedSurface> ComposeScreen(ULONGLONG* generation);

 private:
  // ---- hooks and hot keys (window_station_hooks.cpp) ----
  // An input event the station offers to the low-level hooks before routing it.
  struct LowLevelOffer {
    QueuedInputEvent event;
    WPARAM message = 0;                 // what the hooks are told the event makes
    std::vector<BYTE> record;           // the KBDLLHOOKSTRUCT or MSLLHOOKSTRUCT
    std::vector<HHOOK> remaining;       // the hooks not asked yet, in order
    std::shared_ptr<SentMessage> call;  // the hook call out now
    std::shared_ptr<ThreadQueue> callQueue;
    ULONGLONG deadlineMs = 0;           // platform milliseconds
  };
  void OfferToLowLevelHooksLocked(const QueuedInputEvent& event);
  // Moves the offer on as far as it goes: true when the event is settled (swallowed or routed).
  bool SettleOfferLocked();
  bool AskNextLowLevelHookLocked();
  void RouteEventLocked(const QueuedInputEvent& event);
  // The deadline of the hook call out now (0: none), for the waits that move it on.
  ULONGLONG OfferDeadlineLocked() const;
  // A key press that is a hot key becomes WM_HOTKEY; true when it did.
  bool TakeHotKeyLocked(BYTE generic, bool repeat);
  void ForgetHooksOfThreadLocked(const ThreadQueue& queue);

 private:
  // ---- input ----
  void RouteInputLocked();
  void RouteMouseLocked(const QueuedInputEvent& event);
  // Where a mouse event leaves the pointer, and the message it makes first.
  POINT PointerAfterLocked(const MOUSEINPUT& mi);
  static WPARAM FirstMouseMessage(DWORD flags);
  void RouteKeyLocked(const QueuedInputEvent& event);
  void DeliverInputLocked(const std::shared_ptr<ThreadQueue>& queue, const USER_INPUT_MESSAGE& message);
  void RouteMouseMessageLocked(const QueuedInputEvent& event, UINT message, WPARAM high);
  void NoteMouseTrackingLocked(HWND under);
  std::vector<HWND> HitOrderLocked(POINT point, bool skipDisabledChildren);
  bool ContainsLocked(const Window& window, POINT point, bool clientArea);
  bool VisibleLocked(const Window& window);
  WPARAM MouseKeyStateLocked();
  bool TakeInputLocked(ThreadQueue& queue, const MessageFilter& filter, bool remove, USER_INPUT_MESSAGE* out);
  bool TakeDueHoverLocked(ThreadQueue& queue, const MessageFilter& filter, bool remove, ULONGLONG nowMs, MSG* out);
  void FinishInHandLocked(ThreadQueue& queue);
  void FinishThreadInputLocked(ThreadQueue& queue);
  void ForgetInputWindowLocked(HWND hwnd);

  WindowStation() = default;

  std::shared_ptr<ThreadQueue> CurrentQueue();
  Window* FindLocked(HWND hwnd);
  bool DeliveryAllowedLocked(DWORD senderProcess, const Window& receiver, UINT message);
  ATOM AtomOfLocked(const USER_CLASS_NAME& name);
  std::shared_ptr<WindowClass> FindClassLocked(const USER_CLASS_NAME& name, HINSTANCE instance, DWORD process);
  // The class a new window of `instance` is made of: the instance's own, else a global class.
  std::shared_ptr<WindowClass> FindClassForWindowLocked(const USER_CLASS_NAME& name, HINSTANCE instance, DWORD process);
  void RemoveWindowLocked(HWND hwnd);
  // Publishes what the window's record holds, after each change of it.
  void PublishLocked(const Window& window);
  DWORD SetLongLocked(Window& window, INT index, LONG_PTR value, LONG_PTR* previous);
  void CloseQueueLocked(const std::shared_ptr<ThreadQueue>& queue);
  std::vector<HWND> ChildrenOfLocked(HWND hwnd);
  bool IsWithin(HWND hwnd, HWND ancestor);
  bool FilterAcceptsWindow(const MessageFilter& filter, HWND hwnd);
  std::vector<HWND> TopLevelWindowsLocked();
  std::vector<HWND>& SiblingsLocked(const Window& window);
  POINT ClientOriginLocked(const Window& window);
  void PlaceInZOrderLocked(Window& window, HWND insertAfter, bool ownerZOrder);
  void LiftOwnedLocked(const Window& owner);
  void ForgetActivationLocked(HWND hwnd);
  USER_SEND_REPLY AwaitAnswerLocked(std::unique_lock<std::mutex>& lock, ThreadQueue& self, ULONGLONG token);
  static USER_SENT_MESSAGE RecordOf(const SentMessage& sent);
  // The QS_ kinds the queue holds now (a timer counts once it is due).
  UINT QueueKindsLocked(ThreadQueue& queue, ULONGLONG nowMs);
  UINT InputKindsLocked(const ThreadQueue& queue) const;
  static void WakeEveryQueue();
  // ---- painting (window_station_paint.cpp) ----
  // The WM_PAINT a retrieval hands out when nothing is posted: the first window of the thread, in
  // z-order with parents before their children, that owes painting and that the filter accepts.
  bool TakePaintMessageLocked(ThreadQueue& queue, const MessageFilter& filter, bool remove, MSG* out);
  // What a committed change of place, size or visibility leaves to repaint.
  struct PlaceBefore {
    RECT window{};
    RECT client{};
    bool visible = false;
  };
  static PlaceBefore PlaceBeforeOf(const Window& window);
  void RepaintAfterPlaceChangeLocked(Window& window, const PlaceBefore& before, UINT positionFlags);
  void RedrawLocked(Window& window, const gdi32::RectRegion* area, ULONG flags);
  void ForgetPaintLocked(Window& window);
  bool ShownLocked(const Window& window);
  bool FindWindowToPaintLocked(const std::vector<HWND>& windows, ThreadQueue& queue, const MessageFilter& filter,
                               Window** found);

  std::mutex lock_;
  AtomTable atoms_;
  std::vector<ATOM> registeredMessages_;
  std::vector<std::shared_ptr<WindowClass>> classes_;
  std::map<ULONG_PTR, std::shared_ptr<Window>> windows_;
  ULONG_PTR nextHandle_ = 0x20000;
  std::unique_ptr<WindowRecords> records_ = WindowRecords::Create();
  ULONGLONG nextSent_ = 1;
  std::map<DWORD, std::shared_ptr<ThreadQueue>> queues_;
  std::map<DWORD, std::set<UINT>> allowedFromBelow_;  // by receiving process
  // Top-level windows in z-order, the topmost first: WS_EX_TOPMOST windows above the others,
  // owned windows above their owner.
  std::vector<HWND> topLevel_;
  HWND foreground_ = nullptr;
  SIZE screen_{1920, 1080};  // the primary's size, as layout_ has it
  ScreenLayout layout_;
  SystemInput input_;
  // Surfaces' generations, never reused; the screen's own surface, composed under composeLock_.
  ULONGLONG nextSurfaceGeneration_ = 1;
  std::mutex composeLock_;
  std::shared_ptr<SharedSurface> screenSurface_;
  std::vector<BYTE> composing_;  // the frame being composed, before it goes into screenSurface_
  ULONGLONG screenGeneration_ = 0;
  HookTable hooks_;
  std::optional<LowLevelOffer> offer_;
  ULONGLONG lowLevelHookTimeoutMs_ = 1000;
  struct RawInputRegistration {
    RAWINPUTDEVICE device;
    std::weak_ptr<ThreadQueue> queue;
  };
  std::vector<RawInputRegistration> rawInputRegistrations_;
  std::map<ULONG_PTR, USER_RAW_INPUT> rawInputs_;  // the latest, by WM_INPUT handle
  ULONG_PTR nextRawInput_ = 1;
};

}  // namespace platform::win32::user32
