// Fixed faces that the layers cut (BC 7): the band of quad-like face pairs
// next to the BL faces, row after row, whose nodes form the columns that the
// BL nodes at their feet climb; the order of the BL nodes along the
// junction; and, once the layers have grown, the removal of the band faces
// the layers cover.
#include "kibo3_blis_internal.h"
#include "ru3_bsurf.h"
#include "ug.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr double blisf_pi = 3.14159265358979323846;

// Cosine of the angle at p between the directions to a and b (1 when either
// is degenerate, so that a collapsed corner never passes as square).
double blisf_cos(const double *x, INT_ p, INT_ a, INT_ b)
{
  double u[3], v[3], uu = 0.0, vv = 0.0, uv = 0.0;
  for (int k = 0; k < 3; ++k) {
    u[k] = x[3 * a + k] - x[3 * p + k];
    v[k] = x[3 * b + k] - x[3 * p + k];
    uu += u[k] * u[k];
    vv += v[k] * v[k];
    uv += u[k] * v[k];
  }
  const double d = std::sqrt(uu * vv);
  return d > 0.0 ? uv / d : 1.0;
}

// Cosine between the vectors a->b and b->c.
double blisf_turn(const double *x, INT_ a, INT_ b, INT_ c)
{
  double uu = 0.0, vv = 0.0, uv = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double u = x[3 * b + k] - x[3 * a + k], v = x[3 * c + k] - x[3 * b + k];
    uu += u * u;
    vv += v * v;
    uv += u * v;
  }
  const double d = std::sqrt(uu * vv);
  return d > 0.0 ? uv / d : -1.0;
}

// Local index (0..2) of node n in face f, -1 when absent.
int blisf_local(const INT_ *inibf, INT_ f, INT_ n)
{
  for (int j = 0; j < 3; ++j)
    if (inibf[3 * f + j] == n)
      return j;
  return -1;
}

// The node of face g off the edge (a, b).
INT_ blisf_off(const INT_ *inibf, INT_ g, INT_ a, INT_ b)
{
  for (int j = 0; j < 3; ++j) {
    const INT_ n = inibf[3 * g + j];
    if (n != a && n != b)
      return n;
  }
  return 0;
}

} // namespace

