// Runs the boundary triangulation of a planar domain the way the mesher's
// initial grid does: box, boundary-node insertion, boundary-edge recovery,
// exterior removal, edge lists and removal of the recovery nodes. Shared by
// the tests and the benchmarks; needs no GoogleTest.
#ifndef PLANAR_KERNEL_H
#define PLANAR_KERNEL_H

#include "molv2_kernel.h"
#include "planar_fixtures.h"
#include "ug2.h"

#include <cmath>
#include <vector>

namespace planar_kernel
{

// The defaults suit the valid fixtures. Tests lower nbr, the limit on recovery passes, or a
// capacity to provoke a particular failure.
struct Options {
  INT_ message_flag = 0;
  INT_ nbr = 100;
  INT_ ninsmax = 100;
  INT_ criterion = 1;
  // Capacities; 0 takes the sizes the mesher would use.
  INT_ max_trias = 0, max_nodes = 0, max_edges = 0;
};

// Result of triangulate, with 1-based arrays sized to the capacities and not to the counts, so
// readers must stop at nnode, ntria and nbedge. ninput keeps the input node count while nnode also
// covers box corners and recovery nodes along the way.
struct Run {
  int status = -1;
  INT_ ninput = 0, nnode = 0, ntria = 0, nbedge = 0, nbox = 0, added = 0;
  INT_ max_trias = 0, max_nodes = 0, max_edges = 0;
  std::vector<double> xy;
  std::vector<INT_> tria, nbr, edge, id, node_flag, bet;
  int step = 0; // 1 bins, 2 br, 3 dxel, 4 brd: the step that returned the status

  Run() = default;
  Run(const Run &) = delete;
  Run &operator=(const Run &) = delete;
};

// Derives the tolerances from the measured round-off. For a round-off of 1e-16 they would be 1e-8,
// 1e-4 and about 9e-16.
inline void tolerances(double *tol1, double *tol2, double *tol3)
{
  double eps = 0.0;
  ug_round_off_error(&eps);
  *tol1 = std::pow(eps, 0.5), *tol2 = std::pow(eps, 0.25), *tol3 = std::pow(eps, 0.94);
}

// Runs the steps in a fixed order, each working on the arrays the previous one left. The first
// failure returns at once, with step telling which one it was.
inline void triangulate(const planar_fixtures::Domain &d, Run &r, const Options &o = Options())
{
  double tol1, tol2, tol3;
  tolerances(&tol1, &tol2, &tol3);
  const INT_ n = d.nnode;
  r.ninput = n;
  // For 12 nodes and 12 edges this gives 148 triangles, 122 nodes and 34 edges. The node and edge
  // sizes leave room for the box corners and for what recovery inserts.
  r.max_trias = o.max_trias > 0 ? o.max_trias : 3 * (n + 4) + 100;
  r.max_nodes = o.max_nodes > 0 ? o.max_nodes : n + n / 2 + 104;
  r.max_edges = o.max_edges > 0 ? o.max_edges : 2 * d.nbedge + 10;
  // One more than each capacity, because entry 0 is not used.
  const std::size_t mt = static_cast<std::size_t>(r.max_trias) + 1,
                    mn = static_cast<std::size_t>(r.max_nodes) + 1,
                    me = static_cast<std::size_t>(r.max_edges) + 1;
  r.xy.assign(2 * mn, 0.0);
  std::copy(d.xy.begin(), d.xy.end(), r.xy.begin());
  r.tria.assign(3 * mt, 0);
  r.nbr.assign(3 * mt, 0);
  r.edge.assign(2 * me, 0);
  std::copy(d.edge.begin(), d.edge.end(), r.edge.begin());
  r.id.assign(me, 0);
  std::copy(d.id.begin(), d.id.end(), r.id.begin());
  r.node_flag.assign(std::max(mn, me), 0);
  r.bet.assign(me, 0);
  std::vector<INT_> flag(mt, 0), scratch(mt, 0), mark(mt, 0);
  r.nnode = n;
  r.nbedge = d.nbedge;

  molv2_binl(&r.nnode, &r.ntria, &r.nbox, r.nbr.data(), r.tria.data(), r.xy.data(), 1.0);
  // molv2_br takes the criterion by address, so it gets a copy and the caller's options stay
  // constant.
  INT_ display = 0, criterion = o.criterion;
  r.step = 1;
  r.status = molv2_bins(2, o.message_flag, criterion, &display, &r.ntria, r.max_trias, tol1, tol2, tol3,
                        o.ninsmax, r.nbox, r.nnode, r.nbr.data(), r.node_flag.data(), r.tria.data(),
                        flag.data(), scratch.data(), mark.data(), r.xy.data());
  if (r.status != 0)
    return;
  r.step = 2;
  r.status = molv2_br(2, o.message_flag, &criterion, &display, &r.nbedge, r.max_edges, tol1, tol2, tol3,
                      o.nbr, &r.ntria, r.max_trias, r.nbox, &r.nnode, r.max_nodes, &r.added, nullptr,
                      r.id.data(), r.nbr.data(), r.edge.data(), r.tria.data(), flag.data(), scratch.data(),
                      mark.data(), r.bet.data(), nullptr, r.xy.data());
  if (r.status != 0)
    return;
  r.step = 3;
  r.status = molv2_dxel(2, o.message_flag, r.nbedge, &r.ntria, r.nbox, &r.nnode, r.bet.data(), r.nbr.data(),
                        r.edge.data(), r.tria.data(), mark.data());
  // If only the input nodes remain, there are no recovery nodes to remove. The run ends here with
  // step 3, which the tests use to tell that recovery added nothing.
  if (r.status != 0 || r.nnode == r.ninput)
    return;
  r.step = 4;
  INT_ capacity = 0, length = 0;
  INT_ *list = nullptr;
  std::vector<INT_> index(mn + 1), edge_nbr(2 * me), work(me), node_map(mn), tria_list_index(mn + 1);
  r.status = ug2_ibein(r.nbedge, &capacity, r.nnode, &length, r.edge.data(), &list, index.data());
  if (r.status == 0)
    r.status = ug2_ibeibe(0, 0, 0, 0, r.nbedge, 2, list, r.edge.data(), index.data(), work.data(),
                          edge_nbr.data(), work.data(), r.xy.data());
  // Freed before the status is tested, so a failure in either of the two calls above does not leak
  // the list.
  ug_free(list);
  if (r.status != 0)
    return;
  // The capacity and the list pointer are both passed by address below, so the pointer freed
  // afterwards is the one molv2_brd left, not necessarily the one allocated here.
  INT_ list_capacity = 7 * r.nnode;
  INT_ *tria_list =
      static_cast<INT_ *>(ug_malloc(&length, (static_cast<std::size_t>(list_capacity) + 1) * sizeof(INT_)));
  r.status = molv2_brd(2, o.message_flag, criterion, &r.nbedge, &r.ntria, &list_capacity, tol3, &r.nnode,
                       r.ninput, nullptr, edge_nbr.data(), r.id.data(), r.bet.data(), r.nbr.data(),
                       r.edge.data(), r.tria.data(), &tria_list, mark.data(), node_map.data(),
                       tria_list_index.data(), flag.data(), scratch.data(), r.xy.data());
  ug_free(tria_list);
}

} // namespace planar_kernel

#endif
