// Gap-surface extraction and the glue of two grids.
//
// The glue appends grid B to grid A in new arrays, merges the boundary nodes
// the two share (oct-tree bins over B's boundary nodes), drops the boundary
// faces present in both, and renumbers so that boundary nodes come first.
// A's arrays are replaced only when everything has succeeded, so that a
// failure leaves A as it came. In split mode it also finds A's quads that
// meet finer B quads: the midpoints of their edges and their centre found
// among B's nodes make a split record; a quad with all five leaves the
// surface with the B quads that cover it, and a quarter of it that no B quad
// covers (a finer cell left out beside it) stays as a quad of its own. Where
// the cells beside the face are two or more levels finer (the level between
// left none there), B's quads tile its quarters four or more to a quarter and
// leave with it; only the pieces none of them covers stay.
#include "fyx3_internal.h"
#include "otb.h"
#include "ru3.h"
#include "ru3_vgrid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace
{

// How many levels below the quarters of a split face the glue follows
// finer quads that tile it (a face beside cells up to this many levels
// finer than its quarters).
constexpr int fyx3_glue_tile_depth = 4;

constexpr const char *fyx3_glue_labels[7] = {
    "FYX3     : B-Tria Faces      =", "FYX3     : B-Quad Faces      =", "FYX3     : Nodes             =",
    "FYX3     : Tet Elements      =", "FYX3     : Pyramid Elements  =", "FYX3     : Prism Elements    =",
    "FYX3     : Hex Elements      ="};

// New arrays that replace A's on success and are freed otherwise.
class Fyx3_Arrays
{
public:
  ~Fyx3_Arrays()
  {
    for (void *p : owned_)
      ug_free(p);
  }
  template <class T> T *alloc(INT_ *err, std::int64_t n)
  {
    T *p = fyx3_alloc_array<T>(err, ug_entries(n));
    if (p != nullptr) {
      std::memset(p, 0, sizeof(T) * static_cast<std::size_t>(n));
      owned_.push_back(p);
    }
    return p;
  }
  template <class T> bool grow(INT_ *err, T *&p, std::int64_t n)
  {
    T *g = fyx3_realloc_array<T>(err, p, ug_entries(n));
    if (*err != 0)
      return false;
    std::replace(owned_.begin(), owned_.end(), static_cast<void *>(p), static_cast<void *>(g));
    p = g;
    return true;
  }
  // Hands p over to the caller.
  template <class T> T *release(T *p)
  {
    owned_.erase(std::remove(owned_.begin(), owned_.end(), static_cast<void *>(p)), owned_.end());
    return p;
  }

private:
  std::vector<void *> owned_;
};

template <class T> void fyx3_replace(T **target, T *value)
{
  ug_free(*target);
  *target = value;
}

template <class T> void fyx3_clear(T **p)
{
  ug_free(*p);
  *p = nullptr;
}
// One glue of grid B onto grid A. The call's arguments (the base), then the
// counts read from them, then what the steps hand on: the combined arrays (owned by w
// until the commit), the node marks and numbers, the bins over B's boundary
// nodes and the faces kept. run() takes the steps in order; each returns 0
// or the status that ends the glue with A as it came.
struct Fyx3_Glue_Args {
  INT_ free_flag;
  INT_ match_mode;
  INT_ mmsg;
  INT_ split_mode;
  INT_ *nbface_a;
  INT_ *nnode_a;
  INT_ *nnodeb;
  INT_ *nquad_a;
  double bdfmchk;
  double tol;
  INT_ *nelem_a;
  INT_ *nelemc5_a;
  INT_ *nelemc6_a;
  INT_ *nelemc8_a;
  INT_ nmnrealloc;
  INT_ *nsplit_a;
  INT_ *msplit_a;
  INT_ *nbface_b;
  INT_ *nnode_b;
  INT_ *nquad_b;
  INT_ *nelem_b;
  INT_ *nelemc5_b;
  INT_ *nelemc6_b;
  INT_ *nelemc8_b;
  INT_ *nsplit_b;
  INT_ nnpbchk;
  INT_ **iaibf1_a;
  INT_ **iaibf2_a;
  INT_ **iaibf3_a;
  INT_ **iaibf4_a;
  INT_ **inibf_a;
  INT_ **iniq_a;
  INT_ **iniel_a;
  INT_ **inielc5_a;
  INT_ **inielc6_a;
  INT_ **inielc8_a;
  INT_ **iqhex_a;
  INT_ **iqface_a;
  INT_ **iqsplit_a;
  INT_ **ishex_a;
  INT_ **isface_a;
  INT_ **isplit_a;
  INT_ **iaibf1_b;
  INT_ **iaibf2_b;
  INT_ **iaibf3_b;
  INT_ **iaibf4_b;
  INT_ **inibf_b;
  INT_ **iniq_b;
  INT_ **iniel_b;
  INT_ **inielc5_b;
  INT_ **inielc6_b;
  INT_ **inielc8_b;
  INT_ **iqhex_b;
  INT_ **iqface_b;
  INT_ **iqsplit_b;
  INT_ **ishex_b;
  INT_ **isface_b;
  INT_ **isplit_b;
  double **rnode1_a;
  double **rnode2_a;
  double **x_a;
  double **rnode1_b;
  double **rnode2_b;
  double **x_b;
};

struct Fyx3_Glue_Run : Fyx3_Glue_Args {
  explicit Fyx3_Glue_Run(const Fyx3_Glue_Args &args) : Fyx3_Glue_Args(args) {}
  Fyx3_Glue_Run(const Fyx3_Glue_Run &) = delete;
  Fyx3_Glue_Run &operator=(const Fyx3_Glue_Run &) = delete;

  const INT_ nta = *nbface_a, NA = *nnode_a, nqa = *nquad_a, ntb = *nbface_b, NB = *nnode_b, nqb = *nquad_b;
  const INT_ nea[4] = {*nelem_a, *nelemc5_a, *nelemc6_a, *nelemc8_a};
  const INT_ neb[4] = {*nelem_b, *nelemc5_b, *nelemc6_b, *nelemc8_b};
  const INT_ width[4] = {4, 5, 6, 8};
  INT_ **conn_a[4] = {iniel_a, inielc5_a, inielc6_a, inielc8_a};
  INT_ **conn_b[4] = {iniel_b, inielc5_b, inielc6_b, inielc8_b};
  INT_ **pf_a[4] = {iaibf1_a, iaibf2_a, iaibf3_a, iaibf4_a};
  INT_ **pf_b[4] = {iaibf1_b, iaibf2_b, iaibf3_b, iaibf4_b};
  double **rn_a[2] = {rnode1_a, rnode2_a}, **rn_b[2] = {rnode1_b, rnode2_b};
  const bool split = split_mode != 0;
  const INT_ nsa = split ? *nsplit_a : 0, nsb = split ? *nsplit_b : 0;

  // Boundary nodes of each grid; the combined counts.
  INT_ na = 0, nb = 0;
  std::int64_t nt = 0, nq = 0, nn = 0, nbn = 0, ne[4] = {};
  // The combined arrays.
  Fyx3_Arrays w;
  INT_ err = 0;
  INT_ *pf[4] = {nullptr, nullptr, nullptr, nullptr};
  INT_ *tri = nullptr, *quad = nullptr, *conn[4] = {};
  INT_ *qhex = nullptr, *qface = nullptr, *qsplit = nullptr, *shex = nullptr, *sface = nullptr,
       *srec = nullptr;
  std::int64_t ms = 0, ns = 0;
  double *rn[2] = {nullptr, nullptr};
  double *xyz = nullptr;
  INT_ *mark = nullptr, *newnum = nullptr, *fflag = nullptr;
  double *df_a = nullptr, *df_b = nullptr;
  INT_ *count = nullptr;
  // Bins over B's boundary nodes, freed with the run.
  OTB_Struct *otb = nullptr;
  struct Otb_Guard {
    OTB_Struct *&p;
    ~Otb_Guard() { otb_free(p); }
  } otb_guard{otb};
  // Nodes after the merge, boundary nodes among them; faces kept.
  std::int64_t nnew = 0, nbnew = 0;
  std::vector<INT_> keep;
  std::int64_t kt = 0, kq = 0;
  // Split mode: nodes as merged by the matching (a matched node stands for
  // its pair) and B's quads by their merged nodes.
  std::vector<INT_> merged;
  std::map<std::array<INT_, 4>, INT_> b_quads;

  int run()
  {
    for (int (Fyx3_Glue_Run::*step)() :
         {&Fyx3_Glue_Run::start, &Fyx3_Glue_Run::allocate, &Fyx3_Glue_Run::append, &Fyx3_Glue_Run::match,
          &Fyx3_Glue_Run::split_quads, &Fyx3_Glue_Run::renumber, &Fyx3_Glue_Run::partners,
          &Fyx3_Glue_Run::compact, &Fyx3_Glue_Run::boundary_first, &Fyx3_Glue_Run::commit})
      if (const int status = (this->*step)())
        return status;
    return 0;
  }
  int start();
  int allocate();
  int append();
  int match();
  int split_quads();
  std::array<INT_, 4> merged_key(const INT_ *c) const;
  bool tile_square(const std::array<INT_, 4> &square, int depth, std::vector<std::array<INT_, 4>> &open,
                   std::vector<INT_> &tiles) const;
  int add_quarters(const std::vector<std::array<INT_, 4>> &quarters, const std::vector<INT_> &quarter_of);
  int renumber();
  int partners();
  int compact();
  int boundary_first();
  int commit();

  // Old node numbers of both grids -> combined numbers before matching.
  INT_ map_a(INT_ k) const { return k <= 0 ? 0 : (k <= na ? k : k + nb); }
  INT_ map_b(INT_ k) const { return k <= 0 ? 0 : (k <= nb ? k + na : k + NA); }
  // B's boundary node at (x, y, z) within len, 0 when none.
  INT_ find_b(double len, double x, double y, double z) const
  {
    return otb == nullptr ? 0 : otb_find_dup(0, 0, *x_b, otb, len, x, y, z, tol);
  }
  INT_ renum(INT_ k) const { return k > 0 ? newnum[k] : 0; }
};

// The counts of both grids, reported; the combined counts, refused past INT_.
int Fyx3_Glue_Run::start()
{
  char text[133];
  if (mmsg > 0) {
    ug_message(" ");
    ug_message("FYX3     : COMBINE GRIDS");
    ug_message(" ");
    ug_cpu_time("", 0, nullptr);
    const INT_ va[7] = {nta, nqa, NA, nea[0], nea[1], nea[2], nea[3]};
    const INT_ vb[7] = {ntb, nqb, NB, neb[0], neb[1], neb[2], neb[3]};
    for (int i = 0; i < 7; ++i) {
      std::snprintf(text, sizeof(text), "%s%10i%10i", fyx3_glue_labels[i], static_cast<int>(va[i]),
                    static_cast<int>(vb[i]));
      ug_message(text);
    }
  }
  ru3_nnodeb(nta, nqa, &na, *inibf_a, *iniq_a);
  ru3_nnodeb(ntb, nqb, &nb, *inibf_b, *iniq_b);
  nt = static_cast<std::int64_t>(nta) + ntb;
  nq = static_cast<std::int64_t>(nqa) + nqb;
  nn = static_cast<std::int64_t>(NA) + NB;
  nbn = static_cast<std::int64_t>(na) + nb;
  for (int e = 0; e < 4; ++e)
    ne[e] = static_cast<std::int64_t>(nea[e]) + neb[e];
  if (nt >= INT32_MAX || nq >= INT32_MAX || nn >= INT32_MAX || ne[0] >= INT32_MAX || ne[3] >= INT32_MAX)
    return ug_error(102509, "unable to allocate required memory");
  return 0;
}

// The combined arrays, all or none.
int Fyx3_Glue_Run::allocate()
{
  for (int a = 0; a < 4; ++a)
    if (*pf_a[a] != nullptr || *pf_b[a] != nullptr)
      pf[a] = w.alloc<INT_>(&err, nt + nq + 1);
  tri = w.alloc<INT_>(&err, 3 * (nt + 1));
  quad = w.alloc<INT_>(&err, 4 * (nq + 1));
  for (int e = 0; e < 4; ++e)
    conn[e] = (*conn_a[e] != nullptr || *conn_b[e] != nullptr || ne[e] > 0)
                  ? w.alloc<INT_>(&err, width[e] * (ne[e] + 1))
                  : nullptr;
  ms = std::max<std::int64_t>(split ? *msplit_a : 0, nsa + nsb);
  if (split) {
    qhex = w.alloc<INT_>(&err, nq + 1);
    qface = w.alloc<INT_>(&err, nq + 1);
    qsplit = w.alloc<INT_>(&err, nq + 1);
    shex = w.alloc<INT_>(&err, ms + 1);
    sface = w.alloc<INT_>(&err, ms + 1);
    srec = w.alloc<INT_>(&err, 9 * (ms + 1));
  }
  for (int a = 0; a < 2; ++a)
    if (*rn_a[a] != nullptr || *rn_b[a] != nullptr)
      rn[a] = w.alloc<double>(&err, nbn + 1);
  xyz = w.alloc<double>(&err, 3 * (nn + 1));
  mark = w.alloc<INT_>(&err, nn + 1);
  newnum = w.alloc<INT_>(&err, nn + 1);
  fflag = w.alloc<INT_>(&err, nt + nq + 1);
  df_a = w.alloc<double>(&err, static_cast<std::int64_t>(NA) + 1);
  df_b = w.alloc<double>(&err, static_cast<std::int64_t>(NB) + 1);
  count = w.alloc<INT_>(&err, std::max<std::int64_t>(NA, NB) + 1);
  if (err != 0)
    return ug_error(102509, "unable to allocate required memory");
  return 0;
}

// Spacing per boundary node of each grid; B appended to A.
int Fyx3_Glue_Run::append()
{
  // Spacing per boundary node of each grid.
  ru3_df(nta, NA, nqa, nullptr, *inibf_a, *iniq_a, count, *x_a, df_a, 1.0, 1.0, 0.0);
  ru3_df(ntb, NB, nqb, nullptr, *inibf_b, *iniq_b, count, *x_b, df_b, 1.0, 1.0, 0.0);

  // Append B to A. Faces: trias, then quads; per-face arrays alike.
  for (INT_ i = 1; i <= nta; ++i)
    for (int c = 0; c < 3; ++c)
      tri[3 * i + c] = map_a((*inibf_a)[3 * i + c]);
  for (INT_ i = 1; i <= ntb; ++i)
    for (int c = 0; c < 3; ++c)
      tri[3 * (nta + i) + c] = map_b((*inibf_b)[3 * i + c]);
  for (INT_ i = 1; i <= nqa; ++i)
    for (int c = 0; c < 4; ++c)
      quad[4 * i + c] = map_a((*iniq_a)[4 * i + c]);
  for (INT_ i = 1; i <= nqb; ++i)
    for (int c = 0; c < 4; ++c)
      quad[4 * (nqa + i) + c] = map_b((*iniq_b)[4 * i + c]);
  for (int a = 0; a < 4; ++a) {
    if (pf[a] == nullptr)
      continue;
    const INT_ *fa = *pf_a[a], *fb = *pf_b[a];
    // A missing array: 1 (array 1), 2 for B / 1 for A (array 2), else 0.
    const INT_ fill_a = a == 0 ? 1 : (a == 1 ? 1 : 0), fill_b = a == 0 ? 1 : (a == 1 ? 2 : 0);
    for (INT_ i = 1; i <= nta; ++i)
      pf[a][i] = fa ? fa[i] : fill_a;
    for (INT_ i = 1; i <= ntb; ++i)
      pf[a][nta + i] = fb ? fb[i] : fill_b;
    for (INT_ i = 1; i <= nqa; ++i)
      pf[a][nt + i] = a == 2 ? 0 : (fa ? fa[nta + i] : fill_a);
    for (INT_ i = 1; i <= nqb; ++i)
      pf[a][nt + nqa + i] = a == 2 ? 0 : (fb ? fb[ntb + i] : fill_b);
  }
  for (int e = 0; e < 4; ++e) {
    if (conn[e] == nullptr)
      continue;
    const INT_ W = width[e];
    for (std::int64_t i = W; i < static_cast<std::int64_t>(W) * (nea[e] + 1); ++i)
      conn[e][i] = map_a((*conn_a[e])[i]);
    for (std::int64_t i = W; i < static_cast<std::int64_t>(W) * (neb[e] + 1); ++i)
      conn[e][W * static_cast<std::int64_t>(nea[e]) + i] = map_b((*conn_b[e])[i]);
  }
  const INT_ nhex_a = nea[3];
  if (split) {
    for (INT_ i = 1; i <= nqa; ++i) {
      qhex[i] = *iqhex_a ? (*iqhex_a)[i] : 0;
      qface[i] = *iqface_a ? (*iqface_a)[i] : 0;
      qsplit[i] = *iqsplit_a ? (*iqsplit_a)[i] : 0;
    }
    for (INT_ i = 1; i <= nqb; ++i) {
      qhex[nqa + i] = (*iqhex_b ? (*iqhex_b)[i] : 0) + nhex_a;
      qface[nqa + i] = *iqface_b ? (*iqface_b)[i] : 0;
      const INT_ s = *iqsplit_b ? (*iqsplit_b)[i] : 0;
      qsplit[nqa + i] = s > 0 ? s + nsa : 0;
    }
    for (INT_ s = 1; s <= nsa; ++s) {
      shex[s] = (*ishex_a)[s];
      sface[s] = (*isface_a)[s];
      for (int m = 0; m < 9; ++m)
        srec[9 * s + m] = map_a((*isplit_a)[9 * s + m]);
    }
    for (INT_ s = 1; s <= nsb; ++s) {
      shex[nsa + s] = (*ishex_b)[s] + nhex_a;
      sface[nsa + s] = (*isface_b)[s];
      for (int m = 0; m < 9; ++m)
        srec[9 * (nsa + s) + m] = map_b((*isplit_b)[9 * s + m]);
    }
  }
  for (INT_ k = 1; k <= NA; ++k)
    for (int c = 0; c < 3; ++c)
      xyz[3 * static_cast<std::int64_t>(map_a(k)) + c] = (*x_a)[3 * k + c];
  for (INT_ k = 1; k <= NB; ++k)
    for (int c = 0; c < 3; ++c)
      xyz[3 * static_cast<std::int64_t>(map_b(k)) + c] = (*x_b)[3 * k + c];
  for (int a = 0; a < 2; ++a) {
    if (rn[a] == nullptr)
      continue;
    for (INT_ k = 1; k <= na; ++k)
      rn[a][k] = *rn_a[a] ? (*rn_a[a])[k] : 0.0;
    for (INT_ k = 1; k <= nb; ++k)
      rn[a][na + k] = *rn_b[a] ? (*rn_b[a])[k] : 0.0;
  }
  return 0;
}

// Matching through bins over B's boundary nodes; face flags.
int Fyx3_Glue_Run::match()
{
  // Matching through bins over B's boundary nodes.
  for (std::int64_t i = 0; i <= nn; ++i)
    mark[i] = static_cast<INT_>(i);
  if (nb > 0 && na > 0) {
    const INT_ status = otb_create(0, nb, nnpbchk, df_b, *x_b, &otb, bdfmchk);
    if (status != 0) {
      otb_free(otb);
      otb = nullptr;
      return static_cast<int>(status);
    }
  }
  if (otb != nullptr)
    for (INT_ j = 1; j <= na; ++j) {
      const double *p = &(*x_a)[3 * j];
      const INT_ k = find_b(df_a[j], p[0], p[1], p[2]);
      if (k == 0)
        continue;
      const INT_ m = match_mode == 2 ? -(na + k) : -j;
      mark[j] = m;
      mark[na + k] = m;
    }
  // Face flags: 0 when every node matched.
  for (std::int64_t i = 1; i <= nt; ++i)
    fflag[i] = (mark[tri[3 * i]] < 0 && mark[tri[3 * i + 1]] < 0 && mark[tri[3 * i + 2]] < 0) ? 0 : 1;
  for (std::int64_t i = 1; i <= nq; ++i) {
    bool all = true;
    for (int c = 0; c < 4; ++c)
      all = all && mark[quad[4 * i + c]] < 0;
    fflag[nt + i] = all ? 0 : 1;
  }
  ns = nsa + nsb;
  return 0;
}

// Split records: A's quads met by finer B quads.
int Fyx3_Glue_Run::split_quads()
{
  if (split && otb != nullptr) {
    // B's quads by their merged nodes, to tell which quarters of a split A
    // quad finer B quads cover.
    merged.assign(mark, mark + nn + 1);
    for (std::int64_t i = 1; i <= nn; ++i)
      merged[i] = std::abs(merged[i]);
    for (std::int64_t q = nqa + 1; q <= nq; ++q)
      b_quads.emplace(merged_key(&quad[4 * q]), static_cast<INT_>(q));
    // Quarters of split A quads that no B quad covers: where the finer
    // level left out a cell beside the coarse face, that quarter of the
    // face stays on the surface as a quad of the coarse hexahedron.
    std::vector<std::array<INT_, 4>> quarters;
    std::vector<INT_> quarter_of;
    for (INT_ q = 1; q <= nqa; ++q) {
      const INT_ *c = &quad[4 * static_cast<std::int64_t>(q)];
      // Corners in A's numbering (boundary nodes keep their numbers).
      INT_ found[5];
      int nfound = 0;
      double ctr[3] = {0, 0, 0}, dfc = 0;
      for (int e = 0; e < 4; ++e) {
        const INT_ a = c[e], b = c[(e + 1) % 4];
        const double *pa = &xyz[3 * static_cast<std::int64_t>(a)],
                     *pb = &xyz[3 * static_cast<std::int64_t>(b)];
        const INT_ k = find_b(0.5 * (df_a[a] + df_a[b]), 0.5 * (pa[0] + pb[0]), 0.5 * (pa[1] + pb[1]),
                              0.5 * (pa[2] + pb[2]));
        found[e] = k > 0 ? na + k : 0;
        nfound += k > 0;
        for (int d = 0; d < 3; ++d)
          ctr[d] += 0.25 * pa[d];
        dfc += 0.25 * df_a[a];
      }
      const INT_ kc = find_b(dfc, ctr[0], ctr[1], ctr[2]);
      found[4] = kc > 0 ? na + kc : 0;
      nfound += kc > 0;
      if (nfound == 0)
        continue;
      if (nfound == 5) {
        // Only where finer quads cover part of the face: a grid that meets
        // it without quads (the gap's tetrahedra) covers it with its trias.
        std::vector<std::array<INT_, 4>> open;
        std::vector<INT_> tiles;
        bool covered = false;
        for (int e = 0; e < 4; ++e)
          covered = tile_square({c[e], found[e], found[4], found[(e + 3) % 4]}, 0, open, tiles) || covered;
        for (std::size_t e = 0; covered && e < open.size(); ++e) {
          quarters.push_back(open[e]);
          quarter_of.push_back(q);
        }
        // Quads below the quarters leave the surface with the face; the
        // quarters' own go below by their nodes' marks.
        for (const INT_ t : tiles)
          fflag[nt + t] = -1;
        for (const INT_ f : found)
          mark[f] = 0;
        fflag[nt + q] = -1;
      }
      // A quad split by an earlier level keeps the nodes found then: a
      // coarse face can meet finer faces of two levels along different
      // edges, and a record of this level's nodes alone would leave the
      // others hanging (open edges in the gap surface).
      if (qsplit[q] > 0) {
        INT_ *r = &srec[9 * static_cast<std::int64_t>(qsplit[q])];
        for (int m = 0; m < 5; ++m)
          if (found[m] != 0)
            r[m] = found[m];
        continue;
      }
      if (ns >= ms) {
        ms += std::max<INT_>(nmnrealloc, 1);
        if (!w.grow(&err, shex, ms + 1) || !w.grow(&err, sface, ms + 1) || !w.grow(&err, srec, 9 * (ms + 1)))
          return ug_error(102510, "unable to allocate required memory");
      }
      ++ns;
      qsplit[q] = static_cast<INT_>(ns);
      shex[ns] = qhex[q];
      sface[ns] = qface[q];
      for (int m = 0; m < 5; ++m)
        srec[9 * ns + m] = found[m];
      for (int m = 0; m < 4; ++m)
        srec[9 * ns + 5 + m] = c[m];
    }
    for (std::int64_t q = nqa + 1; q <= nq; ++q) {
      if (fflag[nt + q] != 1)
        continue;
      bool below = true;
      for (int c = 0; c < 4; ++c)
        below = below && mark[quad[4 * q + c]] < 1;
      if (below)
        fflag[nt + q] = -1;
    }
    if (!quarters.empty() && add_quarters(quarters, quarter_of) != 0)
      return ug_error(102510, "unable to allocate required memory");
    for (INT_ k = 1; k <= nb; ++k)
      if (mark[na + k] == 0)
        mark[na + k] = na + k;
  }
  return 0;
}

// A quad's four nodes as merged by the matching, sorted.
std::array<INT_, 4> Fyx3_Glue_Run::merged_key(const INT_ *c) const
{
  std::array<INT_, 4> k = {merged[c[0]], merged[c[1]], merged[c[2]], merged[c[3]]};
  std::sort(k.begin(), k.end());
  return k;
}

// How B's quads cover one square of a split A quad's face (corners in the
// quad's order, combined numbering): by one B quad, or, where B's nodes
// split the square again, by the pieces below it. The second arises where
// a face meets cells two or more levels finer (the level between left no
// cell there): its quarters are tiled by four or more of B's quads each. The
// descent stops fyx3_glue_tile_depth levels below the quarters. Appends to
// open the pieces no B quad covers (the square itself when nothing below it
// is covered) and to tiles the B quads below the quarters that cover a
// piece; returns whether any B quad covers part of the square.
bool Fyx3_Glue_Run::tile_square(const std::array<INT_, 4> &square, int depth,
                                std::vector<std::array<INT_, 4>> &open, std::vector<INT_> &tiles) const
{
  if (const auto b = b_quads.find(merged_key(square.data())); b != b_quads.end()) {
    if (depth > 0)
      tiles.push_back(b->second);
    return true;
  }
  INT_ mid[5] = {0, 0, 0, 0, 0};
  if (depth < fyx3_glue_tile_depth) {
    const double *p[4];
    for (int e = 0; e < 4; ++e)
      p[e] = &xyz[3 * static_cast<std::int64_t>(square[static_cast<std::size_t>(e)])];
    double ctr[3] = {0, 0, 0};
    for (int d = 0; d < 3; ++d)
      ctr[d] = 0.25 * (p[0][d] + p[1][d] + p[2][d] + p[3][d]);
    const double len =
        std::sqrt((p[1][0] - p[0][0]) * (p[1][0] - p[0][0]) + (p[1][1] - p[0][1]) * (p[1][1] - p[0][1]) +
                  (p[1][2] - p[0][2]) * (p[1][2] - p[0][2]));
    for (int e = 0; e < 4; ++e) {
      const double *a = p[e], *b = p[(e + 1) % 4];
      const INT_ k = find_b(len, 0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]), 0.5 * (a[2] + b[2]));
      mid[e] = k > 0 ? na + k : 0;
    }
    const INT_ k = find_b(len, ctr[0], ctr[1], ctr[2]);
    mid[4] = k > 0 ? na + k : 0;
  }
  if (std::find(mid, mid + 5, 0) == mid + 5) {
    std::vector<std::array<INT_, 4>> below;
    bool covered = false;
    for (int e = 0; e < 4; ++e)
      covered = tile_square({square[static_cast<std::size_t>(e)], mid[e], mid[4], mid[(e + 3) % 4]},
                            depth + 1, below, tiles) ||
                covered;
    if (covered) {
      open.insert(open.end(), below.begin(), below.end());
      return true;
    }
  }
  open.push_back(square);
  return false;
}

