// CPubFuncString's recordset field helpers.
#include <hostkit/ado.h>
#include <hostkit/text.h>

CString CPubFuncString::VarToString(_variant_t value) {
  // VariantChangeType cannot turn VT_NULL into a string, so without this test a NULL column would
  // raise an error.
  if (value.vt == VT_NULL) return CString();
  _variant_t text;
  const HRESULT hr = VariantChangeType(&text, &value, 0, VT_BSTR);
  if (FAILED(hr)) _com_issue_error(hr);
  CString out(text.bstrVal, static_cast<int>(SysStringLen(text.bstrVal)));
  out.TrimRight(L' ');
  return out;
}

CString CPubFuncString::GetFieldString(_RecordsetPtr const &recordset, CString field) {
  return VarToString(recordset->GetCollect(_variant_t(static_cast<const wchar_t *>(field))));
}

int CPubFuncString::GetFieldIntger(_RecordsetPtr const &recordset, CString field) {
  // _wtoi gives 0 for text without a leading number, so a NULL or empty field reads as 0.
  return _wtoi(GetFieldString(recordset, field));
}
