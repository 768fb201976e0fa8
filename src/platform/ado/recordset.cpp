// Read-only recordsets over a snapshot of rows, with their Fields and Field objects.
#include <cwctype>

#include "platform/ado/errors.h"
#include "platform/ado/objects.h"
#include "platform/ado/text_rules.h"

namespace hostkit::platform::ado {

// The cursor state is open_, the shared row snapshot rows_ and position_, which runs from -1
// (before the first row) to count() (after the last). Field objects keep no data of their own:
// they come back through rows(), column_index() and value(), so these stay public next to the ADO
// methods.
class RecordsetImpl final : public Counted<_Recordset> {
 public:
  // Puts the object in the open state in one place, for both Open and make_recordset. The rows
  // must not be null, since rows() dereferences them. The cursor starts on row 0; with no rows,
  // that same position counts as both BOF and EOF. Whatever lock type was set before becomes
  // read-only.
  void open_on(std::shared_ptr<const RowSet> rows, CursorTypeEnum cursor, _ConnectionPtr connection, std::wstring source) {
    rows_ = std::move(rows);
    cursor_ = cursor;
    lock_ = adLockReadOnly;
    active_ = std::move(connection);
    source_ = std::move(source);
    position_ = 0;
    open_ = true;
  }

  // Works in a fixed order: settle the connection, settle the command text, run the query, and
  // only then change members. An error raised on the way leaves the earlier connection and source
  // as they were.
  HRESULT Open(const _variant_t &Source, const _variant_t &ActiveConnection, CursorTypeEnum CursorType, LockTypeEnum LockType,
               long Options) override {
    if (open_) raise_ado(adErrObjectOpen);
    // The connection: given now, or the one set before.
    _ConnectionPtr connection = active_;
    // Both variant types are read through punkVal, as an IDispatch pointer is an IUnknown pointer
    // in the same union. The dynamic_cast turns any other object, or a null one, into a null
    // connection, which is refused.
    if (ActiveConnection.vt == VT_DISPATCH || ActiveConnection.vt == VT_UNKNOWN) {
      connection = _ConnectionPtr(dynamic_cast<_Connection *>(ActiveConnection.punkVal));
      if (!connection) raise_ado(adErrInvalidConnection);
    } else if (ActiveConnection.vt == VT_BSTR) {
      // A connection string gets a connection of its own, which active_ keeps alive once the query
      // has run.
      _ConnectionPtr own;
      HRESULT hr = own.CreateInstance(L"ADODB.Connection");
      if (FAILED(hr)) _com_issue_error(hr);
      own->Open(_bstr_t(ActiveConnection.bstrVal), _bstr_t(L""), _bstr_t(L""), adConnectUnspecified);
      // An empty, null or omitted argument (VT_ERROR is how an optional one arrives) falls back to
      // the connection set earlier.
      connection = own;
    } else if (ActiveConnection.vt != VT_EMPTY && ActiveConnection.vt != VT_ERROR && ActiveConnection.vt != VT_NULL) {
      raise_ado(adErrInvalidConnection);
    }
    // Query and QuoteIdentifier belong to the implementation, not to the _Connection interface. No
    // connection at all and a closed one end in the same error.
    ConnectionImpl *impl = connection ? implementation(connection.GetInterfacePtr()) : nullptr;
    if (!impl || impl->GetState() == adStateClosed) raise_ado(adErrInvalidConnection);

    std::wstring source;
    // The length comes from the BSTR itself, so a null BSTR reads as an empty command and embedded
    // null characters survive.
    if (Source.vt == VT_BSTR) source.assign(Source.bstrVal ? Source.bstrVal : L"", SysStringLen(Source.bstrVal));
    else if (Source.vt == VT_EMPTY || Source.vt == VT_ERROR) source = source_;
    else raise_ado(adErrInvalidArgument);
    // adCmdUnspecified is -1, so it must be tested before the mask: -1 & 0x7FF would give 0x7FF,
    // which matches no command type.
    const long command_type = Options == adCmdUnspecified ? static_cast<long>(adCmdText) : (Options & 0x7FF);
    std::wstring command = source;
    if (command_type == adCmdTable || command_type == adCmdTableDirect) command = L"SELECT * FROM " + impl->QuoteIdentifier(source);
    (void)LockType;
    std::shared_ptr<const RowSet> rows = impl->Query(command);
    // A command that returns no rows leaves the recordset closed, as ADO does.
    active_ = connection;
    // Keeps the caller's text, not the SELECT built for a table, so that a later Open without a
    // source starts from the same words and GetSource returns them.
    source_ = source;
    if (!rows) return S_OK;
    // Rows are a snapshot: a keyset or dynamic cursor is answered with a static one.
    const CursorTypeEnum cursor = CursorType == adOpenForwardOnly ? adOpenForwardOnly : adOpenStatic;
    open_on(std::move(rows), cursor, connection, source);
    return S_OK;
  }

