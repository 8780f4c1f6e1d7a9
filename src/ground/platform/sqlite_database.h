// SQLite databases, for the search index.
//
// The library is loaded the first time a database is opened (only sessions
// that search pay for it); its absence is a failure of that open, told in
// words. A wait for another process's lock is bounded and gives up early
// when the caller's line drops or the program is told to end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// What an operation came to. Busy: another process held the lock past the
// time allowed; Full: the disk (or the file system's quota) is full;
// ReadOnly: the database may not be written here; Damaged: it is not a
// database, or not a whole one.
enum class SqlStatus { Ok, Row, Done, Busy, Full, ReadOnly, Damaged, CannotOpen, Missing, Interrupted, Failed };

struct SqlDatabase {
  void* Handle = nullptr;
  SqlDatabase() = default;
  SqlDatabase(const SqlDatabase&) = delete;
  SqlDatabase& operator=(const SqlDatabase&) = delete;
  ~SqlDatabase();
};

struct SqlStatement {
  void* Handle = nullptr;
  SqlStatement() = default;
  SqlStatement(const SqlStatement&) = delete;
  SqlStatement& operator=(const SqlStatement&) = delete;
  SqlStatement(SqlStatement&& other) noexcept : Handle(other.Handle) { other.Handle = nullptr; }
  ~SqlStatement();
};

// Whether the library can be loaded; `failure` says why not.
bool SqlAvailable(std::string& failure);

// Open (with `create`, make) the database at the DOS path. Another
// process's lock is waited for up to `busyMs`, and not at all once
// `giveUp` says so (it is asked between tries).
SqlStatus SqlOpen(std::string_view dosPath, bool create, int busyMs, std::function<bool()> giveUp, SqlDatabase& db,
                  std::string& failure);
void SqlClose(SqlDatabase& db);

// Statements without results (several, separated by ";").
SqlStatus SqlExecute(SqlDatabase& db, std::string_view sql, std::string& failure);
SqlStatus SqlPrepare(SqlDatabase& db, std::string_view sql, SqlStatement& statement, std::string& failure);
void SqlBindInt(SqlStatement& statement, int index, std::int64_t value);
void SqlBindText(SqlStatement& statement, int index, std::string_view text);
void SqlBindBlob(SqlStatement& statement, int index, std::string_view bytes);
// Row (a result is ready), Done, or a failure.
SqlStatus SqlStep(SqlStatement& statement);
std::int64_t SqlColumnInt(SqlStatement& statement, int column);
std::string_view SqlColumnText(SqlStatement& statement, int column);
double SqlColumnReal(SqlStatement& statement, int column);
// Ready to run again, its values still bound.
void SqlReset(SqlStatement& statement);
void SqlFinish(SqlStatement& statement);

std::int64_t SqlLastRowId(SqlDatabase& db);
// Rows the last statement inserted, changed or deleted.
std::int64_t SqlChanges(SqlDatabase& db);
// The database's last error in words ("database is locked").
std::string SqlErrorText(SqlDatabase& db);
// What a status means, for the sysop's log.
const char* SqlStatusText(SqlStatus status);
// The file's native path, with the files SQLite keeps beside it.
std::string SqlNativePath(std::string_view dosPath);

}  // namespace platform
