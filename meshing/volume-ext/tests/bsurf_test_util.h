// Shared helpers of the input-surface tests: a tria surface with every
// array ru3_chkbsurf takes, and node lists plus neighbours for the passes
// that need them.
#ifndef BSURF_TEST_UTIL_H
#define BSURF_TEST_UTIL_H

#include "mixed_grid.h"
#include "ru3.h"
#include "ru3_bsurf.h"
#include "ru3_surf.h"

#include <algorithm>
#include <vector>

namespace bsurf_test
{

// A tria surface and the arrays of one ru3_chkbsurf run.
struct Surface {
  INT_ nnode = 0, ntria = 0;
  std::vector<double> xyz{0, 0, 0};
  std::vector<INT_> tria{0, 0, 0}, bc{0}, id{0}, rf{0};
  std::vector<INT_> nbr, node_work, fw1, fw2, fw3, mark;
  INT_ *list = nullptr, max_list = 0, low_quality = -9;

  Surface() = default;
  explicit Surface(const fixtures::MixedGrid &g)
  {
    nnode = g.nnode;
    ntria = g.ntria;
    xyz = g.xyz;
    tria = g.tria;
    id = g.surf_id;
    id.resize(static_cast<std::size_t>(ntria) + 1);
    bc.assign(static_cast<std::size_t>(ntria) + 1, 1);
    rf.assign(static_cast<std::size_t>(ntria) + 1, 0);
  }
  Surface(const Surface &) = delete;
  Surface &operator=(const Surface &) = delete;
  ~Surface() { ug_free(list); }

  // Appends another surface scaled by s about the origin and shifted by o,
  // with its trias reversed when flip is set; its IDs and codes as given.
  void append(const fixtures::MixedGrid &g, double s, double o, bool flip, INT_ code, INT_ id_offset)
  {
    const INT_ base = nnode;
    for (INT_ i = 1; i <= g.nnode; ++i)
      for (int a = 0; a < 3; ++a)
        xyz.push_back(s * g.xyz[3 * static_cast<std::size_t>(i) + a] + o);
    nnode += g.nnode;
    for (INT_ f = 1; f <= g.ntria; ++f) {
      const INT_ *t = &g.tria[3 * static_cast<std::size_t>(f)];
      if (flip)
        tria.insert(tria.end(), {base + t[0], base + t[2], base + t[1]});
      else
        tria.insert(tria.end(), {base + t[0], base + t[1], base + t[2]});
      bc.push_back(code);
      id.push_back(g.surf_id[f] + id_offset);
      rf.push_back(0);
    }
    ntria += g.ntria;
  }
  // Drops tria f (later trias move down).
  void remove(INT_ f)
  {
    tria.erase(tria.begin() + 3 * f, tria.begin() + 3 * f + 3);
    bc.erase(bc.begin() + f);
    id.erase(id.begin() + f);
    rf.erase(rf.begin() + f);
    --ntria;
  }
  void size_work()
  {
    const std::size_t nf = static_cast<std::size_t>(ntria) + 1;
    nbr.assign(3 * nf, 0);
    fw1.assign(nf, 0);
    fw2.assign(nf, 0);
    fw3.assign(nf, 0);
    mark.assign(std::max<std::size_t>(nf, static_cast<std::size_t>(nnode) + 1), 0);
    node_work.assign(static_cast<std::size_t>(nnode) + 2, 0);
  }
  int check(const RU3_Chkbsurf_Param &p, RU3_Rec_Surf_Function cb = nullptr)
  {
    size_work();
    return ru3_chkbsurf(p, ntria, nnode, &max_list, &low_quality, bc.data(), id.data(), tria.data(),
                        rf.data(), node_work.data(), &list, fw1.data(), fw2.data(), fw3.data(), nbr.data(),
                        mark.data(), xyz.data(), nullptr, nullptr, nullptr, cb);
  }
  // Node lists and plain neighbours (ru3_ibfibf0, no orientation rules).
  void neighbours()
  {
    size_work();
    INT_ len = 0;
    if (ru3_ibfin(ntria, &max_list, nnode, &len, tria.data(), &list, node_work.data()) != 0)
      return;
    ru3_ibfibf0(0, ntria, nullptr, list, tria.data(), node_work.data(), fw1.data(), fw2.data(), nbr.data());
  }
  std::vector<INT_> marked() const
  {
    std::vector<INT_> v;
    for (INT_ f = 1; f <= ntria; ++f)
      if (mark[f] == -1)
        v.push_back(f);
    return v;
  }
};

// The controls the volume mesher passes, in check mode 1.
inline RU3_Chkbsurf_Param mesher_param()
{
  RU3_Chkbsurf_Param p;
  p.Check_Mode = 1;
  p.angbd = 30.0;
  p.angqbf = 180.0;
  p.angqbfm = 180.0;
  p.angqbfmin = 0.0;
  return p;
}

} // namespace bsurf_test

#endif