// Quads appended behind B's: each quarter keeps the per-face values, the
// hexahedron and the face of the A quad it comes from, without a split
// record of its own. 0 or an allocation failure.
int Fyx3_Glue_Run::add_quarters(const std::vector<std::array<INT_, 4>> &quarters,
                                const std::vector<INT_> &quarter_of)
{
  const std::int64_t n = static_cast<std::int64_t>(quarters.size()), nq2 = nq + n;
  if (nq2 >= INT32_MAX || !w.grow(&err, quad, 4 * (nq2 + 1)) || !w.grow(&err, fflag, nt + nq2 + 1) ||
      !w.grow(&err, qhex, nq2 + 1) || !w.grow(&err, qface, nq2 + 1) || !w.grow(&err, qsplit, nq2 + 1))
    return 1;
  for (INT_ *&a : pf)
    if (a != nullptr && !w.grow(&err, a, nt + nq2 + 1))
      return 1;
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t q = nq + 1 + i, from = quarter_of[static_cast<std::size_t>(i)];
    for (int c = 0; c < 4; ++c)
      quad[4 * q + c] = quarters[static_cast<std::size_t>(i)][c];
    fflag[nt + q] = 1;
    for (int a = 0; a < 4; ++a)
      if (pf[a] != nullptr)
        pf[a][nt + q] = a == 2 ? 0 : pf[a][nt + from];
    qhex[q] = qhex[from];
    qface[q] = qface[from];
    qsplit[q] = 0;
  }
  nq = nq2;
  return 0;
}

