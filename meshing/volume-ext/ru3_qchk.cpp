// The quality check of a finished volume grid: its parameter table, the
// element reports in one call, the full check with the neighbour volume
// ratio, its argument-vector entry and the fast dihedral-angle test of the
// quality improvement.
#include "ru3_quality.h"

#include "ru3.h"
#include "ru3_geom_internal.h"
#include "ru3_vgrid.h"
#include "ug_param.h"

#include <algorithm>

// Registers the table entry by entry and stops at the first nonzero status, which is handed to the
// caller, so entries registered before it stay in Param. The defaults repeat the start values of
// the locals in ru3_qchk2, so a changed default has to be changed in both places. The flag mmsg,
// which ru3_qchk2 also reads, is not part of this table.
int ru3_qchk_initialize_param(UG_Param_Struct *Param)
{
  // Integer and real parameters share one record. The integer ones keep default and range as
  // doubles and are cast back on registration, which is exact for values such as 0, 1 and 2.
  struct Entry {
    const char *name, *short_desc, *long_desc;
    // Selects the setter: true registers a double parameter, false an integer one. It has to agree
    // with the getter ru3_qchk2 uses for the same name.
    bool real;
    double def, min, max;
  };
  // The texts are kept as the table has them, trailing blanks included.
  static const Entry kEntries[] = {
      {"mqchk", "Element quality measure information output flag.",
       "If mqchk = 0, then do not generate element quality measure information. ; If mqchk = 1, then "
       "generate element quality measure information. ; If mqchk = 2, then generate element quality measure "
       "information including element to element neighbor measures.    ",
       false, 1, 0, 2},
      {"m_volrchk", "Output volume ratio check flag.",
       "If m_volrchk = 0, then do not check volume ratio between elements. ; If m_volrchk = 1, then check "
       "volume ratio between elements using face map data structure. ; If m_volrchk = 2, then check volume "
       "ratio between elements using element neighbor map data structure (only checks tet-elements).    ",
       false, 1, 0, 2},
      {"m_qvrrchk", "Quality function Q (based on vol/radius ratio) output flag.",
       "If m_qvrrchk = 0, then do not output quality function Q (based on vol/radius ratio). ; If m_qvrrchk "
       "= 1, then output quality function Q (based on vol/radius ratio).    ",
       false, 0, 0, 1},
      {"ang_qmax", "Output dihedral angle check quality limit.",
       "Typical maximum angle for good quaility elements.    ", true, 160, 0, 180},
      {"ang_qmax2", "Output dihedral angle check usable limit.",
       "Typical maximum angle for a usable volume mesh.    ", true, 179.9, 0, 180},
      {"qvlr_qmin", "Quality function Q (based on vol/length ratio) quality limit.",
       "Typical minimum quality function q (based on vol/length ratio) for good quaility elements.    ", true,
       0.1, 0, 1},
      {"qvlr_qmin2", "Quality function Q (based on vol/length ratio) usable limit.",
       "Typical minimum quality function q (based on vol/length ratio) for a usable volume mesh.    ", true,
       0.01, 0, 1},
      {"qvrr_qmin", "Quality function Q (based on vol/radius ratio) quality limit.",
       "Typical minimum quality function q (based on vol/radius ratio) for good quaility elements.    ", true,
       0.1, 0, 1},
      {"qvrr_qmin2", "Output quality function Q (based on vol/radius ratio) check usable limit.",
       "Typical minimum quality function q (based on vol/radius ratio) for a usable volume mesh.    ", true,
       0.01, 0, 1},
      {"volr_qmin", "Output volume ratio check quality limit.",
       "Typical minimum volume ratio for good quaility elements.    ", true, 0.1, 0, 1},
      {"volr_qmin2", "Output volume ratio check quality limit.",
       "Typical minimum volume ratio for a usable volume mesh.    ", true, 0.01, 0, 1},
      {"dx_tol", "Output relative tolerance for element edge-length checking.",
       "Relative tolerance used to determine if element edge-length is too small.    ", true, 1e-12, 0, 1},
      {"vol_tol", "Output relative tolerance for element volume checking.",
       "Relative tolerance used to determine if element volume is usable.    ", true, 1e-12, 0, 1},
  };
  for (const Entry &e : kEntries) {
    // The conditional picks one of two setters that take the same arguments in the same order;
    // only the number type of default, minimum and maximum differs.
    const INT_ status = e.real ? ug_set_double_param_struct(e.name, "", e.short_desc, e.long_desc, 4, 0,
                                                            e.def, e.min, e.max, Param)
                               : ug_set_int_param_struct(e.name, "", e.short_desc, e.long_desc, 4, 0,
                                                         static_cast<INT_>(e.def), static_cast<INT_>(e.min),
                                                         static_cast<INT_>(e.max), Param);
    if (status != 0)
      return status;
  }
  // Reached only when the whole table went in, so a failed registration returns without this step.
  ug_set_param_def(Param);
  return 0;
}

