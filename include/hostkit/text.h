#pragma once
// Text utilities of the CPubFuncString family (splitting, numbers, versions, identifiers,
// code-page conversions, dates and times) and CMyStringArray, the array of owned wide strings
// that the splitting functions can fill.
#include <vector>

#include <hostkit/ado_fwd.h>
#include <hostkit/compat.h>

// An ordered, growable array of pointers to zero-terminated wide strings. A string added to the
// array is owned by it and must have been allocated with new wchar_t[]. Destroying the array
// releases only the pointer array; Free releases the strings.
class HOSTKIT_API CMyStringArray {
 public:
  CMyStringArray() {}
  ~CMyStringArray() {}

  // Appends the pointer itself (no copy) and returns its index.
  int Add(const wchar_t *text);
  // The stored pointer; an index outside 0 .. size-1 throws a CInvalidArgException pointer.
  wchar_t *GetAt(int index) const;
  int GetSize() const;
  int GetCount() const;
  // Releases every non-null string (delete[]) and empties the array.
  void Free();

  // The pointer array (the framework's array of void*).
  CArray<void *, void *> m_Array;
};

class HOSTKIT_API CPubFuncString {
 public:
  CPubFuncString() {}
  ~CPubFuncString() {}
  CPubFuncString &operator=(const CPubFuncString &) { return *this; }

  // --- splitting and string arrays ---
  //
  // Exhausted memory throws a CMemoryException pointer, as the framework's containers do.
  //
  // SplitStrToArray cuts at every whole occurrence of the delimiter string, left to right and
  // without overlap; empty pieces (leading, trailing, between adjacent delimiters) are dropped.
  // The pieces are appended after what the container already holds, and the result is the
  // container's element count after the call. The vector and CMyStringArray receive copies
  // allocated with new wchar_t[] (release them with ClearArray or CMyStringArray::Free).
  // An empty delimiter appends nothing.
  static int SplitStrToArray(const wchar_t *source, std::vector<wchar_t *> &pieces, const wchar_t *delimiter);
  static int SplitStrToArray(const wchar_t *source, CMyStringArray &pieces, const wchar_t *delimiter);
  static int SplitStrToArray(const wchar_t *source, CStringArray &pieces, const wchar_t *delimiter);

  // BasicSplitStrToArray cuts at any character of the delimiter set (CString::Tokenize rules:
  // runs of delimiters separate tokens and give no empty token). Returns the number of tokens
  // appended by this call. An empty set appends nothing.
  static int BasicSplitStrToArray(const wchar_t *source, CStringArray *pieces, const wchar_t *delimiters);
  static int BasicSplitStrToArray(const wchar_t *source, CStringArray &pieces, const wchar_t *delimiters);

  // Empties the array.
  static void ClearArray(CStringArray &pieces);
  // Releases every string (delete[]) and empties the vector.
  static void ClearArray(std::vector<wchar_t *> &pieces);

  // --- numbers, versions, identifiers and conversions ---

