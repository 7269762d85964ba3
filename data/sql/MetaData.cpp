/*
 * Bounds-checked lookups behind the indexed getters of both metadata classes, and a linear search
 * through the schema records. The getters go through the At() of their own class, so the shift
 * from 1-based numbers to vector positions is made in one place per class.
 */
#include <strings.h>

#include "data/sql/DatabaseMetaData.h"
#include "data/sql/ResultSetMetaData.h"
#include "data/sql/SQLException.h"

const ResultSetMetaData::Column& ResultSetMetaData::At(int column) const {
  if (column < 1 || column > getColumnCount()) throw SQLException("Invalid column number");
  return columns_[column - 1];
}

std::string ResultSetMetaData::getColumnName(int column) const {
  return At(column).name;
}

std::string ResultSetMetaData::getColumnType(int column) const {
  return At(column).type;
}

const DatabaseMetaData::Record& DatabaseMetaData::At(int index) const {
  // With no records getCount() is 0 and even index 1 is refused.
  if (index < 1 || index > getCount()) throw SQLException("Invalid column number");
  return records_[index - 1];
}

std::string DatabaseMetaData::getName(int index) const {
  return At(index).name;
}

std::string DatabaseMetaData::getType(int index) const {
  return At(index).type;
}

std::string DatabaseMetaData::getSql(int index) const {
  return At(index).sql;
}

// Name and type must match within the same record: a table T does not answer for an index T.
bool DatabaseMetaData::hasObject(const std::string& name, const std::string& type) const {
  for (const Record& record : records_) {
    if (strcasecmp(record.name.c_str(), name.c_str()) == 0 &&
        strcasecmp(record.type.c_str(), type.c_str()) == 0) {
      return true;
    }
  }
  return false;
}
