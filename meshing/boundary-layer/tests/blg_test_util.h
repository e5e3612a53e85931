// Runs of tasks 1 and 2 of the boundary-layer entry for the layer tests:
// the grid before and after, every line printed, and the node records of
// "KIBO3_xbl_Data+" (one per sub-layer, the base first).
#ifndef BLG_TEST_UTIL_H
#define BLG_TEST_UTIL_H

#include "bl_run.h"
#include "ug_extra.h"

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

struct BlgRun {
  volume_fixtures::Surface before;
  BlRunGrid g;
  BlRunLines lines;
  int status1 = -1, status2 = -1;
  std::vector<std::vector<double>> records; // 3 per BL node, 1-based
  std::vector<double> ds_task1;             // per grid node after task 1

  explicit BlgRun(const volume_fixtures::Surface &s) : before(s), g(s) {}

  std::string dump() const
  {
    std::string s;
    for (const std::string &t : lines.out)
      s += t + "\n";
    for (const std::string &t : lines.err)
      s += "E: " + t + "\n";
    return s;
  }

  // Tasks 1 and 2 with the words at message level mmsg; the records read
  // back when task 2 succeeded.
  void run(std::vector<std::string> words, INT_ mmsg = 2)
  {
    int status = 0;
    std::unique_ptr<UG_Param_Struct, void (*)(UG_Param_Struct *)> p(bl_run_param(words, &status),
                                                                    ug_free_param);
    if (status != 0 || !p) {
      status1 = status;
      return;
    }
    status1 = bl_run_task(g, mmsg, 1, p.get());
    if (status1 != 0)
      return;
    ds_task1.assign(g.ds, g.ds + g.nnode + 1);
    status2 = bl_run_task(g, mmsg, 2, p.get());
    if (status2 != 0)
      return;
    read_records();
  }

  void read_records()
  {
    records.clear();
    for (int guard = 0; guard < 100000; ++guard) {
      INT_ count = 0;
      if (ug_get_double_data("KIBO3_xbl_Data+", 3, &count, nullptr) != 0 || count <= 0)
        break;
      std::vector<double> r(3 * (static_cast<std::size_t>(count) + 1), 0.0);
      if (ug_get_double_data("KIBO3_xbl_Data+", 3, &count, r.data() + 3) != 0)
        break;
      records.push_back(std::move(r));
    }
  }

  std::array<double, 3> at(std::size_t rec, INT_ b) const
  {
    return {records[rec][3 * b], records[rec][3 * b + 1], records[rec][3 * b + 2]};
  }

  // Node positions of BL node b's column: the base and every record where
  // it moved.
  std::vector<std::array<double, 3>> column(INT_ b) const
  {
    std::vector<std::array<double, 3>> c;
    for (std::size_t r = 0; r < records.size(); ++r) {
      const auto p = at(r, b);
      if (c.empty() || p != c.back())
        c.push_back(p);
    }
    return c;
  }
};

inline double blg_dist(const std::array<double, 3> &a, const std::array<double, 3> &b)
{
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

// Signed volume of the tetrahedron a b c d.
inline double blg_tet(const std::array<double, 3> &a, const std::array<double, 3> &b,
                      const std::array<double, 3> &c, const std::array<double, 3> &d)
{
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const double w[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
  return (u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
          u[2] * (v[0] * w[1] - v[1] * w[0])) /
         6.0;
}

#endif
