// The interior-core road with test doubles in the four core slots: a core
// of one hexahedron, the cube [x0, x0 + 2] x [-1, 1]^2, whose gap group 1 is
// the input surface followed by the cube's sides as 12 trias, an extractor
// of group g and a glue by exact coordinates.
#include "molv3_driver_fixture.h"
#include "molv3_run_fixture.h"
#include "ug_test_util.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

// What the doubles saw.
struct FyxrLog {
  // Set by the FyxrSlots constructor and read by fyxr_core; 2.0 gives the cube [2, 4] x [-1, 1]^2.
  double x0 = 2.0; // the core cube's low x
  INT_ core_calls = 0, glue_calls = 0;
  // The counts as fyxr_core receives them, taken before it sets the caller's to zero.
  INT_ nelem_srch = 0, nelem_srch_dom = 0;
  bool search_neighbours = false;
  // Stays at -1 until fyxr_glue runs and stores the tolerance it is handed.
  double tol = -1.0;
  std::vector<std::string> case_names; // at each extraction
};

// The doubles are registered as bare functions without a context argument, so this one static
// record is how they pass what they saw to the tests. FyxrSlots resets it.
FyxrLog &fyxr_log()
{
  static FyxrLog log;
  return log;
}

// Takes n zeroed entries from the library's allocator, because such arrays are later released with
// ug_free, by fyxr_glue among others. Rows count from 1, so callers ask for one row more than they
// use and row 0 stays zero.
template <class T> T *fyxr_alloc(std::size_t n)
{
  INT_ error = 0;
  T *a = ug_alloc_array<T>(&error, n);
  std::fill(a, a + n, T{});
  return a;
}

// Resizes through the caller's pointer, as the array may move. Unlike fyxr_alloc it fills nothing,
// so whoever grows an array has to write the face rows it adds.
template <class T> void fyxr_grow(T **a, std::size_t n)
{
  INT_ error = 0;
  *a = ug_realloc_array<T>(&error, *a, n);
}

// The core's hexahedron: nodes 1-4 at z = -1, 5-8 at z = 1; its sides as
// quads facing away from it, in the oracle's face order.
constexpr int fyxr_sides[6][4] = {{3, 2, 1, 0}, {5, 6, 7, 4}, {5, 4, 0, 1},
                                  {6, 5, 1, 2}, {7, 6, 2, 3}, {4, 7, 3, 0}};

// Writes 24 contiguous doubles, so x has to point at the first corner's own coordinates: in an
// array whose rows count from 1 that is entry 3, not entry 0.
void fyxr_corners(double x0, double *x)
{
  const double c[8][3] = {{x0, -1, -1}, {x0 + 2, -1, -1}, {x0 + 2, 1, -1}, {x0, 1, -1},
                          {x0, -1, 1},  {x0 + 2, -1, 1},  {x0 + 2, 1, 1},  {x0, 1, 1}};
  std::memcpy(x, c, sizeof c);
}

// Declares the -fyx option, three integers and four reals. The first non-zero status stops the
// later calls and is returned, so the defaults are set only on a complete table.
int fyxr_table(UG_Param_Struct *param)
{
  INT_ s = ug_set_char_param_struct("-fyx", "", "", "", "m_fyx=1", 1, UG_PARAM_OPTION, param);
  const struct {
    const char *name;
    INT_ def;
  } ints[] = {{"m_fyx", 0}, {"mw_fyx", 0}, {"mw_fyx_surf", 0}};
  for (const auto &e : ints)
    if (s == 0)
      s = ug_set_int_param_struct(e.name, "", "", "", 1, 0, e.def, 0, 2, param);
  // gtol_ic has the default 1e-6 and the bounds 0 and 1, which leaves room for the 0.5 that one
  // test passes.
  const struct {
    const char *name;
    double def, lo, hi;
  } reals[] = {{"cdf_gap_ic", 0.9, 0.5, 3},
               {"cdfqp_ic", 1.0, 1e-6, 1e6},
               {"cdfnqp_ic", 0.5, 1e-6, 0.9},
               {"gtol_ic", 1e-6, 0, 1}};
  for (const auto &e : reals)
    if (s == 0)
      s = ug_set_double_param_struct(e.name, "", "", "", 4, 0, e.def, e.lo, e.hi, param);
  if (s == 0)
    ug_set_param_def(param);
  return static_cast<int>(s);
}