  // Drops only this object's share of the rows. The connection and source stay, so Open can be
  // called again without arguments; position_ is stale until open_on resets it.
  HRESULT Close() override {
    if (!open_) raise_ado(adErrObjectClosed);
    open_ = false;
    rows_.reset();
    return S_OK;
  }

  long GetState() override { return open_ ? adStateOpen : adStateClosed; }

  VARIANT_BOOL GetadoEOF() override {
    need_open();
    return at_eof() ? VARIANT_TRUE : VARIANT_FALSE;
  }
  VARIANT_BOOL GetBOF() override {
    need_open();
    return at_bof() ? VARIANT_TRUE : VARIANT_FALSE;
  }

  HRESULT MoveFirst() override {
    need_open();
    if (count() == 0) raise_ado(adErrNoCurrentRecord);
    position_ = 0;
    return S_OK;
  }
  HRESULT MoveLast() override {
    need_open();
    if (count() == 0) raise_ado(adErrNoCurrentRecord);
    position_ = count() - 1;
    return S_OK;
  }
  // Stepping off the last row is allowed once. With 3 rows, position 2 moves to 3 and EOF turns
  // true; the next call raises the error. A loop that tests EOF first therefore never sees it.
  HRESULT MoveNext() override {
    need_open();
    if (at_eof()) raise_ado(adErrNoCurrentRecord);
    ++position_;
    return S_OK;
  }
  // The mirror of MoveNext: row 0 moves to -1 (BOF) without an error, and from EOF the step lands
  // on the last row.
  HRESULT MovePrevious() override {
    need_open();
    if (at_bof()) raise_ado(adErrNoCurrentRecord);
    --position_;
    return S_OK;
  }
  HRESULT Move(ADO_LONGPTR records, const _variant_t &) override {
    need_open();
    // A move by zero changes nothing but still demands a current row, so it fails at BOF, at EOF
    // and on an empty set.
    if (records == 0) {
      if (!current()) raise_ado(adErrNoCurrentRecord);
      return S_OK;
    }
    if ((records > 0 && at_eof()) || (records < 0 && at_bof())) raise_ado(adErrNoCurrentRecord);
    // An overshoot stops at the edge and is no error. With 5 rows and position 3, a move by 10
    // gives 13, cut to 5 (EOF); a move by -10 gives -7, cut to -1 (BOF). Only a move that starts
    // at that edge raises, in the check above.
    ADO_LONGPTR target = position_ + records;
    if (target < -1) target = -1;
    if (target > count()) target = count();
    position_ = target;
    return S_OK;
  }

  // A forward-only cursor answers -1, ADO's sign for an unknown count, although the snapshot knows
  // its size. Callers that need the number must open with another cursor type.
  ADO_LONGPTR GetRecordCount() override {
    need_open();
    return cursor_ == adOpenForwardOnly ? -1 : count();
  }

  FieldsPtr GetFields() override;

  // The shortcut behind rs["name"]: it resolves the column first, so a wrong name is reported
  // before a missing current row.
  _variant_t GetCollect(const _variant_t &index) override { return value(column_index(index)); }