// New node numbers.
int Fyx3_Glue_Run::renumber()
{
  // New node numbers.
  for (std::int64_t i = 1; i <= nn; ++i) {
    if (std::abs(mark[i]) != i) {
      newnum[i] = 0;
      continue;
    }
    newnum[i] = static_cast<INT_>(++nnew);
    for (int c = 0; c < 3; ++c)
      xyz[3 * nnew + c] = xyz[3 * i + c];
    if (i <= nbn) {
      ++nbnew;
      for (double *r : rn)
        if (r != nullptr)
          r[nnew] = r[i];
    }
  }
  for (std::int64_t i = 1; i <= nn; ++i)
    if (newnum[i] == 0)
      newnum[i] = newnum[std::abs(mark[i])];
  for (std::int64_t i = 3; i < 3 * (nt + 1); ++i)
    tri[i] = renum(tri[i]);
  for (std::int64_t i = 4; i < 4 * (nq + 1); ++i)
    quad[i] = renum(quad[i]);
  return 0;
}

// Partners: a matched face goes only with a coincident matched face.
int Fyx3_Glue_Run::partners()
{
  INT_ *list = nullptr, *index = nullptr;
  {
    const int status = ru3_ifin(static_cast<INT_>(nt), static_cast<INT_>(nq), static_cast<INT_>(nnew), tri,
                                quad, &list, &index);
    if (status != 0) {
      ug_free(list);
      ug_free(index);
      return status;
    }
  }
  ug_unique_ptr<INT_> list_owner(list), index_owner(index);
  auto nodes_of = [&](std::int64_t f, INT_ *v) -> int {
    if (f <= nt) {
      for (int c = 0; c < 3; ++c)
        v[c] = tri[3 * f + c];
      return 3;
    }
    for (int c = 0; c < 4; ++c)
      v[c] = quad[4 * (f - nt) + c];
    return 4;
  };
  auto has = [](const INT_ *v, int n, INT_ x) { return std::find(v, v + n, x) != v + n; };
  keep.assign(static_cast<std::size_t>(nt + nq) + 1, 0);
  for (std::int64_t f = 1; f <= nt + nq; ++f) {
    keep[f] = fflag[f] == -1 ? 0 : 1;
    if (fflag[f] != 0)
      continue;
    INT_ v[4];
    const int n = nodes_of(f, v);
    if (f <= nt && pf[2] != nullptr && pf[2][f] != 0) {
      keep[f] = 0;
      continue;
    }
    bool partner = false;
    for (INT_ p = index[v[0]]; p < index[v[0] + 1] && !partner; ++p) {
      const INT_ g = list[p];
      if (g == f || fflag[g] != 0)
        continue;
      INT_ u[4];
      const int m = nodes_of(g, u);
      if (n == 3 && m == 3)
        partner = has(u, 3, v[0]) && has(u, 3, v[1]) && has(u, 3, v[2]);
      else if (n == 4 && m == 4)
        partner = has(u, 4, v[0]) && has(u, 4, v[1]) && has(u, 4, v[2]) && has(u, 4, v[3]);
      else {
        // A tria lying on a quad: two consecutive quad corners and a third.
        const INT_ *t = n == 3 ? v : u, *q = n == 3 ? u : v;
        for (int e = 0; e < 4 && !partner; ++e) {
          const INT_ a = q[e], b = q[(e + 1) % 4];
          for (int s = 0; s < 3 && !partner; ++s) {
            const INT_ ta = t[s], tb = t[(s + 1) % 3], tc = t[(s + 2) % 3];
            if ((ta == a && tb == b) || (ta == b && tb == a))
              partner = tc == q[(e + 2) % 4] || tc == q[(e + 3) % 4];
          }
        }
      }
    }
    keep[f] = partner ? 0 : 1;
  }
  return 0;
}

