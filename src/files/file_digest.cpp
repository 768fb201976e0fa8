// CPubFuncFile: digests of files.
#include <hostkit/crypto.h>
#include <hostkit/files.h>

CString CPubFuncFile::GetFileMD5Code(const wchar_t *file_name) { return CString(md5::GetFileMD5(file_name)); }
