#pragma once

// In-memory table bound to a report by its user name: typed fields, sequential records.
// Data-set and field names compare without regard to ASCII case.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/report/value.h"

namespace orv::report {

enum class FieldType { Text, Integer, Float, Boolean, DateTime, Blob };

struct Field {
  std::string name;
  FieldType type = FieldType::Text;
  std::size_t size = 0;  // Text: most characters kept (0 = no limit)
};

class DataSet {
 public:
  explicit DataSet(std::string userName) : userName_(std::move(userName)) {}

  const std::string& UserName() const { return userName_; }

  // A field of a name already present raises std::invalid_argument.
  void AddField(std::string name, FieldType type, std::size_t size = 0);
  const std::vector<Field>& Fields() const { return fields_; }
  // Position of the field, or -1.
  int FindField(std::string_view name) const;
  // Drops the fields and the records.
  void ClearFields();
  void ClearRecords() { records_.clear(); }

  // Appends an empty record (every field Null); the setters below write into it.
  void Append();
  std::size_t RecordCount() const { return records_.size(); }

  // Setters of the last record. An unknown field, or no record yet, raises
  // std::invalid_argument naming the data set and field; a value of the wrong kind for the field
  // raises std::invalid_argument too. Text longer than the field's size is cut.
  void Set(std::string_view field, Value value);
  void SetText(std::string_view field, std::string text) {
    Set(field, Value::Text(std::move(text)));
  }
  void SetNumber(std::string_view field, double v) { Set(field, Value::Number(v)); }
  void SetBoolean(std::string_view field, bool v) { Set(field, Value::Boolean(v)); }
  void SetDateTime(std::string_view field, double days) { Set(field, Value::DateTime(days)); }

  // Value of the field in a record (0-based); std::out_of_range / std::invalid_argument.
  const Value& Get(std::size_t record, std::string_view field) const;
  const Value& Get(std::size_t record, int fieldIndex) const;

 private:
  std::size_t CheckedField(std::string_view field) const;

  std::string userName_;
  std::vector<Field> fields_;
  std::vector<std::vector<Value>> records_;
};

}  // namespace orv::report