// Keep the faces with flag 1.
int Fyx3_Glue_Run::compact()
{
  // Keep the faces with flag 1.
  for (std::int64_t f = 1; f <= nt; ++f) {
    if (!keep[f])
      continue;
    ++kt;
    for (int c = 0; c < 3; ++c)
      tri[3 * kt + c] = tri[3 * f + c];
    for (INT_ *a : pf)
      if (a != nullptr)
        a[kt] = a[f];
  }
  for (std::int64_t q = 1; q <= nq; ++q) {
    if (!keep[nt + q])
      continue;
    ++kq;
    for (int c = 0; c < 4; ++c)
      quad[4 * kq + c] = quad[4 * q + c];
    for (INT_ *a : pf)
      if (a != nullptr)
        a[kt + kq] = a[nt + q];
    if (split) {
      qhex[kq] = qhex[q];
      qface[kq] = qface[q];
      qsplit[kq] = qsplit[q];
    }
  }
  for (int e = 0; e < 4; ++e)
    if (conn[e] != nullptr)
      for (std::int64_t i = width[e]; i < width[e] * (ne[e] + 1); ++i)
        conn[e][i] = renum(conn[e][i]);
  if (split)
    for (std::int64_t i = 9; i < 9 * (ns + 1); ++i)
      srec[i] = renum(srec[i]);
  return 0;
}

