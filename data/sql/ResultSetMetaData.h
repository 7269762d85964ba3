#pragma once
// Names and declared types of the columns of one result, in column order.
// Indexed getters take 1-based numbers and throw SQLException "Invalid
// column number" (code 0) outside 1..getColumnCount().
#include <string>
#include <vector>

class ResultSetMetaData {
 public:
  struct Column {
    std::string name;
    std::string type;  // the declared type, "VARIANT" for an expression
  };

  explicit ResultSetMetaData(std::vector<Column> columns) : columns_(std::move(columns)) {}

  int getColumnCount() const { return static_cast<int>(columns_.size()); }
  std::string getColumnName(int column) const;
  std::string getColumnType(int column) const;

 private:
  const Column& At(int column) const;
  std::vector<Column> columns_;
};
