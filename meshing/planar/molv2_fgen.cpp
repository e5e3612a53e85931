// Field point generation: fills a boundary-conforming triangulation with
// interior nodes in passes. Each pass marks the triangles that still need
// points, proposes candidates with the placement method of its phase,
// filters them against the grid and against each other, inserts the
// survivors and reconnects locally.
//
// Phases, in their fixed order: initial centroid placement (ninlpp passes),
// length-scale-reduction clusters (nlsrpp passes), one source-cluster pass
// (sources driving the spacing), then the standard placement mpp (1
// centroid, 2 advancing front, 3 advancing point) until a pass makes no
// progress; with mpp 2 or 3 the first such pass only switches on fronts
// from the satisfied edges of interior triangles.
//
// Only triangles from the active start on are looked at; reordering keeps
// the finished triangles in front so that the active range shrinks as the
// field fills. Every step that may grow an array is followed by reading all
// pointers again from the two records.
#include "dftr2.h"
#include "dftr2_qual.h"
#include "molv2_internal.h"
#include "rec2.h"
#include "ug2.h"
#include "ug2_srch.h"
#include "ug_param.h"

#include <algorithm>
#include <cmath>

namespace
{

void count_line(INT_ level, INT_ code, const MOLV2_Grid_Struct *g)
{
  // Level 1 hands over triangles before nodes, while the level 2 line prints nodes before faces,
  // so the argument order differs on purpose. With another level nothing is printed.
  if (level == 1)
    molv2_message(code, g->Number_of_Trias, g->Number_of_Nodes);
  else if (level == 2)
    ug_message(ug_sprintf("Field Generation   : Nodes, Faces      =%10i%10i",
                          static_cast<int>(g->Number_of_Nodes), static_cast<int>(g->Number_of_Trias)));
}

} // namespace

// Renumbers triangles in place by swapping rows in pairs and then repairs the neighbour entries
// that still hold old numbers. Connectivity, neighbours and flags move together; an array the
// caller keeps per triangle beyond these three stays in the old order. When the pairing says the
// move is not worth making, Position becomes f and the grid is untouched; after a move it becomes
// c. Tria_Map is overwritten.
void molv2_reorder(INT_ First_Tria, INT_ Number_of_Trias, INT_ *Position, INT_ *Tria_Neighbors,
                   INT_ *Tria_Connectivity, INT_ *Tria_Flag, double Min_Fraction, INT_ *Tria_Map)
{
  const INT_ n = Number_of_Trias;
  INT_ *map = Tria_Map, f = 0, c = 0;
  // Marked triangles from the front trade places with unmarked ones from
  // the back.
  const bool apply = ug2_reorder0_pairs(First_Tria, n, Tria_Flag, Min_Fraction, map, &f, &c);
  *Position = f;
  // The map may hold pairs that were never carried out at this point, so callers cannot read it as
  // a record of what moved.
  if (!apply)
    return;
  // The pairs are mutual, so one map turns old numbers into new ones and new into old. Numbers
  // below f lie outside the mapped range and stand as they are.
  auto renamed = [&](INT_ e) { return e >= f ? map[e] : e; };
  // Each pair is swapped at its smaller number alone. With map[5] = 9 and map[9] = 5 the swap
  // happens at j = 5 and j = 9 is passed over; swapping there again would put both rows back.
  for (INT_ j = f; j <= n; ++j)
    if (map[j] > j) {
      const INT_ k = map[j];
      for (int i = 0; i < 3; ++i) {
        std::swap(Tria_Connectivity[3 * j + i], Tria_Connectivity[3 * k + i]);
        std::swap(Tria_Neighbors[3 * j + i], Tria_Neighbors[3 * k + i]);
      }
      // The flag has to follow its row, since the next steps of the pass read it to tell which
      // triangles still need points.
      std::swap(Tria_Flag[j], Tria_Flag[k]);
    }
  // Only the moved triangles and the unmoved neighbours of moved ones hold
  // entries that change: a moved row renumbers its own entries, and tells
  // each unmoved neighbour its new number (neighbours are reciprocal).
  for (INT_ p = f; p <= n; ++p) {
    if (map[p] == p)
      continue;
    // Row p was swapped in from here, so this is the number its neighbours still use for it.
    const INT_ old = map[p];
    for (int i = 0; i < 3; ++i) {
      INT_ &e = Tria_Neighbors[3 * p + i];
      // Zero and negative entries name no triangle, so there is nothing to renumber and no row to
      // notify.
      if (e <= 0)
        continue;
      const INT_ g = e;
      e = renamed(g);
      // A neighbour that moved too has its own turn in this loop and renumbers its entries there.
      // Only a neighbour that kept its place must be told from here.
      if (e == g) {
        // Written above n until all rows are done, so that an entry already
        // renumbered is never taken for an old number.
        INT_ *ng = Tria_Neighbors + 3 * g;
        for (int m = 0; m < 3; ++m)
          if (ng[m] == old) {
            // Example with n = 20 and the pair 5 and 9: unmoved triangle 7 has entries 9 and 5. At
            // p = 5 the 9 becomes 25, at p = 9 the 5 becomes 29, and the second loop brings them
            // to 5 and 9. Without the offset the first step would leave 5 and 5, and the second
            // would change the wrong one.
            ng[m] = p + n;
            break;
          }
      }
    }
  }
  for (INT_ p = f; p <= n; ++p) {
    if (map[p] == p)
      continue;
    for (int i = 0; i < 3; ++i) {
      const INT_ g = Tria_Neighbors[3 * p + i];
      // The moved rows now hold final numbers, which lead back to the same unmoved neighbours.
      // Moved neighbours are skipped because no offset was written into their rows.
      if (g <= 0 || renamed(g) != g || (g >= f && map[g] != g))
        continue;
      INT_ *ng = Tria_Neighbors + 3 * g;
      // A triangle may be reached from several moved neighbours. That does no harm: after the
      // first visit its entries are at most n and fail this test.
      for (int m = 0; m < 3; ++m)
        if (ng[m] > n)
          ng[m] -= n;
    }
  }
  *Position = c;
}

