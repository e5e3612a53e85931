// The merge (task 3): builds the elements of the layer region level by level
// from the saved layer heights of every column, adds the faces the layers
// make on open edges, and streams one grid into the merged grid file: the
// surface and the layer nodes, the layer elements, and the tetrahedral
// region the volume mesher made outside the layers, read back from its
// temporary data one record at a time.
//
// Node numbers while the layers are built: the volume mesher's nodes keep
// theirs (a BL node of the surface is the foot of its column), the layer
// nodes follow in the order they are made (level by level, within a level in
// the BL node order). The file's numbering: the surface nodes, then the
// layer nodes of the side faces, then the other layer nodes, then the volume
// mesher's interior nodes; the volume mesher's elements take the top of a
// column wherever they used its foot. The copies of transparent-face nodes
// that let the layers grow on both sides of a face are folded back onto
// the nodes they copy. A column standing on a surface edge gets one
// vertical edge per layer in the surface-edge record, with the negated ID
// of that edge (its own chain beside the edges of the surface).
#include "kibo3_internal.h"
#include "ru3.h"
#include "ru3_surf.h"
#include "ru3_ugrid.h"
#include "ru3_vgrid.h"
#include "ug_extra.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

constexpr const char *kibo3_m_tmp_layer[4] = {"KIBO3_inielc4_Data+", "KIBO3_inielc5_Data+",
                                              "KIBO3_inielc6_Data+", "KIBO3_inielc8_Data+"};
constexpr const char *kibo3_m_tmp_volume[4] = {"MOLV3_iniel_Data+", "MOLV3_inielc5_Data+",
                                               "MOLV3_inielc6_Data+", "MOLV3_inielc8_Data+"};
constexpr const char *kibo3_m_tmp_x = "MOLV3_x_Data+";
constexpr const char *kibo3_m_tmp_xbl = "KIBO3_xbl_Data+";
constexpr INT_ kibo3_m_width[4] = {4, 5, 6, 8};

constexpr const char *kibo3_m_timers[] = {"kibo3_blinlm",    "kibo3_blmdim",      "kibo3_blmerge1",
                                          "kibo3_blmerge2",  "kibo3_iblfiblf",    "kibo3_iblfiblnb",
                                          "kibo3_iblnbiblf", "kibo3_iblnbiblise", "kibo3_iblnbinb",
                                          "ru3_ibfin",       "ru3_ibfibf"};

bool kibo3_m_grow_int(INT_ **a, std::int64_t n)
{
  INT_ error = 0;
  INT_ *g = ug_realloc_array<INT_>(&error, *a, ug_entries(n));
  if (error)
    return false;
  *a = g;
  return true;
}

} // namespace

bool kibo3_ibuf::reserve(std::size_t n)
{
  if (n <= cap && p)
    return true;
  const std::size_t m = std::max<std::size_t>(n, cap + cap / 2 + 16);
  INT_ error = 0;
  INT_ *g = ug_realloc_array<INT_>(&error, p, m);
  if (error)
    return false;
  p = g;
  cap = m;
  return true;
}

int kibo3_malloc_blm_work(INT_ mblelc, INT_ mmsg, INT_ nbface, INT_ nnodeb, INT_ nquad,
                          const kibo3_bl_struct *bl, kibo3_blm_work_struct **work)
{
  INT_ error = 0;
  *work = static_cast<kibo3_blm_work_struct *>(ug_malloc(&error, sizeof(kibo3_blm_work_struct)));
  if (error || !*work) {
    *work = nullptr;
    return ug_error(100706, "unable to allocate required memory");
  }
  kibo3_blm_work_struct *w = *work;
  *w = kibo3_blm_work_struct{};
  w->mblelc = mblelc;
  const INT_ nf = std::max(nbface, bl->nblf), nn = std::max(nnodeb, bl->nblnb);
  const auto ints = [&](std::int64_t n) { return ug_alloc_array<INT_>(&error, ug_entries(n)); };
  w->ibfblise = ints(1);
  w->iblise = ints(3);
  w->iblnbinb = ints(static_cast<std::int64_t>(nnodeb) + 2);
  w->ibfinp = ints(static_cast<std::int64_t>(nnodeb) + 2);
  w->inwork = ints(static_cast<std::int64_t>(nn) + 2);
  w->ibfibf = ints(3 * (static_cast<std::int64_t>(nbface) + 1));
  w->iblfibf = ints(static_cast<std::int64_t>(nf) + 1);
  w->ifwork = ints(static_cast<std::int64_t>(nf) + 1);
  w->iblfiblf = ints(3 * (static_cast<std::int64_t>(nf) + 1));
  w->iniblf = ints(3 * (static_cast<std::int64_t>(nf) + 1));
  w->iblfiblnb = ints(static_cast<std::int64_t>(nn) + 2);
  (void)nquad;
  if (error)
    return ug_error(100707, "unable to allocate required memory");
  if (mmsg == 2) {
    ug_message(ug_sprintf("Memory Allocation  : BNodes            =%10i", nnodeb));
    ug_message(ug_sprintf("Memory Allocation  : BL-Faces          =%10i", nf));
    ug_message(ug_sprintf("Memory Allocation  : BL-BNodes         =%10i", nn));
  }
  return 0;
}

void kibo3_free_blm_work(kibo3_blm_work_struct *w)
{
  if (!w)
    return;
  for (INT_ *a : {w->ibfblise, w->iblise, w->iblnbinb, w->ibfinp, w->ibfin, w->inwork, w->ibfibf, w->iblfibf,
                  w->ifwork, w->iblfiblf, w->iniblf, w->iblfiblnb})
    ug_free(a);
  ug_free(w);
}

int kibo3_realloc_blm(INT_ mmsg, INT_ ntria, INT_ nnode, INT_ nquad, INT_ **ibcibf, INT_ **idibf,
                      INT_ **inibf, INT_ **iniq, INT_ **iqibf, INT_ **irfibf, INT_ **inode, double **x)
{
  const std::int64_t nf = static_cast<std::int64_t>(ntria) + nquad + 1;
  bool ok = kibo3_m_grow_int(ibcibf, nf) && kibo3_m_grow_int(idibf, nf) && kibo3_m_grow_int(irfibf, nf) &&
            (!iqibf || !*iqibf || kibo3_m_grow_int(iqibf, nf)) &&
            kibo3_m_grow_int(inibf, 3 * (static_cast<std::int64_t>(ntria) + 1)) &&
            kibo3_m_grow_int(iniq, 4 * (static_cast<std::int64_t>(nquad) + 1));
  if (!ok)
    return ug_error(100715, "unable to allocate required memory");
  if (mmsg == 2) {
    ug_message(ug_sprintf("Memory Allocation  : Tria-BFaces       =%10i", ntria));
    ug_message(ug_sprintf("Memory Allocation  : Quad-BFaces       =%10i", nquad));
  }
  INT_ error = 0;
  if (inode) {
    INT_ *g = ug_realloc_array<INT_>(&error, *inode, ug_entries(static_cast<std::int64_t>(nnode) + 2));
    if (!error)
      *inode = g;
  }
  if (!error) {
    double *g = ug_realloc_array<double>(&error, *x, ug_entries(static_cast<std::int64_t>(nnode) + 1, 3));
    if (!error)
      *x = g;
  }
  if (error)
    return ug_error(100726, "unable to allocate required memory");
  if (mmsg == 2)
    ug_message(ug_sprintf("Memory Allocation  : Nodes             =%10i", nnode));
  return 0;
}