void kibo3_blisfinl(INT_ nbface, INT_ nblisf, INT_ nnode, INT_ nbl, INT_ *nblcol, const INT_ *ibcibf,
                    const INT_ *iblisfbf, const INT_ *ibfibf, double angqmx1, double angqmx2,
                    const INT_ *idibf, const INT_ *inibf, const INT_ *iqibf, INT_ *irow, INT_ *ipos,
                    INT_ *icolinb, INT_ *icol, INT_ *ipair, INT_ *iddbg, INT_ *ifoot, INT_ *iwork, INT_ *len,
                    const double *x)
{
  std::fill(icolinb, icolinb + nnode + 1, 0);
  std::fill(irow, irow + nbface + 1, 0);
  std::fill(ipair, ipair + nbface + 1, 0);
  std::fill(ipos, ipos + nnode + 1, 0);
  std::fill(icol, icol + nnode + 1, 0);
  std::fill(ifoot, ifoot + nnode + 1, 0);
  std::fill(len, len + nnode + 1, 0);
  *nblcol = 0;
  for (INT_ f = 1; f <= nbface; ++f)
    iddbg[f] = idibf[f];
  if (nblisf <= 0)
    return;

  const std::size_t stride = static_cast<std::size_t>(nnode) + 1;
  INT_ *iup = iwork;                // per entry: the entry above it in its column
  INT_ *inew = iwork + stride;      // per entry: its number after the walk
  INT_ *inode = iwork + 2 * stride; // copies for the renumbering
  INT_ *ifoot0 = iwork + 3 * stride;
  INT_ *ipos0 = iwork + 4 * stride;
  std::fill(iwork, iwork + 5 * stride, 0);

  const double c1 = std::cos(angqmx1 * blisf_pi / 180.0), c2 = std::cos(angqmx2 * blisf_pi / 180.0);
  const auto fixed = [&](INT_ g) { return g > 0 && iblisfbf[g] > 0; };
  const auto bl_face = [&](INT_ g) { return g > 0 && ru3_gbc_is_bl_gen(ibcibf[g]); };
  bool pairs_from_iqibf = false;
  if (iqibf)
    for (INT_ f = 1; f <= nbface && !pairs_from_iqibf; ++f)
      pairs_from_iqibf = fixed(f) && iqibf[f] > 0;

  INT_ nent = 0;
  const auto new_entry = [&](INT_ n, INT_ foot, INT_ pos) {
    icolinb[n] = ++nent;
    icol[nent] = n;
    ifoot[nent] = foot;
    ipos[nent] = pos;
  };

  // Row 1 and the feet of the columns, in increasing node order.
  for (INT_ f = 1; f <= nbface; ++f) {
    if (!fixed(f))
      continue;
    for (int j = 0; j < 3; ++j)
      if (bl_face(ibfibf[3 * f + j])) {
        irow[f] = 1;
        icolinb[inibf[3 * f + (j + 1) % 3]] = -1;
        icolinb[inibf[3 * f + (j + 2) % 3]] = -1;
      }
  }
  for (INT_ n = 1; n <= nnode; ++n)
    if (icolinb[n] == -1)
      new_entry(n, n, 1);

  // Rows, one pass each.
  for (INT_ r = 1;; ++r) {
    bool accepted = false;
    for (INT_ f = 1; f <= nbface; ++f) {
      if (!fixed(f) || irow[f] != r || ipair[f] != 0)
        continue;
      // Base edge (A, B) and third node T, in the face's node order.
      int k = -1;
      for (int j = 0; j < 3 && k < 0; ++j) {
        const INT_ g = ibfibf[3 * f + j];
        if (r == 1 ? bl_face(g) : (fixed(g) && ipair[g] != 0 && irow[g] == r - 1))
          k = j;
      }
      bool ok = k >= 0;
      INT_ a = 0, b = 0, t = 0, below = 0;
      if (ok) {
        t = inibf[3 * f + k];
        a = inibf[3 * f + (k + 1) % 3];
        b = inibf[3 * f + (k + 2) % 3];
        below = ibfibf[3 * f + k];
        ok = icolinb[a] > 0 && icolinb[b] > 0 && (icolinb[t] == 0 || ipos[icolinb[t]] == r + 1);
      }
      // Partner: across (B, T) (opposite A) gives the quad A, B, F, T;
      // across (T, A) (opposite B) the quad A, B, T, F.
      INT_ partner = 0, new_a = 0, new_b = 0;
      if (ok) {
        const INT_ g1 = ibfibf[3 * f + (k + 1) % 3], g2 = ibfibf[3 * f + (k + 2) % 3];
        const INT_ f1 = g1 > 0 ? blisf_off(inibf, g1, b, t) : 0, f2 = g2 > 0 ? blisf_off(inibf, g2, t, a) : 0;
        int pick = 0;
        if (pairs_from_iqibf) {
          if (iqibf[f] > 0 && fixed(g1) && iqibf[g1] == iqibf[f])
            pick = 1;
          else if (iqibf[f] > 0 && fixed(g2) && iqibf[g2] == iqibf[f])
            pick = 2;
        } else {
          const auto qualifies = [&](INT_ g, INT_ fn) {
            return fixed(g) && irow[g] == 0 && ipair[g] == 0 && fn > 0 &&
                   (icolinb[fn] == 0 || ipos[icolinb[fn]] == r + 1);
          };
          const bool q1 = qualifies(g1, f1), q2 = qualifies(g2, f2);
          const double s1 = q1 ? std::fabs(blisf_cos(x, a, b, t)) + std::fabs(blisf_cos(x, b, a, f1)) : 0.0;
          const double s2 = q2 ? std::fabs(blisf_cos(x, a, b, f2)) + std::fabs(blisf_cos(x, b, a, t)) : 0.0;
          if (q1 && (!q2 || s1 <= s2))
            pick = 1;
          else if (q2)
            pick = 2;
        }
        ok = pick != 0;
        if (pick == 1) {
          partner = g1;
          new_b = f1;
          new_a = t;
        } else if (pick == 2) {
          partner = g2;
          new_b = t;
          new_a = f2;
        }
      }
      const auto same_column = [&](INT_ n, INT_ base) {
        return icolinb[n] == 0 || ifoot[icolinb[n]] == ifoot[icolinb[base]];
      };
      if (ok && !pairs_from_iqibf)
        ok = same_column(new_b, b) && same_column(new_a, a);
      if (ok && r > 1 && !pairs_from_iqibf) {
        // Corners of the quad A, B, new B, new A.
        ok = blisf_cos(x, a, b, new_a) >= c1 && blisf_cos(x, b, a, new_b) >= c1 &&
             blisf_cos(x, new_b, b, new_a) >= c1 && blisf_cos(x, new_a, a, new_b) >= c1;
        // Side edges against the ones below them.
        INT_ la = 0, lb = 0;
        const INT_ pb = below > 0 ? ipair[below] : 0;
        for (const INT_ g : {below, pb})
          for (int j = 0; g > 0 && j < 3; ++j) {
            const INT_ n = inibf[3 * g + j];
            if (n == a || n == b || icolinb[n] == 0)
              continue;
            if (ifoot[icolinb[n]] == ifoot[icolinb[a]])
              la = n;
            else if (ifoot[icolinb[n]] == ifoot[icolinb[b]])
              lb = n;
          }
        ok = ok && la > 0 && lb > 0 && blisf_turn(x, la, a, new_a) >= c2 && blisf_turn(x, lb, b, new_b) >= c2;
      }
      if (!ok) {
        irow[f] = 0;
        continue;
      }
      if (icolinb[new_b] == 0)
        new_entry(new_b, ifoot[icolinb[b]], r + 1);
      if (icolinb[new_a] == 0)
        new_entry(new_a, ifoot[icolinb[a]], r + 1);
      if (iup[icolinb[b]] == 0)
        iup[icolinb[b]] = icolinb[new_b];
      if (iup[icolinb[a]] == 0)
        iup[icolinb[a]] = icolinb[new_a];
      ipair[f] = partner;
      ipair[partner] = f;
      irow[partner] = r;
      accepted = true;
      // The face above the quad's top edge starts the next row.
      const int ja = blisf_local(inibf, partner, new_a), jb = blisf_local(inibf, partner, new_b);
      if (ja >= 0 && jb >= 0) {
        const INT_ above = ibfibf[3 * partner + (3 - ja - jb)];
        if (above > 0 && ipair[above] == 0)
          irow[above] = r + 1;
      }
    }
    if (!accepted || r > nbl)
      break;
  }
  // Faces marked for a row that never formed are outside the band.
  for (INT_ f = 1; f <= nbface; ++f)
    if (ipair[f] == 0)
      irow[f] = 0;
  *nblcol = nent;

  // Number the columns: from B of each row-1 face on a BL face, up its
  // column as far as row nbl.
  INT_ numbered = 0;
  for (INT_ f = 1; f <= nbface; ++f) {
    if (irow[f] != 1)
      continue;
    int k = -1;
    for (int j = 0; j < 3 && k < 0; ++j)
      if (bl_face(ibfibf[3 * f + j]))
        k = j;
    if (k < 0)
      continue;
    INT_ e = icolinb[inibf[3 * f + (k + 2) % 3]];
    if (e <= 0 || inew[e] != 0)
      continue;
    const INT_ first = numbered + 1;
    for (INT_ q = 1; e > 0 && inew[e] == 0; ++q) {
      inew[e] = ++numbered;
      e = q <= nbl ? iup[e] : 0;
    }
    ipos0[first] = numbered - first + 1; // the length, kept aside
  }
  for (INT_ e = 1; e <= nent; ++e) {
    inode[e] = icol[e];
    ifoot0[e] = ifoot[e];
  }
  std::copy(ipos0, ipos0 + numbered + 1, len);
  std::copy(ipos, ipos + nent + 1, ipos0);
  std::fill(icol + 1, icol + nent + 1, 0);
  std::fill(ifoot + 1, ifoot + nent + 1, 0);
  std::fill(ipos + 1, ipos + nent + 1, 0);
  for (INT_ e = 1; e <= nent; ++e) {
    const INT_ n = inode[e], m = inew[e];
    icolinb[n] = m;
    if (m > 0) {
      icol[m] = n;
      ifoot[m] = ifoot0[e];
      ipos[m] = ipos0[e];
    }
  }

  // Debug surface IDs: band faces under the largest ID + row.
  INT_ idmax = 0;
  for (INT_ f = 1; f <= nbface; ++f)
    idmax = std::max(idmax, idibf[f]);
  for (INT_ f = 1; f <= nbface; ++f)
    if (irow[f] > 0)
      iddbg[f] = idmax + irow[f];
}

