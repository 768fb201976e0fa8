#pragma once
// Forward declarations of the COM and ADO types, for headers that only name them (the recordset
// field helpers of text.h). <hostkit/ado.h> has the definitions.

class _variant_t;
class _bstr_t;
class _com_error;
struct _Connection;
struct _Recordset;
struct Fields;
struct Field;
template <class Interface>
class _com_ptr_t;
using _ConnectionPtr = _com_ptr_t<_Connection>;
using _RecordsetPtr = _com_ptr_t<_Recordset>;
using FieldsPtr = _com_ptr_t<Fields>;
using FieldPtr = _com_ptr_t<Field>;