// Adds the cube in two forms. Its 12 side trias join the gap surface as faces nb + 1 to nb + 12 on
// new nodes nn + 1 to nn + 8, and the core itself goes out in arrays of its own with nodes 1 to 8.
// The extractor works on the first form, the glue takes the second as its side A.
int fyxr_core(INT_, INT_ *nbface, INT_ *ngroup, INT_ *nnode, INT_ *nquad, INT_ *nelem_srch,
              INT_ *nelem_srch_dom, INT_ *nbface_core, INT_ *nhex, INT_ *nnode_core, INT_ *nquad_core,
              INT_ **ibcibf, INT_ **idibf, INT_ **iwrkbf, INT_ **igrpbf, INT_ **inibf, INT_ **, INT_ **iqibf,
              INT_ **irfibf, INT_ **ieliel_srch, INT_ **iniel_srch, INT_ **idq, INT_ **idt, INT_ **iqt,
              INT_ **inibfc, INT_ **inielc8, INT_ **iniqc, double **rnode, double **x, double **x_srch,
              double **xc, UG_Param_Struct *)
{
  FyxrLog &log = fyxr_log();
  ++log.core_calls;
  // These values have to be read first: the search grid is freed and its counts are zeroed just
  // below.
  log.nelem_srch = *nelem_srch;
  log.nelem_srch_dom = *nelem_srch_dom;
  log.search_neighbours = *ieliel_srch != nullptr;
  // The double takes over the search grid and releases it. Nulling the pointers as well keeps the
  // caller from freeing them a second time.
  for (INT_ **a : {ieliel_srch, iniel_srch}) {
    ug_free(*a);
    *a = nullptr;
  }
  ug_free(*x_srch);
  *x_srch = nullptr;
  *nelem_srch = *nelem_srch_dom = 0;

  // The gap-region surface: the input, then the cube's sides.
  const INT_ nb = *nbface, nn = *nnode, nf = nb + 12;
  // nf + 1 rows hold faces 1 to nf, row 0 being unused; the 12 added rows are written in the loop
  // over the cube's sides.
  for (INT_ **a : {ibcibf, idibf, iwrkbf, iqibf, irfibf})
    fyxr_grow(a, nf + 1);
  fyxr_grow(inibf, 3 * (nf + 1));
  fyxr_grow(x, 3 * (nn + 9));
  // rnode is optional, and a null pointer stays null.
  if (*rnode)
    fyxr_grow(rnode, nn + 9);
  *igrpbf = fyxr_alloc<INT_>(nf + 1);
  // The input nodes keep their numbers and coordinates; with x0 = 2, node nn + 1 lands at (2, -1,
  // -1).
  fyxr_corners(log.x0, &(*x)[3 * (nn + 1)]);
  // Zero in iqibf marks a face that belongs to no core quad; the cube's trias get quad numbers 1
  // to 6 below.
  for (INT_ f = 1; f <= nb; ++f) {
    (*iqibf)[f] = 0;
    (*iwrkbf)[f] = 0;
  }
  *nbface_core = 12;
  *nhex = 1;
  *nnode_core = 8;
  *nquad_core = 6;
  *inibfc = fyxr_alloc<INT_>(3 * 13);
  *idt = fyxr_alloc<INT_>(13);
  *iqt = fyxr_alloc<INT_>(13);
  *idq = fyxr_alloc<INT_>(7);
  *iniqc = fyxr_alloc<INT_>(4 * 7);
  *inielc8 = fyxr_alloc<INT_>(8 * 2);
  *xc = fyxr_alloc<double>(3 * 9);
  // The same corners as those put into x, bit for bit, which the exact match in fyxr_glue depends
  // on.
  fyxr_corners(log.x0, &(*xc)[3]);
  // Element 1 starts at entry 8 * 1, so its nodes 1 to 8 go to entries 8 to 15.
  for (int k = 0; k < 8; ++k)
    (*inielc8)[8 + k] = k + 1;
  // q counts from 0 and rows from 1, hence q + 1. The sides carry ID 100, the ID that the
  // nested-surface message in VoidsInABodysSolidAreRefused names.
  for (int q = 0; q < 6; ++q) {
    const int *c = fyxr_sides[q];
    (*idq)[q + 1] = 100;
    for (int m = 0; m < 4; ++m)
      (*iniqc)[4 * (q + 1) + m] = c[m] + 1;
    // Cutting from the first to the third corner keeps the quad's orientation in both halves. Side
    // 0 is {3, 2, 1, 0}, which gives the core trias (4, 3, 2) and (4, 2, 1).
    const int t[2][3] = {{c[0], c[1], c[2]}, {c[0], c[2], c[3]}};
    for (int h = 0; h < 2; ++h) {
      // Side q takes the core rows 2q + 1 and 2q + 2: the last tria, q = 5 and h = 1, has k = 12
      // and f = nb + 12 = nf. iqt and iqibf both lead from a tria back to its quad.
      const INT_ k = 2 * q + h + 1, f = nb + k;
      for (int m = 0; m < 3; ++m) {
        (*inibfc)[3 * k + m] = t[h][m] + 1;
        (*inibf)[3 * f + m] = nn + t[h][m] + 1;
      }
      (*idt)[k] = 100;
      (*iqt)[k] = q + 1;
      (*ibcibf)[f] = 1;
      (*idibf)[f] = 100;
      (*iqibf)[f] = q + 1;
      (*irfibf)[f] = 6;
      (*iwrkbf)[f] = 0;
    }
  }
  // Input faces and cube sides share one group, so a run that gets that far extracts once and
  // glues once.
  for (INT_ f = 1; f <= nf; ++f)
    (*igrpbf)[f] = 1;
  *nbface = nf;
  *nnode = nn + 8;
  *ngroup = 1;
  (void)nquad;
  return 0;
}

