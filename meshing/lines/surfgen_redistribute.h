// Point distributions of all lines of the line/surface layer (surfgen.h):
// the standard one along a background grid and the curvature-based one from
// the ideal spacing of egen_auto.h. This layer sits above both: the ideal
// spacing works on the records of surfgen.h and never calls the
// distributions here.
#ifndef SURFGEN_REDISTRIBUTE_H
#define SURFGEN_REDISTRIBUTE_H

struct UG_Param_Struct;

// Generates the points of every non-degenerate line. Types 1 and 3: from
// the background grid of surfgen_set_line_bg (type 3 with the scale; type
// 2 runs as type 1), which is released afterwards. Type 4: from the
// curvature-based ideal spacing (egen_auto.h), farfield lines uniformly.
// Reads "geom_type", "cdfn", "cdfr", "high_order_eval", "min_nseg",
// "min_nseg_loop" and the entries of egen_auto.h. 0, 3117 (types below 1
// or above 4; no line changed), or the first line's error (lines done keep
// their new points, the rest their previous ones).
[[nodiscard]] int surfgen_redistribute(UG_Param_Struct *param, int type, double scale);
[[nodiscard]] int surfgen_redistribute_cpp(UG_Param_Struct *param, int type, double scale);
// Between the ideal and the final curvature-based distribution: marks short
// lines of single-loop surfaces, sets every node's spacing from its lines'
// ideal end spacings and limits each line's ideal spacing by growth from its
// two nodes (twice); node spacings are 0 again afterwards. 0, 3112, 3113 or
// an error of the lookups.
[[nodiscard]] int surfgen_reset_ideal_df_cpp(UG_Param_Struct *param);
// Uniform points on every farfield line. 0 or the first line's error.
[[nodiscard]] int surfgen_redistribute_farfield(UG_Param_Struct *param);

#endif
