// Object creation by programmatic or class identifier.
#include <cstring>
#include <cwctype>
#include <string>

#include <hostkit/ado.h>

#include "platform/ado/objects.h"
#include "platform/ado/text_rules.h"

using namespace hostkit::platform::ado;

namespace {

enum class Class { none, connection, recordset };

Class class_of(const wchar_t *program_id) {
  if (!program_id) return Class::none;
  const std::wstring p = lower(program_id);
  // Accepts the bare name or the name followed by a dot and anything, so "ADODB.Connection.2.8"
  // matches and "ADODB.ConnectionX" does not. The size test comes first and keeps the index within
  // the text.
  auto is = [&](std::wstring_view base) {
    return p == base || (p.size() > base.size() && p.compare(0, base.size(), base) == 0 && p[base.size()] == L'.');
  };
  if (is(L"adodb.connection")) return Class::connection;
  if (is(L"adodb.recordset")) return Class::recordset;
  return Class::none;
}

// A byte comparison is enough because a CLSID is 16 bytes without padding.
bool same(const CLSID &a, const CLSID &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The caller receives the one reference a new object starts with and must release it; Detach hands
// over the recordset's reference without lowering the count.
HRESULT create(Class kind, IUnknown **object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (kind == Class::none) return REGDB_E_CLASSNOTREG;
  if (kind == Class::connection) {
    *object = new ConnectionImpl();
  } else {
    *object = make_closed_recordset().Detach();
  }
  return S_OK;
}

}  // namespace

HRESULT hostkit_create_instance(const wchar_t *program_id, IUnknown **object) {
  if (object) *object = nullptr;
  // An unknown name is reported before a null object pointer is. A null name passes this test and
  // ends in create as REGDB_E_CLASSNOTREG.
  if (program_id && class_of(program_id) == Class::none) return CO_E_CLASSSTRING;
  return create(class_of(program_id), object);
}

HRESULT hostkit_create_instance(const CLSID &class_id, IUnknown **object) {
  Class kind = Class::none;
  if (same(class_id, hostkit_class_id<Connection>::value)) kind = Class::connection;
  if (same(class_id, hostkit_class_id<Recordset>::value)) kind = Class::recordset;
  return create(kind, object);
}

// On failure class_id keeps its earlier contents; a null program_id counts as an unknown name.
HRESULT CLSIDFromProgID(LPCOLESTR program_id, CLSID *class_id) {
  if (!class_id) return E_INVALIDARG;
  switch (class_of(program_id)) {
    case Class::connection: *class_id = hostkit_class_id<Connection>::value; return S_OK;
    case Class::recordset: *class_id = hostkit_class_id<Recordset>::value; return S_OK;
    default: return CO_E_CLASSSTRING;
  }
}