// Boundary nodes first.
int Fyx3_Glue_Run::boundary_first()
{
  // Boundary nodes first.
  {
    INT_ *map = w.alloc<INT_>(&err, nnew + 1);
    INT_ *rmark = w.alloc<INT_>(&err, nnew + 1);
    if (err != 0)
      return ug_error(102509, "unable to allocate required memory");
    INT_ nbnd = 0;
    if (split) {
      for (std::int64_t i = 1; i <= nnew; ++i)
        rmark[i] = 1;
      for (std::int64_t q = 1; q <= kq; ++q)
        if (qsplit[q] > 0)
          for (int m = 0; m < 4; ++m) {
            const INT_ n = srec[9 * static_cast<std::int64_t>(qsplit[q]) + m];
            if (n > 0)
              rmark[n] = 0;
          }
      nbnd = -2;
    }
    ru3_reorderb(static_cast<INT_>(kt), static_cast<INT_>(ne[0]), static_cast<INT_>(ne[1]),
                 static_cast<INT_>(ne[2]), static_cast<INT_>(ne[3]), static_cast<INT_>(nnew), &nbnd,
                 static_cast<INT_>(kq), tri, conn[0], conn[1], conn[2], conn[3], quad, map, rmark, rn[0],
                 nullptr, rn[1], nullptr, nullptr, nullptr, xyz);
    if (split)
      for (std::int64_t i = 9; i < 9 * (ns + 1); ++i)
        if (srec[i] > 0)
          srec[i] = map[srec[i]];
    nbnew = nbnd;
  }
  return 0;
}

