// Quality improvement of a mesh generated on the surface: passes of quad
// forming (with the quad-angle limits tightening from pass to pass),
// smoothing on the approximate surface and diagonal swaps, then
// isolated-edge refinement, a last quad forming, the uv check and the
// removal of the paired trias from the tria list.

#include "molv2_kernel.h"
#include "molv4.h"
#include "molv4_gg.h"
#include "ug2.h"
#include "ug_param.h"

#include <cmath>
#include <utility>

int molv4_qual(INT_ Message_Flag, const MOLV4_Apx_Struct *Apx, MOLV4_Grid_Struct *Grid,
               MOLV4_Work_Struct *Work, UG_Param_Struct *param)
{
  INT_ mmet = 0, mquad = 0, mrecm = 2, nquadc = 4, nqual = 1, nsmth = 3;
  double angdd = 150, angquad1 = 120, angquad2 = 140, angquad3 = 140, angquad1i = 130, angquad2i = 170,
         angrbfmxd4 = 110, csmin = 0.5, csmth = 0.5, ctol = 0.94, dwrec = 0.1, vsmthb = 0.5;
  ug_get_int_param("nqual", &nqual, param);
  if (nqual == 0)
    return 0;
  for (auto [name, value] : {std::pair{"mmet", &mmet},
                             {"mquad", &mquad},
                             {"mrecm", &mrecm},
                             {"nquadc", &nquadc},
                             {"nsmth", &nsmth}})
    ug_get_int_param(name, value, param);
  for (auto [name, value] : {std::pair{"angdd", &angdd},
                             {"angquad1", &angquad1},
                             {"angquad2", &angquad2},
                             {"angquad3", &angquad3},
                             {"angquad1i", &angquad1i},
                             {"angquad2i", &angquad2i},
                             {"angrbfmxd4", &angrbfmxd4},
                             {"csmin", &csmin},
                             {"csmth", &csmth},
                             {"ctol", &ctol},
                             {"dwrec", &dwrec},
                             {"vsmthb", &vsmthb}})
    ug_get_double_param(name, value, param);
  double eps = 0.0;
  ug_round_off_error(&eps);
  const double tol_search = std::pow(eps, csmin), tol = std::pow(eps, ctol);
  MOLV4_Grid_Struct *g = Grid;
  MOLV4_Work_Struct *w = Work;
  if (Message_Flag == 1)
    molv4_message(4, g->Number_of_Trias, g->Number_of_Nodes);
  else if (Message_Flag == 2)
    ug_message(ug_sprintf("Quality            : Nodes, Faces      =%10i%10i", g->Number_of_Nodes,
                          g->Number_of_Trias));

  // Quad-angle schedule: pass i's aligned and non-aligned limits.
  const bool schedule = mquad == 1 && nquadc > 1;
  const INT_ npass = schedule ? nquadc + (angquad2 < angquad3 ? 1 : 0) : 1;
  auto limits = [&](INT_ i) -> std::pair<double, double> {
    if (!schedule)
      return {angquad1, angquad2};
    if (i > nquadc)
      return {angquad1, angquad3};
    const double f = double(i - 1) / double(nquadc - 1);
    return {angquad1i + f * (angquad1 - angquad1i), angquad2i + f * (angquad2 - angquad2i)};
  };
  if (mmet)
    nsmth = 0;
  const double turn_reach = molv4_turn_reach(param);
  if (mquad) {
    if (int status = molv4_realloc_gg(Message_Flag, 0, 0, g->Number_of_Trias, g); status)
      return status;
    if (int status = molv4_realloc_work(Message_Flag, 0, g->Max_Number_of_Trias, g->Max_Number_of_Nodes, w);
        status)
      return status;
  }
  auto maps = [&] {
    molv4_ibfibe(g->Number_of_Bnd_Edges, g->Number_of_Nodes, g->Number_of_Trias, g->Bnd_Edge_Connectivity,
                 w->W7, w->W20, w->W8, g->Tria_Neighbors, g->Tria_Connectivity);
  };
  for (INT_ pass = 1; pass <= npass; ++pass) {
    maps();
    const auto [aligned, nonaligned] = limits(pass);
    molv4_quad(pass == npass ? 1 : 0, Message_Flag, mquad, 4, g, w, aligned, nonaligned, Apx, turn_reach);
    for (INT_ q = 1; q <= nqual; ++q) {
      molv2_vsmth(1, g->Number_of_Bnd_Nodes + 1, 4, Message_Flag, g->Number_of_Trias, g->Number_of_Nodes,
                  csmth, vsmthb, g->Number_of_Bnd_Nodes, nsmth, g->Tria_Connectivity, w->W36);
      INT_ failed = 0;
      if (int status =
              molv4_smth(4, Message_Flag, nsmth, &failed, 2, Apx, csmth, tol_search, tol, g, w, turn_reach);
          status)
        return status;
      if (failed >= 2)
        csmth *= 0.5; // for the rest of this call
      for (INT_ t = 1; t <= g->Number_of_Trias; ++t)
        w->W14[t] = mquad && w->W10 && w->W10[t] > 0 ? 0 : 1;
      molv4_rec(1, Message_Flag, 1, 1, 1, mrecm, angdd, angrbfmxd4, dwrec, tol, g->Number_of_Trias, 1, 0, 0,
                0, g->Tria_Neighbors, g->Tria_Connectivity, w->W14, w->W17, g->Node_UV, g->Node_XYZ,
                g->Node_Spacing, nullptr, nullptr, Apx, turn_reach);
    }
  }
  if (int status = molv4_iso(Message_Flag, Apx, g, w, param); status)
    return status;
  maps();
  molv4_quad(1, Message_Flag, mquad, 4, g, w, angquad1, angquad2, Apx, turn_reach);
  if (int status = ug2_chk(Message_Flag, 1, g->Number_of_Trias, g->Number_of_Nodes, g->Tria_Neighbors,
                           g->Tria_Connectivity, tol, g->Node_UV);
      status)
    return status;
  if (mquad) {
    maps();
    return molv4_quadm(mquad, g, w);
  }
  return 0;
}
