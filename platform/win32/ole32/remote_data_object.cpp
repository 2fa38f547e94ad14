#include "remote_data_object.h"

#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "../../base/com_object.h"
#include "../../base/guid.h"
#include "../../base/winerror.h"
#include "format_enumerator.h"
#include "hglobal_stream.h"
#include "random_keys.h"
#include "storage_medium.h"

namespace platform::win32::ole32 {
namespace {

constexpr DWORD kCarriedMedia = TYMED_HGLOBAL | TYMED_ISTREAM;

struct Loan {
  IDataObject* object = nullptr;
  HWND channel = nullptr;  // where it is served: only calls that arrive there reach it
  bool counted = true;     // the loan holds a reference of its own
};

struct Loans {
  std::mutex lock;
  std::map<uint64_t, Loan> byKey;
};

Loans& TheLoans() {
  static Loans* loans = new Loans();
  return *loans;
}

// The object lent as `key` on `channel`, with a reference; null when there is none.
IDataObject* LentObject(uint64_t key, HWND channel) {
  Loans& loans = TheLoans();
  std::lock_guard<std::mutex> guard(loans.lock);
  auto found = loans.byKey.find(key);
  if (found == loans.byKey.end() || found->second.channel != channel) return nullptr;
  found->second.object->AddRef();
  return found->second.object;
}

FORMATETC AskedFormat(const ChannelCall& call) {
  return FORMATETC{static_cast<CLIPFORMAT>(call.format), nullptr, call.aspect, call.lindex, call.tymed};
}

// The source's medium as the bytes that cross.
HRESULT CarryMedium(STGMEDIUM& medium, ChannelAnswer* answer) {
  if (medium.tymed == TYMED_HGLOBAL) {
    answer->tymed = TYMED_HGLOBAL;
    answer->bytes = BytesOfBlock(medium.hGlobal);
    return S_OK;
  }
  if (medium.tymed == TYMED_ISTREAM && medium.pstm != nullptr) {
    ULARGE_INTEGER at{};
    LARGE_INTEGER none{};
    medium.pstm->Seek(none, STREAM_SEEK_CUR, &at);
    answer->tymed = TYMED_ISTREAM;
    answer->position = at.QuadPart;
    answer->bytes = BytesOfStream(medium.pstm);
    return S_OK;
  }
  return DV_E_TYMED;
}

HRESULT ServeGetData(IDataObject* object, const ChannelCall& call, ChannelAnswer* answer, bool* answered) {
  FORMATETC asked = AskedFormat(call);
  asked.tymed &= kCarriedMedia;
  if (asked.tymed == 0) return DV_E_TYMED;
  STGMEDIUM medium{};
  HRESULT result = object->GetData(&asked, &medium);
  if (FAILED(result)) return result;
  result = CarryMedium(medium, answer);
  ReleaseStgMedium(&medium);
  *answered = SUCCEEDED(result);
  return result;
}

HRESULT ServeEnumFormats(IDataObject* object, const ChannelCall& call, ChannelAnswer* answer, bool* answered) {
  if (call.direction != DATADIR_GET) return E_NOTIMPL;
  IEnumFORMATETC* listed = nullptr;
  HRESULT result = object->EnumFormatEtc(DATADIR_GET, &listed);
  if (FAILED(result)) return result;
  if (listed == nullptr) return E_FAIL;
  std::vector<ChannelFormat> formats;
  FORMATETC format{};
  ULONG fetched = 0;
  while (listed->Next(1, &format, &fetched) == S_OK && fetched == 1) {
    formats.push_back(ChannelFormat{format.cfFormat, format.dwAspect, format.lindex, format.tymed});
  }
  listed->Release();
  const BYTE* bytes = reinterpret_cast<const BYTE*>(formats.data());
  answer->bytes.assign(bytes, bytes + formats.size() * sizeof(ChannelFormat));
  *answered = true;
  return S_OK;
}

// A data object whose calls go to the lender's channel (see the header).
class RemoteDataObject final : public ComObject<IDataObject, IID_IDataObject> {
 public:
  RemoteDataObject(HWND channel, uint64_t key, bool ownsLoan) : channel_(channel), key_(key), ownsLoan_(ownsLoan) {}

  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) override {
    if (pformatetcIn == nullptr || pmedium == nullptr) return E_INVALIDARG;
    *pmedium = STGMEDIUM{};
    if ((pformatetcIn->tymed & kCarriedMedia) == 0) return DV_E_TYMED;
    ChannelAnswer answer;
    HRESULT result = CallOverChannel(channel_, FormatCall(ChannelCallKind::GetData, *pformatetcIn), &answer);
    if (FAILED(result)) return result;
    return ReceiveMedium(answer, pmedium);
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* pformatetc) override {
    if (pformatetc == nullptr) return E_INVALIDARG;
    return CallOverChannel(channel_, FormatCall(ChannelCallKind::QueryGetData, *pformatetc), nullptr);
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override {
    if (in == nullptr || out == nullptr) return E_INVALIDARG;
    *out = *in;
    out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD dwDirection, IEnumFORMATETC** ppenumFormatEtc) override {
    if (ppenumFormatEtc == nullptr) return E_INVALIDARG;
    *ppenumFormatEtc = nullptr;
    ChannelCall call = Call(ChannelCallKind::EnumFormats);
    call.direction = dwDirection;
    ChannelAnswer answer;
    HRESULT result = CallOverChannel(channel_, call, &answer);
    if (FAILED(result)) return result;
    if (answer.bytes.size() % sizeof(ChannelFormat) != 0) return E_UNEXPECTED;
    std::vector<FORMATETC> formats(answer.bytes.size() / sizeof(ChannelFormat));
    for (size_t i = 0; i < formats.size(); ++i) {
      ChannelFormat listed;
      std::memcpy(&listed, answer.bytes.data() + i * sizeof listed, sizeof listed);
      formats[i] = FORMATETC{static_cast<CLIPFORMAT>(listed.format), nullptr, listed.aspect, listed.lindex, listed.tymed};
    }
    return CreateFormatEnumerator(formats, ppenumFormatEtc);
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  ~RemoteDataObject() override {
    if (ownsLoan_) CallOverChannel(channel_, Call(ChannelCallKind::ReleaseObject), nullptr);
  }

  ChannelCall Call(ChannelCallKind kind) const {
    ChannelCall call;
    call.kind = static_cast<uint32_t>(kind);
    call.object = key_;
    return call;
  }
  ChannelCall FormatCall(ChannelCallKind kind, const FORMATETC& format) const {
    ChannelCall call = Call(kind);
    call.format = format.cfFormat;
    call.aspect = format.dwAspect;
    call.lindex = format.lindex;
    call.tymed = format.tymed;
    return call;
  }

  // The receiver's own medium over the bytes that came.
  static HRESULT ReceiveMedium(const ChannelAnswer& answer, STGMEDIUM* medium) {
    if (answer.tymed != TYMED_HGLOBAL && answer.tymed != TYMED_ISTREAM) return E_UNEXPECTED;
    HGLOBAL block = BlockOfBytes(answer.bytes.data(), answer.bytes.size());
    if (block == nullptr) return E_OUTOFMEMORY;
    if (answer.tymed == TYMED_HGLOBAL) {
      medium->tymed = TYMED_HGLOBAL;
      medium->hGlobal = block;
      return S_OK;
    }
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &medium->pstm))) {
      GlobalFree(block);
      return E_OUTOFMEMORY;
    }
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(answer.position <= answer.bytes.size() ? answer.position : 0);
    medium->pstm->Seek(at, STREAM_SEEK_SET, nullptr);
    medium->tymed = TYMED_ISTREAM;
    return S_OK;
  }

