// u, v of a point of space on a definition, and the replacement of a face's
// surface by the matching face of another zone.
//
// A plane-mapped surface answers by its plane. Any other surface (a CAD
// face's own triangulation included) answers by interpolation: the node
// nearest to the point gives the start faces of a walk over the surface
// towards the point, and the u,v and node spacing of the face found are
// interpolated with the point's weights.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "dgeom.h"
#include "dgeom_eval.h"
#include "dgeom_internal.h"
#include "ru3.h"

namespace
{

using dgeom_detail::lookup;

std::size_t n1(INT_ n)
{
  return static_cast<std::size_t>(n > 0 ? n : 0) + 1;
}

void project(const double *p, double x, double y, double z, double *u, double *v)
{
  const double d[3] = {x - p[9], y - p[10], z - p[11]};
  *u = p[3] * d[0] + p[4] * d[1] + p[5] * d[2];
  *v = p[6] * d[0] + p[7] * d[1] + p[8] * d[2];
}

// Boundary nodes of a surface (first node of every boundary edge, by edge)
// with their coordinates and tolerance lengths: a quarter of each adjacent
// boundary edge; next and prev give the boundary nodes that follow and
// precede each along its loop (0 where the loop is open).
struct Bnd_Nodes {
  INT_ n = 0;
  ug_unique_ptr<INT_> node;
  ug_unique_ptr<INT_> next;
  ug_unique_ptr<INT_> prev;
  ug_unique_ptr<double> xyz;
  ug_unique_ptr<double> len;
};

bool bnd_nodes(INT_ nbedge, INT_ nnode, const INT_ *inibe, const double *x, Bnd_Nodes *b)
{
  INT_ err = 0;
  b->n = nbedge;
  b->node.reset(ug_alloc_array<INT_>(&err, n1(nbedge)));
  b->xyz.reset(ug_alloc_array<double>(&err, 3 * n1(nbedge)));
  b->len.reset(ug_alloc_array<double>(&err, n1(nbedge)));
  b->next.reset(static_cast<INT_ *>(ug_calloc(&err, n1(nbedge), sizeof(INT_))));
  b->prev.reset(static_cast<INT_ *>(ug_calloc(&err, n1(nbedge), sizeof(INT_))));
  ug_unique_ptr<INT_> of_node(static_cast<INT_ *>(ug_calloc(&err, n1(nnode), sizeof(INT_))));
  if (err)
    return false;
  for (INT_ k = 1; k <= nbedge; ++k) {
    const INT_ a = inibe[2 * k];
    b->node.get()[k] = a;
    b->len.get()[k] = 0.0;
    for (int c = 0; c < 3; ++c)
      b->xyz.get()[3 * k + c] = x[3 * a + c];
    if (a >= 1 && a <= nnode)
      of_node.get()[a] = k;
  }
  for (INT_ k = 1; k <= nbedge; ++k) {
    const INT_ a = inibe[2 * k], c = inibe[2 * k + 1];
    const double d = std::sqrt((x[3 * c] - x[3 * a]) * (x[3 * c] - x[3 * a]) +
                               (x[3 * c + 1] - x[3 * a + 1]) * (x[3 * c + 1] - x[3 * a + 1]) +
                               (x[3 * c + 2] - x[3 * a + 2]) * (x[3 * c + 2] - x[3 * a + 2]));
    b->len.get()[k] += 0.25 * d;
    const INT_ kc = (c >= 1 && c <= nnode) ? of_node.get()[c] : 0;
    if (kc) {
      b->len.get()[kc] += 0.25 * d;
      b->next.get()[k] = kc;
      b->prev.get()[kc] = k;
    }
  }
  return true;
}

// Pairs the boundary nodes of `mine` that have several candidates among
// `theirs` (several[i], in the order found). Each boundary node has a
// successor along its loop (the second node of its boundary edge). The
// loops of the two surfaces may run the same way or opposite ways: the
// nodes matched without doubt decide which, by whether the successor of a
// matched node is matched to the successor or to the predecessor of its
// match. A node set aside then takes the neighbour, in that sense, of the
// match of its own predecessor or successor, when that neighbour is one of
// its candidates; this is repeated until nothing changes, so that a chain
// of such nodes (a seam) is paired from its ends inwards. A node that no
// chain reaches takes its first candidate.
void pair_along_chains(const Bnd_Nodes &mine, const Bnd_Nodes &theirs,
                       const std::vector<std::vector<INT_>> &several, INT_ *match)
{
  const INT_ *next_m = mine.next.get(), *prev_m = mine.prev.get();
  const INT_ *next_t = theirs.next.get(), *prev_t = theirs.prev.get();
  const auto pending = [&](INT_ i) { return !several[i].empty() && !match[i]; };

  INT_ same = 0, opposite = 0;
  for (INT_ i = 1; i <= mine.n; ++i) {
    const INT_ k = next_m[i];
    if (!k || !match[i] || !match[k] || !several[i].empty() || !several[k].empty())
      continue;
    if (match[k] == next_t[match[i]])
      ++same;
    else if (match[k] == prev_t[match[i]])
      ++opposite;
  }
  const INT_ *fwd = opposite > same ? prev_t : next_t;
  const INT_ *bwd = opposite > same ? next_t : prev_t;

  for (bool changed = true; changed;) {
    changed = false;
    for (INT_ i = 1; i <= mine.n; ++i) {
      if (!pending(i))
        continue;
      const std::vector<INT_> &c = several[i];
      INT_ pick = 0;
      if (const INT_ p = prev_m[i]; p && match[p]) {
        const INT_ j = fwd[match[p]];
        if (std::find(c.begin(), c.end(), j) != c.end())
          pick = j;
      }
      if (const INT_ q = next_m[i]; !pick && q && match[q]) {
        const INT_ j = bwd[match[q]];
        if (std::find(c.begin(), c.end(), j) != c.end())
          pick = j;
      }
      if (pick) {
        match[i] = pick;
        changed = true;
      }
    }
  }
  for (INT_ i = 1; i <= mine.n; ++i)
    if (pending(i))
      match[i] = several[i].front();
}

} // namespace

