#pragma once
// The schema records of a database (name, type, sql) in the order
// sqlite_master gave them, read when the connection was opened. Indexed
// getters take 1-based numbers and throw SQLException "Invalid column
// number" (code 0) outside 1..getCount().
#include <string>
#include <vector>

class DatabaseMetaData {
 public:
  struct Record {
    std::string name;
    std::string type;
    std::string sql;
  };

  explicit DatabaseMetaData(std::vector<Record> records) : records_(std::move(records)) {}

  int getCount() const { return static_cast<int>(records_.size()); }
  std::string getName(int index) const;
  std::string getType(int index) const;
  std::string getSql(int index) const;
  // True when a record has this name and type, both compared without regard
  // to case.
  bool hasObject(const std::string& name, const std::string& type) const;

 private:
  const Record& At(int index) const;
  std::vector<Record> records_;
};
