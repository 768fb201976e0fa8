// Tour step: an INI file written and read with CIniFile, comments and order kept.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <hostkit/files.h>
#include <hostkit/ini.h>

#include "command.h"
#include "text_io.h"
#include "tour_folder.h"

namespace hostkit::cli {
namespace {

// Starts from a small handwritten INI file, changes and adds values with CIniFile, then prints the
// file as it stands on disk. The writes must come before the stream is opened, as the text is read
// once in full. The step's result rests on the three accepted writes and the refused one; the
// values read back are just printed.
bool tour_ini() {
  const TourFolder folder;
  if (!folder.made()) return false;
  const auto path = folder.path() / "app.ini";
  {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // CIniFile touches the file.
    std::ofstream(path) << "; written by hand\n[Server]\nName = db1\n";
  }
  CIniFile ini(CString(path.wstring().c_str()));
  // "server" and "name" find the existing [Server] and Name, so db1 becomes db2 and no second
  // section appears.
  bool ok = ini.WriteString(L"server", L"name", L"db2") == 1;  // names match without regard to case
  ok = ini.WriteInteger(L"Server", L"Port", 1433) == 1 && ok;
  // The outer spaces are part of the value; the ReadString below shows whether they survive.
  ok = ini.WriteString(L"Client", L"Title", L" padded ") == 1 && ok;
  // Written as it is, this value would put a Password line of its own into the section, so a
  // return of 0 is the wanted result.
  const bool refused = ini.WriteString(L"Server", L"Name", L"x\r\nPassword=planted") == 0;
  std::printf("   CIniFile wrote %s:\n", path.c_str());
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t start = 0;
  // Prints the lines that end in a line feed; text after the last one would not be shown.
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    std::printf("     | %s\n", text.substr(start, nl - start).c_str());
  std::printf("   ReadInteger(\"SERVER\", \"port\") = %d; ReadString(\"Client\", \"Title\") = \"%s\"\n",
              ini.ReadInteger(L"SERVER", L"port", 0), narrow_text(ini.ReadString(L"Client", L"Title", L"")).c_str());
  std::printf("   a value holding a line break (\"x\\r\\nPassword=planted\") is refused: %s\n", refused ? "yes" : "NO");
  std::printf("   FileOpJet::ReadInitFile of a missing key gives its default: %s\n",
              narrow_text(FileOp::FileOpJet::ReadInitFile(path.wstring().c_str(), L"Server", L"Missing", L"none")).c_str());
  return ok && refused;
}

HOSTKIT_TOUR_STEP(60, "INI files", tour_ini);

}  // namespace
}  // namespace hostkit::cli