// Cuts group igrp out as a surface with its own numbering: it collects the faces and marks their
// nodes, numbers the marked nodes, then copies the rows. Faces and nodes keep their relative
// order, and an optional input array that is null gives a null output.
int fyxr_extract(INT_ igrp, INT_ nbface, INT_ nnode, INT_, INT_, INT_ *nbface_g, INT_ *nnode_g, INT_ *nquad_g,
                 INT_ *nsplit_g, INT_ *a1, INT_ *a2, INT_ *igrpbf, INT_ *inibf, INT_ *, INT_ *, INT_ *a3,
                 INT_ *a4, INT_ *, INT_ **a1_g, INT_ **a2_g, INT_ **inibf_g, INT_ **iniq_g, INT_ **isplit_g,
                 INT_ **a3_g, INT_ **a4_g, INT_ **iqsplit_g, double *r1, double *r2, double *x, double **r1_g,
                 double **r2_g, double **x_g)
{
  // The entry is made first so that ug_case_name can write straight into it; it records the name
  // in force while this group is processed.
  fyxr_log().case_names.emplace_back();
  ug_case_name(fyxr_log().case_names.back());
  // Maps a node to its number in the group, with 0 for a node the group does not use.
  std::vector<INT_> num(static_cast<std::size_t>(nnode) + 1, 0);
  std::vector<INT_> faces;
  for (INT_ f = 1; f <= nbface; ++f)
    if (igrpbf[f] == igrp) {
      faces.push_back(f);
      for (int m = 0; m < 3; ++m)
        num[inibf[3 * f + m]] = 1;
    }
  INT_ n = 0;
  // The marks are overwritten by running numbers in ascending order: if the group uses nodes 2, 5
  // and 7, they become 1, 2 and 3.
  for (INT_ i = 1; i <= nnode; ++i)
    if (num[i])
      num[i] = ++n;
  // Includes the unused row 0, so the loop below ends at nf - 1, the number of faces.
  const std::size_t nf = faces.size() + 1;
  *a1_g = fyxr_alloc<INT_>(nf);
  *a2_g = fyxr_alloc<INT_>(nf);
  *a3_g = a3 ? fyxr_alloc<INT_>(nf) : nullptr;
  *a4_g = a4 ? fyxr_alloc<INT_>(nf) : nullptr;
  *inibf_g = fyxr_alloc<INT_>(3 * nf);
  *x_g = fyxr_alloc<double>(3 * (static_cast<std::size_t>(n) + 1));
  *r1_g = r1 ? fyxr_alloc<double>(static_cast<std::size_t>(n) + 1) : nullptr;
  *r2_g = r2 ? fyxr_alloc<double>(static_cast<std::size_t>(n) + 1) : nullptr;
  for (std::size_t k = 1; k < nf; ++k) {
    const INT_ f = faces[k - 1];
    (*a1_g)[k] = a1[f];
    (*a2_g)[k] = a2[f];
    if (a3)
      (*a3_g)[k] = a3[f];
    if (a4)
      (*a4_g)[k] = a4[f];
    for (int m = 0; m < 3; ++m)
      (*inibf_g)[3 * k + m] = num[inibf[3 * f + m]];
  }
  for (INT_ i = 1; i <= nnode; ++i)
    if (num[i]) {
      // A plain copy without arithmetic, so a cube corner stays identical to its twin in xc and
      // can be matched exactly.
      std::copy(&x[3 * i], &x[3 * i + 3], &(*x_g)[3 * num[i]]);
      if (r1)
        (*r1_g)[num[i]] = r1[i];
      if (r2)
        (*r2_g)[num[i]] = r2[i];
    }
  *iniq_g = *isplit_g = *iqsplit_g = nullptr;
  *nbface_g = static_cast<INT_>(faces.size());
  *nnode_g = n;
  *nquad_g = *nsplit_g = 0;
  return 0;
}