void kibo3_blinlm(kibo3_bl_struct *bl)
{
  if (bl->mtbf != 1 || bl->nblnb < 1)
    return;
  const INT_ n = bl->nblnb;
  INT_ *old = bl->iblbf; // scratch: the old levels
  std::copy(bl->iblact + 1, bl->iblact + n + 1, old + 1);
  for (INT_ i = 1; i <= n; ++i)
    if (const INT_ m = bl->ibltbf[i]; m > 0 && m <= n)
      bl->iblact[m] = old[i];
  INT_ k = 0;
  for (INT_ i = 1; i <= n; ++i) {
    const INT_ b = bl->iblord[i];
    const INT_ m = b > 0 && b <= n ? bl->ibltbf[b] : 0;
    if (m > 0)
      bl->iblord[++k] = m;
  }
  for (INT_ i = k + 1; i <= n; ++i)
    bl->iblord[i] = 0;
  std::fill(old, old + n + 1, 0);
}

int kibo3_iblnbiblise(INT_ nbface, const INT_ *ibcibf, const INT_ *ibfibf, const INT_ *iblnbinb,
                      const INT_ *inibf, INT_ *nblise, INT_ **ibfblise, INT_ **iblise)
{
  const auto is_cut = [](INT_ c) { return c == -2 || c == 2 || c == 4 || c == 7; };
  for (int pass = 0; pass < 2; ++pass) {
    INT_ n = 0;
    for (INT_ f = 1; f <= nbface; ++f) {
      const INT_ c = ibcibf[f];
      if (!kibo3_is_bl_face(c) && c != 4)
        continue;
      for (INT_ k = 0; k < 3; ++k) {
        // The edge opposite corner k, as the face runs it.
        const INT_ p = inibf[3 * f + (k + 1) % 3], q = inibf[3 * f + (k + 2) % 3];
        if (iblnbinb[p] <= 0 || iblnbinb[q] <= 0)
          continue;
        const INT_ g = ibfibf[3 * f + k];
        INT_ face = 0, a = 0, b = 0;
        if (g > 0) {
          if (!is_cut(ibcibf[g]))
            continue;
          face = g;
          a = iblnbinb[q];
          b = iblnbinb[p];
        } else if (c == 4) {
          face = f;
          a = iblnbinb[p];
          b = iblnbinb[q];
        } else {
          // An open edge of the layers: its side faces bound the layer
          // elements beside it, so they run the edge against the BL face,
          // as a neighbouring face would.
          a = iblnbinb[q];
          b = iblnbinb[p];
        }
        ++n;
        if (pass == 1) {
          (*ibfblise)[n] = face;
          (*iblise)[2 * n] = a;
          (*iblise)[2 * n + 1] = b;
        }
      }
    }
    if (pass == 0) {
      INT_ error = 0;
      INT_ *f = ug_realloc_array<INT_>(&error, *ibfblise, ug_entries(static_cast<std::int64_t>(n) + 1));
      if (!error)
        *ibfblise = f;
      INT_ *e =
          error ? nullptr
                : ug_realloc_array<INT_>(&error, *iblise, ug_entries(2 * (static_cast<std::int64_t>(n) + 1)));
      if (!error)
        *iblise = e;
      if (error)
        return ug_error(100718, "unable to allocate required memory");
    }
    *nblise = n;
  }
  return 0;
}

void kibo3_blmdim(INT_ mblelc, INT_ nblf, INT_ nblise, const INT_ *ibfblise, const INT_ *iblise,
                  const INT_ *iblact, const INT_ *iniblf, INT_ *inwork, kibo3_blm_counts *c)
{
  *c = kibo3_blm_counts{};
  for (INT_ f = 1; f <= nblf; ++f) {
    INT_ l[3] = {iblact[iniblf[3 * f]], iblact[iniblf[3 * f + 1]], iblact[iniblf[3 * f + 2]]};
    std::sort(l, l + 3);
    const INT_ a = std::max<INT_>(l[0], 1), b = std::max<INT_>(l[1], 1), d = std::max<INT_>(l[2], 1);
    if (mblelc != 0) {
      c->nprism += a - 1;
      c->npyr += b - a;
      c->ntet += d - b;
    } else {
      c->ntet += (d - b) + 2 * (b - a) + 3 * (a - 1);
    }
  }
  for (INT_ e = 1; e <= nblise; ++e) {
    const INT_ p = std::max<INT_>(iblact[iblise[2 * e]], 1), q = std::max<INT_>(iblact[iblise[2 * e + 1]], 1);
    const INT_ quads = std::min(p, q) - 1, trias = std::abs(p - q);
    INT_ &nq = ibfblise[e] > 0 ? c->nquad_face : c->nquad_open;
    INT_ &nt = ibfblise[e] > 0 ? c->ntria_face : c->ntria_open;
    if (mblelc != 0) {
      nq += quads;
      nt += trias;
    } else {
      nt += trias + 2 * quads;
    }
  }
  // Side-column nodes, once per BL node met.
  for (INT_ e = 1; e <= nblise; ++e)
    for (INT_ k = 0; k < 2; ++k)
      inwork[iblise[2 * e + k]] = 0;
  for (INT_ e = 1; e <= nblise; ++e)
    for (INT_ k = 0; k < 2; ++k) {
      const INT_ b = iblise[2 * e + k];
      if (inwork[b] == 0) {
        inwork[b] = 1;
        c->nside += std::max<INT_>(iblact[b], 1) - 1;
      }
    }
}

