// Pair checks of the candidates of one field pass: every pair of surviving
// candidates that lie in one triangle or in triangles sharing a corner is
// tested once, and one of each pair that is too close goes. In
// advancing-point placement the candidates that advanced from one node are
// first merged at their midpoint.
//
// Rejections made while candidate i is scanned are tentative (Cand_Tria
// negative): they become final when i's scan ends with i kept and are undone
// when i itself is rejected, so a candidate that loses cannot take others
// with it. Cand_Mark remembers the last scanner that reached a candidate, so
// that a pair seen through several corners is tested once, without clearing
// any list per candidate.
#include "dftr2.h"
#include "dftr2_qual.h"
#include "molv2_internal.h"

#include <algorithm>
#include <cmath>

namespace
{

void counts(INT_ Message_Flag, const char *label, INT_ n, const INT_ *Cand_Tria)
{
  if (Message_Flag != 2)
    return;
  INT_ accepted = 0;
  for (INT_ i = 1; i <= n; ++i)
    accepted += Cand_Tria[i] > 0 ? 1 : 0;
  ug_message(ug_sprintf("%s: Accepted Nodes    =%10i", label, static_cast<int>(accepted)));
  ug_message(ug_sprintf("%s: Rejected Nodes    =%10i", label, static_cast<int>(n > 0 ? n - accepted : 0)));
}

} // namespace

int molv2_fchki(INT_ i, INT_ gi_in, INT_ pass, INT_ j, INT_ tj, INT_ Mode, double cdfn, INT_ mmet,
                INT_ Number_of_Passes, INT_ *Rejected, INT_ *Highest, double *si, double *xi, double *yi,
                INT_ *gi, INT_ *Cand_Tria, INT_ *Cand_Group, INT_ *Cand_Eval_Hint, double *Cand_Spacing,
                double *Cand_Log_Metric, double *Cand_Metric, double *Cand_Coordinates)
{
  (void)gi_in;
  const INT_ gj = Mode == 3 ? Cand_Group[j] : 1;
  const double dx = *xi - Cand_Coordinates[2 * j], dy = *yi - Cand_Coordinates[2 * j + 1];
  const double sj = Cand_Spacing[j];
  DFTR2_Met M = {0, 0, 0}, LM = {0, 0, 0};
  bool close;
  if (mmet > 0) {
    if (const int st = dftr2_tr_get_eval_mean(
            i, j, 0, 0, mmet, reinterpret_cast<const DFTR2_Met *>(Cand_Metric), 0.5, 0.5, 0.0, 0.0,
            reinterpret_cast<const DFTR2_Met *>(Cand_Log_Metric), M, LM, nullptr);
        st != 0)
      return st;
    double q1 = 0.0, q2 = 0.0, q = 0.0;
    dftr2_met_crd_lensqr_rie(Cand_Metric + 3 * i, Cand_Metric + 3 * j, &q1, &q2, &q, dx, dy);
    close = q < cdfn * cdfn;
  } else {
    const double s = std::max(*si, sj);
    close = dx * dx + dy * dy < cdfn * cdfn * s * s;
  }
  if (!close)
    return 0;
  if (pass == 1 && *gi > 0 && gj == *gi) {
    // Two candidates advanced from one node: one candidate at their midpoint.
    double sn = 0.5 * (*si + sj);
    const double mx = 0.5 * (*xi + Cand_Coordinates[2 * j]), my = 0.5 * (*yi + Cand_Coordinates[2 * j + 1]);
    INT_ hint = Cand_Eval_Hint ? Cand_Eval_Hint[i] : 0;
    if (mmet > 0) {
      // A merge whose midpoint cannot be evaluated does not happen: the
      // pair is then resolved by the ordinary rule below.
      const int st = dftr2_eval(&hint, &sn, M, LM, mx, my);
      if (st > 0)
        return st;
      if (st < 0)
        goto ordinary;
      std::copy(M, M + 3, Cand_Metric + 3 * i);
      std::copy(LM, LM + 3, Cand_Log_Metric + 3 * i);
      sn = std::pow(std::max(M[0] * M[2] - M[1] * M[1], 1e-300), -0.25);
    }
    Cand_Tria[j] = 0;
    *gi = -*gi;
    Cand_Group[i] = *gi;
    *si = sn;
    *xi = mx, *yi = my;
    if (Cand_Eval_Hint)
      Cand_Eval_Hint[i] = mmet > 0 ? hint : 0;
    Cand_Spacing[i] = sn;
    Cand_Coordinates[2 * i] = mx, Cand_Coordinates[2 * i + 1] = my;
    return 0;
  }
  if (pass < Number_of_Passes)
    return 0;
ordinary : {
  const INT_ g = *gi;
  const bool i_stays = (*si >= sj && (g < 0 || gj >= 0)) || (*si < sj && g < 0);
  if (i_stays) {
    *Highest = std::max(*Highest, j);
    Cand_Tria[j] = -tj;
  } else {
    *Rejected = 1;
    Cand_Tria[i] = 0;
    for (INT_ k = i + 1; k <= *Highest; ++k)
      Cand_Tria[k] = ug_abs(Cand_Tria[k]);
  }
}
  return 0;
}