// B appended to A: B's nodes at A's coordinates become A's, the faces whose
// nodes all lie on A (the core's trias and the group's trias on them) go,
// and the nodes of the remaining faces are numbered first.
int fyxr_glue(INT_, INT_, INT_, INT_, INT_ *nt_a, INT_ *nn_a, INT_ *nnodeb, INT_ *nq_a, double, double tol,
              INT_ *ne_a, INT_ *n5_a, INT_ *, INT_ *n8_a, INT_, INT_ *, INT_ *, INT_ *nt_b, INT_ *nn_b,
              INT_ *nq_b, INT_ *ne_b, INT_ *, INT_ *, INT_ *, INT_ *, INT_, INT_ **a1, INT_ **a2, INT_ **a3,
              INT_ **a4, INT_ **tri_a, INT_ **, INT_ **tet_a, INT_ **, INT_ **, INT_ **hex_a, INT_ **,
              INT_ **, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **b1, INT_ **b2, INT_ **b3, INT_ **b4,
              INT_ **tri_b, INT_ **, INT_ **tet_b, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **,
              INT_ **, INT_ **, INT_ **, double **r1, double **r2, double **x_a, double **r1b, double **r2b,
              double **x_b)
{
  FyxrLog &log = fyxr_log();
  ++log.glue_calls;
  log.tol = tol;
  const INT_ na = *nn_a, nb = *nn_b;
  // The key is exact: nodes that differ in the last bit are different nodes. tol is recorded above
  // but takes no part in the matching.
  std::map<std::array<double, 3>, INT_> at_a;
  for (INT_ i = 1; i <= na; ++i)
    at_a[{(*x_a)[3 * i], (*x_a)[3 * i + 1], (*x_a)[3 * i + 2]}] = i;
  // Combined numbering before reordering: A's nodes, then B's unmatched.
  std::vector<INT_> of_b(static_cast<std::size_t>(nb) + 1, 0);
  INT_ n = na;
  // A match is stored as minus A's number, a new node as its positive combined number. With na =
  // 8, a node lying on A's node 3 gets -3 and the first unmatched one gets 9. Numbers start at 1,
  // so the sign settles the case.
  for (INT_ i = 1; i <= nb; ++i) {
    const auto it = at_a.find({(*x_b)[3 * i], (*x_b)[3 * i + 1], (*x_b)[3 * i + 2]});
    of_b[i] = it != at_a.end() ? -it->second : ++n;
  }
  // Gives the combined number of B's node k, whether it was matched or new.
  auto comb = [&](INT_ k) { return of_b[k] < 0 ? -of_b[k] : of_b[k]; };
  std::vector<double> x(3 * (static_cast<std::size_t>(n) + 1), 0.0);
  std::copy(*x_a, *x_a + 3 * (na + 1), x.begin());
  // Matched nodes are skipped because A's coordinates already stand in their rows.
  for (INT_ i = 1; i <= nb; ++i)
    if (of_b[i] > 0)
      std::copy(&(*x_b)[3 * i], &(*x_b)[3 * i + 3], &x[3 * of_b[i]]);
  // Faces: B's faces not lying on A (A's own faces all lie on A).
  std::vector<std::array<INT_, 7>> faces; // nodes, then arrays 1-4
  for (INT_ f = 1; f <= *nt_b; ++f) {
    const INT_ *t = &(*tri_b)[3 * f];
    // Three matched nodes mean a tria on the core's surface, which becomes interior once the two
    // grids are joined. A tria with one or two matched nodes is kept.
    if (of_b[t[0]] < 0 && of_b[t[1]] < 0 && of_b[t[2]] < 0)
      continue;
    // An absent array of B is replaced by a constant: 1, 2, 0 and 0 for the four in turn.
    faces.push_back({comb(t[0]), comb(t[1]), comb(t[2]), *b1 ? (*b1)[f] : 1, *b2 ? (*b2)[f] : 2,
                     *b3 ? (*b3)[f] : 0, *b4 ? (*b4)[f] : 0});
  }
  // Leads from the combined to the final number. Before a node is numbered, 0 means that no kept
  // face uses it and -1 that one does.
  std::vector<INT_> order(static_cast<std::size_t>(n) + 1, 0);
  INT_ k = 0;
  for (const auto &f : faces)
    for (int m = 0; m < 3; ++m)
      if (order[f[m]] == 0)
        order[f[m]] = -1;
  // Numbers the nodes of the kept faces in ascending order, after which k is the count of boundary
  // nodes.
  for (INT_ i = 1; i <= n; ++i)
    if (order[i] == -1)
      order[i] = ++k;
  *nnodeb = k;
  // The other nodes follow, again in ascending order. If no kept face touches the cube, A's nodes
  // 1 to 8 become *nnodeb + 1 to *nnodeb + 8.
  for (INT_ i = 1; i <= n; ++i)
    if (order[i] == 0)
      order[i] = ++k;
  const std::size_t nf = faces.size() + 1;
  // A's faces are dropped altogether, and the arrays are rebuilt from the faces kept from B.
  for (INT_ **a : {a1, a2, a3, a4, tri_a}) {
    ug_free(*a);
    *a = nullptr;
  }
  *a1 = fyxr_alloc<INT_>(nf);
  *a2 = fyxr_alloc<INT_>(nf);
  *a3 = fyxr_alloc<INT_>(nf);
  *a4 = fyxr_alloc<INT_>(nf);
  *tri_a = fyxr_alloc<INT_>(3 * nf);
  for (std::size_t f = 1; f < nf; ++f) {
    for (int m = 0; m < 3; ++m)
      (*tri_a)[3 * f + m] = order[faces[f - 1][m]];
    (*a1)[f] = faces[f - 1][3];
    (*a2)[f] = faces[f - 1][4];
    (*a3)[f] = faces[f - 1][5];
    (*a4)[f] = faces[f - 1][6];
  }
  // A's tetrahedra come first and element e of B moves to *ne_a + e. This needs the old count, so
  // *ne_a is raised only at the end.
  INT_ *tet = fyxr_alloc<INT_>(4 * (static_cast<std::size_t>(*ne_a + *ne_b) + 1));
  for (INT_ e = 1; e <= *ne_a; ++e)
    for (int m = 0; m < 4; ++m)
      tet[4 * e + m] = order[(*tet_a)[4 * e + m]];
  // B's node numbers go through comb first, since order is indexed by combined numbers.
  for (INT_ e = 1; e <= *ne_b; ++e)
    for (int m = 0; m < 4; ++m)
      tet[4 * (*ne_a + e) + m] = order[comb((*tet_b)[4 * e + m])];
  // Renumbering in place works because each entry is read once, just before it is replaced.
  for (INT_ e = 1; e <= *n8_a; ++e)
    for (int m = 0; m < 8; ++m)
      (*hex_a)[8 * e + m] = order[(*hex_a)[8 * e + m]];
  ug_free(*tet_a);
  *tet_a = tet;
  // x already holds the combined coordinates, so the old array can go before the new one is
  // filled.
  ug_free(*x_a);
  *x_a = fyxr_alloc<double>(3 * (static_cast<std::size_t>(n) + 1));
  // order maps 1 to n onto 1 to n without repeats, so each row from 1 to n is filled once.
  for (INT_ i = 1; i <= n; ++i)
    std::copy(&x[3 * i], &x[3 * i + 3], &(*x_a)[3 * order[i]]);
  for (double **a : {r1, r2, r1b, r2b, x_b}) {
    ug_free(*a);
    *a = nullptr;
  }
  // B is used up: its arrays are released and nulled here and its counts set to zero below.
  for (INT_ **a : {b1, b2, b3, b4, tri_b, tet_b}) {
    ug_free(*a);
    *a = nullptr;
  }
  *nt_a = static_cast<INT_>(faces.size());
  *nn_a = n;
  *ne_a += *ne_b;
  *nt_b = *nn_b = *nq_b = *ne_b = 0;
  (void)nq_a;
  (void)n5_a;
  return 0;
}