int kibo3_blmerge1(const kibo3_blm_input &in, kibo3_blm_state *s)
{
  const INT_ nblnb = in.nblnb, nblf = in.nblf, mblelc = in.mblelc;
  const INT_ *iblact = in.iblact, *iblord = in.iblord, *iniblf = in.iniblf;
  INT_ maxlev = 1;
  for (INT_ b = 1; b <= nblnb; ++b)
    maxlev = std::max(maxlev, iblact[b]);
  const auto fail = [] { return ug_error(100707, "unable to allocate required memory"); };
  // Per BL node: its number below and above the level, its rank in the
  // order of rising, whether it rose at this level.
  kibo3_ibuf lo, hi, rank, rose, used, el[4];
  const std::size_t nb1 = static_cast<std::size_t>(nblnb) + 1;
  if (!lo.reserve(nb1) || !hi.reserve(nb1) || !rank.reserve(nb1) || !rose.reserve(nb1) ||
      !used.reserve(static_cast<std::size_t>(nblf) + 1) || !s->side.reserve(1))
    return fail();
  INT_ *LO = lo.p, *HI = hi.p, *RANK = rank.p, *ROSE = rose.p;
  for (INT_ b = 0; b <= nblnb; ++b) {
    LO[b] = HI[b] = b > 0 ? in.inbiblnb[b] : 0;
    RANK[b] = nblnb + 1;
    ROSE[b] = 0;
  }
  for (INT_ r = 1; r <= nblnb; ++r)
    if (iblord[r] > 0 && iblord[r] <= nblnb)
      RANK[iblord[r]] = r;
  s->nmade = s->nsidet = s->nsideq = s->nvedge = 0;
  for (int k = 0; k < 4; ++k) {
    s->nlayer[k] = 0;
    (void)ug_close_data(kibo3_m_tmp_layer[k]);
  }
  const auto mark_side = [&](INT_ p) {
    if (p > in.nnode)
      s->side.p[p - in.nnode] = 1;
  };
  const auto side_tria = [&](INT_ p, INT_ q, INT_ r, INT_ bc, INT_ id) {
    if (!s->sidet.reserve(5 * (static_cast<std::size_t>(s->nsidet) + 2)))
      return false;
    INT_ *t = s->sidet.p + 5 * ++s->nsidet;
    t[0] = p, t[1] = q, t[2] = r, t[3] = bc, t[4] = id;
    mark_side(p), mark_side(q), mark_side(r);
    return true;
  };
  const auto side_quad = [&](INT_ p, INT_ q, INT_ r, INT_ u, INT_ bc, INT_ id) {
    if (!s->sideq.reserve(6 * (static_cast<std::size_t>(s->nsideq) + 2)))
      return false;
    INT_ *t = s->sideq.p + 6 * ++s->nsideq;
    t[0] = p, t[1] = q, t[2] = r, t[3] = u, t[4] = bc, t[5] = id;
    mark_side(p), mark_side(q), mark_side(r), mark_side(u);
    return true;
  };
  for (INT_ l = 1; l < maxlev; ++l) {
    // The nodes that rise at this level take the next numbers, in order.
    for (INT_ r = 1; r <= nblnb; ++r) {
      const INT_ b = iblord[r];
      if (b <= 0 || b > nblnb)
        continue;
      LO[b] = HI[b];
      ROSE[b] = iblact[b] > l ? 1 : 0;
      if (!ROSE[b])
        continue;
      HI[b] = in.nnode + ++s->nmade;
      // A column standing on a surface edge carries it up, one vertical
      // edge per layer.
      if (in.ibeiblnb && in.ibeiblnb[b] != 0) {
        if (!s->vedge.reserve(3 * (static_cast<std::size_t>(s->nvedge) + 2)))
          return fail();
        INT_ *v = s->vedge.p + 3 * ++s->nvedge;
        v[0] = in.ibeiblnb[b], v[1] = LO[b], v[2] = HI[b];
      }
    }
    if (!s->side.reserve(static_cast<std::size_t>(s->nmade) + 1))
      return fail();
    INT_ count[4] = {};
    const auto add = [&](int kind, std::initializer_list<INT_> nodes) {
      const INT_ w = kibo3_m_width[kind];
      if (!el[kind].reserve(static_cast<std::size_t>(w) * (static_cast<std::size_t>(count[kind]) + 2)))
        return false;
      INT_ *e = el[kind].p + w * ++count[kind];
      for (const INT_ n : nodes)
        *e++ = n;
      return true;
    };
    std::fill(used.p, used.p + nblf + 1, 0);
    for (INT_ f = 1; f <= nblf; ++f) {
      const INT_ *n = iniblf + 3 * f;
      const int nrose = ROSE[n[0]] + ROSE[n[1]] + ROSE[n[2]];
      if (nrose == 0 || used.p[f])
        continue;
      if (mblelc == 0 || nrose == 1) {
        // One tetrahedron per rising node, in the order of rising: the
        // nodes that rose before it stand at their new numbers.
        INT_ order[3] = {0, 1, 2};
        std::sort(order, order + 3, [&](INT_ a, INT_ b) { return RANK[n[a]] < RANK[n[b]]; });
        for (const INT_ k : order) {
          const INT_ b = n[k];
          if (!ROSE[b])
            continue;
          const auto at = [&](INT_ m) { return ROSE[m] && RANK[m] < RANK[b] ? HI[m] : LO[m]; };
          if (!add(0, {LO[b], at(n[(k + 1) % 3]), at(n[(k + 2) % 3]), HI[b]}))
            return fail();
        }
        continue;
      }
      if (nrose == 2) {
        // p and q rise, q after p in the face; r is the apex.
        INT_ k = 0;
        while (ROSE[n[k]] || !ROSE[n[(k + 1) % 3]])
          ++k;
        const INT_ p = n[(k + 1) % 3], q = n[(k + 2) % 3], r = n[k];
        if (!add(1, {LO[p], LO[q], LO[r], HI[p], HI[q]}))
          return fail();
        continue;
      }
      // A prism, or with its pair a hexahedron.
      if (mblelc == 2 && in.iqibf) {
        const INT_ bf = in.iblfibf[f];
        const INT_ pair = std::abs(in.iqibf[bf]);
        if (pair != 0) {
          INT_ g = 0, k = 0;
          for (; k < 3; ++k) {
            const INT_ h = in.iblfiblf[3 * f + k];
            if (h > 0 && std::abs(in.iqibf[in.iblfibf[h]]) == pair) {
              g = h;
              break;
            }
          }
          if (g == 0)
            return ug_error(725, "unable to find matching tria-par for quad face during BL merge");
          const INT_ *m = iniblf + 3 * g;
          if (!used.p[g] && ROSE[m[0]] && ROSE[m[1]] && ROSE[m[2]]) {
            // The shared edge runs from sp to ep in f, opposite its corner t.
            const INT_ sp = n[(k + 1) % 3], ep = n[(k + 2) % 3], t = n[k];
            INT_ far = 0;
            for (INT_ j = 0; j < 3; ++j)
              if (m[j] != sp && m[j] != ep)
                far = m[j];
            if (!add(3, {LO[ep], LO[t], LO[sp], LO[far], HI[ep], HI[t], HI[sp], HI[far]}))
              return fail();
            used.p[f] = used.p[g] = 1;
            in.iqibf[bf] = -pair;
            in.iqibf[in.iblfibf[g]] = -pair;
            continue;
          }
        }
      }
      INT_ st = 0;
      for (INT_ k = 1; k < 3; ++k)
        if (RANK[n[k]] < RANK[n[st]])
          st = k;
      const INT_ a = n[st], b = n[(st + 1) % 3], c = n[(st + 2) % 3];
      if (!add(2, {LO[a], LO[b], LO[c], HI[a], HI[b], HI[c]}))
        return fail();
    }
    // Side faces on the edges of the list.
    for (INT_ r = 1; r <= nblnb; ++r) {
      const INT_ b = iblord[r];
      if (b > 0 && b <= nblnb && ROSE[b])
        s->side.p[HI[b] - in.nnode] = 0;
    }
    for (INT_ e = 1; e <= in.nblise; ++e) {
      const INT_ a = in.iblise[2 * e], b = in.iblise[2 * e + 1];
      const bool ra = ROSE[a] != 0, rb = ROSE[b] != 0;
      if (!ra && !rb)
        continue;
      const INT_ face = in.ibfblise[e];
      const INT_ bc = face > 0 ? in.ibcibf[face] : BL_INT_RU3_GBC;
      const INT_ id = face > 0 ? in.idibf[face] : in.idmax + 1;
      bool ok = true;
      if (ra != rb)
        ok = side_tria(LO[a], LO[b], ra ? HI[a] : HI[b], bc, id);
      else if (mblelc != 0)
        ok = side_quad(LO[a], LO[b], HI[b], HI[a], bc, id);
      else if (RANK[a] < RANK[b])
        ok = side_tria(LO[a], LO[b], HI[a], bc, id) && side_tria(HI[a], LO[b], HI[b], bc, id);
      else
        ok = side_tria(LO[a], LO[b], HI[b], bc, id) && side_tria(LO[a], HI[b], HI[a], bc, id);
      if (!ok)
        return fail();
    }
    // The level's elements, a record of each kind.
    for (int k = 0; k < 4; ++k) {
      if (count[k] == 0)
        continue;
      s->nlayer[k] += count[k];
      if (const int status = ug_save_int_data(kibo3_m_tmp_layer[k], kibo3_m_width[k], count[k], count[k],
                                              el[k].p + kibo3_m_width[k]))
        return status;
    }
  }
  for (int k = 0; k < (mblelc == 0 ? 1 : 4); ++k)
    if (const int status = ug_save_int_data(kibo3_m_tmp_layer[k], kibo3_m_width[k], 0, 1, nullptr))
      return status;
  if (!s->top.reserve(nb1))
    return fail();
  std::copy(HI, HI + nblnb + 1, s->top.p);
  return 0;
}

