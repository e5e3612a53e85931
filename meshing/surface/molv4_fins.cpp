// Direct insertion of the surviving candidates of a generation pass into
// the surface triangulation, in uv, by the planar point insertion; up to
// three sweeps, the last one relaxed, a further sweep only while the
// previous one deferred candidates worth another try.

#include "molv2_kernel.h"
#include "molv4.h"
#include "molv4_gg.h"

#include <algorithm>

int molv4_fins(INT_ Metric_Flag, INT_ Message_Flag, INT_ Number_of_Candidates, INT_ ninsmax,
               INT_ Message_Code, MOLV4_Grid_Struct *Grid, double Search_Tolerance,
               double Initial_Search_Tolerance, double Overall_Tolerance, MOLV4_Work_Struct *Work)
{
  MOLV4_Grid_Struct *g = Grid;
  MOLV4_Work_Struct *w = Work;
  INT_ accepted = 0;
  for (INT_ k = 1; k <= Number_of_Candidates; ++k)
    accepted += w->W4[k] > 0;
  const INT_ nnode0 = g->Number_of_Nodes;
  for (INT_ t = g->First_Tria; t <= g->Number_of_Trias; ++t)
    w->W18[t] = 0;
  // Walk marks of the planar insertion, stamped per walk: within a
  // generation loop the stamps go on from the loop's last one (every mark
  // is below it), else the marks are cleared here.
  INT_ counter = 0;
  if (w->W19_Stamp > 0) {
    counter = w->W19_Stamp;
  } else {
    for (INT_ t = 0; t <= g->Max_Number_of_Trias && t < w->List_Size; ++t)
      w->W19[t] = 0;
  }
  bool again = true;
  for (int sweep = 1; sweep <= 3 && again; ++sweep) {
    INT_ deferred = 0;
    for (INT_ k = 1; k <= Number_of_Candidates; ++k) {
      if (w->W4[k] <= 0)
        continue;
      if (g->Number_of_Trias + 2 > g->Max_Number_of_Trias ||
          g->Number_of_Nodes + 1 > g->Max_Number_of_Nodes) {
        const INT_ old_faces = g->Max_Number_of_Trias;
        if (int status = molv4_realloc_gg(Message_Flag, g->Number_of_Trias + 2, g->Number_of_Nodes + 1, 0, g);
            status)
          return status;
        if (int status =
                molv4_realloc_work(Message_Flag, 0, g->Max_Number_of_Trias, g->Max_Number_of_Nodes, w);
            status)
          return status;
        for (INT_ t = old_faces + 1; t <= g->Max_Number_of_Trias && t < w->List_Size; ++t)
          w->W19[t] = 0;
      }
      const INT_ node = g->Number_of_Nodes + 1;
      INT_ tria = w->W4[k], second = 0;
      const double *uv = w->W32 + 2 * k;
      const INT_ result = molv2_ins(&tria, g->First_Tria, node, &counter, &second, sweep == 3 ? 1 : 0,
                                    Search_Tolerance, Initial_Search_Tolerance, Overall_Tolerance, uv[0],
                                    uv[1], g->Number_of_Trias, g->Max_Number_of_Trias, ninsmax, &deferred,
                                    g->Tria_Neighbors, g->Tria_Connectivity, nullptr, w->W19, g->Node_UV);
      if (result != MOLV2_INS_SPLIT3 && result != MOLV2_INS_SPLIT4)
        continue;
      for (INT_ t : {tria, second, g->Number_of_Trias + 1, g->Number_of_Trias + 2})
        if (t > 0) {
          w->W14[t] = 1;
          w->W18[t] = 1;
        }
      g->Number_of_Trias += 2;
      w->W21[node] = w->W2[k];
      if (w->W22 && w->W3)
        w->W22[node] = w->W3[k];
      g->Node_Spacing[node] = w->W29[k];
      g->Node_UV[2 * node] = uv[0];
      g->Node_UV[2 * node + 1] = uv[1];
      std::copy(w->W33 + 3 * k, w->W33 + 3 * k + 3, g->Node_XYZ + 3 * node);
      if (Metric_Flag && g->Node_Metric1 && g->Node_Metric2 && w->W30 && w->W31) {
        std::copy(w->W30 + 6 * k, w->W30 + 6 * k + 6, g->Node_Metric1 + 6 * node);
        std::copy(w->W31 + 6 * k, w->W31 + 6 * k + 6, g->Node_Metric2 + 6 * node);
      }
      w->W4[k] = 0;
      g->Number_of_Nodes = node;
    }
    again = deferred > 0;
  }
  if (w->W19_Stamp > 0)
    w->W19_Stamp = std::max<INT_>(counter, 1);
  const INT_ inserted = g->Number_of_Nodes - nnode0;
  if (Message_Flag == 2) {
    ug_message(ug_sprintf("Direct Insertion   : Inserted Nodes    =%10i", inserted));
    ug_message(ug_sprintf("Direct Insertion   : Rejected Nodes    =%10i", accepted - inserted));
    ug_message(ug_sprintf("Direct Insertion   : Nodes, Faces      =%10i%10i", g->Number_of_Nodes,
                          g->Number_of_Trias));
  } else if (Message_Flag == 1) {
    molv4_message(Message_Code, g->Number_of_Trias, g->Number_of_Nodes);
  }
  return 0;
}