int kibo3_blisfinibe(INT_ *nedge, INT_ nbface, INT_ nnode, const INT_ *ibcibf, const INT_ *iblisfbf,
                     const INT_ *icolinb, const INT_ *inibf, INT_ **iedge, INT_ **ilink, INT_ **itype)
{
  *nedge = 0;
  *iedge = *ilink = *itype = nullptr;
  INT_ error = 0;
  ug_unique_ptr<INT_> mark(ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nnode) + 1)));
  if (error)
    return ug_error(100713, "unable to allocate required memory");
  INT_ *m = mark.get();
  std::fill(m, m + nnode + 1, 0);
  for (INT_ f = 1; f <= nbface; ++f)
    if (ru3_gbc_is_bl_gen(ibcibf[f]))
      for (int j = 0; j < 3; ++j)
        m[inibf[3 * f + j]] = 1;
  // The edge of a fixed face whose free node is its only unmarked one.
  const auto junction = [&](INT_ f, INT_ *a, INT_ *b, INT_ *free) {
    const INT_ n1 = inibf[3 * f], n2 = inibf[3 * f + 1], n3 = inibf[3 * f + 2];
    if (m[n1] && m[n2] && !m[n3]) {
      *a = n1, *b = n2, *free = n3;
    } else if (m[n3] && m[n1] && !m[n2]) {
      *a = n3, *b = n1, *free = n2;
    } else if (m[n2] && m[n3] && !m[n1]) {
      *a = n2, *b = n3, *free = n1;
    } else {
      return false;
    }
    return true;
  };
  INT_ n = 0, a = 0, b = 0, fr = 0;
  for (INT_ f = 1; f <= nbface; ++f)
    if (iblisfbf[f] > 0 && junction(f, &a, &b, &fr))
      ++n;
  *iedge = ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(n) + 1, 2));
  *ilink = ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(n) + 1, 2));
  *itype = ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(n) + 1));
  if (error)
    return ug_error(100713, "unable to allocate required memory");
  INT_ *e = *iedge, *l = *ilink, *t = *itype;
  std::fill(e, e + 2 * (n + 1), 0);
  std::fill(l, l + 2 * (n + 1), 0);
  std::fill(t, t + n + 1, 0);
  INT_ k = 0;
  for (INT_ f = 1; f <= nbface; ++f)
    if (iblisfbf[f] > 0 && junction(f, &a, &b, &fr)) {
      ++k;
      e[2 * k] = a;
      e[2 * k + 1] = b;
      t[k] = icolinb[a] > 0 && icolinb[fr] == icolinb[a] + 1 ? 1 : 2;
    }
  // Links through the edge starting at each node (the mark array reused).
  std::fill(m, m + nnode + 1, 0);
  for (k = 1; k <= n; ++k)
    m[e[2 * k]] = k;
  for (k = 1; k <= n; ++k) {
    const INT_ next = m[e[2 * k + 1]];
    if (next > 0) {
      l[2 * k] = next;
      l[2 * next + 1] = k;
    }
  }
  *nedge = n;
  return 0;
}