// The doubles in the four slots for the life of the object.
struct FyxrSlots {
  explicit FyxrSlots(double x0 = 2.0)
  {
    // The reset has to come before x0 is set, or it would put the default back.
    fyxr_log() = FyxrLog{};
    fyxr_log().x0 = x0;
    molv3_fyx3_register_mesh_generator(fyxr_core);
    molv3_fyx3_register_extract_surf(fyxr_extract);
    molv3_fyx3_register_glue(fyxr_glue);
    molv3_fyx3_register_initialize_param(fyxr_table);
  }
  // Empties the four slots again, so the doubles do not stay registered beyond the object's life.
  ~FyxrSlots()
  {
    molv3_fyx3_register_mesh_generator(nullptr);
    molv3_fyx3_register_extract_surf(nullptr);
    molv3_fyx3_register_glue(nullptr);
    molv3_fyx3_register_initialize_param(nullptr);
  }
  // A copy's destructor would clear the slots while the original still counts on them.
  FyxrSlots(const FyxrSlots &) = delete;
  FyxrSlots &operator=(const FyxrSlots &) = delete;
};

// A tria-pair map that is absent.
INT_ *&iqibf_none()
{
  // A named static is needed because the call that uses it takes the address of the pointer.
  static INT_ *none = nullptr;
  return none;
}

// The caller owns the result and frees it with ug_free_param. Words such as -fyx and gtol_ic are
// declared by fyxr_table, so tests that use them create a FyxrSlots first.
UG_Param_Struct *fyxr_param(const std::vector<std::string> &words)
{
  Argv a(words);
  UG_Param_Struct *p = nullptr;
  EXPECT_EQ(molv3_setup_param(0, a.argc, a.get(), &p), 0);
  return p;
}

} // namespace

TEST(CoreRoad, SphereInBoxGetsTheHexahedronAndTheGapTetrahedra)
{
  run_in_child([] {
    FyxrSlots slots;
    const volume_fixtures::Surface s = volume_fixtures::sphere_in_box();
    Molv3FxGrid g(s);
    int status = -1;
    const CapturedOutput out = capture_output([&] { status = g.run({"-fyx", "mmsg=1"}); });
    ASSERT_EQ(status, 0) << out.err;
    EXPECT_NE(out.out.find("MOLV3    : BACKGROUND AND SEARCH GRID GENERATION"), std::string::npos) << out.out;
    EXPECT_NE(out.out.find("MOLV3    : GRID GENERATION FOR GROUP 1"), std::string::npos);
    const FyxrLog &log = fyxr_log();
    EXPECT_EQ(log.core_calls, 1);
    EXPECT_EQ(log.glue_calls, 1);
    // The search grid of one pass, its outside elements and neighbours kept.
    EXPECT_GT(log.nelem_srch, log.nelem_srch_dom);
    EXPECT_GT(log.nelem_srch_dom, 0);
    EXPECT_TRUE(log.search_neighbours);
    // The generated background grid is gone after the core.
    EXPECT_EQ(g.nelembg, 0);
    EXPECT_EQ(g.xbg, nullptr);

    EXPECT_EQ(g.nelemc8, 1);
    EXPECT_EQ(g.nelemc5, 0);
    EXPECT_GT(g.nelem, 0);
    // The 12 core trias and the group's trias on them are gone, which leaves the input's count.
    EXPECT_EQ(g.nbface, s.nbface);
    volume_oracle::Grid v;
    v.nnode = g.nnode;
    v.x = g.x;
    v.ntet = g.nelem;
    v.tet = g.iniel;
    v.nhex = g.nelemc8;
    v.hex = g.inielc8;
    EXPECT_EQ(volume_oracle::nonpositive_elements(v), 0);
    volume_oracle::Surface in;
    in.nbface = s.nbface;
    in.inibf = s.inibf.data();
    // A side of the hexahedron is met by two trias, which this check accepts by splitting quads.
    // The plain check below has to fail on the same grid.
    const volume_oracle::FaceReport rep = volume_oracle::match_faces_split_quads(v, &in);
    EXPECT_TRUE(rep.ok()) << rep.open << " " << rep.input_unmatched << " " << rep.overused << " "
                          << rep.same_orientation << " " << rep.input_misoriented;
    EXPECT_FALSE(volume_oracle::match_faces(v, &in).ok()) << "the hexahedron meets trias";
    EXPECT_TRUE(volume_oracle::boundary_equal(s.nbface, s.inibf.data(), s.idibf.data(), g.inibf, g.idibf,
                                              s.nnode, s.x.data(), g.x));
    // The cube contributes 2 * 2 * 2 = 8, so the tetrahedra have to supply the rest of the
    // enclosed volume.
    const double enclosed = volume_fixtures::enclosed_volume(s);
    EXPECT_NEAR(volume_oracle::grid_volume(v), enclosed, 1e-9 * enclosed);
  });
}

