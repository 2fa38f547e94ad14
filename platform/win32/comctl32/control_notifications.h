// What every common control sends its parent: the NM_ codes, custom draw, and the one way a
// control sends WM_NOTIFY (to its parent, or to the window a control was told to notify).
#pragma once

#include "../gdi32/gdi_objects.h"
#include "../user32/notify_message.h"
#include "../user32/user32_types.h"

// Codes shared by all common controls (NM_FIRST is 0).
constexpr UINT NM_FIRST = 0U;
constexpr UINT NM_OUTOFMEMORY = NM_FIRST - 1;
constexpr UINT NM_CLICK = NM_FIRST - 2;
constexpr UINT NM_DBLCLK = NM_FIRST - 3;
constexpr UINT NM_RETURN = NM_FIRST - 4;
constexpr UINT NM_RCLICK = NM_FIRST - 5;
constexpr UINT NM_RDBLCLK = NM_FIRST - 6;
constexpr UINT NM_SETFOCUS = NM_FIRST - 7;
constexpr UINT NM_KILLFOCUS = NM_FIRST - 8;
constexpr UINT NM_CUSTOMDRAW = NM_FIRST - 12;
constexpr UINT NM_HOVER = NM_FIRST - 13;
constexpr UINT NM_RELEASEDCAPTURE = NM_FIRST - 16;

// Custom draw: draw stages and the parent's answers.
constexpr DWORD CDDS_PREPAINT = 0x00000001;
constexpr DWORD CDDS_POSTPAINT = 0x00000002;
constexpr DWORD CDDS_PREERASE = 0x00000003;
constexpr DWORD CDDS_POSTERASE = 0x00000004;
constexpr DWORD CDDS_ITEM = 0x00010000;
constexpr DWORD CDDS_ITEMPREPAINT = CDDS_ITEM | CDDS_PREPAINT;
constexpr DWORD CDDS_ITEMPOSTPAINT = CDDS_ITEM | CDDS_POSTPAINT;
constexpr DWORD CDDS_ITEMPREERASE = CDDS_ITEM | CDDS_PREERASE;
constexpr DWORD CDDS_ITEMPOSTERASE = CDDS_ITEM | CDDS_POSTERASE;
constexpr DWORD CDDS_SUBITEM = 0x00020000;

constexpr LRESULT CDRF_DODEFAULT = 0x00000000;
constexpr LRESULT CDRF_NEWFONT = 0x00000002;
constexpr LRESULT CDRF_SKIPDEFAULT = 0x00000004;
constexpr LRESULT CDRF_DOERASE = 0x00000008;
constexpr LRESULT CDRF_SKIPPOSTPAINT = 0x00000100;
constexpr LRESULT CDRF_NOTIFYPOSTPAINT = 0x00000010;
constexpr LRESULT CDRF_NOTIFYITEMDRAW = 0x00000020;
constexpr LRESULT CDRF_NOTIFYSUBITEMDRAW = 0x00000020;
constexpr LRESULT CDRF_NOTIFYPOSTERASE = 0x00000040;

constexpr UINT CDIS_SELECTED = 0x0001;
constexpr UINT CDIS_GRAYED = 0x0002;
constexpr UINT CDIS_DISABLED = 0x0004;
constexpr UINT CDIS_CHECKED = 0x0008;
constexpr UINT CDIS_FOCUS = 0x0010;
constexpr UINT CDIS_DEFAULT = 0x0020;
constexpr UINT CDIS_HOT = 0x0040;
constexpr UINT CDIS_MARKED = 0x0080;
constexpr UINT CDIS_INDETERMINATE = 0x0100;

typedef struct tagNMCUSTOMDRAWINFO {
  NMHDR hdr;
  DWORD dwDrawStage;
  HDC hdc;
  RECT rc;
  DWORD_PTR dwItemSpec;
  UINT uItemState;
  LPARAM lItemlParam;
} NMCUSTOMDRAW, *LPNMCUSTOMDRAW;
#ifdef _WIN64
static_assert(offsetof(NMCUSTOMDRAW, hdc) == 32 && offsetof(NMCUSTOMDRAW, dwItemSpec) == 56 &&
              offsetof(NMCUSTOMDRAW, lItemlParam) == 72);
#else
static_assert(offsetof(NMCUSTOMDRAW, hdc) == 16 && offsetof(NMCUSTOMDRAW, dwItemSpec) == 36 &&
              offsetof(NMCUSTOMDRAW, lItemlParam) == 44);
#endif

typedef struct tagNMMOUSE {
  NMHDR hdr;
  DWORD_PTR dwItemSpec;
  DWORD_PTR dwItemData;
  POINT pt;
  LPARAM dwHitInfo;
} NMMOUSE, *LPNMMOUSE;
#ifdef _WIN64
static_assert(sizeof(NMMOUSE) == 56 && offsetof(NMMOUSE, pt) == 40);
#else
static_assert(sizeof(NMMOUSE) == 32 && offsetof(NMMOUSE, pt) == 20);
#endif

typedef struct tagNMKEY {
  NMHDR hdr;
  UINT nVKey;
  UINT uFlags;
} NMKEY, *LPNMKEY;
#ifdef _WIN64
static_assert(sizeof(NMKEY) == 32);
#else
static_assert(sizeof(NMKEY) == 20);
#endif

namespace platform::win32::comctl32 {

// Fills the header's hwndFrom, idFrom (the control's GWLP_ID) and code, sends WM_NOTIFY to the
// control's parent (none: answers 0) and returns the parent's answer.
LRESULT SendNotification(HWND control, UINT code, NMHDR* header);

}  // namespace platform::win32::comctl32
