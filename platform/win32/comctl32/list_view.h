// The list view ("SysListView32"): items with sub-items in report (details) view under a header
// control, or as large icons in rows (icon view), drawn flat as version 6 draws them.
//
// LVS_SMALLICON and LVS_LIST are laid out as the icon view is. Not there: owner data
// (LVS_OWNERDATA), label editing, tooltips for LVS_EX_INFOTIP / LVS_EX_LABELTIP (the bits are
// kept), reordering columns by dragging the header (HDS_DRAGDROP is set, nothing moves), groups.
//
// Items keep a text per sub-item, an image, an lParam and the LVIS_ state bits; a text or image
// given as LPSTR_TEXTCALLBACKW / I_IMAGECALLBACK is asked from the parent with LVN_GETDISPINFOW
// when drawn or read. Only the rows (or icon cells) in view are drawn, each through the custom
// draw stages when the parent asks for them (NM_CUSTOMDRAW with NMLVCUSTOMDRAW: CDDS_PREPAINT,
// then CDDS_ITEMPREPAINT per row after CDRF_NOTIFYITEMDRAW, then CDDS_ITEMPREPAINT | CDDS_SUBITEM
// per cell after CDRF_NOTIFYSUBITEMDRAW; clrText / clrTextBk and a font the parent selected are
// used after CDRF_NEWFONT, CDRF_SKIPDEFAULT leaves the row or cell to the parent, post-paint
// stages follow CDRF_NOTIFYPOSTPAINT). A selected row shows COLOR_HIGHLIGHT while the list has
// the focus and COLOR_3DFACE without it (LVS_SHOWSELALWAYS; otherwise nothing).
//
// State changes go through LVN_ITEMCHANGING (a nonzero answer refuses) and LVN_ITEMCHANGED.
// The mouse: a press selects (Ctrl toggles, Shift extends from the selection mark), a release
// sends NM_CLICK, a move of more than SM_CXDRAG / SM_CYDRAG with the button held sends
// LVN_BEGINDRAG instead, a double click NM_DBLCLK, the right button NM_RCLICK (then
// WM_CONTEXTMENU to the parent unless NM_RCLICK answered nonzero). The header's item clicks become
// LVN_COLUMNCLICK (not with LVS_NOSORTHEADER); its notifications also reach the parent. Keys:
// LVN_KEYDOWN first, then the arrows, Home, End, Page Up / Down move the focus and the selection
// (Shift extends, Ctrl moves the focus alone, Ctrl+Space toggles), Ctrl+A selects all.
//
// Scrolling: the list keeps a vertical (and, in report view, horizontal) scroll bar of its own in
// its frame while the items need one (WS_VSCROLL / WS_HSCROLL set meanwhile); WM_VSCROLL and
// WM_HSCROLL with the SB_ codes, the wheel (three rows a notch) and clicks on the bars scroll it.
// Report view scrolls by whole rows. LVM_SORTITEMS / LVM_SORTITEMSEX sort stably, O(n log n)
// calls of the comparison; LVM_SORTITEMSEX passes the items' indexes as they were before the sort.
#pragma once

#include "control_notifications.h"
#include "header_control.h"
#include "image_list.h"

constexpr const WCHAR* WC_LISTVIEWW = u"SysListView32";

// Styles.
constexpr DWORD LVS_ICON = 0x0000;
constexpr DWORD LVS_REPORT = 0x0001;
constexpr DWORD LVS_SMALLICON = 0x0002;
constexpr DWORD LVS_LIST = 0x0003;
constexpr DWORD LVS_TYPEMASK = 0x0003;
constexpr DWORD LVS_SINGLESEL = 0x0004;
constexpr DWORD LVS_SHOWSELALWAYS = 0x0008;
constexpr DWORD LVS_SORTASCENDING = 0x0010;
constexpr DWORD LVS_SORTDESCENDING = 0x0020;
constexpr DWORD LVS_SHAREIMAGELISTS = 0x0040;
constexpr DWORD LVS_NOLABELWRAP = 0x0080;
constexpr DWORD LVS_AUTOARRANGE = 0x0100;
constexpr DWORD LVS_EDITLABELS = 0x0200;
constexpr DWORD LVS_OWNERDRAWFIXED = 0x0400;
constexpr DWORD LVS_ALIGNLEFT = 0x0800;
constexpr DWORD LVS_OWNERDATA = 0x1000;
constexpr DWORD LVS_NOSCROLL = 0x2000;
constexpr DWORD LVS_NOCOLUMNHEADER = 0x4000;
constexpr DWORD LVS_NOSORTHEADER = 0x8000;

