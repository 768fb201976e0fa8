// One-dimensional SAFEARRAYs of fixed-size elements (binary column values).
#include <cstdlib>
#include <cstring>
#include <new>

#include <hostkit/ado.h>

namespace {

// The byte width of one element, with 0 as the sign for a type this code does not store.
// SafeArrayCreateVector refuses such types, so copying raw bytes is enough for every array made
// here.
ULONG element_size(VARTYPE type) {
  switch (type) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    case VT_I8: case VT_UI8: case VT_R8: case VT_DATE: case VT_CY: return 8;
    case VT_DECIMAL: return 16;
    default: return 0;  // strings, variants and interfaces are not held here
  }
}

// The element type lives just before the header, as the "have VARTYPE" feature keeps it.
constexpr USHORT FADF_HAVEVARTYPE = 0x0080;

// Callers see only the address of the array member; the type stays hidden in front of it.
struct Block {
  VARTYPE type;
  SAFEARRAY array;
};

// Steps back from the header to its enclosing Block. This holds only for arrays that
// SafeArrayCreateVector made; any other pointer would lead to foreign memory.
Block *block_of(SAFEARRAY *a) {
  return reinterpret_cast<Block *>(reinterpret_cast<char *>(a) - offsetof(Block, array));
}

}  // namespace

// Returns null both for an unsupported type and when memory runs out. The elements start as zero.
extern "C" SAFEARRAY *SafeArrayCreateVector(VARTYPE type, LONG lower_bound, ULONG count) {
  const ULONG size = element_size(type);
  if (size == 0) return nullptr;
  auto *block = new (std::nothrow) Block{};
  if (!block) return nullptr;
  block->type = type;
  SAFEARRAY &a = block->array;
  a.cDims = 1;
  a.fFeatures = FADF_HAVEVARTYPE;
  a.cbElements = size;
  a.rgsabound[0].cElements = count;
  a.rgsabound[0].lLbound = lower_bound;
  // An empty array still gets room for one element, as calloc may return null for zero bytes and
  // that would look like a failure.
  a.pvData = std::calloc(count ? count : 1, size);
  if (!a.pvData) {
    delete block;
    return nullptr;
  }
  return &a;
}

extern "C" HRESULT SafeArrayDestroy(SAFEARRAY *array) {
  if (!array) return S_OK;
  // A locked array is left whole, since someone still holds the data pointer from
  // SafeArrayAccessData.
  if (array->cLocks) return static_cast<HRESULT>(0x8002000Du);  // DISP_E_ARRAYISLOCKED
  std::free(array->pvData);
  delete block_of(array);
  return S_OK;
}

extern "C" HRESULT SafeArrayCopy(SAFEARRAY *array, SAFEARRAY **copy) {
  if (!copy) return E_INVALIDARG;
  *copy = nullptr;
  if (!array) return S_OK;
  // Going through the constructor function gives the copy its own buffer and a lock count of zero,
  // even when the source is locked.
  SAFEARRAY *out = SafeArrayCreateVector(block_of(array)->type, array->rgsabound[0].lLbound, array->rgsabound[0].cElements);
  if (!out) return E_OUTOFMEMORY;
  std::memcpy(out->pvData, array->pvData, static_cast<std::size_t>(array->cbElements) * array->rgsabound[0].cElements);
  *copy = out;
  return S_OK;
}

extern "C" HRESULT SafeArrayAccessData(SAFEARRAY *array, void **data) {
  if (!array || !data) return E_INVALIDARG;
  // Each successful call needs one SafeArrayUnaccessData; until then SafeArrayDestroy refuses the
  // array.
  ++array->cLocks;
  *data = array->pvData;
  return S_OK;
}

extern "C" HRESULT SafeArrayUnaccessData(SAFEARRAY *array) {
  if (!array) return E_INVALIDARG;
  if (array->cLocks == 0) return E_UNEXPECTED;
  --array->cLocks;
  return S_OK;
}

extern "C" HRESULT SafeArrayGetLBound(SAFEARRAY *array, UINT dimension, LONG *bound) {
  if (!array || !bound) return E_INVALIDARG;
  if (dimension != 1) return static_cast<HRESULT>(0x8002000Bu);  // DISP_E_BADINDEX
  *bound = array->rgsabound[0].lLbound;
  return S_OK;
}

// The bound is inclusive: lower bound 0 with 5 elements gives 4. An empty array gives -1, one
// below its lower bound, so a loop from lower to upper runs zero times.
extern "C" HRESULT SafeArrayGetUBound(SAFEARRAY *array, UINT dimension, LONG *bound) {
  if (!array || !bound) return E_INVALIDARG;
  if (dimension != 1) return static_cast<HRESULT>(0x8002000Bu);
  *bound = array->rgsabound[0].lLbound + static_cast<LONG>(array->rgsabound[0].cElements) - 1;
  return S_OK;
}
