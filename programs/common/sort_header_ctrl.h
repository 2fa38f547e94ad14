// CSortHeaderCtrl: the sortable list's header companion, holding a sort column and direction.
// The list keeps one but does not attach it: its header stays the standard one, with no arrow.
#pragma once

#include <afxwin.h>

class CSortHeaderCtrl : public CWnd {
 public:
  int m_nSortColumn = -1;
  BOOL m_bSortAscending = TRUE;
};
