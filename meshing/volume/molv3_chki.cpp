// Small companions of the input check: reconnection flags from the surface-ID
// lists, spacing at boundary-layer faces, the store of the arrays a run keeps
// for its caller, and the copy of the boundary surface kept while pyramids
// are in the grid.
#include "molv3.h"

#include <algorithm>

namespace
{

// The arrays kept after a run (element neighbours, node spacing, node
// metric), process-wide: set by the pipeline at the end of a successful run,
// freed by the next failed one or by the caller that took them.
struct Molv3SavedArrays {
  INT_ *ieliel = nullptr;
  double *df = nullptr;
  double *met = nullptr;
};
Molv3SavedArrays g_molv3_saved;

// Boundary-condition codes of faces that grow boundary layers.
bool molv3_bl_code(INT_ code)
{
  switch (code) {
  case -1:
  case -5:
  case -6:
  case -100:
  case -105:
  case -106:
  case -205:
  case -206:
  case -305:
  case -306:
    return true;
  default:
    return false;
  }
}

} // namespace

INT_ molv3_reset_irfibf(INT_ nbface, const INT_ *idibf, INT_ *irfibf, UG_Param_Struct *param)
{
  INT_ n = 0, *ids = nullptr;
  const INT_ found = ug_get_int_param_vector("Rec_IDs", &n, &ids, param);
  if (found != 1 || n <= 0 || !ids)
    return found;
  for (INT_ j = 1; j <= nbface; ++j)
    irfibf[j] = std::find(ids, ids + n, idibf[j]) != ids + n ? 0 : 7;
  return found;
}

INT_ molv3_reset_ibcibf(INT_ nbface, const INT_ *idibf, INT_ *irfibf, UG_Param_Struct *param)
{
  INT_ n = 0, m = 0, *ids = nullptr, *flags = nullptr;
  const INT_ found = ug_get_int_param_vector("BC_IDs", &n, &ids, param);
  if (found != 1 || n <= 0 || !ids)
    return found;
  const INT_ found_flags = ug_get_int_param_vector("Rec_Flag", &m, &flags, param);
  if (found_flags != 1 || m != n || !flags)
    return found_flags;
  for (INT_ k = 0; k < n; ++k)
    for (INT_ j = 1; j <= nbface; ++j)
      if (idibf[j] == ids[k])
        irfibf[j] = flags[k];
  return found;
}

void molv3_set_dfb(INT_ mbl, INT_ mdfb, INT_ nbface, INT_ nnode, const INT_ *ibcibf, const INT_ *inibf,
                   double *df, const double *del)
{
  if (mbl == 0 || mdfb == 0)
    return;
  // A negative spacing marks a node of a layer-generating face.
  for (INT_ j = 1; j <= nbface; ++j)
    if (molv3_bl_code(ibcibf[j]))
      for (INT_ k = 0; k < 3; ++k) {
        double &d = df[inibf[3 * j + k]];
        d = -std::abs(d);
      }
  for (INT_ i = 1; i <= nnode; ++i)
    if (df[i] < 0.0) {
      df[i] = -df[i];
      if (del && del[i] > 0.0)
        df[i] = std::min(df[i], del[i]);
    }
}

void molv3_save_ieliel_set(INT_ save_ieliel, INT_ save_df, INT_ save_met, INT_ *ieliel, double *df,
                           double *met)
{
  // A newer array replaces (and frees) the one kept before.
  if (save_ieliel != 0 && ieliel != g_molv3_saved.ieliel) {
    ug_free(g_molv3_saved.ieliel);
    g_molv3_saved.ieliel = ieliel;
  }
  if (save_df != 0 && df != g_molv3_saved.df) {
    ug_free(g_molv3_saved.df);
    g_molv3_saved.df = df;
  }
  if (save_met != 0 && met != g_molv3_saved.met) {
    ug_free(g_molv3_saved.met);
    g_molv3_saved.met = met;
  }
}

void molv3_save_ieliel_get(INT_ **ieliel, double **df, double **met)
{
  *ieliel = g_molv3_saved.ieliel;
  *df = g_molv3_saved.df;
  *met = g_molv3_saved.met;
}

void molv3_save_ieliel_inl()
{
  g_molv3_saved = Molv3SavedArrays{};
}

void molv3_save_ieliel_free()
{
  ug_free(g_molv3_saved.ieliel);
  ug_free(g_molv3_saved.df);
  ug_free(g_molv3_saved.met);
  g_molv3_saved = Molv3SavedArrays{};
}

int molv3_save_bsurf(INT_ nbface, INT_ nnode, INT_ nquad, const INT_ *inibf, const INT_ *iniq,
                     INT_ **inibf_copy, INT_ **iniq_copy, const double *x, double **x_copy)
{
  INT_ error = 0;
  INT_ *t = ug_alloc_array<INT_>(&error, ug_entries(std::int64_t{nbface} + 1, 3));
  INT_ *q = ug_alloc_array<INT_>(&error, ug_entries(std::int64_t{nquad} + 1, 4));
  double *c = ug_alloc_array<double>(&error, ug_entries(std::int64_t{nnode} + 1, 3));
  if (error != 0) {
    ug_free(t);
    ug_free(q);
    ug_free(c);
    return ug_error(100120, "unable to allocate required memory");
  }
  if (nbface > 0)
    std::copy(inibf + 3, inibf + 3 * (nbface + 1), t + 3);
  if (nquad > 0)
    std::copy(iniq + 4, iniq + 4 * (nquad + 1), q + 4);
  if (nnode > 0)
    std::copy(x + 3, x + 3 * (nnode + 1), c + 3);
  *inibf_copy = t;
  *iniq_copy = q;
  *x_copy = c;
  return 0;
}

int molv3_chki(INT_, INT_, INT_ *, INT_ **, double *, double *, MOLV3_GG_Struct *, MOLV3_Work_Struct **,
               UG_Param_Struct *)
{
  return molv3_not_built("molv3_chki");
}

int molv3_trblbl(INT_, INT_, INT_, INT_, INT_ *, INT_ *, INT_ *, INT_ *, double *, double *, double **,
                 double *, double **, UG_Param_Struct *)
{
  return molv3_not_built("molv3_trblbl");
}