TEST(CoreRoad, AGivenBackgroundGridComesBackUntouched)
{
  run_in_child([] {
    ScratchDir dir;
    ug_set_case_name(dir.file("case").c_str());
    const volume_fixtures::Surface s = volume_fixtures::sphere_in_box();
    Molv3FxGrid bg(s);
    // This run comes before the doubles enter the slots and makes a real background grid to hand
    // over.
    ASSERT_EQ(bg.run({"mbackgen=1", "mmsg=0"}), 0);
    ASSERT_GT(bg.nelembg, 0);
    FyxrSlots slots;
    Molv3FxGrid g(s);
    // The counts are copied but the arrays are swapped, so each array has one owner while bg keeps
    // the element count for the comparison below.
    g.nelembg = bg.nelembg;
    g.nnodebg = bg.nnodebg;
    std::swap(g.ielielbg, bg.ielielbg);
    std::swap(g.inielbg, bg.inielbg);
    std::swap(g.dfbg, bg.dfbg);
    std::swap(g.xbg, bg.xbg);
    // Contents are copied and addresses noted, because the test asks both that the values are
    // unchanged and that the arrays were not replaced.
    const std::vector<INT_> iniel(g.inielbg, g.inielbg + 4 * (g.nelembg + 1));
    const std::vector<double> df(g.dfbg, g.dfbg + g.nnodebg + 1), x(g.xbg, g.xbg + 3 * (g.nnodebg + 1));
    const INT_ *iniel_at = g.inielbg;
    const double *x_at = g.xbg;
    UG_Param_Struct *p = fyxr_param({"-fyx", "mmsg=0"});
    ASSERT_EQ(molv3_fx_run2(g, p), 0);
    EXPECT_EQ(g.nelemc8, 1);
    EXPECT_EQ(g.nelembg, bg.nelembg);
    EXPECT_EQ(g.inielbg, iniel_at);
    EXPECT_EQ(g.xbg, x_at);
    EXPECT_EQ(std::vector<INT_>(g.inielbg, g.inielbg + 4 * (g.nelembg + 1)), iniel);
    EXPECT_EQ(std::vector<double>(g.dfbg, g.dfbg + g.nnodebg + 1), df);
    EXPECT_EQ(std::vector<double>(g.xbg, g.xbg + 3 * (g.nnodebg + 1)), x);
    EXPECT_EQ(value_of(p, "meval"), "0");
    ug_free_param(p);
  });
}

TEST(CoreRoad, GroupsRunUnderTheirCaseNamesAndWriteTheirSurfaces)
{
  run_in_child([] {
    ScratchDir dir;
    const std::string name = dir.file("case");
    ug_set_case_name(name.c_str());
    FyxrSlots slots;
    Molv3FxGrid g(volume_fixtures::sphere_in_box());
    UG_Param_Struct *p = fyxr_param({"-fyx", "mmsg=0", "mw_fyx_surf=1", "gtol_ic=0.5"});
    ASSERT_EQ(molv3_fx_run2(g, p), 0);
    ASSERT_EQ(fyxr_log().case_names.size(), 1u);
    // Group 1 runs under the case name with ".1" appended.
    EXPECT_EQ(fyxr_log().case_names[0], name + ".1");
    // The plain name has to be back once the groups are done, or files written later would carry
    // the group's suffix.
    std::string now;
    ug_case_name(now);
    EXPECT_EQ(now, name);
    std::string names;
    for (const auto &e : std::filesystem::directory_iterator(dir.file("")))
      names += e.path().filename().string() + " ";
    EXPECT_NE(names.find("case.1.FYX3_surf"), std::string::npos) << names;
    // The glue tolerance: the largest of gtol_ic and cgtol times the
    // largest boundary-node move.
    double cgtol = 0, cbmv_max = 0;
    // The expected value comes from the parameters in force: if cgtol * cbmv_max is below 0.5, the
    // result is the 0.5 given for gtol_ic.
    ug_get_double_param("cgtol", &cgtol, p);
    ug_get_double_param("cbmv_max", &cbmv_max, p);
    EXPECT_DOUBLE_EQ(fyxr_log().tol, std::max(0.5, cgtol * cbmv_max));
    ug_free_param(p);
  });
}

TEST(CoreRoad, AGapGroupThatCannotBeRecoveredLeavesTheGapSurface)
{
  // The core cube crosses the sphere: the gap group's surface intersects
  // itself and its boundary recovery fails.
  run_in_child([] {
    // The failure's surface file goes to a folder of the test's own.
    ScratchDir dir;
    ug_set_case_name(dir.file("case").c_str());
    // Moves the cube to [0.5, 2.5] x [-1, 1]^2.
    FyxrSlots slots(0.5);
    const volume_fixtures::Surface s = volume_fixtures::sphere_in_box();
    Molv3FxGrid g(s);
    int status = 0;
    const CapturedOutput out = capture_output([&] { status = g.run({"-fyx", "mmsg=0"}); });
    EXPECT_GT(status, 200100) << out.err;
    EXPECT_LT(status, 200200);
    EXPECT_EQ(fyxr_log().glue_calls, 0);
    // The surface comes back as fyxr_core extended it, with 12 trias and 8 nodes more than the
    // input, but without elements.
    EXPECT_EQ(g.nbface, s.nbface + 12);
    EXPECT_EQ(g.nnode, s.nnode + 8);
    EXPECT_EQ(g.nelem + g.nelemc5 + g.nelemc8, 0);
    EXPECT_EQ(g.iniel, nullptr);
    EXPECT_EQ(g.inielc8, nullptr);
  });
}