namespace
{

// What the grid writer needs besides the caller's face arrays.
struct Kibo3_M2 {
  std::string name;
  INT_ mmsg, nnode, nnodeb, nblnb, ntria, nquad, nmade, nside, nblvt;
  INT_ nkept;       // surface nodes left once the transparent-face copies fold back
  const INT_ *fold; // the merged number of each surface node
  INT_ nvol[4], nlay[4];
  const INT_ *iblact, *iblord, *inbiblnb, *iblnbinb, *top, *side, *fmap;
  INT_ nblnb_saved;   // BL nodes of the saved records (before a transparent-face merge)
  const INT_ *ibltbf; // with such a merge: the merged BL node of each saved one, else null
  const INT_ *inibf, *iniq, *idibf;
};

// Reads the next record of int data of width dim into buf (grown to fit):
// its count, 0 at the end or for data never saved. 0, 401 or 100707.
int kibo3_m_int_record(const char *name, INT_ dim, kibo3_ibuf *buf, INT_ *count)
{
  *count = 0;
  // A kind the mesher made none of was never saved.
  if (ug_get_file_name_tmp_file_index(name) < 0)
    return 0;
  const int r = ug_get_int_data(name, dim, count, nullptr);
  if (r == -1 || *count == 0)
    return 0;
  if (r != 0)
    return r;
  if (!buf->reserve(static_cast<std::size_t>(dim) * (static_cast<std::size_t>(*count) + 1)))
    return ug_error(100707, "unable to allocate required memory");
  return ug_get_int_data(name, dim, count, buf->p + dim);
}

int kibo3_m_double_record(const char *name, std::vector<double> *buf, INT_ *count)
{
  *count = 0;
  const int r = ug_get_double_data(name, 3, count, nullptr);
  if (r == -1 || *count == 0)
    return 0;
  if (r != 0)
    return r;
  buf->assign(3 * (static_cast<std::size_t>(*count) + 1), 0.0);
  return ug_get_double_data(name, 3, count, buf->data() + 3);
}

int kibo3_m_short(const char *name)
{
  return ug_error(401, ug_sprintf("unable to read %s from temporary file", name).c_str());
}

// Writes the merged grid section by section.
int kibo3_blmerge2(const Kibo3_M2 &m)
{
  const INT_ nbnd = m.nkept + m.nside, ndup = m.nnodeb - m.nkept;
  const INT_ ntotal = m.nnode + m.nmade - ndup;
  const auto layer_node = [&](INT_ p) { return p > m.nnode ? m.fmap[p - m.nnode] : m.fold[p]; };
  const auto volume_node = [&](INT_ g) {
    if (g > m.nnodeb)
      return g + m.nmade - ndup;
    const INT_ b = m.iblnbinb[g];
    return b > 0 ? layer_node(m.top[b]) : m.fold[g];
  };
  INT_ counts[4];
  for (int k = 0; k < 4; ++k)
    counts[k] = m.nvol[k] + m.nlay[k];
  const auto write = [&](INT_ task, INT_ nodes, INT_ nt, INT_ nq, const INT_ *ids, const INT_ *quads,
                         const INT_ *trias, const INT_ *c4, const INT_ *c5, const INT_ *c6, const INT_ *c8,
                         INT_ n4, INT_ n5, INT_ n6, INT_ n8, const double *xyz) {
    return ru3_write_grid_file(m.name, task == -1 ? m.mmsg : 0, task, m.nblvt, nodes, nq, nt, n8, n5, n6, n4,
                               ids, quads, trias, c8, nullptr, c5, c6, c4, xyz);
  };
  // 4. Header, then the boundary nodes: the volume mesher's, the feet of the
  // columns at their base and the layer nodes of the side faces.
  if (const int status = write(-1, ntotal, m.ntria, m.nquad, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, counts[0], counts[1], counts[2], counts[3], nullptr))
    return status;
  std::vector<double> xb, rec;
  INT_ n = 0;
  if (const int status = kibo3_m_double_record(kibo3_m_tmp_x, &xb, &n))
    return status;
  if (n != m.nnodeb)
    return kibo3_m_short(kibo3_m_tmp_x);
  // Until the copies fold back: the surface nodes in their own numbers,
  // then the side nodes.
  xb.resize(3 * (static_cast<std::size_t>(m.nnodeb) + m.nside + 1));
  const auto side_at = [&](INT_ k) { return m.nnodeb + m.fmap[k] - m.nkept; };
  const auto level_walk = [&](bool pass_side) -> int {
    INT_ k = 0;
    for (INT_ level = 1;; ++level) {
      INT_ c = 0;
      if (const int status = kibo3_m_double_record(kibo3_m_tmp_xbl, &rec, &c))
        return status;
      if (c == 0)
        break;
      if (c != m.nblnb_saved)
        return kibo3_m_short(kibo3_m_tmp_xbl);
      if (m.ibltbf) {
        // The records hold the nodes before the transparent faces were
        // merged back: each merged node takes a position of its own.
        std::vector<double> merged(3 * (static_cast<std::size_t>(m.nblnb) + 1), 0.0);
        for (INT_ d = 1; d <= c; ++d)
          if (const INT_ b = m.ibltbf[d]; b > 0 && b <= m.nblnb)
            std::copy(rec.data() + 3 * d, rec.data() + 3 * d + 3, merged.data() + 3 * b);
        rec.swap(merged);
      }
      if (level == 1) {
        if (pass_side)
          for (INT_ b = 1; b <= m.nblnb; ++b)
            std::copy(rec.data() + 3 * b, rec.data() + 3 * b + 3, xb.data() + 3 * m.inbiblnb[b]);
        continue;
      }
      std::vector<double> block;
      for (INT_ r = 1; r <= m.nblnb; ++r) {
        const INT_ b = m.iblord[r];
        if (b <= 0 || b > m.nblnb || m.iblact[b] < level)
          continue;
        ++k;
        const double *p = rec.data() + 3 * b;
        if (pass_side && m.side[k])
          std::copy(p, p + 3, xb.data() + 3 * side_at(k));
        else if (!pass_side && !m.side[k])
          block.insert(block.end(), p, p + 3);
      }
      if (!pass_side && !block.empty()) {
        block.insert(block.begin(), {0.0, 0.0, 0.0});
        const INT_ nb = static_cast<INT_>(block.size() / 3 - 1);
        if (const int status = write(-2, nb, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, 0, 0, 0, 0, block.data()))
          return status;
      }
    }
    // Every layer node must have been found.
    return k == m.nmade ? 0 : kibo3_m_short(kibo3_m_tmp_xbl);
  };
  if (const int status = level_walk(true))
    return status;
  if (ndup > 0) {
    for (INT_ g = 1, next = 1; g <= m.nnodeb; ++g)
      if (m.fold[g] == next) {
        std::copy(xb.data() + 3 * g, xb.data() + 3 * g + 3, xb.data() + 3 * next);
        ++next;
      }
    std::copy(xb.data() + 3 * (m.nnodeb + 1), xb.data() + 3 * (m.nnodeb + m.nside + 1),
              xb.data() + 3 * (m.nkept + 1));
  }
  if (const int status = write(-2, nbnd, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               0, 0, 0, 0, xb.data()))
    return status;
  if (const int status = level_walk(false))
    return status;
  for (;;) {
    if (const int status = kibo3_m_double_record(kibo3_m_tmp_x, &xb, &n))
      return status;
    if (n == 0)
      break;
    if (const int status = write(-2, n, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 0, 0, 0, 0, xb.data()))
      return status;
  }
  // 5. Boundary faces.
  if (const int status = write(-3, 0, m.ntria, m.nquad, m.idibf, m.iniq, m.inibf, nullptr, nullptr, nullptr,
                               nullptr, 0, 0, 0, 0, nullptr))
    return status;
  // 6. Elements, kind by kind: the layers', then the volume mesher's.
  kibo3_ibuf buf;
  for (int kind = 0; kind < 4; ++kind) {
    const INT_ w = kibo3_m_width[kind];
    INT_ written = 0;
    for (int from = 0; from < 2; ++from) {
      const char *name = from == 0 ? kibo3_m_tmp_layer[kind] : kibo3_m_tmp_volume[kind];
      INT_ got = 0;
      for (;;) {
        INT_ c = 0;
        if (const int status = kibo3_m_int_record(name, w, &buf, &c))
          return status;
        if (c == 0)
          break;
        got += c;
        INT_ *e = buf.p + w;
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(c) * w; ++i)
          e[i] = from == 0 ? layer_node(e[i]) : volume_node(e[i]);
        const INT_ *cc = buf.p;
        if (const int status =
                write(-4 - kind, 0, 0, 0, nullptr, nullptr, nullptr, kind == 0 ? cc : nullptr,
                      kind == 1 ? cc : nullptr, kind == 2 ? cc : nullptr, kind == 3 ? cc : nullptr,
                      kind == 0 ? c : 0, kind == 1 ? c : 0, kind == 2 ? c : 0, kind == 3 ? c : 0, nullptr))
          return status;
        written += c;
      }
      if (got != (from == 0 ? m.nlay[kind] : m.nvol[kind]))
        return kibo3_m_short(name);
    }
    if (written == 0)
      if (const int status = write(-4 - kind, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, 0, 0, 0, 0, nullptr))
        return status;
  }
  // 7. The count after the elements, no volume IDs, the end.
  for (const INT_ task : {-8, -9, -10})
    if (const int status = write(task, ntotal, m.ntria, m.nquad, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, counts[0], counts[1], counts[2], counts[3], nullptr))
      return status;
  return 0;
}

