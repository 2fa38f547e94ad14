// The control connection (index 0): the link information exchange that brings a link up, the
// bye, the link events it raises and what the link knows of its peer (name, link id, speed, brand
// number, capability flags).
//
// The peer's information is stored only after its checks, with the computer name terminated
// inside its field. Channel numbers taken from packets are checked against the table before use.
#pragma once

#include "tdft_connection.h"

KQ_DEFINE_IID(IID_ITdftPhysicalConnection, kTdftFamily, 0x100A);

constexpr ULONG TDFT_COMPUTER_NAME_CHARS = 128;

#pragma pack(push, 1)
// The payload of TDFT_OP_LINK_INFO.
typedef struct _TDFT_LINK_INFO {
  BYTE Version;     // 1
  BYTE Role;        // 1 role set, 0 clear
  BYTE SpeedClass;  // device link: 0 up to 12 Mbit/s, 1 up to 480, 2 up to 5000; 0 on TCP
  BYTE Flags;       // TDFT_LINK_FLAG_*
  WCHAR ComputerName[TDFT_COMPUTER_NAME_CHARS];
  ULONGLONG LinkId;
  ULONG BrandNumber;
} TDFT_LINK_INFO, *PTDFT_LINK_INFO;
#pragma pack(pop)

static_assert(sizeof(TDFT_LINK_INFO) == 272 && offsetof(TDFT_LINK_INFO, ComputerName) == 4 &&
              offsetof(TDFT_LINK_INFO, LinkId) == 260 && offsetof(TDFT_LINK_INFO, BrandNumber) == 268);

constexpr BYTE TDFT_LINK_INFO_VERSION = 1;
// The sender answers the last chunk of a copy-to with a final response.
constexpr BYTE TDFT_LINK_FLAG_FINAL_RESPONSE = 0x01;

struct ITdftPhysicalConnection : public ITdftConnection {
  virtual HRESULT STDMETHODCALLTYPE SetTransportInfo(ULONG transport, ULONG mbps, ULONG brand) = 0;
  // Has the control thread send the own link information; E_FAIL without that thread.
  virtual HRESULT STDMETHODCALLTYPE SendLinkInfo() = 0;
  virtual HRESULT STDMETHODCALLTYPE SendBye() = 0;
  virtual const ULONGLONG* STDMETHODCALLTYPE GetPeerId() = 0;
  // "" before the first valid link information.
  virtual const WCHAR* STDMETHODCALLTYPE GetPeerName() = 0;
  virtual BYTE STDMETHODCALLTYPE GetPeerFlags() = 0;

 protected:
  ~ITdftPhysicalConnection() = default;
};

class CTdftPhysicalConnection : public CTdftConnection,
                                public ITdftPhysicalConnection,
                                public ITdftBrandControl,
                                public ITdftLinkInfo {
 public:
  // E_INVALIDARG for a null out pointer, link or link id; E_FAIL without a computer name;
  // E_OUTOFMEMORY.
  static HRESULT Create(ITdftConnection** connection, IUnknown* outer, ITdftResponseCallback* link,
                        BYTE connectionIndex, const ULONGLONG* linkId, BYTE role);

  KQ_FORWARD_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT STDMETHODCALLTYPE CheckHeader(const TDFT_PACKET_HEADER* header) override;
  HRESULT STDMETHODCALLTYPE Receive(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1,
                                    const void* data2, ULONG size2) override;

  ULONG STDMETHODCALLTYPE GetConnectionType() override;
  HRESULT STDMETHODCALLTYPE SetTransportInfo(ULONG transport, ULONG mbps, ULONG brand) override;
  HRESULT STDMETHODCALLTYPE SendLinkInfo() override;
  HRESULT STDMETHODCALLTYPE SendBye() override;
  const ULONGLONG* STDMETHODCALLTYPE GetPeerId() override;
  const WCHAR* STDMETHODCALLTYPE GetPeerName() override;
  BYTE STDMETHODCALLTYPE GetPeerFlags() override;

  ULONG STDMETHODCALLTYPE GetBrandId() override;

  HRESULT STDMETHODCALLTYPE GetLocalSpeed(ULONG* transport, ULONG* mbps) override;
  HRESULT STDMETHODCALLTYPE GetPeerSpeed(ULONG* transport, ULONG* mbps) override;

  // The link gave up on the connection before it came up: whatever that connection's peer told
  // is forgotten, so that the next connection's link information brings the link up.
  void ForgetPeer();

 private:
  CTdftPhysicalConnection(IUnknown* outer);
  ~CTdftPhysicalConnection() override;
  HRESULT Initialize(ITdftResponseCallback* link, BYTE connectionIndex, const ULONGLONG* linkId, BYTE role);
  void StopControlThread();
  static DWORD WINAPI ControlThread(LPVOID parameter);
  void ControlLoop();

  TDFT_LINK_INFO OwnInfo();
  HRESULT SendRequest(BYTE opcode, const void* payload, ULONG length);
  void Answer(const TDFT_PACKET_HEADER* request, BYTE rpCode, const void* payload, ULONG length);
  // The checks of a received link information (payload in up to two pieces); its RpCode, and in
  // *event the link event it calls for (left as it is when none).
  BYTE CheckLinkInfo(const void* data1, ULONG size1, const void* data2, ULONG size2, ULONG* event);

  CRITICAL_SECTION m_linkInfoLock;
  CRITICAL_SECTION m_byeLock;
  TDFT_LINK_INFO m_own = {};
  TDFT_LINK_INFO m_peer = {};
  ULONGLONG m_peerLinkId = 0;
  HANDLE m_stopEvent = nullptr;
  HANDLE m_sendEvent = nullptr;
  HANDLE m_thread = nullptr;
  DWORD m_threadId = 0;
  ULONG m_transport = 0;
  ULONG m_localSpeed = 100;
  ULONG m_peerSpeed = 100;
  ULONG m_brand = 0;
  volatile LONG m_running = 0;
  BYTE m_linkUp = 0;
};