// Runs the element reports on one set of arrays and passes Mode through, so the same call can
// gather a chunk (1), print (2) or do both (3). The reports add their codes to the mark arrays
// instead of setting them: an element that fails the angle limit (1) and the volume test (8) ends
// up 9 higher. The caller therefore zeroes the marks first, or passes null where no marks are
// wanted.
void ru3_qchk_i(INT_ Message_Flag, INT_ Length_Ratio_Flag, INT_ Circumradius_Flag, INT_ Number_of_Vol_Tets,
                INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Hexs, INT_ Mode,
                double ang_qmax, double ang_qmax2, double dx_tol, double qvlr_qmin, double qvlr_qmin2,
                double qvrr_qmin, double qvrr_qmin2, double vol_tol, const INT_ *Vol_Tet_Connectivity,
                const INT_ *Vol_Pent_5_Connectivity, const INT_ *Vol_Pent_6_Connectivity,
                const INT_ *Vol_Hex_Connectivity, INT_ *Tet_Mark, INT_ *Pent_5_Mark, INT_ *Pent_6_Mark,
                INT_ *Hex_Mark, const double *Coordinates)
{
  // Short names keep the long argument lists below readable. The order tets, 5-node, 6-node,
  // 8-node elements is the kind order 0 to 3 inside the reports.
  const INT_ m = Message_Flag, nt = Number_of_Vol_Tets, n5 = Number_of_Vol_Pents_5,
             n6 = Number_of_Vol_Pents_6, n8 = Number_of_Vol_Hexs;
  const INT_ *c4 = Vol_Tet_Connectivity, *c5 = Vol_Pent_5_Connectivity, *c6 = Vol_Pent_6_Connectivity,
             *c8 = Vol_Hex_Connectivity;
  // The order of these calls is the order of the sections in the printed output. The statistics of
  // one report do not depend on another.
  ru3_write_angchk(m, nt, n5, n6, n8, Mode, c4, c5, c6, c8, Tet_Mark, Pent_5_Mark, Pent_6_Mark, Hex_Mark,
                   Coordinates, ang_qmax, ang_qmax2);
  ru3_write_dxchk(m, nt, n5, n6, n8, Mode, c4, c5, c6, c8, Tet_Mark, Pent_5_Mark, Pent_6_Mark, Hex_Mark,
                  Coordinates, dx_tol);
  ru3_write_volchk(m, nt, n5, n6, n8, Mode, c4, c5, c6, c8, Tet_Mark, Pent_5_Mark, Pent_6_Mark, Hex_Mark,
                   Coordinates, vol_tol);
  ru3_write_qvlrchk(m, Length_Ratio_Flag, nt, n5, n6, n8, Mode, c4, c5, c6, c8, Tet_Mark, Pent_5_Mark,
                    Pent_6_Mark, Hex_Mark, Coordinates, qvlr_qmin, qvlr_qmin2);
  // The flag has to be the same in the gathering and the printing calls of one grid. With 0 in the
  // mode 2 call, values gathered earlier would be neither printed nor reset.
  if (Circumradius_Flag != 0)
    ru3_write_qvrrchk(m, nt, n5, n6, n8, Mode, c4, c5, c6, c8, Tet_Mark, Pent_5_Mark, Pent_6_Mark, Hex_Mark,
                      Coordinates, qvrr_qmin, qvrr_qmin2);
}