// Quads made by the pairs of trias whose prisms became hexahedra (when the
// grid has quads at all): per pair 4 nodes, BC, ID and the 4 tops in pq;
// the trias they use up are marked in gone. 0, 726 or 100707.
int kibo3_m_pairs(INT_ nquad, INT_ nblf, INT_ **ibcibf, INT_ **idibf, INT_ **iqibf,
                  const kibo3_blm_work_struct *w, const kibo3_blm_state &st, const INT_ *inb,
                  kibo3_ibuf &gone, kibo3_ibuf &pq, INT_ *npair_)
{
  INT_ &npair = *npair_;
  bool quads = nquad > 0 || st.nsideq > 0;
  for (INT_ f = 1; !quads && iqibf && *iqibf && f <= nblf; ++f)
    quads = (*iqibf)[w->iblfibf[f]] < 0;
  if (quads && iqibf && *iqibf) {
    for (INT_ f = 1; f <= nblf; ++f) {
      const INT_ bf = w->iblfibf[f];
      if ((*iqibf)[bf] >= 0 || gone.p[bf])
        continue;
      const INT_ pair = -(*iqibf)[bf];
      INT_ g = 0, k = 0;
      for (; k < 3; ++k) {
        const INT_ h = w->iblfiblf[3 * f + k];
        if (h > 0 && std::abs((*iqibf)[w->iblfibf[h]]) == pair) {
          g = h;
          break;
        }
      }
      if (g == 0)
        return ug_error(726, "unable to find matching tria-par for quad face during BL merge");
      const INT_ *n = w->iniblf + 3 * f, *m = w->iniblf + 3 * g;
      const INT_ sp = n[(k + 1) % 3], ep = n[(k + 2) % 3], t = n[k];
      INT_ far = 0;
      for (INT_ j = 0; j < 3; ++j)
        if (m[j] != sp && m[j] != ep)
          far = m[j];
      if (!pq.reserve(10 * (static_cast<std::size_t>(npair) + 2)))
        return ug_error(100707, "unable to allocate required memory");
      INT_ *q = pq.p + 10 * ++npair;
      const INT_ nodes[4] = {ep, t, sp, far};
      for (int j = 0; j < 4; ++j) {
        q[j] = inb[nodes[j]];
        q[6 + j] = st.top.p[nodes[j]];
      }
      q[4] = (*ibcibf)[bf];
      q[5] = (*idibf)[bf];
      gone.p[bf] = gone.p[w->iblfibf[g]] = 1;
    }
  }
  return 0;
}