  HWND channel_;
  uint64_t key_;
  bool ownsLoan_;
};

}  // namespace

uint64_t LendDataObject(IDataObject* object, bool ownerKeepsIt) {
  HWND channel = ThreadChannelWindow();
  if (channel == nullptr || object == nullptr) return 0;
  uint64_t key = RandomKey();
  if (!ownerKeepsIt) object->AddRef();
  Loans& loans = TheLoans();
  std::lock_guard<std::mutex> guard(loans.lock);
  loans.byKey[key] = Loan{object, channel, !ownerKeepsIt};
  return key;
}

void RevokeDataObject(uint64_t key) {
  IDataObject* object = nullptr;
  {
    Loans& loans = TheLoans();
    std::lock_guard<std::mutex> guard(loans.lock);
    auto found = loans.byKey.find(key);
    if (found == loans.byKey.end()) return;
    if (found->second.counted) object = found->second.object;
    loans.byKey.erase(found);
  }
  // Released outside the lock: the last reference may do anything.
  if (object != nullptr) object->Release();
}

void RevokeChannelExports(HWND channel) {
  std::vector<IDataObject*> objects;
  {
    Loans& loans = TheLoans();
    std::lock_guard<std::mutex> guard(loans.lock);
    for (auto it = loans.byKey.begin(); it != loans.byKey.end();) {
      if (it->second.channel != channel) {
        ++it;
        continue;
      }
      if (it->second.counted) objects.push_back(it->second.object);
      it = loans.byKey.erase(it);
    }
  }
  for (IDataObject* object : objects) object->Release();
}

size_t LentDataObjectCount() {
  Loans& loans = TheLoans();
  std::lock_guard<std::mutex> guard(loans.lock);
  return loans.byKey.size();
}

HRESULT ServeDataObjectCall(const ChannelCall& call, HWND self, HWND, ChannelAnswer* answer, bool* answered) {
  IDataObject* object = LentObject(call.object, self);
  if (object == nullptr) return RPC_E_DISCONNECTED;
  HRESULT result = E_UNEXPECTED;
  switch (static_cast<ChannelCallKind>(call.kind)) {
    case ChannelCallKind::GetData:
      result = ServeGetData(object, call, answer, answered);
      break;
    case ChannelCallKind::QueryGetData: {
      FORMATETC asked = AskedFormat(call);
      result = object->QueryGetData(&asked);
      break;
    }
    case ChannelCallKind::EnumFormats:
      result = ServeEnumFormats(object, call, answer, answered);
      break;
    case ChannelCallKind::ReleaseObject:
      RevokeDataObject(call.object);
      result = S_OK;
      break;
    default:
      break;
  }
  object->Release();
  return result;
}

IDataObject* ConnectRemoteDataObject(HWND channel, uint64_t key, bool ownsLoan) {
  return new (std::nothrow) RemoteDataObject(channel, key, ownsLoan);
}

}  // namespace platform::win32::ole32
