// CVqftUIDlg: the file-transfer program's main window, a borderless dialog titled "KVT-TDFT" that
// stays hidden off the screen at (-1000, -1000) until the link manager shows it (WM_UI_SHOW) with
// a master connection. Close and WM_CLOSE (Alt+F4) tell the link manager's "Tandor Enumerator"
// window that the window closed and only hide it; Ctrl+Q ends the program; Enter and Escape only
// move the focus; a hidden window keeps its real rectangle for its next showing.
//
// It owns the link: it finds the link device (the controller side's class first), creates the
// file-transfer link over its data channel (or over TCP), takes the link's connections when it
// comes up, and frees and re-creates it after the peer closed, a removal or a suspend. The link
// pointers are read and changed under the session lock only, and released after leaving it; the
// link lock, taken after the session lock, serialises creation with removal. The event thread
// calls into windows of the UI thread only with no lock held.
#pragma once

#include <afxwin.h>

#include <memory>
#include <vector>

#include "background_bitmap_source.h"
#include "copy_job_host.h"
#include "copy_wait.h"
#include "copying_dlg_thread.h"
#include "dialog_owner.h"
#include "drop_folder_handshake.h"
#include "gdip_button.h"
#include "link_device.h"
#include "loading_dlg.h"
#include "my_ole_data_source.h"
#include "path_history.h"
#include "remote_entries.h"
#include "sort_list_ctrl.h"
#include "transparent_static.h"
#include "tdft_api.h"
#include "tray_dialog.h"
#include "ui_settings.h"

constexpr UINT WM_UI_STATUS_TEXT = WM_USER + 2;
constexpr UINT WM_UI_COPYDATA_READY = WM_USER + 3;
constexpr UINT WM_UI_SHOW = WM_USER + 7;
constexpr UINT WM_MGR_FT_CLOSED = WM_USER + 10;
constexpr UINT WM_UI_FREE_LINK = WM_USER + 11;
constexpr UINT WM_UI_CREATE_LINK = WM_USER + 12;
// The event thread's request to hide the window: posted, so that thread never waits for this one.
constexpr UINT WM_UI_HIDE = WM_USER + 20;
// The event thread's hand-over of a finished peer request to this window's thread: an answer
// record (lParam, a PeerAnswer the handler deletes), and the watch's change notice.
constexpr UINT WM_UI_PEER_ANSWER = WM_USER + 21;
constexpr UINT WM_UI_FOLDER_CHANGED = WM_USER + 22;
constexpr UINT WM_UI_QUERY_PEER = WM_USER + 23;
// A copy job's end on its worker: the folder is listed again on this window's thread.
constexpr UINT WM_UI_COPY_JOB_DONE = WM_USER + 24;
// What the peer put on its clipboard, checked on the event thread (lParam, a ReceivedClipboard
// the handler deletes).
constexpr UINT WM_UI_PEER_CLIPBOARD = WM_USER + 25;
// A local clipboard change to send, read once the notifications of a burst are through.
constexpr UINT WM_UI_SEND_CLIPBOARD = WM_USER + 26;

// What the event thread read out of a finished information or listing session.
struct PeerAnswer {
  BYTE opcode = 0;
  BYTE rpCode = 0;
  bool hasData = false;
  ULONGLONG selector = 0;  // information answers
  CString text;            // information answers
  CString folder;          // listings: the folder asked for
  std::vector<tVQFT_Entity2> entities;
};

// The six link pointers taken off the window at once, released together by ReleaseLinkBundle.
struct LinkBundle {
  ITdftLink* link = nullptr;
  ITdftMasterConnection* master = nullptr;
  ITdftSlaveConnection* slave = nullptr;
  IUnknown* notificationSession = nullptr;
  IUnknown* clipboardSession = nullptr;
  IUnknown* clipboardJob = nullptr;
};

