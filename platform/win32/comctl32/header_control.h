// The header control ("SysHeader32"): a row of column headings, drawn flat as version 6 draws
// them, that the user clicks and resizes by dragging the dividers between them.
//
// Items are kept in index order and laid out left to right from x = 0, each as wide as its cxy.
// HDM_LAYOUT answers the header's place at the top of the given rectangle (its height follows the
// font) and takes that height off the rectangle. With HDS_BUTTONS a press and release on the same
// item sends HDN_ITEMCLICKW; a press within a few pixels of an item's right edge (the divider)
// starts tracking: HDN_BEGINTRACKW (a nonzero answer refuses), HDN_TRACKW at each move, and at
// the release HDN_ENDTRACKW then the new width through HDN_ITEMCHANGINGW / HDN_ITEMCHANGEDW. With
// HDS_FULLDRAG the width changes at each move too. A double click on a divider sends
// HDN_DIVIDERDBLCLICKW. HDF_SORTUP / HDF_SORTDOWN show a small arrow at the top of the item.
#pragma once

#include "control_notifications.h"

constexpr const WCHAR* WC_HEADERW = u"SysHeader32";

// Styles.
constexpr DWORD HDS_HORZ = 0x0000;
constexpr DWORD HDS_BUTTONS = 0x0002;
constexpr DWORD HDS_HOTTRACK = 0x0004;
constexpr DWORD HDS_HIDDEN = 0x0008;
constexpr DWORD HDS_DRAGDROP = 0x0040;
constexpr DWORD HDS_FULLDRAG = 0x0080;

// Messages.
constexpr UINT HDM_FIRST = 0x1200;
constexpr UINT HDM_GETITEMCOUNT = HDM_FIRST + 0;
constexpr UINT HDM_DELETEITEM = HDM_FIRST + 2;
constexpr UINT HDM_LAYOUT = HDM_FIRST + 5;
constexpr UINT HDM_HITTEST = HDM_FIRST + 6;
constexpr UINT HDM_GETITEMRECT = HDM_FIRST + 7;
constexpr UINT HDM_INSERTITEMW = HDM_FIRST + 10;
constexpr UINT HDM_GETITEMW = HDM_FIRST + 11;
constexpr UINT HDM_SETITEMW = HDM_FIRST + 12;

// HDITEMW mask.
constexpr UINT HDI_WIDTH = 0x0001;
constexpr UINT HDI_HEIGHT = HDI_WIDTH;
constexpr UINT HDI_TEXT = 0x0002;
constexpr UINT HDI_FORMAT = 0x0004;
constexpr UINT HDI_LPARAM = 0x0008;
constexpr UINT HDI_BITMAP = 0x0010;
constexpr UINT HDI_IMAGE = 0x0020;
constexpr UINT HDI_ORDER = 0x0080;

// HDITEMW fmt.
constexpr int HDF_LEFT = 0x0000;
constexpr int HDF_RIGHT = 0x0001;
constexpr int HDF_CENTER = 0x0002;
constexpr int HDF_JUSTIFYMASK = 0x0003;
constexpr int HDF_SORTDOWN = 0x0200;
constexpr int HDF_SORTUP = 0x0400;
constexpr int HDF_IMAGE = 0x0800;
constexpr int HDF_BITMAP = 0x2000;
constexpr int HDF_STRING = 0x4000;
constexpr int HDF_OWNERDRAW = 0x8000;

typedef struct _HD_ITEMW {
  UINT mask;
  int cxy;
  LPWSTR pszText;
  HBITMAP hbm;
  int cchTextMax;
  int fmt;
  LPARAM lParam;
  int iImage;
  int iOrder;
  UINT type;
  void* pvFilter;
  UINT state;
} HDITEMW, *LPHDITEMW;
#ifdef _WIN64
static_assert(sizeof(HDITEMW) == 72 && offsetof(HDITEMW, lParam) == 32 && offsetof(HDITEMW, state) == 64);
#else
static_assert(sizeof(HDITEMW) == 48 && offsetof(HDITEMW, lParam) == 24 && offsetof(HDITEMW, state) == 44);
#endif

typedef struct _HD_LAYOUT {
  RECT* prc;
  WINDOWPOS* pwpos;
} HDLAYOUT, *LPHDLAYOUT;
#ifdef _WIN64
static_assert(sizeof(HDLAYOUT) == 16);
#else
static_assert(sizeof(HDLAYOUT) == 8);
#endif

// HDHITTESTINFO flags.
constexpr UINT HHT_NOWHERE = 0x0001;
constexpr UINT HHT_ONHEADER = 0x0002;
constexpr UINT HHT_ONDIVIDER = 0x0004;
constexpr UINT HHT_ONDIVOPEN = 0x0008;
constexpr UINT HHT_ABOVE = 0x0100;
constexpr UINT HHT_BELOW = 0x0200;
constexpr UINT HHT_TORIGHT = 0x0400;
constexpr UINT HHT_TOLEFT = 0x0800;

typedef struct _HD_HITTESTINFO {
  POINT pt;
  UINT flags;
  int iItem;
} HDHITTESTINFO, *LPHDHITTESTINFO;

// Notifications.
constexpr UINT HDN_FIRST = 0U - 300U;
constexpr UINT HDN_ITEMCHANGINGW = HDN_FIRST - 20;
constexpr UINT HDN_ITEMCHANGEDW = HDN_FIRST - 21;
constexpr UINT HDN_ITEMCLICKW = HDN_FIRST - 22;
constexpr UINT HDN_ITEMDBLCLICKW = HDN_FIRST - 23;
constexpr UINT HDN_DIVIDERDBLCLICKW = HDN_FIRST - 25;
constexpr UINT HDN_BEGINTRACKW = HDN_FIRST - 26;
constexpr UINT HDN_ENDTRACKW = HDN_FIRST - 27;
constexpr UINT HDN_TRACKW = HDN_FIRST - 28;

typedef struct tagNMHEADERW {
  NMHDR hdr;
  int iItem;
  int iButton;
  HDITEMW* pitem;
} NMHEADERW, *LPNMHEADERW;
#ifdef _WIN64
static_assert(sizeof(NMHEADERW) == 40 && offsetof(NMHEADERW, pitem) == 32);
#else
static_assert(sizeof(NMHEADERW) == 24 && offsetof(NMHEADERW, pitem) == 20);
#endif

// Registers the class (CS_GLOBALCLASS) once per process; later calls do nothing.
namespace platform::win32::comctl32 {
void RegisterHeaderControlClass();
}  // namespace platform::win32::comctl32