// New face arrays, assembled apart and handed over: the trias left (a cut
// surface's faces moved to the tops of the columns they meet), the side
// trias, the tops of an open region; the quads given, the side quads, the
// pairs' quads and their tops. 0 or 100715.
int kibo3_m_faces(INT_ ntria, INT_ nq, INT_ nnodeb, INT_ nblf, INT_ npair, INT_ idtop, bool open2,
                  const kibo3_bl_struct *bl, const kibo3_blm_work_struct *w, const kibo3_blm_state &st,
                  const kibo3_ibuf &gone, const kibo3_ibuf &pq, INT_ *nbface, INT_ *nquad, INT_ **ibcibf,
                  INT_ **idibf, INT_ **inibf, INT_ **iniq, INT_ **iqibf, INT_ **irfibf)
{
  // Transparent copies made for the layers are not written.
  const auto copy_face = [&](INT_ f) {
    const INT_ b = (*ibcibf)[f];
    return bl->mtbf == 1 && (b == 106 || b == -206 || b == -305 || b == -306);
  };
  INT_ error = 0;
  const std::int64_t nf = static_cast<std::int64_t>(ntria) + nq + 1;
  ug_unique_ptr<INT_> bc(ug_alloc_array<INT_>(&error, ug_entries(nf)));
  ug_unique_ptr<INT_> id(ug_alloc_array<INT_>(&error, ug_entries(nf)));
  ug_unique_ptr<INT_> rf(ug_alloc_array<INT_>(&error, ug_entries(nf)));
  ug_unique_ptr<INT_> qb(ug_alloc_array<INT_>(&error, ug_entries(nf)));
  ug_unique_ptr<INT_> tr(
      ug_alloc_array<INT_>(&error, ug_entries(3 * (static_cast<std::int64_t>(ntria) + 1))));
  ug_unique_ptr<INT_> qd(ug_alloc_array<INT_>(&error, ug_entries(4 * (static_cast<std::int64_t>(nq) + 1))));
  if (error)
    return ug_error(100715, "unable to allocate required memory");
  INT_ t = 0;
  const auto tria = [&](INT_ a, INT_ b, INT_ cc, INT_ fbc, INT_ fid, INT_ frf, INT_ fq) {
    ++t;
    tr.get()[3 * t] = a, tr.get()[3 * t + 1] = b, tr.get()[3 * t + 2] = cc;
    bc.get()[t] = fbc, id.get()[t] = fid, rf.get()[t] = frf, qb.get()[t] = fq;
  };
  // A face of a cut surface meets the layers at their top: where it uses
  // a BL node, it takes the top of that node's column.
  const auto at_top = [&](INT_ f, int c) {
    const INT_ g = (*inibf)[3 * f + c];
    const INT_ b = g <= nnodeb ? w->iblnbinb[g] : 0;
    return b > 0 && !kibo3_is_bl_face((*ibcibf)[f]) ? st.top.p[b] : g;
  };
  for (INT_ f = 1; f <= *nbface; ++f)
    if (!gone.p[f] && !copy_face(f))
      tria(at_top(f, 0), at_top(f, 1), at_top(f, 2), (*ibcibf)[f], (*idibf)[f], (*irfibf)[f],
           iqibf && *iqibf ? (*iqibf)[f] : 0);
  for (INT_ k = 1; k <= st.nsidet; ++k) {
    const INT_ *s = st.sidet.p + 5 * k;
    tria(s[0], s[1], s[2], s[3], s[4], 0, 0);
  }
  for (INT_ f = 1; open2 && f <= nblf; ++f)
    if (!gone.p[w->iblfibf[f]]) {
      const INT_ *n = w->iniblf + 3 * f;
      tria(st.top.p[n[0]], st.top.p[n[2]], st.top.p[n[1]], STD_RU3_GBC, idtop, 0, 0);
    }
  INT_ q = 0;
  const auto quad = [&](const INT_ *nodes, INT_ fbc, INT_ fid, INT_ frf, INT_ fq) {
    ++q;
    std::copy(nodes, nodes + 4, qd.get() + 4 * q);
    bc.get()[ntria + q] = fbc, id.get()[ntria + q] = fid, rf.get()[ntria + q] = frf, qb.get()[ntria + q] = fq;
  };
  for (INT_ k = 1; k <= *nquad; ++k)
    quad(*iniq + 4 * k, (*ibcibf)[*nbface + k], (*idibf)[*nbface + k], (*irfibf)[*nbface + k],
         iqibf && *iqibf ? (*iqibf)[*nbface + k] : 0);
  for (INT_ k = 1; k <= st.nsideq; ++k) {
    const INT_ *s = st.sideq.p + 6 * k;
    quad(s, s[4], s[5], 0, 0);
  }
  for (INT_ k = 1; k <= npair; ++k) {
    const INT_ *s = pq.p + 10 * k;
    quad(s, s[4], s[5], 0, 0);
  }
  for (INT_ k = 1; open2 && k <= npair; ++k) {
    const INT_ *s = pq.p + 10 * k + 6;
    const INT_ r[4] = {s[3], s[2], s[1], s[0]};
    quad(r, STD_RU3_GBC, idtop, 0, 0);
  }
  // Layer nodes in file numbers are set by the writer's map below.
  const auto swap_in = [](INT_ **target, ug_unique_ptr<INT_> &from) {
    ug_free(*target);
    *target = from.release();
  };
  swap_in(ibcibf, bc);
  swap_in(idibf, id);
  swap_in(irfibf, rf);
  swap_in(inibf, tr);
  swap_in(iniq, qd);
  if (iqibf)
    swap_in(iqibf, qb);
  *nbface = ntria;
  *nquad = nq;
  return 0;
}

// The surface edges (when the edge record holds any) and the ID of the edge
// each BL node carries in carry: the first edge that ends there. 0 or 100707.
int kibo3_m_carry(INT_ nblnb, INT_ nnodeb, const INT_ *iblnbinb, INT_ *nbedge_, INT_ **idbe_, INT_ **inibe_,
                  kibo3_ibuf &carry)
{
  INT_ &nbedge = *nbedge_, *&idbe = *idbe_, *&inibe = *inibe_;
  if (kibo3_be_check_struct() == 1)
    kibo3_be_get_surf_edge_data(&nbedge, &idbe, &inibe);
  if (!idbe || !inibe)
    nbedge = 0;
  if (nbedge > 0) {
    if (!carry.reserve(static_cast<std::size_t>(nblnb) + 1))
      return ug_error(100707, "unable to allocate required memory");
    std::fill(carry.p, carry.p + nblnb + 1, 0);
    for (INT_ k = 1; k <= nbedge; ++k)
      for (INT_ e = 0; e < 2; ++e)
        if (const INT_ v = inibe[2 * k + e]; idbe[k] != 0 && v >= 1 && v <= nnodeb)
          if (const INT_ b = iblnbinb[v]; b > 0 && carry.p[b] == 0)
            carry.p[b] = idbe[k];
  }
  return 0;
}

} // namespace

