/*
 * Keeps a table in memory as a list of typed fields and a list of records, each record holding one
 * Value per field at the same position. Append opens a record and Set fills the last one, checking
 * the value against the field's type; Get reads any record. Fields have to exist before they are
 * written.
 */
#include "platform/report/data_set.h"

#include <cmath>
#include <stdexcept>

#include "platform/report/text.h"

namespace orv::report {

void DataSet::AddField(std::string name, FieldType type, std::size_t size) {
  if (FindField(name) >= 0) {
    throw std::invalid_argument("data set " + userName_ + ": field " + name + " already exists");
  }
  fields_.push_back({std::move(name), type, size});
  // Existing records grow by an empty value, so that a field's index stays valid in each of them.
  for (auto& record : records_) record.emplace_back();
}

int DataSet::FindField(std::string_view name) const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (EqualsNoCase(fields_[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

void DataSet::ClearFields() {
  fields_.clear();
  // The records go too, since their values are placed by the positions of the fields just dropped.
  records_.clear();
}

void DataSet::Append() {
  records_.emplace_back(fields_.size());
}

std::size_t DataSet::CheckedField(std::string_view field) const {
  int index = FindField(field);
  if (index < 0) {
    throw std::invalid_argument("data set " + userName_ + " has no field " + std::string(field));
  }
  return static_cast<std::size_t>(index);
}

void DataSet::Set(std::string_view field, Value value) {
  std::size_t index = CheckedField(field);
  if (records_.empty()) {
    throw std::invalid_argument("data set " + userName_ + ": no record to write " +
                                std::string(field) + " into");
  }
  const Field& f = fields_[index];
  auto wrongKind = [&] {
    return std::invalid_argument("data set " + userName_ + ": value of the wrong kind for field " +
                                 f.name);
  };
  // Null is accepted by a field of any type.
  if (!value.IsNull()) {
    switch (f.type) {
      case FieldType::Text:
      case FieldType::Blob:
        if (!value.IsText()) throw wrongKind();
        // size() counts bytes, never fewer than the characters, so a text that passes this test
        // needs no cut.
        if (f.type == FieldType::Text && f.size > 0 && value.TextRef().size() > f.size) {
          value = Value::Text(Utf8Substr(value.TextRef(), 0, f.size));
        }
        break;
      case FieldType::Integer:
        if (value.GetKind() != Value::Kind::Number) throw wrongKind();
        // Cuts toward zero: 2.9 is stored as 2 and -2.9 as -2.
        value = Value::Number(std::trunc(value.AsNumber()));
        break;
      case FieldType::Float:
        if (value.GetKind() != Value::Kind::Number) throw wrongKind();
        break;
      case FieldType::Boolean:
        if (value.GetKind() != Value::Kind::Boolean) throw wrongKind();
        break;
      case FieldType::DateTime:
        if (value.GetKind() != Value::Kind::DateTime) throw wrongKind();
        break;
    }
  }
  // Reached only after the checks, so a refused value leaves the record as it was.
  records_.back()[index] = std::move(value);
}

const Value& DataSet::Get(std::size_t record, std::string_view field) const {
  return Get(record, static_cast<int>(CheckedField(field)));
}

const Value& DataSet::Get(std::size_t record, int fieldIndex) const {
  // A negative index turns into a huge unsigned one, which at() refuses with std::out_of_range.
  return records_.at(record).at(static_cast<std::size_t>(fieldIndex));
}

}  // namespace orv::report
