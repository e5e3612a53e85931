// The background grid: the triangulation of the inserted nodes (before any
// boundary face is recovered) with a spacing at every node, kept in the grid
// record for the spacing field, written to files, or handed to the caller.
#include "molv3_internal.h"

#include "dftr3.h"
#include "ru3.h"
#include "ru3_df.h"
#include "ru3_file.h"
#include "ru3_ugrid.h"

#include <algorithm>
#include <cmath>
#include <string>

// Turns the current triangulation, hull included, into the background arrays of the grid record,
// as mbackgen directs; 0 leaves everything untouched. A node-to-element list is built first,
// because the later spacing fill walks it. Mode 3 moves the grid's own arrays across, while the
// other modes copy them so that meshing can go on with the originals. Mode 1, and mode 5 with
// mw_debug_grid, then write files, and modes 2, 4 and 5 rebuild the spacing evaluator on the
// result.
int molv3_backgen(INT_ mmsg, INT_ nhull, MOLV3_GG_Struct *gg, MOLV3_Work_Struct *w, UG_Param_Struct *param)
{
  INT_ mbackgen = 0, mw_debug_grid = 0, mw_func_type = 1;
  ug_get_int_param("mbackgen", &mbackgen, param);
  ug_get_int_param("mw_debug_grid", &mw_debug_grid, param);
  ug_get_int_param("mw_func_type", &mw_func_type, param);
  if (mbackgen == 0)
    return 0;

  MOLV3_GG_Struct &g = *gg;
  INT_ max_length = w->mlist, length = 0;
  if (int rc =
          ru3_ielin(1, g.nelem, &max_length, g.nnode, &length, g.iniel, nullptr, &w->list, w->nodehead[1]))
    return rc;
  // The list went in by address together with its capacity, so a larger capacity reported back is
  // recorded for later users of the work record.
  w->mlist = std::max(w->mlist, max_length);

  const INT_ nelem = g.nelem, nnode = g.nnode;
  g.nelembg = nelem;
  g.nnodebg = nnode;
  for (INT_ **a : {&g.ielielbg, &g.inielbg}) {
    ug_free(*a);
    *a = nullptr;
  }
  // metbg is cleared and not refilled: the new background grid carries a scalar spacing at its
  // nodes and no metric.
  for (double **a : {&g.dfbg, &g.metbg, &g.xbg}) {
    ug_free(*a);
    *a = nullptr;
  }
  INT_ error = 0;
  if (mbackgen == 3) {
    // Until the grid's pointers are cleared further down, both sets name the same memory, so the
    // spacing fill below also changes df in this mode.
    g.ielielbg = g.ieliel;
    g.inielbg = g.iniel;
    g.dfbg = g.df;
  } else {
    // Rows are 1-based and row 0 is spare, hence the extra row: 10 elements take 11 rows of 4
    // integers.
    g.ielielbg = ug_alloc_array<INT_>(&error, ug_entries(nelem + 1, 4));
    g.inielbg = ug_alloc_array<INT_>(&error, ug_entries(nelem + 1, 4));
    g.dfbg = ug_alloc_array<double>(&error, ug_entries(nnode + 1));
  }
  g.xbg = ug_alloc_array<double>(&error, ug_entries(nnode + 1, 3));
  if (error != 0 || !g.ielielbg || !g.inielbg || !g.dfbg || !g.xbg)
    return ug_error(100121, "unable to allocate required memory");
  if (mbackgen != 3) {
    std::copy(g.ieliel, g.ieliel + 4 * (nelem + 1), g.ielielbg);
    std::copy(g.iniel, g.iniel + 4 * (nelem + 1), g.inielbg);
    std::copy(g.df, g.df + nnode + 1, g.dfbg);
  }
  std::copy(g.x, g.x + 3 * (nnode + 1), g.xbg);

  // The hull nodes take their spacing from their neighbours.
  for (INT_ n = std::max<INT_>(nnode - nhull + 1, 1); n <= nnode; ++n)
    g.dfbg[n] = 0.0;
  // With nnode 100 and nhull 10 the loop above has zeroed nodes 91 to 100, the last ones numbered.
  ru3_df0f(nnode, w->list, g.inielbg, w->nodehead[1], w->node[1], g.dfbg);

  if (mbackgen == 3) {
    // The grid gives up what it lent.
    g.nelem = 0;
    // The hull nodes hold the highest numbers, so lowering the count removes exactly them.
    // Clearing the pointers afterwards leaves the background grid as sole owner of the arrays.
    g.nnode = nnode - nhull;
    g.ieliel = nullptr;
    g.iniel = nullptr;
    g.df = nullptr;
  } else if (mbackgen == 5) {
    // Only the nodes of background elements stay, numbered in order.
    INT_ *map = w->node[1];
    std::fill(map, map + nnode + 1, 0);
    // Element 1 starts at entry 4. Nodes in no element, such as embedded nodes that molv3_bnins
    // still holds back, keep 0 and drop out.
    for (INT_ k = 4; k < 4 * (nelem + 1); ++k)
      map[g.inielbg[k]] = 1;
    INT_ kept = 0;
    for (INT_ n = 1; n <= nnode; ++n) {
      if (map[n] == 0)
        continue;
      // The new number never exceeds the old, so moving in place overwrites nothing still needed.
      // If nodes 1, 2 and 4 of 4 are used, the map becomes 1, 2, 0, 3 and node 4 moves to row 3.
      map[n] = ++kept;
      g.dfbg[kept] = g.dfbg[n];
      std::copy(g.xbg + 3 * n, g.xbg + 3 * n + 3, g.xbg + 3 * kept);
    }
    g.nnodebg = kept;
    for (INT_ k = 4; k < 4 * (nelem + 1); ++k)
      g.inielbg[k] = map[g.inielbg[k]];
  }

  if (mbackgen == 1 || (mbackgen == 5 && mw_debug_grid != 0)) {
    std::string case_name;
    ug_case_name(case_name);
    const std::string base = case_name + ".back";
    const bool ugrid = mw_func_type == 1;
    if (int rc = ru3_write_grid_file(base + (ugrid ? ".b8.ugrid" : ".meshb"), mmsg, 1, 0, g.nnodebg, 0, 0, 0,
                                     0, 0, g.nelembg, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, g.inielbg, g.xbg))
      return rc;
    if (int rc = ru3_write_func_file(base + (ugrid ? ".b8.sfunc" : ".solb"), mmsg, 3, g.nnodebg, 1, 0, 0, 0,
                                     "dfbg", nullptr, nullptr, nullptr, g.dfbg, nullptr, nullptr, nullptr))
      return rc;
  }

  if (mbackgen == 2 || mbackgen == 4 || mbackgen == 5) {
    ug_set_int_param("meval", -1, param);
    INT_ mmet = 0, nnpbeval = 10;
    double bdfmeval = 0, cdfrsrc = 0, cdfssrc = 0, csmin = 0, csrcw = 0, r = 0;
    ug_get_int_param("mmet", &mmet, param);
    ug_get_int_param("nnpbeval", &nnpbeval, param);
    ug_get_double_param("bdfmeval", &bdfmeval, param);
    ug_get_double_param("cdfrsrc", &cdfrsrc, param);
    ug_get_double_param("cdfssrc", &cdfssrc, param);
    ug_get_double_param("csmin", &csmin, param);
    ug_get_double_param("csrcw", &csrcw, param);
    ug_round_off_error(&r);
    const double tol = std::pow(r, csmin);
    INT_ data1 = 0, data2 = 0;
    // A field set up before (the sources') gives way to the background.
    dftr3_eval_free();
    // The sources are handed over again along with the background grid, since the field freed
    // above may have been built on them.
    const int rc = dftr3_eval_inl(mmsg, -1, &mmet, &data1, &data2, g.nelembg, g.nnodebg, nnpbeval, g.nnodesrc,
                                  &g.ielielbg, g.inielbg, g.dfbg, nullptr, nullptr, nullptr, g.xbg, g.dfsrc,
                                  reinterpret_cast<DFTR3_Met *>(g.metsrc), 0, 0, g.xsrc, bdfmeval, cdfrsrc,
                                  cdfssrc, csrcw, tol, 0.0);
    // Only a positive result is passed on as an error; a negative one ends in the normal return of
    // 0.
    if (rc > 0)
      return rc;
  }
  return 0;
}