// Runs the passes and returns 0 or the first error. The sign of a status matters: the checks and
// insertion stop on any nonzero value, whereas marking, placement and the reports stop on positive
// values and let negative ones go by. Grid counts in the record are kept current throughout, so an
// early return leaves them in step with the insertions already made.
int molv2_fgen(INT_ Message_Flag, MOLV2_Grid_Struct *Grid, MOLV2_Work_Struct *Work, UG_Param_Struct *param)
{
  MOLV2_Grid_Struct *g = Grid;
  MOLV2_Work_Struct *w = Work;
  const INT_ level = Message_Flag;
  const INT_ ngen = ug_get_int_param_or("ngen", 0, param), mpp = ug_get_int_param_or("mpp", 0, param);
  const INT_ ninlpp = ug_get_int_param_or("ninlpp", 0, param),
             nlsrpp = ug_get_int_param_or("nlsrpp", 0, param);
  INT_ msource = ug_get_int_param_or("msource", 0, param);
  const INT_ meval = ug_get_int_param_or("meval", 0, param), mdf = ug_get_int_param_or("mdf", 0, param),
             mmet = ug_get_int_param_or("mmet", 0, param);
  const INT_ mrecm = ug_get_int_param_or("mrecm", 0, param), mdse = ug_get_int_param_or("mdse", 0, param);
  const INT_ mw_met_hist = ug_get_int_param_or("mw_met_hist", 0, param),
             ninsmax = ug_get_int_param_or("ninsmax", 0, param);
  INT_ mgvis = ug_get_int_param_or("mgvis", 0, param);
  const double angmax = ug_get_double_param_or("angmax", 0.0, param),
               cinlpp = ug_get_double_param_or("cinlpp", 0.0, param);
  const double lsrpplim = ug_get_double_param_or("lsrpplim", 0.0, param);
  double cdff = ug_get_double_param_or("cdff", 0.0, param), cdfn = ug_get_double_param_or("cdfn", 0.0, param);
  const double cdfr = ug_get_double_param_or("cdfr", 0.0, param),
               cdfrsrc = ug_get_double_param_or("cdfrsrc", 0.0, param);
  const double cdfs = ug_get_double_param_or("cdfs", 0.0, param),
               cdfssrc = ug_get_double_param_or("cdfssrc", 0.0, param);
  const double cdfn_se = ug_get_double_param_or("cdfn_se", 0.0, param),
               dfmax = ug_get_double_param_or("dfmax", 0.0, param);
  const double csmin = ug_get_double_param_or("csmin", 0.0, param),
               csmini = ug_get_double_param_or("csmini", 0.0, param);
  const double ctol = ug_get_double_param_or("ctol", 0.0, param),
               relem0 = ug_get_double_param_or("relem0", 0.0, param);
  // The alternative limits are chosen separately. With mpp 2 and a nonzero meval, cdff comes from
  // cdff2 but cdfn keeps its first value; with mpp 3 both are replaced.
  if (meval != 0 || mpp == 3)
    cdff = ug_get_double_param_or("cdff2", 0.0, param);
  if (mpp == 3)
    cdfn = ug_get_double_param_or("cdfn2", 0.0, param);

  // A run with ngen 0 still goes on if there are source nodes to insert; it then leaves after the
  // source step, before the first field pass.
  if (ngen == 0 && (msource != 1 || g->Number_of_Source_Nodes == 0))
    return 0;
  double eps = 0.0;
  ug_round_off_error(&eps);
  // The exponents turn machine round-off into tolerances, so a larger exponent gives a tighter
  // one: a round-off of 1e-16 with exponent 0.5 gives 1e-8, with 0.75 it gives 1e-12.
  const double tol1 = std::pow(eps, csmin), tol2 = std::pow(eps, csmini), tol3 = std::pow(eps, ctol);
  molv2_gvis(2, &mgvis, g->Number_of_Trias, g->Number_of_Nodes, 0, g->Tria_Connectivity, g->Quad_Connectivity,
             g->Coordinates);
  count_line(level, 30 + mpp, g);

  int status = 0;
  // The plotting calls receive mgvis by address, so its last value is stored back into the
  // parameters. Every return from here on has to go through this helper, or that value is lost.
  auto finish = [&](int st) {
    (void)ug_set_int_param("mgvis", mgvis, param);
    return st;
  };

  // Sources first, as nodes of the initial grid.
  if (msource == 1 && g->Number_of_Source_Nodes > 0) {
    const INT_ ns = g->Number_of_Source_Nodes;
    // An insertion adds two triangles and one node, so 100 sources need room for at most 200
    // triangles and 100 nodes. The room is made beforehand because molv2_sins works on plain
    // pointers and cannot grow the arrays itself.
    status = molv2_realloc_gg(level, g->Max_Number_of_Trias + 2 * ns, g->Max_Number_of_Nodes + ns, 0, g);
    if (status == 0)
      status = molv2_realloc_work(level, 0, g->Max_Number_of_Trias, g->Max_Number_of_Nodes, w);
    if (status != 0)
      return finish(status);
    // Remembered so that the nodes added by the sources can be told from the boundary grid: they
    // are numbered before + 1 to nnode.
    const INT_ before = g->Number_of_Nodes;
    INT_ ntria = g->Number_of_Trias, nnode = g->Number_of_Nodes;
    status =
        molv2_sins(30, level, mmet, mrecm, &msource, &mgvis, tol1, tol2, tol3, &ntria, g->Max_Number_of_Trias,
                   ninsmax, &nnode, ns, g->Tria_Neighbors, g->Tria_Connectivity, molv2_Tria_Insert_Level(w),
                   w->Tria_Work_1, w->Tria_Mark, g->Node_Spacing, g->Node_Log_Metric, g->Node_Metric,
                   g->Coordinates, g->Source_Spacing, g->Source_Metric, g->Source_Coordinates);
    // Stored ahead of the status test, since molv2_sins reports the nodes it did insert even when
    // it fails.
    g->Number_of_Trias = ntria, g->Number_of_Nodes = nnode;
    if (status != 0)
      return finish(status);
    // molv2_sins sets msource to 0 if no source went in, so a value still at 1 means that new
    // nodes exist.
    if (msource == 1) {
      // molv2_sins is not given the distance array, so the entries of its nodes are filled here
      // before placement reads the array.
      if ((mdf == 2 || mmet == 2) && g->Node_Bnd_Distance)
        for (INT_ n = before + 1; n <= nnode; ++n)
          g->Node_Bnd_Distance[n] = 0.0;
      count_line(level, 30, g);
    }
  }
  // Reached both when the run had no sources and when none could be inserted. Clearing the
  // pointers along with the count keeps later steps from using the freed arrays.
  if (msource == 0) {
    (void)ug_set_int_param("msource", 0, param);
    ug_free(g->Source_Spacing);
    ug_free(g->Source_Metric);
    ug_free(g->Source_Coordinates);
    g->Source_Spacing = g->Source_Metric = g->Source_Coordinates = nullptr;
    g->Number_of_Source_Nodes = 0;
  }

  INT_ code = 30 + mpp;
  if (ngen == 0)
    return finish(0);
  // Outside the three-dimensional surface mode (the check answers 1 only
  // there; -1 means a planar evaluator, such as the sources', is active)
  // sources that drive the spacing get their one cluster pass.
  const bool planar_sources = msource == 2 && dftr2_eval_check_3d_surf() != 1;
  // Nodes beyond the boundary count mean that fronts can already start inside the field. Otherwise
  // this stays 0 and the first fruitless front pass sets it.
  INT_ interior_front = planar_sources ? 1 : (g->Number_of_Nodes > g->Number_of_Bnd_Nodes ? 1 : 0);
  INT_ source_cluster = planar_sources ? 1 : 0;
  // The phases are steered by counters that rise on every turn and limits that close a phase when
  // set to 0. With ninlpp 2 and nlsrpp 1, two passes run in mode -4; the second sets init_limit
  // and red_counter to 0, the increment makes red_counter 1, and the next turn picks mode 5.
  INT_ pass = 1, init_counter = 1, red_counter = 1, init_limit = ninlpp, red_limit = nlsrpp;
  INT_ active = g->Tria_Start, mode = mpp;
  count_line(level, code, g);

  for (;;) {
    const INT_ before = g->Number_of_Nodes;
    // Centroid start-up is kept negative so that the later tests for mode >= 2 and mode >= 4 leave
    // it out. The message code uses its size, giving 34.
    if (init_counter <= init_limit)
      mode = -4;
    else if (red_counter <= red_limit)
      mode = 5;
    else if (source_cluster == 1)
      mode = 6;
    else
      mode = mpp;
    code = 30 + (mode < 0 ? -mode : mode);

    if (pass > 1 && mmet != 0 && mw_met_hist != 0 && (mode == 2 || mode == 3)) {
      status = molv2_met_histo(mmet, g->Number_of_Trias, g->Number_of_Nodes, g->Tria_Connectivity,
                               g->Tria_Neighbors, g->Node_Metric, g->Node_Log_Metric, g->Coordinates);
      if (status > 0)
        return finish(status);
      status = 0;
    }

    // The first pass of a phase has no usable flags from a pass before it, so everything from the
    // active start on is flagged as needing points. Start-up passes do this each time and never
    // reorder.
    if (pass == 1 || mode == -4) {
      ug_set_int(1, active - 1, 0, w->Tria_Flag);
      ug_set_int(active, g->Number_of_Trias, 1, w->Tria_Flag);
    } else {
      // Tria_Mark is borrowed as the map. Its contents are worthless afterwards as marks, which is
      // why molv2_nnchk and molv2_fins clear it before they stamp triangles.
      molv2_reorder(g->Tria_Start, g->Number_of_Trias, &active, g->Tria_Neighbors, g->Tria_Connectivity,
                    w->Tria_Flag, relem0, w->Tria_Mark);
    }
    if (pass > 1 && mode >= 2)
      status = molv2_fmadd(active, mmet, g->Number_of_Trias, g->Tria_Connectivity, w->Tria_Flag, cdff,
                           g->Node_Spacing, g->Node_Log_Metric, g->Node_Metric, g->Coordinates);
    // If marking failed, the placement is skipped and ncand stays 0. A negative status then makes
    // this an ordinary pass without progress.
    INT_ ncand = 0;
    if (status == 0) {
      // Modes 2, 3 and 5 receive the active start by address and may move it; the others only read
      // it. The default branch serves mode 6 and also any mpp that has no case of its own.
      switch (mode) {
      case -4:
        status = molv2_fadd4(active, pass, mdf, level, mmet, g->Number_of_Trias, cdfn, cdfr, cdfrsrc, cdfs,
                             cdfssrc, cinlpp, dfmax, g->Number_of_Nodes, &ncand, g->Node_Eval_Hint,
                             g->Tria_Connectivity, w->Tria_Flag, g->Node_Spacing, g->Node_Bnd_Distance,
                             g->Node_Log_Metric, g->Node_Metric, g->Coordinates, w);
        break;
      case 1:
        status = molv2_fadd1(active, pass, mdf, level, mmet, g->Number_of_Trias, cdfn, cdfr, cdfrsrc, cdfs,
                             cdfssrc, dfmax, g->Number_of_Nodes, &ncand, g->Node_Eval_Hint,
                             g->Tria_Connectivity, w->Tria_Flag, g->Node_Spacing, g->Node_Bnd_Distance,
                             g->Node_Log_Metric, g->Node_Metric, g->Coordinates, w);
        break;
      case 2:
      case 3:
        status = (mode == 2 ? molv2_fadd2 : molv2_fadd3)(
            &active, g->Tria_Start, pass, interior_front, mdf, level, cdff, cdfn, cdfr, cdfrsrc, cdfs,
            cdfssrc, dfmax, tol1, mmet, g->Number_of_Trias, g->Number_of_Nodes, &ncand, g->Node_Eval_Hint,
            g->Tria_Neighbors, g->Tria_Connectivity, w->Tria_Flag, w->Tria_Mark, g->Node_Spacing,
            g->Node_Bnd_Distance, g->Node_Log_Metric, g->Node_Metric, g->Coordinates, w);
        break;
      case 5:
        status = molv2_fadd5(&active, g->Tria_Start, pass, mdf, level, mpp, cdfn, cdfr, cdfrsrc, cdfs,
                             cdfssrc, dfmax, lsrpplim, tol1, mmet, g->Number_of_Trias, g->Number_of_Nodes,
                             &ncand, g->Node_Eval_Hint, g->Tria_Neighbors, g->Tria_Connectivity, w->Tria_Flag,
                             w->Tria_Mark, g->Node_Spacing, g->Node_Bnd_Distance, g->Node_Log_Metric,
                             g->Node_Metric, g->Coordinates, w);
        break;
      default:
        status = molv2_fadd6(active, g->Tria_Start, mdf, level, mpp, mmet, cdfn, tol1, g->Number_of_Trias,
                             &ncand, g->Tria_Neighbors, g->Tria_Connectivity, w->Tria_Flag, w->Tria_Mark,
                             g->Coordinates, w);
        break;
      }
    }
    if (status > 0)
      return finish(status);
    status = 0;

    if (ncand > 0) {
      INT_ rejected = 0;
      // From here on the sign of Cand_Tria carries the verdict: a positive entry is the triangle
      // holding the candidate, 0 is a rejection. Rejected candidates keep their numbers so that
      // the parallel candidate arrays stay aligned; ncand is set to 0 only if none is left.
      status = molv2_nnchk(g->Tria_Start, level, mmet, ncand, g->Number_of_Trias, angmax, cdfn, tol1,
                           &rejected, w->Cand_Tria, g->Tria_Neighbors, g->Tria_Connectivity, w->Tria_Mark,
                           g->Node_Spacing, g->Node_Log_Metric, g->Node_Metric, g->Coordinates,
                           w->Cand_Spacing, w->Cand_Metric, w->Cand_Coordinates);
      if (status != 0)
        return finish(status);
      if (rejected == ncand)
        ncand = 0;
    }
    if (ncand > 0) {
      INT_ total = 0;
      // Both lists are what molv2_fchk walks: triangles around a node, and candidates in a
      // triangle. They are built after molv2_nnchk, which settles the triangle numbers, and before
      // molv2_fins, whose splits make them out of date.
      status = ug2_ielin(active, g->Number_of_Trias, &w->Max_Node_Tria_List, g->Number_of_Nodes, &total,
                         g->Tria_Connectivity, w->Tria_Flag, &w->Node_Tria_List, w->Node_Tria_Offset);
      if (status != 0)
        return finish(status);
      ug_iaib(ncand, g->Number_of_Trias, w->Cand_Tria, w->Cand_By_Tria, w->Tria_Cand_Offset);
      // The mode decides whether close candidates may merge: in mode 3 the check makes two rounds
      // over the candidates, in the others one.
      status = molv2_fchk(level, mode, mmet, ncand, w->Cand_By_Tria, w->Cand_Eval_Hint, cdfn, w->Cand_Tria,
                          w->Node_Tria_List, w->Cand_Group, g->Tria_Connectivity, w->Tria_Cand_Offset,
                          w->Node_Tria_Offset, molv2_Cand_Mark(w), w->Cand_Spacing, w->Cand_Log_Metric,
                          w->Cand_Metric, w->Cand_Coordinates);
      if (status != 0)
        return finish(status);
      if (mode >= 4)
        molv2_fchk_group(level, ncand, w->Cand_Tria, w->Cand_Group);
      INT_ ntria = g->Number_of_Trias, nnode = g->Number_of_Nodes;
      status = molv2_fins(g->Tria_Start, code, mdf, level, mmet, ncand, tol1, tol2, tol3, &ntria, ninsmax,
                          &nnode, g, w);
      if (status != 0)
        return finish(status);
      molv2_gvis(0, &mgvis, g->Number_of_Trias, g->Number_of_Nodes, 0, g->Tria_Connectivity,
                 g->Quad_Connectivity, g->Coordinates);
      // Without a new node the triangulation is unchanged and reconnection would have nothing new
      // to work on. The changed flags it receives were set by molv2_fins.
      if (g->Number_of_Nodes > before) {
        INT_ swaps = 0;
        rec2_plane(&mgvis, &active, g->Tria_Start, level, mrecm, mmet, g->Number_of_Trias, g->Number_of_Nodes,
                   &swaps, g->Tria_Neighbors, g->Tria_Connectivity, w->Tria_Flag, molv2_Tria_Changed_Flag(w),
                   w->Tria_Work_1, reinterpret_cast<const DFTR2_Met *>(g->Node_Metric), g->Coordinates,
                   molv2_gvis);
        // The start is used as an array index in the next pass, so a sign left by the reconnection
        // is dropped and 0 is raised to 1, the first triangle.
        active = ug_abs(active);
        if (active < 1)
          active = 1;
        molv2_gvis(0, &mgvis, g->Number_of_Trias, g->Number_of_Nodes, 0, g->Tria_Connectivity,
                   g->Quad_Connectivity, g->Coordinates);
      }
    }
    if (level == 2 && mmet != 0 && (mode == 2 || mode == 3) && dftr2_mesh_write_func_check() != 0) {
      status = dftr2_met_write_qua(mmet, g->Number_of_Trias, g->Tria_Connectivity, g->Tria_Neighbors,
                                   g->Coordinates, reinterpret_cast<const DFTR2_Met *>(g->Node_Metric),
                                   reinterpret_cast<const DFTR2_Met *>(g->Node_Log_Metric));
      if (status > 0)
        return finish(status);
      status = 0;
    }

    // Phase bookkeeping.
    const bool progress = ncand > 0 && g->Number_of_Nodes > before;
    // Cluster nodes lie inside the field, so front placement need not wait for a failed pass
    // before it uses interior fronts.
    if ((mode == 5 || mode == 6) && g->Number_of_Nodes > before)
      interior_front = 1;
    // Set when the loop must go on although this pass may have added nothing, because a different
    // phase or front rule gets its turn next.
    bool row = false;
    // The first fruitless front pass is forgiven once. As interior_front is now 1, a second one
    // finds no branch here and ends the loop. The pass count is not reset, so both count towards
    // ngen.
    if ((mode == 2 || mode == 3) && interior_front == 0 && !progress) {
      interior_front = 1;
      row = true;
    } else if (mode == 5 && !progress) {
      // A failed reduction pass closes the phase for good. Setting pass to 0 makes the next turn
      // pass 1, which flags the whole active range afresh.
      pass = 0, red_limit = 0;
      row = true;
    } else if (mode == -4 && (!progress || init_counter == init_limit)) {
      // The last allowed start-up pass ends the phase even if it made progress, so that the flags
      // are rebuilt for what follows.
      pass = 0, red_counter = 0, init_limit = 0;
      row = true;
    } else if (mode == 6) {
      // The source cluster runs once, and then the counters start over. Reduction passes run again
      // if red_limit was not closed by a failure: with nlsrpp 2 and steady progress the modes are
      // 5, 5, 6, 5, 5 and then mpp.
      pass = 0, init_counter = 0, red_counter = 0, source_cluster = 0;
      row = true;
    }
    INT_ nodes_before = before, cands = ncand;
    // Makes the loop test succeed by construction: with 500 nodes, nodes_before becomes 499 and
    // one candidate is assumed.
    if (row) {
      cands = 1;
      nodes_before = g->Number_of_Nodes - 1;
    }
    ++init_counter, ++red_counter, ++pass;
    // Since a change of phase resets pass, ngen bounds the passes since the last reset, not their
    // sum. With ngen 1 there is a single turn, even if a phase change was asked for.
    if (!(pass <= ngen && ngen > 1 && cands > 0 && g->Number_of_Nodes > nodes_before))
      break;
  }

  count_line(level, code, g);
  if (mmet != 0 && mw_met_hist != 0 && (mode == 2 || mode == 3)) {
    status = molv2_met_histo(mmet, g->Number_of_Trias, g->Number_of_Nodes, g->Tria_Connectivity,
                             g->Tria_Neighbors, g->Node_Metric, g->Node_Log_Metric, g->Coordinates);
    // A report file that cannot be written (-1) is a warning only.
    if (status > 0)
      return finish(status);
    status = 0;
  }

  const INT_ before = g->Number_of_Nodes;
  {
    INT_ ntria = g->Number_of_Trias, nnode = g->Number_of_Nodes;
    status =
        molv2_qdse(&active, g->Tria_Start, code, mdse, level, mmet, cdfn_se, tol3, &ntria,
                   &w->Max_Node_Tria_List, &nnode, g->Number_of_Bnd_Nodes, g->Node_Eval_Hint,
                   g->Tria_Neighbors, &w->Node_Tria_List, g->Tria_Connectivity, w->Node_Tria_Offset,
                   molv2_Tria_Map(w), molv2_Node_Map(w), w->Tria_Flag, molv2_Tria_Changed_Flag(w),
                   g->Node_Spacing, g->Node_Log_Metric, g->Node_Metric, g->Coordinates, g->Node_Bnd_Distance);
    // Copied back before the status test for the same reason as after the source step.
    g->Number_of_Trias = ntria, g->Number_of_Nodes = nnode;
    if (status != 0)
      return finish(status);
  }
  molv2_gvis(0, &mgvis, g->Number_of_Trias, g->Number_of_Nodes, 0, g->Tria_Connectivity, g->Quad_Connectivity,
             g->Coordinates);
  // This last step can remove nodes. A lower count is the sign that it did, and the holes it
  // closed then get a reconnection of their own.
  if (g->Number_of_Nodes < before) {
    INT_ swaps = 0;
    rec2_plane(&mgvis, &active, g->Tria_Start, level, mrecm, mmet, g->Number_of_Trias, g->Number_of_Nodes,
               &swaps, g->Tria_Neighbors, g->Tria_Connectivity, w->Tria_Flag, molv2_Tria_Changed_Flag(w),
               w->Tria_Work_1, reinterpret_cast<const DFTR2_Met *>(g->Node_Metric), g->Coordinates,
               molv2_gvis);
    molv2_gvis(0, &mgvis, g->Number_of_Trias, g->Number_of_Nodes, 0, g->Tria_Connectivity,
               g->Quad_Connectivity, g->Coordinates);
  }
  return finish(0);
}
