// The problem file's JSON, read into a small tree that keeps the line of
// every value (a member's line is its key's), so that every complaint about
// the file names the line it concerns.
#ifndef VORN_HOST_JSON_H
#define VORN_HOST_JSON_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vorn
{

struct JNode {
  enum Kind { Null, Bool, Integer, Real, String, Array, Object } kind = Null;
  int line = 0;
  bool boolean = false;
  int64_t integer = 0;
  double real = 0;
  std::string text;
  std::vector<JNode> items;                           // Array
  std::vector<std::pair<std::string, JNode>> members; // Object, in file order

  bool is_number() const { return kind == Integer || kind == Real; }
  double number() const { return kind == Integer ? static_cast<double>(integer) : real; }
  // The member of that key, or null.
  const JNode *find(const std::string &key) const;
  // Compact JSON text of the value.
  std::string dump() const;
};

// Deepest nesting of objects and lists a file may hold.
constexpr size_t Max_Depth = 256;

// Parses text; on failure returns false with the line and the reason: "not
// valid JSON", or a refusal of nesting deeper than Max_Depth, a duplicate key,
// a text holding a NUL or a number out of a double's range.
bool parse_json(const std::string &text, JNode &root, int &errorLine, std::string &why);

} // namespace vorn

#endif
