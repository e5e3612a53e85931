// The boundary-layer hook slots and their forwarders.
#include "molv3_kibo3.h"

namespace
{

// The six slots, process-wide for the life of the process: filled by the
// volume plug-in (or a test) before a run, never cleared by the mesher.
struct Molv3Kibo3Slots {
  MOLV3_KIBO3_Grid_Generator grid_generator = nullptr;
  MOLV3_KIBO3_Initialize_Param initialize_param = nullptr;
  MOLV3_KIBO3_Set_Surf_Edge_Data set_surf_edge_data = nullptr;
  MOLV3_KIBO3_Set_Surf_Edge_Data_Def set_surf_edge_data_def = nullptr;
  MOLV3_KIBO3_Get_Surf_Edge_Data get_surf_edge_data = nullptr;
  MOLV3_KIBO3_Free_Data free_data = nullptr;
};
// The null defaults are constants, so the slots are set before any dynamic initialization runs,
// and a static constructor in another source file can register without being overwritten later.
// The pointers have no lock, so registration must finish before another thread calls a forwarder.
Molv3Kibo3Slots g_molv3_kibo3;

} // namespace

// The previous pointer is not handed back, so a caller that wants to restore it must keep its own
// copy.
void molv3_kibo3_register_grid_generator(MOLV3_KIBO3_Grid_Generator function)
{
  g_molv3_kibo3.grid_generator = function;
}
void molv3_kibo3_register_initialize_param(MOLV3_KIBO3_Initialize_Param function)
{
  g_molv3_kibo3.initialize_param = function;
}
void molv3_kibo3_register_be_set_surf_edge_data(MOLV3_KIBO3_Set_Surf_Edge_Data function)
{
  g_molv3_kibo3.set_surf_edge_data = function;
}
void molv3_kibo3_register_be_set_surf_edge_data_def(MOLV3_KIBO3_Set_Surf_Edge_Data_Def function)
{
  g_molv3_kibo3.set_surf_edge_data_def = function;
}
void molv3_kibo3_register_be_get_surf_edge_data(MOLV3_KIBO3_Get_Surf_Edge_Data function)
{
  g_molv3_kibo3.get_surf_edge_data = function;
}
void molv3_kibo3_register_be_free_data(MOLV3_KIBO3_Free_Data function)
{
  g_molv3_kibo3.free_data = function;
}

// The four edge slots do not count: with both required slots filled and those empty the answer is
// still 1.
INT_ molv3_kibo3_check()
{
  return g_molv3_kibo3.grid_generator && g_molv3_kibo3.initialize_param ? 1 : 0;
}

int molv3_kibo3_grid_generator(INT_ mmsg, INT_ task, INT_ *nnode, INT_ *nquad, INT_ *nbface,
                               INT_ *Number_of_BL_Vol_Tets, INT_ *nelemc5, INT_ *nelemc6, INT_ *nelemc8,
                               INT_ *nelem, INT_ **ierribf, INT_ **ibcibf, INT_ **idibf, INT_ **iqibf,
                               INT_ **irfibf, INT_ **iniq, INT_ **inibf, INT_ **inielc5, INT_ **inielc6,
                               INT_ **inielc8, INT_ **iniel, double **x, double **ds, double **del,
                               UG_Param_Struct *param)
{
  // This 0 equals the generator's success value, so only molv3_kibo3_check tells a skipped run
  // from a good one.
  if (!g_molv3_kibo3.grid_generator)
    return 0;
  // Many neighbouring arguments share a type, so a swapped pair such as nelemc5 and nelemc6 would
  // still compile; keep the order of the typedef.
  return g_molv3_kibo3.grid_generator(mmsg, task, nnode, nquad, nbface, Number_of_BL_Vol_Tets, nelemc5,
                                      nelemc6, nelemc8, nelem, ierribf, ibcibf, idibf, iqibf, irfibf, iniq,
                                      inibf, inielc5, inielc6, inielc8, iniel, x, ds, del, param);
}

int molv3_kibo3_initialize_param(UG_Param_Struct *param)
{
  return g_molv3_kibo3.initialize_param ? g_molv3_kibo3.initialize_param(param) : 0;
}

int molv3_kibo3_be_set_surf_edge_data(INT_ nbedge, INT_ *idbe, INT_ *inibe)
{
  // On an empty slot nobody takes the arrays, so they remain the caller's although the result is
  // 0.
  return g_molv3_kibo3.set_surf_edge_data ? g_molv3_kibo3.set_surf_edge_data(nbedge, idbe, inibe) : 0;
}

int molv3_kibo3_be_set_surf_edge_data_def(INT_ nbedge, INT_ nnode, INT_ *idbe, INT_ *inibe, double *x)
{
  return g_molv3_kibo3.set_surf_edge_data_def
             ? g_molv3_kibo3.set_surf_edge_data_def(nbedge, nnode, idbe, inibe, x)
             : 0;
}

void molv3_kibo3_be_get_surf_edge_data(INT_ *nbedge, INT_ **idbe, INT_ **inibe)
{
  // Returning early keeps the hook's answer from being overwritten by the empty result below,
  // which writes through all three addresses without a null test.
  if (g_molv3_kibo3.get_surf_edge_data) {
    g_molv3_kibo3.get_surf_edge_data(nbedge, idbe, inibe);
    return;
  }
  *nbedge = 0;
  *idbe = nullptr;
  *inibe = nullptr;
}

void molv3_kibo3_be_free_data()
{
  // Pointers obtained earlier from molv3_kibo3_be_get_surf_edge_data must not be used once the
  // hook has run.
  if (g_molv3_kibo3.free_data)
    g_molv3_kibo3.free_data();
}
