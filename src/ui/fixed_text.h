#pragma once
// Copying text into a fixed field of N wide characters: at most N - 1 characters and a NUL, as
// the Windows records keep them. A null text leaves the field empty.
#include <cstddef>

namespace hostkit::ui {

template <std::size_t N>
void copy_cut(wchar_t (&field)[N], const wchar_t *text) {
  std::size_t n = 0;
  if (text != nullptr) {
    while (n + 1 < N && text[n] != L'\0') {
      field[n] = text[n];
      ++n;
    }
  }
  field[n] = L'\0';
}

}  // namespace hostkit::ui
