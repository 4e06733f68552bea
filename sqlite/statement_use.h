#pragma once
// A prepared statement taken for one use, and a transaction: each undone
// however the scope that holds it ends.
//
//   Transaction transaction(db);
//   if (!transaction.Begin()) -> sqlite3_errcode(db) says why
//   Use insert(prepared);
//   insert.Bind(1, serial).Bind(2, taken);
//   if (insert.Step() != SQLITE_DONE) -> leave: rolled back
//   if (!transaction.Commit()) -> leave: rolled back

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

// Reset and unbound when it goes, ready for the next use. Texts and blobs
// bound are not copied: they must outlive the use.
class Use {
 public:
  explicit Use(sqlite3_stmt* statement) : statement_(statement) {}
  ~Use() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;

  Use& Bind(int index, std::int64_t value) {
    sqlite3_bind_int64(statement_, index, value);
    return *this;
  }
  Use& Bind(int index, std::string_view text) {
    sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    return *this;
  }
  Use& BindBlob(int index, std::string_view bytes) {
    sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_STATIC);
    return *this;
  }
  int Step() { return sqlite3_step(statement_); }
  std::int64_t Int(int column) const { return sqlite3_column_int64(statement_, column); }
  // A text or blob column's bytes, whatever they are.
  std::string Text(int column) const {
    const void* bytes = sqlite3_column_blob(statement_, column);  // before its size, as SQLite asks
    const int size = sqlite3_column_bytes(statement_, column);
    return bytes != nullptr ? std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size)) : "";
  }
  sqlite3_stmt* statement() const { return statement_; }

 private:
  sqlite3_stmt* statement_;
};

// BEGIN IMMEDIATE to COMMIT; rolled back when left before the commit.
class Transaction {
 public:
  explicit Transaction(sqlite3* db) : db_(db) {}
  ~Transaction() {
    if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool Begin() { return sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK; }
  bool Commit() { return sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK; }

 private:
  sqlite3* db_;
};
