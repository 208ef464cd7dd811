// Building records from values: every failure of one object is collected and
// reported together, so a client can fix all its arguments in one go.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "quarno/server/schemas/model.h"

namespace quarno::server::schemas {

namespace {

struct Failure {
  std::string location;
  std::string reason;
};

// Where a value sits in what is validated ("files.3.path"), spelled out only
// for a failure: a large answer passes through without a text per value.
struct Location {
  const Location* parent = nullptr;
  std::string_view field;  // a field's name; empty for an item of a list
  std::size_t index = 0;

  std::string text() const {
    std::string own = field.empty() ? std::to_string(index) : std::string(field);
    return parent ? parent->text() + "." + own : own;
  }
};

class Collector {
 public:
  explicit Collector(bool texts_without_nul) : texts_without_nul_(texts_without_nul) {}
  // Records a failure when a text that may hold no NUL holds one.
  void check_text(const Json& text, const Location& location) {
    if (texts_without_nul_ && text.get_ref<const std::string&>().find('\0') != std::string::npos) {
      fail(location, "String should not contain NUL characters");
    }
  }
  void fail(const Location& location, std::string reason, const Json* input = nullptr) {
    if (input) reason += " (input: " + shown(*input) + ")";
    failures_.push_back({location.text(), std::move(reason)});
  }
  bool empty() const { return failures_.empty(); }

  std::string text(const std::string& model) const {
    const auto n = failures_.size();
    std::string out =
        std::to_string(n) + (n == 1 ? " validation error for " : " validation errors for ") + model;
    for (const auto& f : failures_) out += "\n" + f.location + "\n  " + f.reason;
    return out;
  }

 private:
  // Inputs can be long (a whole stack trace); the failure text shows a prefix.
  static std::string shown(const Json& input) {
    std::string text = dumps_compact(input);  // ASCII only, so cutting bytes is safe
    constexpr std::size_t kMax = 80;
    if (text.size() > kMax) text = text.substr(0, kMax) + "...";
    return text;
  }
  std::vector<Failure> failures_;
  bool texts_without_nul_;
};

const char* type_word(FieldType type) {
  switch (type) {
    case FieldType::String:
      return "a valid string";
    case FieldType::Integer:
      return "a valid integer";
    case FieldType::Number:
      return "a valid number";
    case FieldType::Boolean:
      return "a valid boolean";
    case FieldType::StringList:
      return "a valid list";
    case FieldType::Record:
      return "a valid dictionary";
    case FieldType::RecordList:
      return "a valid list";
  }
  return "a valid value";
}

std::string choice_text(const std::vector<std::string>& words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += (i + 1 == words.size()) ? " or " : ", ";
    out += "'" + words[i] + "'";
  }
  return out;
}

bool below(const Json& value, const Json& bound) {
  if (value.is_number_float() || bound.is_number_float())
    return value.get<double>() < bound.get<double>();
  return value.get<std::int64_t>() < bound.get<std::int64_t>();
}

// True when `value` lies within the field's bounds; `input` is what the
// failure shows.
bool check_bounds(const Field& field, const Json& value, const Location& loc, Collector& out,
                  const Json& input) {
  bool within = true;
  if (!field.minimum.is_null() && below(value, field.minimum)) {
    out.fail(loc, "Input should be greater than or equal to " + dumps_compact(field.minimum),
             &input);
    within = false;
  }
  if (!field.maximum.is_null() && below(field.maximum, value)) {
    out.fail(loc, "Input should be less than or equal to " + dumps_compact(field.maximum), &input);
    within = false;
  }
  return within;
}

// A whole number past 64 bits (JSON sets no limit; the parser keeps it as
// a float, or as an unsigned integer up to 2^64): the field's bounds refuse
// it, or else the integer type's own range does.
bool beyond_64_bits(const Json& value) {
  if (value.is_number_unsigned()) {
    return value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX);
  }
  if (!value.is_number_float()) return false;
  const double d = value.get<double>();
  return d >= 0x1p63 || d < -0x1p63;
}

Json validate_object(const Model& model, Json& values, const Location* within, Collector& out);