  // Cuts the source at an occurrence of the searched text: the first occurrence when first is
  // non-zero, the last one otherwise; the text before it when left is non-zero, the text after it
  // otherwise. "After" always starts behind the whole searched text, also when the searched text
  // has several characters (Lrchar("key==value", "==", 0, 0) is "value"). When the searched text
  // does not occur, or is empty, the result is the four letters "NULL".
  static CString Lrchar(CString source, CString searched, int first, int left);
  // Number of positions where the character occurs in the source.
  static int GetCharNbFromString(CString source, wchar_t character);
  // A string of length decimal digits from the C runtime's generator, reseeded with the current
  // time in seconds at every call (two calls within one second give the same digits; not for
  // secrets). Empty for a length of 0 or less.
  static CString GetRandNumber(int length);
  // The value in decimal.
  static CString ToString(long value);
  // "0%d" below 10, "%d" otherwise (so 7 gives "07" and -3 gives "0-3").
  static CString GetNumString(int value);
  // 1 when the text holds a character of the kind: 0 an ASCII letter, 1 a digit 0-9, 2 an ASCII
  // punctuation character (codes 33-47, 58-64, 91-96, 123-126); any other kind gives 0.
  static int InNumberLetterSymbol(CString text, int kind);
  // Fixed width: a longer text is cut to its first width characters; a shorter one gets the fill
  // text repeated (width - length) times, on the left when fillLeft is non-zero, else on the
  // right (a fill of several characters gives a result longer than width).
  static CString GetNumStr(CString text, int width, CString fill, int fillLeft);
  // A new random (version 4) identifier as 36 uppercase characters, 8-4-4-4-12, no braces.
  // The text lives in a buffer of 64 characters owned by the calling thread; the next call on the
  // same thread overwrites it. When the system's generator fails the buffer is returned unchanged
  // (the previous identifier, or an empty string before the first success).
  static wchar_t *NewGuid();
  // Wide text to the narrow ("ANSI") encoding, which is UTF-8 here, terminator included. The
  // output must be large enough (at most 4 bytes per character plus 1). A null or empty input
  // writes nothing, not even a terminator. Characters that cannot be encoded become "?".
  static void ToAscIIFromWideString(char *output, const wchar_t *input);
  // The reverse conversion from UTF-8, terminator included; invalid sequences become U+FFFD. The
  // output needs at most one character per input byte plus 1. Null or empty input writes nothing.
  static void ToWideFromAscIIString(wchar_t *output, const char *input);
  // The shortest text that reads back to the same number: a full stop as the decimal separator,
  // no trailing zeros and no trailing full stop ("0.1", "-2.5", "42"). Like the Automation
  // conversion, exponent form is used when the decimal exponent is below -4 or 15 and above;
  // the exponent is written "E+" or "E-" with at least two digits ("1E+15", "1.5E-05").
  // Zero (also negative zero) gives "0"; infinities "inf" and "-inf"; not-a-number "nan".
  static CString DoubleToString(double value);
  // The C runtime's text-to-double conversion rules (those of _wtof): leading white space
  // skipped, stops at the first character that does not fit, 0 when nothing converts. Always a
  // full stop, also when the process has switched to a locale with a decimal comma.
  static double StringToDouble(const wchar_t *text);
  // 1 when every character is a digit 0-9 (also for an empty string), else 0.
  static int IsNumberString(const wchar_t *text);
  // 1 and *outcome set to 1, 0 or -1 (a greater, equal or smaller than b) when both are valid
  // version strings; 0 with *outcome untouched otherwise. Parts compare as decimal numbers, most
  // significant first, whatever their length.
  static int CompareVersionInfo(const wchar_t *versionA, const wchar_t *versionB, int *outcome);
  // 1 when the text, cut at "." by SplitStrToArray (empty parts dropped), has exactly four parts
  // made only of digits 0-9; else 0. So "1..2.3.4" is valid.
  static int IsValidVersionString(const wchar_t *text);

  // --- dates and times ---
  //
  // A date or time part below 10 is written with a leading 0; a part that cannot be obtained
  // (the value is not valid) is -1, written "0-1".

  // Year, month and day joined by hyphens ("2024-05-07"; "0-1-0-1-0-1" for an invalid value).
  static CString DateToString(COleDateTime value);
  // Hour, minute and second joined by colons ("09:05:03").
  static CString TimeToString(COleDateTime value);
  // Year, month and day separated by the separator character, each read with _wtoi, at midnight.
  // The value is invalid when the numbers do not form a date or a separator is missing.
  static COleDateTime StringToDate(CString text, char separator);
  static void StringToDate(COleDateTime *result, CString text, char separator);
  // The current local date "YYYY<sep>MM<sep>DD" (TZ respected).
  static CString TodayString(CString separator);
  // The current local time "hh<sep>mm<sep>ss", hours 0-23.
  static CString TimeString(CString separator);
  // The current local date and time "YYYY<d>MM<d>DD<m>hh<t>mm<t>ss", from one reading of the clock.
  static CString NowString(CString dateSeparator, CString middleSeparator, CString timeSeparator);
  // -1, 0 or 1 as a's calendar day is before, the same as or after b's; the time of day does not
  // count. An invalid value orders after every valid one.
  static int CompareDate(COleDateTime a, COleDateTime b);

  // --- recordset fields ---
  //
  // The ADO types are declared in <hostkit/ado.h>, which callers of these include. None of the
  // three catches: a null recordset throws _com_error(E_POINTER), a missing field or a recordset
  // at BOF or EOF the recordset's error, a value without a text form (an array, an interface)
  // DISP_E_TYPEMISMATCH.

  // The value as text: NULL and empty give ""; other values the OLE Automation conversion to a
  // string without flags (Booleans "-1"/"0", doubles with 15 significant digits, dates in ISO
  // 8601 form without a midnight time, the environment's decimal separator), with trailing
  // spaces (U+0020 only) removed.
  static CString VarToString(_variant_t value);
  // VarToString of the named field of the current row.
  static CString GetFieldString(_RecordsetPtr const &recordset, CString field);
  // GetFieldString read by the rule of _wtoi ("12.5" gives 12, letters 0, saturating).
  static int GetFieldIntger(_RecordsetPtr const &recordset, CString field);
};
