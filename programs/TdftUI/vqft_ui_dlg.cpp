#include "vqft_ui_dlg.h"

#include <setupapi.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "copy_from_remote_job.h"
#include "copy_paths.h"
#include "copy_to_remote_job.h"
#include "create_folder_dlg.h"
#include "debug_trace.h"
#include "delete_dlg.h"
#include "dialog_skin.h"
#include "file_list_texts.h"
#include "file_type_cache.h"
#include "info_dlg.h"
#include "link_events.h"
#include "local_clipboard.h"
#include "local_files.h"
#include "path_text.h"
#include "private_profile.h"
#include "remote_file_copy.h"
#include "remote_tree_listing.h"
#include "replace_dlg.h"
#include "tdft_copy_session.h"
#include "tdft_miscellanea_job.h"
#include "tdft_listing.h"
#include "tdbus_guid.h"
#include "tdbuspci_guid.h"
#include "tdftui_app.h"
#include "tdftui_resources.h"
#include "wnd_manager.h"

namespace {

constexpr int kHotKeyQuit = 0x5144;  // this window's one hot key, Ctrl+Q
constexpr POINT kOffScreen{-1000, -1000};
constexpr UINT_PTR kStartTimer = 1;
constexpr UINT_PTR kSearchTimer = 2;
constexpr UINT kStartDelayMs = 50;
constexpr UINT kSearchDelayMs = 1500;
constexpr DWORD kEventThreadStartMs = 1000;
constexpr DWORD kByePauseMs = 500;
constexpr USHORT kTcpPort = 2345;
constexpr ULONG kCloseAndDisconnect = TDFT_SHUTDOWN_CLOSE | TDFT_SHUTDOWN_DISCONNECT;
constexpr WPARAM kFreeAndCreate = 100;
// WM_POWERBROADCAST events.
constexpr WPARAM kPowerQuerySuspend = 0x0000;
constexpr WPARAM kPowerSuspend = 0x0004;
constexpr WPARAM kPowerResumeSuspend = 0x0007;
constexpr WPARAM kPowerResumeStandby = 0x0008;
constexpr WPARAM kPowerResumeAutomatic = 0x0012;

const UINT g_msgUpdateUI = RegisterWindowMessageW(u"UpdateUI");
const UINT g_msgDeviceArrival = RegisterWindowMessageW(u"DeviceArrival");

constexpr UINT kStatusIndicators[] = {102, 103};
// What other programs, of lower integrity too, send this window: the copy-data handshake, the
// show, dropped files and copied data.
constexpr UINT kMessagesFromOtherPrograms[] = {WM_USER + 3, WM_USER + 7, 0x233, 0x4A, 0x49};
constexpr int kStatusNameWidth = 80;
// Skin pixels of this colour show what lies behind the window.
constexpr COLORREF kSeeThroughKeys[] = {0xEAE6D4, 0xFFCCFF, 0xFE04F6};

struct tVQFT_DeviceArrival {
  GUID interfaceClass;
  WCHAR name[MAX_PATH];
  BYTE flag;
};

CString SettingsPath() {
  WCHAR folder[MAX_PATH] = {};
  GetModuleFolder(folder);
  return CString(folder) + u"tdft.dat";
}

template <class Interface>
void ReleaseAndClear(Interface** pointer) {
  if (*pointer == nullptr) return;
  (*pointer)->Release();
  *pointer = nullptr;
}

// Takes the pointer off its member (under the caller's lock); the caller releases it after.
template <class Interface>
Interface* Take(Interface** member) {
  Interface* taken = *member;
  *member = nullptr;
  return taken;
}

// Copies `text` into `field` of `capacity` characters, cut to fit and always terminated.
void CopyCut(WCHAR* field, size_t capacity, LPCWSTR text) {
  size_t length = 0;
  while (text[length] != 0 && length + 1 < capacity) ++length;
  std::copy(text, text + length, field);
  field[length] = 0;
}

HANDLE NamedAutoResetEvent(LPCWSTR name) { return CreateEventW(nullptr, FALSE, FALSE, name); }

void CloseAndClear(HANDLE* event) {
  if (*event == nullptr) return;
  CloseHandle(*event);
  *event = nullptr;
}

bool IsLinkClass(const GUID& interfaceClass) {
  return IsEqualGUID(interfaceClass, GUID_DEVINTERFACE_TDBUSPCI) || IsEqualGUID(interfaceClass, GUID_DEVINTERFACE_TDBUS);
}

// Copy jobs.
constexpr BYTE kOpCopyFrom = 13;
constexpr BYTE kOpCopyTo = 14;
constexpr BYTE kOpMiscellanea = 16;
constexpr ULONGLONG kClipboardChannel = 1;
constexpr BYTE kRpCodeErrorBit = 0x80;
constexpr BYTE kRpCodeDiskFull = 143;
constexpr DWORD kBusyMessageEveryMs = 1000;
constexpr DWORD kCopyPauseMs = 33;
constexpr int kInfoModeBusy = 4;
constexpr UINT_PTR kDragCancelTimer = 4;
constexpr UINT kDragCancelMs = 50;

// Runs `work` on a thread of its own.
void StartWorker(std::function<void()> work) {
  auto* job = new std::function<void()>(std::move(work));
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID argument) -> DWORD {
        std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(argument));
        (*run)();
        return 0;
      },
      job, 0, nullptr);
  if (thread == nullptr) {
    delete job;
    return;
  }
  CloseHandle(thread);
}

// The paths of an HDROP, each at most 259 characters (a longer one is left out, never cut).
std::vector<CString> DroppedPaths(HDROP drop) {
  std::vector<CString> paths;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    if (length == 0 || length > static_cast<UINT>(kLocalPathMaxChars)) {
      TraceDebug("Dropped path longer than 259 characters left out\n");
      continue;
    }
    WCHAR path[MAX_PATH] = {};
    DragQueryFileW(drop, i, path, MAX_PATH);
    paths.emplace_back(path);
  }
  return paths;
}

// The text of a copy session's error answer.
CString CopyErrorText(BYTE opcode, BYTE rpCode) {
  static const char16_t* const kWhat[] = {u"UNEXPECTED", u"NOT IMPLEMENTED", u"NO INTERFACE", u"ABORT", u"FAIL",
                                          u"ACCESS DENIED", u"INVALID HANDLE", u"OUT OF MEMEORY", u"INVALID PARAMETER",
                                          u"ENTITY NOT FOUND", u"DIR NOT EMPTY", u"INVAILD UNIQUE ID",
                                          u"SHARING VIOLATION"};
  CString text;
  if (rpCode >= 129 && rpCode <= 141) {
    text.Format(opcode == kOpCopyFrom ? u" CopyFromRemote %s, Error [0x%x]" : u" CopyFileToRemote %s, Error [0x%x]",
                kWhat[rpCode - 129], static_cast<unsigned>(rpCode));
  } else if (rpCode == kRpCodeDiskFull) {
    text.Format(u" CopyFromRemote Disk Full, Error [0x%x]", static_cast<unsigned>(rpCode));
  } else {
    text.Format(u" Copy From Error code UNDEFINE [0x%x]", static_cast<unsigned>(rpCode));
  }
  return text;
}

// Browsing the peer.
constexpr BYTE kOpcodeMask = 0x1F;
constexpr BYTE kOpQueryInfo = 5;
constexpr BYTE kOpEnum = 6;
constexpr BYTE kOpMakeFolder = 9;
constexpr BYTE kOpWatch = 15;
constexpr BYTE kRpCodeMore = 1;
constexpr BYTE kRpCodeAccessDenied = 134;
constexpr BYTE kRpCodeNotFound = 138;
constexpr BYTE kWatchKeptBits = 0x80 | 0x04 | 0x01;
constexpr ULONG kInfoComputerName = 1, kInfoSystemDrive = 2, kInfoWindowsDir = 3, kInfoUserName = 4,
                kInfoUserProfile = 5, kInfoDesktop = 7, kInfoPeerSpeed = 256, kInfoLocalSpeed = 257;
constexpr ULONG kPeerInfoSelectors[] = {kInfoComputerName, kInfoSystemDrive, kInfoWindowsDir, kInfoUserName,
                                        kInfoUserProfile,  kInfoDesktop,     kInfoLocalSpeed, kInfoPeerSpeed};
constexpr int kPeerNameCharWidth = 15;
constexpr int kPeerNameRight = 638;
constexpr int kPeerNameTop = 10;
constexpr int kPeerNameHeight = 35;
constexpr double kUsb3Speed = 3.0;
constexpr UINT_PTR kLoadingTimer = 1;
constexpr UINT kLoadingTimerMs = 500;
// Long enough for any listing a live peer sends; a peer that never answers ends here.
constexpr DWORD kTreeListingTimeoutMs = 600000;
constexpr ULONG kNoAttributes = 0xFFFFFFFF;
constexpr ULONG kDeleteTree = 3;
constexpr BYTE kDeleteChoiceYes = 1, kDeleteChoiceAll = 2, kDeleteChoiceNo = 3;
constexpr int kViewDetails = 1, kViewIcons = 2;
constexpr int kThirdColumn = 2;
constexpr int kSizeInBytesColumn = 4;
constexpr int kImageFolder = 3, kImageOtherDrive = 7, kImageFixedDrive = 8, kImageCdDrive = 11;
constexpr int kIconSpacing = 90;
// shell32's exports by ordinal only: FileIconInit and Shell_GetImageLists.
constexpr WORD kFileIconInitOrdinal = 660;
constexpr WORD kShellGetImageListsOrdinal = 71;
// Indexes of the settings' list column and more-menu texts.
constexpr int kColumnTextName = 0, kColumnTextSize = 1, kColumnTextModified = 2, kColumnTextFreeSpace = 3,
              kColumnTextType = 4;
constexpr int kMoreTextBigIcon = 0, kMoreTextDetails = 1, kMoreTextDesktop = 2, kMoreTextComputer = 3,
              kMoreTextChangeStyle = 4, kMoreTextRemotePath = 5;

void SetColumnHeading(CListCtrl& list, int column, const CString& text) {
  LVCOLUMNW heading{};
  heading.mask = LVCF_TEXT;
  heading.pszText = const_cast<LPWSTR>(static_cast<LPCWSTR>(text));
  list.SetColumn(column, &heading);
}

// The peer's text for a debug line, in the ANSI code page.
std::string AnsiText(const CString& text) {
  char narrow[MAX_PATH * 2] = {};
  WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, static_cast<int>(sizeof narrow) - 1, nullptr, nullptr);
  return narrow;
}

// The decimal number a text begins with; 0 when it begins with none.
ULONGLONG DecimalValue(const CString& text) {
  ULONGLONG value = 0;
  for (int i = 0; i < text.GetLength() && text[i] >= u'0' && text[i] <= u'9'; ++i) value = value * 10 + (text[i] - u'0');
  return value;
}

}  // namespace

UINT UpdateUIMessage() { return g_msgUpdateUI; }
UINT DeviceArrivalMessage() { return g_msgDeviceArrival; }

BEGIN_MESSAGE_MAP(CVqftUIDlg, CTrayDialog)
  ON_WM_CREATE()
  ON_WM_CLOSE()
  ON_WM_SHOWWINDOW()
  ON_WM_HOTKEY()
  ON_WM_DESTROY()
  ON_WM_TIMER()
  ON_WM_LBUTTONDOWN()
  ON_WM_ENDSESSION()
  ON_WM_DEVICECHANGE()
  ON_WM_ERASEBKGND()
  ON_WM_DRAWCLIPBOARD()
  ON_WM_CHANGECBCHAIN()
  ON_WM_CTLCOLOR()
  ON_BN_CLICKED(IDC_MAIN_CLOSE, &CVqftUIDlg::OnCloseButton)
  ON_BN_CLICKED(IDC_MAIN_MINI, &CVqftUIDlg::OnMiniButton)
  ON_BN_CLICKED(IDC_MAIN_SWITCH, &CVqftUIDlg::OnSwitchButton)
  ON_MESSAGE(WM_UI_FREE_LINK, &CVqftUIDlg::OnFreeLink)
  ON_MESSAGE(WM_UI_CREATE_LINK, &CVqftUIDlg::OnCreateLink)
  ON_MESSAGE(WM_UI_HIDE, &CVqftUIDlg::OnHideRequest)
  ON_MESSAGE(WM_UI_PEER_ANSWER, &CVqftUIDlg::OnPeerAnswer)
  ON_MESSAGE(WM_UI_FOLDER_CHANGED, &CVqftUIDlg::OnFolderChanged)
  ON_MESSAGE(WM_UI_QUERY_PEER, &CVqftUIDlg::OnQueryPeer)
  ON_BN_CLICKED(IDC_MAIN_PREV, &CVqftUIDlg::OnPrev)
  ON_BN_CLICKED(IDC_MAIN_NEXT, &CVqftUIDlg::OnNext)
  ON_BN_CLICKED(IDC_MAIN_MORE, &CVqftUIDlg::OnMoreButton)
  ON_COMMAND(ID_GO_DESKTOP, &CVqftUIDlg::OnGoDesktop)
  ON_COMMAND(ID_GO_COMPUTER, &CVqftUIDlg::OnGoComputer)
  ON_COMMAND(ID_VIEW_ICONS, &CVqftUIDlg::OnIconView)
  ON_COMMAND(ID_VIEW_DETAILS, &CVqftUIDlg::OnDetailView)
  ON_COMMAND(ID_LIST_DELETE, &CVqftUIDlg::OnDelete)
  ON_COMMAND(ID_LIST_RENAME, &CVqftUIDlg::OnRename)
  ON_COMMAND(ID_LIST_NEW_FOLDER, &CVqftUIDlg::OnNewFolder)
  ON_NOTIFY(NM_DBLCLK, IDC_MAIN_FILE_LIST, &CVqftUIDlg::OnNMDblclkFileList)
  ON_NOTIFY(NM_RCLICK, IDC_MAIN_FILE_LIST, &CVqftUIDlg::OnNMRclickFileList)
  ON_WM_DROPFILES()
  ON_NOTIFY(LVN_BEGINDRAG, IDC_MAIN_FILE_LIST, &CVqftUIDlg::OnBeginDragFileList)
  ON_COMMAND(ID_COPY_REMOTE_ITEMS, &CVqftUIDlg::OnEditPaste)
  ON_COMMAND(ID_LIST_COPY, &CVqftUIDlg::OnEditPaste)
  ON_WM_COPYDATA()
  ON_COMMAND(ID_LIST_PASTE, &CVqftUIDlg::OnPasteFiles)
  ON_COMMAND(ID_PASTE_LOCAL_FILES, &CVqftUIDlg::OnPasteFiles)
  ON_MESSAGE(WM_UI_COPYDATA_READY, &CVqftUIDlg::OnCopyDataReady)
  ON_MESSAGE(WM_UI_COPY_CANCEL, &CVqftUIDlg::OnCopyCancel)
  ON_MESSAGE(WM_UI_COPY_JOB_DONE, &CVqftUIDlg::OnCopyJobDone)
  ON_MESSAGE(WM_UI_PEER_CLIPBOARD, &CVqftUIDlg::OnPeerClipboard)
  ON_MESSAGE(WM_UI_SEND_CLIPBOARD, &CVqftUIDlg::OnSendClipboard)
  ON_REGISTERED_MESSAGE(g_msgUpdateUI, &CVqftUIDlg::OnUpdateUI)
  ON_REGISTERED_MESSAGE(g_msgDeviceArrival, &CVqftUIDlg::OnDeviceArrival)
