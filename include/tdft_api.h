// What a program sees of tdftapix: the parameters of CreateTdftLinkV2 (the library's only export,
// taken with GetProcAddress), the link and connection interfaces and the events a link raises.
#pragma once

#include <cstddef>

#include <windows.h>

#include "tdft_guid.h"

// The library's file name, by which programs load it: "tdftapix.dll", and "tdftapi.dll" in the x86 build.
#ifdef _WIN64
constexpr const WCHAR* TDFT_LIBRARY_NAME = u"tdftapix.dll";
#else
constexpr const WCHAR* TDFT_LIBRARY_NAME = u"tdftapi.dll";
#endif

constexpr ULONG TDFT_TRANSPORT_DEVICE = 1;
constexpr ULONG TDFT_TRANSPORT_TCP = 2;

constexpr ULONG TDFT_NOTIFY_POSTMESSAGE = 0;
constexpr ULONG TDFT_NOTIFY_CALLBACK = 1;

constexpr ULONG TDFT_PATH_CHARS = 260;

// Filled by the caller of CreateTdftLinkV2.
typedef struct _TDFT_LINK_PARAMS {
  ULONG TransportType;  // TDFT_TRANSPORT_*
  BYTE Role;            // non-zero: the controller side of a device link, the listener of a TCP link
  BYTE Reserved1[3];
  union {
    WCHAR DevicePath[TDFT_PATH_CHARS];  // "<interface path>\DmaSet<n>", terminated
    struct {
      ULONG PeerAddress;  // IPv4, first octet in the most significant byte
      USHORT Port;
      BYTE Reserved[514];
    } Tcp;
  };
  ULONGLONG NotifyMode;    // TDFT_NOTIFY_* in the low 32 bits
  ULONGLONG NotifyTarget;  // the window (post) or the TdftLinkEventCallback (callback)
  ULONGLONG NotifyValue;   // the message number (post) or the callback's user value
} TDFT_LINK_PARAMS, *PTDFT_LINK_PARAMS;

static_assert(sizeof(TDFT_LINK_PARAMS) == 552 && offsetof(TDFT_LINK_PARAMS, Role) == 4 &&
              offsetof(TDFT_LINK_PARAMS, DevicePath) == 8 && offsetof(TDFT_LINK_PARAMS, Tcp.Port) == 12 &&
              offsetof(TDFT_LINK_PARAMS, NotifyMode) == 528 && offsetof(TDFT_LINK_PARAMS, NotifyTarget) == 536 &&
              offsetof(TDFT_LINK_PARAMS, NotifyValue) == 544);

// Event classes and codes. With TDFT_NOTIFY_POSTMESSAGE the code arrives as wParam (sign-extended)
// and the object as lParam; the receiver releases the object.
constexpr ULONG TDFT_EVENT_CLASS_LINK = 0x20000000;
constexpr ULONG TDFT_EVENT_CLASS_JOB = 0x08000000;
constexpr ULONG TDFT_EVENT_CLASS_SESSION = 0x80000000;
constexpr ULONG TDFT_EVENT_LINK_UP = 0x20000001;
constexpr ULONG TDFT_EVENT_LINK_DOWN = 0x20000002;
constexpr ULONG TDFT_EVENT_PEER_CLOSED = 0x20000003;
constexpr ULONG TDFT_EVENT_PEER_CHANGED = 0x20000004;
constexpr ULONG TDFT_EVENT_JOB_BEGIN = 0x08000001;
constexpr ULONG TDFT_EVENT_JOB_END = 0x08000002;
constexpr ULONG TDFT_EVENT_SESSION_DATA = 0x80000001;
constexpr ULONG TDFT_EVENT_SESSION_DONE = 0x80000002;

typedef void (*TdftLinkEventCallback)(ULONGLONG userValue, ULONG eventCode, IUnknown* object);

