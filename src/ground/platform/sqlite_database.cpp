// SQLite through the dynamic loader.
#include "platform/sqlite_database.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <array>
#include <memory>
#include <vector>

#include "platform/console_tty.h"
#include "platform/dos_files.h"
#include "platform/feature_library.h"
#include "platform/process.h"

namespace platform {

namespace {

// Indexes into SqlSlots; the last enumerator, SqlFunctions, is the slot count.
enum SqlFunction {
  OpenV2, CloseV2, Exec, PrepareV2, BindInt64, BindText, BindBlob, Step, ColumnInt64, ColumnText, ColumnBytes,
  ColumnDouble, Reset, Finalize, ErrMsg, ErrStr, BusyHandler, LastInsertRowid, ExtendedResultCodes, Changes, SqlFunctions
};
// Filled by SqlAvailable through LoadFeatureLibrary; every SQL call depends on a successful load
// first.
std::array<void*, SqlFunctions> SqlSlots{};
FeatureLibrary SqlLibrary;

// Casts a slot to the pointer type of the sqlite3.h declaration, so calls are type-checked.
#define SQL(name, slot) (*reinterpret_cast<decltype(&::name)>(SqlSlots[slot]))

// How long another process's lock is waited for, and what ends the wait.
struct BusyWait {
  // Total time one busy episode may last; with 0 the first call to OnBusy gives up.
  int LimitMs = 0;
  // Start of the current episode, or -1 before the first.
  long long Since = -1;
  // Optional; returning true ends the wait early.
  std::function<bool()> GiveUp;
};

// SQLite calls this with tries counting from 0 for each new busy episode. Returning 0 makes the
// statement fail with SQLITE_BUSY, and 1 retries. With LimitMs 100, tries 0–3 sleep 2 ms (8 ms)
// and tries 4–11 sleep 10 ms (88 ms in all). After that come 25 ms sleeps until 100 ms have passed
// since the start.
int OnBusy(void* context, int tries) {
  auto* wait = static_cast<BusyWait*>(context);
  const long long now = MonotonicMilliseconds();
  if (tries == 0 || wait->Since < 0) wait->Since = now;
  if (now - wait->Since >= wait->LimitMs) return 0;
  if (wait->GiveUp && wait->GiveUp()) return 0;
  // Short sleeps at first (a writer's transaction is mostly brief), then
  // longer ones.
  SleepMilliseconds(tries < 4 ? 2 : tries < 12 ? 10 : 25);
  return 1;
}

SqlStatus StatusOf(int code) {
  // Extended result codes are switched on at open, so the primary code sits in the low byte;
  // SQLITE_BUSY_SNAPSHOT, for instance, maps to Busy.
  switch (code & 0xFF) {
    case SQLITE_OK: return SqlStatus::Ok;
    case SQLITE_ROW: return SqlStatus::Row;
    case SQLITE_DONE: return SqlStatus::Done;
    case SQLITE_BUSY: case SQLITE_LOCKED: return SqlStatus::Busy;
    case SQLITE_FULL: return SqlStatus::Full;
    case SQLITE_READONLY: case SQLITE_PERM: return SqlStatus::ReadOnly;
    case SQLITE_CORRUPT: case SQLITE_NOTADB: return SqlStatus::Damaged;
    case SQLITE_CANTOPEN: return SqlStatus::CannotOpen;
    case SQLITE_INTERRUPT: return SqlStatus::Interrupted;
    default: return SqlStatus::Failed;
  }
}

// Casts the opaque handle; it is null when the database or statement is not open.
sqlite3* Db(SqlDatabase& db) { return static_cast<sqlite3*>(db.Handle); }
sqlite3_stmt* Stmt(SqlStatement& s) { return static_cast<sqlite3_stmt*>(s.Handle); }

// The busy waits of open databases, by handle (few are ever open).
struct WaitEntry {
  // The connection this wait belongs to; SqlClose looks entries up by it.
  void* Handle;
  // The BusyWait sits on the heap because SQLite holds its address; vector reallocation moves only
  // the pointer.
  std::unique_ptr<BusyWait> Wait;
};
// Built on first use, which avoids ordering problems between static initialisers.
std::vector<WaitEntry>& Waits() {
  static std::vector<WaitEntry> waits;
  return waits;
}

}  // namespace

bool SqlAvailable(std::string& failure) {
  static const LibrarySymbol symbols[] = {
      {"sqlite3_open_v2", &SqlSlots[OpenV2]},          {"sqlite3_close_v2", &SqlSlots[CloseV2]},
      {"sqlite3_exec", &SqlSlots[Exec]},               {"sqlite3_prepare_v2", &SqlSlots[PrepareV2]},
      {"sqlite3_bind_int64", &SqlSlots[BindInt64]},    {"sqlite3_bind_text", &SqlSlots[BindText]},
      {"sqlite3_bind_blob", &SqlSlots[BindBlob]},      {"sqlite3_step", &SqlSlots[Step]},
      {"sqlite3_column_int64", &SqlSlots[ColumnInt64]}, {"sqlite3_column_text", &SqlSlots[ColumnText]},
      {"sqlite3_column_bytes", &SqlSlots[ColumnBytes]}, {"sqlite3_column_double", &SqlSlots[ColumnDouble]},
      {"sqlite3_reset", &SqlSlots[Reset]},             {"sqlite3_finalize", &SqlSlots[Finalize]},
      {"sqlite3_errmsg", &SqlSlots[ErrMsg]},           {"sqlite3_errstr", &SqlSlots[ErrStr]},
      {"sqlite3_busy_handler", &SqlSlots[BusyHandler]}, {"sqlite3_last_insert_rowid", &SqlSlots[LastInsertRowid]},
      {"sqlite3_extended_result_codes", &SqlSlots[ExtendedResultCodes]}, {"sqlite3_changes", &SqlSlots[Changes]},
  };
  if (LoadFeatureLibrary(SqlLibrary, "The search index (SQLite)", "VOREK_LIBSQLITE3",
                         {"libsqlite3.so.0", "libsqlite3.so"}, symbols))
    return true;
  failure = SqlLibrary.Failure;
  return false;
}

std::string SqlNativePath(std::string_view dosPath) { return ResolvePath(dosPath); }

// Any open connection in `db` is closed first. The existence check here is what tells Missing from
// CannotOpen. When creating, the parent directory must exist: "/a/b.db" checks "/a", "/b.db"
// checks "/", and "b.db" checks nothing.
SqlStatus SqlOpen(std::string_view dosPath, bool create, int busyMs, std::function<bool()> giveUp, SqlDatabase& db,
                  std::string& failure) {
  SqlClose(db);
  if (!SqlAvailable(failure)) return SqlStatus::CannotOpen;
  const std::string path = ResolvePath(dosPath);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (!create) {
      failure = path + " does not exist";
      return SqlStatus::Missing;
    }
    const std::size_t slash = path.find_last_of('/');
    const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
    if (!directory.empty() && (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
      failure = "the directory " + directory + " does not exist";
      return SqlStatus::CannotOpen;
    }
  }
  sqlite3* handle = nullptr;
  // NOMUTEX leaves the connection without SQLite's own serialisation, so one connection must not
  // be used from two threads at once.
  int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
  int code = SQL(sqlite3_open_v2, OpenV2)(path.c_str(), &handle, flags, nullptr);
  // open_v2 can return a handle even on failure. It is stored so SqlClose frees it, and its errmsg
  // is more specific than errstr of the code.
  if (handle != nullptr) {
    db.Handle = handle;
    SQL(sqlite3_extended_result_codes, ExtendedResultCodes)(handle, 1);
  }
  if (code != SQLITE_OK) {
    failure = "cannot open " + path + ": " +
              (handle != nullptr ? SQL(sqlite3_errmsg, ErrMsg)(handle) : SQL(sqlite3_errstr, ErrStr)(code));
    SqlClose(db);
    return StatusOf(code);
  }
  // The busy context must outlive the connection, so it is registered in Waits until SqlClose
  // removes it.
  auto wait = std::make_unique<BusyWait>();
  wait->LimitMs = busyMs;
  wait->GiveUp = std::move(giveUp);
  SQL(sqlite3_busy_handler, BusyHandler)(handle, OnBusy, wait.get());
  Waits().push_back({handle, std::move(wait)});
  return SqlStatus::Ok;
}

void SqlClose(SqlDatabase& db) {
  if (db.Handle == nullptr) return;
  // The wait entry is dropped only after the connection is closed.
  SQL(sqlite3_close_v2, CloseV2)(Db(db));
  auto& waits = Waits();
  for (auto it = waits.begin(); it != waits.end(); ++it)
    if (it->Handle == db.Handle) {
      waits.erase(it);
      break;
    }
  db.Handle = nullptr;
}

SqlDatabase::~SqlDatabase() { SqlClose(*this); }

SqlStatement::~SqlStatement() { SqlFinish(*this); }

// sqlite3_exec runs every statement in the text and needs it NUL-terminated, hence the copy.
// `failure` is written only on error.
SqlStatus SqlExecute(SqlDatabase& db, std::string_view sql, std::string& failure) {
  const std::string text(sql);
  int code = SQL(sqlite3_exec, Exec)(Db(db), text.c_str(), nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) failure = SQL(sqlite3_errmsg, ErrMsg)(Db(db));
  return StatusOf(code);
}

SqlStatus SqlPrepare(SqlDatabase& db, std::string_view sql, SqlStatement& statement, std::string& failure) {
  // Any statement already held is finalized first. Only the first statement in `sql` is compiled,
  // and the text after it is ignored.
  SqlFinish(statement);
  sqlite3_stmt* handle = nullptr;
  int code = SQL(sqlite3_prepare_v2, PrepareV2)(Db(db), sql.data(), static_cast<int>(sql.size()), &handle, nullptr);
  if (code != SQLITE_OK) {
    failure = SQL(sqlite3_errmsg, ErrMsg)(Db(db));
    // On error the handle is normally null, but one that was returned is still finalized.
    if (handle != nullptr) SQL(sqlite3_finalize, Finalize)(handle);
    return StatusOf(code);
  }
  statement.Handle = handle;
  return SqlStatus::Ok;
}

void SqlBindInt(SqlStatement& statement, int index, std::int64_t value) {
  SQL(sqlite3_bind_int64, BindInt64)(Stmt(statement), index, value);
}

void SqlBindText(SqlStatement& statement, int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not outlive the bind.
  SQL(sqlite3_bind_text, BindText)(Stmt(statement), index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void SqlBindBlob(SqlStatement& statement, int index, std::string_view bytes) {
  SQL(sqlite3_bind_blob, BindBlob)(Stmt(statement), index, bytes.data(), static_cast<int>(bytes.size()),
                                   SQLITE_TRANSIENT);
}

// Gives Row for each result row, then Done; Busy after OnBusy gives up.
SqlStatus SqlStep(SqlStatement& statement) { return StatusOf(SQL(sqlite3_step, Step)(Stmt(statement))); }

std::int64_t SqlColumnInt(SqlStatement& statement, int column) {
  return SQL(sqlite3_column_int64, ColumnInt64)(Stmt(statement), column);
}

std::string_view SqlColumnText(SqlStatement& statement, int column) {
  // The text is fetched before its byte count, the order in which the count matches the text
  // SQLite produced. The view is valid only until the next step, reset or finish on this
  // statement.
  const unsigned char* text = SQL(sqlite3_column_text, ColumnText)(Stmt(statement), column);
  int size = SQL(sqlite3_column_bytes, ColumnBytes)(Stmt(statement), column);
  // NULL and empty values both come back as an empty view.
  if (text == nullptr || size <= 0) return {};
  return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)};
}

double SqlColumnReal(SqlStatement& statement, int column) {
  return SQL(sqlite3_column_double, ColumnDouble)(Stmt(statement), column);
}

void SqlReset(SqlStatement& statement) {
  // Resetting keeps the bound values; a statement that was never prepared is left alone.
  if (statement.Handle != nullptr) SQL(sqlite3_reset, Reset)(Stmt(statement));
}

void SqlFinish(SqlStatement& statement) {
  // Calling it again, or on a statement never prepared, does nothing.
  if (statement.Handle == nullptr) return;
  SQL(sqlite3_finalize, Finalize)(Stmt(statement));
  statement.Handle = nullptr;
}

std::int64_t SqlLastRowId(SqlDatabase& db) { return SQL(sqlite3_last_insert_rowid, LastInsertRowid)(Db(db)); }

std::int64_t SqlChanges(SqlDatabase& db) { return SQL(sqlite3_changes, Changes)(Db(db)); }

std::string SqlErrorText(SqlDatabase& db) {
  // With no open database the text is "no database" instead of a library call.
  return db.Handle != nullptr ? SQL(sqlite3_errmsg, ErrMsg)(Db(db)) : "no database";
}

const char* SqlStatusText(SqlStatus status) {
  switch (status) {
    // Ok, Row and Done are all successes and read alike.
    case SqlStatus::Ok: case SqlStatus::Row: case SqlStatus::Done: return "ready";
    case SqlStatus::Busy: return "locked by another node for too long";
    case SqlStatus::Full: return "the disk is full";
    case SqlStatus::ReadOnly: return "it may not be written";
    case SqlStatus::Damaged: return "it is damaged";
    case SqlStatus::CannotOpen: return "it cannot be opened";
    case SqlStatus::Missing: return "it does not exist";
    case SqlStatus::Interrupted: return "interrupted";
    case SqlStatus::Failed: return "it failed";
  }
  // Reached only for a value outside the enumeration.
  return "it failed";
}

}  // namespace platform
