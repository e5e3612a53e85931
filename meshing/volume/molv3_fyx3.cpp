// The interior-core hook slots and their forwarders.
#include "molv3_fyx3.h"

namespace
{

// The four slots, process-wide for the life of the process: filled by the
// volume plug-in (or a test) before a run, never cleared by the mesher.
struct Molv3Fyx3Slots {
  // Null marks an empty slot. The forwarders and molv3_fyx3_check test each pointer for it, so a
  // new slot needs the same null default to count as unregistered.
  MOLV3_FYX3_Mesh_Generator mesh_generator = nullptr;
  MOLV3_FYX3_Extract_Surf extract_surf = nullptr;
  MOLV3_FYX3_Glue glue = nullptr;
  MOLV3_FYX3_Initialize_Param initialize_param = nullptr;
};
// The initializers are all constants, so this object is ready before dynamic initialization
// starts. A plug-in that registers from a static constructor therefore keeps its entry. No lock
// guards the slots, so registration must be finished before another thread forwards through them.
Molv3Fyx3Slots g_molv3_fyx3;

// Shared exit of the three forwarders that cannot do without their slot, so that they report the
// same code and text. It hands back the result of ug_error, which the forwarder returns unchanged.
int molv3_fyx3_missing()
{
  return ug_error(MOLV3_FYX3_NOT_REGISTERED,
                  "interior core requested but no interior-core mesher is registered");
}

} // namespace

// Each register function stores one pointer and neither calls it nor looks at the other slots. The
// four may therefore run in any order, and a set can be left partly filled, which molv3_fyx3_check
// detects.
void molv3_fyx3_register_mesh_generator(MOLV3_FYX3_Mesh_Generator function)
{
  g_molv3_fyx3.mesh_generator = function;
}
void molv3_fyx3_register_extract_surf(MOLV3_FYX3_Extract_Surf function)
{
  g_molv3_fyx3.extract_surf = function;
}
void molv3_fyx3_register_glue(MOLV3_FYX3_Glue function)
{
  g_molv3_fyx3.glue = function;
}
void molv3_fyx3_register_initialize_param(MOLV3_FYX3_Initialize_Param function)
{
  g_molv3_fyx3.initialize_param = function;
}

// Lets a caller find out up front whether a whole core run is possible. It calls none of the hooks
// and reports nothing, so it can be asked at any time.
INT_ molv3_fyx3_check()
{
  const Molv3Fyx3Slots &s = g_molv3_fyx3;
  // The conditional applies to the whole && chain. With three slots filled and glue empty, the
  // chain is false and the answer is 0.
  return s.mesh_generator && s.extract_surf && s.glue && s.initialize_param ? 1 : 0;
}

int molv3_fyx3_mesh_generator(INT_ mmsg, INT_ *nbface, INT_ *ngroup, INT_ *nnode, INT_ *nquad,
                              INT_ *nelem_srch, INT_ *nelem_srch_dom, INT_ *nbface_core, INT_ *nhex,
                              INT_ *nnode_core, INT_ *nquad_core, INT_ **ibcibf, INT_ **idibf, INT_ **iwrkbf,
                              INT_ **igrpbf, INT_ **inibf, INT_ **iniq, INT_ **iqibf, INT_ **irfibf,
                              INT_ **ieliel_srch, INT_ **iniel_srch, INT_ **idq, INT_ **idt, INT_ **iqt,
                              INT_ **inibfc, INT_ **inielc8, INT_ **iniqc, double **rnode, double **x,
                              double **x_srch, double **xc, UG_Param_Struct *param)
{
  // Calling through a null function pointer is undefined behaviour, so the test comes before the
  // call. Returning here leaves the caller's counts and array pointers as they were.
  if (!g_molv3_fyx3.mesh_generator)
    return molv3_fyx3_missing();
  // Arguments go by position, and long runs of neighbours share the type INT_ * or INT_ **. Two
  // swapped names would still compile, so check any change against the slot's type in the header.
  return g_molv3_fyx3.mesh_generator(mmsg, nbface, ngroup, nnode, nquad, nelem_srch, nelem_srch_dom,
                                     nbface_core, nhex, nnode_core, nquad_core, ibcibf, idibf, iwrkbf, igrpbf,
                                     inibf, iniq, iqibf, irfibf, ieliel_srch, iniel_srch, idq, idt, iqt,
                                     inibfc, inielc8, iniqc, rnode, x, x_srch, xc, param);
}