// Reads the settings, prints the element reports and, for mqchk = 2, the neighbour volume ratio.
// It returns 0 on all its paths: bad elements show only in the printed counts, and a failed face
// map, neighbour map or volume computation just drops the ratio section.
int ru3_qchk2(INT_ Number_of_Surf_Trias, INT_ Number_of_Surf_Quads, INT_ Number_of_Vol_Tets,
              INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Hexs,
              INT_ Number_of_Nodes, INT_ Number_of_Split_Hexs, const INT_ *Surf_Tria_Connectivity,
              const INT_ *Surf_Quad_Connectivity, const INT_ *Surf_Face_Array,
              const INT_ *Vol_Tet_Connectivity, const INT_ *Vol_Pent_5_Connectivity,
              const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Hex_Connectivity, const void *Unused_1,
              const void *Unused_2, const double *Coordinates, UG_Param_Struct *Param)
{
  INT_ mmsg = 1, mqchk = 1, m_volrchk = 1, m_qvrrchk = 0;
  double ang_qmax = 160, ang_qmax2 = 179.9, qvlr_qmin = 0.1, qvlr_qmin2 = 0.01, qvrr_qmin = 0.1,
         qvrr_qmin2 = 0.01, volr_qmin = 0.1, volr_qmin2 = 0.01, dx_tol = 1e-12, vol_tol = 1e-12;
  // A parameter the registry does not hold keeps its default.
  (void)ug_get_int_param("mmsg", &mmsg, Param);
  (void)ug_get_int_param("mqchk", &mqchk, Param);
  (void)ug_get_int_param("m_volrchk", &m_volrchk, Param);
  (void)ug_get_int_param("m_qvrrchk", &m_qvrrchk, Param);
  // Pairs a registry name with the address of its local, so that the loop below writes straight
  // into the variables. A new real setting needs a local with a default, a pair here and an entry
  // in the table of ru3_qchk_initialize_param.
  const std::pair<const char *, double *> reals[] = {{"ang_qmax", &ang_qmax},   {"ang_qmax2", &ang_qmax2},
                                                     {"qvlr_qmin", &qvlr_qmin}, {"qvlr_qmin2", &qvlr_qmin2},
                                                     {"qvrr_qmin", &qvrr_qmin}, {"qvrr_qmin2", &qvrr_qmin2},
                                                     {"volr_qmin", &volr_qmin}, {"volr_qmin2", &volr_qmin2},
                                                     {"dx_tol", &dx_tol},       {"vol_tol", &vol_tol}};
  for (const auto &[name, value] : reals)
    (void)ug_get_double_param(name, value, Param);
  const INT_ nt = Number_of_Vol_Tets, n5 = Number_of_Vol_Pents_5, n6 = Number_of_Vol_Pents_6,
             n8 = Number_of_Vol_Hexs;
  // Leaves before anything is printed, the closing CPU message included, when messages are off,
  // the check is off or the grid has no volume elements.
  if (mmsg <= 0 || mqchk == 0 || nt + n5 + n6 + n8 <= 0)
    return 0;
  // Mode 3 gathers and prints in one call. The length-ratio flag is fixed at 1, so the vol/length
  // Q is scaled per element kind, and the null mark arrays mean that failures are counted but not
  // marked.
  ru3_qchk_i(mmsg, 1, m_qvrrchk, nt, n5, n6, n8, 3, ang_qmax, ang_qmax2, dx_tol, qvlr_qmin, qvlr_qmin2,
             qvrr_qmin, qvrr_qmin2, vol_tol, Vol_Tet_Connectivity, Vol_Pent_5_Connectivity,
             Vol_Pent_6_Connectivity, Vol_Hex_Connectivity, nullptr, nullptr, nullptr, nullptr, Coordinates);
  // Only the value 2 adds the neighbour section; 1 stops after the element reports. Within it
  // m_volrchk chooses the map, and 0 computes nothing.
  if (mqchk == 2) {
    double *volume = nullptr;
    if (m_volrchk == 1) {
      INT_ ntf = 0, nqf = 0, *tf = nullptr, *qf = nullptr;
      // The steps are chained with && because the ratio needs both results: the face map says
      // which elements meet at a face, and the volume array is indexed with those element numbers.
      // The volumes are not computed when the map fails.
      if (ru3_face_map(0, Number_of_Surf_Trias, Number_of_Surf_Quads, nt, n5, n6, n8, Number_of_Split_Hexs,
                       &ntf, &nqf, Surf_Face_Array, Surf_Tria_Connectivity, Surf_Quad_Connectivity,
                       Vol_Tet_Connectivity, Vol_Pent_5_Connectivity, Vol_Pent_6_Connectivity,
                       Vol_Hex_Connectivity, Unused_1, Unused_2, &tf, &qf) == 0 &&
          ru3_volm(nt, n5, n6, n8, Vol_Tet_Connectivity, Vol_Pent_5_Connectivity, Vol_Pent_6_Connectivity,
                   Vol_Hex_Connectivity, &volume, Coordinates) == 0)
        ru3_write_volrchk(mmsg, nt, n5, n6, ntf, nqf, tf, qf, nullptr, nullptr, nullptr, nullptr, volume,
                          volr_qmin, volr_qmin2);
      // Freed outside the condition, because the map may exist although the volume step failed.
      ug_free(tf);
      ug_free(qf);
    } else if (m_volrchk == 2) {
      INT_ *ieliel = nullptr;
      // This variant looks at tets alone. The volumes are requested with zero counts for the other
      // kinds, so an index into volume is simply the tet number, as ru3_write_volrchk2 expects.
      if (ru3_ieliel2(nt, Number_of_Nodes, Vol_Tet_Connectivity, &ieliel) == 0 &&
          ru3_volm(nt, 0, 0, 0, Vol_Tet_Connectivity, nullptr, nullptr, nullptr, &volume, Coordinates) == 0)
        ru3_write_volrchk2(mmsg, nt, ieliel, nullptr, volume, volr_qmin, volr_qmin2);
      ug_free(ieliel);
    }
    // Shared by both branches, which fill the same pointer, so this is the one place where the
    // volumes are released.
    ug_free(volume);
  }
  ug_message(" ");
  ug_cpu_message("RU3      :");
  return 0;
}

