// The COM and OLE Automation types of the ADO stand-in: the per-thread COM count, counted
// references, strings and the variant conversions.
#include <gtest/gtest.h>

#include <thread>

#include <hostkit/ado.h>

#include "platform/ado/com_init.h"

namespace {

using hostkit::platform::ado::com_init_count;

// Leaves the calling thread's COM count at zero whatever the test did.
struct ComCountReset {
  // Declared first in the tests that use it, so it is destroyed last, after the smart pointers
  // have released their objects. It also runs when a failed ASSERT returns early; a leftover count
  // would make the next test's first CoInitialize on this thread return S_FALSE.
  ~ComCountReset() {
    while (com_init_count() > 0) CoUninitialize();
  }
};

TEST(ComInit, CountsPerThreadAndNeverGoesBelowZero) {
  ComCountReset reset;
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  // S_FALSE means the thread was already initialised, yet the call still counts and needs its own
  // CoUninitialize.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  EXPECT_EQ(com_init_count(), 2);
  // Another thread has a count of its own.
  std::thread([] {
    // The new thread starts at 0 although the starting thread stands at 2 and waits in join().
    EXPECT_EQ(com_init_count(), 0);
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
  }).join();
  CoUninitialize();
  CoUninitialize();
  CoUninitialize();  // unmatched: nothing happens
  EXPECT_EQ(com_init_count(), 0);
  EXPECT_EQ(CoInitialize(nullptr), S_OK) << "the count did not go below zero";
}

TEST(ComInit, OtherThreadingModelIsRefusedAndNotCounted) {
  ComCountReset reset;
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  // CoInitialize asks for a single-threaded apartment, so a multithreaded one contradicts it. A
  // refused call must not be paired with CoUninitialize, which is why the count has to stay at 1.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  EXPECT_EQ(com_init_count(), 1);
}

TEST(ComInit, ObjectsNeedAnInitialisedThread) {
  ComCountReset reset;
  _ConnectionPtr connection;
  // The failure must also leave the pointer empty, so that a caller testing the pointer instead of
  // the result code sees it too.
  EXPECT_EQ(connection.CreateInstance(L"ADODB.Connection"), CO_E_NOTINITIALIZED);
  EXPECT_FALSE(connection);
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(connection.CreateInstance(L"ADODB.Connection"), S_OK);
  _RecordsetPtr recordset;
  EXPECT_EQ(recordset.CreateInstance("adodb.RECORDSET"), S_OK) << "program ids ignore letter case";
  EXPECT_EQ(recordset.CreateInstance(__uuidof(Recordset)), S_OK);
  EXPECT_EQ(recordset.CreateInstance(L"ADODB.Recordset.6.0"), S_OK) << "a version suffix is accepted";
  // Two different failures: here the class exists but does not offer the recordset interface,
  // while the next name belongs to no known class at all.
  EXPECT_EQ(recordset.CreateInstance(L"ADODB.Connection"), E_NOINTERFACE);
  EXPECT_EQ(recordset.CreateInstance(L"ADODB.Nothing"), CO_E_CLASSSTRING);
}

TEST(ComPtr, NullThrowsInvalidPointerAndCopiesShareTheObject) {
  ComCountReset reset;
  _RecordsetPtr none;
  try {
    // The arrow operator itself throws on an empty pointer, before GetState is reached, so misuse
    // ends in an error that can be caught.
    none->GetState();
    FAIL() << "no exception";
  } catch (const _com_error &e) {
    EXPECT_EQ(e.Error(), E_POINTER);
    EXPECT_STREQ(e.ErrorMessage(), L"Invalid pointer");
  }
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  _RecordsetPtr a;
  ASSERT_EQ(a.CreateInstance(L"ADODB.Recordset"), S_OK);
  _RecordsetPtr b = a;
  EXPECT_TRUE(a == b);
  // Assigning NULL gives up this one reference; the object lives on through the count held by b.
  a = NULL;
  EXPECT_TRUE(a == nullptr);
  EXPECT_EQ(b->GetState(), adStateClosed) << "the copy still holds the object";
}

TEST(BStr, WideAndNarrowFormsShareOneString) {
  // The text is 7 bytes in UTF-8, as ö and ß take two each, but length() counts 5 characters.
  _bstr_t text("größe");  // UTF-8 in
  EXPECT_EQ(text.length(), 5u);
  EXPECT_STREQ(static_cast<const wchar_t *>(text), L"größe");
  EXPECT_STREQ(static_cast<const char *>(text), "größe");
  _bstr_t copy = text;
  EXPECT_TRUE(copy == text);
  EXPECT_TRUE(copy == L"größe");
  _bstr_t joined = copy + L"!";
  EXPECT_TRUE(joined == L"größe!");
  EXPECT_TRUE(text == L"größe") << "concatenation made a new string";
  _bstr_t empty;
  EXPECT_EQ(empty.length(), 0u);
  EXPECT_TRUE(!empty);
  // The length is passed in and stored with the string. Counting up to the first NUL would give 1
  // instead of 3.
  BSTR raw = SysAllocStringLen(L"a\0b", 3);
  EXPECT_EQ(SysStringLen(raw), 3u) << "a BSTR may hold NULs";
  // With false the _bstr_t takes over the BSTR instead of copying it, and frees it on destruction.
  // The test must therefore not free raw itself.
  _bstr_t owner(raw, false);
  EXPECT_EQ(owner.length(), 3u);
}

// An automation date is a count of days with the time of day as its fraction. Naming VT_DATE
// matters, since a bare double would become an ordinary VT_R8 number.
_variant_t date_value(int y, int mo, int d, int h, int mi, int s) {
  return _variant_t(static_cast<double>(COleDateTime(y, mo, d, h, mi, s).m_dt), VT_DATE);
}

// The value is the mantissa divided by ten to the power of scale, with the sign held apart: 1250
// with scale 2 is 12.50. Zeroing the structure first clears the upper 32 bits of the mantissa,
// which Lo64 does not cover.
_variant_t decimal_value(unsigned long long mantissa, BYTE scale, bool negative) {
  DECIMAL d{};
  d.Lo64 = mantissa;
  d.scale = scale;
  d.sign = negative ? DECIMAL_NEG : 0;
  return _variant_t(d);
}

// Once vt names the array type, the variant owns the array and destroys it when cleared.
_variant_t bytes_value() {
  _variant_t v;
  v.parray = SafeArrayCreateVector(VT_UI1, 0, 3);
  v.vt = VT_ARRAY | VT_UI1;
  return v;
}

struct TextCase {
  const char *what;
  _variant_t value;
  USHORT flags;
  const wchar_t *text;  // null: DISP_E_TYPEMISMATCH expected
};

TEST(VariantChangeType, ToTextFollowsTheAutomationRules) {
  CY currency;
  // CY is a 64-bit integer that counts ten-thousandths, so 125000 / 10000 = 12.5.
  currency.int64 = 125000;  // 12.5
  // Doubles are written with up to 15 significant digits, which turns 0.30000000000000004 into
  // 0.3. Exponent form starts at 1e15 and below 0.0001. Decimals lose trailing zeros, so 12.50
  // reads 12.5. A date without a time part prints the day alone, and one whose whole part is 0
  // prints only the time: 0.5 is noon.
  const TextCase cases[] = {
      {"true", _variant_t(true), 0, L"-1"},
      {"false", _variant_t(false), 0, L"0"},
      {"true, alpha", _variant_t(true), VARIANT_ALPHABOOL, L"True"},
      {"15 digits", _variant_t(0.1 + 0.2), 0, L"0.3"},
      {"1e15", _variant_t(1e15), 0, L"1E+15"},
      {"14 whole digits", _variant_t(123456789012345.0), 0, L"123456789012345"},
      {"small", _variant_t(1.5e-5), 0, L"1.5E-05"},
      {"0.0001", _variant_t(0.0001), 0, L"0.0001"},
      {"negative", _variant_t(-2.5), 0, L"-2.5"},
      {"float", _variant_t(0.1f), 0, L"0.1"},
      {"int", _variant_t(42), 0, L"42"},
      {"int64", _variant_t(-5000000000LL), 0, L"-5000000000"},
      {"decimal 12.50", decimal_value(1250, 2, false), 0, L"12.5"},
      {"decimal -0.05", decimal_value(5, 2, true), 0, L"-0.05"},
      {"decimal 100", decimal_value(10000, 2, false), 0, L"100"},
      {"currency", _variant_t(currency), 0, L"12.5"},
      {"date at midnight", date_value(2024, 5, 7, 0, 0, 0), 0, L"2024-05-07"},
      {"date and time", date_value(2024, 5, 7, 9, 5, 3), 0, L"2024-05-07 09:05:03"},
      {"time alone", _variant_t(0.5, VT_DATE), 0, L"12:00:00"},
      {"empty", _variant_t(), 0, L""},
      {"text", _variant_t(L" padded  "), 0, L" padded  "},
      {"binary", bytes_value(), 0, nullptr},
  };
  for (const auto &c : cases) {
    _variant_t out;
    const HRESULT hr = VariantChangeType(&out, &c.value, c.flags, VT_BSTR);
    if (!c.text) {
      EXPECT_EQ(hr, DISP_E_TYPEMISMATCH) << c.what;
      continue;
    }
    ASSERT_EQ(hr, S_OK) << c.what;
    EXPECT_EQ(out.vt, VT_BSTR) << c.what;
    EXPECT_STREQ(out.bstrVal, c.text) << c.what;
  }
  _variant_t null_value;
  // NULL differs from an empty variant, which converts to empty text in the table above.
  null_value.vt = VT_NULL;
  _variant_t out;
  EXPECT_EQ(VariantChangeType(&out, &null_value, 0, VT_BSTR), DISP_E_TYPEMISMATCH) << "NULL has no text";
}

TEST(VariantChangeType, NumbersRoundHalfToEvenAndReportOverflow) {
  // Ties go to the even neighbour: 12.5 gives 12 and 13.5 gives 14. The decimal -12.55 is no tie
  // and goes to -13. Overflow is judged against the target type: 40000 exceeds the 32767 of VT_I2,
  // and VT_UI1 holds no negative number.
  struct Case {
    _variant_t value;
    VARTYPE type;
    HRESULT result;
    long long expected;
  } cases[] = {
      {_variant_t(L"12.5"), VT_I4, S_OK, 12},
      {_variant_t(L"13.5"), VT_I4, S_OK, 14},
      {_variant_t(L" -7 "), VT_I4, S_OK, -7},
      {_variant_t(2.5), VT_I4, S_OK, 2},
      {_variant_t(3.5), VT_I2, S_OK, 4},
      {decimal_value(1255, 2, true), VT_I8, S_OK, -13},
      {_variant_t(L"3000000000"), VT_I4, DISP_E_OVERFLOW, 0},
      {_variant_t(40000), VT_I2, DISP_E_OVERFLOW, 0},
      {_variant_t(-1), VT_UI1, DISP_E_OVERFLOW, 0},
      {_variant_t(L"abc"), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {_variant_t(L"1e3"), VT_I4, S_OK, 1000},
      {_variant_t(L"True"), VT_BOOL, S_OK, -1},
      {_variant_t(L"0"), VT_BOOL, S_OK, 0},
      {_variant_t(true), VT_I4, S_OK, -1},
  };
  for (const auto &c : cases) {
    _variant_t out;
    const HRESULT hr = VariantChangeType(&out, &c.value, 0, c.type);
    EXPECT_EQ(hr, c.result) << static_cast<const char *>(_bstr_t(c.value.vt == VT_BSTR ? c.value.bstrVal : L"(number)"));
    if (hr != S_OK) continue;
    _variant_t wide;
    // Widening each result to VT_I8 lets one comparison serve all the target types. A true VT_BOOL
    // is stored as -1, hence the expected -1.
    ASSERT_EQ(VariantChangeType(&wide, &out, 0, VT_I8), S_OK);
    EXPECT_EQ(wide.llVal, c.expected);
  }
}

TEST(VariantChangeType, TextToDateAndDecimalRoundTrip) {
  _variant_t text(L"2024-05-07 09:05:03");
  _variant_t when;
  ASSERT_EQ(VariantChangeType(&when, &text, 0, VT_DATE), S_OK);
  EXPECT_EQ(COleDateTime(when.date).GetMinute(), 5);
  _variant_t decimal;
  _variant_t source(L"-123456789012345678.9012");
  // These 22 significant digits are more than a double can hold, so getting the same text back
  // shows that neither direction goes through one. The scale of 4 is the number of digits after
  // the point.
  ASSERT_EQ(VariantChangeType(&decimal, &source, 0, VT_DECIMAL), S_OK);
  EXPECT_EQ(decimal.decVal.scale, 4);
  _variant_t back;
  ASSERT_EQ(VariantChangeType(&back, &decimal, 0, VT_BSTR), S_OK);
  EXPECT_STREQ(back.bstrVal, L"-123456789012345678.9012");
  // In place: destination and source may be one variant.
  _variant_t in_place(L"42");
  // The string has to be read completely before the destination is cleared, because here both are
  // the same storage.
  ASSERT_EQ(VariantChangeType(&in_place, &in_place, 0, VT_I4), S_OK);
  EXPECT_EQ(in_place.vt, VT_I4);
  EXPECT_EQ(in_place.lVal, 42);
}

TEST(Variant, ExtractorsConvertAndThrowComErrors) {
  _variant_t value(L"17");
  EXPECT_EQ(static_cast<int>(value), 17);
  EXPECT_DOUBLE_EQ(static_cast<double>(value), 17.0);
  _bstr_t text = _variant_t(3.25);
  EXPECT_TRUE(text == L"3.25");
  try {
    (void)static_cast<int>(_variant_t(L"x"));
    FAIL() << "no exception";
  } catch (const _com_error &e) {
    EXPECT_EQ(e.Error(), DISP_E_TYPEMISMATCH);
  }
  _variant_t copy = value;
  EXPECT_TRUE(copy == value);
  // Both sides are plain pointers, so this compares addresses and not text. With a shared address,
  // each variant would free the same string on destruction.
  EXPECT_NE(copy.bstrVal, value.bstrVal) << "a copied string is a string of its own";
  EXPECT_EQ(vtMissing.vt, VT_ERROR);
  EXPECT_EQ(vtMissing.scode, DISP_E_PARAMNOTFOUND);
}

TEST(ComError, CarriesDescriptionAndKnownMessages) {
  _com_error plain(E_FAIL);
  EXPECT_STREQ(plain.ErrorMessage(), L"Unspecified error");
  EXPECT_EQ(plain.Description().length(), 0u);
  _com_error ado(static_cast<HRESULT>(0x80040E14u));
  // Codes from 0x80040200 up are shown as their distance from that base: 0x80040E14 - 0x80040200 =
  // 0xC14, which is 3092.
  EXPECT_STREQ(ado.ErrorMessage(), L"IDispatch error #3092");
  _com_error unknown(static_cast<HRESULT>(0x80991234u));
  // A code with no known text outside that range is shown as hex digits, so the number is not
  // lost.
  EXPECT_STREQ(unknown.ErrorMessage(), L"Unknown error 0x80991234");
}

}  // namespace