// A hollow voxel cube: [lo, lo + 6 h]^3 less its middle [lo + h, lo + 5 h]^3
// (ID 1), its outer wall and the void's wall facing into the solid (a body
// meshed inside, alone).
volume_fixtures::Surface fyxr_hollow(double lo, double h)
{
  // Of the 6 * 6 * 6 = 216 cells the inner 4 * 4 * 4 = 64 are left out and 152 remain. A cell
  // stays if at least one of its indices is 0 or 5.
  std::set<std::array<int, 3>> cells;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j)
      for (int k = 0; k < 6; ++k)
        if (std::min({i, j, k}) == 0 || std::max({i, j, k}) == 5)
          cells.insert({i, j, k});
  return volume_fixtures::voxel_surface(cells, h, {lo, lo, lo}, 1);
}

// The core mesher takes one region around bodies: a void in a body's solid
// is refused before the search grid is made; a gap group whose surfaces
// nest (the core's cells inside a void) before it is meshed. Neither
// leaves elements.
TEST(CoreRoad, VoidsInABodysSolidAreRefused)
{
  run_in_child([] {
    ScratchDir dir;
    ug_set_case_name(dir.file("case").c_str());
    {
      // The hollow cube [-3, 3]^3 in the far field [-6, 6]^3.
      FyxrSlots slots;
      volume_fixtures::Surface s = fyxr_hollow(-3.0, 1.0);
      // The walls from fyxr_hollow face into the solid; here the domain is the space around the
      // cube, so they are turned round.
      s.flip();
      // Three cells of 4.0 make a cube 12 wide, and taking 6 from each coordinate centres it on
      // the origin. The loop starts at 1 because row 0 is unused.
      volume_fixtures::Surface box = volume_fixtures::cube(3, 4.0, 2);
      for (std::size_t i = 1; i < box.x.size() / 3; ++i)
        for (int a = 0; a < 3; ++a)
          box.x[3 * i + a] -= 6.0;
      s.append(box);
      Molv3FxGrid g(s);
      int status = 0;
      const CapturedOutput out = capture_output([&] { status = g.run({"-fyx", "mmsg=0"}); });
      // The void's low corner is at -3 + 1 = -2, the point the message names.
      EXPECT_EQ(status, MOLV3_ERR_CORE_VOID);
      EXPECT_EQ(out.err,
                "*** ERROR 131 : the interior core cannot fill a domain with a void in a body's "
                "solid: the closed surface of IDs 1, through (-2, -2, -2), is the wall of such a void "
                "***\n"
                "*** mesh it without the interior core ***\n");
      EXPECT_EQ(fyxr_log().core_calls, 0);
      EXPECT_EQ(g.nelem + g.nelemc8, 0);
    }
    {
      // The hollow cube alone, meshed inside, with the core's cube [-1, 1]^3
      // in its void.
      FyxrSlots slots(-1.0);
      // The void is [-2, 2]^3, so the core's cube lies inside it without touching its wall.
      const volume_fixtures::Surface s = fyxr_hollow(-3.0, 1.0);
      Molv3FxGrid g(s);
      int status = 0;
      const CapturedOutput out = capture_output([&] { status = g.run({"-fyx", "mmsg=0"}); });
      EXPECT_EQ(status, MOLV3_ERR_CORE_VOID);
      // The walls have 6 * 36 = 216 outer and 6 * 16 = 96 inner squares, and two trias for each of
      // these 312 give the 624 in the message. The point (-1, 1, -1) is the core cube's fourth
      // corner.
      EXPECT_EQ(out.err,
                "*** ERROR 131 : the interior core cannot fill this domain: its cells reach inside a "
                "void or a body, and the closed surface of IDs 100, through (-1, 1, -1), lies inside "
                "another closed surface of the gap around them ***\n"
                "*** mesh it without the interior core ***\n"
                "*** in gap group 1 of the interior core, checking its surface (the space between the "
                "core and the boundary: 624 boundary trias, 12 core trias) ***\n");
      // This nesting involves the core's own surface, so the core has already run once when the
      // group is refused.
      EXPECT_EQ(fyxr_log().core_calls, 1);
      EXPECT_EQ(fyxr_log().glue_calls, 0);
      EXPECT_EQ(g.nelem + g.nelemc8, 0);
    }
  });
}

TEST(CoreRoad, SearchGridCopiesThatCannotBeMadeAreAnError)
{
  const volume_fixtures::Surface s = volume_fixtures::sphere_in_box();
  Molv3FxGrid g(s);
  UG_Param_Struct *p = fyxr_param({"mmsg=0"});
  // Starting from -1 shows that the failed call itself sets nelem_srch to 0.
  INT_ nelem_srch = -1, nelem_srch_dom = -1;
  INT_ *ieliel_srch = nullptr, *iniel_srch = nullptr;
  double *x_srch = nullptr;
  int status = 0;
  const CapturedOutput out = capture_output([&] {
    // Makes the first allocation inside the call fail; the 0 afterwards turns the injection off
    // again.
    ug_fail_allocation_after(1);
    status = molv3_grid_generator_bg_srch(
        0, 0, 1, &g.nbface, &g.nnode, &g.nquad, &g.nelembg, &g.nnodebg, &g.nnodesrc, &nelem_srch,
        &nelem_srch_dom, &g.ibcibf, &g.idibf, &g.ierribf, &g.inibf, &g.iniq, &iqibf_none(), &g.irfibf,
        &g.ielielbg, &g.inielbg, &ieliel_srch, &iniel_srch, &g.x, &g.ds, &g.dfbg, &g.metbg, &g.xbg, &g.dfsrc,
        &g.metsrc, &g.xsrc, &x_srch, p);
    ug_fail_allocation_after(0);
  });
  EXPECT_EQ(status, 100122);
  EXPECT_NE(out.err.find("*** ERROR 100122 : unable to allocate required memory ***"), std::string::npos);
  EXPECT_EQ(nelem_srch, 0);
  EXPECT_EQ(iniel_srch, nullptr);
  EXPECT_EQ(x_srch, nullptr);
  EXPECT_EQ(g.nbface, s.nbface);
  ug_free_param(p);
}