// Extended styles (LVM_SETEXTENDEDLISTVIEWSTYLE).
constexpr DWORD LVS_EX_GRIDLINES = 0x00000001;
constexpr DWORD LVS_EX_SUBITEMIMAGES = 0x00000002;
constexpr DWORD LVS_EX_CHECKBOXES = 0x00000004;
constexpr DWORD LVS_EX_TRACKSELECT = 0x00000008;
constexpr DWORD LVS_EX_HEADERDRAGDROP = 0x00000010;
constexpr DWORD LVS_EX_FULLROWSELECT = 0x00000020;
constexpr DWORD LVS_EX_ONECLICKACTIVATE = 0x00000040;
constexpr DWORD LVS_EX_TWOCLICKACTIVATE = 0x00000080;
constexpr DWORD LVS_EX_INFOTIP = 0x00000400;
constexpr DWORD LVS_EX_LABELTIP = 0x00004000;
constexpr DWORD LVS_EX_DOUBLEBUFFER = 0x00010000;

// Messages.
constexpr UINT LVM_FIRST = 0x1000;
constexpr UINT LVM_GETBKCOLOR = LVM_FIRST + 0;
constexpr UINT LVM_SETBKCOLOR = LVM_FIRST + 1;
constexpr UINT LVM_GETIMAGELIST = LVM_FIRST + 2;
constexpr UINT LVM_SETIMAGELIST = LVM_FIRST + 3;
constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4;
constexpr UINT LVM_DELETEITEM = LVM_FIRST + 8;
constexpr UINT LVM_DELETEALLITEMS = LVM_FIRST + 9;
constexpr UINT LVM_GETNEXTITEM = LVM_FIRST + 12;
constexpr UINT LVM_GETITEMRECT = LVM_FIRST + 14;
constexpr UINT LVM_GETITEMPOSITION = LVM_FIRST + 16;
constexpr UINT LVM_HITTEST = LVM_FIRST + 18;
constexpr UINT LVM_ENSUREVISIBLE = LVM_FIRST + 19;
constexpr UINT LVM_SCROLL = LVM_FIRST + 20;
constexpr UINT LVM_REDRAWITEMS = LVM_FIRST + 21;
constexpr UINT LVM_DELETECOLUMN = LVM_FIRST + 28;
constexpr UINT LVM_GETCOLUMNWIDTH = LVM_FIRST + 29;
constexpr UINT LVM_SETCOLUMNWIDTH = LVM_FIRST + 30;
constexpr UINT LVM_GETHEADER = LVM_FIRST + 31;
constexpr UINT LVM_GETTEXTCOLOR = LVM_FIRST + 35;
constexpr UINT LVM_SETTEXTCOLOR = LVM_FIRST + 36;
constexpr UINT LVM_GETTEXTBKCOLOR = LVM_FIRST + 37;
constexpr UINT LVM_SETTEXTBKCOLOR = LVM_FIRST + 38;
constexpr UINT LVM_GETTOPINDEX = LVM_FIRST + 39;
constexpr UINT LVM_GETCOUNTPERPAGE = LVM_FIRST + 40;
constexpr UINT LVM_GETORIGIN = LVM_FIRST + 41;
constexpr UINT LVM_UPDATE = LVM_FIRST + 42;
constexpr UINT LVM_SETITEMSTATE = LVM_FIRST + 43;
constexpr UINT LVM_GETITEMSTATE = LVM_FIRST + 44;
constexpr UINT LVM_SETITEMCOUNT = LVM_FIRST + 47;
constexpr UINT LVM_SORTITEMS = LVM_FIRST + 48;
constexpr UINT LVM_GETSELECTEDCOUNT = LVM_FIRST + 50;
constexpr UINT LVM_SETICONSPACING = LVM_FIRST + 53;
constexpr UINT LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54;
constexpr UINT LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55;
constexpr UINT LVM_GETSUBITEMRECT = LVM_FIRST + 56;
constexpr UINT LVM_SUBITEMHITTEST = LVM_FIRST + 57;
constexpr UINT LVM_GETSELECTIONMARK = LVM_FIRST + 66;
constexpr UINT LVM_SETSELECTIONMARK = LVM_FIRST + 67;
constexpr UINT LVM_GETITEMW = LVM_FIRST + 75;
constexpr UINT LVM_SETITEMW = LVM_FIRST + 76;
constexpr UINT LVM_INSERTITEMW = LVM_FIRST + 77;
constexpr UINT LVM_SORTITEMSEX = LVM_FIRST + 81;
constexpr UINT LVM_FINDITEMW = LVM_FIRST + 83;
constexpr UINT LVM_GETSTRINGWIDTHW = LVM_FIRST + 87;
constexpr UINT LVM_GETCOLUMNW = LVM_FIRST + 95;
constexpr UINT LVM_SETCOLUMNW = LVM_FIRST + 96;
constexpr UINT LVM_INSERTCOLUMNW = LVM_FIRST + 97;
constexpr UINT LVM_GETITEMTEXTW = LVM_FIRST + 115;
constexpr UINT LVM_SETITEMTEXTW = LVM_FIRST + 116;

