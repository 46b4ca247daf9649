// A small JSON reader for checking other programs' JSON output in tests.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace brevant::test {

struct Json {
  enum class Type { Null, Bool, Number, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  double number = 0;
  std::string string;
  std::vector<Json> array;
  std::map<std::string, Json> object;

  // Member of an object; a Null value when missing.
  const Json& operator[](const std::string& key) const;
  const Json& operator[](size_t i) const { return array.at(i); }
  size_t size() const { return type == Type::Array ? array.size() : object.size(); }
};

// Throws std::runtime_error on malformed input.
Json parse_json(const std::string& text);

}  // namespace brevant::test
