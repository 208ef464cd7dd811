#pragma once
// Typed request records: each request model is declared once, as a table that
// binds every field to a member of its C++ struct, so handlers read req.limit
// while validation and the published schema come from the same table.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "quarno/server/schemas/model.h"

namespace quarno::server::schemas {

namespace binding_detail {

template <class M>
struct MemberKind;
template <>
struct MemberKind<std::string> {
  static constexpr FieldType type = FieldType::String;
  static constexpr bool nullable = false;
};
template <>
struct MemberKind<std::int64_t> {
  static constexpr FieldType type = FieldType::Integer;
  static constexpr bool nullable = false;
};
template <>
struct MemberKind<double> {
  static constexpr FieldType type = FieldType::Number;
  static constexpr bool nullable = false;
};
template <>
struct MemberKind<bool> {
  static constexpr FieldType type = FieldType::Boolean;
  static constexpr bool nullable = false;
};
template <>
struct MemberKind<std::vector<std::string>> {
  static constexpr FieldType type = FieldType::StringList;
  static constexpr bool nullable = false;
};
template <class T>
struct MemberKind<std::optional<T>> {
  static constexpr FieldType type = MemberKind<T>::type;
  static constexpr bool nullable = true;
};

template <class T>
void read_into(const Json& value, T& member) {
  value.get_to(member);
}
template <class T>
void read_into(const Json& value, std::optional<T>& member) {
  if (value.is_null()) {
    member.reset();
  } else {
    T inner{};
    read_into(value, inner);
    member = std::move(inner);
  }
}

}  // namespace binding_detail

// One field of a request model and the member it fills.
template <class R>
struct Binding {
  Field field;
  std::function<void(R&, const Json&)> assign;
};

// Binds a declared field to a struct member. The member's C++ type must match
// the declared field type and nullability; a mismatch is a declaration bug.
template <class R, class M>
Binding<R> bind(M R::*member, Field field) {
  using Kind = binding_detail::MemberKind<M>;
  if (field.type != Kind::type || field.nullable != Kind::nullable) {
    throw std::logic_error("field " + field.name + " does not match its member type");
  }
  return {std::move(field), [member](R& record, const Json& value) {
            binding_detail::read_into(value, record.*member);
          }};
}

// A request model with its typed record R.
template <class R>
class RequestModel {
 public:
  RequestModel(std::string name, std::string docstring, std::vector<Binding<R>> bindings)
      : bindings_(std::move(bindings)) {
    model_.name = std::move(name);
    model_.docstring = std::move(docstring);
    for (const auto& b : bindings_) model_.fields.push_back(b.field);
  }

  const Model& model() const { return model_; }

  // Validates the argument object and fills a typed record from it.
  R parse(const Json& arguments) const {
    const Json record = build_request(model_, arguments);
    R out{};
    for (const auto& b : bindings_) b.assign(out, record.at(b.field.name));
    return out;
  }

 private:
  Model model_;
  std::vector<Binding<R>> bindings_;
};

// Base of every typed request: R declares static binding().
template <class R>
struct Request {
  static const Model& model() { return R::binding().model(); }
  static R from_arguments(const Json& arguments) { return R::binding().parse(arguments); }
};

}  // namespace quarno::server::schemas
