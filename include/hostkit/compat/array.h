#pragma once
// CArray, CStringArray and the typed arrays (CByteArray, CPtrArray, ...): MFC's growable arrays
// over std::vector.
//
// A bad index raises the framework's invalid-argument exception, thrown by pointer as MFC does
// (catch (CInvalidArgException *e) { e->Delete(); }): GetAt, SetAt, ElementAt and operator[]
// outside 0..GetSize()-1, RemoveAt with a negative index or count or a range past the end,
// InsertAt with a negative index or a count below 1, SetSize/SetAtGrow with a negative argument,
// and Append of an array to itself. InsertAt past the end grows the array first, as in MFC.
#include <utility>
#include <vector>

#include <hostkit/compat/exceptions.h>
#include <hostkit/compat/object.h>
#include <hostkit/compat/string.h>

template <class TYPE, class ARG_TYPE = const TYPE &>
class CArray : public CObject {
 public:
  CArray() = default;

  INT_PTR GetSize() const { return static_cast<INT_PTR>(items_.size()); }
  INT_PTR GetCount() const { return GetSize(); }
  INT_PTR GetUpperBound() const { return GetSize() - 1; }
  BOOL IsEmpty() const { return items_.empty(); }

  // New elements are value-initialised (zero for plain types). grow_by is accepted for
  // compatibility; the vector grows geometrically.
  void SetSize(INT_PTR new_size, INT_PTR grow_by = -1) {
    (void)grow_by;
    if (new_size < 0) AfxThrowInvalidArgException();
    items_.resize(static_cast<std::size_t>(new_size));
  }
  void FreeExtra() { items_.shrink_to_fit(); }
  void RemoveAll() { items_.clear(); }

  const TYPE &GetAt(INT_PTR i) const { return items_[checked(i)]; }
  TYPE &GetAt(INT_PTR i) { return items_[checked(i)]; }
  void SetAt(INT_PTR i, ARG_TYPE value) { items_[checked(i)] = value; }
  TYPE &ElementAt(INT_PTR i) { return items_[checked(i)]; }
  const TYPE &ElementAt(INT_PTR i) const { return items_[checked(i)]; }
  TYPE &operator[](INT_PTR i) { return ElementAt(i); }
  const TYPE &operator[](INT_PTR i) const { return GetAt(i); }

  const TYPE *GetData() const { return items_.empty() ? nullptr : items_.data(); }
  TYPE *GetData() { return items_.empty() ? nullptr : items_.data(); }

  void SetAtGrow(INT_PTR i, ARG_TYPE value) {
    if (i < 0) AfxThrowInvalidArgException();
    TYPE copy(value);  // value may live in this array
    if (i >= GetSize()) items_.resize(static_cast<std::size_t>(i) + 1);
    items_[static_cast<std::size_t>(i)] = std::move(copy);
  }
  // Answers the index of the new element.
  INT_PTR Add(ARG_TYPE value) {
    items_.push_back(value);
    return GetSize() - 1;
  }
  // Answers the index of the first appended element (the old size).
  INT_PTR Append(const CArray &src) {
    if (&src == this) AfxThrowInvalidArgException();
    INT_PTR old = GetSize();
    items_.insert(items_.end(), src.items_.begin(), src.items_.end());
    return old;
  }
  void Copy(const CArray &src) {
    if (&src != this) items_ = src.items_;
  }

  void InsertAt(INT_PTR i, ARG_TYPE value, INT_PTR count = 1) {
    if (i < 0 || count <= 0) AfxThrowInvalidArgException();
    TYPE copy(value);
    if (i >= GetSize()) items_.resize(static_cast<std::size_t>(i));
    items_.insert(items_.begin() + i, static_cast<std::size_t>(count), copy);
  }
  void InsertAt(INT_PTR start, CArray *src) {
    if (src == nullptr || start < 0) AfxThrowInvalidArgException();
    if (src->IsEmpty()) return;
    std::vector<TYPE> copy(src->items_);
    if (start >= GetSize()) items_.resize(static_cast<std::size_t>(start));
    items_.insert(items_.begin() + start, copy.begin(), copy.end());
  }
  void RemoveAt(INT_PTR i, INT_PTR count = 1) {
    if (i < 0 || count < 0 || count > GetSize() - i) AfxThrowInvalidArgException();  // no i + count overflow
    items_.erase(items_.begin() + i, items_.begin() + i + count);
  }

  // Range-for support for the library's own code.
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::size_t checked(INT_PTR i) const {
    if (i < 0 || i >= GetSize()) AfxThrowInvalidArgException();
    return static_cast<std::size_t>(i);
  }

  std::vector<TYPE> items_;
};

// MFC's array of strings; elements are string values.
class CStringArray : public CArray<CString, const CString &> {
 public:
  CStringArray() = default;
};

// MFC's typed arrays of plain values, with the same members. A CPtrArray or CObArray does not own
// what its pointers point to.
class CByteArray : public CArray<BYTE, BYTE> {};
class CWordArray : public CArray<WORD, WORD> {};
class CDWordArray : public CArray<DWORD, DWORD> {};
class CUIntArray : public CArray<UINT, UINT> {};
class CPtrArray : public CArray<void *, void *> {};
class CObArray : public CArray<CObject *, CObject *> {};
