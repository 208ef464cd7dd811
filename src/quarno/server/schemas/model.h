#pragma once
// A small record-model layer for the tool interface: each model is a table of
// fields from which we validate argument objects, produce the dictionary form
// of records, and publish the JSON Schema that clients see as a tool's input
// schema.
//
// Values are judged by their JSON type. The only conversions are an integral
// float for an integer field (5.0 -> 5) and an integer for a number field
// (1 -> 1.0); no string is ever read as a number or a boolean.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "quarno/common/errors.h"
#include "quarno/common/json_text.h"

namespace quarno::server::schemas {

struct Model;

enum class FieldType { String, Integer, Number, Boolean, StringList, Record, RecordList };

// One declared field. Build with the *_field functions and refine with the
// chained setters, e.g. integer_field("limit").def(20).ge(1).le(100).desc("...").
struct Field {
  std::string name;
  FieldType type = FieldType::String;
  const Model *record = nullptr;  // the nested model of Record / RecordList
  bool nullable = false;
  bool required = true;
  Json default_value;                // when not required and not a factory
  bool new_list = false;             // default factory: a fresh empty list per record
  Json minimum;                      // inclusive; null when unbounded
  Json maximum;                      // inclusive; null when unbounded
  std::vector<std::string> choices;  // closed choice of strings when non-empty
  std::optional<std::string> description;

  Field or_null() &&;
  Field def(Json value) &&;
  Field default_new_list() &&;
  Field ge(Json bound) &&;
  Field le(Json bound) &&;
  Field one_of(std::vector<std::string> words) &&;
  Field desc(std::string text) &&;
};

Field string_field(std::string name);
Field integer_field(std::string name);
Field number_field(std::string name);
Field boolean_field(std::string name);
Field string_list_field(std::string name);
Field record_field(std::string name, const Model &model);
Field record_list_field(std::string name, const Model &model);

struct Model {
  std::string name;
  std::string docstring;  // already cleaned: no common indentation, no outer blank lines
  std::vector<Field> fields;
};

// Every failure of one object, named by model, field and reason. A ValueError,
// so a tool answers it as an error object.
class ValidationError : public ValueError {
 public:
  using ValueError::ValueError;
};

// The argument value of a call is not a JSON object at all. Deliberately not a
// ValueError: it is a protocol-level fault, answered as an internal error.
class ArgumentsNotObject : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Validates values (an object keyed by field name) against the model and
// returns the record's dictionary form: every field in declaration order,
// defaults filled, nested records in their own dictionary form. Unknown keys
// are ignored. Throws ValidationError, or ArgumentsNotObject when values is not
// an object. Values handed over as an rvalue are moved into the record.
Json build_record(const Model &model, Json values);
// The same for a tool's arguments, which also may not hold a NUL character in
// any text: C strings below (paths, refs, the search index's query syntax)
// would end there and answer for a different value.
Json build_request(const Model &model, Json values);

// The model's JSON Schema (draft 2020-12 keywords), made anew on every call.
Json json_schema(const Model &model);

// The schema of a tool that takes no declared arguments, a new copy each call.
Json empty_input_schema();

}  // namespace quarno::server::schemas