// Commit: A takes the new arrays and counts; B is freed when asked.
int Fyx3_Glue_Run::commit()
{
  char text[133];
  // Commit: A takes the new arrays and counts.
  for (int a = 0; a < 4; ++a)
    if (pf[a] != nullptr)
      fyx3_replace(pf_a[a], w.release(pf[a]));
  fyx3_replace(inibf_a, w.release(tri));
  fyx3_replace(iniq_a, w.release(quad));
  for (int e = 0; e < 4; ++e)
    if (conn[e] != nullptr)
      fyx3_replace(conn_a[e], w.release(conn[e]));
  if (split) {
    fyx3_replace(iqhex_a, w.release(qhex));
    fyx3_replace(iqface_a, w.release(qface));
    fyx3_replace(iqsplit_a, w.release(qsplit));
    fyx3_replace(ishex_a, w.release(shex));
    fyx3_replace(isface_a, w.release(sface));
    fyx3_replace(isplit_a, w.release(srec));
    *nsplit_a = static_cast<INT_>(ns);
    *msplit_a = static_cast<INT_>(ms);
  }
  for (int a = 0; a < 2; ++a)
    if (rn[a] != nullptr)
      fyx3_replace(rn_a[a], w.release(rn[a]));
  fyx3_replace(x_a, w.release(xyz));
  *nbface_a = static_cast<INT_>(kt);
  *nquad_a = static_cast<INT_>(kq);
  *nnode_a = static_cast<INT_>(nnew);
  *nnodeb = static_cast<INT_>(nbnew);
  *nelem_a = static_cast<INT_>(ne[0]);
  *nelemc5_a = static_cast<INT_>(ne[1]);
  *nelemc6_a = static_cast<INT_>(ne[2]);
  *nelemc8_a = static_cast<INT_>(ne[3]);
  if (free_flag != 0) {
    for (INT_ **p : {iaibf1_b, iaibf2_b, iaibf3_b, iaibf4_b, inibf_b, iniq_b, iniel_b, inielc5_b, inielc6_b,
                     inielc8_b, iqhex_b, iqface_b, iqsplit_b, ishex_b, isface_b, isplit_b})
      fyx3_clear(p);
    for (double **p : {rnode1_b, rnode2_b, x_b})
      fyx3_clear(p);
    *nbface_b = *nnode_b = *nquad_b = *nelem_b = *nelemc5_b = *nelemc6_b = *nelemc8_b = 0;
    if (split)
      *nsplit_b = 0;
  }
  if (mmsg > 0) {
    ug_message(" ");
    const INT_ v[7] = {*nbface_a, *nquad_a, *nnode_a, *nelem_a, *nelemc5_a, *nelemc6_a, *nelemc8_a};
    for (int i = 0; i < 7; ++i) {
      std::snprintf(text, sizeof(text), "%s%10i", fyx3_glue_labels[i], static_cast<int>(v[i]));
      ug_message(text);
    }
    ug_message(" ");
    ug_cpu_message("FYX3     :");
  }
  return 0;
}

} // namespace

