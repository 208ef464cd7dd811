// Publishing a model as JSON Schema. Keys inside each schema object are written
// in alphabetical order, except that "properties" keeps field order, so the
// published text is stable and readable.

#include <cctype>
#include <map>

#include "quarno/server/schemas/model.h"

namespace quarno::server::schemas {

namespace {

using Keys = std::map<std::string, Json>;  // sorted: the published key order

Json to_object(Keys keys) {
  Json out = Json::object();
  for (auto& [key, value] : keys) out[key] = std::move(value);
  return out;
}

// "token_budget" -> "Token Budget": "_" becomes a space, a letter that follows
// a non-letter (or starts the name) is upper case and every other letter lower
// case, so "get_v2x" gives "Get V2X".
std::string title_of(const std::string& name) {
  std::string out;
  bool after_letter = false;
  for (char c : name) {
    char ch = (c == '_') ? ' ' : c;
    const bool letter = std::isalpha(static_cast<unsigned char>(ch)) != 0;
    if (letter) {
      ch = after_letter ? static_cast<char>(std::tolower(static_cast<unsigned char>(ch)))
                        : static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    after_letter = letter;
    out += ch;
  }
  return out;
}

Keys type_schema(const Field& field) {
  Keys keys;
  switch (field.type) {
    case FieldType::String:
      keys["type"] = "string";
      if (!field.choices.empty()) keys["enum"] = field.choices;
      break;
    case FieldType::Integer:
      keys["type"] = "integer";
      break;
    case FieldType::Number:
      keys["type"] = "number";
      break;
    case FieldType::Boolean:
      keys["type"] = "boolean";
      break;
    case FieldType::StringList:
      keys["type"] = "array";
      keys["items"] = Json{{"type", "string"}};
      break;
    case FieldType::Record: {
      const Json nested = json_schema(*field.record);
      for (const auto& item : nested.items()) keys[item.key()] = item.value();
      return keys;
    }
    case FieldType::RecordList:
      keys["type"] = "array";
      keys["items"] = json_schema(*field.record);
      break;
  }
  if (!field.minimum.is_null()) keys["minimum"] = field.minimum;
  if (!field.maximum.is_null()) keys["maximum"] = field.maximum;
  return keys;
}

Json property_schema(const Field& field) {
  Keys keys;
  // Clients that turn typed-in text into arguments look at the top-level
  // "type" alone, and send a list whose schema has none as a string. So an
  // optional list says "array" there, and announces no default: its default,
  // null (no list), would not fit that type. The server still takes null.
  const bool optional_list = field.nullable && field.type == FieldType::StringList;
  if (field.nullable && !optional_list) {
    keys["anyOf"] = Json::array({to_object(type_schema(field)), Json{{"type", "null"}}});
  } else {
    keys = type_schema(field);
  }
  if (!field.required && !field.new_list && !optional_list) keys["default"] = field.default_value;
  if (field.description) keys["description"] = *field.description;
  keys["title"] = title_of(field.name);
  return to_object(std::move(keys));
}

}  // namespace

Json json_schema(const Model& model) {
  Json properties = Json::object();
  Json required = Json::array();
  for (const Field& field : model.fields) {
    properties[field.name] = property_schema(field);
    if (field.required) required.push_back(field.name);
  }
  Json out = Json::object();
  if (!model.docstring.empty()) out["description"] = model.docstring;
  out["properties"] = std::move(properties);
  out["required"] = std::move(required);
  out["title"] = model.name;
  out["type"] = "object";
  return out;
}

Json empty_input_schema() {
  Json out = Json::object();
  out["type"] = "object";
  out["properties"] = Json::object();
  out["required"] = Json::array();
  return out;
}

}  // namespace quarno::server::schemas
