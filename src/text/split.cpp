// Splitting into the three kinds of container, and CMyStringArray.
#include <cstring>
#include <cwchar>
#include <new>
#include <string_view>

#include <hostkit/text.h>

namespace hostkit::text {
namespace {

// Calls add(piece) for every non-empty piece of source between whole occurrences of delimiter,
// left to right. An empty delimiter gives no pieces: the cut would never advance.
template <typename Add>
void split_at_string(const wchar_t *source, const wchar_t *delimiter, Add add) {
  // Both views are measured up to the terminator, so neither pointer may be null.
  const std::wstring_view text(source);
  const std::wstring_view delim(delimiter);
  if (delim.empty()) return;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t found = text.find(delim, pos);
    if (found == std::wstring_view::npos) {
      add(text.substr(pos));
      return;
    }
    // Neighbouring delimiters leave nothing between them and are skipped: "a,,b" cut at "," gives
    // "a" and "b".
    if (found > pos) add(text.substr(pos, found - pos));
    pos = found + delim.size();
  }
}

// Runs f, reporting exhausted memory as the framework does (a CMemoryException pointer).
template <typename F>
auto framework_memory_errors(F f) {
  // Pieces stored before memory ran out stay in the caller's container.
  try {
    return f();
  } catch (const std::bad_alloc &) {
    AfxThrowMemoryException();
  }
}

wchar_t *new_copy(std::wstring_view piece) {
  auto *copy = new wchar_t[piece.size() + 1];
  std::wmemcpy(copy, piece.data(), piece.size());
  copy[piece.size()] = L'\0';
  return copy;
}

}  // namespace
}  // namespace hostkit::text

using hostkit::text::framework_memory_errors;
using hostkit::text::new_copy;
using hostkit::text::split_at_string;

// Stores the pointer itself, not a copy. Free later releases it with delete[], so the text must
// come from new wchar_t[] and have no other owner.
int CMyStringArray::Add(const wchar_t *text) {
  return framework_memory_errors([&] { return static_cast<int>(m_Array.Add(const_cast<wchar_t *>(text))); });
}

wchar_t *CMyStringArray::GetAt(int index) const { return static_cast<wchar_t *>(m_Array.GetAt(index)); }

int CMyStringArray::GetSize() const { return static_cast<int>(m_Array.GetSize()); }

int CMyStringArray::GetCount() const { return GetSize(); }

void CMyStringArray::Free() {
  // RemoveAll drops only the pointers, so the texts have to be deleted first.
  for (int i = 0; i < GetSize(); ++i) delete[] static_cast<wchar_t *>(m_Array.GetAt(i));
  m_Array.RemoveAll();
}

// Pieces are appended to what the vector already holds, and the result is the total size: two old
// entries and three new ones return 5. The caller owns the copies and can release them with
// ClearArray.
int CPubFuncString::SplitStrToArray(const wchar_t *source, std::vector<wchar_t *> &pieces, const wchar_t *delimiter) {
  return framework_memory_errors([&] {
    split_at_string(source, delimiter, [&](std::wstring_view piece) {
      wchar_t *copy = new_copy(piece);
      // Until push_back succeeds nothing owns the copy, so a failure deletes it here before the
      // exception goes on to framework_memory_errors.
      try {
        pieces.push_back(copy);
      } catch (...) {
        delete[] copy;
        throw;
      }
    });
    return static_cast<int>(pieces.size());
  });
}

int CPubFuncString::SplitStrToArray(const wchar_t *source, CMyStringArray &pieces, const wchar_t *delimiter) {
  return framework_memory_errors([&] {
    split_at_string(source, delimiter, [&](std::wstring_view piece) {
      wchar_t *copy = new_copy(piece);
      try {
        pieces.Add(copy);
      } catch (...) {
        delete[] copy;
        throw;
      }
    });
    // As with the vector, this is the total in the array, earlier entries included.
    return pieces.GetSize();
  });
}

int CPubFuncString::SplitStrToArray(const wchar_t *source, CStringArray &pieces, const wchar_t *delimiter) {
  return framework_memory_errors([&] {
    split_at_string(source, delimiter,
                    [&](std::wstring_view piece) { pieces.Add(CString(piece)); });
    return static_cast<int>(pieces.GetSize());
  });
}

// Here each character of delimiters cuts on its own, whereas SplitStrToArray looks for the whole
// string: "a;b,c" with ";," gives three pieces here and one there. The result counts only the
// pieces added by this call.
int CPubFuncString::BasicSplitStrToArray(const wchar_t *source, CStringArray *pieces, const wchar_t *delimiters) {
  // Tokenize with an empty set hands back the whole rest without advancing.
  if (delimiters == nullptr || *delimiters == L'\0') return 0;
  return framework_memory_errors([&] {
    const CString text(source);
    int added = 0;
    int start = 0;
    // Tokenize moves start past each token and skips runs of delimiters, so an empty token can
    // only mean the end of the text.
    for (CString token = text.Tokenize(delimiters, start); !token.IsEmpty(); token = text.Tokenize(delimiters, start)) {
      pieces->Add(token);
      ++added;
    }
    return added;
  });
}

int CPubFuncString::BasicSplitStrToArray(const wchar_t *source, CStringArray &pieces, const wchar_t *delimiters) {
  return BasicSplitStrToArray(source, &pieces, delimiters);
}

void CPubFuncString::ClearArray(CStringArray &pieces) { pieces.RemoveAll(); }

// Fits only vectors whose entries came from new wchar_t[], as SplitStrToArray makes them. Pointers
// copied out of the vector earlier dangle afterwards.
void CPubFuncString::ClearArray(std::vector<wchar_t *> &pieces) {
  for (wchar_t *piece : pieces) delete[] piece;
  pieces.clear();
}