int kibo3_blisforder(INT_ nbface, INT_ nblisf, INT_ nblnb, INT_ *count, INT_ nnode, const INT_ *ibcibf,
                     const INT_ *iblisfbf, const INT_ *icolinb, const INT_ *iblnbinb, const INT_ *inibf,
                     INT_ *irank)
{
  *count = 0;
  if (nblisf <= 0)
    return 0;
  INT_ nedge = 0, *iedge = nullptr, *ilink = nullptr, *itype = nullptr;
  const int status =
      kibo3_blisfinibe(&nedge, nbface, nnode, ibcibf, iblisfbf, icolinb, inibf, &iedge, &ilink, &itype);
  const ug_unique_ptr<INT_> own_edge(iedge), own_link(ilink), own_type(itype);
  if (status)
    return status;
  INT_ error = 0;
  const ug_unique_ptr<INT_> mark(
      ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nblnb) + 1)));
  const ug_unique_ptr<INT_> seen(
      ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nedge) + 1)));
  if (error)
    return ug_error(100716, "unable to allocate required memory");
  INT_ *m = mark.get(), *v = seen.get();
  std::fill(m, m + nblnb + 1, 0);
  std::fill(v, v + nedge + 1, 0);
  std::fill(irank, irank + nblnb + 1, 0);
  INT_ nmark = 0;
  for (INT_ k = 1; k <= nedge; ++k)
    for (int j = 0; j < 2; ++j) {
      const INT_ b = iblnbinb[iedge[2 * k + j]];
      if (b > nblnb)
        return ug_error(716, "error reordering BL nodes on fixed surfaces");
      if (b > 0 && m[b] == 0) {
        m[b] = -1;
        ++nmark;
      }
    }
  // Chains along the junction edges.
  INT_ rank = 0;
  for (INT_ k0 = 1; k0 <= nedge && rank < nmark; ++k0) {
    for (INT_ k = k0; k > 0 && v[k] == 0 && rank < nmark;) {
      v[k] = 1;
      const bool up = itype[k] == 1;
      const INT_ b = iblnbinb[iedge[2 * k + (up ? 0 : 1)]];
      if (b <= 0 || irank[b] != 0)
        break;
      irank[b] = ++rank;
      k = ilink[2 * k + (up ? 0 : 1)];
    }
  }
  for (INT_ b = 1; b <= nblnb; ++b)
    if (m[b] == -1 && irank[b] == 0)
      irank[b] = ++rank;
  if (rank != nmark)
    return ug_error(704, "error reordering BL nodes on fixed surfaces");
  for (INT_ b = 1; b <= nblnb; ++b) {
    if (irank[b] != 0)
      continue;
    if (m[b] == -1)
      return ug_error(715, "error reordering BL nodes on fixed surfaces");
    irank[b] = ++rank;
  }
  if (rank != nblnb)
    return ug_error(716, "error reordering BL nodes on fixed surfaces");
  *count = nmark;
  return 0;
}

