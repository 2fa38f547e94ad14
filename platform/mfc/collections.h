// The class library's collections: CArray, CList and CMap, with the named forms the programs use
// (CStringArray, CStringList, CPtrArray, CPtrList, CDWordArray, CUIntArray, CMapStringToPtr,
// CMapPtrToPtr, CMapStringToString).
//
// A POSITION names an element of a list or an entry of a map for the iteration functions
// (GetHeadPosition / GetNext, GetStartPosition / GetNextAssoc); it stays valid until that element
// is removed. An index out of range in an array is refused rather than read or written: GetAt
// gives a default value and SetAt / RemoveAt change nothing (the library's debug build asserts).
// A map's iteration order is its keys' order.
#pragma once

#include <cstddef>
#include <map>
#include <utility>
#include <vector>

#include "cstring.h"
#include "object.h"

struct TdPosition;
typedef TdPosition* POSITION;

template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray : public CObject {
 public:
  INT_PTR GetSize() const { return static_cast<INT_PTR>(items_.size()); }
  INT_PTR GetCount() const { return GetSize(); }
  INT_PTR GetUpperBound() const { return GetSize() - 1; }
  bool IsEmpty() const { return items_.empty(); }
  void SetSize(INT_PTR size, INT_PTR /*growBy*/ = -1) { items_.resize(size < 0 ? 0 : static_cast<size_t>(size)); }
  void FreeExtra() { items_.shrink_to_fit(); }
  void RemoveAll() { items_.clear(); }

  TYPE GetAt(INT_PTR index) const { return InRange(index) ? items_[static_cast<size_t>(index)] : TYPE(); }
  void SetAt(INT_PTR index, ARG_TYPE item) {
    if (InRange(index)) items_[static_cast<size_t>(index)] = item;
  }
  // The element itself; the array grows to hold `index` when it is beyond the end.
  TYPE& ElementAt(INT_PTR index) {
    if (index >= GetSize()) SetSize(index + 1);
    return items_[static_cast<size_t>(index < 0 ? 0 : index)];
  }
  TYPE& operator[](INT_PTR index) { return ElementAt(index); }
  TYPE operator[](INT_PTR index) const { return GetAt(index); }
  void SetAtGrow(INT_PTR index, ARG_TYPE item) {
    if (index >= 0) ElementAt(index) = item;
  }
  TYPE* GetData() { return items_.data(); }
  const TYPE* GetData() const { return items_.data(); }

  INT_PTR Add(ARG_TYPE item) {
    items_.push_back(item);
    return GetUpperBound();
  }
  INT_PTR Append(const CArray& other) {
    INT_PTR first = GetSize();
    items_.insert(items_.end(), other.items_.begin(), other.items_.end());
    return first;
  }
  void Copy(const CArray& other) { items_ = other.items_; }
  void InsertAt(INT_PTR index, ARG_TYPE item, INT_PTR count = 1) {
    if (index < 0 || count <= 0) return;
    if (index > GetSize()) SetSize(index);
    items_.insert(items_.begin() + index, static_cast<size_t>(count), item);
  }
  void RemoveAt(INT_PTR index, INT_PTR count = 1) {
    if (!InRange(index) || count <= 0) return;
    INT_PTR end = index + count > GetSize() ? GetSize() : index + count;
    items_.erase(items_.begin() + index, items_.begin() + end);
  }

 private:
  bool InRange(INT_PTR index) const { return index >= 0 && index < GetSize(); }
  std::vector<TYPE> items_;
};

template <class TYPE, class ARG_TYPE = const TYPE&>
class CList : public CObject {
  struct Node {
    TYPE item;
    Node* previous;
    Node* next;
  };

 public:
  explicit CList(INT_PTR /*blockSize*/ = 10) {}
  CList(const CList&) = delete;
  CList& operator=(const CList&) = delete;
  ~CList() override { RemoveAll(); }