int fyx3_glue(INT_ free_flag, INT_ match_mode, INT_ mmsg, INT_ split_mode, INT_ *nbface_a, INT_ *nnode_a,
              INT_ *nnodeb, INT_ *nquad_a, double bdfmchk, double tol, INT_ *nelem_a, INT_ *nelemc5_a,
              INT_ *nelemc6_a, INT_ *nelemc8_a, INT_ nmnrealloc, INT_ *nsplit_a, INT_ *msplit_a,
              INT_ *nbface_b, INT_ *nnode_b, INT_ *nquad_b, INT_ *nelem_b, INT_ *nelemc5_b, INT_ *nelemc6_b,
              INT_ *nelemc8_b, INT_ *nsplit_b, INT_ nnpbchk, INT_ **iaibf1_a, INT_ **iaibf2_a,
              INT_ **iaibf3_a, INT_ **iaibf4_a, INT_ **inibf_a, INT_ **iniq_a, INT_ **iniel_a,
              INT_ **inielc5_a, INT_ **inielc6_a, INT_ **inielc8_a, INT_ **iqhex_a, INT_ **iqface_a,
              INT_ **iqsplit_a, INT_ **ishex_a, INT_ **isface_a, INT_ **isplit_a, INT_ **iaibf1_b,
              INT_ **iaibf2_b, INT_ **iaibf3_b, INT_ **iaibf4_b, INT_ **inibf_b, INT_ **iniq_b,
              INT_ **iniel_b, INT_ **inielc5_b, INT_ **inielc6_b, INT_ **inielc8_b, INT_ **iqhex_b,
              INT_ **iqface_b, INT_ **iqsplit_b, INT_ **ishex_b, INT_ **isface_b, INT_ **isplit_b,
              double **rnode1_a, double **rnode2_a, double **x_a, double **rnode1_b, double **rnode2_b,
              double **x_b)
{
  Fyx3_Glue_Run run(Fyx3_Glue_Args{
      free_flag, match_mode, mmsg,      split_mode, nbface_a,  nnode_a,   nnodeb,     nquad_a,
      bdfmchk,   tol,        nelem_a,   nelemc5_a,  nelemc6_a, nelemc8_a, nmnrealloc, nsplit_a,
      msplit_a,  nbface_b,   nnode_b,   nquad_b,    nelem_b,   nelemc5_b, nelemc6_b,  nelemc8_b,
      nsplit_b,  nnpbchk,    iaibf1_a,  iaibf2_a,   iaibf3_a,  iaibf4_a,  inibf_a,    iniq_a,
      iniel_a,   inielc5_a,  inielc6_a, inielc8_a,  iqhex_a,   iqface_a,  iqsplit_a,  ishex_a,
      isface_a,  isplit_a,   iaibf1_b,  iaibf2_b,   iaibf3_b,  iaibf4_b,  inibf_b,    iniq_b,
      iniel_b,   inielc5_b,  inielc6_b, inielc8_b,  iqhex_b,   iqface_b,  iqsplit_b,  ishex_b,
      isface_b,  isplit_b,   rnode1_a,  rnode2_a,   x_a,       rnode1_b,  rnode2_b,   x_b});
  return run.run();
}