END_MESSAGE_MAP()

CVqftUIDlg::CVqftUIDlg() : CTrayDialog(IDD_MAIN_WINDOW) {
  InitializeCriticalSection(&m_csSession);
  InitializeCriticalSection(&m_csLink);
  InitializeCriticalSection(&m_csCopy);
  m_hDialogEventLoop = CreateEventW(nullptr, TRUE, TRUE, u"DIALOG_EVENT_LOOP");
}

CVqftUIDlg::~CVqftUIDlg() {
  CloseAndClear(&m_hDialogEventLoop);
  DeleteCriticalSection(&m_csCopy);
  DeleteCriticalSection(&m_csLink);
  DeleteCriticalSection(&m_csSession);
}

int CVqftUIDlg::ReadUsbSetting() {
  CPrivateProfile settings(SettingsPath());
  return settings.GetInt(u"Common", u"USB", 1);
}

int CVqftUIDlg::OnCreate(LPCREATESTRUCTW cs) {
  if (CTrayDialog::OnCreate(cs) == -1) return -1;
  m_hNextClipboardViewer = SetClipboardViewer(m_hWnd);
  m_settings.Load(m_settings.GetDeviceId());
  // A bar that cannot be made leaves the window without one.
  if (m_wndStatusBar.Create(this) && m_wndStatusBar.SetIndicators(kStatusIndicators, 2)) {
    CRect client;
    GetClientRect(&client);
    m_wndStatusBar.SetPaneInfo(0, kStatusIndicators[0], 0, kStatusNameWidth);
    m_wndStatusBar.SetPaneInfo(1, kStatusIndicators[1], SBPS_STRETCH, client.Width() - kStatusNameWidth);
    m_wndStatusBar.ShowWindow(SW_SHOW);
    m_wndStatusBar.SetPaneText(0, m_settings.StatusBarTexts[0]);
    m_wndStatusBar.SetPaneText(1, m_settings.StatusBarTexts[1]);
  }
  return 0;
}

void CVqftUIDlg::DoDataExchange(CDataExchange* dx) {
  CTrayDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_MAIN_PEER_NAME, m_stcRemoteName);
  DDX_Control(dx, IDC_MAIN_SIDE_LOGO, m_btnSideLogo);
  DDX_Control(dx, IDC_MAIN_USB_LOGO, m_btnUsbLogo);
  DDX_Control(dx, IDC_MAIN_SWITCH, m_btnSwitch);
  DDX_Control(dx, IDC_MAIN_MINI, m_btnMini);
  DDX_Control(dx, IDC_MAIN_CLOSE, m_btnClose);
  DDX_Control(dx, IDC_MAIN_FILE_LIST, m_lstRemote);
}

void CVqftUIDlg::LetMessagesInFromLowerPrograms() {
  // This window's own filter: the process's other windows let nothing more in.
  for (UINT message : kMessagesFromOtherPrograms) ChangeWindowMessageFilterEx(m_hWnd, message, MSGFLT_ALLOW, nullptr);
}

void CVqftUIDlg::OnDrawClipboard() {
  // Remote items this window offered leave with the clipboard's next change.
  const bool ownOffer = m_bPlacingOffer != FALSE;
  m_bPlacingOffer = FALSE;
  if (!ownOffer) DropClipboardOffer();
  if (!m_bViewerReady || m_bOwnChange || ownOffer) {
    m_bViewerReady = TRUE;
    m_bOwnChange = FALSE;
    m_bSendingFiles = FALSE;  // the peer's files placed: this was that placement's notification
  } else if (!m_bClipboardSendPending) {
    // Read later: a notification is sent while its changer waits, and changes may come in bursts.
    m_bClipboardSendPending = TRUE;
    PostMessage(WM_UI_SEND_CLIPBOARD, 0, 0);
  }
  // The local clipboard changed; the viewers after this one hear of it as well.
  if (m_hNextClipboardViewer != nullptr) ::SendMessageW(m_hNextClipboardViewer, WM_DRAWCLIPBOARD, 0, 0);
}

void CVqftUIDlg::OnChangeCbChain(HWND removed, HWND next) {
  CTrayDialog::OnChangeCbChain(removed, next);
  if (removed == m_hNextClipboardViewer) {
    m_hNextClipboardViewer = next;
  } else if (m_hNextClipboardViewer != nullptr && ::IsWindow(m_hNextClipboardViewer)) {
    ::SendMessageW(m_hNextClipboardViewer, WM_CHANGECBCHAIN, reinterpret_cast<WPARAM>(removed),
                   reinterpret_cast<LPARAM>(next));
  }
}

void CVqftUIDlg::MakeColourKeyed() {
  ModifyStyleEx(0, WS_EX_LAYERED);
  BOOL set = FALSE;
  for (COLORREF key : kSeeThroughKeys) set = SetLayeredWindowAttributes(m_hWnd, key, 0, LWA_COLORKEY);
  if (!set) TraceDebug("Set transparent fail!\n");
}

BOOL CVqftUIDlg::OnInitDialog() {
  CTrayDialog::OnInitDialog();
  m_settings.Load(m_settings.GetDeviceId());
  TraceDebug("Init Tdft Start\n");
  m_hTdftLibrary = LoadLibraryW(u"Tdftapix.dll");  // a failure is reported by the first link creation
  LetMessagesInFromLowerPrograms();
  RegisterHotKey(m_hWnd, kHotKeyQuit, MOD_CONTROL, 'Q');
  CPrivateProfile settings(SettingsPath());
  // Only exactly 1 means the link device; the start-up takes any value but 0 as it.
  m_bUsbMode = settings.GetInt(u"Common", u"USB", 1) == 1 ? 1 : 0;
  m_bServer = settings.GetInt(u"Common", u"SERVER", 0) == 1 ? 1 : 0;
  m_nDataChannel = settings.GetInt(u"Common", u"DMASET", 2);
  m_bClassRemovalGuard = 1;
  theApp.RegisterDevNotification();
  SetLinkEventWindow(this);
  m_hEventSessionResp = NamedAutoResetEvent(u"eventSessionResp");
  m_hEventInterrupt = NamedAutoResetEvent(u"eventInterrupt");
  m_hEventCopyFileSessionResp = NamedAutoResetEvent(u"eventCopyFileSessionResp");
  m_hEventCopyFileInterrupt = NamedAutoResetEvent(u"eventCopyFileInterrupt");
  CreateCopyEvents();
  DragAcceptFiles(m_hWnd, TRUE);

  ResetEvent(m_hDialogEventLoop);
  if (HANDLE thread = CreateThread(nullptr, 0, &WndManager, this, 0, nullptr)) CloseHandle(thread);
  // The thread says when its window is there; a thread that never says so costs this second.
  WaitForSingleObject(m_hDialogEventLoop, kEventThreadStartMs);
  if (m_bUsbMode != 0) {
    SetTimer(kStartTimer, kStartDelayMs, nullptr);
  } else {
    ULONG address = 0;
    address |= static_cast<ULONG>(settings.GetInt(u"Common", u"IP1", 0) & 0xFF) << 24;
    address |= static_cast<ULONG>(settings.GetInt(u"common", u"IP2", 0) & 0xFF) << 16;
    address |= static_cast<ULONG>(settings.GetInt(u"common", u"IP3", 0) & 0xFF) << 8;
    address |= static_cast<ULONG>(settings.GetInt(u"common", u"IP4", 0) & 0xFF);
    m_linkParams.Tcp.PeerAddress = address;
    if (!DeferUntilNotifiable()) CreateTcpLink();
  }
  SetUpRemoteView();
  ShowWindow(SW_HIDE);
  MakeColourKeyed();
  TraceDebug("Init Tdft End\n");
  // Hidden, the window is a pixel; its real size is the remembered one, now off the screen.
  SetWindowPos(nullptr, kOffScreen.x, kOffScreen.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  m_rcWindow = CRect(kOffScreen, m_rcWindow.Size());
  return TRUE;
}

void CVqftUIDlg::SetUpRemoteView() {
  SetDialogOwner(this);
  m_pLoadingDlg = new CLoadingDlg;
  if (!m_pLoadingDlg->Create()) {
    delete m_pLoadingDlg;
    m_pLoadingDlg = nullptr;
  }
  if (m_lstRemote.GetSafeHwnd() != nullptr) {
    TakeSystemImageLists();
    m_lstRemote.SetIconSpacing(kIconSpacing, kIconSpacing);
    m_lstRemote.ModifyStyle(LVS_TYPEMASK, LVS_REPORT);
    m_nViewMode = kViewDetails;
    const CString* texts = m_settings.ListColumnTexts;
    CString headings;
    headings.Format(u"%s|225;%s|175;%s|175;%s|175;size2|0", static_cast<LPCWSTR>(texts[kColumnTextName]),
                    static_cast<LPCWSTR>(texts[kColumnTextSize]), static_cast<LPCWSTR>(texts[kColumnTextModified]),
                    static_cast<LPCWSTR>(texts[kColumnTextType]));
    m_lstRemote.SetHeadings(headings);
    m_lstRemote.SetExtendedStyle(LVS_EX_FULLROWSELECT);
  }
  m_strRemotePath = u"C:\\";
  ShowPath();
  m_bVolumeList = 0;
  WCHAR temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH, temp);
  m_strTempFolder = temp;
}

void CVqftUIDlg::TakeSystemImageLists() {
  HMODULE shell = LoadLibraryW(u"shell32.dll");
  if (shell == nullptr) return;
  using FileIconInitFunction = BOOL(WINAPI*)(BOOL);
  using GetImageListsFunction = BOOL(WINAPI*)(HIMAGELIST*, HIMAGELIST*);
  auto fileIconInit = reinterpret_cast<FileIconInitFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(shell, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(kFileIconInitOrdinal)))));
  auto getImageLists = reinterpret_cast<GetImageListsFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(shell, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(kShellGetImageListsOrdinal)))));
  if (fileIconInit != nullptr) fileIconInit(TRUE);
  if (getImageLists == nullptr || !getImageLists(&m_hLargeImages, &m_hSmallImages)) return;
  m_lstRemote.SendMessage(LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(m_hLargeImages));
  m_lstRemote.SendMessage(LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(m_hSmallImages));
  m_lstRemote.SendMessage(LVM_SETIMAGELIST, LVSIL_STATE, reinterpret_cast<LPARAM>(m_hSmallImages));
}

BOOL CVqftUIDlg::PreTranslateMessage(MSG* msg) {
  // Neither key may close or hide the window: both move the focus as Tab does.
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) msg->wParam = VK_TAB;
  return CTrayDialog::PreTranslateMessage(msg);
}

LRESULT CVqftUIDlg::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_UI_SHOW) OnShowRequest();
  if (message == WM_UI_STATUS_TEXT) SetStatusText(wParam, lParam);
  return CTrayDialog::DefWindowProc(message, wParam, lParam);
}

void CVqftUIDlg::OnShowRequest() {
  EnterCriticalSection(&m_csSession);
  bool connected = m_pTdftMasterConnection != nullptr;
  LeaveCriticalSection(&m_csSession);
  if (!connected) {
    MessageBoxW(m_hWnd, m_settings.DialogTexts[kInfoFailDisconnect], u"", MB_OK);
    return;
  }
  ShowWindow(SW_SHOW);
  ApplyMainWindowSize();
}

void CVqftUIDlg::SetStatusText(WPARAM wParam, LPARAM lParam) {
  if (m_wndStatusBar.GetSafeHwnd() == nullptr) return;
  CString text;
  if (wParam == 1) {
    text = m_settings.StatusBarTexts[2];
  } else if (wParam == 2) {
    text = m_settings.StatusBarTexts[3];  // the link-abort text, taken here rather than through a pointer
  } else if (lParam != 0 && lParam < 0x10000) {
    text.LoadString(static_cast<UINT>(lParam));
  } else if (lParam != 0) {
    return;  // no pointer of another program's is read
  }
  m_wndStatusBar.SetPaneText(1, text);
}