int molv2_fchk(INT_ Message_Flag, INT_ Mode, INT_ mmet, INT_ Number_of_Cands, const INT_ *Cand_By_Tria,
               INT_ *Cand_Eval_Hint, double cdfn, INT_ *Cand_Tria, const INT_ *Node_Tria_List,
               INT_ *Cand_Group, const INT_ *Tria_Connectivity, const INT_ *Tria_Cand_Offset,
               const INT_ *Node_Tria_Offset, INT_ *Cand_Mark, double *Cand_Spacing, double *Cand_Log_Metric,
               double *Cand_Metric, double *Cand_Coordinates)
{
  const INT_ n = Number_of_Cands;
  if (n < 1) {
    counts(Message_Flag, "Checking Candidates", 0, Cand_Tria);
    return 0;
  }
  std::fill(Cand_Mark + 1, Cand_Mark + n + 1, 0);
  const INT_ passes = Mode == 3 ? 2 : 1;
  for (INT_ pass = 1; pass <= passes; ++pass) {
    for (INT_ i = 1; i <= n; ++i) {
      const INT_ e = Cand_Tria[i];
      if (e <= 0)
        continue;
      INT_ gi = Mode == 3 ? Cand_Group[i] : 0;
      Cand_Mark[i] = i;
      INT_ highest = i, rejected = 0;
      double si = Cand_Spacing[i], xi = Cand_Coordinates[2 * i], yi = Cand_Coordinates[2 * i + 1];
      auto test = [&](INT_ j) -> int {
        if (j <= i || Cand_Mark[j] == i)
          return 0;
        Cand_Mark[j] = i;
        if (Cand_Tria[j] <= 0)
          return 0;
        return molv2_fchki(i, gi, pass, j, Cand_Tria[j], Mode, cdfn, mmet, passes, &rejected, &highest, &si,
                           &xi, &yi, &gi, Cand_Tria, Cand_Group, Cand_Eval_Hint, Cand_Spacing,
                           Cand_Log_Metric, Cand_Metric, Cand_Coordinates);
      };
      for (INT_ p = Tria_Cand_Offset[e] + 1; p < Tria_Cand_Offset[e + 1] && !rejected; ++p)
        if (const int st = test(Cand_By_Tria[p]); st != 0)
          return st;
      const INT_ *c = Tria_Connectivity + 3 * e;
      for (int k = 0; k < 3 && !rejected; ++k) {
        const INT_ v = c[k];
        for (INT_ q = Node_Tria_Offset[v]; q < Node_Tria_Offset[v + 1] && !rejected; ++q) {
          const INT_ f = Node_Tria_List[q];
          for (INT_ p = Tria_Cand_Offset[f]; p < Tria_Cand_Offset[f + 1] && !rejected; ++p)
            if (const int st = test(Cand_By_Tria[p]); st != 0)
              return st;
        }
      }
      if (!rejected)
        for (INT_ k = i + 1; k <= highest; ++k)
          if (Cand_Tria[k] < 0)
            Cand_Tria[k] = 0;
    }
  }
  if (Mode == 3)
    for (INT_ i = 1; i <= n; ++i)
      Cand_Group[i] = ug_abs(Cand_Group[i]);
  counts(Message_Flag, "Checking Candidates", n, Cand_Tria);
  return 0;
}

void molv2_fchk_group(INT_ Message_Flag, INT_ Number_of_Cands, const INT_ *Cand_Tria, const INT_ *Cand_Group)
{
  (void)Cand_Group;
  counts(Message_Flag, "Checking Clusters  ", Number_of_Cands, Cand_Tria);
}
