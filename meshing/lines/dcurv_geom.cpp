// Edge data of the discrete surface: the edge list, feature edges, and the
// inner control points of a cubic Bezier curve on every edge.
//
// The control points of a smooth edge come from the node normals, in the
// manner of curved point-normal triangles (Vlachos, Peters, Boyd and
// Mitchell, 2001): the thirds of the chord projected into each end's tangent
// plane. One end's normal is the mirror image of the other's in the plane
// that bisects the edge, which makes every curve symmetric and the curve of
// an edge the same from both of its faces. Crease edges use tangents along
// the crease (the e2 direction of the node data) instead.
#include <algorithm>
#include <cmath>

#include "dcurv.h"
#include "dgeom.h"
#include "ru3_surf.h"
#include "ug2.h"

namespace
{

// Edge data, built on the first request and kept until
// dcurv_discrete_edge_geom_cleanup.
struct DCurv_Edge_State {
  INT_ nedge = 0;
  // Entries 2e and 2e + 1 hold the end nodes of edge e, counted from 1, and that order sets the
  // direction of its control points. A non-null pointer also marks the whole state as built.
  INT_ *inibe = nullptr;         // 2 per edge
  // Entry 3f + k is the edge opposite position k of face f, or 0 where that side has no listed
  // edge, so readers must test for values below 1.
  INT_ *ibeibf = nullptr;        // 3 per face
  // For edge e, the point nearer its first node starts at 6e and the point nearer its second node
  // at 6e + 3.
  double *edge_points = nullptr; // 6 per edge
};
DCurv_Edge_State es;

int alloc_error(int number)
{
  return ug_error(number, "unable to allocate required memory");
}

inline double dot(const double *a, const double *b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Divides by the length unless every component is at most 1e-30.
inline void normalise(double *v)
{
  // A vector this small stays as it is, so a zeroed normal remains zero and later yields straight
  // thirds instead of a division by zero.
  if (std::fabs(v[0]) <= 1e-30 && std::fabs(v[1]) <= 1e-30 && std::fabs(v[2]) <= 1e-30)
    return;
  const double len = std::sqrt(dot(v, v));
  v[0] /= len, v[1] /= len, v[2] /= len;
}

// Reflection in the plane that bisects the edge d at right angles.
inline void mirror(const double *v, const double *d, double *out)
{
  // The floor on the squared length keeps a zero-length edge from dividing by zero; f is then 0
  // and v is copied unchanged.
  const double f = 2.0 * dot(v, d) / std::max(dot(d, d), 1e-30);
  for (int c = 0; c < 3; ++c)
    out[c] = v[c] - f * d[c];
}

// Straight thirds of the segment a -> b: a + d/3 and a + 2d/3.
inline void thirds(const double *a, const double *b, double *cp1, double *cp2)
{
  for (int c = 0; c < 3; ++c) {
    const double d = b[c] - a[c];
    cp1[c] = a[c] + d / 3.0;
    cp2[c] = a[c] + 2.0 * d / 3.0;
  }
}

// Nodes of the side opposite position k: k = 0: G2 -> G3, 1: G3 -> G1, 2: G1 -> G2.
inline void side_nodes(const INT_ *t, int k, INT_ *a, INT_ *b)
{
  *a = t[(k + 1) % 3];
  *b = t[(k + 2) % 3];
}

// Counts the edges from the face neighbours, lists them, maps each face side to its edge, marks
// the feature edges and then places the control points. Results sit in local owners until the end,
// so an early error return leaves the shared state unset and a later request builds again.
int build_edge_data()
{
  INT_ nbface = 0, nnode = 0, *ibcibf, *idibf, *inibf;
  double *x;
  if (int status = dgeom_get_disc_def_data(&nbface, &nnode, &ibcibf, &idibf, &inibf, &x))
    return status;
  double *bfv, *pd, *e2;
  INT_ *ibfin, *libfin, *mbn;
  if (int status = dcurv_get_bfv(&bfv))
    return status;
  if (int status = dcurv_get_ibfin(&ibfin, &libfin))
    return status;
  if (int status = dcurv_get_mbn(&mbn))
    return status;

  // Faces count from 1, so the arrays carry an unused entry 0.
  const std::size_t nf1 = static_cast<std::size_t>(nbface) + 1;
  INT_ err = 0;
  ug_unique_ptr<INT_> nbr(ug_alloc_array<INT_>(&err, 3 * nf1));
  ug_unique_ptr<INT_> work1(ug_alloc_array<INT_>(&err, nf1));
  ug_unique_ptr<INT_> work2(ug_alloc_array<INT_>(&err, nf1));
  if (err)
    return alloc_error(103021);
  ru3_ibfibf0(0, nbface, nullptr, ibfin, inibf, libfin, work1.get(), work2.get(), nbr.get());
  work1.reset();
  work2.reset();
  const INT_ *nb = nbr.get();

  // A side without a single neighbour is an edge of its own unless both of
  // its nodes join transparent and other faces.
  auto listed_open = [&](INT_ f, int k) {
    INT_ a, b;
    side_nodes(inibf + 3 * f, k, &a, &b);
    return mbn[a] != -4 || mbn[b] != -4;
  };
  // Counts in halves: a shared side is met from both of its faces and adds 1 each time, while a
  // listed open side is met once and adds 2. Two triangles with one common side give 2 + 4 * 2 =
  // 10, hence 5 edges.
  INT_ twice = 0;
  for (INT_ f = 1; f <= nbface; ++f)
    for (int k = 0; k < 3; ++k)
      twice += nb[3 * f + k] >= 1 ? 1 : (listed_open(f, k) ? 2 : 0);
  const INT_ count = twice / 2;

  ug_unique_ptr<INT_> inibe(ug_alloc_array<INT_>(&err, 2 * (static_cast<std::size_t>(count) + 1)));
  ug_unique_ptr<INT_> ibeibf(ug_alloc_array<INT_>(&err, 3 * nf1));
  ug_unique_ptr<INT_> ibfibe(ug_alloc_array<INT_>(&err, 2 * (static_cast<std::size_t>(count) + 1)));
  if (err)
    return alloc_error(103024);
  INT_ *ie = inibe.get(), *ef = ibfibe.get();
  ie[0] = ie[1] = ef[0] = ef[1] = 0;
  INT_ added = 0;
  for (INT_ f = 1; f <= nbface; ++f)
    for (int k = 0; k < 3; ++k) {
      const INT_ g = nb[3 * f + k];
      // The lower-numbered face records a shared side, so it is entered once and runs in that
      // face's direction. This condition must select the same sides as the count above.
      if (g >= 1 ? f < g : listed_open(f, k)) {
        // The increment comes before the test, so an excess side never writes past the arrays yet
        // leaves added above count for the check after the loops.
        if (++added > count)
          break;
        side_nodes(inibf + 3 * f, k, &ie[2 * added], &ie[2 * added + 1]);
        ef[2 * added] = f;
        // The value -1 stands for no second face; later steps test g >= 1 before reading a second
        // face normal.
        ef[2 * added + 1] = g >= 1 ? g : -1;
      }
    }
  if (added != count)
    return ug_error(3006, "number of edges from edge2face map do not match");
  nbr.reset();

  // Node-to-edge lists, then the edge of every face side.
  ug_unique_ptr<INT_> lindex(ug_alloc_array<INT_>(&err, static_cast<std::size_t>(nnode) + 2));
  if (err)
    return alloc_error(103025);
  INT_ max_length = 0, length = 0, *list_raw = nullptr;
  const int list_status = ug2_ibein(count, &max_length, nnode, &length, ie, &list_raw, lindex.get());
  // Ownership is taken before the status is tested, so a list handed back along with an error is
  // still released.
  ug_unique_ptr<INT_> list(list_raw);
  if (list_status)
    return list_status;
  const INT_ *li = lindex.get(), *ls = list.get();
  INT_ *ib = ibeibf.get();
  ib[0] = ib[1] = ib[2] = 0;
  for (INT_ f = 1; f <= nbface; ++f)
    for (int k = 0; k < 3; ++k) {
      INT_ a, b;
      side_nodes(inibf + 3 * f, k, &a, &b);
      INT_ found = 0;
      for (INT_ j = li[a]; j < li[a + 1] && found == 0; ++j) {
        const INT_ e = ls[j];
        // Both directions are compared because neighbouring faces may run along their common side
        // in opposite senses, while the edge is stored in one.
        if ((ie[2 * e] == a && ie[2 * e + 1] == b) || (ie[2 * e] == b && ie[2 * e + 1] == a))
          found = e;
      }
      if (found == 0 && (nb[3 * f + k] >= 1 || listed_open(f, k))) {
        ug_error_message(ug_error_text(UG_Error_Shape::open, 3011, "edge not found in dcurv_get_maps"));
        return 3011;
      }
      ib[3 * f + k] = found;
    }
  list.reset();
  lindex.reset();

  // Feature edges on a copy of the classes.
  if (int status = dcurv_get_node_info(&pd, &e2))
    return status;
  INT_ *classes;
  if (int status = dcurv_get_primary_k(&classes))
    return status;
  // The owner frees the array on every return, and the class changes made below stay in this copy.
  ug_unique_ptr<INT_> kcopy(classes);
  INT_ *kc = kcopy.get();
  ug_unique_ptr<INT_> feature(ug_alloc_array<INT_>(&err, static_cast<std::size_t>(count) + 1));
  ug_unique_ptr<INT_> nfeat(ug_alloc_array<INT_>(&err, static_cast<std::size_t>(nnode) + 1));
  ug_unique_ptr<double> points(ug_alloc_array<double>(&err, 6 * (static_cast<std::size_t>(count) + 1)));
  if (err)
    return alloc_error(103022);
  INT_ *feat = feature.get(), *nf = nfeat.get();
  for (INT_ i = 0; i <= nnode; ++i)
    nf[i] = 0;
  feat[0] = 0;
  for (INT_ e = 1; e <= count; ++e) {
    const INT_ a = ie[2 * e], b = ie[2 * e + 1], f = ef[2 * e], g = ef[2 * e + 1];
    const INT_ ka = kc[a], kb = kc[b];
    // A candidate needs one end of class 2, the other of class 2 or higher, two faces, and a
    // normal product below 0.95, which for unit normals is a fold of more than about 18 degrees.
    bool cand =
        ((ka == 2 && kb >= 2) || (kb == 2 && ka >= 2)) && g >= 1 && dot(bfv + 3 * f, bfv + 3 * g) < 0.95;
    if (cand) {
      const double d[3] = {x[3 * b] - x[3 * a], x[3 * b + 1] - x[3 * a + 1], x[3 * b + 2] - x[3 * a + 2]};
      const double ld = std::sqrt(dot(d, d));
      for (INT_ n : {a, b}) {
        if (kc[n] != 2)
          continue;
        const double *t = e2 + 3 * n;
        // Each class 2 end must also have its crease tangent within about 45 degrees of the chord
        // (cosine 0.7). This drops edges that cut across from one crease to another. The absolute
        // value is taken because the tangent may point either way.
        if (std::fabs(dot(d, t)) / std::max(ld * std::sqrt(dot(t, t)), 1e-30) < 0.7)
          cand = false;
      }
    }
    feat[e] = cand ? 1 : 0;
    if (cand)
      ++nf[a], ++nf[b];
  }
  // A node where more than two feature edges meet has no single crease direction, so it becomes
  // class 3. This has to wait until all edges are marked, since the counts are complete only then.
  for (INT_ i = 1; i <= nnode; ++i)
    if (nf[i] > 2)
      kc[i] = 3;

  double *cp = points.get();
  for (int c = 0; c < 6; ++c)
    cp[c] = 0.0;
  for (INT_ e = 1; e <= count; ++e) {
    const INT_ a = ie[2 * e], b = ie[2 * e + 1], f = ef[2 * e], g = ef[2 * e + 1];
    const INT_ ka = kc[a], kb = kc[b];
    const double *pa = x + 3 * a, *pb = x + 3 * b;
    const double d[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
    double *cp1 = cp + 6 * e, *cp2 = cp1 + 3;
    double na[3] = {pd[3 * a], pd[3 * a + 1], pd[3 * a + 2]};
    double nb2[3] = {pd[3 * b], pd[3 * b + 1], pd[3 * b + 2]};
    // With one class 1 end, that end's normal serves both ends through its mirror image, and the
    // other node's own normal is discarded.
    if (ka == 1 && kb != 1) {
      mirror(na, d, nb2);
    } else if (kb == 1 && ka != 1) {
      mirror(nb2, d, na);
    } else if (ka != 1 && kb != 1) {
      if (!feat[e]) {
        // Between two nodes that are not class 1, an edge off the creases takes its direction from
        // its own faces: the sum of both normals, or the single one on an open edge.
        double gs[3] = {bfv[3 * f], bfv[3 * f + 1], bfv[3 * f + 2]};
        if (g >= 1)
          for (int c = 0; c < 3; ++c)
            gs[c] += bfv[3 * g + c];
        normalise(gs);
        auto off_crease = [&](INT_ n, INT_ kn, double *out) {
          if (kn != 2) {
            out[0] = out[1] = out[2] = 0.0;
            return;
          }
          double t[3] = {e2[3 * n], e2[3 * n + 1], e2[3 * n + 2]};
          normalise(t);
          // Removing the part along the crease tangent leaves a normal at right angles to the
          // crease. An end that is not class 2 gets a zero normal instead.
          const double p = dot(gs, t);
          for (int c = 0; c < 3; ++c)
            out[c] = gs[c] - p * t[c];
        };
        off_crease(a, ka, na);
        off_crease(b, kb, nb2);
      } else if (ka == 3 && kb == 3) {
        // Zero normals make the formula below return straight thirds, which is the final shape of
        // a feature edge between two class 3 nodes.
        na[0] = na[1] = na[2] = nb2[0] = nb2[1] = nb2[2] = 0.0;
      }
    }
    // One end's normal decides for both: b's, unless b has the value -4 and a does not. Mirroring
    // twice gives back the start vector, so a pair already mirrored above is kept, apart from
    // rounding.
    if (mbn[b] == -4 && mbn[a] != -4) {
      mirror(na, d, nb2);
    } else {
      mirror(nb2, d, na);
    }
    normalise(na);
    normalise(nb2);
    // Each third of the chord is moved along its normal into the tangent plane. With pa = (0,0,0),
    // pb = (3,0,0) and na = (-0.6,0.8,0), da is -1.8 and cp1 becomes (0.64,0.48,0); the mirrored
    // normal (0.6,0.8,0) gives cp2 = (2.36,0.48,0).
    const double da = dot(d, na), db = dot(d, nb2);
    for (int c = 0; c < 3; ++c) {
      cp1[c] = (2.0 * pa[c] + pb[c] - da * na[c]) / 3.0;
      cp2[c] = (2.0 * pb[c] + pa[c] + db * nb2[c]) / 3.0;
    }
    // Feature edges with at least one class 2 end replace the points just computed by points along
    // the crease tangents.
    if (feat[e] && !(ka == 3 && kb == 3)) {
      double ta[3] = {e2[3 * a], e2[3 * a + 1], e2[3 * a + 2]};
      double tb[3] = {e2[3 * b], e2[3 * b + 1], e2[3 * b + 2]};
      normalise(ta);
      normalise(tb);
      // Both tangents are turned to point from a towards b; the signs used for cp1 and cp2 below
      // depend on it.
      if (dot(ta, d) < 0.0)
        ta[0] = -ta[0], ta[1] = -ta[1], ta[2] = -ta[2];
      if (dot(tb, d) < 0.0)
        tb[0] = -tb[0], tb[1] = -tb[1], tb[2] = -tb[2];
      // A class 3 end has no tangent of its own to use and borrows the other end's, mirrored and
      // negated. For d along x, tb = (0.8,0.6,0) mirrors to (-0.8,0.6,0) and is negated to
      // (0.8,-0.6,0), giving a symmetric arc. The two cases cannot both apply, as such edges were
      // excluded above.
      if (ka == 3) {
        mirror(tb, d, ta);
        ta[0] = -ta[0], ta[1] = -ta[1], ta[2] = -ta[2];
        normalise(ta);
      }
      if (kb == 3) {
        mirror(ta, d, tb);
        tb[0] = -tb[0], tb[1] = -tb[1], tb[2] = -tb[2];
        normalise(tb);
      }
      const double third = std::sqrt(dot(d, d)) / 3.0;
      for (int c = 0; c < 3; ++c) {
        cp1[c] = pa[c] + ta[c] * third;
        cp2[c] = pb[c] - tb[c] * third;
      }
    }
  }
  // The state takes ownership only here, after the last step that can fail.
  es.nedge = count;
  es.inibe = inibe.release();
  es.ibeibf = ibeibf.release();
  es.edge_points = points.release();
  return 0;
}

} // namespace

// Builds on first use. Null arguments skip results that are not wanted. The arrays stay owned by
// the shared state: callers must not free them, and the pointers end with the cleanup.
int dcurv_get_discrete_edge_geom(INT_ *nedge, INT_ **inibe, INT_ **ibeibf, double **edge_points)
{
  if (!es.inibe)
    if (int status = build_edge_data())
      return status;
  if (nedge)
    *nedge = es.nedge;
  if (inibe)
    *inibe = es.inibe;
  if (ibeibf)
    *ibeibf = es.ibeibf;
  if (edge_points)
    *edge_points = es.edge_points;
  return 0;
}

// Nodes count from 1, and segment s joins nodes s and s + 1 and fills geom from 6s. So geom needs
// room for 6n values, of which the first six are not written.
int dcurv_extract_boundary_geom(INT_ n, const INT_ *nodes, double *geom)
{
  INT_ nedge;
  INT_ *inibe, *ibeibf, *ibfin, *libfin;
  double *cp;
  if (int status = dcurv_get_discrete_edge_geom(&nedge, &inibe, &ibeibf, &cp))
    return status;
  if (int status = dcurv_get_ibfin(&ibfin, &libfin))
    return status;
  INT_ nbface = 0, nnode = 0, *ibcibf, *idibf, *inibf;
  double *x;
  if (int status = dgeom_get_disc_def_data(&nbface, &nnode, &ibcibf, &idibf, &inibf, &x))
    return status;
  // Each segment finds its edge among the sides of its first node's faces
  // and takes the edge's points in its own direction.
  for (INT_ s = 1; s < n; ++s) {
    const INT_ a = nodes[s], b = nodes[s + 1];
    double *o = geom + 6 * s;
    if (a < 1 || a > nnode || b < 1 || b > nnode) {
      std::fill(o, o + 6, 0.0); // not a segment of this surface
      continue;
    }
    // Straight thirds are the fallback for a segment that matches no listed edge.
    thirds(x + 3 * a, x + 3 * b, o, o + 3);
    bool done = false;
    for (INT_ j = libfin[a]; j < libfin[a + 1] && !done; ++j)
      for (int k = 0; k < 3 && !done; ++k) {
        const INT_ e = ibeibf[3 * ibfin[j] + k];
        if (e < 1)
          continue;
        const INT_ p = inibe[2 * e], q = inibe[2 * e + 1];
        const double *c = cp + 6 * e;
        if (p == a && q == b) {
          std::copy(c, c + 6, o);
          done = true;
        } else if (p == b && q == a) {
          // The stored edge runs the other way, so its two points change places to keep the first
          // one nearer to a.
          std::copy(c + 3, c + 6, o);
          std::copy(c, c + 3, o + 3);
          done = true;
        }
      }
  }
  return 0;
}

// Returns a two-digit code of the positions (1 to 3) of g1 and g2 in the local face. If g1 lies on
// l3 and g2 on l1, the code is 31. A missing point counts as 0, so codes such as 10, and also 11,
// 22 and 33, end in error 3004.
int find_matching_code(INT_ g1, INT_ g2, INT_ l1, INT_ l2, INT_ l3, const double *x, const double *x_local)
{
  auto position = [&](INT_ gn) {
    const double *xg = x + 3 * gn;
    const INT_ local[3] = {l1, l2, l3};
    for (int q = 0; q < 3; ++q) {
      const double *xl = x_local + 3 * local[q];
      // The comparison is exact, so the local coordinates must equal the global ones without any
      // rounding difference. The first match wins if points coincide.
      if (std::fabs(xg[0] - xl[0]) + std::fabs(xg[1] - xl[1]) + std::fabs(xg[2] - xl[2]) == 0.0)
        return q + 1;
    }
    return 0;
  };
  const int code = 10 * position(g1) + position(g2);
  if (code == 12 || code == 13 || code == 21 || code == 23 || code == 31 || code == 32)
    return code;
  return ug_error(3004, "unable to match global edge to local face");
}

// Gives one record of 30 values per face, counted from 1: three corners at 0, 3 and 6, two points
// for each of the sides 1-2, 2-3 and 3-1 from 9 on, and the centre point at 27. The caller owns
// the array; on an error the pointer is null.
int dcurv_extract_face_geom_def(INT_ idef, double **geom)
{
  *geom = nullptr;
  INT_ index = -1, itype, nbedge, nbface_l, nnode_l, *idibe, *inibe_l, *inibf_l, *idibf_l;
  double *u, *x_l;
  if (int status = dgeom_def_get(idef, &index, &itype, &nbedge, &nbface_l, &nnode_l, &idibe, &inibe_l,
                                 &inibf_l, &idibf_l, &u, &x_l))
    return status;
  INT_ nedge, *inibe, *ibeibf;
  double *cp;
  if (int status = dcurv_get_discrete_edge_geom(&nedge, &inibe, &ibeibf, &cp))
    return status;
  INT_ nbface = 0, nnode = 0, *ibcibf, *idibf, *inibf;
  double *x;
  if (int status = dgeom_get_disc_def_data(&nbface, &nnode, &ibcibf, &idibf, &inibf, &x))
    return status;

  INT_ err = 0;
  ug_unique_ptr<INT_> map(ug_alloc_array<INT_>(&err, static_cast<std::size_t>(nbface_l) + 1));
  if (err)
    return alloc_error(103034);
  INT_ *whole = map.get();
  INT_ nmatch = 0;
  // The k-th global face of this definition is paired with local face k, so both lists must have
  // the same order. Counting goes on past nbface_l without writing, so a surplus is detected too.
  for (INT_ f = 1; f <= nbface; ++f)
    if (idibf[f] == idef) {
      if (++nmatch <= nbface_l)
        whole[nmatch] = f;
    }
  if (nmatch != nbface_l)
    return ug_error(3005, "face mismatch error while extracting surface component");

  ug_unique_ptr<double> rec(ug_alloc_array<double>(&err, 30 * (static_cast<std::size_t>(nbface_l) + 1)));
  if (err)
    return alloc_error(103023);
  double *r = rec.get();
  for (int c = 0; c < 30; ++c)
    r[c] = 0.0;
  // Slots (offsets) of CP1 and CP2 by position code.
  auto slots = [](int code, int *s1, int *s2) {
    // Code 21 means the edge runs from corner 2 to corner 1: its first point lies near corner 2
    // and so belongs in slot 12, the second point of side 1-2.
    switch (code) {
    case 12:
      *s1 = 9, *s2 = 12;
      break;
    case 21:
      *s1 = 12, *s2 = 9;
      break;
    case 23:
      *s1 = 15, *s2 = 18;
      break;
    case 32:
      *s1 = 18, *s2 = 15;
      break;
    case 31:
      *s1 = 21, *s2 = 24;
      break;
    default:
      *s1 = 24, *s2 = 21;
      break; // 13
    }
  };
  for (INT_ k = 1; k <= nbface_l; ++k) {
    const INT_ f = whole[k];
    const INT_ l[3] = {inibf_l[3 * k], inibf_l[3 * k + 1], inibf_l[3 * k + 2]};
    double *o = r + 30 * k;
    const double *p1 = x_l + 3 * l[0], *p2 = x_l + 3 * l[1], *p3 = x_l + 3 * l[2];
    for (int c = 0; c < 3; ++c) {
      o[c] = p1[c];
      o[3 + c] = p2[c];
      o[6 + c] = p3[c];
    }
    // Straight thirds first: an edge that cannot be matched keeps them.
    thirds(p1, p2, o + 9, o + 12);
    thirds(p2, p3, o + 15, o + 18);
    thirds(p3, p1, o + 21, o + 24);
    for (int q = 0; q < 3; ++q) {
      const INT_ e = ibeibf[3 * f + q];
      if (e < 1)
        continue;
      const int code = find_matching_code(inibe[2 * e], inibe[2 * e + 1], l[0], l[1], l[2], x, x_l);
      if (code == 3004)
        continue;
      int s1, s2;
      slots(code, &s1, &s2);
      std::copy(cp + 6 * e, cp + 6 * e + 3, o + s1);
      std::copy(cp + 6 * e + 3, cp + 6 * e + 6, o + s2);
    }
    for (int c = 0; c < 3; ++c) {
      // The centre is the mean of the six side points, moved on by half its distance from the
      // corner mean. A flat face with straight sides has equal means and gets its centroid; means
      // of 0.3 and 0 in one coordinate give 0.45.
      const double ev = (o[9 + c] + o[12 + c] + o[15 + c] + o[18 + c] + o[21 + c] + o[24 + c]) / 6.0;
      const double vv = (o[c] + o[3 + c] + o[6 + c]) / 3.0;
      o[27 + c] = ev + 0.5 * (ev - vv);
    }
  }
  *geom = rec.release();
  return 0;
}

void dcurv_discrete_edge_geom_cleanup()
{
  ug_free(es.inibe);
  ug_free(es.ibeibf);
  ug_free(es.edge_points);
  // Resetting the pointers makes the next request build the data afresh, which is needed once the
  // surface has changed.
  es = DCurv_Edge_State{};
}