int kibo3_blgenm(INT_ mmsg, INT_ *nbface_, INT_ *Number_of_BL_Vol_Tets, INT_ nelem, INT_ nelemc5,
                 INT_ nelemc6, INT_ nelemc8, INT_ nnode, INT_ *nquad_, INT_ **ibcibf, INT_ **idibf,
                 INT_ **ierribf, INT_ **inibf, INT_ **iniq, INT_ **iqibf, INT_ **irfibf, double **x,
                 kibo3_bl_struct *bl, kibo3_blm_work_struct *w, UG_Param_Struct *param)
{
  (void)ierribf;
  INT_ cpu_timer = 0, mblelc = w->mblelc, mopen = 0, mpfrmt = 4, m_fyx = 0;
  (void)ug_get_int_param("cpu_timer", &cpu_timer, param);
  (void)ug_get_int_param("mopen", &mopen, param);
  (void)ug_get_int_param("mpfrmt", &mpfrmt, param);
  (void)ug_get_int_param("m_fyx", &m_fyx, param);
  const bool timers = cpu_timer != 0;
  const auto timed = [&](const char *name, auto f) {
    if (timers)
      ug_cpu_timer("start", name);
    const auto r = f();
    if (timers)
      ug_cpu_timer("stop", name);
    return r;
  };
  if (timers)
    for (const char *t : kibo3_m_timers)
      ug_cpu_timer("create", t);
  *Number_of_BL_Vol_Tets = 0;
  INT_ &nbface = *nbface_, &nquad = *nquad_;
  // 2. Progress.
  if (mmsg == 1)
    kibo3_message(3, nelem, nnode);
  else if (mmsg == 2)
    ug_message(ug_sprintf("BL Merge Grid      : Nodes, Elements   =%10i%10i", nnode, nelem));
  // 3. Duplicated transparent faces.
  if (bl->mtbf == 1) {
    timed("kibo3_blinlm", [&] {
      kibo3_blinlm(bl);
      return 0;
    });
    std::swap(bl->nblf, bl->nblfm);
    std::swap(bl->nblnb, bl->nblnbm);
    std::swap(bl->nbln, bl->nbltm);
  }
  // 4. The surface's maps and the BL faces.
  INT_ nnodeb = 0;
  ru3_nnodeb(nbface, nquad, &nnodeb, *inibf, *iniq);
  INT_ nlist = 0;
  if (const int status = timed("ru3_ibfin", [&] {
        return ru3_ibfin(nbface, &w->mbedge, nnodeb, &nlist, *inibf, &w->ibfin, w->ibfinp);
      }))
    return status;
  {
    INT_ *nb = nullptr;
    const int status = timed("ru3_ibfibf", [&] {
      return ru3_ibfibf2(0, 0, 1, 0, nbface, *ibcibf, *inibf, *irfibf, nullptr, &nb, nullptr, *x);
    });
    if (nb)
      std::copy(nb, nb + 3 * (static_cast<std::int64_t>(nbface) + 1), w->ibfibf);
    ug_free(nb);
    if (status)
      return status;
    for (INT_ i = 0; i <= 3 * nbface + 2; ++i)
      w->ibfibf[i] = std::max<INT_>(w->ibfibf[i], 0);
  }
  INT_ nblnb = 0, nblnb1 = 0, nblf = 0;
  timed("kibo3_iblnbinb", [&] {
    kibo3_iblnbinb(nbface, &nblnb, &nblnb1, nnodeb, *ibcibf, w->iblnbinb, *inibf);
    return 0;
  });
  kibo3_iblnbiblf(nbface, &nblf, nnodeb, *ibcibf, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (nblnb != bl->nblnb || nblf != bl->nblf)
    return ug_error(700, "unable to read BL/SL/SNS data from temporary file");
  timed("kibo3_iblnbiblf", [&] {
    kibo3_iblnbiblf(nbface, &nblf, nnodeb, *ibcibf, w->iblfibf, w->iblfiblnb, w->inwork, w->iblnbinb,
                    w->iniblf, *inibf);
    return 0;
  });
  timed("kibo3_iblfiblf", [&] {
    kibo3_iblfiblf(nbface, nblf, w->iblfibf, w->ibfibf, w->ifwork, w->iblfiblf);
    return 0;
  });
  if (const int status = timed("kibo3_iblnbiblise", [&] {
        return kibo3_iblnbiblise(nbface, *ibcibf, w->ibfibf, w->iblnbinb, *inibf, &w->nblise, &w->ibfblise,
                                 &w->iblise);
      }))
    return status;
  timed("kibo3_iblfiblnb", [&] {
    kibo3_iblfiblnb(nblf, w->iblfiblf, w->iblfiblnb, w->iniblf);
    return 0;
  });
  // The copies of transparent-face nodes made for the layers fold back onto
  // the nodes they copy (always of a lower number): fold is the merged
  // number of each surface node.
  kibo3_ibuf fold;
  if (!fold.reserve(static_cast<std::size_t>(nnodeb) + 1))
    return ug_error(100707, "unable to allocate required memory");
  INT_ nkept = 0;
  fold.p[0] = 0;
  for (INT_ g = 1; g <= nnodeb; ++g) {
    const INT_ t = bl->mtbf == 1 && g <= bl->mtbfn ? bl->itbfn[g] : 0;
    fold.p[g] = t >= 1 && t < g ? fold.p[t] : ++nkept;
  }
  const INT_ ndup = nnodeb - nkept;
  // inbiblnb: the grid node of each BL node.
  kibo3_ibuf inb;
  if (!inb.reserve(static_cast<std::size_t>(nblnb) + 1))
    return ug_error(100707, "unable to allocate required memory");
  inb.p[0] = 0;
  for (INT_ g = 1; g <= nnodeb; ++g)
    if (const INT_ b = w->iblnbinb[g]; b > 0)
      inb.p[b] = g;
  // 5. Counts to come.
  kibo3_blm_counts c{};
  timed("kibo3_blmdim", [&] {
    kibo3_blmdim(mblelc, nblf, w->nblise, w->ibfblise, w->iblise, bl->iblact, w->iniblf, w->inwork, &c);
    return 0;
  });
  INT_ idmax = 0;
  for (INT_ f = 1; f <= nbface; ++f)
    idmax = std::max(idmax, (*idibf)[f]);
  // The surface edge each BL node carries: the first edge that ends there.
  INT_ nbedge = 0, *idbe = nullptr, *inibe = nullptr;
  kibo3_ibuf carry;
  if (const int status = kibo3_m_carry(nblnb, nnodeb, w->iblnbinb, &nbedge, &idbe, &inibe, carry))
    return status;
  // 6. The layer elements and the side faces.
  kibo3_blm_state st;
  {
    const kibo3_blm_input in{mblelc,
                             nnode,
                             nblnb,
                             nblf,
                             w->nblise,
                             idmax,
                             bl->iblact,
                             bl->iblord,
                             inb.p,
                             w->iniblf,
                             w->iblfiblf,
                             w->iblfibf,
                             w->ibfblise,
                             w->iblise,
                             *ibcibf,
                             *idibf,
                             iqibf ? *iqibf : nullptr,
                             nbedge > 0 ? carry.p : nullptr};
    if (const int status = timed("kibo3_blmerge1", [&] { return kibo3_blmerge1(in, &st); }))
      return status;
  }
  // Boundary faces of the merged grid: the trias left, the side trias, the
  // tops of an open region; the quads given, the side quads, the quads of
  // the tria pairs that made hexahedra and their tops.
  // Quad faces exist when given, made on the sides, or made by the pairs
  // of trias whose prisms became hexahedra (their wall is then a quad too).
  const INT_ idtop = idmax + 2;
  INT_ npair = 0;
  kibo3_ibuf gone; // trias used up by quads
  if (!gone.reserve(static_cast<std::size_t>(nbface) + 1))
    return ug_error(100707, "unable to allocate required memory");
  std::fill(gone.p, gone.p + nbface + 1, 0);
  kibo3_ibuf pq; // quads of pairs: 4 nodes, BC, ID, and the 4 tops
  if (const int status = kibo3_m_pairs(nquad, nblf, ibcibf, idibf, iqibf, w, st, inb.p, gone, pq, &npair))
    return status;
  INT_ ngone = 0;
  for (INT_ f = 1; f <= nbface; ++f)
    ngone += gone.p[f];
  // Transparent copies made for the layers are not written.
  const auto copy_face = [&](INT_ f) {
    const INT_ b = (*ibcibf)[f];
    return bl->mtbf == 1 && (b == 106 || b == -206 || b == -305 || b == -306);
  };
  INT_ ncopy = 0;
  for (INT_ f = 1; f <= nbface; ++f)
    if (!gone.p[f] && copy_face(f))
      ++ncopy;
  const bool open2 = mopen == 2;
  // Tops: with quads the pairs' tops are quads, every other column a tria.
  INT_ ntop_t = 0;
  for (INT_ f = 1; open2 && f <= nblf; ++f)
    if (!gone.p[w->iblfibf[f]])
      ++ntop_t;
  const INT_ ntria = nbface - ngone - ncopy + st.nsidet + ntop_t;
  const INT_ nq = nquad + st.nsideq + npair + (open2 ? npair : 0);
  // New face arrays, assembled apart and handed over.
  if (const int status = kibo3_m_faces(ntria, nq, nnodeb, nblf, npair, idtop, open2, bl, w, st, gone, pq,
                                       &nbface, &nquad, ibcibf, idibf, inibf, iniq, iqibf, irfibf))
    return status;
  // 7. Counts of the merged grid.
  INT_ nside = 0;
  for (INT_ k = 1; k <= st.nmade; ++k)
    nside += st.side.p[k];
  // The file number of each layer node: those of the side faces first.
  kibo3_ibuf fmap;
  if (!fmap.reserve(static_cast<std::size_t>(st.nmade) + 1))
    return ug_error(100707, "unable to allocate required memory");
  {
    INT_ ks = nkept, ki = nkept + nside;
    for (INT_ k = 1; k <= st.nmade; ++k)
      fmap.p[k] = st.side.p[k] ? ++ks : ++ki;
  }
  const auto map = [&](INT_ p) {
    return p > nnode ? fmap.p[p - nnode] : p >= 1 && p <= nnodeb ? fold.p[p] : p;
  };
  for (INT_ i = 3; i < 3 * (nbface + 1); ++i)
    (*inibf)[i] = map((*inibf)[i]);
  for (INT_ i = 4; i < 4 * (nquad + 1); ++i)
    (*iniq)[i] = map((*iniq)[i]);
  *Number_of_BL_Vol_Tets = st.nlayer[0] + st.nlayer[1] + st.nlayer[2] + st.nlayer[3];
  // The vertical edges join the surface edges in the file's numbers, each
  // with the negated ID of the edge its column carries: a chain of its own
  // beside the edges of the surface.
  if (ndup > 0)
    for (INT_ i = 2; i < 2 * (nbedge + 1); ++i)
      inibe[i] = map(inibe[i]);
  if (st.nvedge > 0) {
    if (const int status = kibo3_be_realloc_surf_edge_data(nbedge + st.nvedge, &idbe, &inibe))
      return status;
    for (INT_ k = 1; k <= st.nvedge; ++k) {
      const INT_ *v = st.vedge.p + 3 * k;
      idbe[nbedge + k] = -v[0];
      inibe[2 * (nbedge + k)] = map(v[1]);
      inibe[2 * (nbedge + k) + 1] = map(v[2]);
    }
    kibo3_be_set_surf_edge_data_size(nbedge + st.nvedge);
  }
  // 8. The merged grid file.
  const Kibo3_M2 m2{kibo3_merge_file_name(kibo3_mpfrmt_code(mpfrmt)),
                    mmsg,
                    nnode,
                    nnodeb,
                    nblnb,
                    nbface,
                    nquad,
                    st.nmade,
                    nside,
                    *Number_of_BL_Vol_Tets,
                    nkept,
                    fold.p,
                    {nelem, nelemc5, nelemc6, nelemc8},
                    {st.nlayer[0], st.nlayer[1], st.nlayer[2], st.nlayer[3]},
                    bl->iblact,
                    bl->iblord,
                    inb.p,
                    w->iblnbinb,
                    st.top.p,
                    st.side.p,
                    fmap.p,
                    bl->mtbf == 1 ? bl->nblnbm : nblnb,
                    bl->mtbf == 1 ? bl->ibltbf : nullptr,
                    *inibf,
                    *iniq,
                    *idibf};
  int status = timed("kibo3_blmerge2", [&] { return kibo3_blmerge2(m2); });
  if (status != 0)
    ru3_write_grid_file_abandon();
  for (const char *t : kibo3_m_tmp_layer)
    (void)ug_close_data(t);
  for (const char *t : kibo3_m_tmp_volume)
    (void)ug_close_data(t);
  (void)ug_close_data(kibo3_m_tmp_x);
  (void)ug_close_data(kibo3_m_tmp_xbl);
  if (status != 0)
    return status;
  // Split faces of an interior core in the merged numbering.
  if (m_fyx != 0) {
    INT_ ns = 0, *h = nullptr, *fc = nullptr;
    RU3_Split_Face_Nodes *sn = nullptr;
    ru3_get_split_data(&ns, &h, &fc, &sn);
    for (INT_ i = 1; sn && i <= ns; ++i)
      for (INT_ &g : sn[i])
        if (g > 0 && g <= nnode)
          g = g > nnodeb ? g + st.nmade - ndup : map(w->iblnbinb[g] > 0 ? st.top.p[w->iblnbinb[g]] : g);
  }
  // 9. Progress.
  const INT_ nel = m2.nvol[0] + st.nlayer[0] + 2 * (m2.nvol[1] + st.nlayer[1]) +
                   3 * (m2.nvol[2] + st.nlayer[2]) + 6 * (m2.nvol[3] + st.nlayer[3]);
  if (mmsg == 1) {
    kibo3_message(3, nel, nnode + st.nmade - ndup);
    kibo3_message(3, *Number_of_BL_Vol_Tets, nnode + st.nmade - ndup);
  } else if (mmsg == 2) {
    ug_message(ug_sprintf("BL Merge Grid      : Nodes, Elements   =%10i%10i", nnode + st.nmade - ndup, nel));
    ug_message(ug_sprintf("BL Merge Grid      : Nodes, Elements   =%10i%10i", nnode + st.nmade - ndup,
                          *Number_of_BL_Vol_Tets));
  }
  if (timers) {
    ug_message("");
    ug_message("KIBO3 BLM: CPU USAGE SUMMARY");
    ug_message("");
    for (const char *t : kibo3_m_timers)
      ug_cpu_timer("output", t);
  }
  (void)c;
  return 0;
}
