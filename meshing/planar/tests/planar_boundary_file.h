// The plain text boundary file of the planar demonstration and of the
// mesher's bad-input cases. '#' lines and blank lines are skipped; then
// "nodes N" (3 <= N <= 10,000,000), N lines "x y" (finite numbers), then one
// line per boundary loop "loop ID k i1 ... ik" (an int ID, 3 <= k <= N,
// 1-based node numbers, the closing edge implied, either orientation).
// Every line holds exactly its words: a word after them is refused, not
// ignored, so that a damaged line is never read as a shorter good one.
#ifndef PLANAR_BOUNDARY_FILE_H
#define PLANAR_BOUNDARY_FILE_H

#include "planar_fixtures.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace planar_boundary_file
{

// Reads file `name` into d (which should be empty). Returns an empty text
// on success, else "NAME:LINE: what is wrong" (NAME alone for the whole
// file).
inline std::string read(const std::string &name, planar_fixtures::Domain &d)
{
  std::ifstream in(name);
  if (!in)
    return name + ": cannot open the file";
  std::string text;
  long long expected = -1;
  int line = 0;
  while (std::getline(in, text)) {
    ++line;
    std::istringstream s(text);
    std::string word, extra;
    if (!(s >> word) || word[0] == '#')
      continue;
    const std::string where = name + ":" + std::to_string(line) + ": ";
    if (expected < 0) {
      if (word != "nodes" || !(s >> expected) || expected < 3 || expected > 10000000 || s >> extra)
        return where + "expected \"nodes N\" with 3 <= N <= 10000000";
      continue;
    }
    if (d.nnode < expected) {
      std::istringstream p(text);
      double x = 0.0, y = 0.0;
      if (!(p >> x >> y) || !std::isfinite(x) || !std::isfinite(y))
        return where + "expected \"x y\" with finite numbers";
      if (p >> extra)
        return where + "\"" + extra + "\" after the node's \"x y\"";
      d.add_node(x, y);
      continue;
    }
    long long id = 0, k = 0;
    if (word != "loop" || !(s >> id >> k) || k < 3 || k > expected)
      return where + "expected \"loop ID k i1 ... ik\" with 3 <= k <= " + std::to_string(expected);
    if (id < INT32_MIN || id > INT32_MAX)
      return where + "loop ID " + std::to_string(id) + " is out of the int range";
    std::vector<INT_> v;
    for (long long node = 0; static_cast<long long>(v.size()) < k;) {
      if (!(s >> node))
        return where + "fewer node numbers than the loop's count " + std::to_string(k);
      if (node < 1 || node > expected)
        return where + "node number " + std::to_string(node) + " out of range 1.." + std::to_string(expected);
      v.push_back(static_cast<INT_>(node));
    }
    if (s >> extra)
      return where + "more node numbers than the loop's count " + std::to_string(k);
    for (std::size_t i = 0; i < v.size(); ++i)
      d.add_edge(v[i], v[(i + 1) % v.size()], static_cast<INT_>(id));
  }
  if (in.bad())
    return name + ": cannot read the file";
  if (expected < 0 || d.nnode < expected)
    return name + ":" + std::to_string(line) + ": fewer node lines than \"nodes\" announces";
  if (d.nbedge == 0)
    return name + ":" + std::to_string(line) + ": no loop";
  return "";
}

} // namespace planar_boundary_file

#endif