class CVqftUIDlg : public CTrayDialog, public CBackgroundBitmapSource, public IDialogOwner, public ICopyJobHost,
                   public IRemoteItemsOwner {
 public:
  CVqftUIDlg();
  ~CVqftUIDlg() override;

  // What the secondary dialogs ask of this window: the running copy job's state.
  HWND OwnerWindow() const override { return m_hWnd; }
  CUISettings& Settings() override { return m_settings; }
  CString CopyingTitle() override;
  bool ReadCopyProgress(ULONGLONG* total, ULONGLONG* transferred) override;
  bool IsCopyingDialogUp() override { return InterlockedCompareExchange(&m_nCopyingDlg, 0, 0) != 0; }
  void InterruptCopy() override {
    if (m_hEventCopyFileInterrupt != nullptr) SetEvent(m_hEventCopyFileInterrupt);
  }
  HWND CopyingDialogWindow() override { return m_copyingDlg.Window(); }

  // What the copy jobs ask of this window, on their worker threads.
  ITdftMasterConnection* AcquireMaster() override;
  void SetCopyingTitle(const CString& title) override;
  void SetProgressSession(ITdftSessionProgressive* progress) override;
  int ShowMessage(int mode, const CString& text) override { return ShowInfoText(mode, u"", text); }
  BYTE AskReplace(const CString& text) override;
  bool IsCopyCancelled() override { return InterlockedCompareExchange(&m_nCopyCancel, 0, 0) != 0; }
  void ClearCopyCancel() override { InterlockedExchange(&m_nCopyCancel, 0); }
  void StartProgressDialog() override;
  void EndProgressDialog() override;
  // What a rendering of offered remote items asks of this window.
  bool IsCopyOutPending() override { return m_handshake.IsOfferPending(); }
  HANDLE LinkLostEvent() override { return m_hEventLinkLost; }

  // Reads "tdft.dat" of the program's folder: [Common] "USB" as an integer, default 1.
  static int ReadUsbSetting();

  // Called on the link-notification thread. A link event acts only for the link this window
  // holds: one of a link already let go of (a replaced link's late event) is ignored, false.
  bool LinkResponse(ULONG code, IUnknown* object);
  void JobResponse(ULONG code, IUnknown* object);
  void SessionResponse(IUnknown* object);
  // Browsing the peer (on this window's thread).
  HRESULT QueryInfo(ULONG selector);
  void QueryPeerInfo();
  BOOL Navigate(const CString& path);
  BOOL ListFolder(const CString& path);
  // Collects the items below `baseFolder` + `relativePath` into `objects`; waits on this thread
  // for each folder's answer, until link loss or a generous time-out at most.
  BOOL EnumFolder(std::vector<tVQFT_FileObject>* objects, HANDLE* event, int flag, const CString& relativePath,
                  const CString& baseFolder);
  // Adds the entry's row; the settings' index of the third column's heading the row calls for
  // (free space for a volume, the modified date for a file), -1 for a folder.
  int AddRemoteItem(const tVQFT_Entity2& entry);
  void DeleteRemote(const CString& path, ULONG flags);
  void RenameRemote(const CString& oldPath, const CString& newPath);
  ULONG FindEntityAttributes(const CString& name) const;
  int ShowInfoText(int mode, LPCWSTR caption, LPCWSTR text);
  // Whether `link` is the link this window holds and it runs over TCP.
  bool IsCurrentTcpLink(IUnknown* link);
  // Shuts a link still held down (close and disconnect); 1.
  int ShutdownLink();

  // Creates and starts the link; a failure frees everything and ends the program.
  HRESULT Init(HWND notifyWindow, BYTE usbMode, LPCWSTR devicePath, DWORD role, int dataChannel);
  // Releases the link objects in their fixed order, the link told the peer goes when `sendBye`.
  void free(BOOL sendBye);
  // Releases and frees a detached bundle; 1, or -1 for none.
  static int ReleaseLinkBundle(LinkBundle* bundle);
  // Releases what `bundle` holds, in the fixed order, and clears it.
  static void ReleaseBundle(LinkBundle& bundle);

  CUISettings m_settings;
  HMODULE m_hTdftLibrary = nullptr;
  TDFT_LINK_PARAMS m_linkParams{};
  ITdftLink* m_pTdftLink = nullptr;
  ITdftMasterConnection* m_pTdftMasterConnection = nullptr;
  ITdftSlaveConnection* m_pSlaveConnection = nullptr;
  IUnknown* m_pTdftNotificationSession = nullptr;
  IUnknown* m_pClipboardSession = nullptr;
  IUnknown* m_pClipboardJob = nullptr;
  CRITICAL_SECTION m_csSession;
  CRITICAL_SECTION m_csLink;
  BYTE m_bUsbMode = 0;
  BYTE m_bServer = 0;
  int m_nDataChannel = 2;
  DWORD m_nRole = 0;
  BYTE m_bClassRemovalGuard = 1;
  BOOL m_bRemoteReady = FALSE;
  LONG m_nPeerClosedGuard = 0;
  BOOL m_bLinkUp = FALSE;
  BOOL m_bSuspended = FALSE;
  CString m_strDevicePath;
  CString m_strDeviceId = u"1001";
  CString m_strPeerName;
  CLinkDevice m_linkDevice;
  HANDLE m_hEventSessionResp = nullptr, m_hEventInterrupt = nullptr;
  HANDLE m_hEventCopyFileSessionResp = nullptr, m_hEventCopyFileInterrupt = nullptr;
  HANDLE m_hDialogEventLoop = nullptr;
  CRect m_rcWindow;  // the real rectangle, kept while the window is hidden

  // Copy jobs. The busy flag admits one job; the copy context is the jobs' event pair, the fetch
  // context the double-click's own; both also end at link loss (a manual-reset event set while
  // the link is down). Title and progress are read by the progress dialog under m_csCopy.
  CCopyBusyFlag m_copyBusy;
  LONG m_nCopyCancel = 0;
  LONG m_nCopyingDlg = 0;
  CRITICAL_SECTION m_csCopy;
  CString m_strCopyingTitle;
  ITdftSessionProgressive* m_pProgress = nullptr;
  HANDLE m_hEventLinkLost = nullptr;
  HANDLE m_hEventOpenFileSessionResp = nullptr, m_hEventOpenFileInterrupt = nullptr;
  CopyWaitContext m_copyContext;
  CopyWaitContext m_fetchContext;
  CCopyingDlgThread m_copyingDlg;
  // The pending offer of remote items and the folder the drop handler names for it.
  CDropFolderHandshake m_handshake;
  // The data object of the current drag, and the one this window put on the clipboard (with a
  // reference of its own, dropped when the clipboard changes again).
  CMyOleDataSource* m_pDragSource = nullptr;
  CMyOleDataSource* m_pClipboardSource = nullptr;
  BOOL m_bPlacingOffer = FALSE;
  // Clipboard sharing: the first notification after joining the viewer chain and the one that
  // follows this window's own write are no local changes; nor is the placement of the peer's files.
  BOOL m_bViewerReady = FALSE;
  BOOL m_bOwnChange = FALSE;
  BOOL m_bSendingFiles = FALSE;
  BOOL m_bClipboardSendPending = FALSE;
  // The last payload sent or received (a content already shared is not sent again), and the
  // peer's newest content not yet placed (a burst of changes is placed once, the newest).
  std::vector<BYTE> m_lastSharedPayload;
  struct ReceivedClipboard* m_pPendingPeerClipboard = nullptr;
  DWORD m_dwLastBusyMessage = 0;

  // The skin (applied at each link-up).
  HBITMAP GetBackgroundBitmap() const override { return m_bLargeLayout ? m_hBodyLarge : m_hBodySmall; }
  CStatusBar m_wndStatusBar;
  CTransparentStatic m_stcRemoteName;
  CGdipButton m_btnSideLogo;
  CGdipButton m_btnUsbLogo;  // the link speed: USB 3 (normal pictures) or slower (alternate)
  CGdipButton m_btnSwitch;
  CGdipButton m_btnMini;
  CGdipButton m_btnClose;
  CFont m_fonts[3];  // product name, remote names, application name
  BOOL m_bLargeLayout = FALSE;
  HBITMAP m_hBodySmall = nullptr;
  HBITMAP m_hBodyLarge = nullptr;
  HWND m_hNextClipboardViewer = nullptr;

  // The remote folder view.
  CSortListCtrl m_lstRemote;
  // The system's file icons, shown by the list; the shell owns them.
  HIMAGELIST m_hLargeImages = nullptr;
  HIMAGELIST m_hSmallImages = nullptr;
  CLoadingDlg* m_pLoadingDlg = nullptr;
  std::unique_ptr<CPathHistory> m_pPathHistory;
  CString m_strRemotePath;  // ends with a backslash; empty: the peer's drive list
  BYTE m_bVolumeList = 0;
  LONG m_nDoingEnumJob = 0;
  int m_nViewMode = 1;  // 1 details, 2 large icons
  std::vector<tVQFT_Entity2> m_entities;
  CString m_strTempFolder;
  // The peer's information answers.
  CString m_strPeerSystemDrive, m_strPeerWindowsDir, m_strPeerUserName, m_strPeerUserProfile, m_strPeerDesktop;
  CString m_strRemoteInfo;
  CString m_strLocalSpeed, m_strRemoteSpeed;
  double m_dLocalSpeed = 0, m_dRemoteSpeed = 0;
  BOOL m_bUsb3 = FALSE;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PostNcDestroy() override;

  int OnCreate(LPCREATESTRUCTW cs);
  void OnClose();
  void OnShowWindow(BOOL show, UINT status);
  void OnHotKey(UINT id, UINT modifiers, UINT key);
  void OnDestroy();
  void OnTimer(UINT_PTR id);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnEndSession(BOOL ending);
  BOOL OnDeviceChange(UINT event, DWORD_PTR data);
  BOOL OnEraseBkgnd(CDC* dc);
  void OnDrawClipboard();
  void OnChangeCbChain(HWND removed, HWND next);
  HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT controlType);
  void OnCloseButton();
  void OnMiniButton();
  void OnSwitchButton();
  LRESULT OnFreeLink(WPARAM wParam, LPARAM lParam);
  LRESULT OnCreateLink(WPARAM wParam, LPARAM lParam);
  LRESULT OnUpdateUI(WPARAM wParam, LPARAM lParam);
  LRESULT OnDeviceArrival(WPARAM wParam, LPARAM lParam);
  LRESULT OnHideRequest(WPARAM wParam, LPARAM lParam);
  LRESULT OnPeerAnswer(WPARAM wParam, LPARAM lParam);
  LRESULT OnFolderChanged(WPARAM wParam, LPARAM lParam);
  LRESULT OnQueryPeer(WPARAM wParam, LPARAM lParam);
  void OnPrev();
  void OnNext();
  void OnGoDesktop();
  void OnGoComputer();
  void OnIconView();
  void OnDetailView();
  void OnMoreButton();
  void OnDelete();
  void OnRename();
  void OnNewFolder();
  void OnNMDblclkFileList(NMHDR* header, LRESULT* result);
  void OnNMRclickFileList(NMHDR* header, LRESULT* result);
  void OnDropFiles(HDROP drop);
  void OnBeginDragFileList(NMHDR* header, LRESULT* result);
  void OnEditPaste();
  void OnPasteFiles();
  BOOL OnCopyData(CWnd* sender, COPYDATASTRUCT* data);
  LRESULT OnCopyDataReady(WPARAM wParam, LPARAM lParam);
  LRESULT OnCopyCancel(WPARAM wParam, LPARAM lParam);
  LRESULT OnCopyJobDone(WPARAM wParam, LPARAM lParam);
  LRESULT OnPeerClipboard(WPARAM wParam, LPARAM lParam);
  LRESULT OnSendClipboard(WPARAM wParam, LPARAM lParam);

  DECLARE_MESSAGE_MAP()

 private:
  void OnShowRequest();
  // Each false, doing nothing, when `object` is not the current link.
  bool OnLinkUp(IUnknown* object);
  bool OnLinkDown(IUnknown* object);
  bool OnPeerClosed(IUnknown* object);
  // Under the session lock.
  bool IsCurrentLink(IUnknown* object) const;
  void SignalLinkLost();
  void SearchLinkDevice();
  // The link's events go to the link-notification window, and a link made before its thread has
  // made it loses them, its link-up first. While the window is not there (a thread slower than the
  // start's wait, on a loaded computer), true with the search timer set to look again, the main
  // window serving its messages meanwhile.
  bool DeferUntilNotifiable();
  // The TCP link of "tdft.dat": its peer address, the "SERVER" role.
  void CreateTcpLink();
  BOOL FindLinkDevice(const GUID& interfaceClass, CString* path);
  void RemoveLinkDevice(bool keepRegistration);
  void InterruptWaits();
  void ApplyMainWindowSize();
  void ApplyFonts();
  void ApplySkin();
  void SwitchLayout();
  void PlaceControl(UINT id, UiControl record, bool sized);
  void SetUpWindowButton(CGdipButton& button, UINT id, UiControl record, LPCWSTR stem);
  void SetStatusText(WPARAM wParam, LPARAM lParam);
  void MakeColourKeyed();
  void LetMessagesInFromLowerPrograms();
  void CenterWindowOnScreen();
  LinkBundle DetachBundle();
  void ReplaceWatch(IUnknown* watch);
  void HandleInfoSession(ITdftSession* session);
  void HandleListingSession(ITdftSession* session);
  void HandleWatchSession(ITdftSession* session);
  void ApplyInfoAnswer(const PeerAnswer& answer);
  void ApplyListing(const PeerAnswer& answer);
  void ApplyFailedListing(const PeerAnswer& answer);
  void EmptyRemoteList();
  // A lost link's folder is no longer known: its rows and path go from the view.
  void ResetRemoteView();
  void PlacePeerNameLabel(const CString& name);
  void ApplySpeedLogo();
  void ShowLoading();
  void HideLoading();
  void GoBackOrForward(bool back);
  void OpenRow(const CString& name);
  void SetViewMode(int mode);
  std::vector<CString> SelectedNames() const;
  void ShowPath();
  void SetUpRemoteView();
  void TakeSystemImageLists();
  void PlaceBrowsingControls();
  static void TellLinkManagerClosed();
  // Copy jobs.
  void CreateCopyEvents();
  void StartCopyToRemote(std::vector<CString> paths);
  void RunCopyToRemote(const std::vector<CString>& paths, const CString& remoteFolder,
                       const std::vector<CString>& listedNames);
  void RunCopyFromRemote(const std::vector<tVQFT_FileObject>& items, const CString& target);
  void ShowAnotherJobText(bool throttled);
  void HandleCopySession(ITdftSession* session);
  void FetchForOpening(const CString& name);
  void RunFetch(const CString& remote, const CString& local);
  std::vector<CString> ListedNames() const;
  void CollectSelectedItems(CMyOleDataSource* source);
  void OfferRemoteItems();
  void DropClipboardOffer();
  // Puts `source` (made with new) up as the clipboard and its items as the pending offer; false,
  // with the source gone, when the clipboard did not take it.
  bool PutOfferOnClipboard(CMyOleDataSource* source);
  void OpenClipboardSession(ITdftMasterConnection* master);
  void HandleClipboardSession(ITdftSession* session);
  void SendLocalClipboard();
  void SendClipboardData(const std::vector<BYTE>& payload);
  void PutPeerFilesOnClipboard(const struct ReceivedClipboard& list);
};

// The registered messages of the main window.
UINT UpdateUIMessage();
UINT DeviceArrivalMessage();