// Builds the parameter structure from the argument vector, runs ru3_qchk2 with it and frees it
// again. The structure belongs to this call and is not kept.
int ru3_qchk(int argc, char **argv, INT_ Number_of_Surf_Trias, INT_ Number_of_Surf_Quads,
             INT_ Number_of_Vol_Tets, INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6,
             INT_ Number_of_Vol_Hexs, INT_ Number_of_Nodes, INT_ Number_of_Split_Hexs,
             const INT_ *Surf_Tria_Connectivity, const INT_ *Surf_Quad_Connectivity,
             const INT_ *Surf_Face_Array, const INT_ *Vol_Tet_Connectivity,
             const INT_ *Vol_Pent_5_Connectivity, const INT_ *Vol_Pent_6_Connectivity,
             const INT_ *Vol_Hex_Connectivity, const void *Unused_1, const void *Unused_2,
             const double *Coordinates)
{
  UG_Param_Struct *param = nullptr;
  const INT_ status = ug_set_prog_param(argv, argc, 0, 1, 0, &param);
  // The structure is released on failure too, since it may already have been allocated when the
  // status was set. No grid data has been looked at by then.
  if (status != 0) {
    ug_free_param(param);
    return static_cast<int>(status);
  }
  const int result =
      ru3_qchk2(Number_of_Surf_Trias, Number_of_Surf_Quads, Number_of_Vol_Tets, Number_of_Vol_Pents_5,
                Number_of_Vol_Pents_6, Number_of_Vol_Hexs, Number_of_Nodes, Number_of_Split_Hexs,
                Surf_Tria_Connectivity, Surf_Quad_Connectivity, Surf_Face_Array, Vol_Tet_Connectivity,
                Vol_Pent_5_Connectivity, Vol_Pent_6_Connectivity, Vol_Hex_Connectivity, Unused_1, Unused_2,
                Coordinates, param);
  ug_free_param(param);
  return result;
}

// Tests tets First to Last against a maximum dihedral angle. With Check_Mode 1 it goes through the
// whole range, marks the bad tets and ends in error 317; with another value it returns -1 at the
// first bad tet, a cheap yes or no. An empty range counts as passed and returns 0.
int ru3_chkq(INT_ First, INT_ Check_Mode, INT_ Message_Flag, INT_ Last, const INT_ *Vol_Tet_Connectivity,
             INT_ *Elem_Mark, const double *Coordinates, double Angle)
{
  // An angle of exactly zero switches the test off: the call returns 0 without reading the grid.
  if (Angle == 0.0)
    return 0;
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Checking Quality   : Elements          =%10i", Last));
  // The limit is converted once, before the loop, into the form of the w values. The loop then
  // needs no conversion to degrees, unlike ru3_write_angchk.
  const double limit = ru3_geom::cos_ssq(Angle);
  const double *x = Coordinates;
  bool bad_any = false;
  // Elements are numbered from 1, so a First of 0 or less starts at 1.
  for (INT_ e = std::max<INT_>(First, 1); e <= Last; ++e) {
    // The product is formed in ptrdiff_t, so 4 * e cannot overflow a 32-bit INT_: tet 600000000
    // needs index 2400000000, above 2147483647.
    const INT_ *v = Vol_Tet_Connectivity + 4 * static_cast<std::ptrdiff_t>(e);
    const double *p[4] = {x + 3 * v[0], x + 3 * v[1], x + 3 * v[2], x + 3 * v[3]};
    double w[6];
    ru3_dh_ang_w(w, p[0][0], p[0][1], p[0][2], p[1][0], p[1][1], p[1][2], p[2][0], p[2][1], p[2][2], p[3][0],
                 p[3][1], p[3][2]);
    // A larger w is worse, so the largest of the six decides for the whole tet. It passes when
    // that value is at most -limit; equality still passes.
    if (*std::max_element(w, w + 6) + limit <= 0.0)
      continue;
    if (Check_Mode != 1)
      return -1;
    // Only bad tets are written. The others keep the value the caller left there, and the array
    // may be null.
    if (Elem_Mark)
      Elem_Mark[e] = -1;
    bad_any = true;
  }
  // Raised after the loop and not inside it, so that all bad tets of the range are marked before
  // the error is reported.
  if (bad_any)
    return ug_error(317, "element found with dihedral angle above maximum allowable");
  if (Message_Flag == 2)
    ug_message("Checking Quality   : Quality OK");
  return 0;
}