// Colours CLR_NONE (the background is not drawn) and CLR_DEFAULT come with image_list.h.

// Image lists (LVM_SETIMAGELIST wParam).
constexpr WPARAM LVSIL_NORMAL = 0;
constexpr WPARAM LVSIL_SMALL = 1;
constexpr WPARAM LVSIL_STATE = 2;
constexpr WPARAM LVSIL_GROUPHEADER = 3;

// LVITEMW.
constexpr UINT LVIF_TEXT = 0x0001;
constexpr UINT LVIF_IMAGE = 0x0002;
constexpr UINT LVIF_PARAM = 0x0004;
constexpr UINT LVIF_STATE = 0x0008;
constexpr UINT LVIF_INDENT = 0x0010;
constexpr UINT LVIF_NORECOMPUTE = 0x0800;
constexpr UINT LVIF_DI_SETITEM = 0x1000;

constexpr UINT LVIS_FOCUSED = 0x0001;
constexpr UINT LVIS_SELECTED = 0x0002;
constexpr UINT LVIS_CUT = 0x0004;
constexpr UINT LVIS_DROPHILITED = 0x0008;
constexpr UINT LVIS_OVERLAYMASK = 0x0F00;
constexpr UINT LVIS_STATEIMAGEMASK = 0xF000;

inline const LPWSTR LPSTR_TEXTCALLBACKW = reinterpret_cast<LPWSTR>(static_cast<LONG_PTR>(-1));
constexpr int I_IMAGECALLBACK = -1;
constexpr int I_IMAGENONE = -2;

typedef struct tagLVITEMW {
  UINT mask;
  int iItem;
  int iSubItem;
  UINT state;
  UINT stateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
  int iIndent;
  int iGroupId;
  UINT cColumns;
  UINT* puColumns;
  int* piColFmt;
  int iGroup;
} LVITEMW, *LPLVITEMW;
#ifdef _WIN64
static_assert(sizeof(LVITEMW) == 88 && offsetof(LVITEMW, pszText) == 24 && offsetof(LVITEMW, lParam) == 40 &&
              offsetof(LVITEMW, puColumns) == 64 && offsetof(LVITEMW, iGroup) == 80);
#else
static_assert(sizeof(LVITEMW) == 60 && offsetof(LVITEMW, pszText) == 20 && offsetof(LVITEMW, lParam) == 32 &&
              offsetof(LVITEMW, puColumns) == 48 && offsetof(LVITEMW, iGroup) == 56);
#endif

// LVCOLUMNW.
constexpr UINT LVCF_FMT = 0x0001;
constexpr UINT LVCF_WIDTH = 0x0002;
constexpr UINT LVCF_TEXT = 0x0004;
constexpr UINT LVCF_SUBITEM = 0x0008;
constexpr UINT LVCF_IMAGE = 0x0010;
constexpr UINT LVCF_ORDER = 0x0020;

constexpr int LVCFMT_LEFT = 0x0000;
constexpr int LVCFMT_RIGHT = 0x0001;
constexpr int LVCFMT_CENTER = 0x0002;
constexpr int LVCFMT_JUSTIFYMASK = 0x0003;
constexpr int LVCFMT_IMAGE = 0x0800;