// Two coplanar core quads side by side, (1, 2, 5, 6) and (2, 3, 4, 5) in
// z = 0, their group's trias in the order the core made them; the meshed
// group's boundary on them after the recovery swapped each quad's diagonal
// and then the quads' common edge 2-5 (over to 3-6): two trias that reach
// over both quads, each under its own element. With one apex above both the
// pair goes back onto the quads (edge 2-5 again); with two it stays.
TEST(CoreRoad, GroupTriasReachingOverTwoCoreQuadsGoBackOntoThem)
{
  // Row 0 is filler. Nodes 1 to 6 span a flat 2 x 1 strip, and the apexes are node 7 at (1, 0.5,
  // 1) and node 8 at (1.5, 0.5, 1).
  const std::vector<double> x = {0, 0, 0, 0, 0, 0, 1, 0, 0,   2, 0,   0,   2, 1,
                                 0, 1, 1, 0, 0, 1, 0, 1, 0.5, 1, 1.5, 0.5, 1};
  // Quad 1 has the trias (1, 2, 5) and (1, 5, 6), quad 2 has (2, 3, 4) and (2, 4, 5); quad_g gives
  // the quad of each tria.
  const std::vector<INT_> tri_g = {0, 0, 0, 1, 2, 5, 1, 5, 6, 2, 3, 4, 2, 4, 5};
  const std::vector<INT_> quad_g = {0, 1, 1, 2, 2};
  // Tria (2, 3, 6) fails for both quads, since 3 is not in the first and 6 is not in the second.
  auto in_one_quad = [](const INT_ *t) {
    const std::set<INT_> q1 = {1, 2, 5, 6}, q2 = {2, 3, 4, 5};
    return (q1.count(t[0]) && q1.count(t[1]) && q1.count(t[2])) ||
           (q2.count(t[0]) && q2.count(t[1]) && q2.count(t[2]));
  };
  for (const INT_ second_apex : {7, 8}) {
    SCOPED_TRACE(second_apex);
    // The second and third trias, (2, 3, 6) and (3, 5, 6), are the pair that reaches over; the
    // outer two already lie in one quad each.
    std::vector<INT_> tri = {0, 0, 0, 1, 2, 6, 2, 3, 6, 3, 5, 6, 3, 4, 5};
    // With apex 7 the pair's two elements share the face (3, 6, 7), so the edge can be swapped
    // within them. With apex 8 they share only the edge 3-6.
    std::vector<INT_> tet = {0, 0, 0, 0, 1, 2, 6, 7, 2, 3, 6, 7, 3, 5, 6, second_apex, 3, 4, 5, 7};
    volume_oracle::Grid g;
    g.nnode = 8;
    g.x = x.data();
    g.ntet = 4;
    g.tet = tet.data();
    ASSERT_EQ(volume_oracle::nonpositive_elements(g), 0);
    // Each tria has area 0.5 and each apex stands 1 above it, so the four elements add up to 4 *
    // 1/6 = 2/3 in both cases.
    const double volume = volume_oracle::grid_volume(g);
    const std::vector<INT_> tri_in = tri, tet_in = tet;
    const INT_ left =
        molv3_fyx_mend_quad_reach(4, tri_g.data(), quad_g.data(), 4, tri.data(), 4, tet.data(), x.data());
    // Both trias of the pair count as left over, and neither array may have been touched.
    if (second_apex == 8) {
      EXPECT_EQ(left, 2);
      EXPECT_EQ(tri, tri_in);
      EXPECT_EQ(tet, tet_in);
      continue;
    }
    EXPECT_EQ(left, 0);
    for (INT_ f = 1; f <= 4; ++f)
      EXPECT_TRUE(in_one_quad(&tri[3 * f])) << f;
    // Every element positive, each boundary tria the face of one element in
    // its orientation (the elements lie on its +z side), the volume kept.
    EXPECT_EQ(volume_oracle::nonpositive_elements(g), 0);
    EXPECT_NEAR(volume_oracle::grid_volume(g), volume, 1e-12);
    for (INT_ f = 1; f <= 4; ++f) {
      INT_ on = 0;
      for (INT_ e = 1; e <= 4; ++e) {
        // A tria is a face of an element when its three nodes are among the element's four.
        std::set<INT_> n(&tet[4 * e], &tet[4 * e] + 4);
        on += n.count(tri[3 * f]) && n.count(tri[3 * f + 1]) && n.count(tri[3 * f + 2]) ? 1 : 0;
      }
      EXPECT_EQ(on, 1) << f;
      const double *a = &x[3 * tri[3 * f]], *b = &x[3 * tri[3 * f + 1]], *c = &x[3 * tri[3 * f + 2]];
      // The z component of the cross product of two edges, positive when the nodes run
      // counterclockwise seen from +z. For (2, 3, 5) it is 1 * 1 - 0 * 0 = 1.
      EXPECT_GT((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]), 0) << f;
    }
  }
}
