// Surface-edge record of the boundary-layer mesher.
//
// The volume mesher hands over the edge grid of its input surface: an ID
// and two nodes per edge, 1-based, pairs at inibe[2*k], inibe[2*k + 1]. The
// record keeps the caller's own arrays (taken over by pointer while set;
// the layer routines may grow them) and a private definition copy of the
// edges and node coordinates as handed over, which kibo3_be_reorder uses to
// put re-discretised chains back into their original direction.
#include "kibo3.h"

#include <algorithm>
#include <new>

namespace
{

struct Kibo3_BE_Data {
  INT_ nbedge = 0;
  INT_ *idibe = nullptr;
  INT_ *inibe = nullptr;
  INT_ nbedge_def = 0;
  INT_ nnode_def = 0;
  INT_ *idibe_def = nullptr;
  INT_ *inibe_def = nullptr;
  double *x_def = nullptr;
};

// The record, process-wide: exists from the first set call of a run until
// kibo3_be_free_data; at most one.
struct Kibo3_BE_State {
  Kibo3_BE_Data *record = nullptr;
};
Kibo3_BE_State kibo3_be_state;

int kibo3_be_create()
{
  if (kibo3_be_state.record)
    return 0;
  INT_ error = 0;
  auto *r = static_cast<Kibo3_BE_Data *>(ug_malloc(&error, sizeof(Kibo3_BE_Data)));
  if (!r || error)
    return ug_error(100734, "unable to allocate required memory");
  kibo3_be_state.record = new (r) Kibo3_BE_Data();
  return 0;
}

void kibo3_be_free_def(Kibo3_BE_Data *r)
{
  ug_free(r->idibe_def);
  ug_free(r->inibe_def);
  ug_free(r->x_def);
  r->idibe_def = r->inibe_def = nullptr;
  r->x_def = nullptr;
  r->nbedge_def = r->nnode_def = 0;
}

} // namespace

int kibo3_be_set_surf_edge_data(INT_ nbedge, INT_ *idbe, INT_ *inibe)
{
  if (const int status = kibo3_be_create())
    return status;
  Kibo3_BE_Data *r = kibo3_be_state.record;
  r->nbedge = nbedge;
  r->idibe = idbe;
  r->inibe = inibe;
  return 0;
}

int kibo3_be_set_surf_edge_data_def(INT_ nbedge, INT_ nnode, INT_ *idbe, INT_ *inibe, double *x)
{
  if (const int status = kibo3_be_create())
    return status;
  Kibo3_BE_Data *r = kibo3_be_state.record;
  kibo3_be_free_def(r);
  nbedge = std::max<INT_>(nbedge, 0);
  nnode = std::max<INT_>(nnode, 0);
  INT_ error = 0;
  INT_ *ids = ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nbedge) + 1));
  INT_ *pairs = ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nbedge) + 1, 2));
  double *xs = ug_alloc_array<double>(&error, ug_entries(static_cast<std::int64_t>(nnode) + 1, 3));
  if (error || !ids || !pairs || !xs) {
    ug_free(ids);
    ug_free(pairs);
    ug_free(xs);
    return ug_error(100736, "unable to allocate required memory");
  }
  ids[0] = pairs[0] = pairs[1] = 0;
  xs[0] = xs[1] = xs[2] = 0.0;
  if (nbedge > 0) {
    std::copy(idbe + 1, idbe + nbedge + 1, ids + 1);
    std::copy(inibe + 2, inibe + 2 * (nbedge + 1), pairs + 2);
  }
  if (nnode > 0)
    std::copy(x + 3, x + 3 * (nnode + 1), xs + 3);
  r->nbedge_def = nbedge;
  r->nnode_def = nnode;
  r->idibe_def = ids;
  r->inibe_def = pairs;
  r->x_def = xs;
  return 0;
}

void kibo3_be_get_surf_edge_data(INT_ *nbedge, INT_ **idbe, INT_ **inibe)
{
  const Kibo3_BE_Data *r = kibo3_be_state.record;
  *nbedge = r ? r->nbedge : 0;
  *idbe = r ? r->idibe : nullptr;
  *inibe = r ? r->inibe : nullptr;
}

void kibo3_be_get_surf_edge_data_def(INT_ *nbedge, INT_ *nnode, INT_ **idbe, INT_ **inibe, double **x)
{
  const Kibo3_BE_Data *r = kibo3_be_state.record;
  *nbedge = r ? r->nbedge_def : 0;
  *nnode = r ? r->nnode_def : 0;
  *idbe = r ? r->idibe_def : nullptr;
  *inibe = r ? r->inibe_def : nullptr;
  *x = r ? r->x_def : nullptr;
}

