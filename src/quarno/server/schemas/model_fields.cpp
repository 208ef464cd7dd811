// Field declarations: the type constructors and the chained refinements.

#include "quarno/server/schemas/model.h"

namespace quarno::server::schemas {

namespace {

// Starts every field as a required, non-nullable value with no default, bounds or choices; only
// the record constructors pass a nested model.
Field make(std::string name, FieldType type, const Model* record = nullptr) {
  Field f;
  f.name = std::move(name);
  f.type = type;
  f.record = record;
  return f;
}

}  // namespace

Field string_field(std::string name) { return make(std::move(name), FieldType::String); }
Field integer_field(std::string name) { return make(std::move(name), FieldType::Integer); }
Field number_field(std::string name) { return make(std::move(name), FieldType::Number); }
Field boolean_field(std::string name) { return make(std::move(name), FieldType::Boolean); }
Field string_list_field(std::string name) { return make(std::move(name), FieldType::StringList); }
// The Field keeps only the model's address, so that model has to outlive every field made from it.
Field record_field(std::string name, const Model& model) {
  return make(std::move(name), FieldType::Record, &model);
}
Field record_list_field(std::string name, const Model& model) {
  return make(std::move(name), FieldType::RecordList, &model);
}

// Lets null pass validation but keeps the field required; pair it with def(nullptr) to make the
// field optional as well.
Field Field::or_null() && {
  nullable = true;
  return std::move(*this);
}

// An absent key is filled with this value, which the schema also publishes as the field's default.
Field Field::def(Json value) && {
  required = false;
  default_value = std::move(value);
  return std::move(*this);
}

Field Field::default_new_list() && {
  required = false;
  new_list = true;
  return std::move(*this);
}

Field Field::ge(Json bound) && {
  minimum = std::move(bound);
  return std::move(*this);
}

Field Field::le(Json bound) && {
  maximum = std::move(bound);
  return std::move(*this);
}

// Only String fields check these words on validation and publish them as an "enum"; other types
// ignore them.
Field Field::one_of(std::vector<std::string> words) && {
  choices = std::move(words);
  return std::move(*this);
}

Field Field::desc(std::string text) && {
  description = std::move(text);
  return std::move(*this);
}

}  // namespace quarno::server::schemas
