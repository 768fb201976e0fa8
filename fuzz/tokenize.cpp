// CString::Tokenize and BasicSplitStrToArray (which follows it) on arbitrary text and delimiter
// sets, wide and narrow, checked against a model: the tokens are the maximal runs of characters
// that are not delimiters, in order; the loop ends with start -1.
#include <string>
#include <vector>

#include <hostkit/compat.h>
#include <hostkit/text.h>

#include "support/fuzz_input.h"

namespace {

template <class Ch>
std::vector<std::basic_string<Ch>> model_tokens(const std::basic_string<Ch> &text, const std::basic_string<Ch> &delims,
                                                std::size_t from) {
  std::vector<std::basic_string<Ch>> out;
  std::basic_string<Ch> current;
  for (std::size_t i = from; i < text.size(); ++i) {
    if (delims.find(text[i]) != std::basic_string<Ch>::npos) {
      if (!current.empty()) out.push_back(current);
      current.clear();
    } else {
      current += text[i];
    }
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

template <class Ch>
void check(const std::basic_string<Ch> &text, const std::basic_string<Ch> &delims, int start) {
  const CStringT<Ch> s(text.c_str(), static_cast<int>(text.size()));
  const std::basic_string<Ch> whole(s.GetString(), static_cast<std::size_t>(s.GetLength()));
  const std::size_t from = static_cast<std::size_t>(start) < whole.size() ? static_cast<std::size_t>(start) : whole.size();
  std::vector<std::basic_string<Ch>> got;
  int position = start;
  // Each round moves the start forward, so the loop ends within length + 2 rounds.
  for (std::size_t round = 0; round < whole.size() + 2; ++round) {
    const int before = position;
    const CStringT<Ch> token = s.Tokenize(delims.c_str(), position);
    if (position == -1) {
      FUZZ_CHECK(token.IsEmpty());
      break;
    }
    FUZZ_CHECK(position > before);
    FUZZ_CHECK(!token.IsEmpty());
    got.emplace_back(token.GetString(), static_cast<std::size_t>(token.GetLength()));
  }
  FUZZ_CHECK(position == -1);
  if (delims.empty()) {
    // No delimiters: the rest is one token (none when nothing is left).
    const auto rest = whole.substr(from);
    FUZZ_CHECK(got.size() == (rest.empty() ? 0u : 1u));
    if (!rest.empty()) FUZZ_CHECK(got[0] == rest);
  } else {
    FUZZ_CHECK(got == model_tokens(whole, delims, from));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  hostkit::fuzz::Input in(data, size);
  const int start = in.byte() % 8;
  if (in.boolean()) {
    std::wstring delims = in.wide_text(6);
    delims = delims.substr(0, delims.find(L'\0'));
    std::wstring text = in.wide_text(512);
    text = text.substr(0, text.find(L'\0'));
    check(text, delims, start);
    // BasicSplitStrToArray appends the same tokens (from the start) and returns their count.
    CStringArray pieces;
    pieces.Add(L"kept");
    const int n = CPubFuncString::BasicSplitStrToArray(text.c_str(), pieces, delims.c_str());
    const auto model = delims.empty() ? std::vector<std::wstring>{} : model_tokens(text, delims, 0);
    FUZZ_CHECK(n == static_cast<int>(model.size()));
    FUZZ_CHECK(pieces.GetSize() == 1 + n && pieces[0] == L"kept");
    for (int i = 0; i < n; ++i) FUZZ_CHECK(std::wstring(pieces[1 + i].GetString()) == model[i]);
  } else {
    std::string delims = in.bytes(6);
    delims = delims.substr(0, delims.find('\0'));
    std::string text = in.rest();
    text = text.substr(0, text.find('\0'));
    check(text, delims, start);
  }
  return 0;
}