void CVqftUIDlg::ApplyMainWindowSize() {
  const UI_CONTROL_SETTING& size = m_settings.Controls[kUiMainWindow];
  int width = m_bLargeLayout ? size.LargeWidth : size.SmallWidth;
  int height = m_bLargeLayout ? size.LargeHeight : size.SmallHeight;
  SetWindowPos(nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CVqftUIDlg::PlaceControl(UINT id, UiControl record, bool sized) {
  CWnd* control = GetDlgItem(static_cast<int>(id));
  if (control == nullptr) return;
  const UI_CONTROL_SETTING& place = m_settings.Controls[record];
  int x = m_bLargeLayout ? place.LargeX : place.SmallX, y = m_bLargeLayout ? place.LargeY : place.SmallY;
  int width = m_bLargeLayout ? place.LargeWidth : place.SmallWidth;
  int height = m_bLargeLayout ? place.LargeHeight : place.SmallHeight;
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (sized ? 0 : SWP_NOSIZE);
  control->SetWindowPos(nullptr, x, y, width, height, flags);
}

void CVqftUIDlg::ApplyFonts() {
  const UINT heights[3] = {m_settings.ProductNameSize, m_settings.RemoteNameSize, m_settings.ApplicationNameSize};
  for (int i = 0; i < 3; ++i) {
    m_fonts[i].DeleteObject();
    LOGFONTW face{};
    face.lfHeight = static_cast<LONG>(heights[i]);
    face.lfWeight = FW_NORMAL;
    face.lfCharSet = ANSI_CHARSET;
    face.lfPitchAndFamily = FF_SWISS;
    CopyCut(face.lfFaceName, LF_FACESIZE, m_settings.FontName);
    m_fonts[i].CreateFontIndirect(&face);
  }
  const std::pair<UINT, int> fonts[] = {{IDC_MAIN_PRODUCT_NAME, 0}, {IDC_MAIN_PEER_NAME, 1},
                                        {IDC_MAIN_REMOTE_TITLE, 1}, {IDC_MAIN_APPLICATION_NAME, 2}};
  for (const auto& [id, font] : fonts) {
    if (CWnd* control = GetDlgItem(static_cast<int>(id))) control->SetFont(m_fonts[font], TRUE);
  }
}

void CVqftUIDlg::SetUpWindowButton(CGdipButton& button, UINT id, UiControl record, LPCWSTR stem) {
  CString name = stem;
  button.LoadNormalImage(SkinFilePath(m_settings, name + u".png"), u"PNG");
  button.LoadHoverImage(SkinFilePath(m_settings, name + u"_over.png"), u"PNG");
  button.LoadPressedImage(SkinFilePath(m_settings, name + u"_down.png"), u"PNG");
  button.SetTipText(m_settings.Controls[record].Text, TRUE);
  PlaceControl(id, record, true);
}

void CVqftUIDlg::ApplySkin() {
  m_bLargeLayout = FALSE;
  ApplyMainWindowSize();
  // The side logo: green on the controller side, blue on the USB-host side.
  m_btnSideLogo.LoadNormalImage(SkinFilePath(m_settings, u"VQLogo-green.png"), u"PNG");
  m_btnSideLogo.LoadAlternateImage(SkinFilePath(m_settings, u"VQLogo-blue.png"), u"PNG");
  m_btnSideLogo.SelectImageSet(m_nRole == 1 ? 0 : 1);
  PlaceControl(IDC_MAIN_SIDE_LOGO, kUiVqlogoButton, true);
  m_btnUsbLogo.LoadNormalImage(SkinFilePath(m_settings, u"U3.png"), u"PNG");
  m_btnUsbLogo.LoadAlternateImage(SkinFilePath(m_settings, u"U2.png"), u"PNG");
  PlaceControl(IDC_MAIN_USB_LOGO, kUiUsb, true);
  m_btnSwitch.LoadNormalImage(SkinFilePath(m_settings, u"wdf.png"), u"PNG");
  m_btnSwitch.LoadHoverImage(SkinFilePath(m_settings, u"wdf_over.png"), u"PNG");
  m_btnSwitch.LoadAlternateImage(SkinFilePath(m_settings, u"wmax.png"), u"PNG");
  m_btnSwitch.LoadAlternateHoverImage(SkinFilePath(m_settings, u"wmax_over.png"), u"PNG");
  m_btnSwitch.SetTipText(m_settings.Controls[kUiSwitchButton].Text, TRUE);
  PlaceControl(IDC_MAIN_SWITCH, kUiSwitchButton, true);
  SetUpWindowButton(m_btnMini, IDC_MAIN_MINI, kUiMiniButton, u"wmin");
  SetUpWindowButton(m_btnClose, IDC_MAIN_CLOSE, kUiCloseButton, u"wclose");
  for (HBITMAP* body : {&m_hBodySmall, &m_hBodyLarge}) {
    if (*body != nullptr) DeleteObject(*body);
  }
  m_hBodySmall = static_cast<HBITMAP>(
      LoadImageW(nullptr, SkinFilePath(m_settings, u"Fbody.bmp"), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  m_hBodyLarge = static_cast<HBITMAP>(
      LoadImageW(nullptr, SkinFilePath(m_settings, u"Fbody2.bmp"), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  PlaceControl(IDC_MAIN_PRODUCT_NAME, kUiProductName, true);
  SetDlgItemText(IDC_MAIN_PRODUCT_NAME, m_settings.Controls[kUiProductName].Text);
  PlaceControl(IDC_MAIN_APPLICATION_NAME, kUiApplicationName, false);
  SetDlgItemText(IDC_MAIN_APPLICATION_NAME, m_settings.Controls[kUiApplicationName].Text);
  PlaceControl(IDC_MAIN_REMOTE_TITLE, kUiRemoteTitleName, true);
  SetDlgItemText(IDC_MAIN_REMOTE_TITLE, m_settings.Controls[kUiRemoteTitleName].Text);
  const UI_CONTROL_SETTING& remoteName = m_settings.Controls[kUiRemoteName];
  m_stcRemoteName.SetWindowPos(nullptr, remoteName.SmallX, remoteName.SmallY, 18, 15, SWP_NOZORDER | SWP_NOACTIVATE);
  m_stcRemoteName.ShowWindow(SW_HIDE);
  PlaceBrowsingControls();
  RedrawWindow();
}

void CVqftUIDlg::SwitchLayout() {
  m_bLargeLayout = !m_bLargeLayout;
  ApplyMainWindowSize();
  PlaceControl(IDC_MAIN_PRODUCT_NAME, kUiProductName, true);
  EnterCriticalSection(&m_csSession);
  CString peerName = m_strPeerName;
  LeaveCriticalSection(&m_csSession);
  CString title;
  title.Format(u"%s %s", m_settings.Controls[kUiRemoteTitleName].Text.GetString(), peerName.GetString());
  PlaceControl(IDC_MAIN_REMOTE_TITLE, kUiRemoteTitleName, true);
  SetDlgItemText(IDC_MAIN_REMOTE_TITLE, title);
  m_stcRemoteName.ShowWindow(SW_HIDE);
  for (const auto& [id, record] : {std::pair<UINT, UiControl>{IDC_MAIN_MINI, kUiMiniButton},
                                   std::pair<UINT, UiControl>{IDC_MAIN_SWITCH, kUiSwitchButton},
                                   std::pair<UINT, UiControl>{IDC_MAIN_CLOSE, kUiCloseButton}})
    PlaceControl(id, record, true);
  // The small layout offers the large one ("wmax"), the large one the small ("wdf").
  m_btnSwitch.SelectImageSet(m_bLargeLayout ? 0 : 1);
  SetDlgItemText(IDC_MAIN_APPLICATION_NAME, m_settings.Controls[kUiApplicationName].Text);
  PlaceControl(IDC_MAIN_APPLICATION_NAME, kUiApplicationName, true);
  if (m_bLargeLayout) {
    SetDlgItemText(IDC_MAIN_PRODUCT_NAME, m_settings.Controls[kUiProductName].Text);
    // One pixel short first, then whole, so that the window lays itself out again.
    const UI_CONTROL_SETTING& size = m_settings.Controls[kUiMainWindow];
    SetWindowPos(nullptr, 0, 0, size.LargeWidth, size.LargeHeight - 1, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  PlaceBrowsingControls();
  // Large icons are laid out for the list's size: the folder is listed again into the new one.
  if (m_nViewMode == kViewIcons) Navigate(m_strRemotePath);
  CenterWindowOnScreen();
  Invalidate();
  GetWindowRect(&m_rcWindow);
}

void CVqftUIDlg::PlaceBrowsingControls() {
  for (const auto& [id, record] : {std::pair<UINT, UiControl>{IDC_MAIN_FILE_LIST, kUiFileListCtrl},
                                   std::pair<UINT, UiControl>{IDC_MAIN_PATH, kUiPathCtrl},
                                   std::pair<UINT, UiControl>{IDC_MAIN_PREV, kUiPrevButton},
                                   std::pair<UINT, UiControl>{IDC_MAIN_NEXT, kUiNextButton},
                                   std::pair<UINT, UiControl>{IDC_MAIN_MORE, kUiMoreButton}})
    PlaceControl(id, record, true);
}

BOOL CVqftUIDlg::OnEraseBkgnd(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  HBITMAP body = GetBackgroundBitmap();
  if (body == nullptr) return TRUE;  // no skin yet: nothing painted
  // Composed off the screen: the window buttons take their backgrounds from the skin, not from
  // what the screen showed before.
  CDC memory;
  memory.CreateCompatibleDC(dc);
  CBitmap canvas;
  canvas.CreateCompatibleBitmap(dc, client.Width(), client.Height());
  HGDIOBJ previousCanvas = memory.SelectObject(canvas.m_hObject);
  CDC skin;
  skin.CreateCompatibleDC(dc);
  HGDIOBJ previousBody = skin.SelectObject(body);
  memory.BitBlt(0, 0, client.Width(), client.Height(), &skin, 0, 0, SRCCOPY);
  skin.SelectObject(previousBody);
  for (CGdipButton* button : {&m_btnMini, &m_btnSwitch, &m_btnClose}) button->CaptureBackground(&memory);
  dc->BitBlt(0, 0, client.Width(), client.Height(), &memory, 0, 0, SRCCOPY);
  memory.SelectObject(previousCanvas);
  return TRUE;
}

HBRUSH CVqftUIDlg::OnCtlColor(CDC* dc, CWnd* control, UINT controlType) {
  HBRUSH standard = CTrayDialog::OnCtlColor(dc, control, controlType);
  if (control == nullptr || (control->GetExStyle() & WS_EX_TRANSPARENT) == 0) return standard;
  dc->SetBkMode(TRANSPARENT);
  UINT sideColour = m_nRole == 1 ? m_settings.RemoteNameColorGreen : m_settings.RemoteNameColorBlue;
  HBRUSH hollow = static_cast<HBRUSH>(GetStockObject(HOLLOW_BRUSH));
  switch (control->GetDlgCtrlID()) {
    case IDC_MAIN_PEER_NAME:
      dc->SetTextColor(sideColour);
      return hollow;
    case IDC_MAIN_PRODUCT_NAME:
      dc->SetTextColor(m_settings.ProductNameColor);
      break;
    case IDC_MAIN_APPLICATION_NAME:
      dc->SetTextColor(m_settings.ApplicationNameColor);
      break;
    case IDC_MAIN_REMOTE_TITLE:
      dc->SetTextColor(sideColour);
      break;
    default:
      break;
  }
  return m_settings.TextBackground == CString(u"WHITE") ? nullptr : hollow;
}

void CVqftUIDlg::CenterWindowOnScreen() {
  ApplyMainWindowSize();
  CRect place;
  GetWindowRect(&place);
  int x = GetSystemMetrics(SM_CXSCREEN) / 2 - place.Width() / 2;
  int y = GetSystemMetrics(SM_CYSCREEN) / 2 - place.Height() / 2;
  SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CVqftUIDlg::OnUpdateUI(WPARAM, LPARAM) {
  // The settings belong to this thread: the peer's brand chooses the skin.
  EnterCriticalSection(&m_csSession);
  CString brand = m_strDeviceId;
  CString peerName = m_strPeerName;
  LeaveCriticalSection(&m_csSession);
  SetDlgItemText(IDC_MAIN_PEER_NAME, peerName);
  CUISettings::SetMainWindowBrand(&brand);
  m_settings.Load(m_settings.GetDeviceId());
  CUISettings::SetMainWindowBrand(nullptr);
  ApplyFonts();
  ApplySkin();
  m_bLargeLayout = TRUE;
  SwitchLayout();  // to the small layout, centred
  ShowWindow(SW_HIDE);
  Invalidate();
  return 0;
}

void CVqftUIDlg::TellLinkManagerClosed() {
  if (HWND manager = FindWindowW(nullptr, u"Tandor Enumerator")) PostMessageW(manager, WM_MGR_FT_CLOSED, 1, 0);
}

void CVqftUIDlg::OnClose() {
  TellLinkManagerClosed();
  CTrayDialog::OnClose();  // the dialog manager's Cancel, which only hides a modeless dialog
}

void CVqftUIDlg::OnCloseButton() {
  ShowWindow(SW_HIDE);
  TellLinkManagerClosed();
}

void CVqftUIDlg::OnMiniButton() { ShowWindow(SW_MINIMIZE); }

void CVqftUIDlg::OnSwitchButton() { SwitchLayout(); }

void CVqftUIDlg::OnShowWindow(BOOL show, UINT status) {
  CTrayDialog::OnShowWindow(show, status);
  if (!show) {
    GetWindowRect(&m_rcWindow);
    SetWindowPos(nullptr, 0, 0, 1, 1, SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    SetWindowPos(nullptr, m_rcWindow.left, m_rcWindow.top, m_rcWindow.Width(), m_rcWindow.Height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void CVqftUIDlg::OnHotKey(UINT, UINT modifiers, UINT key) {
  if (modifiers != MOD_CONTROL || key != 'Q') return;
  free(FALSE);
  PostQuitMessage(0);
}

void CVqftUIDlg::OnLButtonDown(UINT flags, CPoint point) {
  CTrayDialog::OnLButtonDown(flags, point);
  // Any empty part of the window drags it.
  PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
}

void CVqftUIDlg::OnEndSession(BOOL ending) {
  CTrayDialog::OnEndSession(ending);
  if (!ending) return;  // the session goes on: so does the link
  SetEvent(m_hEventCopyFileInterrupt);
  free(TRUE);
}

void CVqftUIDlg::OnDestroy() {
  SetLinkEventWindow(nullptr);
  // Answers the event thread posted and no one will take any more.
  MSG pending;
  while (::PeekMessageW(&pending, m_hWnd, WM_UI_PEER_ANSWER, WM_UI_PEER_ANSWER, PM_REMOVE)) {
    delete reinterpret_cast<PeerAnswer*>(pending.lParam);
  }
  EmptyRemoteList();
  delete m_pPendingPeerClipboard;
  m_pPendingPeerClipboard = nullptr;
  if (m_lstRemote.GetSafeHwnd() != nullptr) {
    // The system's lists are the shell's: the list lets go of them before it goes.
    for (WPARAM kind : {LVSIL_NORMAL, LVSIL_SMALL, LVSIL_STATE}) m_lstRemote.SendMessage(LVM_SETIMAGELIST, kind, 0);
  }
  if (m_pLoadingDlg != nullptr && m_pLoadingDlg->GetSafeHwnd() != nullptr) m_pLoadingDlg->DestroyWindow();
  m_pLoadingDlg = nullptr;  // it deletes itself with its window
  SetDialogOwner(nullptr);
  for (HBITMAP* body : {&m_hBodySmall, &m_hBodyLarge}) {
    if (*body != nullptr) DeleteObject(*body);
    *body = nullptr;
  }
  InterruptWaits();
  m_copyingDlg.End();
  CMyOleDataSource::ForgetOwner(this);
  DropClipboardOffer();
  if (m_pDragSource != nullptr) m_pDragSource->InternalRelease();
  m_pDragSource = nullptr;
  for (HANDLE* event : {&m_hEventSessionResp, &m_hEventInterrupt, &m_hEventCopyFileSessionResp,
                        &m_hEventCopyFileInterrupt, &m_hEventLinkLost, &m_hEventOpenFileSessionResp,
                        &m_hEventOpenFileInterrupt})
    CloseAndClear(event);
  UnregisterHotKey(m_hWnd, kHotKeyQuit);
  ChangeClipboardChain(m_hWnd, m_hNextClipboardViewer);  // out of the viewer chain at the end
  m_hNextClipboardViewer = nullptr;
  free(FALSE);
  if (m_hTdftLibrary != nullptr) FreeLibrary(m_hTdftLibrary);
  m_hTdftLibrary = nullptr;
  CTrayDialog::OnDestroy();
}

void CVqftUIDlg::PostNcDestroy() { delete this; }

// ---- the link ----

void CVqftUIDlg::OnTimer(UINT_PTR id) {
  if (id == kStartTimer) {
    KillTimer(kStartTimer);
    SetTimer(kSearchTimer, kSearchDelayMs, nullptr);
  } else if (id == kDragCancelTimer) {
    KillTimer(kDragCancelTimer);
    m_handshake.Withdraw();  // the drag ended without a drop
  } else if (id == kSearchTimer) {
    KillTimer(kSearchTimer);
    if (!DeferUntilNotifiable()) {
      theApp.RegisterDevNotification();
      // Over TCP the link is made again as at start-up: a link device found now would make a TCP
      // link of the device's role, and none found would leave the program without a link for good.
      if (m_bUsbMode == 0) {
        CreateTcpLink();
      } else {
        SearchLinkDevice();
      }
    }
  }
  CTrayDialog::OnTimer(id);
}

bool CVqftUIDlg::DeferUntilNotifiable() {
  if (SessionResWindow() != nullptr) return false;
  SetTimer(kSearchTimer, kStartDelayMs, nullptr);
  return true;
}

void CVqftUIDlg::CreateTcpLink() { Init(SessionResWindow(), 0, u"", m_bServer, m_nDataChannel); }

void CVqftUIDlg::SearchLinkDevice() {
  CString path;
  if (FindLinkDevice(GUID_DEVINTERFACE_TDBUSPCI, &path)) {
    m_bClassRemovalGuard = 0;
    m_nRole = 1;
  } else if (FindLinkDevice(GUID_DEVINTERFACE_TDBUS, &path)) {
    m_bClassRemovalGuard = 1;
    m_nRole = 0;
  } else {
    return;  // the link comes with the device's arrival
  }
  m_strDevicePath = path;
  Init(SessionResWindow(), m_bUsbMode, path, m_nRole, m_nDataChannel);
}

BOOL CVqftUIDlg::FindLinkDevice(const GUID& interfaceClass, CString* path) {
  HDEVINFO set = SetupDiGetClassDevsW(&interfaceClass, nullptr, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return FALSE;
  BOOL found = FALSE;
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof(data);
  for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &interfaceClass, index, &data); ++index) {
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &size, nullptr);
    std::vector<BYTE> block(size > 0 ? size : sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W));
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(block.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(set, &data, detail, size, nullptr, nullptr)) {
      found = FALSE;
      break;
    }
    if (IsEqualGUID(data.InterfaceClassGuid, interfaceClass)) {
      m_linkDevice.Open(detail->DevicePath);
      m_linkDevice.RegisterHandleNotification(m_hWnd);
      *path = detail->DevicePath;
      found = TRUE;  // the last one found is kept
    }
  }
  SetupDiDestroyDeviceInfoList(set);
  return found;
}

HRESULT CVqftUIDlg::Init(HWND notifyWindow, BYTE usbMode, LPCWSTR devicePath, DWORD role, int dataChannel) {
  HRESULT result = S_OK;
  if (m_hTdftLibrary == nullptr) {
    MessageBoxW(m_hWnd, u"failed to load TDFT library", u"", MB_OK);
    result = E_FAIL;
  } else {
    if (usbMode != 0) {
      m_linkParams.TransportType = TDFT_TRANSPORT_DEVICE;
      CString channel;
      channel.Format(u"%s\\DmaSet%d", devicePath, dataChannel);
      memset(m_linkParams.DevicePath, 0, sizeof(m_linkParams.DevicePath));
      CopyCut(m_linkParams.DevicePath, TDFT_PATH_CHARS, channel);
    } else {
      m_linkParams.TransportType = TDFT_TRANSPORT_TCP;
      m_linkParams.Tcp.Port = kTcpPort;
    }
    m_linkParams.NotifyMode = TDFT_NOTIFY_POSTMESSAGE;
    m_linkParams.NotifyTarget = reinterpret_cast<ULONGLONG>(notifyWindow);
    m_linkParams.NotifyValue = WM_LINK_EVENT;
    m_linkParams.Role = role != 0 ? 1 : 0;

    // A link still there (an arrival while linked) goes with everything it gave: link-up then
    // takes the new link's connections.
    EnterCriticalSection(&m_csSession);
    LinkBundle old = DetachBundle();
    LeaveCriticalSection(&m_csSession);
    ReleaseBundle(old);

    TraceDebug("Init() before lock\n");
    EnterCriticalSection(&m_csLink);
    using CreateFunction = HRESULT (*)(ITdftLink**, IUnknown*, const TDFT_LINK_PARAMS*);
    auto create = reinterpret_cast<CreateFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(m_hTdftLibrary, "CreateTdftLinkV2")));
    if (create == nullptr) {
      MessageBoxW(m_hWnd, u"Failed to get link", u"", MB_OK);
      result = E_FAIL;
    } else {
      ITdftLink* link = nullptr;
      result = create(&link, nullptr, &m_linkParams);
      TraceDebug("CreateLinke hr  = 0x%x.\n", static_cast<unsigned>(result));
      EnterCriticalSection(&m_csSession);
      m_pTdftLink = link;
      LeaveCriticalSection(&m_csSession);
      if (result == S_OK) link->Start();
    }
    LeaveCriticalSection(&m_csLink);
    TraceDebug("Init() after lock\n");
  }
  if (FAILED(result)) {
    free(FALSE);
    TraceDebug("Init() failed, the program ends\n");
    PostQuitMessage(-1);
  }
  return result;
}

LinkBundle CVqftUIDlg::DetachBundle() {
  LinkBundle bundle;
  bundle.link = Take(&m_pTdftLink);
  bundle.master = Take(&m_pTdftMasterConnection);
  bundle.slave = Take(&m_pSlaveConnection);
  bundle.notificationSession = Take(&m_pTdftNotificationSession);
  bundle.clipboardSession = Take(&m_pClipboardSession);
  bundle.clipboardJob = Take(&m_pClipboardJob);
  return bundle;
}

void CVqftUIDlg::ReleaseBundle(LinkBundle& bundle) {
  ReleaseAndClear(&bundle.clipboardJob);
  ReleaseAndClear(&bundle.clipboardSession);
  ReleaseAndClear(&bundle.notificationSession);
  ReleaseAndClear(&bundle.slave);
  ReleaseAndClear(&bundle.master);
  ReleaseAndClear(&bundle.link);
}

int CVqftUIDlg::ReleaseLinkBundle(LinkBundle* bundle) {
  if (bundle == nullptr) return -1;
  TraceDebug("Device remove before free()\n");
  ReleaseBundle(*bundle);
  delete bundle;
  TraceDebug("Device remove after free()\n");
  return 1;
}

void CVqftUIDlg::free(BOOL sendBye) {
  EnterCriticalSection(&m_csSession);
  LinkBundle taken = DetachBundle();
  BOOL remoteReady = m_bRemoteReady;
  LeaveCriticalSection(&m_csSession);
  if (taken.link != nullptr) {
    TraceDebug("free() - before abort link\n");
    taken.link->Shutdown(sendBye ? (kCloseAndDisconnect | TDFT_SHUTDOWN_SEND_BYE) : kCloseAndDisconnect);
    TraceDebug("free() - after abort link\n");
  }
  if (taken.clipboardJob != nullptr) {
    TraceDebug("free() - before release m_pClipboardJob\n");
    ReleaseAndClear(&taken.clipboardJob);
    TraceDebug("free() - after release m_pClipboardJob\n");
  }
  if (taken.clipboardSession != nullptr) {
    TraceDebug("free() - before release m_pClipboardSession\n");
    ReleaseAndClear(&taken.clipboardSession);
    TraceDebug("free() - after release m_pClipboardSession\n");
  }
  ReleaseAndClear(&taken.notificationSession);
  TraceDebug("free() - m_pTdftNotificationSession\n");
  if (taken.slave != nullptr) {
    ReleaseAndClear(&taken.slave);
    TraceDebug("free() - m_pSlaveConnection\n");
  }
  if (taken.master != nullptr) {
    if (remoteReady && taken.link != nullptr) {
      taken.link->Shutdown(TDFT_SHUTDOWN_SEND_BYE);
      Sleep(kByePauseMs);
    }
    ReleaseAndClear(&taken.master);
    TraceDebug("free() - m_pTdftMasterConnection\n");
  }
  if (taken.link != nullptr) {
    taken.link->Shutdown(kCloseAndDisconnect);
    ReleaseAndClear(&taken.link);
    TraceDebug("free() - m_pTdftLink\n");
  }
}

bool CVqftUIDlg::IsCurrentTcpLink(IUnknown* link) {
  EnterCriticalSection(&m_csSession);
  bool current = m_bUsbMode == 0 && link != nullptr && static_cast<IUnknown*>(m_pTdftLink) == link;
  LeaveCriticalSection(&m_csSession);
  return current;
}

int CVqftUIDlg::ShutdownLink() {
  EnterCriticalSection(&m_csSession);
  ITdftLink* link = m_pTdftLink;
  if (link != nullptr) link->AddRef();
  LeaveCriticalSection(&m_csSession);
  if (link != nullptr) {
    link->Shutdown(kCloseAndDisconnect);
    link->Release();
  }
  return 1;
}

void CVqftUIDlg::InterruptWaits() {
  // The library tells sessions nothing once the link is lost: no thread may wait for one. The
  // link-lost event goes first, so that a copy the interrupt wakes finds the link's loss, not a
  // user's Cancel.
  EnterCriticalSection(&m_csSession);
  SignalLinkLost();
  LeaveCriticalSection(&m_csSession);
  if (m_hEventInterrupt != nullptr) SetEvent(m_hEventInterrupt);
  if (m_hEventCopyFileInterrupt != nullptr) SetEvent(m_hEventCopyFileInterrupt);
}

// The link-lost event is set and reset only under the session lock, with the link it speaks for
// still the current one: a loss taken before a newer link's reset cannot land after it.
void CVqftUIDlg::SignalLinkLost() {
  if (m_hEventLinkLost != nullptr) SetEvent(m_hEventLinkLost);
}

bool CVqftUIDlg::IsCurrentLink(IUnknown* object) const {
  return object != nullptr && static_cast<IUnknown*>(m_pTdftLink) == object;
}

bool CVqftUIDlg::LinkResponse(ULONG code, IUnknown* object) {
  switch (code) {
    case TDFT_EVENT_LINK_UP:
      return OnLinkUp(object);
    case TDFT_EVENT_LINK_DOWN:
      return OnLinkDown(object);
    case TDFT_EVENT_PEER_CLOSED:
    case TDFT_EVENT_PEER_CHANGED:
      return OnPeerClosed(object);
    default:
      return true;
  }
}

bool CVqftUIDlg::OnLinkUp(IUnknown* object) {
  if (object == nullptr) return false;
  ITdftBrandControl* brand = nullptr;
  CString brandText = u"1001";
  if (SUCCEEDED(object->QueryInterface(IID_ITdftBrandControl, reinterpret_cast<void**>(&brand))) && brand != nullptr) {
    brandText.Format(u"%ld", static_cast<long>(brand->GetBrandId()));
    brand->Release();
  }
  auto* link = static_cast<ITdftLink*>(object);
  ITdftMasterConnection* master = nullptr;
  ITdftSlaveConnection* slave = nullptr;
  EnterCriticalSection(&m_csSession);
  if (!IsCurrentLink(object)) {
    LeaveCriticalSection(&m_csSession);
    return false;
  }
  m_strDeviceId = brandText;
  if (m_pTdftMasterConnection != nullptr) {
    LeaveCriticalSection(&m_csSession);
    return true;
  }
  const WCHAR* peer = link->GetPeerName();
  m_strPeerName = peer != nullptr ? peer : u"";
  ITdftConnection* connection = nullptr;
  if (SUCCEEDED(link->GetConnection(&connection, TDFT_CONNECTION_MASTER)) && connection != nullptr) {
    connection->QueryInterface(IID_ITdftMasterConnection, reinterpret_cast<void**>(&m_pTdftMasterConnection));
    connection->Release();
  }
  if (m_pSlaveConnection == nullptr) {
    connection = nullptr;
    if (SUCCEEDED(link->GetConnection(&connection, TDFT_CONNECTION_SLAVE)) && connection != nullptr) {
      connection->QueryInterface(IID_ITdftSlaveConnection, reinterpret_cast<void**>(&m_pSlaveConnection));
      connection->Release();
    }
    if (m_pSlaveConnection != nullptr && m_pSlaveConnection->SetJobNotifyMask(0x10000) != S_OK)
      TraceDebug("%s: SetJobNotifyMask fail = 0x%d", "CVqftUIDlg::LinkResponse", 0);
  }
  m_bLinkUp = TRUE;
  if (m_pTdftMasterConnection != nullptr && m_hEventLinkLost != nullptr) ResetEvent(m_hEventLinkLost);
  master = m_pTdftMasterConnection;
  slave = m_pSlaveConnection;
  LeaveCriticalSection(&m_csSession);
  (void)master;
  (void)slave;

  // The UI thread's windows only through posted messages: "UpdateUI" also names the peer; the
  // peer's information is asked there, where a failure box may wait for the user.
  if (master != nullptr) PostMessage(WM_UI_QUERY_PEER, 0, 0);
  PostMessage(g_msgUpdateUI, 0, 0);
  PostMessage(WM_UI_STATUS_TEXT, 1, 0);
  return true;
}

bool CVqftUIDlg::OnLinkDown(IUnknown* object) {
  EnterCriticalSection(&m_csSession);
  if (!IsCurrentLink(object)) {
    LeaveCriticalSection(&m_csSession);
    return false;
  }
  m_bRemoteReady = FALSE;
  // The link object stays: a removal or the next peer-closed event frees it.
  ITdftLink* kept = Take(&m_pTdftLink);
  LinkBundle taken = DetachBundle();
  m_pTdftLink = kept;
  LeaveCriticalSection(&m_csSession);
  ReleaseBundle(taken);
  InterruptWaits();
  PostMessage(WM_UI_HIDE, 0, 0);
  return true;
}

LRESULT CVqftUIDlg::OnHideRequest(WPARAM, LPARAM) {
  ShowWindow(SW_HIDE);
  return 0;
}

bool CVqftUIDlg::OnPeerClosed(IUnknown* object) {
  EnterCriticalSection(&m_csSession);
  if (!IsCurrentLink(object)) {
    LeaveCriticalSection(&m_csSession);
    return false;
  }
  IUnknown* clipboardJob = Take(&m_pClipboardJob);
  IUnknown* clipboardSession = Take(&m_pClipboardSession);
  LeaveCriticalSection(&m_csSession);
  ReleaseAndClear(&clipboardJob);
  ReleaseAndClear(&clipboardSession);
  if (InterlockedCompareExchange(&m_nPeerClosedGuard, 1, 0) != 0) return true;  // the first one is being handled
  EnterCriticalSection(&m_csSession);
  // A link made meanwhile on the window's thread (an arrival) took this one's place.
  const bool stillCurrent = IsCurrentLink(object);
  LinkBundle taken;
  if (stillCurrent) {
    m_bRemoteReady = FALSE;
    taken = DetachBundle();
  }
  LeaveCriticalSection(&m_csSession);
  if (!stillCurrent) {
    InterlockedExchange(&m_nPeerClosedGuard, 0);
    return false;
  }
  ReleaseBundle(taken);
  InterruptWaits();
  // The handler takes the text from the settings: wParam 2 needs no pointer in lParam.
  PostMessage(WM_UI_STATUS_TEXT, 2, 0);
  InterlockedExchange(&m_nPeerClosedGuard, 0);
  PostMessage(WM_UI_HIDE, 0, 0);
  return true;
}

void CVqftUIDlg::JobResponse(ULONG code, IUnknown* object) {
  if (object == nullptr) return;
  ITdftMiscellaneaJob* job = nullptr;
  if (FAILED(object->QueryInterface(IID_ITdftMiscellaneaJob, reinterpret_cast<void**>(&job))) || job == nullptr) return;
  IUnknown* released = nullptr;
  EnterCriticalSection(&m_csSession);
  if (code == TDFT_EVENT_JOB_BEGIN && (job->GetOperationCode() & kOpcodeMask) == kOpMiscellanea &&
      job->LockRequest() == kClipboardChannel) {
    // The peer's newest clipboard channel replaces the one before it.
    released = Take(&m_pClipboardJob);
    m_pClipboardJob = job;
    job = nullptr;
  } else if (code == TDFT_EVENT_JOB_END && static_cast<IUnknown*>(job) == m_pClipboardJob) {
    released = Take(&m_pClipboardJob);
  }
  LeaveCriticalSection(&m_csSession);
  ReleaseAndClear(&released);
  ReleaseAndClear(&job);
}

void CVqftUIDlg::SessionResponse(IUnknown* object) {
  if (object == nullptr) return;
  auto* session = static_cast<ITdftSession*>(object);
  switch (session->GetOperationCode() & kOpcodeMask) {
    case kOpQueryInfo:
      HandleInfoSession(session);
      break;
    case kOpEnum:
      HandleListingSession(session);
      break;
    case kOpMakeFolder:
      // A waiter releases its own session, whatever came back.
      if (!WakeWaiter(session)) session->Release();
      break;
    case kOpWatch:
      HandleWatchSession(session);
      break;
    case kOpCopyFrom:
    case kOpCopyTo:
      HandleCopySession(session);
      break;
    case kOpMiscellanea:
      HandleClipboardSession(session);
      break;
    default:
      session->Release();
      break;
  }
}

// The window is reached only by a posted message; a window that cannot take it frees the record.
void PostPeerAnswer(HWND window, PeerAnswer* answer) {
  if (window == nullptr || !::PostMessageW(window, WM_UI_PEER_ANSWER, 0, reinterpret_cast<LPARAM>(answer))) {
    delete answer;
  }
}

void CVqftUIDlg::HandleInfoSession(ITdftSession* session) {
  auto* answer = new PeerAnswer;
  answer->opcode = kOpQueryInfo;
  answer->rpCode = session->GetRpCode();
  const void* request = session->GetRequestData();
  const void* response = session->GetResponseData();
  answer->hasData = request != nullptr && response != nullptr;
  if (request != nullptr) std::memcpy(&answer->selector, request, sizeof(answer->selector));
  if (answer->hasData) answer->text = ReadCountedText(response);
  session->Release();
  PostPeerAnswer(m_hWnd, answer);
}

void CVqftUIDlg::HandleListingSession(ITdftSession* session) {
  if (WakeWaiter(session)) return;  // a tree listing waits for it and releases it
  auto* answer = new PeerAnswer;
  answer->opcode = kOpEnum;
  answer->rpCode = session->GetRpCode();
  const void* response = session->GetResponseData();
  answer->hasData = response != nullptr;
  answer->folder = ReadCountedText(session->GetRequestData());
  if (answer->folder.GetLength() > kRemotePathChars - 1) answer->folder = answer->folder.Left(kRemotePathChars - 1);
  if (answer->rpCode == 0 && response != nullptr) {
    ReadEnumList(response, [&](const tVQFT_Entity2& entity) { answer->entities.push_back(entity); });
  }
  session->Release();
  PostPeerAnswer(m_hWnd, answer);
}

void CVqftUIDlg::HandleWatchSession(ITdftSession* session) {
  const BYTE rpCode = session->GetRpCode();
  if (rpCode == kRpCodeMore) {
    EnterCriticalSection(&m_csSession);
    const bool current = static_cast<IUnknown*>(session) == m_pTdftNotificationSession;
    LeaveCriticalSection(&m_csSession);
    if (current) PostMessage(WM_UI_FOLDER_CHANGED, 0, 0);
    return;  // the window holds the watch
  }
  if ((rpCode & kWatchKeptBits) == 0) session->Release();
}

LRESULT CVqftUIDlg::OnPeerAnswer(WPARAM, LPARAM lParam) {
  std::unique_ptr<PeerAnswer> answer(reinterpret_cast<PeerAnswer*>(lParam));
  if (answer == nullptr) return 0;
  if (answer->opcode == kOpQueryInfo) {
    ApplyInfoAnswer(*answer);
  } else if (answer->rpCode == 0 && answer->hasData) {
    ApplyListing(*answer);
  } else if (answer->rpCode != 0) {
    ApplyFailedListing(*answer);
  }
  if (answer->opcode == kOpEnum) {
    HideLoading();
    InterlockedExchange(&m_nDoingEnumJob, 0);
  }
  return 0;
}

LRESULT CVqftUIDlg::OnFolderChanged(WPARAM, LPARAM) {
  Navigate(m_strRemotePath);
  return 0;
}

LRESULT CVqftUIDlg::OnQueryPeer(WPARAM, LPARAM) {
  QueryPeerInfo();
  // The clipboard channel too is asked for here, off the event thread, whose events its
  // request may wait on.
  if (ITdftMasterConnection* master = AcquireMaster()) {
    OpenClipboardSession(master);
    master->Release();
  }
  return 0;
}

ITdftMasterConnection* CVqftUIDlg::AcquireMaster() {
  EnterCriticalSection(&m_csSession);
  ITdftMasterConnection* master = m_pTdftMasterConnection;
  if (master != nullptr) master->AddRef();
  LeaveCriticalSection(&m_csSession);
  return master;
}

int CVqftUIDlg::ShowInfoText(int mode, LPCWSTR, LPCWSTR text) {
  CInfoDlg dialog;
  dialog.SetMessage(text, this);
  dialog.SetMode(mode);
  dialog.DoModal();
  return dialog.m_nChoice;
}

HRESULT CVqftUIDlg::QueryInfo(ULONG selector) {
  ITdftMasterConnection* master = AcquireMaster();
  if (master == nullptr) return E_FAIL;
  ITdftSession* session = nullptr;
  HRESULT result = master->CreateQueryInfoSession(&session, selector);
  master->Release();
  if (FAILED(result)) {
    ShowInfoText(1, u"", m_settings.DialogTexts[kInfoFailGetNameCreateSession]);
    return result;
  }
  session->SetContext(nullptr);
  result = session->Invoke();
  if (FAILED(result)) {
    ShowInfoText(1, u"", m_settings.DialogTexts[kInfoFailGetNameCreateSession]);
    session->Release();
  }
  return result;
}

void CVqftUIDlg::QueryPeerInfo() {
  for (ULONG selector : kPeerInfoSelectors) QueryInfo(selector);
}

void CVqftUIDlg::ApplyInfoAnswer(const PeerAnswer& answer) {
  TraceDebug("Information answer %u RPCODE[0x%x]\n", static_cast<unsigned>(answer.selector),
             static_cast<unsigned>(answer.rpCode));
  const bool answered = answer.rpCode == 0 && answer.hasData;
  if (answered) {
    const CString& text = answer.text;
    switch (answer.selector) {
      case kInfoComputerName:
        if (!text.IsEmpty()) {
          EnterCriticalSection(&m_csSession);
          m_strPeerName = text;
          LeaveCriticalSection(&m_csSession);
          TraceDebug(" Computer name :  %s\n", AnsiText(text).c_str());
          PlacePeerNameLabel(text);
        }
        break;
      case kInfoSystemDrive: m_strPeerSystemDrive = text; break;
      case kInfoWindowsDir: m_strPeerWindowsDir = text; break;
      case kInfoUserName: m_strPeerUserName = text; break;
      case kInfoUserProfile: m_strPeerUserProfile = text; break;
      case kInfoDesktop:
        if (!text.IsEmpty()) {
          m_strPeerDesktop = text;
          m_strRemotePath = text + u"\\";
          Navigate(m_strRemotePath);
          if (m_pPathHistory == nullptr) m_pPathHistory = std::make_unique<CPathHistory>();
          m_pPathHistory->Add(m_strRemotePath, FALSE);
          EnterCriticalSection(&m_csSession);
          m_bRemoteReady = TRUE;
          LeaveCriticalSection(&m_csSession);
        }
        break;
      case kInfoPeerSpeed:
        m_strLocalSpeed = text;
        m_dLocalSpeed = SpeedValue(text);
        TraceDebug(" Local Speed = [%s]\n", AnsiText(text).c_str());
        TraceDebug(" Local Speed = %d\n", static_cast<int>(m_dLocalSpeed));
        ShowWindow(SW_HIDE);
        ApplySpeedLogo();
        break;
      case kInfoLocalSpeed:
        m_strRemoteSpeed = text;
        m_dRemoteSpeed = SpeedValue(text);
        TraceDebug(" Remote Speed = [%s]\n", AnsiText(text).c_str());
        TraceDebug(" Remote Speed = %d\n", static_cast<int>(m_dRemoteSpeed));
        ApplySpeedLogo();
        break;
      default:
        break;
    }
  }
  m_strRemoteInfo.Format(u"Remote Information:\n    ComputerName:%s\n    UserName:%s\n    UserProfile:%s\n",
                         static_cast<LPCWSTR>(m_strPeerName), static_cast<LPCWSTR>(m_strPeerUserName),
                         static_cast<LPCWSTR>(m_strPeerUserProfile));
}

void CVqftUIDlg::PlacePeerNameLabel(const CString& name) {
  m_stcRemoteName.SetWindowText(name);
  const int width = kPeerNameCharWidth * name.GetLength();
  m_stcRemoteName.SetWindowPos(nullptr, kPeerNameRight - width, kPeerNameTop, width, kPeerNameHeight,
                               SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void CVqftUIDlg::ApplySpeedLogo() {
  if (m_dLocalSpeed <= 0 || m_dRemoteSpeed <= 0) return;
  m_bUsb3 = m_dLocalSpeed == kUsb3Speed && m_dRemoteSpeed == kUsb3Speed;
  m_btnUsbLogo.SelectImageSet(m_bUsb3 ? 0 : 1);
  m_btnUsbLogo.ShowWindow(SW_SHOW);
}

void CVqftUIDlg::ShowLoading() {
  if (m_pLoadingDlg == nullptr || m_pLoadingDlg->GetSafeHwnd() == nullptr) return;
  m_pLoadingDlg->ShowWindow(SW_SHOW);
  m_pLoadingDlg->SetTimer(kLoadingTimer, kLoadingTimerMs, nullptr);
}

void CVqftUIDlg::HideLoading() {
  if (m_pLoadingDlg == nullptr || m_pLoadingDlg->GetSafeHwnd() == nullptr) return;
  m_pLoadingDlg->KillTimer(kLoadingTimer);
  m_pLoadingDlg->ShowWindow(SW_HIDE);
}

void CVqftUIDlg::ReplaceWatch(IUnknown* watch) {
  EnterCriticalSection(&m_csSession);
  IUnknown* old = Take(&m_pTdftNotificationSession);
  m_pTdftNotificationSession = watch;
  LeaveCriticalSection(&m_csSession);
  ReleaseAndClear(&old);
}

BOOL CVqftUIDlg::Navigate(const CString& path) {
  BOOL watched = TRUE;
  if (ITdftMasterConnection* master = AcquireMaster()) {
    ShowLoading();
    ITdftSession* watch = nullptr;
    // The old watch goes first; the pointer changes under the session lock, which the watch's
    // answers compare it under, and no lock is held while a failure box is up.
    ReplaceWatch(nullptr);
    if (FAILED(master->CreateNotificationSession(&watch, path))) {
      ShowInfoText(1, u"", m_settings.DialogTexts[kInfoFailNotificationCreateSession]);
      watch = nullptr;
      watched = FALSE;
    } else if (FAILED(watch->Invoke())) {
      ShowInfoText(1, u"", m_settings.DialogTexts[kInfoFailNotificationInvoke]);
      InterlockedExchange(&m_nDoingEnumJob, 0);
      ReleaseAndClear(&watch);
      watched = FALSE;
    }
    ReplaceWatch(watch);
    master->Release();
  }
  if (ListFolder(path)) {
    m_strRemotePath = path;
    ShowPath();
  }
  m_bVolumeList = path.IsEmpty() ? 1 : 0;
  return watched;
}

BOOL CVqftUIDlg::ListFolder(const CString& path) {
  ITdftMasterConnection* master = AcquireMaster();
  if (master == nullptr) return FALSE;
  ShowLoading();
  BOOL listed = FALSE;
  ITdftSession* session = nullptr;
  if (FAILED(master->CreateEnumSession(&session, path))) {
    ShowInfoText(1, u"", m_settings.DialogTexts[kInfoFailEnumInvoke]);
  } else {
    session->SetContext(nullptr);
    if (FAILED(session->Invoke())) {
      ShowInfoText(1, u"", m_settings.DialogTexts[kInfoFailEnumCreateSession]);
      session->Release();
    } else {
      listed = TRUE;
    }
  }
  master->Release();
  HideLoading();
  return listed;
}

void CVqftUIDlg::ShowPath() { SetDlgItemText(IDC_MAIN_PATH, m_strRemotePath); }

void CVqftUIDlg::EmptyRemoteList() {
  if (m_lstRemote.GetSafeHwnd() == nullptr) return;
  // The rows' write times are this window's: the list leaves them to it.
  for (int row = 0; row < m_lstRemote.GetItemCount(); ++row) {
    std::free(reinterpret_cast<void*>(m_lstRemote.GetItemData(row)));
    m_lstRemote.SetItemData(row, 0);
  }
  m_lstRemote.DeleteAllItems();
  m_entities.clear();
}

void CVqftUIDlg::ResetRemoteView() {
  EmptyRemoteList();
  SetDlgItemText(IDC_MAIN_PATH, u"");
}

void CVqftUIDlg::ApplyListing(const PeerAnswer& answer) {
  EmptyRemoteList();
  if (m_lstRemote.GetSafeHwnd() == nullptr) return;
  if (m_bVolumeList == 0) m_lstRemote.AddItem(u"..|3;", u"", u"", u"", u"");
  EnterCriticalSection(&m_csSession);
  m_entities = answer.entities;
  LeaveCriticalSection(&m_csSession);
  // The rows go in outside the lock: the list's messages never wait on a lock holder. The third
  // column's heading is the one the last volume or file row calls for, set once.
  int heading = -1;
  for (const tVQFT_Entity2& entry : answer.entities) {
    const int wanted = AddRemoteItem(entry);
    if (wanted >= 0) heading = wanted;
  }
  if (heading >= 0) SetColumnHeading(m_lstRemote, kThirdColumn, m_settings.ListColumnTexts[heading]);
  m_lstRemote.Sort(0, TRUE);
}

void CVqftUIDlg::ApplyFailedListing(const PeerAnswer& answer) {
  TraceDebug("Listing failed RPCODE[0x%x]\n", static_cast<unsigned>(answer.rpCode));
  if (answer.rpCode == kRpCodeAccessDenied) {
    CString text;
    text.Format(u"Folder Access Denied [0x%x]", static_cast<unsigned>(answer.rpCode));
    ShowInfoText(1, u"", text);
    if (m_pPathHistory != nullptr) m_pPathHistory->RemoveLast();
  } else if (answer.rpCode == kRpCodeNotFound) {
    if (m_pPathHistory != nullptr) m_pPathHistory->Remove(answer.folder);
  }
  m_strRemotePath = GetParentPath(m_strRemotePath);
  m_bVolumeList = m_strRemotePath.IsEmpty() ? 1 : 0;
  ShowPath();
}

int CVqftUIDlg::AddRemoteItem(const tVQFT_Entity2& entry) {
  const TDFT_FILE_INFO& info = entry.info;
  int heading = -1;
  WCHAR size[kSizeTextChars] = {}, third[kSizeTextChars] = {};
  CString name, type, sizeInBytes;
  int image = kImageFolder;
  if ((info.Attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    TDFT_VOLUME_INFO volume;
    std::memcpy(&volume, &info, sizeof(volume));
    // A label is the peer's text: it may not split the row's "name|image;" text.
    CString label = BoundedText(volume.Label, std::size(volume.Label));
    label.Replace(u'|', u' ');
    label.Replace(u';', u' ');
    name.Format(u"%s [%s]", entry.name, static_cast<LPCWSTR>(label));
    FormatSizeKB(volume.TotalBytes, size);
    FormatSizeKB(volume.FreeBytesAvailable, third);
    type = BoundedText(volume.FileSystem, std::size(volume.FileSystem));
    sizeInBytes.Format(u"%I64d", static_cast<long long>(volume.TotalBytes));
    image = volume.DriveType == DRIVE_FIXED ? kImageFixedDrive : volume.DriveType == DRIVE_CDROM ? kImageCdDrive
                                                                                                 : kImageOtherDrive;
    heading = kColumnTextFreeSpace;
  } else if ((info.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    name = entry.name;
    FormatWriteTime(info, third, std::size(third));
    type = u"Folder";
  } else {
    name = entry.name;
    FormatSizeKB(info.Size, size);
    FormatWriteTime(info, third, std::size(third));
    heading = kColumnTextModified;
    const int dot = name.ReverseFind(u'.');
    const FILE_TYPE_INFO known = GetFileTypeInfo(dot >= 0 ? static_cast<LPCWSTR>(name) + dot : u"", name);
    type = known.TypeName;
    if (type.IsEmpty()) {
      WCHAR unknown[kSizeTextChars] = {};
      FormatUnknownTypeText(name, unknown, std::size(unknown));
      type = unknown;
    }
    image = known.IconIndex;
    sizeInBytes.Format(u"%I64d", static_cast<long long>(info.Size));
  }
  CString column0;
  column0.Format(u"%s|%d;", static_cast<LPCWSTR>(name), image);
  const int row = m_lstRemote.AddItem(static_cast<LPCWSTR>(column0), size, third, static_cast<LPCWSTR>(type),
                                      static_cast<LPCWSTR>(sizeInBytes));
  if (row < 0) return heading;
  auto* written = static_cast<SYSTEMTIME*>(std::malloc(sizeof(SYSTEMTIME)));
  if (written == nullptr) return heading;
  *written = info.LastWriteTime;
  m_lstRemote.SetItemData(row, reinterpret_cast<DWORD_PTR>(written));
  return heading;
}

ULONG CVqftUIDlg::FindEntityAttributes(const CString& name) const {
  for (const tVQFT_Entity2& entity : m_entities) {
    if (name == entity.name) return entity.info.Attributes;
  }
  return kNoAttributes;
}

BOOL CVqftUIDlg::EnumFolder(std::vector<tVQFT_FileObject>* objects, HANDLE* event, int flag,
                            const CString& relativePath, const CString& baseFolder) {
  ITdftMasterConnection* master = AcquireMaster();
  if (master == nullptr) return flag == 0;
  CRemoteTreeListing listing(master, event, m_hEventInterrupt, kTreeListingTimeoutMs);
  const TreeListingResult result = listing.Collect(objects, relativePath, baseFolder);
  master->Release();
  if (result == TreeListingResult::kCreateFailed) {
    ShowInfoText(1, u"", m_settings.DialogTexts[kInfoFailEnumInvoke]);
  } else if (result == TreeListingResult::kFolderFailed) {
    CString text;
    text.Format(m_settings.DialogTexts[kInfoFailGetFolderInfo], static_cast<unsigned>(listing.RpCode()));
    ShowInfoText(1, u"", text);
  }
  return result == TreeListingResult::kDone;
}

std::vector<CString> CVqftUIDlg::SelectedNames() const {
  std::vector<CString> names;
  for (int row = m_lstRemote.GetNextItem(-1, LVNI_SELECTED); row >= 0;
       row = m_lstRemote.GetNextItem(row, LVNI_SELECTED)) {
    names.push_back(m_lstRemote.GetItemText(row, 0));
  }
  return names;
}

void CVqftUIDlg::GoBackOrForward(bool back) {
  if (m_nDoingEnumJob != 0) {
    TraceDebug("DoingEnumJob return\n");
    return;
  }
  CString target;
  if (m_pPathHistory != nullptr) target = back ? m_pPathHistory->Prev() : m_pPathHistory->Next();
  if (target.CompareNoCase(m_strRemotePath) != 0) Navigate(target);
}

void CVqftUIDlg::OnPrev() { GoBackOrForward(true); }

void CVqftUIDlg::OnNext() { GoBackOrForward(false); }

void CVqftUIDlg::OnGoDesktop() {
  const CString target = m_strPeerDesktop + u"\\";
  if (target == m_strRemotePath) return;
  if (m_pPathHistory != nullptr) m_pPathHistory->Add(target, TRUE);
  Navigate(target);
}

void CVqftUIDlg::OnGoComputer() {
  if (m_strRemotePath.IsEmpty()) return;
  if (m_pPathHistory != nullptr) m_pPathHistory->Add(CString(), TRUE);
  Navigate(CString());
}

void CVqftUIDlg::OnNMDblclkFileList(NMHDR*, LRESULT* result) {
  *result = 0;
  if (m_nDoingEnumJob != 0) {
    TraceDebug("OnNMDblclkFileList DoingEnumJob return\n");
    return;
  }
  TraceDebug("OnNMDblclkFileList DoingEnumJob start\n");
  InterlockedExchange(&m_nDoingEnumJob, 1);
  const std::vector<CString> names = SelectedNames();
  if (names.empty()) {
    InterlockedExchange(&m_nDoingEnumJob, 0);
    return;
  }
  OpenRow(names.back());
}

void CVqftUIDlg::OpenRow(const CString& name) {
  auto clearVolumeFlagForRoot = [this](const CString& path) {
    if (path.Find(u'\\') == 2) m_bVolumeList = 0;
  };
  if (name == u"..") {
    if (CountTrailingBackslashes(m_strRemotePath) == 1) {
      Navigate(CString());
    } else if (Navigate(m_strRemotePath + u"..")) {
      m_strRemotePath = GetParentPath(m_strRemotePath);
    }
  } else if (name.GetLength() >= 2 && name[1] == u':') {
    const int backslash = name.Find(u'\\');
    const CString root = backslash >= 0 ? name.Left(backslash + 1) : name;
    Navigate(root);
    clearVolumeFlagForRoot(root);
  } else if (!name.IsEmpty()) {
    const ULONG attributes = FindEntityAttributes(name);
    if (attributes != kNoAttributes && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      // The size is read whole: a file of 4 GiB and more is no small one.
      int row = -1;
      for (int next = m_lstRemote.GetNextItem(-1, LVNI_SELECTED); next >= 0;
           next = m_lstRemote.GetNextItem(next, LVNI_SELECTED))
        row = next;
      const ULONGLONG size = DecimalValue(m_lstRemote.GetItemText(row, kSizeInBytesColumn));
      if (size > m_settings.PreviewMax) {
        InterlockedExchange(&m_nDoingEnumJob, 0);
        TraceDebug("File legnth is more than %d please copy to local and open it. \n", m_settings.PreviewMax);
        ShowInfoText(1, u"", m_settings.DialogTexts[kInfoContentCanNotPreview]);
        return;
      }
      FetchForOpening(name);
      return;
    }
    const CString folder = m_strRemotePath + name + u"\\";
    Navigate(folder);
    clearVolumeFlagForRoot(folder);
  }
  ShowPath();
  if (m_pPathHistory != nullptr) m_pPathHistory->Add(m_strRemotePath, FALSE);
}

void CVqftUIDlg::SetViewMode(int mode) {
  if (m_lstRemote.GetSafeHwnd() == nullptr) return;
  m_lstRemote.ModifyStyle(LVS_TYPEMASK, mode == kViewDetails ? LVS_REPORT : LVS_ICON);
  m_nViewMode = mode;
}

void CVqftUIDlg::OnIconView() { SetViewMode(kViewIcons); }

void CVqftUIDlg::OnDetailView() { SetViewMode(kViewDetails); }

void CVqftUIDlg::OnMoreButton() {
  CPoint cursor;
  if (!GetCursorPos(&cursor)) return;
  CMenu menu;
  if (!menu.CreatePopupMenu()) return;
  const CString* texts = m_settings.MoreMenuTexts;
  menu.AppendMenu(MF_STRING | MF_GRAYED, ID_MORE_CHANGE_STYLE, texts[kMoreTextChangeStyle]);
  menu.AppendMenu(MF_STRING | (m_nViewMode == kViewIcons ? MF_CHECKED : 0), ID_VIEW_ICONS, texts[kMoreTextBigIcon]);
  menu.AppendMenu(MF_STRING | (m_nViewMode == kViewDetails ? MF_CHECKED : 0), ID_VIEW_DETAILS,
                  texts[kMoreTextDetails]);
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_STRING | MF_GRAYED, ID_MORE_REMOTE_PATH, texts[kMoreTextRemotePath]);
  menu.AppendMenu(MF_STRING, ID_GO_DESKTOP, texts[kMoreTextDesktop]);
  menu.AppendMenu(MF_STRING, ID_GO_COMPUTER, texts[kMoreTextComputer]);
  SetForegroundWindow();
  menu.TrackPopupMenu(TPM_RIGHTALIGN | TPM_RIGHTBUTTON, cursor.x, cursor.y, this);
  PostMessage(WM_NULL, 0, 0);
}

void CVqftUIDlg::OnNMRclickFileList(NMHDR*, LRESULT* result) {
  *result = 0;
  CPoint cursor;
  if (!GetCursorPos(&cursor)) return;
  CPoint inList = cursor;
  m_lstRemote.ScreenToClient(&inList);
  LVHITTESTINFO hit{};
  hit.pt = inList;
  const int row = m_lstRemote.HitTest(&hit);
  CMenu menu;
  if (!menu.LoadMenu(IDR_LIST_MENU)) return;
  CMenu* popup = menu.GetSubMenu(0);
  if (popup == nullptr) return;
  const UINT commands[] = {ID_LIST_DELETE, ID_LIST_NEW_FOLDER, ID_LIST_RENAME, ID_LIST_COPY, ID_LIST_PASTE};
  for (size_t i = 0; i < std::size(commands); ++i) {
    popup->ModifyMenu(commands[i], MF_BYCOMMAND | MF_STRING, commands[i], m_settings.ListMenuTexts[i]);
  }
  const bool onRow = row > 0 && (hit.flags & LVHT_ONITEM) != 0;
  popup->EnableMenuItem(ID_LIST_COPY, MF_BYCOMMAND | (onRow ? MF_ENABLED : MF_GRAYED));
  popup->EnableMenuItem(ID_LIST_PASTE, MF_BYCOMMAND | (IsClipboardFormatAvailable(CF_HDROP) ? MF_ENABLED : MF_GRAYED));
  popup->TrackPopupMenu(TPM_LEFTBUTTON, cursor.x, cursor.y, this);
}

void CVqftUIDlg::OnDelete() {
  bool deleteAll = false;
  for (const CString& name : SelectedNames()) {
    if (name == u"..") continue;
    const ULONG attributes = FindEntityAttributes(name);
    const bool folder = attributes != kNoAttributes && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const CString path = m_strRemotePath + name;
    if (!deleteAll) {
      CString text;
      text.Format(m_settings.DialogTexts[folder ? kDeleteConfirmContentFolder : kDeleteConfirmContentFile],
                  static_cast<LPCWSTR>(path));
      CDeleteDlg dialog;
      dialog.SetMessage(text);
      dialog.DoModal();
      if (dialog.m_nChoice == kDeleteChoiceNo) continue;
      if (dialog.m_nChoice != kDeleteChoiceYes && dialog.m_nChoice != kDeleteChoiceAll) return;
      deleteAll = dialog.m_nChoice == kDeleteChoiceAll;
    }
    // The master connection is taken with a reference of its own: no lock is held while a
    // failure box is up.
    DeleteRemote(path, folder ? kDeleteTree : 0);
  }
}

void CVqftUIDlg::DeleteRemote(const CString& path, ULONG flags) {
  ITdftMasterConnection* master = AcquireMaster();
  if (master == nullptr) return;
  ITdftSession* session = nullptr;
  if (FAILED(master->CreateDeleteSession(&session, path, flags))) {
    ShowInfoText(1, u"", m_settings.DialogTexts[kDeleteFailCreateSession]);
  } else if (FAILED(session->Invoke())) {
    ShowInfoText(1, u"", m_settings.DialogTexts[kDeleteFailInvoke]);
    session->Release();
  }
  master->Release();
}

void CVqftUIDlg::OnRename() {
  const std::vector<CString> names = SelectedNames();
  if (names.empty()) return;
  CCreateFolderDlg dialog;
  dialog.SetTexts(m_settings.DialogTexts[kTitleRename], m_settings.DialogTexts[kRenameContent], names.front());
  ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  if (dialog.DoModal() != IDOK) return;
  const std::vector<CString> now = SelectedNames();
  if (now.empty()) return;
  RenameRemote(m_strRemotePath + now.front(), m_strRemotePath + dialog.m_szName);
}

void CVqftUIDlg::RenameRemote(const CString& oldPath, const CString& newPath) {
  ITdftMasterConnection* master = AcquireMaster();
  if (master == nullptr) return;
  ITdftSession* session = nullptr;
  if (FAILED(master->CreateMoveSession(&session, oldPath, newPath))) {
    ShowInfoText(1, u"", m_settings.DialogTexts[kRenameFailCreateSession]);
  } else if (FAILED(session->Invoke())) {
    ShowInfoText(1, u"", m_settings.DialogTexts[kRenameFailInvoke]);
    session->Release();
  }
  master->Release();
}

void CVqftUIDlg::OnNewFolder() {
  CCreateFolderDlg dialog;
  dialog.SetTexts(m_settings.DialogTexts[kTitleCreateFolder], m_settings.DialogTexts[kCreateFolderContent], u"");
  if (dialog.DoModal() != IDOK) return;
  ITdftMasterConnection* master = AcquireMaster();
  if (master == nullptr) return;
  const CString path = m_strRemotePath + dialog.m_szName;
  TDFT_FILE_INFO info{};
  ITdftSession* session = nullptr;
  if (SUCCEEDED(master->CreateMakeFolderSession(&session, path, &info))) {
    session->SetContext(nullptr);
    if (FAILED(session->Invoke())) {
      ShowInfoText(1, u"", m_settings.DialogTexts[kCreateFolderFail]);
      session->Release();
    }
  }
  master->Release();
}

LRESULT CVqftUIDlg::OnFreeLink(WPARAM wParam, LPARAM lParam) {
  TraceDebug("Start free message {{\n");
  if (lParam == static_cast<LPARAM>(kFreeAndCreate)) {
    ShutdownLink();
    theApp.UnregisterDevNotification();
    m_linkDevice.UnregisterHandleNotification();
    m_linkDevice.Close();
  }
  free(FALSE);
  ResetRemoteView();
  if (wParam == kFreeAndCreate) PostMessage(WM_UI_CREATE_LINK, 1, 0);
  TraceDebug("End free message }}\n");
  return 0;
}

LRESULT CVqftUIDlg::OnCreateLink(WPARAM, LPARAM) {
  TraceDebug("Start Create message {{\n");
  SetTimer(kSearchTimer, kSearchDelayMs, nullptr);
  TraceDebug("End Create message }}\n");
  return 0;
}

BOOL CVqftUIDlg::OnDeviceChange(UINT event, DWORD_PTR data) {
  auto* header = reinterpret_cast<DEV_BROADCAST_HDR*>(data);
  if (event == DBT_DEVICEARRIVAL) {
    if (header != nullptr && header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
      auto* arrived = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
      auto* record = new tVQFT_DeviceArrival{};
      record->interfaceClass = arrived->dbcc_classguid;
      CopyCut(record->name, MAX_PATH, arrived->dbcc_name);
      record->flag = 1;
      TraceDebug("Device arrival\n");
      BOOL posted = PostMessage(g_msgDeviceArrival, reinterpret_cast<WPARAM>(record), 0);
      if (!posted) delete record;
      TraceDebug("Device arrival end with return %s\n", posted ? "OK" : "FAIL");
    }
    // A new peer may come: no way back into the last one's folders.
    m_pPathHistory = std::make_unique<CPathHistory>();
    return 0;
  }
  if (event == DBT_DEVICEQUERYREMOVEFAILED) {
    // Another program kept the device: the link comes back on it.
    if (!m_strDevicePath.IsEmpty() && m_linkDevice.m_hDevice == INVALID_HANDLE_VALUE &&
        m_linkDevice.Notification() != nullptr) {
      m_linkDevice.Open(m_strDevicePath);
      Init(SessionResWindow(), m_bUsbMode, m_strDevicePath, m_nRole, m_nDataChannel);
    }
    return 0;
  }
  if ((event != DBT_DEVICEQUERYREMOVE && event != DBT_DEVICEREMOVECOMPLETE) || header == nullptr) return 0;
  bool ours = false;
  if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
    auto* removed = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
    ours = IsLinkClass(removed->dbcc_classguid) && m_bClassRemovalGuard == 0;
  } else if (header->dbch_devicetype == DBT_DEVTYP_HANDLE) {
    auto* removed = reinterpret_cast<DEV_BROADCAST_HANDLE*>(header);
    ours = m_linkDevice.Notification() != nullptr && removed->dbch_hdevnotify == m_linkDevice.Notification();
  }
  // A query may still be refused: the handle goes, its registration stays until the removal.
  if (ours) RemoveLinkDevice(event == DBT_DEVICEQUERYREMOVE);
  return 0;
}

void CVqftUIDlg::RemoveLinkDevice(bool keepRegistration) {
  TraceDebug("Device remove start\n");
  m_bClassRemovalGuard = 1;
  InterruptWaits();
  ShutdownLink();
  TraceDebug("Device remove before unregister\n");
  if (!keepRegistration) m_linkDevice.UnregisterHandleNotification();
  m_linkDevice.Close();
  if (!keepRegistration) m_strDevicePath.Empty();
  TraceDebug("Device remove after unregister\n");
  m_pPathHistory.reset();
  ResetRemoteView();
  ShowWindow(SW_HIDE);
  EnterCriticalSection(&m_csSession);
  EnterCriticalSection(&m_csLink);
  auto* bundle = new LinkBundle(DetachBundle());
  SignalLinkLost();  // with the link it speaks for: a link-up of the removed link finds it gone
  m_bRemoteReady = FALSE;
  LeaveCriticalSection(&m_csLink);
  LeaveCriticalSection(&m_csSession);
  if (bundle->master != nullptr && bundle->link != nullptr) bundle->link->Shutdown(TDFT_SHUTDOWN_SEND_BYE);
  ReleaseLinkBundle(bundle);
}

LRESULT CVqftUIDlg::OnDeviceArrival(WPARAM wParam, LPARAM) {
  auto* record = reinterpret_cast<tVQFT_DeviceArrival*>(wParam);
  if (record == nullptr) return 0;
  if (IsEqualGUID(record->interfaceClass, GUID_DEVINTERFACE_TDBUSPCI)) m_nRole = 1;
  else if (IsEqualGUID(record->interfaceClass, GUID_DEVINTERFACE_TDBUS)) m_nRole = 0;
  m_strDevicePath = record->name;
  m_linkDevice.Open(record->name);
  m_linkDevice.RegisterHandleNotification(m_hWnd);
  m_bClassRemovalGuard = 0;
  TraceDebug("OnDeviceArrival before Init\n");
  Init(SessionResWindow(), m_bUsbMode, record->name, m_nRole, m_nDataChannel);
  TraceDebug("OnDeviceArrival after Init\n");
  delete record;
  return 0;
}

BOOL CVqftUIDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_POWERBROADCAST) {
    if (wParam == kPowerQuerySuspend || wParam == kPowerSuspend) {
      TraceDebug("PBT_APMQUERYSUSPEND Start\n");
      m_bSuspended = TRUE;
      InterruptWaits();
      ShutdownLink();
      theApp.UnregisterDevNotification();
      m_linkDevice.UnregisterHandleNotification();
      m_linkDevice.Close();
      PostMessage(WM_UI_FREE_LINK, 1, 0);
      TraceDebug("PBT_APMQUERYSUSPEND End\n");
    } else if (wParam == kPowerResumeSuspend || wParam == kPowerResumeStandby || wParam == kPowerResumeAutomatic) {
      TraceDebug("Wake up Start\n");
      // One wake, one new link, whichever resume notices it brings.
      if (m_bSuspended) {
        m_bSuspended = FALSE;
        PostMessage(WM_UI_CREATE_LINK, 1, 0);
      }
      TraceDebug("Wake up End\n");
    }
  }
  return CTrayDialog::OnWndMsg(message, wParam, lParam, result);
}

// ---- copy jobs ----

void CVqftUIDlg::CreateCopyEvents() {
  m_hEventLinkLost = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_hEventOpenFileSessionResp = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  m_hEventOpenFileInterrupt = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  m_copyContext = CopyWaitContext{kCopyContextEventPair, m_hEventCopyFileSessionResp, m_hEventCopyFileInterrupt,
                                  m_hEventLinkLost};
  m_fetchContext = CopyWaitContext{kCopyContextOpenAfterCopy, m_hEventOpenFileSessionResp, m_hEventOpenFileInterrupt,
                                   m_hEventLinkLost};
}

CString CVqftUIDlg::CopyingTitle() {
  EnterCriticalSection(&m_csCopy);
  CString title = m_strCopyingTitle;
  LeaveCriticalSection(&m_csCopy);
  return title;
}

void CVqftUIDlg::SetCopyingTitle(const CString& title) {
  EnterCriticalSection(&m_csCopy);
  m_strCopyingTitle = title;
  LeaveCriticalSection(&m_csCopy);
}

bool CVqftUIDlg::ReadCopyProgress(ULONGLONG* total, ULONGLONG* transferred) {
  EnterCriticalSection(&m_csCopy);
  ITdftSessionProgressive* progress = m_pProgress;
  if (progress != nullptr) progress->AddRef();
  LeaveCriticalSection(&m_csCopy);
  if (progress == nullptr) return false;
  *total = progress->GetTotalSize();
  *transferred = progress->GetTransferredSize();
  progress->Release();
  return true;
}

void CVqftUIDlg::SetProgressSession(ITdftSessionProgressive* progress) {
  if (progress != nullptr) progress->AddRef();
  EnterCriticalSection(&m_csCopy);
  ITdftSessionProgressive* old = m_pProgress;
  m_pProgress = progress;
  LeaveCriticalSection(&m_csCopy);
  if (old != nullptr) old->Release();
}

BYTE CVqftUIDlg::AskReplace(const CString& text) {
  m_copyingDlg.Pause(true);
  ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  CReplaceDlg dialog;
  dialog.SetMessage(text);
  dialog.DoModal();
  m_copyingDlg.Pause(false);
  Sleep(kCopyPauseMs);
  return dialog.m_nChoice;
}

void CVqftUIDlg::StartProgressDialog() {
  InterlockedExchange(&m_nCopyingDlg, 1);
  m_copyingDlg.Start();
}

void CVqftUIDlg::EndProgressDialog() {
  InterlockedExchange(&m_nCopyingDlg, 0);
  m_copyingDlg.End();
  SetProgressSession(nullptr);
}

std::vector<CString> CVqftUIDlg::ListedNames() const {
  std::vector<CString> names;
  if (m_lstRemote.GetSafeHwnd() == nullptr) return names;
  for (int row = 0; row < m_lstRemote.GetItemCount(); ++row) names.push_back(m_lstRemote.GetItemText(row, 0));
  return names;
}

void CVqftUIDlg::ShowAnotherJobText(bool throttled) {
  TraceDebug("Please wait, 'coz job still doing");
  const DWORD now = timeGetTime();
  if (throttled && now - m_dwLastBusyMessage < kBusyMessageEveryMs) return;
  m_dwLastBusyMessage = now;
  ShowInfoText(kInfoModeBusy, u"", m_settings.DialogTexts[kInfoAnotherCopyJobDoing]);
}

void CVqftUIDlg::OnDropFiles(HDROP drop) {
  std::vector<CString> paths = DroppedPaths(drop);
  DragFinish(drop);  // read once: the block goes at once
  StartCopyToRemote(std::move(paths));
}

void CVqftUIDlg::OnPasteFiles() {
  // The clipboard is held only while its paths are read; the job runs on a worker as a drop does.
  if (!::OpenClipboard(m_hWnd)) return;
  std::vector<CString> paths;
  if (HDROP drop = static_cast<HDROP>(GetClipboardData(CF_HDROP))) paths = DroppedPaths(drop);
  CloseClipboard();
  StartCopyToRemote(std::move(paths));
}

void CVqftUIDlg::StartCopyToRemote(std::vector<CString> paths) {
  TraceDebug("CVqftUIDlg::OnDropFilesOrigin start \n");
  // What the job copies into is what the window shows now.
  const CString remoteFolder = m_strRemotePath;
  std::vector<CString> listed = ListedNames();
  StartWorker([this, paths = std::move(paths), remoteFolder, listed = std::move(listed)] {
    RunCopyToRemote(paths, remoteFolder, listed);
  });
}

void CVqftUIDlg::RunCopyToRemote(const std::vector<CString>& paths, const CString& remoteFolder,
                                 const std::vector<CString>& listedNames) {
  if (!m_copyBusy.TryClaim()) {
    TraceDebug("OnDropFiles is doing other copy jobs, return \n");
    ShowAnotherJobText(false);
    return;
  }
  ReplaceWatch(nullptr);  // no folder watch during the job
  if (paths.empty()) {
    TraceDebug("Didn't get any file and return \n");
  } else {
    RunCopyToRemoteJob(*this, m_copyContext, paths, remoteFolder, listedNames);
  }
  ClearCopyCancel();
  m_copyBusy.Release();
  PostMessage(WM_UI_COPY_JOB_DONE, 0, 0);
}

LRESULT CVqftUIDlg::OnCopyJobDone(WPARAM fromRemote, LPARAM) {
  if (fromRemote != 0) {
    // The offer has been delivered; a later paste of it streams each item from the peer.
    m_handshake.Withdraw();
  } else {
    Navigate(m_strRemotePath);  // lists the folder again and renews the watch
  }
  return 0;
}

LRESULT CVqftUIDlg::OnCopyCancel(WPARAM, LPARAM) {
  TraceDebug("Start Copy Cancel message {{\n");
  InterlockedExchange(&m_nCopyCancel, 1);
  TraceDebug("End Copy Cancel message }}\n");
  return 0;
}

BOOL CVqftUIDlg::OnCopyData(CWnd* sender, COPYDATASTRUCT* data) {
  if (data == nullptr) return CTrayDialog::OnCopyData(sender, data);
  const CDropFolderHandshake::Text text = m_handshake.Receive(*data);
  if (text == CDropFolderHandshake::Text::kReset) {
    // The offers made before the reset are gone with it; a running copy ends.
    ShowWindow(SW_HIDE);
    SetEvent(m_hEventCopyFileInterrupt);
    InterlockedExchange(&m_nCopyingDlg, 0);
    DropClipboardOffer();
  } else if (text == CDropFolderHandshake::Text::kRefused) {
    TraceDebug("Drop folder refused: not an existing absolute folder\n");
  }
  TraceDebug("--------------------------------------------\n");
  TraceDebug("%s\n", AnsiText(m_handshake.Folder()).c_str());
  TraceDebug("--------------------------------------------\n");
  return CTrayDialog::OnCopyData(sender, data);
}

LRESULT CVqftUIDlg::OnCopyDataReady(WPARAM, LPARAM) {
  // One handshake starts one copy of the pending offer, into the folder it named.
  std::vector<tVQFT_FileObject> items;
  CString target;
  if (!m_handshake.TakeJob(&items, &target)) return 0;
  StartWorker([this, items = std::move(items), target] { RunCopyFromRemote(items, target); });
  return 0;
}

void CVqftUIDlg::RunCopyFromRemote(const std::vector<tVQFT_FileObject>& items, const CString& target) {
  if (!m_copyBusy.TryClaim()) {
    ShowAnotherJobText(true);
    return;
  }
  RunCopyFromRemoteJob(*this, m_copyContext, items, target);
  ClearCopyCancel();
  m_copyBusy.Release();
  if (!items.empty() || !target.IsEmpty()) PostMessage(WM_UI_COPY_JOB_DONE, 1, 0);
}

void CVqftUIDlg::HandleCopySession(ITdftSession* session) {
  const BYTE opcode = session->GetOperationCode() & kOpcodeMask;
  const BYTE rpCode = session->GetRpCode();
  // A waiter is woken whatever came back and releases its session itself.
  const bool waited = SignalCopyWaiter(session);
  if (!waited) session->Release();
  if ((rpCode & kRpCodeErrorBit) == 0) return;
  TraceDebug("RpCode & TDFT_RPCODE_ERROR\n");
  InterlockedExchange(&m_nCopyingDlg, 0);
  ShowInfoText(1, u"", CopyErrorText(opcode, rpCode));
}

void CVqftUIDlg::FetchForOpening(const CString& name) {
  CString local;
  if (!JoinLocalPath(m_strTempFolder, name, &local)) {
    InterlockedExchange(&m_nDoingEnumJob, 0);
    return;
  }
  const CString remote = m_strRemotePath + name;
  TraceDebug("OnNMDblclkFileList before call CopyFromRemote \n");
  StartWorker([this, remote, local] { RunFetch(remote, local); });
  TraceDebug("OnNMDblclkFileList after call CopyFromRemote \n");
}

void CVqftUIDlg::RunFetch(const CString& remote, const CString& local) {
  // A copy of an earlier fetch was made read-only: it may be written again.
  SetFileAttributesW(local, FILE_ATTRIBUTE_NORMAL);
  if (CopyFromRemote(*this, remote, local, m_fetchContext, false)) {
    SetFileAttributesW(local, FILE_ATTRIBUTE_READONLY);
    ShellOpen(local);
  }
  InterlockedExchange(&m_nDoingEnumJob, 0);
}

void CVqftUIDlg::CollectSelectedItems(CMyOleDataSource* source) {
  source->EmptyItems();
  for (int row = m_lstRemote.GetNextItem(-1, LVNI_SELECTED); row >= 0;
       row = m_lstRemote.GetNextItem(row, LVNI_SELECTED)) {
    const CString name = m_lstRemote.GetItemText(row, 0);
    if (name == u"..") continue;
    const ULONG attributes = FindEntityAttributes(name);
    if (attributes == kNoAttributes) continue;  // the listing changed under the selection
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    CString relative;
    if (!JoinRelativePath(CString(), name, folder, &relative)) continue;
    tVQFT_FileObject item{};
    item.size = DecimalValue(m_lstRemote.GetItemText(row, kSizeInBytesColumn));
    item.attributes = attributes;
    item.topLevel = 1;
    CopyCut(item.baseFolder, kRemotePathChars, m_strRemotePath);
    CopyCut(item.relativePath, kRemotePathChars, relative);
    source->m_names.push_back(name);
    source->m_items.push_back(item);
    source->m_topItems.push_back(item);
    if (!folder) {
      TraceDebug("File\t%s\n", AnsiText(name).c_str());
    } else {
      TraceDebug("Folder %s\n", AnsiText(name).c_str());
      EnumFolder(&source->m_items, &m_hEventSessionResp, 2, relative, m_strRemotePath);
    }
  }
}

void CVqftUIDlg::OnBeginDragFileList(NMHDR*, LRESULT* result) {
  *result = 0;
  if (m_pDragSource == nullptr) m_pDragSource = new CMyOleDataSource(this);
  CollectSelectedItems(m_pDragSource);
  m_pDragSource->Offer(nullptr);
  m_handshake.Offer(m_pDragSource->m_items);
  if (m_pDragSource->DoDragDrop(DROPEFFECT_COPY | DROPEFFECT_MOVE) == DROPEFFECT_NONE) {
    m_pDragSource->EmptyItems();
    SetTimer(kDragCancelTimer, kDragCancelMs, nullptr);
    TraceDebug("Cancel Drag and drop action\n");
  }
}

void CVqftUIDlg::OnEditPaste() {
  if (m_copyBusy.IsClaimed()) {
    TraceDebug("OnEditPaste is doing other copy jobs, return \n");
    StartWorker([this] { RunCopyFromRemote({}, CString()); });
    return;
  }
  OfferRemoteItems();
}

void CVqftUIDlg::OfferRemoteItems() {
  auto* source = new CMyOleDataSource(this);
  CollectSelectedItems(source);
  source->Offer(nullptr);
  PutOfferOnClipboard(source);
}

bool CVqftUIDlg::PutOfferOnClipboard(CMyOleDataSource* source) {
  DropClipboardOffer();
  source->InternalAddRef();  // this window's own, beside the clipboard's
  m_bPlacingOffer = TRUE;
  try {
    source->SetClipboard();
  } catch (COleException* error) {
    error->Delete();
    m_bPlacingOffer = FALSE;
    source->InternalRelease();
    source->InternalRelease();
    return false;
  }
  m_pClipboardSource = source;
  m_handshake.Offer(source->m_items);
  return true;
}

void CVqftUIDlg::DropClipboardOffer() {
  if (m_pClipboardSource == nullptr) return;
  m_pClipboardSource->InternalRelease();
  m_pClipboardSource = nullptr;
  m_handshake.Withdraw();
}

// ---- clipboard sharing ----

void CVqftUIDlg::OpenClipboardSession(ITdftMasterConnection* master) {
  ITdftSession* session = nullptr;
  if (FAILED(master->CreateMiscellaneaSession(&session, kClipboardChannel)) || session == nullptr) return;
  session->SetContext(nullptr);
  if (FAILED(session->Invoke())) {
    session->Release();
    return;
  }
  EnterCriticalSection(&m_csSession);
  IUnknown* old = Take(&m_pClipboardSession);
  m_pClipboardSession = session;
  LeaveCriticalSection(&m_csSession);
  ReleaseAndClear(&old);
}

void CVqftUIDlg::HandleClipboardSession(ITdftSession* session) {
  const BYTE rpCode = session->GetRpCode();
  EnterCriticalSection(&m_csSession);
  const bool current = static_cast<IUnknown*>(session) == m_pClipboardSession;
  IUnknown* ended = nullptr;
  if (current && (rpCode & kRpCodeErrorBit) != 0) ended = Take(&m_pClipboardSession);
  LeaveCriticalSection(&m_csSession);
  ReleaseAndClear(&ended);
  if (!current || rpCode != kRpCodeMore) return;
  const auto* reply = static_cast<const BYTE*>(session->GetResponseData());
  if (reply == nullptr) return;
  ULONG size = 0;
  std::memcpy(&size, reply, sizeof(size));
  if (size == 0 || size > TDFT_MISC_REPLY_MAX_DATA) return;
  TraceDebug("miscellanea data size %d\n", static_cast<int>(size));
  // Checked whole here; only a payload that passed reaches the clipboard.
  auto* received = new ReceivedClipboard(ReadClipboardPayload(reply + TDFT_MISC_REPLY_HEAD, size));
  if (received->kind == ReceivedClipboard::kNone) {
    delete received;
    return;
  }
  received->payload.assign(reply + TDFT_MISC_REPLY_HEAD, reply + TDFT_MISC_REPLY_HEAD + size);
  EnterCriticalSection(&m_csSession);
  ReceivedClipboard* replaced = m_pPendingPeerClipboard;
  m_pPendingPeerClipboard = received;
  LeaveCriticalSection(&m_csSession);
  // One message serves a burst: the window places the newest content when it comes to it.
  if (replaced != nullptr) {
    delete replaced;
  } else {
    PostMessage(WM_UI_PEER_CLIPBOARD, 0, 0);
  }
}

LRESULT CVqftUIDlg::OnPeerClipboard(WPARAM, LPARAM) {
  EnterCriticalSection(&m_csSession);
  std::unique_ptr<ReceivedClipboard> received(m_pPendingPeerClipboard);
  m_pPendingPeerClipboard = nullptr;
  if (received != nullptr) m_lastSharedPayload = received->payload;
  LeaveCriticalSection(&m_csSession);
  if (received == nullptr) return 0;
  if (received->kind == ReceivedClipboard::kFileList) {
    PutPeerFilesOnClipboard(*received);
    return 0;
  }
  m_bOwnChange = TRUE;  // the notification of this write is no local change
  if (!PlaceOnClipboard(m_hWnd, *received)) m_bOwnChange = FALSE;
  return 0;
}

void CVqftUIDlg::PutPeerFilesOnClipboard(const ReceivedClipboard& list) {
  auto* source = new CMyOleDataSource(this);
  source->m_strBaseFolder = list.baseFolder;
  const SIZE_T bytes = FileGroupDescriptorSize(static_cast<UINT>(list.descriptors.size()));
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, bytes);
  auto* group = block != nullptr ? static_cast<FILEGROUPDESCRIPTORW*>(GlobalLock(block)) : nullptr;
  if (group != nullptr) group->cItems = static_cast<UINT>(list.descriptors.size());
  const CString base = list.baseFolder + u"\\";
  for (size_t i = 0; i < list.descriptors.size(); ++i) {
    const FILEDESCRIPTORW& peer = list.descriptors[i];
    // Every path was checked to lie below the base folder: the rest is a plain relative path.
    const CString relative = CString(peer.cFileName).Mid(base.GetLength());
    const bool folder = (peer.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    tVQFT_FileObject item{};
    item.attributes = peer.dwFileAttributes;
    item.size = (static_cast<ULONGLONG>(peer.nFileSizeHigh) << 32) | peer.nFileSizeLow;
    item.topLevel = 1;
    CopyCut(item.baseFolder, kRemotePathChars, base);
    CopyCut(item.relativePath, kRemotePathChars, folder ? relative + u"\\" : relative);
    source->m_items.push_back(item);
    source->m_topItems.push_back(item);
    if (group != nullptr) {
      FILEDESCRIPTORW& local = group->fgd[i];
      local.dwFlags = FD_ATTRIBUTES | FD_FILESIZE;
      local.dwFileAttributes = peer.dwFileAttributes;
      local.nFileSizeHigh = peer.nFileSizeHigh;
      local.nFileSizeLow = peer.nFileSizeLow;
      CopyCut(local.cFileName, MAX_PATH, relative);
    }
  }
  if (group != nullptr) GlobalUnlock(block);
  source->Offer(block);
  m_bSendingFiles = TRUE;
  if (!PutOfferOnClipboard(source)) m_bSendingFiles = FALSE;
}

LRESULT CVqftUIDlg::OnSendClipboard(WPARAM, LPARAM) {
  m_bClipboardSendPending = FALSE;
  SendLocalClipboard();
  return 0;
}

void CVqftUIDlg::SendLocalClipboard() {
  CString text;
  if (ReadClipboardText(m_hWnd, &text) && !text.IsEmpty()) {
    SendClipboardData(MakeTextPayload(text));
    return;
  }
  std::vector<BYTE> payload;
  if (ReadClipboardBitmapPayload(m_hWnd, &payload)) {
    SendClipboardData(payload);
    return;
  }
  if (!IsClipboardFormatAvailable(CF_HDROP)) return;
  if (m_bSendingFiles) {
    TraceDebug("Sending data to clipbaord, skip this action\n");
    return;
  }
  std::vector<CString> paths;
  if (!ReadClipboardPaths(m_hWnd, &paths)) return;
  // The clipboard is closed again: the folders are walked on a worker.
  StartWorker([this, paths = std::move(paths)] { SendClipboardData(BuildFileListPayload(paths)); });
}

void CVqftUIDlg::SendClipboardData(const std::vector<BYTE>& payload) {
  if (payload.empty() || payload.size() > TDFT_MISC_REPLY_MAX_DATA) return;
  EnterCriticalSection(&m_csSession);
  // What both sides already hold is not sent again: no echo, no flood of one content.
  if (payload == m_lastSharedPayload) {
    LeaveCriticalSection(&m_csSession);
    return;
  }
  m_lastSharedPayload = payload;
  ITdftMiscellaneaJob* job = nullptr;
  if (m_pClipboardJob != nullptr) {
    job = static_cast<ITdftMiscellaneaJob*>(m_pClipboardJob);
    job->AddRef();
  }
  LeaveCriticalSection(&m_csSession);
  if (job == nullptr) return;
  if (job->LockRequest() == kClipboardChannel) job->Reply(payload.data(), static_cast<ULONG>(payload.size()));
  job->Release();
}