int molv3_fyx3_extract_surf(INT_ igrp, INT_ nbface, INT_ nnode, INT_ nquad, INT_ nsplit, INT_ *nbface_g,
                            INT_ *nnode_g, INT_ *nquad_g, INT_ *nsplit_g, INT_ *iaibf1, INT_ *iaibf2,
                            INT_ *igrpbf, INT_ *inibf, INT_ *iniq, INT_ *isplit, INT_ *iaibf3, INT_ *iaibf4,
                            INT_ *iqsplit, INT_ **iaibf1_g, INT_ **iaibf2_g, INT_ **inibf_g, INT_ **iniq_g,
                            INT_ **isplit_g, INT_ **iaibf3_g, INT_ **iaibf4_g, INT_ **iqsplit_g,
                            double *rnode1, double *rnode2, double *x, double **rnode1_g, double **rnode2_g,
                            double **x_g)
{
  // Only this operation's own slot is tested. A filled generator slot says nothing about this one.
  if (!g_molv3_fyx3.extract_surf)
    return molv3_fyx3_missing();
  return g_molv3_fyx3.extract_surf(igrp, nbface, nnode, nquad, nsplit, nbface_g, nnode_g, nquad_g, nsplit_g,
                                   iaibf1, iaibf2, igrpbf, inibf, iniq, isplit, iaibf3, iaibf4, iqsplit,
                                   iaibf1_g, iaibf2_g, inibf_g, iniq_g, isplit_g, iaibf3_g, iaibf4_g,
                                   iqsplit_g, rnode1, rnode2, x, rnode1_g, rnode2_g, x_g);
}

int molv3_fyx3_glue(INT_ free_flag, INT_ match_mode, INT_ mmsg, INT_ split_mode, INT_ *nbface_a,
                    INT_ *nnode_a, INT_ *nnodeb, INT_ *nquad_a, double bdfmchk, double tol, INT_ *nelem_a,
                    INT_ *nelemc5_a, INT_ *nelemc6_a, INT_ *nelemc8_a, INT_ nmnrealloc, INT_ *nsplit_a,
                    INT_ *msplit_a, INT_ *nbface_b, INT_ *nnode_b, INT_ *nquad_b, INT_ *nelem_b,
                    INT_ *nelemc5_b, INT_ *nelemc6_b, INT_ *nelemc8_b, INT_ *nsplit_b, INT_ nnpbchk,
                    INT_ **iaibf1_a, INT_ **iaibf2_a, INT_ **iaibf3_a, INT_ **iaibf4_a, INT_ **inibf_a,
                    INT_ **iniq_a, INT_ **iniel_a, INT_ **inielc5_a, INT_ **inielc6_a, INT_ **inielc8_a,
                    INT_ **iqhex_a, INT_ **iqface_a, INT_ **iqsplit_a, INT_ **ishex_a, INT_ **isface_a,
                    INT_ **isplit_a, INT_ **iaibf1_b, INT_ **iaibf2_b, INT_ **iaibf3_b, INT_ **iaibf4_b,
                    INT_ **inibf_b, INT_ **iniq_b, INT_ **iniel_b, INT_ **inielc5_b, INT_ **inielc6_b,
                    INT_ **inielc8_b, INT_ **iqhex_b, INT_ **iqface_b, INT_ **iqsplit_b, INT_ **ishex_b,
                    INT_ **isface_b, INT_ **isplit_b, double **rnode1_a, double **rnode2_a, double **x_a,
                    double **rnode1_b, double **rnode2_b, double **x_b)
{
  if (!g_molv3_fyx3.glue)
    return molv3_fyx3_missing();
  // The hook's return value passes through untouched, so a nonzero code from the plug-in reaches
  // the caller without a message from here.
  return g_molv3_fyx3.glue(free_flag, match_mode, mmsg, split_mode, nbface_a, nnode_a, nnodeb, nquad_a,
                           bdfmchk, tol, nelem_a, nelemc5_a, nelemc6_a, nelemc8_a, nmnrealloc, nsplit_a,
                           msplit_a, nbface_b, nnode_b, nquad_b, nelem_b, nelemc5_b, nelemc6_b, nelemc8_b,
                           nsplit_b, nnpbchk, iaibf1_a, iaibf2_a, iaibf3_a, iaibf4_a, inibf_a, iniq_a,
                           iniel_a, inielc5_a, inielc6_a, inielc8_a, iqhex_a, iqface_a, iqsplit_a, ishex_a,
                           isface_a, isplit_a, iaibf1_b, iaibf2_b, iaibf3_b, iaibf4_b, inibf_b, iniq_b,
                           iniel_b, inielc5_b, inielc6_b, inielc8_b, iqhex_b, iqface_b, iqsplit_b, ishex_b,
                           isface_b, isplit_b, rnode1_a, rnode2_a, x_a, rnode1_b, rnode2_b, x_b);
}

int molv3_fyx3_initialize_param(UG_Param_Struct *param)
{
  // An empty slot is an ordinary case here and stays silent, so parameter setup can go on without
  // the plug-in. Only a later call to one of the other three forwarders fails.
  return g_molv3_fyx3.initialize_param ? g_molv3_fyx3.initialize_param(param) : 0;
}
