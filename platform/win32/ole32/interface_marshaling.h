// Handing an interface pointer from one apartment to another thread: CoMarshalInterThreadInterfaceInStream
// packs a reference in the caller's apartment into a stream; CoGetInterfaceAndReleaseStream, on
// the receiving thread, turns it into a pointer that thread may call and releases the stream.
//
// Received in the object's own apartment, the pointer is the object itself. Received in another,
// it is a proxy whose calls run in the object's apartment (apartments.h): for a single-threaded
// one, on its thread when its message loop serves them. An object that answers IAgileObject is
// handed over as itself everywhere. A proxy exists only for the interfaces whose proxy the
// platform registered (interface_marshaling_control.h); marshalling another interface fails with
// E_NOINTERFACE. Once the object's apartment has ended its proxies answer RPC_E_DISCONNECTED.
//
// The stream is only a carrier: it can be unmarshalled or released, its IStream methods other
// than those of IUnknown answer E_NOTIMPL. Releasing it unused releases the packed reference.
#pragma once

#include "com_base.h"

extern "C" {
// CO_E_NOTINITIALIZED outside every apartment; E_INVALIDARG for a null object or stream pointer;
// the object's QueryInterface failure for riid.
HRESULT WINAPI CoMarshalInterThreadInterfaceInStream(REFIID riid, LPUNKNOWN pUnk, LPSTREAM* ppStm);
// Always releases pStm. E_INVALIDARG for a stream that did not come from
// CoMarshalInterThreadInterfaceInStream or was used already.
HRESULT WINAPI CoGetInterfaceAndReleaseStream(LPSTREAM pStm, REFIID iid, LPVOID* ppv);
}