INT_ kibo3_be_check_struct()
{
  return kibo3_be_state.record ? 1 : 0;
}

void kibo3_be_set_surf_edge_data_size(INT_ nbedge)
{
  if (kibo3_be_state.record)
    kibo3_be_state.record->nbedge = nbedge;
}

int kibo3_be_realloc_surf_edge_data(INT_ n, INT_ **idbe, INT_ **inibe)
{
  Kibo3_BE_Data *r = kibo3_be_state.record;
  INT_ *ids = r ? r->idibe : *idbe;
  INT_ *pairs = r ? r->inibe : *inibe;
  INT_ error = 0;
  // Both arrays grow or neither changes.
  INT_ *new_ids = ug_realloc_array<INT_>(&error, ids, ug_entries(static_cast<std::int64_t>(n) + 1));
  if (error)
    return ug_error(100735, "unable to allocate required memory");
  INT_ *new_pairs = ug_realloc_array<INT_>(&error, pairs, ug_entries(static_cast<std::int64_t>(n) + 1, 2));
  if (error) {
    // The ID array keeps its new, larger block; its entries are unchanged.
    if (r)
      r->idibe = new_ids;
    *idbe = new_ids;
    return ug_error(100735, "unable to allocate required memory");
  }
  if (r) {
    r->idibe = new_ids;
    r->inibe = new_pairs;
  }
  *idbe = new_ids;
  *inibe = new_pairs;
  return 0;
}

int kibo3_be_inl_data()
{
  kibo3_be_free_data();
  return kibo3_be_create();
}

void kibo3_be_free_data()
{
  Kibo3_BE_Data *r = kibo3_be_state.record;
  if (!r)
    return;
  ug_free(r->idibe);
  ug_free(r->inibe);
  kibo3_be_free_def(r);
  r->~Kibo3_BE_Data();
  ug_free(r);
  kibo3_be_state.record = nullptr;
}

