// The link-notification thread's two callbacks: library events go to the main window's link, job
// or session handling and their reference is released; a peer that closed or changed starts the
// recreate chain (WM_LINK_RECREATE, then WM_UI_FREE_LINK to the main window). A link event of a
// link the window no longer holds (a replaced link's late one) changes nothing.
#pragma once

#include <afxwin.h>

class CVqftUIDlg;

// The main window the callbacks reach; NULL before it exists and after it is gone. Setting it
// waits for a callback still inside the previous one.
void SetLinkEventWindow(CVqftUIDlg* window);

void LinkEventCallback(WPARAM code, LPARAM object);
void LinkRecreateCallback(WPARAM wParam, LPARAM lParam);
