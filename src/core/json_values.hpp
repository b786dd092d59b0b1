#pragma once
// The "missing value" rule shared by the API and the stores, for any nlohmann
// JSON type: null, false, 0, "", empty bytes, [] and {} are missing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel::core {

// Deepest nesting of arrays and objects accepted anywhere (request bodies,
// stored documents): far beyond any plasmid document, and shallow enough that
// copying or writing a value can never exhaust the stack.
inline constexpr std::size_t kMaxJsonDepth = 512;

template <typename JsonValue>
bool is_set(const JsonValue& value) {
  using Type = typename JsonValue::value_t;
  switch (value.type()) {
    case Type::boolean: return value.template get<bool>();
    case Type::number_integer: return value.template get<std::int64_t>() != 0;
    case Type::number_unsigned: return value.template get<std::uint64_t>() != 0;
    case Type::number_float: return value.template get<double>() != 0.0;
    case Type::string: return !value.template get_ref<const std::string&>().empty();
    case Type::array:
    case Type::object: return !value.empty();
    case Type::binary: return !value.get_binary().empty();
    default: return false;  // null, discarded
  }
}

template <typename JsonValue>
bool is_missing(const JsonValue& value) {
  return !is_set(value);
}

// The member `key` of an object; null when absent or when `object` is no object.
template <typename JsonValue>
const JsonValue& member(const JsonValue& object, std::string_view key) {
  static const JsonValue null_value;
  if (!object.is_object()) return null_value;
  const auto found = object.find(key);
  return found == object.end() ? null_value : *found;
}

}  // namespace tavrel::core