int dgeom_proj_eval_uv_at_xyz(INT_ idef, double *u, double *v, double x, double y, double z)
{
  INT_ index = -1;
  double p[12];
  const int status = dgeom_def_get_proj_uv(idef, &index, p);
  if (status > 0)
    return status;
  project(p, x, y, z, u, v);
  return 0;
}

int dgeom_proj_eval_uv_at_xyz_n(INT_ idef, INT_ n, const double *xyz, double *uv)
{
  INT_ index = -1;
  double p[12];
  const int status = dgeom_def_get_proj_uv(idef, &index, p);
  if (status > 0)
    return status;
  for (INT_ i = 1; i <= n; ++i)
    project(p, xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2], &uv[2 * i], &uv[2 * i + 1]);
  return 0;
}

int dgeom_intp_uv_at_xyz(INT_ idef, INT_ *ibf, INT_ *index, double *length, double *u, double *v, double x,
                         double y, double z)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  if (def->itype == DGEOM_GLUE_ONLY)
    return ug_error(1822, "unable to interpolate uv location on a glue-only composite definition");
  if ((def->itype == DGEOM_DISCRETE || def->itype == DGEOM_COMPOSITE) && def->m_uv_type == 2) {
    *ibf = 0;
    *length = 0.0;
    return dgeom_proj_eval_uv_at_xyz(idef, u, v, x, y, z);
  }
  if (def->nbface < 1 || def->nnode < 1 || !def->u || !def->x || !def->inibf)
    return ug_error(1808, "unable to find given xyz location");
  double *dx;
  if (int status = dgeom_def_get_dx(idef, index, &dx))
    return status;
  OTB_Struct *otb;
  if (int status = dgeom_def_get_otb(idef, index, &otb))
    return status;
  INT_ nbe, *ibfibe, *ibfibf, *ibfin, *inibe_work, *ibfin_index;
  if (int status = dgeom_def_get_work(idef, index, &nbe, &ibfibe, &ibfibf, &ibfin, &inibe_work, &ibfin_index))
    return status;
  INT_ stamp = 0, *marks;
  if (int status = dgeom_def_set_msrch(idef, index, &stamp, &marks))
    return status;
  def = &dgeom_get_def_struct()[*index];
  INT_ mode;
  double area_tol, bnd_rtol;
  dgeom_get_search_tol(&mode, &area_tol, &bnd_rtol);

  const INT_ node = otb_find(0, 0, def->x, otb, x, y, z);
  if (node < 1)
    return ug_error(1808, "unable to find given xyz location");
  INT_ found = 0;
  double w[3] = {0.0, 0.0, 0.0};
  for (INT_ k = ibfin_index[node]; k < ibfin_index[node + 1] && !found; ++k) {
    INT_ face = ibfin[k];
    ++stamp;
    const int r = ru3_srchbf(&face, 0, &stamp, mode, def->nbface, ibfibf, area_tol, bnd_rtol, x, y, z,
                             nullptr, def->inibf, marks, w, def->x);
    if (r == 0 || r == -1)
      found = face;
  }
  INT_ *m2;
  if (int status = dgeom_def_set_msrch(idef, index, &stamp, &m2))
    return status;
  if (!found)
    return ug_error(1809, "error searching for given xyz location");
  def = &dgeom_get_def_struct()[*index];
  const INT_ *nodes = &def->inibf[3 * found];
  *u = *v = *length = 0.0;
  for (int k = 0; k < 3; ++k) {
    *u += w[k] * def->u[2 * nodes[k]];
    *v += w[k] * def->u[2 * nodes[k] + 1];
    *length += w[k] * dx[nodes[k]];
  }
  *ibf = found;
  return 0;
}