  INT_PTR GetCount() const { return count_; }
  INT_PTR GetSize() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }

  TYPE& GetHead() { return head_->item; }
  TYPE& GetTail() { return tail_->item; }
  POSITION GetHeadPosition() const { return PositionOf(head_); }
  POSITION GetTailPosition() const { return PositionOf(tail_); }
  // The element at `position`, moving `position` to the next (null after the last).
  TYPE& GetNext(POSITION& position) const {
    Node* node = NodeOf(position);
    position = PositionOf(node->next);
    return node->item;
  }
  TYPE& GetPrev(POSITION& position) const {
    Node* node = NodeOf(position);
    position = PositionOf(node->previous);
    return node->item;
  }
  TYPE& GetAt(POSITION position) const { return NodeOf(position)->item; }
  void SetAt(POSITION position, ARG_TYPE item) { NodeOf(position)->item = item; }

  POSITION AddHead(ARG_TYPE item) { return PositionOf(Link(new Node{item, nullptr, head_})); }
  POSITION AddTail(ARG_TYPE item) { return PositionOf(Link(new Node{item, tail_, nullptr})); }
  POSITION InsertBefore(POSITION position, ARG_TYPE item) {
    if (position == nullptr) return AddHead(item);
    Node* at = NodeOf(position);
    return PositionOf(Link(new Node{item, at->previous, at}));
  }
  POSITION InsertAfter(POSITION position, ARG_TYPE item) {
    if (position == nullptr) return AddTail(item);
    Node* at = NodeOf(position);
    return PositionOf(Link(new Node{item, at, at->next}));
  }
  TYPE RemoveHead() { return Take(head_); }
  TYPE RemoveTail() { return Take(tail_); }
  void RemoveAt(POSITION position) { Take(NodeOf(position)); }
  void RemoveAll() {
    while (head_ != nullptr) Take(head_);
  }

  // The position of the first element equal to `item` after `startAfter` (null: from the head).
  POSITION Find(ARG_TYPE item, POSITION startAfter = nullptr) const {
    Node* node = startAfter == nullptr ? head_ : NodeOf(startAfter)->next;
    for (; node != nullptr; node = node->next) {
      if (node->item == item) return PositionOf(node);
    }
    return nullptr;
  }
  POSITION FindIndex(INT_PTR index) const {
    if (index < 0) return nullptr;
    Node* node = head_;
    for (; node != nullptr && index > 0; --index) node = node->next;
    return PositionOf(node);
  }

 private:
  static POSITION PositionOf(Node* node) { return reinterpret_cast<POSITION>(node); }
  static Node* NodeOf(POSITION position) { return reinterpret_cast<Node*>(position); }

  Node* Link(Node* node) {
    (node->previous != nullptr ? node->previous->next : head_) = node;
    (node->next != nullptr ? node->next->previous : tail_) = node;
    ++count_;
    return node;
  }
  TYPE Take(Node* node) {
    (node->previous != nullptr ? node->previous->next : head_) = node->next;
    (node->next != nullptr ? node->next->previous : tail_) = node->previous;
    --count_;
    TYPE item = std::move(node->item);
    delete node;
    return item;
  }

  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  INT_PTR count_ = 0;
};

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
class CMap : public CObject {
  using Entries = std::map<KEY, VALUE>;

 public:
  explicit CMap(INT_PTR /*blockSize*/ = 10) {}

  INT_PTR GetCount() const { return static_cast<INT_PTR>(entries_.size()); }
  INT_PTR GetSize() const { return GetCount(); }
  bool IsEmpty() const { return entries_.empty(); }

  BOOL Lookup(ARG_KEY key, VALUE& value) const {
    auto found = entries_.find(KEY(key));
    if (found == entries_.end()) return FALSE;
    value = found->second;
    return TRUE;
  }
  VALUE& operator[](ARG_KEY key) { return entries_[KEY(key)]; }
  void SetAt(ARG_KEY key, ARG_VALUE value) { entries_[KEY(key)] = value; }
  BOOL RemoveKey(ARG_KEY key) { return entries_.erase(KEY(key)) != 0 ? TRUE : FALSE; }
  void RemoveAll() { entries_.clear(); }

  POSITION GetStartPosition() const { return PositionOf(entries_.begin()); }
  // The entry at `position`, moving `position` to the next (null after the last).
  void GetNextAssoc(POSITION& position, KEY& key, VALUE& value) const {
    auto* entry = reinterpret_cast<const typename Entries::value_type*>(position);
    key = entry->first;
    value = entry->second;
    position = PositionOf(std::next(entries_.find(entry->first)));
  }

 private:
  POSITION PositionOf(typename Entries::const_iterator at) const {
    return at == entries_.end() ? nullptr : reinterpret_cast<POSITION>(const_cast<typename Entries::value_type*>(&*at));
  }
  Entries entries_;
};

typedef CArray<CString, const CString&> CStringArray;
typedef CArray<void*, void*> CPtrArray;
typedef CArray<DWORD, DWORD> CDWordArray;
typedef CArray<UINT, UINT> CUIntArray;
typedef CList<CString, const CString&> CStringList;
typedef CList<void*, void*> CPtrList;
typedef CMap<CString, LPCWSTR, void*, void*> CMapStringToPtr;
typedef CMap<void*, void*, void*, void*> CMapPtrToPtr;
typedef CMap<CString, LPCWSTR, CString, LPCWSTR> CMapStringToString;
