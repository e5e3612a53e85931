// Gluing volume grids (module OTB, volume side): a second grid appended to a
// first with its coincident boundary nodes merged and the boundary faces
// that then coincide (the interface, now interior) removed, and the
// boundary nodes of a grid renumbered to those of a reference surface.
//
// Coincidence: a node of one boundary lies within ctol x the local boundary
// spacing (the mean length of the boundary-face edges at the node, or a
// given node spacing) of a node of the other, found with oct-tree bins over
// the other's nodes (size factor cbin, at most nbin nodes a bin; otb.h).
//
// Grids are the 1-based arrays of ru3.h, boundary nodes numbered first.
// Per-face int arrays F1..F4 have one entry per tria, then per quad; the two
// per-boundary-node real arrays N1, N2 one per boundary node.
#ifndef OTB_GLUE_H
#define OTB_GLUE_H

#include "ug.h"

// Appends grid B (suffix 2 / b) to grid A. The unsuffixed counts and arrays
// are A's (in/out: the combined grid on return); *nbnode receives its
// boundary node count. Every array is passed by address (null: absent); an
// array only one grid has is created for the other (F1 1, F2 2 for B's faces
// and 1 for A's, F3, F4 and N1, N2 0). The metric and the spacing are kept
// only when both grids have them (otherwise A's and B's are freed and set
// null). Order of the result: A's then B's faces per kind and elements per
// kind; nodes A's boundary, B's boundary, A's interior, B's interior.
// dupmode 0 only appends; 1 merges coincident boundary nodes keeping A's,
// any other value keeping B's, removes coincident faces (multimatch 0 pairs
// them one to one, otherwise a face may cover several, as a quad two trias)
// and renumbers boundary nodes first (the node data travel with their
// nodes). release != 0 frees B's arrays and zeroes its counts. mmsg > 0
// reports the counts. A stays unchanged on any error: 101904, or the errors
// of the bins (otb_create) and of the incidence lists (ru3_ifin).
[[nodiscard]] int otb_glue(INT_ release, INT_ dupmode, INT_ multimatch, INT_ mmsg, INT_ *nbface, INT_ *nnode,
                           INT_ *nbnode, INT_ *nquad, double cbin, double ctol, INT_ *ntet, INT_ *npyr,
                           INT_ *npri, INT_ *nhex, INT_ *nbface2, INT_ *nnode2, INT_ *nquad2, INT_ *ntet2,
                           INT_ *npyr2, INT_ *npri2, INT_ *nhex2, INT_ nbin, INT_ **f1, INT_ **f2, INT_ **f3,
                           INT_ **f4, INT_ **inibf, INT_ **iniq, INT_ **tet, INT_ **pyr, INT_ **pri,
                           INT_ **hex, INT_ **f1b, INT_ **f2b, INT_ **f3b, INT_ **f4b, INT_ **inibf2,
                           INT_ **iniq2, INT_ **tet2, INT_ **pyr2, INT_ **pri2, INT_ **hex2, double **na,
                           double **nc, double **df, double **met, double **xyz, double **nab, double **ncb,
                           double **df2, double **met2, double **xyz2);

// Gives the boundary nodes 1..nb of the first grid the numbers of their
// coincident nodes in the reference surface (inibf2, iniq2, xyz2): the
// coordinates and the per-boundary-node arrays na, nc (may be null) move,
// and faces, elements and the nsplit split-face records (split: 9 INT_ a
// record from record 1, the last eight node numbers; may be null with
// nsplit 0) are renumbered; interior nodes keep their numbers. Errors 1902
// (boundary node counts differ), 101905, 1903 (a node without a partner, or
// two nodes with one partner: nothing renumbered) and those of otb_create.
[[nodiscard]] int otb_reorder_bsurf(INT_ mmsg, INT_ nbface, INT_ nquad, INT_ ntet, INT_ npyr, INT_ npri,
                                    INT_ nhex, INT_ nsplit, double cbin, double ctol, INT_ nbface2,
                                    INT_ nquad2, INT_ nbin, INT_ *inibf, INT_ *iniq, INT_ *tet, INT_ *pyr,
                                    INT_ *pri, INT_ *hex, INT_ *split, INT_ *inibf2, INT_ *iniq2, double *na,
                                    double *nc, double *xyz, double *xyz2);

#endif
