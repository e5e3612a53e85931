// The problem file's JSON, read into a small tree that keeps the line of
// every value (a member's line is its key's), so that every complaint about
// the file names the line it concerns.
#ifndef VORN_HOST_JSON_H
#define VORN_HOST_JSON_H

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

// Parses text; on a syntax error returns false with the error's line.
bool parse_json(const std::string &text, JNode &root, int &errorLine);

} // namespace vorn

#endif
