// CCmdTarget and message maps: the tables through which the class library routes window
// messages, commands and notifications to a class's member functions.
//
// A class declares its map with DECLARE_MESSAGE_MAP() and defines it between
// BEGIN_MESSAGE_MAP(theClass, baseClass) and END_MESSAGE_MAP() with the ON_ entries
// (message_map_entries.h has the window-message ones). Lookups walk the class's own entries first,
// then its base's map, and so on, so a derived class's entry wins; the first entry that matches
// decides (an _EX handler that answers FALSE leaves the message unhandled, for the next in line).
// Handlers are named as &theClass::member. Codes of commands and notifications are kept as their
// low 16 bits, as they travel in WM_COMMAND's wParam and OnCmdMsg's code.
//
// Each entry carries its handler as a small call stub (`pfn`) that unpacks the message's
// parameters into the handler's own signature: the entry macros make it, so a handler with the
// wrong signature does not compile. `nSig` holds, for a registered message, the address of the
// variable with its number (looked up when the message arrives, after RegisterWindowMessageW).
#pragma once

#include "../base/windows_types.h"
#include "../win32/user32/notify_message.h"
#include "../win32/user32/user32_types.h"
#include "object.h"

// Marks a message handler in a class declaration, as the library's programs write it.
#define afx_msg

class CCmdTarget;
class CCmdUI;
struct AFX_MSGMAP_ENTRY;

// The message's particulars as a stub sees them. For a command `message` is the id and
// `wParam` the notification code; `extra` is the NMHDR of a notification or the CCmdUI of an
// update.
struct AFX_DISPATCH {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  void* extra;
  LRESULT* result;
};

// Calls the handler; FALSE when the handler declined (the _EX entries), so the search goes on.
typedef BOOL (*AFX_PMSG)(CCmdTarget* target, const AFX_DISPATCH& call);

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;  // the window message, WM_COMMAND / WM_NOTIFY (+ WM_REFLECT_BASE when reflected)
  UINT nCode;     // the notification code of a command or notification
  UINT nID;       // the first control or command id
  UINT nLastID;   // the last, for a range
  UINT_PTR nSig;  // a registered message: the address of its UINT
  AFX_PMSG pfn;   // null ends the table
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

// The message number a registered message's entry carries; its own number is read through nSig.
constexpr UINT AFX_REGISTERED_MESSAGE = 0xC000;
// Messages and notifications reflected back to the control that sent them carry this offset.
constexpr UINT WM_REFLECT_BASE = 0xBC00;
// The code a command's entry carries for ON_UPDATE_COMMAND_UI.
constexpr UINT CN_UPDATE_COMMAND_UI = 0xFFFF;
constexpr UINT CN_COMMAND = 0;

// An update of a command's user interface (a menu item): the handler enables, checks or renames.
class CCmdUI {
 public:
  UINT m_nID = 0;
  UINT m_nIndex = 0;
  HMENU m_pMenu = nullptr;  // the menu being updated, or null
  BOOL m_bEnableChanged = FALSE;
  BOOL m_bContinueRouting = FALSE;

  virtual ~CCmdUI() = default;
  virtual void Enable(BOOL on = TRUE);
  virtual void SetCheck(int check = 1);
  virtual void SetRadio(BOOL on = TRUE);
  virtual void SetText(LPCWSTR text);
  void ContinueRouting() { m_bContinueRouting = TRUE; }
  // Offers the update to `target`'s message map; TRUE when a handler took it.
  BOOL DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler);
};

class CCmdTarget : public CObject {
  DECLARE_DYNAMIC(CCmdTarget)

 public:
  // Finds and calls the handler for command `id` with notification code `code` (the low word;
  // the high word is WM_NOTIFY, WM_COMMAND + WM_REFLECT_BASE or WM_NOTIFY + WM_REFLECT_BASE for
  // those routes). `extra` is the NMHDR or the CCmdUI. TRUE when a handler took it.
  virtual BOOL OnCmdMsg(UINT id, int code, void* extra, LRESULT* result);

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
  // The first entry of the maps from this class down to CCmdTarget for the message (with its
  // code and id for commands and notifications), or null.
  const AFX_MSGMAP_ENTRY* FindEntry(UINT message, UINT code, UINT id) const;
  // Calls that entry's handler: FALSE when there is none or it declined.
  BOOL DispatchToMap(UINT message, UINT code, UINT id, const AFX_DISPATCH& call);

  friend class CCmdUI;
};

#define DECLARE_MESSAGE_MAP()                      \
 protected:                                        \
  static const AFX_MSGMAP* GetThisMessageMap();    \
  const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                         \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }    \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                    \
    typedef theClass ThisClass;                                                        \
    typedef baseClass TheBaseClass;                                                    \
    (void)sizeof(ThisClass*);                                                          \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                       \
  {0, 0, 0, 0, 0, nullptr}                                                      \
  };                                                                            \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                           \
  }

