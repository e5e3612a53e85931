// Source nodes: the evaluator, the source check, transparent faces into
// sources, length-scale-ratio sources and the transfers to the grid's nodes.
#include "molv3_src.h"

#include "molv3.h"

int molv3_src_eval_inl(INT_, INT_, INT_, INT_, INT_, INT_, double *, DFTR3_Met *, double, double, double,
                       double, double, double, INT_, INT_, double *)
{
  return molv3_not_built("molv3_src_eval_inl");
}

int molv3_src_eval(double *, double *, double *, double *, double *, double, double, double)
{
  return molv3_not_built("molv3_src_eval");
}

int molv3_src_eval_free()
{
  return 0;
}

void molv3_src_eval_get_data(double **Source_Coordinates, DFTR3_Met **Source_Metric, double **Unused1,
                             double **Unused2, double **Source_Spacing, OTB_Struct **otb)
{
  *Source_Coordinates = nullptr;
  *Source_Metric = nullptr;
  *Unused1 = nullptr;
  *Unused2 = nullptr;
  *Source_Spacing = nullptr;
  *otb = nullptr;
}

int molv3_otb_eval(INT_, double *, double *, double, double, double, double, double, const double *,
                   const DFTR3_Met *, const double *, OTB_Struct *)
{
  return molv3_not_built("molv3_otb_eval");
}

int molv3_srcchk(INT_, INT_, INT_, INT_, INT_ *, INT_ *, double *, double *, double, double, double *,
                 double *, double *)
{
  return molv3_not_built("molv3_srcchk");
}

int molv3_tbf2src1(INT_, INT_, INT_, INT_, INT_ *, INT_ *, INT_ *, INT_ *, INT_ *, INT_ *, INT_ *, INT_ *,
                   INT_ *, double *, double *, double *, double *, double *, double **, double **, double **)
{
  return molv3_not_built("molv3_tbf2src1");
}

void molv3_tbf2src2(INT_, INT_, INT_, INT_, INT_ *, INT_ *, INT_, const INT_ *, const INT_ *, const double *,
                    const double *, double *, double *)
{
}

int molv3_lsrgen(INT_, INT_, INT_ *nnew, INT_, INT_, const INT_ *, INT_ *, INT_ *, double, double, double,
                 double, const INT_ *, const INT_ *, const double *, const double *, MOLV3_Work_Struct *)
{
  *nnew = 0;
  return molv3_not_built("molv3_lsrgen");
}

void molv3_dfsrc(INT_, const INT_ *, double *, const double *) {}

void molv3_trsrc(INT_, INT_, INT_, const INT_ *, const double *, double *, const double *) {}

int molv3_trsrcb(INT_, INT_, INT_, INT_ *, INT_ *, INT_ *, INT_ *, INT_ *, double *, double *, double **,
                 double **, double **, UG_Param_Struct *)
{
  return molv3_not_built("molv3_trsrcb");
}

int molv3_dftr3_eval_n(INT_, INT_, INT_, INT_ *, const INT_ *, const INT_ *, INT_ *, const INT_ *,
                       const double *, double *, double *, double *)
{
  return molv3_not_built("molv3_dftr3_eval_n");
}