int fyx3_extract_surf(INT_ igrp, INT_ nbface, INT_ nnode, INT_ nquad, INT_ nsplit, INT_ *nbface_g,
                      INT_ *nnode_g, INT_ *nquad_g, INT_ *nsplit_g, INT_ *iaibf1, INT_ *iaibf2, INT_ *igrpbf,
                      INT_ *inibf, INT_ *iniq, INT_ *isplit, INT_ *iaibf3, INT_ *iaibf4, INT_ *iqsplit,
                      INT_ **iaibf1_g, INT_ **iaibf2_g, INT_ **inibf_g, INT_ **iniq_g, INT_ **isplit_g,
                      INT_ **iaibf3_g, INT_ **iaibf4_g, INT_ **iqsplit_g, double *rnode1, double *rnode2,
                      double *x, double **rnode1_g, double **rnode2_g, double **x_g)
{
  (void)nsplit;
  *nbface_g = *nnode_g = *nquad_g = *nsplit_g = 0;
  INT_ **outs[8] = {iaibf1_g, iaibf2_g, inibf_g, iniq_g, isplit_g, iaibf3_g, iaibf4_g, iqsplit_g};
  for (INT_ **p : outs)
    *p = nullptr;
  *rnode1_g = *rnode2_g = *x_g = nullptr;
  const std::int64_t nf = static_cast<std::int64_t>(nbface) + nquad + 1;
  Fyx3_Arrays w;
  INT_ err = 0;
  INT_ *a1 = iaibf1 ? w.alloc<INT_>(&err, nf) : nullptr;
  INT_ *a2 = iaibf2 ? w.alloc<INT_>(&err, nf) : nullptr;
  INT_ *a3 = iaibf3 ? w.alloc<INT_>(&err, nf) : nullptr;
  INT_ *a4 = iaibf4 ? w.alloc<INT_>(&err, nf) : nullptr;
  INT_ *qs = iqsplit ? w.alloc<INT_>(&err, static_cast<std::int64_t>(nquad) + 1) : nullptr;
  INT_ *t = w.alloc<INT_>(&err, 3 * (static_cast<std::int64_t>(nbface) + 1));
  INT_ *q = w.alloc<INT_>(&err, 4 * (static_cast<std::int64_t>(nquad) + 1));
  INT_ *s = isplit ? w.alloc<INT_>(&err, 9 * (static_cast<std::int64_t>(nquad) + 1)) : nullptr;
  double *r1 = rnode1 ? w.alloc<double>(&err, static_cast<std::int64_t>(nnode) + 1) : nullptr;
  double *r2 = rnode2 ? w.alloc<double>(&err, static_cast<std::int64_t>(nnode) + 1) : nullptr;
  double *xg = w.alloc<double>(&err, 3 * (static_cast<std::int64_t>(nnode) + 1));
  INT_ *nmark = w.alloc<INT_>(&err, static_cast<std::int64_t>(nnode) + 1);
  if (err != 0)
    return ug_error(102507, "unable to allocate required memory");
  INT_ kt = 0, kq = 0, ks = 0;
  for (INT_ i = 1; i <= nbface; ++i) {
    if (igrpbf[i] != igrp)
      continue;
    ++kt;
    for (int c = 0; c < 3; ++c) {
      t[3 * kt + c] = inibf[3 * i + c];
      nmark[inibf[3 * i + c]] = 1;
    }
    if (a1)
      a1[kt] = iaibf1[i];
    if (a2)
      a2[kt] = iaibf2[i];
    if (a3)
      a3[kt] = iaibf3[i];
    if (a4)
      a4[kt] = iaibf4[i];
  }
  for (INT_ i = 1; i <= nquad; ++i) {
    if (igrpbf[nbface + i] != igrp)
      continue;
    ++kq;
    for (int c = 0; c < 4; ++c) {
      q[4 * kq + c] = iniq[4 * i + c];
      nmark[iniq[4 * i + c]] = 1;
    }
    if (a1)
      a1[kt + kq] = iaibf1[nbface + i];
    if (a2)
      a2[kt + kq] = iaibf2[nbface + i];
    if (qs) {
      const INT_ r = iqsplit[i];
      qs[kq] = 0;
      if (r > 0 && s != nullptr) {
        // Split records follow their quads, all nine entries filled.
        ++ks;
        qs[kq] = ks;
        for (int m = 0; m < 5; ++m) {
          const INT_ n = isplit[9 * r + m];
          s[9 * ks + m] = n;
          if (n > 0)
            nmark[n] = 1;
        }
        for (int m = 0; m < 4; ++m)
          s[9 * ks + 5 + m] = iniq[4 * i + m];
      }
    }
  }
  INT_ kn = 0;
  for (INT_ k = 1; k <= nnode; ++k) {
    if (!nmark[k])
      continue;
    nmark[k] = ++kn;
    for (int c = 0; c < 3; ++c)
      xg[3 * kn + c] = x[3 * k + c];
    if (r1)
      r1[kn] = rnode1[k];
    if (r2)
      r2[kn] = rnode2[k];
  }
  for (std::int64_t i = 3; i < 3 * (static_cast<std::int64_t>(kt) + 1); ++i)
    t[i] = nmark[t[i]];
  for (std::int64_t i = 4; i < 4 * (static_cast<std::int64_t>(kq) + 1); ++i)
    q[i] = nmark[q[i]];
  if (s)
    for (std::int64_t i = 9; i < 9 * (static_cast<std::int64_t>(ks) + 1); ++i)
      s[i] = s[i] > 0 ? nmark[s[i]] : 0;
  const std::int64_t nfg = static_cast<std::int64_t>(kt) + kq + 1;
  bool ok = true;
  for (INT_ **p : {&a1, &a2, &a3, &a4})
    if (*p != nullptr)
      ok = ok && w.grow(&err, *p, nfg);
  if (qs)
    ok = ok && w.grow(&err, qs, static_cast<std::int64_t>(kq) + 1);
  ok = ok && w.grow(&err, t, 3 * (static_cast<std::int64_t>(kt) + 1)) &&
       w.grow(&err, q, 4 * (static_cast<std::int64_t>(kq) + 1));
  if (s)
    ok = ok && w.grow(&err, s, 9 * (static_cast<std::int64_t>(ks) + 1));
  if (r1)
    ok = ok && w.grow(&err, r1, static_cast<std::int64_t>(kn) + 1);
  if (r2)
    ok = ok && w.grow(&err, r2, static_cast<std::int64_t>(kn) + 1);
  ok = ok && w.grow(&err, xg, 3 * (static_cast<std::int64_t>(kn) + 1));
  if (!ok)
    return ug_error(102508, "unable to allocate required memory");
  *iaibf1_g = a1 ? w.release(a1) : nullptr;
  *iaibf2_g = a2 ? w.release(a2) : nullptr;
  *iaibf3_g = a3 ? w.release(a3) : nullptr;
  *iaibf4_g = a4 ? w.release(a4) : nullptr;
  *iqsplit_g = qs ? w.release(qs) : nullptr;
  *inibf_g = w.release(t);
  *iniq_g = w.release(q);
  *isplit_g = s ? w.release(s) : nullptr;
  *rnode1_g = r1 ? w.release(r1) : nullptr;
  *rnode2_g = r2 ? w.release(r2) : nullptr;
  *x_g = w.release(xg);
  *nbface_g = kt;
  *nquad_g = kq;
  *nnode_g = kn;
  *nsplit_g = ks;
  return 0;
}