// LVM_SETCOLUMNWIDTH widths that measure.
constexpr int LVSCW_AUTOSIZE = -1;
constexpr int LVSCW_AUTOSIZE_USEHEADER = -2;

typedef struct tagLVCOLUMNW {
  UINT mask;
  int fmt;
  int cx;
  LPWSTR pszText;
  int cchTextMax;
  int iSubItem;
  int iImage;
  int iOrder;
  int cxMin;
  int cxDefault;
  int cxIdeal;
} LVCOLUMNW, *LPLVCOLUMNW;
#ifdef _WIN64
static_assert(sizeof(LVCOLUMNW) == 56 && offsetof(LVCOLUMNW, pszText) == 16 && offsetof(LVCOLUMNW, iSubItem) == 28);
#else
static_assert(sizeof(LVCOLUMNW) == 44 && offsetof(LVCOLUMNW, pszText) == 12 && offsetof(LVCOLUMNW, iSubItem) == 20);
#endif

// LVM_GETNEXTITEM flags.
constexpr UINT LVNI_ALL = 0x0000;
constexpr UINT LVNI_FOCUSED = 0x0001;
constexpr UINT LVNI_SELECTED = 0x0002;
constexpr UINT LVNI_CUT = 0x0004;
constexpr UINT LVNI_DROPHILITED = 0x0008;
constexpr UINT LVNI_ABOVE = 0x0100;
constexpr UINT LVNI_BELOW = 0x0200;
constexpr UINT LVNI_TOLEFT = 0x0400;
constexpr UINT LVNI_TORIGHT = 0x0800;

// LVM_GETITEMRECT / LVM_GETSUBITEMRECT parts.
constexpr int LVIR_BOUNDS = 0;
constexpr int LVIR_ICON = 1;
constexpr int LVIR_LABEL = 2;
constexpr int LVIR_SELECTBOUNDS = 3;

// LVHITTESTINFO.
constexpr UINT LVHT_NOWHERE = 0x0001;
constexpr UINT LVHT_ONITEMICON = 0x0002;
constexpr UINT LVHT_ONITEMLABEL = 0x0004;
constexpr UINT LVHT_ONITEMSTATEICON = 0x0008;
constexpr UINT LVHT_ONITEM = LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON;
constexpr UINT LVHT_ABOVE = 0x0008;
constexpr UINT LVHT_BELOW = 0x0010;
constexpr UINT LVHT_TORIGHT = 0x0020;
constexpr UINT LVHT_TOLEFT = 0x0040;

typedef struct tagLVHITTESTINFO {
  POINT pt;
  UINT flags;
  int iItem;
  int iSubItem;
  int iGroup;
} LVHITTESTINFO, *LPLVHITTESTINFO;
static_assert(sizeof(LVHITTESTINFO) == 24);

// LVFINDINFOW.
constexpr UINT LVFI_PARAM = 0x0001;
constexpr UINT LVFI_STRING = 0x0002;
constexpr UINT LVFI_SUBSTRING = 0x0004;
constexpr UINT LVFI_PARTIAL = 0x0008;
constexpr UINT LVFI_WRAP = 0x0020;

typedef struct tagLVFINDINFOW {
  UINT flags;
  LPCWSTR psz;
  LPARAM lParam;
  POINT pt;
  UINT vkDirection;
} LVFINDINFOW, *LPFINDINFOW;
#ifdef _WIN64
static_assert(sizeof(LVFINDINFOW) == 40 && offsetof(LVFINDINFOW, lParam) == 16 && offsetof(LVFINDINFOW, pt) == 24);
#else
static_assert(sizeof(LVFINDINFOW) == 24 && offsetof(LVFINDINFOW, lParam) == 8 && offsetof(LVFINDINFOW, pt) == 12);
#endif

typedef int (CALLBACK* PFNLVCOMPARE)(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort);