constexpr ULONG TDFT_SHUTDOWN_CLOSE = 1;
constexpr ULONG TDFT_SHUTDOWN_DISCONNECT = 2;
constexpr ULONG TDFT_SHUTDOWN_SEND_BYE = 4;

constexpr ULONG TDFT_CONNECTION_CONTROL = 0;
constexpr ULONG TDFT_CONNECTION_MASTER = 1;
constexpr ULONG TDFT_CONNECTION_SLAVE = 2;

KQ_DEFINE_IID(IID_ITdftLink, kTdftFamily, 0x0000);
KQ_DEFINE_IID(IID_ITdftBrandControl, kTdftFamily, 0x0007);
KQ_DEFINE_IID(IID_ITdftConnection, kTdftFamily, 0x0008);
KQ_DEFINE_IID(IID_ITdftLinkInfo, kTdftFamily, 0x1002);
KQ_DEFINE_IID(IID_ITdftMasterConnection, kTdftFamily, 0x000B);
KQ_DEFINE_IID(IID_ITdftSlaveConnection, kTdftFamily, 0x000C);
KQ_DEFINE_IID(IID_ITdftSession, kTdftFamily, 0x0010);
KQ_DEFINE_IID(IID_ITdftJob, kTdftFamily, 0x0020);
// The same value names ITdftMiscellaneaJob; no object implements both.
KQ_DEFINE_IID(IID_ITdftJobEnumeration, kTdftFamily, 0x0021);

struct ITdftConnection : public IUnknown {
  // TDFT_CONNECTION_*.
  virtual ULONG STDMETHODCALLTYPE GetConnectionType() = 0;

 protected:
  ~ITdftConnection() = default;
};

struct ITdftLink : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Start() = 0;
  // The peer's computer name from its last link information; null without a control connection.
  virtual const WCHAR* STDMETHODCALLTYPE GetPeerName() = 0;
  // E_POINTER, E_FAIL while the link is not up, E_INVALIDARG for an unknown kind, E_NOTIMPL for a
  // connection the link does not have.
  virtual HRESULT STDMETHODCALLTYPE GetConnection(ITdftConnection** connection, ULONG kind) = 0;
  // TDFT_SHUTDOWN_* combined; S_OK.
  virtual HRESULT STDMETHODCALLTYPE Shutdown(ULONG flags) = 0;

 protected:
  ~ITdftLink() = default;
};

// Transport type and speed (Mbit/s) of each end; pointers may be null.
struct ITdftLinkInfo : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetLocalSpeed(ULONG* transport, ULONG* mbps) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPeerSpeed(ULONG* transport, ULONG* mbps) = 0;

 protected:
  ~ITdftLinkInfo() = default;
};

struct ITdftBrandControl : public IUnknown {
  virtual ULONG STDMETHODCALLTYPE GetBrandId() = 0;

 protected:
  ~ITdftBrandControl() = default;
};

// The 296-byte file record of the wire.
typedef struct _TDFT_FILE_INFO TDFT_FILE_INFO;
constexpr ULONG TDFT_FILE_INFO_SIZE = 296;

// One request sent to the peer and the responses that come back for it.
struct ITdftSession : public IUnknown {
  virtual void* STDMETHODCALLTYPE GetContext() = 0;
  virtual void STDMETHODCALLTYPE SetContext(void* context) = 0;
  virtual const void* STDMETHODCALLTYPE GetRequestData() = 0;
  virtual const void* STDMETHODCALLTYPE GetResponseData() = 0;
  virtual BYTE STDMETHODCALLTYPE GetOperationCode() = 0;
  virtual BYTE STDMETHODCALLTYPE GetRpCode() = 0;
  virtual HRESULT STDMETHODCALLTYPE Invoke() = 0;
  virtual HRESULT STDMETHODCALLTYPE Cancel() = 0;

 protected:
  ~ITdftSession() = default;
};

