// Helpers for socket tests: waits for observed events with a deadline, a recording socket
// callback and plain WinSock peers; with the loopback ports, the wait for the framework's objects
// to go and the byte pattern the tests send.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/kq_socket.h"
#include "platform/base/utf16_text.h"
#include "platform/win32/ws2_32/winsock.h"
#include "testkit/live_objects.h"
#include "testkit/loopback_port.h"
#include "testkit/test_pattern.h"

namespace kq_test {

constexpr auto kDeadline = std::chrono::seconds(20);

// A count that other threads raise and a test waits on.
class Counter {
 public:
  void Raise() {
    std::lock_guard<std::mutex> hold(m_lock);
    ++m_count;
    m_changed.notify_all();
  }
  // True once the count reached n; false when the deadline passed first.
  bool WaitFor(int n) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, kDeadline, [&] { return m_count >= n; });
  }
  int Value() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_count;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  int m_count = 0;
};

// The peer text and the units a transport reported, kept under a lock: the reports come on the
// transport's threads while the test reads them on its own.
class ReceivedRecord {
 public:
  void SetPeer(const WCHAR* peerText) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_peerText = std::u16string(peerText);
  }
  void AddUnit(const void* data, size_t size) {
    std::lock_guard<std::mutex> hold(m_lock);
    const BYTE* bytes = static_cast<const BYTE*>(data);
    m_units.emplace_back(bytes, bytes + size);
  }
  std::u16string PeerText() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_peerText;
  }
  std::vector<std::vector<BYTE>> Units() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_units;
  }

 private:
  std::mutex m_lock;
  std::u16string m_peerText;
  std::vector<std::vector<BYTE>> m_units;
};

// Records what a socket reports. The hooks run on the socket's threads.
class SocketEvents final : public IKQ_SocketCallback {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT OnConnected(IKQ_Socket* socket, const WCHAR* peerText) override {
    m_record.SetPeer(peerText);
    if (onConnected) onConnected(socket);
    connected.Raise();
    return S_OK;
  }
  HRESULT OnClosed(IKQ_Socket*) override {
    closed.Raise();
    return S_OK;
  }
  HRESULT OnData(IKQ_Socket* socket, const void* data, int length) override {
    m_record.AddUnit(data, static_cast<size_t>(length));
    const HRESULT hr = onData ? onData(socket) : S_OK;
    units.Raise();
    return hr;
  }
  HRESULT OnError(IKQ_Socket*, int) override {
    errors.Raise();
    return S_OK;
  }
  std::u16string PeerText() { return m_record.PeerText(); }
  std::vector<std::vector<BYTE>> Units() { return m_record.Units(); }

  Counter connected, closed, units, errors;
  std::function<void(IKQ_Socket*)> onConnected;
  std::function<HRESULT(IKQ_Socket*)> onData;

 private:
  ReceivedRecord m_record;
};

// WinSock started for the test's own plain sockets.
class ScopedWinsock {
 public:
  ScopedWinsock() {
    WSADATA data;
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  ~ScopedWinsock() { WSACleanup(); }
};

// A plain TCP client, optionally from a chosen loopback source address; it connects once the
// server listens.
class PlainClient {
 public:
  explicit PlainClient(USHORT port, ULONG source = 0) {
    connected = UntilListening([&] {
      Close();
      m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
      if (source != 0) {
        sockaddr_in from = Ipv4Address(source, 0);
        if (bind(m_socket, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0) return false;
      }
      sockaddr_in to = Ipv4Address(kLoopback, port);
      return connect(m_socket, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0;
    });
  }
  ~PlainClient() { Close(); }
  bool SendAll(const std::vector<BYTE>& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const int r = send(m_socket, reinterpret_cast<const char*>(bytes.data()) + sent,
                         static_cast<int>(bytes.size() - sent), 0);
      if (r <= 0) return false;
      sent += static_cast<size_t>(r);
    }
    return true;
  }
  // Later receives give up with SOCKET_ERROR and WSAETIMEDOUT once `ms` pass without data.
  void SetReceiveTimeout(DWORD ms) {
    setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof(ms));
  }
  // What one recv gives: a byte count, 0 for a closed connection, SOCKET_ERROR.
  int ReceiveSome(std::vector<BYTE>& into) {
    into.resize(4096);
    const int r = recv(m_socket, reinterpret_cast<char*>(into.data()), static_cast<int>(into.size()), 0);
    into.resize(r > 0 ? static_cast<size_t>(r) : 0);
    return r;
  }
  void Close() {
    if (m_socket != INVALID_SOCKET) closesocket(m_socket);
    m_socket = INVALID_SOCKET;
  }
  bool connected = false;

 private:
  SOCKET m_socket = INVALID_SOCKET;
};

using tdlink::testing::Pattern;

}  // namespace kq_test