// Returns the accepted value, or null after recording a failure. An accepted
// value is moved out of `value`: a large answer is validated without copies.
Json validate_value(const Field& field, Json& value, const Location& loc, Collector& out) {
  if (value.is_null()) {
    if (!field.nullable)
      out.fail(loc, std::string("Input should be ") + type_word(field.type), &value);
    return nullptr;
  }
  switch (field.type) {
    case FieldType::String:
      if (!value.is_string()) break;
      out.check_text(value, loc);
      if (!field.choices.empty()) {
        const auto& text = value.get_ref<const std::string&>();
        bool known = false;
        for (const auto& word : field.choices) known = known || word == text;
        if (!known) {
          out.fail(loc, "Input should be " + choice_text(field.choices), &value);
          return nullptr;
        }
      }
      return std::move(value);
    case FieldType::Integer: {
      if (!value.is_number()) break;
      if (value.is_number_float()) {
        const double d = value.get<double>();
        if (!std::isfinite(d)) {
          out.fail(loc, "Input should be a finite number", &value);
          return nullptr;
        }
        if (std::trunc(d) != d) {
          out.fail(loc, "Input should be a valid integer, got a number with a fractional part",
                   &value);
          return nullptr;
        }
      }
      if (beyond_64_bits(value)) {
        const double whole = value.get<double>();
        if (check_bounds(field, Json(whole), loc, out, value)) {
          out.fail(loc,
                   whole > 0 ? "Input should be less than or equal to 9223372036854775807"
                             : "Input should be greater than or equal to -9223372036854775808",
                   &value);
        }
        return nullptr;
      }
      Json number = value.is_number_float() ? Json(static_cast<std::int64_t>(value.get<double>()))
                                            : Json(value.get<std::int64_t>());
      check_bounds(field, number, loc, out, number);
      return number;
    }
    case FieldType::Number: {
      if (!value.is_number()) break;
      Json number = value.get<double>();
      check_bounds(field, number, loc, out, number);
      return number;
    }
    case FieldType::Boolean:
      if (!value.is_boolean()) break;
      return std::move(value);
    case FieldType::StringList: {
      if (!value.is_array()) break;
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (!value[i].is_string()) {
          out.fail(Location{&loc, {}, i}, "Input should be a valid string", &value[i]);
        } else {
          out.check_text(value[i], Location{&loc, {}, i});
        }
      }
      return std::move(value);
    }
    case FieldType::Record:
      if (!value.is_object()) break;
      return validate_object(*field.record, value, &loc, out);
    case FieldType::RecordList: {
      if (!value.is_array()) break;
      Json items = Json::array();
      for (std::size_t i = 0; i < value.size(); ++i) {
        const Location item_loc{&loc, {}, i};
        if (!value[i].is_object()) {
          out.fail(item_loc, "Input should be a valid dictionary", &value[i]);
          continue;
        }
        items.push_back(validate_object(*field.record, value[i], &item_loc, out));
      }
      return items;
    }
  }
  out.fail(loc, std::string("Input should be ") + type_word(field.type), &value);
  return nullptr;
}

// Whether values hold exactly the model's fields, in its order.
bool in_record_order(const Model& model, const Json& values) {
  const auto& given = values.get_ref<const Json::object_t&>();
  if (given.size() != model.fields.size()) return false;
  std::size_t i = 0;
  for (const auto& [key, value] : given) {
    if (key != model.fields[i++].name) return false;
  }
  return true;
}

Json validate_object(const Model& model, Json& values, const Location* within, Collector& out) {
  if (in_record_order(model, values)) {
    // Already the record's shape (a record built before, passed on): each
    // value is checked where it stands.
    std::size_t i = 0;
    for (auto& [key, value] : values.get_ref<Json::object_t&>()) {
      const Field& field = model.fields[i++];
      value = validate_value(field, value, Location{within, field.name}, out);
    }
    return std::move(values);
  }
  Json record = Json::object();
  for (const Field& field : model.fields) {
    const Location loc{within, field.name};
    auto it = values.find(field.name);
    if (it == values.end()) {
      if (field.required) {
        out.fail(loc, "Field required");
        record[field.name] = nullptr;
      } else {
        record[field.name] = field.new_list ? Json::array() : field.default_value;
      }
      continue;
    }
    record[field.name] = validate_value(field, *it, loc, out);
  }
  return record;
}

}  // namespace

namespace {

Json build(const Model& model, Json values, bool texts_without_nul) {
  if (!values.is_object()) {
    throw ArgumentsNotObject(model.name + " must be built from an object, got " +
                             std::string(values.type_name()));
  }
  Collector out(texts_without_nul);
  Json record = validate_object(model, values, nullptr, out);
  if (!out.empty()) throw ValidationError(out.text(model.name));
  return record;
}

}  // namespace

Json build_record(const Model& model, Json values) { return build(model, std::move(values), false); }

Json build_request(const Model& model, Json values) { return build(model, std::move(values), true); }

}  // namespace quarno::server::schemas
