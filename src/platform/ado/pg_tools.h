#pragma once
// PostgreSQL's own backup programs, pg_dump (custom format) and pg_restore, started without a
// shell. The password reaches them in their environment (PGPASSWORD), never in their arguments;
// they never prompt. The programs come from the setting pg_bin_dir (HOSTKIT_PG_BIN_DIR), else the
// newest /usr/lib/postgresql/N/bin, else /usr/bin.
#include <string>

namespace hostkit::platform::ado {

struct PgTarget {
  std::string host, port, user, password, database;
};

// The folder of the programs in force.
std::string pg_bin_dir();

// Writes a custom-format dump of the database to the descriptor; false with pg_dump's message.
bool pg_dump_to(const PgTarget &target, int fd, std::string &error);
// Restores the dump file into the (existing, empty) database; false with pg_restore's message.
bool pg_restore_from(const PgTarget &target, const std::string &file, std::string &error);

}  // namespace hostkit::platform::ado
