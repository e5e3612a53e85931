// The caller's side of one call of the planar mesher's entry point: counts
// and counted arrays handed in by address and taken back, and the oracle of
// the grid against the domain's boundary. Needs no GoogleTest.
#ifndef PLANAR_CALLER_H
#define PLANAR_CALLER_H

#include "molv2.h"
#include "planar_fixtures.h"
#include "planar_oracle.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace planar_caller
{

using planar_fixtures::Domain;

template <class T> inline T *counted(const std::vector<T> &v)
{
  INT_ error = 0;
  T *p = ug_alloc_array<T>(&error, v.size());
  std::copy(v.begin(), v.end(), p);
  return p;
}

// The caller's side of one call: counts and counted arrays.
struct Caller {
  INT_ nbe = 0, nnode = 0, nquad = 0, ntria = 0, nbg_be = 0, nbg_node = 0, nbg_tria = 0, nsrc = 0;
  INT_ *bc = nullptr, *id = nullptr, *err = nullptr, *edge = nullptr, *quad = nullptr, *tria = nullptr;
  INT_ *bg_id = nullptr, *bg_edge = nullptr, *bg_tria = nullptr;
  double *xy = nullptr, *bg_df = nullptr, *bg_met = nullptr, *bg_xy = nullptr;
  double *src_df = nullptr, *src_met = nullptr, *src_xy = nullptr;

  explicit Caller(const Domain &d)
  {
    nbe = d.nbedge, nnode = d.nnode;
    bc = counted(std::vector<INT_>(static_cast<std::size_t>(nbe) + 1, 0));
    id = counted(d.id);
    edge = counted(d.edge);
    xy = counted(d.xy);
  }
  Caller(const Caller &) = delete;
  Caller &operator=(const Caller &) = delete;
  ~Caller()
  {
    for (INT_ *p : {bc, id, err, edge, quad, tria, bg_id, bg_edge, bg_tria})
      ug_free(p);
    for (double *p : {xy, bg_df, bg_met, bg_xy, src_df, src_met, src_xy})
      ug_free(p);
  }

  int run(std::vector<std::string> words)
  {
    words.insert(words.begin(), "");
    std::vector<char *> argv;
    for (std::string &w : words)
      argv.push_back(w.data());
    return molv2_grid_generator(static_cast<INT_>(argv.size()), argv.data(), 0, &nbe, &nnode, &nquad, &ntria,
                                &nbg_be, &nbg_node, &nbg_tria, &nsrc, &bc, &id, &err, &edge, &quad, &tria,
                                &bg_id, &bg_edge, &bg_tria, nullptr, &xy, &bg_df, &bg_met, &bg_xy, &src_df,
                                &src_met, &src_xy);
  }

  // The grid against the domain's boundary: the input nodes bit for bit and
  // the input edges, each as given or, where the check turned its loop to
  // put the domain on its left, reversed.
  std::string oracle(const Domain &d) const
  {
    if (nbe != d.nbedge)
      return "boundary edge count changed";
    std::vector<std::pair<INT_, INT_>> given, back;
    for (INT_ e = 1; e <= nbe; ++e) {
      given.emplace_back(std::minmax(d.edge[2 * e], d.edge[2 * e + 1]));
      back.emplace_back(std::minmax(edge[2 * e], edge[2 * e + 1]));
    }
    std::sort(given.begin(), given.end());
    std::sort(back.begin(), back.end());
    if (given != back)
      return "boundary edges changed";
    return planar_oracle::check({ntria, nnode, tria, xy}, {d.nnode, nbe, edge, d.xy.data()});
  }
};

} // namespace planar_caller

#endif