// ---------------------------------------------------------------------------
// Face replacement
// ---------------------------------------------------------------------------
//
// The new surface is built in arrays of its own and installed only once the
// boundary nodes of both surfaces have been matched, so that a failure
// leaves the definition as it was.

int dgeom_replace_face(INT_ message_flag, DGEOM_Def_Struct *def, const DGEOM_Def_Struct *other)
{
  const INT_ nb = def->nbedge;
  const INT_ nbface = other->nbface;
  const INT_ nnode = other->nnode;
  INT_ err = 0;
  ug_unique_ptr<INT_> inibf(ug_alloc_array<INT_>(&err, 3 * n1(nbface)));
  ug_unique_ptr<INT_> idibf(ug_alloc_array<INT_>(&err, n1(nbface)));
  ug_unique_ptr<INT_> idefibf(def->idefibf ? static_cast<INT_ *>(ug_calloc(&err, n1(nbface), sizeof(INT_)))
                                           : nullptr);
  ug_unique_ptr<double> u(ug_alloc_array<double>(&err, 2 * n1(nnode)));
  ug_unique_ptr<double> x(ug_alloc_array<double>(&err, 3 * n1(nnode)));
  ug_unique_ptr<INT_> map(ug_alloc_array<INT_>(&err, n1(nnode)));
  if (err)
    return ug_error(103205, "unable to allocate required memory");

  // The definition's own boundary nodes, the other's interior nodes.
  ug_set_double(0, 2 * nnode + 1, u.get(), 0.0);
  ug_set_double(0, 3 * nnode + 1, x.get(), 0.0);
  const INT_ nkeep = nb < nnode ? nb : nnode;
  if (def->u)
    ug_copy_double(2, 2 * nkeep + 1, def->u, u.get());
  if (def->x)
    ug_copy_double(3, 3 * nkeep + 2, def->x, x.get());
  if (other->u)
    ug_copy_double(2 * nkeep + 2, 2 * nnode + 1, other->u, u.get());
  ug_copy_double(3 * nkeep + 3, 3 * nnode + 2, other->x, x.get());

  // Match the boundary nodes through bins over the other's.
  Bnd_Nodes mine, theirs;
  if (!bnd_nodes(nb, def->nnode, def->inibe, def->x, &mine) ||
      !bnd_nodes(other->nbedge, other->nnode, other->inibe, other->x, &theirs))
    return ug_error(101806, "unable to allocate required memory");
  for (INT_ i = 0; i <= nnode; ++i)
    map.get()[i] = i;
  if (nb > 0 && theirs.n > 0) {
    INT_ node_limit, node_limit_min;
    double size_factor;
    dgeom_get_otb_params(&node_limit, &node_limit_min, &size_factor);
    const double glue_tol = dgeom_get_glue_tol();
    OTB_Struct *otb_raw = nullptr;
    if (int status = otb_create(message_flag, theirs.n, node_limit, theirs.len.get(), theirs.xyz.get(),
                                &otb_raw, size_factor))
      return status;
    std::unique_ptr<OTB_Struct, void (*)(OTB_Struct *)> otb(otb_raw, otb_free);
    ug_unique_ptr<INT_> match(static_cast<INT_ *>(ug_calloc(&err, n1(nb), sizeof(INT_))));
    if (err)
      return ug_error(101806, "unable to allocate required memory");
    // Nodes of one surface that stand at one place (the two copies of a
    // seam node, the nodes of a collapsed edge) cannot be told apart by
    // position: those found with several candidates are set aside in the
    // first pass and paired along the boundary chains afterwards.
    std::vector<std::vector<INT_>> several;
    std::vector<INT_> candidates;
    try {
      for (int pass = 1; pass <= 2; ++pass) {
        const double f = pass == 1 ? glue_tol : 0.25;
        for (INT_ i = 1; i <= nb; ++i) {
          if (match.get()[i] || (pass == 2 && !several.empty() && !several[i].empty()))
            continue;
          const double *p = &mine.xyz.get()[3 * i];
          const double tol = f * mine.len.get()[i];
          INT_ count = 0;
          otb_srch(2, 1, &count, otb.get(), 1.0, mine.len.get()[i], p[0], p[1], p[2]);
          INT_ best = 0;
          double best_d = 0.0;
          candidates.clear();
          for (INT_ b = 0; b < count; ++b) {
            INT_ first, last;
            otb_leaf_range(otb.get(), otb->ibin_found[b], &first, &last);
            for (INT_ q = first; q < last; ++q) {
              const INT_ j = otb->inode_bin[q];
              const double *o = &theirs.xyz.get()[3 * j];
              const double d = std::fmax(std::fabs(o[0] - p[0]),
                                         std::fmax(std::fabs(o[1] - p[1]), std::fabs(o[2] - p[2])));
              if (d > tol)
                continue;
              if (pass == 1) {
                if (!best)
                  best = j;
                if (std::find(candidates.begin(), candidates.end(), j) == candidates.end())
                  candidates.push_back(j);
                continue;
              }
              if (!best || d <= best_d) {
                best = j;
                best_d = d;
              }
            }
          }
          if (pass == 1 && candidates.size() > 1) {
            several.resize(n1(nb));
            several[i] = candidates;
            continue;
          }
          match.get()[i] = best;
        }
      }
      if (!several.empty())
        pair_along_chains(mine, theirs, several, match.get());
    } catch (const std::bad_alloc &) {
      return ug_error(101806, "unable to allocate required memory");
    }
    for (INT_ i = 1; i <= nb; ++i) {
      if (!match.get()[i])
        return ug_error(1858, "unable to find all boundary edge nodes");
      const INT_ o = theirs.node.get()[match.get()[i]];
      if (o >= 1 && o <= nnode)
        map.get()[o] = mine.node.get()[i];
    }
  }

  // Faces of the other, turned the opposite way, in the definition's numbers.
  inibf.get()[0] = inibf.get()[1] = inibf.get()[2] = 0;
  idibf.get()[0] = 0;
  for (INT_ f = 1; f <= nbface; ++f) {
    const INT_ *o = &other->inibf[3 * f];
    INT_ *t = &inibf.get()[3 * f];
    t[0] = map.get()[o[0]];
    t[1] = map.get()[o[2]];
    t[2] = map.get()[o[1]];
    idibf.get()[f] = other->idibf ? other->idibf[f] : 0;
    if (idefibf && other->idefibf)
      idefibf.get()[f] = other->idefibf[f];
  }

  // Install: the generated grid becomes the surface itself, and every
  // derived datum of the old surface goes.
  if (def->itype == DGEOM_DISCRETE || def->itype == DGEOM_COMPOSITE) {
    dgeom_detail::free_gen_array(def->idefibf_gen, def->idefibf);
    dgeom_detail::free_gen_array(def->idibe_gen, def->idibe);
    dgeom_detail::free_gen_array(def->inibe_gen, def->inibe);
    dgeom_detail::free_gen_array(def->inibf_gen, def->inibf);
    dgeom_detail::free_gen_array(def->idibf_gen, def->idibf);
    dgeom_detail::free_gen_array(def->u_gen, def->u);
    dgeom_detail::free_gen_array(def->x_gen, def->x);
  }
  dgeom_detail::free_derived(def);
  if (def->msrch_mark && def->nbface != nbface) {
    ug_free(def->msrch_mark);
    def->msrch_mark = nullptr;
    def->msrch = 1;
  }
  ug_free(def->inibf);
  ug_free(def->idibf);
  ug_free(def->u);
  ug_free(def->x);
  def->inibf = inibf.release();
  def->idibf = idibf.release();
  def->u = u.release();
  def->x = x.release();
  if (def->idefibf) {
    ug_free(def->idefibf);
    def->idefibf = idefibf.release();
  }
  def->nbface = nbface;
  def->nnode = nnode;
  dgeom_detail::gen_is_surface(def);
  return 0;
}