// Notifications.
constexpr UINT LVN_FIRST = 0U - 100U;
constexpr UINT LVN_ITEMCHANGING = LVN_FIRST - 0;
constexpr UINT LVN_ITEMCHANGED = LVN_FIRST - 1;
constexpr UINT LVN_INSERTITEM = LVN_FIRST - 2;
constexpr UINT LVN_DELETEITEM = LVN_FIRST - 3;
constexpr UINT LVN_DELETEALLITEMS = LVN_FIRST - 4;
constexpr UINT LVN_COLUMNCLICK = LVN_FIRST - 8;
constexpr UINT LVN_BEGINDRAG = LVN_FIRST - 9;
constexpr UINT LVN_BEGINRDRAG = LVN_FIRST - 11;
constexpr UINT LVN_ITEMACTIVATE = LVN_FIRST - 14;
constexpr UINT LVN_KEYDOWN = LVN_FIRST - 55;
constexpr UINT LVN_GETDISPINFOW = LVN_FIRST - 77;

typedef struct tagNMLISTVIEW {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
} NMLISTVIEW, *LPNMLISTVIEW;
#ifdef _WIN64
static_assert(sizeof(NMLISTVIEW) == 64 && offsetof(NMLISTVIEW, iItem) == 24 && offsetof(NMLISTVIEW, lParam) == 56);
#else
static_assert(sizeof(NMLISTVIEW) == 44 && offsetof(NMLISTVIEW, iItem) == 12 && offsetof(NMLISTVIEW, lParam) == 40);
#endif

// NMITEMACTIVATE uKeyFlags.
constexpr UINT LVKF_ALT = 0x0001;
constexpr UINT LVKF_CONTROL = 0x0002;
constexpr UINT LVKF_SHIFT = 0x0004;

typedef struct tagNMITEMACTIVATE {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
  UINT uKeyFlags;
} NMITEMACTIVATE, *LPNMITEMACTIVATE;
#ifdef _WIN64
static_assert(sizeof(NMITEMACTIVATE) == 72 && offsetof(NMITEMACTIVATE, uKeyFlags) == 64);
#else
static_assert(sizeof(NMITEMACTIVATE) == 48 && offsetof(NMITEMACTIVATE, uKeyFlags) == 44);
#endif

typedef struct tagLVDISPINFOW {
  NMHDR hdr;
  LVITEMW item;
} NMLVDISPINFOW, *LPNMLVDISPINFOW;
#ifdef _WIN64
static_assert(sizeof(NMLVDISPINFOW) == 112 && offsetof(NMLVDISPINFOW, item) == 24);
#else
static_assert(sizeof(NMLVDISPINFOW) == 72 && offsetof(NMLVDISPINFOW, item) == 12);
#endif
#pragma pack(push, 1)
typedef struct tagLVKEYDOWN {
  NMHDR hdr;
  WORD wVKey;
  UINT flags;
} NMLVKEYDOWN, *LPNMLVKEYDOWN;
#pragma pack(pop)
#ifdef _WIN64
static_assert(sizeof(NMLVKEYDOWN) == 30 && offsetof(NMLVKEYDOWN, flags) == 26);
#else
static_assert(sizeof(NMLVKEYDOWN) == 18 && offsetof(NMLVKEYDOWN, flags) == 14);
#endif

// NMLVCUSTOMDRAW dwItemType.
constexpr DWORD LVCDI_ITEM = 0x00000000;

typedef struct tagNMLVCUSTOMDRAW {
  NMCUSTOMDRAW nmcd;
  COLORREF clrText;
  COLORREF clrTextBk;
  int iSubItem;
  DWORD dwItemType;
  COLORREF clrFace;
  int iIconEffect;
  int iIconPhase;
  int iPartId;
  int iStateId;
  RECT rcText;
  UINT uAlign;
} NMLVCUSTOMDRAW, *LPNMLVCUSTOMDRAW;
#ifdef _WIN64
static_assert(sizeof(NMCUSTOMDRAW) == 80 && offsetof(NMLVCUSTOMDRAW, clrText) == 80 &&
              offsetof(NMLVCUSTOMDRAW, iSubItem) == 88 && sizeof(NMLVCUSTOMDRAW) == 136);
#else
static_assert(sizeof(NMCUSTOMDRAW) == 48 && offsetof(NMLVCUSTOMDRAW, clrText) == 48 &&
              offsetof(NMLVCUSTOMDRAW, iSubItem) == 56 && sizeof(NMLVCUSTOMDRAW) == 104);
#endif

namespace platform::win32::comctl32 {
// Registers the class (CS_GLOBALCLASS) once per process, with the header's; later calls do nothing.
void RegisterListViewClass();
}  // namespace platform::win32::comctl32