// The side of the link that asks the peer to do things. Every create operation hands out a
// session with one reference and returns S_OK, or fails and leaves *session untouched:
// E_INVALIDARG for a null out pointer or a refused argument (a path of 32764 characters or more
// does not fit a request), E_OUTOFMEMORY while all 250 channels carry sessions.
struct ITdftMasterConnection : public ITdftConnection {
  virtual HRESULT STDMETHODCALLTYPE Reserved4() = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateQueryInfoSession(ITdftSession** session, ULONGLONG selector) = 0;
  // A null or empty folder asks for the peer's volumes.
  virtual HRESULT STDMETHODCALLTYPE CreateEnumSession(ITdftSession** session, const WCHAR* folder) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved7() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved8() = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateMakeFolderSession(ITdftSession** session, const WCHAR* path,
                                                            const TDFT_FILE_INFO* info) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateDeleteSession(ITdftSession** session, const WCHAR* path, ULONG flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateMoveSession(ITdftSession** session, const WCHAR* source,
                                                      const WCHAR* target) = 0;
  // Both paths are on the peer.
  virtual HRESULT STDMETHODCALLTYPE CreateCopySession(ITdftSession** session, const WCHAR* source, const WCHAR* target,
                                                      ULONG option) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateCopyFromSession(ITdftSession** session, const WCHAR* remotePath,
                                                          const WCHAR* localPath, ULONG flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateCopyToSession(ITdftSession** session, const WCHAR* localPath,
                                                        const WCHAR* remotePath, ULONG option) = 0;
  // A null or empty folder watches the peer's volume arrivals and removals.
  virtual HRESULT STDMETHODCALLTYPE CreateNotificationSession(ITdftSession** session, const WCHAR* folder) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateMiscellaneaSession(ITdftSession** session, ULONGLONG parameter) = 0;

 protected:
  ~ITdftMasterConnection() = default;
};

// One request of the peer being carried out here; the object of TDFT_EVENT_JOB_BEGIN and _END.
struct ITdftJob : public IUnknown {
  // The request header's OperationCode byte.
  virtual BYTE STDMETHODCALLTYPE GetOperationCode() = 0;
  // The request payload (both pieces joined), or null without one.
  virtual const void* STDMETHODCALLTYPE GetRequestData() = 0;
  virtual ULONG STDMETHODCALLTYPE GetRequestDataSize() = 0;

 protected:
  ~ITdftJob() = default;
};

// A snapshot of running jobs; it holds a reference to each job it lists.
struct ITdftJobEnumeration : public IUnknown {
  virtual ULONG STDMETHODCALLTYPE GetCount() = 0;
  // E_INVALIDARG for a null out pointer or an index not below the count; one added reference.
  virtual HRESULT STDMETHODCALLTYPE GetItem(ITdftJob** job, ULONG index) = 0;

 protected:
  ~ITdftJobEnumeration() = default;
};

// The side of the link that carries out the peer's requests as jobs.
struct ITdftSlaveConnection : public ITdftConnection {
  // Bit n set: jobs of opcode n raise TDFT_EVENT_JOB_BEGIN and TDFT_EVENT_JOB_END.
  virtual ULONG STDMETHODCALLTYPE GetJobNotifyMask() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetJobNotifyMask(ULONG mask) = 0;
  // E_POINTER for a null out pointer; a snapshot of the jobs whose bit (opcode & 0x1F) is set in
  // opcodeMask, with one reference.
  virtual HRESULT STDMETHODCALLTYPE EnumerateJobs(ITdftJobEnumeration** jobs, ULONG opcodeMask) = 0;

 protected:
  ~ITdftSlaveConnection() = default;
};

// The export: one link with one reference in *link.
typedef HRESULT (*PFN_CREATE_TDFT_LINK_V2)(ITdftLink** link, IUnknown* outer, const TDFT_LINK_PARAMS* params);
extern "C" HRESULT CreateTdftLinkV2(ITdftLink** link, IUnknown* outer, const TDFT_LINK_PARAMS* params);
