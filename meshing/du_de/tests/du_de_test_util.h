// Helpers of the grid-file tests: a MixedGrid written through the dispatch,
// raw reads of binary files, and the outside programs that read the files
// back (run with an argument vector, standard output captured).
#ifndef DU_DE_TEST_UTIL_H
#define DU_DE_TEST_UTIL_H

#include "du_de.h"
#include "mixed_grid.h"
#include "run_python.h"
#include "ug_test_util.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace du_de_test
{

// Per-face and per-node extras of a grid, as a surface grid carries them.
struct Extras {
  std::vector<INT_> bc, rf;
  std::vector<double> spacing, thickness;
  explicit Extras(const fixtures::MixedGrid &g)
  {
    bc.assign(static_cast<std::size_t>(g.nface()) + 1, 1);
    rf.assign(static_cast<std::size_t>(g.nface()) + 1, 0);
    spacing.assign(static_cast<std::size_t>(g.nnode) + 1, 0.0);
    thickness = spacing;
    for (INT_ f = 1; f <= g.nface(); ++f) {
      bc[f] = f % 2 ? 1 : -1;
      rf[f] = f % 8;
    }
    for (INT_ i = 1; i <= g.nnode; ++i) {
      spacing[i] = 1e-3 * i;
      thickness[i] = 0.25;
    }
  }
};

// du_de_write_grid_file of the whole grid (volume IDs and extras given).
inline int write(const std::string &name, const fixtures::MixedGrid &g, INT_ message_flag = 0,
                 const Extras *extras = nullptr, INT_ nbl = 0)
{
  const std::vector<INT_> vol_id = g.vol_id();
  return du_de_write_grid_file(name, message_flag, nbl, g.nnode, g.nquad, g.ntria, g.nhex, g.npyr, g.npri,
                               g.ntet, extras ? extras->bc.data() : nullptr, g.surf_id.data(),
                               extras ? extras->rf.data() : nullptr, g.quad.data(), g.tria.data(),
                               g.hex.data(), g.nvol() ? vol_id.data() : nullptr, g.pyr.data(), g.pri.data(),
                               g.tet.data(), g.xyz.data(), extras ? extras->spacing.data() : nullptr,
                               extras ? extras->thickness.data() : nullptr);
}

// The surface of a grid alone (no volume elements).
inline fixtures::MixedGrid surface_of(const fixtures::MixedGrid &g)
{
  fixtures::MixedGrid s = g;
  s.ntet = s.npyr = s.npri = s.nhex = 0;
  s.tet.resize(4);
  s.pyr.resize(5);
  s.pri.resize(6);
  s.hex.resize(8);
  s.tet_id.clear();
  s.pyr_id.clear();
  s.pri_id.clear();
  s.hex_id.clear();
  return s;
}

// Items of a binary file in big- or little-endian order.
class Bytes
{
public:
  Bytes(const std::string &path, bool big_endian) : data_(read_file(path)), big_(big_endian) {}
  std::size_t size() const { return data_.size(); }
  std::int32_t i4(std::size_t offset) const
  {
    std::uint32_t v = 0;
    take(offset, &v, 4);
    return static_cast<std::int32_t>(v);
  }
  double r8(std::size_t offset) const
  {
    double v = 0;
    take(offset, &v, 8);
    return v;
  }
  float r4(std::size_t offset) const
  {
    float v = 0;
    take(offset, &v, 4);
    return v;
  }
  const std::string &raw() const { return data_; }

private:
  void take(std::size_t offset, void *out, std::size_t n) const
  {
    unsigned char b[8] = {};
    for (std::size_t k = 0; k < n && offset + k < data_.size(); ++k)
      b[k] = static_cast<unsigned char>(data_[offset + k]);
    const std::uint16_t probe = 1;
    const bool host_big = *reinterpret_cast<const unsigned char *>(&probe) == 0;
    if (host_big != big_)
      for (std::size_t k = 0; k < n / 2; ++k)
        std::swap(b[k], b[n - 1 - k]);
    std::memcpy(out, b, n);
  }
  std::string data_;
  bool big_;
};

// Lines of a text file.
inline std::vector<std::string> lines_of(const std::string &path)
{
  std::vector<std::string> lines;
  std::istringstream s(read_file(path));
  for (std::string line; std::getline(s, line);)
    lines.push_back(line);
  return lines;
}

// Whether an executable of that name is on the PATH.
inline bool on_path(const std::string &program)
{
  const char *path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0)
      return true;
  return false;
}

} // namespace du_de_test

#endif