void kibo3_blisfgen(INT_ mmsg, INT_ *nbface_, INT_ nblisf, INT_ nblnb, INT_ *nnode_, INT_ *ibcibf,
                    const INT_ *ibfibf, INT_ *irow, INT_ *ilev, const INT_ *iblact, INT_ *iblisfinb,
                    const INT_ *icolinb, INT_ *iblisfbf, INT_ *iblisbf, INT_ *idibf, const INT_ *icol,
                    const INT_ *inbiblnb, INT_ *inibf, INT_ *iqibf, INT_ *irfibf, INT_ *imap, const INT_ *len,
                    double *x)
{
  INT_ &nbface = *nbface_, &nnode = *nnode_;
  for (INT_ n = 0; n <= nnode; ++n) {
    imap[n] = n;
    ilev[n] = 0;
  }
  if (nblisf <= 0)
    return;
  if (mmsg == 2)
    ug_message(ug_sprintf("Fixed BL-Surf Gen: B-Faces, Nodes      =%10i%10i", nbface, nnode));

  // Column nodes the layers took: levels, merged into their foot.
  for (INT_ b = 1; b <= nblnb; ++b) {
    const INT_ foot = inbiblnb[b], e = icolinb[foot];
    if (e <= 0 || len[e] <= 0)
      continue;
    const INT_ k = std::min(iblact[b], len[e]);
    for (INT_ q = 1; q <= k; ++q) {
      ilev[icol[e + q - 1]] = q;
      imap[icol[e + q - 1]] = foot;
    }
  }
  // Covered band faces (marked -1), then one fixed face beside each.
  for (INT_ f = 1; f <= nbface; ++f) {
    const INT_ r = irow[f];
    if (r > 0 && ilev[inibf[3 * f]] >= r && ilev[inibf[3 * f + 1]] >= r && ilev[inibf[3 * f + 2]] >= r)
      irow[f] = -1;
  }
  for (INT_ f = 1; f <= nbface; ++f) {
    if (irow[f] != -1)
      continue;
    for (int j = 0; j < 3; ++j) {
      const INT_ g = ibfibf[3 * f + j];
      const INT_ la = ilev[inibf[3 * f + (j + 1) % 3]], lb = ilev[inibf[3 * f + (j + 2) % 3]];
      if (g > 0 && iblisfbf[g] > 0 && irow[g] == 0 && (la - lb == 1 || lb - la == 1)) {
        irow[g] = -2;
        break;
      }
    }
  }
  INT_ kept = 0;
  for (INT_ f = 1; f <= nbface; ++f) {
    const INT_ n1 = imap[inibf[3 * f]], n2 = imap[inibf[3 * f + 1]], n3 = imap[inibf[3 * f + 2]];
    // A face left with a repeated node by the merge has no area: dropped.
    if (irow[f] < 0 || n1 == n2 || n2 == n3 || n3 == n1)
      continue;
    ++kept;
    ibcibf[kept] = ibcibf[f];
    iblisbf[kept] = iblisbf[f];
    iblisfbf[kept] = iblisfbf[f];
    idibf[kept] = idibf[f];
    if (iqibf)
      iqibf[kept] = iqibf[f];
    irfibf[kept] = ibcibf[f] == 7 ? 7 : irfibf[f];
    for (int j = 0; j < 3; ++j)
      inibf[3 * kept + j] = imap[inibf[3 * f + j]];
  }
  nbface = kept;

  // Nodes still used, renumbered in order (ilev holds the new numbers);
  // a merged node goes where its foot goes.
  std::fill(ilev, ilev + nnode + 1, 0);
  for (INT_ f = 1; f <= nbface; ++f)
    for (int j = 0; j < 3; ++j)
      ilev[inibf[3 * f + j]] = 1;
  INT_ m = 0;
  for (INT_ n = 1; n <= nnode; ++n) {
    if (ilev[n] == 0)
      continue;
    ilev[n] = ++m;
    for (int k = 0; k < 3; ++k)
      x[3 * m + k] = x[3 * n + k];
    iblisfinb[m] = iblisfinb[n];
  }
  for (INT_ n = 1; n <= nnode; ++n)
    imap[n] = ilev[imap[n]];
  for (INT_ f = 1; f <= nbface; ++f)
    for (int j = 0; j < 3; ++j)
      inibf[3 * f + j] = ilev[inibf[3 * f + j]];
  nnode = m;
  if (mmsg == 2)
    ug_message(ug_sprintf("Fixed BL-Surf Gen: B-Faces, Nodes      =%10i%10i", nbface, nnode));
}