int kibo3_be_reorder(INT_ *nbedge, INT_ *idibe, INT_ *inibe, double *x)
{
  // Current nodes are matched against the start point in x.
  INT_ n = *nbedge;
  INT_ big = 0;
  for (INT_ k = 1; k <= n; ++k)
    big = std::max(big, idibe[k]);
  if (big < 1)
    return 0;

  // Duplicates: the same ID and the same node pair in the same order.
  bool marked = false;
  for (INT_ j = 1; j <= big; ++j) {
    for (const INT_ t : {-j, j}) {
      for (INT_ k = 1; k < n; ++k) {
        if (idibe[k] != t)
          continue;
        for (INT_ l = k + 1; l <= n; ++l) {
          if (idibe[l] == t && inibe[2 * l] == inibe[2 * k] && inibe[2 * l + 1] == inibe[2 * k + 1]) {
            idibe[l] = 0;
            marked = true;
            break;
          }
        }
      }
    }
  }
  if (marked) {
    INT_ m = 0;
    for (INT_ k = 1; k <= n; ++k) {
      if (idibe[k] == 0)
        continue;
      ++m;
      idibe[m] = idibe[k];
      inibe[2 * m] = inibe[2 * k];
      inibe[2 * m + 1] = inibe[2 * k + 1];
    }
    n = m;
    *nbedge = n;
    kibo3_be_set_surf_edge_data_size(n);
  }

  INT_ nd = 0, nn = 0;
  INT_ *idd = nullptr, *ind = nullptr;
  double *xd = nullptr;
  kibo3_be_get_surf_edge_data_def(&nd, &nn, &idd, &ind, &xd);
  INT_ nnd = nn, nnc = 0;
  for (INT_ k = 1; k <= nd; ++k)
    nnd = std::max({nnd, ind[2 * k], ind[2 * k + 1]});
  for (INT_ k = 1; k <= n; ++k)
    nnc = std::max({nnc, inibe[2 * k], inibe[2 * k + 1]});

  // Scratch: per definition node the edge starting and the edge ending
  // there; per definition edge its successor and predecessor; per current
  // node the offsets of its edge list; per current edge two list entries and
  // a visited mark.
  INT_ error = 0;
  ug_unique_ptr<INT_> dstart(ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nnd) + 1)));
  ug_unique_ptr<INT_> dend(ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nnd) + 1)));
  ug_unique_ptr<INT_> dlink(ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nd) + 1, 2)));
  ug_unique_ptr<INT_> coff(ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nnc) + 2)));
  ug_unique_ptr<INT_> clist(ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(n) + 1, 2)));
  ug_unique_ptr<INT_> visited(ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(n) + 1)));
  if (error)
    return ug_error(102045, "unable to allocate required memory");
  std::fill(dstart.get(), dstart.get() + nnd + 1, 0);
  std::fill(dend.get(), dend.get() + nnd + 1, 0);
  std::fill(visited.get(), visited.get() + n + 1, 0);

  // Edges at each current node, in index order.
  INT_ *off = coff.get();
  std::fill(off, off + nnc + 2, 0);
  for (INT_ k = 1; k <= n; ++k) {
    for (INT_ e = 0; e < 2; ++e) {
      const INT_ v = inibe[2 * k + e];
      if (v >= 1 && (e == 0 || v != inibe[2 * k]))
        ++off[v + 1];
    }
  }
  for (INT_ v = 1; v <= nnc; ++v)
    off[v + 1] += off[v];
  {
    ug_unique_ptr<INT_> fill(ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nnc) + 2)));
    if (error)
      return ug_error(102045, "unable to allocate required memory");
    std::copy(off, off + nnc + 2, fill.get());
    for (INT_ k = 1; k <= n; ++k) {
      for (INT_ e = 0; e < 2; ++e) {
        const INT_ v = inibe[2 * k + e];
        if (v >= 1 && (e == 0 || v != inibe[2 * k]))
          clist.get()[fill.get()[v]++] = k;
      }
    }
  }

  for (INT_ m = 1; m <= big; ++m) {
    for (const INT_ t : {-m, m}) {
      INT_ v = 0, w = 0, first_def = 0;
      for (INT_ k = 1; k <= nd; ++k) {
        if (idd[k] == t) {
          ++v;
          if (!first_def)
            first_def = k;
        }
      }
      for (INT_ k = 1; k <= n; ++k) {
        if (idibe[k] == t) {
          ++w;
        }
      }
      // Unchanged chains stay as they are; a chain the definition does not
      // hold has no direction to restore.
      if (v == w || v == 0)
        continue;
      for (INT_ k = nd; k >= 1; --k) {
        if (idd[k] == t) {
          dstart.get()[ind[2 * k]] = k;
          dend.get()[ind[2 * k + 1]] = k;
        }
      }
      // The chain start: the first edge with a successor and no predecessor;
      // a closed loop or a single edge starts at its first edge.
      INT_ start = 0;
      for (INT_ k = 1; k <= nd && !start; ++k) {
        if (idd[k] != t)
          continue;
        const INT_ succ = dstart.get()[ind[2 * k + 1]];
        const INT_ pred = dend.get()[ind[2 * k]];
        if (succ && succ != k && (!pred || pred == k))
          start = k;
      }
      if (!start)
        start = first_def;
      for (INT_ k = 1; k <= nd; ++k) {
        if (idd[k] == t) {
          dstart.get()[ind[2 * k]] = 0;
          dend.get()[ind[2 * k + 1]] = 0;
        }
      }
      const double *p = xd + 3 * ind[2 * start];

      INT_ found = 0;
      for (INT_ k = 1; k <= n && !found; ++k) {
        if (idibe[k] != t)
          continue;
        const double *a = x + 3 * inibe[2 * k];
        const double *b = x + 3 * inibe[2 * k + 1];
        const auto d2 = [](const double *u, const double *q) {
          return (u[0] - q[0]) * (u[0] - q[0]) + (u[1] - q[1]) * (u[1] - q[1]) +
                 (u[2] - q[2]) * (u[2] - q[2]);
        };
        const double l2 = d2(a, b);
        if (d2(a, p) <= 1.0e-26 * l2) {
          found = k;
        } else if (d2(b, p) <= 1.0e-26 * l2) {
          found = k;
          std::swap(inibe[2 * k], inibe[2 * k + 1]);
        }
      }
      if (!found)
        return ug_error(2029, "to find starting boundary-edge");
      visited.get()[found] = 1;
      INT_ q = inibe[2 * found + 1];
      for (INT_ step = 0; step < w; ++step) {
        INT_ next = 0;
        bool flip = false;
        if (q >= 1 && q <= nnc) {
          for (INT_ at = off[q]; at < off[q + 1] && !next; ++at) {
            const INT_ k = clist.get()[at];
            if (idibe[k] == t && !visited.get()[k] && inibe[2 * k] == q)
              next = k;
          }
          for (INT_ at = off[q]; at < off[q + 1] && !next; ++at) {
            const INT_ k = clist.get()[at];
            if (idibe[k] == t && !visited.get()[k] && inibe[2 * k + 1] == q) {
              next = k;
              flip = true;
            }
          }
        }
        if (!next)
          break;
        if (flip)
          std::swap(inibe[2 * next], inibe[2 * next + 1]);
        visited.get()[next] = 1;
        q = inibe[2 * next + 1];
      }
    }
  }
  return 0;
}