  CursorTypeEnum GetCursorType() override { return cursor_; }
  // Cursor type, lock type, cursor location and connection can change only while the recordset is
  // closed; each setter raises adErrObjectOpen otherwise.
  void PutCursorType(CursorTypeEnum type) override {
    if (open_) raise_ado(adErrObjectOpen);
    cursor_ = type;
  }
  LockTypeEnum GetLockType() override { return lock_; }
  void PutLockType(LockTypeEnum type) override {
    if (open_) raise_ado(adErrObjectOpen);
    lock_ = type;
  }
  CursorLocationEnum GetCursorLocation() override { return location_; }
  void PutCursorLocation(CursorLocationEnum location) override {
    if (open_) raise_ado(adErrObjectOpen);
    location_ = location;
  }
  _variant_t GetActiveConnection() override {
    if (!active_) return _variant_t();
    // The true asks for an extra reference, as the returned variant releases one when it is
    // destroyed and active_ still needs its own.
    return _variant_t(static_cast<IDispatch *>(active_.GetInterfacePtr()), true);
  }
  void PutRefActiveConnection(IDispatch *connection) override {
    if (open_) raise_ado(adErrObjectOpen);
    if (!connection) {
      active_ = nullptr;
      return;
    }
    auto *c = dynamic_cast<_Connection *>(connection);
    if (!c) raise_ado(adErrInvalidConnection);
    active_ = c;
  }
  void PutActiveConnection(const _variant_t &connection) override {
    if (open_) raise_ado(adErrObjectOpen);
    if (connection.vt == VT_DISPATCH || connection.vt == VT_UNKNOWN) {
      PutRefActiveConnection(dynamic_cast<IDispatch *>(connection.punkVal));
    } else if (connection.vt == VT_BSTR) {
      _ConnectionPtr own;
      HRESULT hr = own.CreateInstance(L"ADODB.Connection");
      if (FAILED(hr)) _com_issue_error(hr);
      own->Open(_bstr_t(connection.bstrVal), _bstr_t(L""), _bstr_t(L""), adConnectUnspecified);
      active_ = own;
    } else if (connection.vt == VT_EMPTY || connection.vt == VT_NULL) {
      active_ = nullptr;
    } else {
      raise_ado(adErrInvalidConnection);
    }
  }
  _bstr_t GetSource() override { return _bstr_t(source_.c_str()); }

  // For Fields and Field.
  const RowSet &rows() {
    // The reference handed out lives only as long as the snapshot does: Close may free it, so
    // callers fetch it again for each use.
    need_open();
    return *rows_;
  }
  // Turns a name or a zero-based number into a column number that is certain to lie inside the
  // current rows. Names compare without regard to case, and of two columns with the same name the
  // first one wins.
  long column_index(const _variant_t &index) {
    const RowSet &r = rows();
    if (index.vt == VT_BSTR) {
      const std::wstring_view name(index.bstrVal ? index.bstrVal : L"", SysStringLen(index.bstrVal));
      for (std::size_t i = 0; i < r.columns.size(); ++i)
        if (equal_ignoring_case(r.columns[i].name, name)) return static_cast<long>(i);
      raise_ado(adErrItemNotFound);
    }
    // These types are turned away before the conversion below, because VariantChangeType makes 0
    // of an empty variant, which would silently pick the first column.
    if (index.vt == VT_ERROR || index.vt == VT_EMPTY || index.vt == VT_NULL || index.vt == VT_DISPATCH || index.vt == VT_UNKNOWN)
      raise_ado(adErrItemNotFound);
    _variant_t number;
    if (FAILED(VariantChangeType(&number, &index, 0, VT_I4))) raise_ado(adErrItemNotFound);
    // The sign is tested first, as a negative number cast to size_t would become a huge one.
    if (number.lVal < 0 || static_cast<std::size_t>(number.lVal) >= r.columns.size()) raise_ado(adErrItemNotFound);
    return number.lVal;
  }
  // Cells lie row after row in one flat vector: in a set of 4 columns, row 2, column 1 is cell 2 *
  // 4 + 1 = 9. The column is not checked here; it must come from column_index.
  _variant_t value(long column) {
    const RowSet &r = rows();
    if (!current()) raise_ado(adErrNoCurrentRecord);
    return r.cells[static_cast<std::size_t>(position_) * r.columns.size() + static_cast<std::size_t>(column)];
  }