// A stub's body: `target` is the map's own class, `call` the message.
#define TD_MSG_STUB(body) \
  [](CCmdTarget* target_, const AFX_DISPATCH& call) -> BOOL { \
    ThisClass* self = static_cast<ThisClass*>(target_);        \
    (void)self;                                                \
    (void)call;                                                \
    body                                                       \
  }

// ---- commands and notifications ----

#define ON_COMMAND(id, memberFxn) \
  {WM_COMMAND, CN_COMMAND, static_cast<UINT>(id), static_cast<UINT>(id), 0, TD_MSG_STUB((self->*(memberFxn))(); return TRUE;)},
#define ON_COMMAND_EX(id, memberFxn)                                                  \
  {WM_COMMAND, CN_COMMAND, static_cast<UINT>(id), static_cast<UINT>(id), 0,           \
   TD_MSG_STUB(return (self->*(memberFxn))(call.message) ? TRUE : FALSE;)},
#define ON_COMMAND_RANGE(id, idLast, memberFxn)                                       \
  {WM_COMMAND, CN_COMMAND, static_cast<UINT>(id), static_cast<UINT>(idLast), 0,       \
   TD_MSG_STUB((self->*(memberFxn))(call.message); return TRUE;)},
#define ON_UPDATE_COMMAND_UI(id, memberFxn)                                           \
  {WM_COMMAND, CN_UPDATE_COMMAND_UI, static_cast<UINT>(id), static_cast<UINT>(id), 0, \
   TD_MSG_STUB((self->*(memberFxn))(static_cast<CCmdUI*>(call.extra)); return TRUE;)},
#define ON_CONTROL(code, id, memberFxn)                                                    \
  {WM_COMMAND, static_cast<WORD>(code), static_cast<UINT>(id), static_cast<UINT>(id), 0, \
   TD_MSG_STUB((self->*(memberFxn))(); return TRUE;)},
#define ON_CONTROL_RANGE(code, id, idLast, memberFxn)                                          \
  {WM_COMMAND, static_cast<WORD>(code), static_cast<UINT>(id), static_cast<UINT>(idLast), 0, \
   TD_MSG_STUB((self->*(memberFxn))(call.message); return TRUE;)},
#define ON_NOTIFY(code, id, memberFxn)                                                   \
  {WM_NOTIFY, static_cast<WORD>(code), static_cast<UINT>(id), static_cast<UINT>(id), 0, \
   TD_MSG_STUB((self->*(memberFxn))(static_cast<NMHDR*>(call.extra), call.result); return TRUE;)},
#define ON_NOTIFY_EX(code, id, memberFxn)                                                \
  {WM_NOTIFY, static_cast<WORD>(code), static_cast<UINT>(id), static_cast<UINT>(id), 0, \
   TD_MSG_STUB(return (self->*(memberFxn))(call.message, static_cast<NMHDR*>(call.extra), call.result) ? TRUE : FALSE;)},
#define ON_NOTIFY_RANGE(code, id, idLast, memberFxn)                                         \
  {WM_NOTIFY, static_cast<WORD>(code), static_cast<UINT>(id), static_cast<UINT>(idLast), 0, \
   TD_MSG_STUB((self->*(memberFxn))(call.message, static_cast<NMHDR*>(call.extra), call.result); return TRUE;)},

// Reflected to the control's own class: the control handles what its parent was told.
#define ON_CONTROL_REFLECT(code, memberFxn) \
  {WM_COMMAND + WM_REFLECT_BASE, static_cast<WORD>(code), 0, 0, 0, TD_MSG_STUB((self->*(memberFxn))(); return TRUE;)},
#define ON_CONTROL_REFLECT_EX(code, memberFxn)                     \
  {WM_COMMAND + WM_REFLECT_BASE, static_cast<WORD>(code), 0, 0, 0, \
   TD_MSG_STUB(return (self->*(memberFxn))() ? TRUE : FALSE;)},
#define ON_NOTIFY_REFLECT(code, memberFxn)                        \
  {WM_NOTIFY + WM_REFLECT_BASE, static_cast<WORD>(code), 0, 0, 0, \
   TD_MSG_STUB((self->*(memberFxn))(static_cast<NMHDR*>(call.extra), call.result); return TRUE;)},
#define ON_NOTIFY_REFLECT_EX(code, memberFxn)                     \
  {WM_NOTIFY + WM_REFLECT_BASE, static_cast<WORD>(code), 0, 0, 0, \
   TD_MSG_STUB(return (self->*(memberFxn))(static_cast<NMHDR*>(call.extra), call.result) ? TRUE : FALSE;)},

// ---- any message, by number or registered ----

#define ON_MESSAGE(message, memberFxn)                \
  {static_cast<UINT>(message), 0, 0, 0, 0,            \
   TD_MSG_STUB(*call.result = (self->*(memberFxn))(call.wParam, call.lParam); return TRUE;)},
#define ON_REGISTERED_MESSAGE(messageVariable, memberFxn)                           \
  {AFX_REGISTERED_MESSAGE, 0, 0, 0, reinterpret_cast<UINT_PTR>(&(messageVariable)), \
   TD_MSG_STUB(*call.result = (self->*(memberFxn))(call.wParam, call.lParam); return TRUE;)},
