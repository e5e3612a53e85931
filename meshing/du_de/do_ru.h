// DO_RU: surface and volume grid-quality statistics. For the boundary faces
// (trias, quads) and the volume elements (tets, pyramids, prisms, hexes) up
// to four measures per element are computed, reduced to statistics and a
// distribution, reported on the message channel and written as one
// plot-ready text file per measure ("<case>.gq.surf.angle.data" and so on).
//
// Measures, selected by the bits of a measure flag (clamped to 0..15):
//   bit 1  angles: interior face angles (surface), dihedral angles at every
//          edge (volume), in degrees
//   bit 2  radius ratio   2 Ri/Rc (trias), 3 Ri/Rc (tets)
//   bit 4  area ratio 0.384900 Area/Rc^2 (trias), volume ratio 1.948557
//          Vol/Rc^3 (tets)
//   bit 8  length ratio 3.464102 Ri/Lmax (trias), 4.898979 Ri/Lmax (tets)
// The ratios are 1 for the equilateral tria and the regular tet and tend to
// 0 as an element degenerates; they apply to trias and tets only, so a part
// without them keeps the angle bit alone. A degenerate element (an edge,
// face or volume of zero) gets the worst value of each measure: 180 degrees,
// ratio 0.
//
// Work arrays of one part, for its M selected measures:
//   Names        M texts of 61 bytes (measure name)
//   Suffixes     4 texts of 21 bytes (data-file suffix)
//   Distribution nincr + 9 counts per measure: bins 0..nincr-1, then the
//                element count of kinds 0..3, the values per element of
//                kinds 0..3, and the number of bins in use
//   Values       the measures one after another, kind by kind, element by
//                element
//   Statistics   11 per measure: upper bound, lower bound, maximum, minimum,
//                average, deviation, percent of elements above the upper and
//                below the lower bound, bin width, range upper and lower end
// Element kinds: surface 0 trias, 1 quads (2, 3 empty); volume 0 tets,
// 1 pyramids, 2 prisms, 3 hexes. Grid arrays are 1-based.
#ifndef DO_RU_H
#define DO_RU_H

#include "ug.h"
#include "ug_param.h"

#include <cstdint>
#include <string>

constexpr int DO_RU_NAME_SIZE = 61;
constexpr int DO_RU_SUFFIX_SIZE = 21;
constexpr int DO_RU_STATS = 11;

// Defines the DO_RU parameters for the program code (by absolute value: 2
// the planar entries, 3 the surface and volume entries, others nothing),
// then ug_set_param_def. 0 or the first definition error.
[[nodiscard]] int do_ru_initialize_param(INT_ Program_Code, UG_Param_Struct *Param);

// Measures a grid as the parameters ask ("mmsg", GQ_Max_Dist_Increments,
// GQ_Surf_Measure_Flag, GQ_Vol_Measure_Flag, GQ_Surf_Output_Flag,
// GQ_Vol_Output_Flag; a name missing from Param takes its default) and
// writes the data files under the case name (ug_case_name). The grid is not
// changed. Returns 0 or the first failure of the two parts (501, 502,
// 100501, 100502).
[[nodiscard]] int do_ru_write(INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Hexs,
                              INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets,
                              const INT_ *Surf_Quad_Connectivity, const INT_ *Surf_Tria_Connectivity,
                              const INT_ *Vol_Hex_Connectivity, const INT_ *Vol_Pent_5_Connectivity,
                              const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Tet_Connectivity,
                              const double *Coordinates, UG_Param_Struct *Param);

// The measure flag a part really uses: clamped to 0..15, without the ratio
// bits when there are no trias (tets), 0 without any element.
INT_ do_ru_effective_flag(INT_ Measure_Flag, INT_ Kind0_Count, INT_ Total_Count);

// Work arrays of a part (allocated here, counted memory; freed with the
// matching free, which accepts nulls). 0, or 100501 / 100502 (reported;
// nothing left allocated).
[[nodiscard]] int do_ru_malloc_surface(INT_ nincr, INT_ Measure_Flag, INT_ nquad, INT_ ntria, char **Names,
                                       char **Suffixes, std::int64_t **Distribution, double **Values,
                                       double **Statistics);
[[nodiscard]] int do_ru_malloc_volume(INT_ nincr, INT_ Measure_Flag, INT_ nhex, INT_ npyr, INT_ nprism,
                                      INT_ ntet, char **Names, char **Suffixes, std::int64_t **Distribution,
                                      double **Values, double **Statistics);
void do_ru_free_surface(char *Names, char *Suffixes, std::int64_t *Distribution, double *Values,
                        double *Statistics);
void do_ru_free_volume(char *Names, char *Suffixes, std::int64_t *Distribution, double *Values,
                       double *Statistics);

// One part in the work arrays above: report, measures, statistics, data
// files. *M receives the number of measures selected. 0, or 501 (surface) /
// 502 (volume) when a data file could not be written.
[[nodiscard]] int do_ru_surface(const std::string &Case_Name, char *Names, char *Suffixes, INT_ nincr,
                                INT_ Measure_Flag, INT_ Output_Flag, INT_ Message_Flag, INT_ nquad,
                                INT_ ntria, INT_ *M, const INT_ *Surf_Quad_Connectivity,
                                const INT_ *Surf_Tria_Connectivity, const double *Coordinates,
                                std::int64_t *Distribution, double *Values, double *Statistics);
[[nodiscard]] int do_ru_volume(const std::string &Case_Name, char *Names, char *Suffixes, INT_ nincr,
                               INT_ Measure_Flag, INT_ Output_Flag, INT_ Message_Flag, INT_ nhex, INT_ npyr,
                               INT_ nprism, INT_ ntet, INT_ *M, const INT_ *Vol_Hex_Connectivity,
                               const INT_ *Vol_Pent_5_Connectivity, const INT_ *Vol_Pent_6_Connectivity,
                               const INT_ *Vol_Tet_Connectivity, const double *Coordinates,
                               std::int64_t *Distribution, double *Values, double *Statistics);

// The values of the selected measures (flag as effective), in the layout of
// Values above.
void do_ru_surface_measures(INT_ Measure_Flag, INT_ Message_Flag, INT_ nquad, INT_ ntria,
                            const INT_ *Surf_Quad_Connectivity, const INT_ *Surf_Tria_Connectivity,
                            const double *Coordinates, double *Values);
void do_ru_volume_measures(INT_ Measure_Flag, INT_ Message_Flag, INT_ nhex, INT_ npyr, INT_ nprism, INT_ ntet,
                           const INT_ *Vol_Hex_Connectivity, const INT_ *Vol_Pent_5_Connectivity,
                           const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Tet_Connectivity,
                           const double *Coordinates, double *Values);

// Statistics and bins of M measures whose distribution records carry their
// element counts and values per element and whose statistics records carry
// bounds, increment and range.
void do_ru_statistics(INT_ nincr, INT_ Message_Flag, INT_ M, std::int64_t *Distribution, const double *Values,
                      double *Statistics);

// Report lines and, with Output_Flag 1, one data file per measure (the case
// name followed by its suffix; an existing file saved to ".bak" first, the
// new one written under a temporary name and renamed when complete).
// 0, 503 (a file could not be opened) or 504 (a write failed).
[[nodiscard]] int do_ru_write_data(const std::string &Case_Name, const char *Names, const char *Suffixes,
                                   INT_ nincr, INT_ Message_Flag, INT_ M, INT_ Output_Flag,
                                   const std::int64_t *Distribution, const double *Statistics);

#endif