 private:
  void need_open() {
    if (!open_) raise_ado(adErrObjectClosed);
  }
  ADO_LONGPTR count() const { return rows_ ? static_cast<ADO_LONGPTR>(rows_->row_count()) : 0; }
  // An empty set is at both ends at once, whatever position_ says.
  bool at_eof() const { return count() == 0 || position_ >= count(); }
  bool at_bof() const { return count() == 0 || position_ < 0; }
  bool current() const { return position_ >= 0 && position_ < count(); }

  bool open_ = false;
  std::shared_ptr<const RowSet> rows_;
  ADO_LONGPTR position_ = 0;  // -1: before the first row (BOF); count(): after the last (EOF)
  CursorTypeEnum cursor_ = adOpenForwardOnly;
  LockTypeEnum lock_ = adLockReadOnly;
  CursorLocationEnum location_ = adUseServer;
  _ConnectionPtr active_;
  std::wstring source_;
};

namespace {

// Holds a counted reference to its recordset plus a column number, nothing more. A Field kept by
// the caller therefore follows the cursor, showing the value of whichever row is current, and
// raises an error once the recordset is closed.
class FieldImpl final : public Counted<Field> {
 public:
  FieldImpl(RecordsetImpl *recordset, long column) : recordset_(recordset), column_(column) {}
  _bstr_t GetName() override { return _bstr_t(column().name.c_str()); }
  DataTypeEnum GetType() override { return column().type; }
  _variant_t GetValue() override { return recordset_->value(column_); }
  ADO_LONGPTR GetDefinedSize() override { return column().defined_size; }
  // Null counts 0, text its characters (not bytes) and binary its array elements; every other type
  // reports the column's defined size. It needs a current row, unlike GetDefinedSize.
  ADO_LONGPTR GetActualSize() override {
    _variant_t v = recordset_->value(column_);
    if (v.vt == VT_NULL) return 0;
    if (v.vt == VT_BSTR) return static_cast<ADO_LONGPTR>(SysStringLen(v.bstrVal));
    if ((v.vt & VT_ARRAY) && v.parray) return static_cast<ADO_LONGPTR>(v.parray->rgsabound[0].cElements);
    return column().defined_size;
  }
  unsigned char GetPrecision() override { return column().precision; }
  unsigned char GetNumericScale() override { return column().scale; }

 private:
  const Column &column() { return recordset_->rows().columns[static_cast<std::size_t>(column_)]; }
  _com_ptr_t<RecordsetImpl> recordset_;
  long column_;
};

class FieldsImpl final : public Counted<Fields> {
 public:
  explicit FieldsImpl(RecordsetImpl *recordset) : recordset_(recordset) {}
  // Checks the state itself, so a closed recordset has 0 fields here, while GetItem on it raises
  // an error.
  long GetCount() override { return recordset_->GetState() == adStateOpen ? static_cast<long>(recordset_->rows().columns.size()) : 0; }
  FieldPtr GetItem(const _variant_t &index) override {
    const long column = recordset_->column_index(index);
    // The false makes the smart pointer adopt the reference the new object starts with. Adding
    // another would leave one that is never released.
    return FieldPtr(new FieldImpl(recordset_.GetInterfacePtr(), column), false);
  }

 private:
  _com_ptr_t<RecordsetImpl> recordset_;
};

}  // namespace

// Defined down here because it needs the complete FieldsImpl. Each call makes a new Fields object,
// which holds the recordset; the recordset keeps no pointer back, so no reference cycle arises.
FieldsPtr RecordsetImpl::GetFields() { return FieldsPtr(new FieldsImpl(this), false); }

// For results that already exist: the object is opened on them directly and no command runs. The
// source text is only remembered.
_RecordsetPtr make_recordset(std::shared_ptr<const RowSet> rows, CursorTypeEnum cursor, _ConnectionPtr connection, std::wstring source) {
  auto *rs = new RecordsetImpl();
  rs->open_on(std::move(rows), cursor, std::move(connection), std::move(source));
  return _RecordsetPtr(rs, false);
}

_RecordsetPtr make_closed_recordset() { return _RecordsetPtr(new RecordsetImpl(), false); }


}  // namespace hostkit::platform::ado
