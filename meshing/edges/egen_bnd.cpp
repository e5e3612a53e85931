// Regeneration of a boundary-edge grid: segmentation at fixed nodes and the
// redistribution of every segment.
//
// Segments are the pieces of the edge chains between fixed nodes: chain
// starts, changes of edge ID, corners sharper than angdbe and, where the
// spacing varies strongly, the edge of smallest spacing. Each segment keeps
// its end nodes exactly; inside it the points follow the boundary spacing
// (egen_gen) and every nodal datum is carried over by a cubic spline over
// chord length. Consecutive segments of a chain share their end node; the
// last segment of a closed loop closes onto the loop's first node.
#include "egen.h"
#include "ug2.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace
{

// Owners of the arrays handed out by egen_idataiseg.
struct SegmentData {
  // Arrays with one entry per segment; nbr has two, and first has one more after the last segment
  // so that its point range can be closed. All are indexed from 1, with slot 0 unused.
  INT_ *tag = nullptr, *first = nullptr, *id = nullptr, *nbr = nullptr;
  // Arrays with one entry per segment point: x holds one group of coordinates per point, met 3 or
  // 6 values and vec nf values. Pointers whose source was not given stay null, and later code
  // tests for that.
  double *v1 = nullptr, *df = nullptr, *v2 = nullptr, *met = nullptr, *vec = nullptr, *x = nullptr;
  SegmentData() = default;
  // Two copies would both free the same arrays in their destructors, so copying is ruled out.
  SegmentData(const SegmentData &) = delete;
  SegmentData &operator=(const SegmentData &) = delete;
  // Frees whatever is still owned, which lets the functions below return early on an error without
  // any cleanup of their own.
  ~SegmentData()
  {
    for (INT_ *p : {tag, first, id, nbr})
      ug_free(p);
    for (double *p : {v1, df, v2, met, vec, x})
      ug_free(p);
  }
  // Gives up ownership (the arrays have been handed out).
  void release()
  {
    tag = first = id = nbr = nullptr;
    v1 = df = v2 = met = vec = x = nullptr;
  }
};

} // namespace

// Works on whole chains through the neighbour links. It first flags edges that must begin a
// segment, then lists them in chain order in starts, refines that list by splitting, and only at
// the end writes the markers. The chain order of the list matters: egen_new_bnd_edge_grid relies
// on a segment's predecessor having the next lower number, except at the start of a loop or an
// open chain.
int egen_isegibe(INT_ Number_of_Bnd_Edges, INT_ Number_of_Objects, INT_ Number_of_Dimensions,
                 INT_ *Number_of_Segments, const INT_ *Edge_Neighbors, const INT_ *Edge_Object, double angdbe,
                 const INT_ *Edge_ID, const INT_ *Bnd_Edge_Connectivity, INT_ *Segment_Marker,
                 const double *Edge_Spacing, const double *Coordinates)
{
  const INT_ nb = Number_of_Bnd_Edges, nd = Number_of_Dimensions, nobj = Number_of_Objects;
  const INT_ *e = Bnd_Edge_Connectivity;
  const double *x = Coordinates;
  auto next = [&](INT_ j) { return Edge_Neighbors[2 * j]; };
  auto prev = [&](INT_ j) { return Edge_Neighbors[2 * j + 1]; };
  *Number_of_Segments = 0;

  // 1. Breaks.
  const double ca = std::cos(angdbe * M_PI / 180.0);
  const double ca2 = ca * ca;
  // brk[j] means that a segment begins at the first node of edge j, the node it shares with its
  // previous edge.
  std::vector<char> brk(static_cast<std::size_t>(nb) + 1, 0);
  for (INT_ j = 1; j <= nb; ++j) {
    const INT_ p = prev(j);
    // This must come first: with no previous edge, the ID and corner tests below would read the
    // entries of edge 0.
    if (p == 0) {
      brk[j] = 1;
      continue;
    }
    if (Edge_ID && Edge_ID[j] != Edge_ID[p]) {
      brk[j] = 1;
      continue;
    }
    double a2 = 0.0, b2 = 0.0, c = 0.0;
    for (INT_ i = 0; i < nd; ++i) {
      const double a = x[nd * e[2 * p + 1] + i] - x[nd * e[2 * p] + i];
      const double b = x[nd * e[2 * j + 1] + i] - x[nd * e[2 * j] + i];
      a2 += a * a, b2 += b * b, c += a * b;
    }
    // Compares signed squared cosines, so no root or division is needed, and fabs keeps the sign
    // of c. With angdbe 60, ca2 is 0.25: for unit edges a right-angle turn gives 0 < 0.25 and
    // breaks, a straight run gives 1 and does not, and a full reversal gives -1 and breaks. An
    // edge of zero length gives 0 < 0, so it makes no corner.
    if (c * std::fabs(c) < ca2 * a2 * b2)
      brk[j] = 1;
  }

  // Per object: the lowest non-break edge below the last edge, the lowest
  // break edge, and the first edge of an open chain.
  std::vector<INT_> candidate(static_cast<std::size_t>(nobj) + 1, 0), lowest_break(candidate),
      open_start(candidate);
  for (INT_ j = 1; j <= nb; ++j) {
    const INT_ o = Edge_Object[j];
    if (o < 1 || o > nobj)
      continue;
    // The last edge is left out here because nb is the fallback when an object has no candidate.
    if (j < nb && !brk[j] && candidate[o] == 0)
      candidate[o] = j;
    if (prev(j) == 0 && open_start[o] == 0)
      open_start[o] = j;
  }

  // 2. A closed chain without a break gets one.
  for (INT_ o = 1; o <= nobj; ++o) {
    // The walk from c ends at an open end (0), at a break, or back at c. Only the last case means
    // a closed chain with no break, and c then becomes its start. The step limit ends the walk
    // even if the links run into a cycle that does not contain c.
    const INT_ c = candidate[o] != 0 ? candidate[o] : nb;
    if (c < 1 || brk[c])
      continue;
    INT_ t = next(c);
    for (INT_ steps = 0; t != 0 && t != c && !brk[t] && steps < nb; ++steps)
      t = next(t);
    if (t == c)
      brk[c] = 1;
  }
  // This runs after step 2 so that the breaks just added to closed chains are counted too.
  for (INT_ j = 1; j <= nb; ++j) {
    const INT_ o = Edge_Object[j];
    if (o >= 1 && o <= nobj && brk[j] && lowest_break[o] == 0)
      lowest_break[o] = j;
  }

  // 3. Numbering of the breaks along every chain; an open chain from its
  // first edge.
  std::vector<INT_> starts; // first edge of every segment, in number order
  starts.reserve(static_cast<std::size_t>(nb) / 4 + 8);
  std::vector<char> numbered(static_cast<std::size_t>(nb) + 1, 0);
  for (INT_ o = 1; o <= nobj; ++o) {
    // An open chain has to start at its open end, since a walk from an inner break would miss the
    // segments before it. On a closed chain any break will do, because the walk comes round to all
    // the others.
    const INT_ s = open_start[o] != 0 ? open_start[o] : (lowest_break[o] != 0 ? lowest_break[o] : nb);
    if (s < 1 || numbered[s])
      continue;
    numbered[s] = 1;
    starts.push_back(s);
    INT_ t = next(s);
    // Breaks are listed in the order they are met, not by edge number. On a loop of edges 1 to 8
    // with breaks at 3 and 6, segment 1 gets edges 3 to 5 and segment 2 gets 6, 7, 8, 1 and 2.
    for (INT_ steps = 0; t != 0 && t != s && steps < nb; ++steps) {
      if (brk[t] && !numbered[t]) {
        numbered[t] = 1;
        starts.push_back(t);
      }
      t = next(t);
    }
  }

  // 4. Splits at a spacing minimum, in rounds.
  std::vector<char> is_first(static_cast<std::size_t>(nb) + 1, 0);
  for (INT_ s : starts)
    is_first[s] = 1;
  std::vector<INT_> edges_of;
  // Each round splits a segment at most once; the two parts are looked at again in the next round.
  // The new start is put right after the start of the segment it splits, which keeps the numbering
  // in chain order.
  for (int round = 0; round < 10; ++round) {
    std::vector<INT_> next_starts;
    next_starts.reserve(starts.size() + 8);
    std::vector<INT_> added;
    for (INT_ s : starts) {
      next_starts.push_back(s);
      edges_of.clear();
      edges_of.push_back(s);
      // Collects the edges of the segment, up to the next segment start, an open end, or s itself
      // when the segment is a whole loop.
      for (INT_ t = next(s); t != 0 && !is_first[t] && t != s; t = next(t))
        edges_of.push_back(t);
      const std::size_t L = edges_of.size();
      double dmax = Edge_Spacing[s], dmin = Edge_Spacing[s];
      std::size_t m = 0;
      for (std::size_t i = 1; i < L; ++i) {
        const double d = Edge_Spacing[edges_of[i]];
        dmax = d > dmax ? d : dmax;
        // The strict comparison makes the first of several equal minima the split edge.
        if (d < dmin)
          dmin = d, m = i;
      }
      // The position limits leave at least two edges before the split and three from it on. With
      // spacings 1, 0.5, 0.05, 0.5, 1 the minimum is at m = 2 and 0.05 < 0.1, so the third edge
      // starts a new segment. That edge is then first in its segment (m = 0), so it cannot cause
      // another split.
      if (L >= 5 && m >= 2 && m + 2 < L && dmin < 0.1 * dmax) {
        next_starts.push_back(edges_of[m]);
        added.push_back(edges_of[m]);
      }
    }
    for (INT_ s : added)
      is_first[s] = 1;
    starts.swap(next_starts);
    if (added.empty())
      break;
  }

  // 5. Markers along every segment; 6. every edge must have one.
  for (INT_ j = 1; j <= nb; ++j)
    Segment_Marker[j] = 0;
  const INT_ nseg = static_cast<INT_>(starts.size());
  for (INT_ k = 1; k <= nseg; ++k) {
    const INT_ s = starts[static_cast<std::size_t>(k - 1)];
    // The negative sign is the only record of where a segment starts; egen_idataiseg finds the
    // first edges and the closing of one-segment loops by it.
    Segment_Marker[s] = -k;
    for (INT_ t = next(s); t != 0 && !is_first[t] && t != s; t = next(t))
      Segment_Marker[t] = k;
  }
  *Number_of_Segments = nseg;
  // An edge stays at 0 when no walk from a listed start reaches it, for example when its object
  // number is out of range. The segment count has already been stored at this point.
  for (INT_ j = 1; j <= nb; ++j)
    if (Segment_Marker[j] == 0)
      return ug_error(801, "generated data segments do not include all definition boundary edges");
  return 0;
}

// Turns the markers into point lists in three steps: neighbours, first edges, then a walk along
// each segment that copies node data. The first two need the negative markers, which the third
// overwrites, so the order is fixed.
int egen_idataiseg(INT_ Number_of_Bnd_Edges, INT_ *Number_of_Points, INT_ Number_of_Nodes,
                   INT_ Number_of_Dimensions, INT_ nf, INT_ Number_of_Segments, const INT_ *Edge_Tag,
                   const INT_ *Edge_Neighbors, const INT_ *Node_Edge_List, const INT_ *Edge_ID,
                   const INT_ *Bnd_Edge_Connectivity, INT_ *Segment_Marker, const INT_ *Node_Edge_Index,
                   INT_ **Segment_Tag, INT_ **Segment_First_Point, INT_ **Segment_ID,
                   INT_ **Segment_Neighbors, const double *Value_1, const double *Node_Spacing,
                   const double *Edge_Spacing, const double *Value_2, const double *Node_Metric,
                   const double *Node_Vector, const double *Coordinates, double **Point_Value_1,
                   double **Point_Spacing, double **Point_Value_2, double **Point_Metric,
                   double **Point_Vector, double **Point_Coordinates)
{
  const INT_ nb = Number_of_Bnd_Edges, nseg = Number_of_Segments, nd = Number_of_Dimensions;
  const INT_ ms = nd == 2 ? 3 : 6;
  const INT_ *e = Bnd_Edge_Connectivity;
  INT_ *mark = Segment_Marker;
  auto next = [&](INT_ j) { return Edge_Neighbors[2 * j]; };
  auto prev = [&](INT_ j) { return Edge_Neighbors[2 * j + 1]; };
  // Gives the segment number whichever sign the marker has, so it also works while the last loop
  // is turning the markers positive.
  auto seg = [&](INT_ j) { return mark[j] < 0 ? -mark[j] : mark[j]; };
  *Number_of_Points = 0;

  // A segment of L edges has L + 1 points, so all segments together need nb + nseg places, plus
  // the unused slot 0. Four edges in two segments make 6 points and need 7 places.
  const std::size_t np = static_cast<std::size_t>(std::max(Number_of_Nodes, nb)) + nseg + 1;
  const std::size_t ns = static_cast<std::size_t>(nseg) + 2;
  // Owns the arrays until release, so a failed allocation frees those that succeeded. The caller's
  // pointers are written only once everything is complete.
  SegmentData d;
  INT_ error = 0;
  d.first = ug_alloc_array<INT_>(&error, ns);
  d.nbr = ug_alloc_array<INT_>(&error, 2 * ns);
  d.x = ug_alloc_array<double>(&error, nd * np);
  d.df = ug_alloc_array<double>(&error, np);
  if (Edge_Tag)
    d.tag = ug_alloc_array<INT_>(&error, ns);
  if (Edge_ID)
    d.id = ug_alloc_array<INT_>(&error, ns);
  if (Value_1)
    d.v1 = ug_alloc_array<double>(&error, np);
  if (Value_2)
    d.v2 = ug_alloc_array<double>(&error, np);
  if (Node_Metric)
    d.met = ug_alloc_array<double>(&error, ms * np);
  if (Node_Vector && nf > 0)
    d.vec = ug_alloc_array<double>(&error, nf * np);
  if (error != 0)
    return ug_error(100803, "unable to allocate required memory");

  // Segment neighbours.
  for (INT_ k = 1; k <= nseg; ++k)
    d.nbr[2 * k] = d.nbr[2 * k + 1] = 0;
  // Only edges at a segment's ends write a neighbour. The sign test is for a loop made of one
  // segment: the edge after its last one has the same number but a negative marker, so the segment
  // becomes its own next and previous neighbour.
  for (INT_ j = 1; j <= nb; ++j) {
    const INT_ w = seg(j), n = next(j), p = prev(j);
    if (n != 0) {
      if (seg(n) != w || mark[n] < 0)
        d.nbr[2 * w] = seg(n);
    } else {
      d.nbr[2 * w] = 0;
    }
    if (p != 0) {
      if (mark[j] < 0 || seg(p) != w)
        d.nbr[2 * w + 1] = seg(p);
    } else {
      d.nbr[2 * w + 1] = 0;
    }
  }

  // First edge of every segment.
  std::vector<INT_> first_edge(static_cast<std::size_t>(nseg) + 1, nb);
  // Counting down leaves the lowest matching edge in place if a marker occurs more than once.
  for (INT_ j = nb; j >= 1; --j)
    if (mark[j] < 0 && -mark[j] <= nseg)
      first_edge[static_cast<std::size_t>(-mark[j])] = j;

  INT_ p = 0;
  // Appends one point to all the lists at once, so that index p means the same point in each of
  // them.
  auto copy_point = [&](INT_ node, INT_ k) {
    ++p;
    for (INT_ i = 0; i < nd; ++i)
      d.x[nd * p + i] = Coordinates[nd * node + i];
    if (d.v1)
      d.v1[p] = Value_1[node];
    if (d.v2)
      d.v2[p] = Value_2[node];
    if (d.vec)
      for (INT_ i = 0; i < nf; ++i)
        d.vec[nf * p + i] = Node_Vector[nf * node + i];
    if (d.met) {
      for (INT_ i = 0; i < ms; ++i)
        d.met[ms * p + i] = Node_Metric[ms * node + i];
      double sum = 0.0;
      INT_ count = 0;
      // Only edges of segment k count, so a shared node can have a different spacing in each
      // segment. Where edges of spacing 1 and 4 from two segments meet, the point gets 1 in the
      // first list and 4 in the second, not the nodal mean of 2.5.
      for (INT_ q = Node_Edge_Index[node]; q < Node_Edge_Index[node + 1]; ++q) {
        const INT_ j = Node_Edge_List[q];
        if (seg(j) == k) {
          sum += Edge_Spacing[j];
          ++count;
        }
      }
      d.df[p] = count > 0 ? sum / count : Node_Spacing[node];
    } else {
      d.df[p] = Node_Spacing[node];
    }
  };

  for (INT_ k = 1; k <= nseg; ++k) {
    const INT_ f = first_edge[static_cast<std::size_t>(k)];
    mark[f] = k;
    d.first[k] = p + 1;
    // One tag stands for the whole segment, that of its first edge. Unlike a change of ID, a
    // change of tag does not break a segment.
    if (d.tag)
      d.tag[k] = Edge_Tag[f];
    if (d.id)
      d.id[k] = Edge_ID[f];
    INT_ last = f;
    copy_point(e[2 * f], k);
    // Each edge gives its first node and the last edge also its second, which is right only if the
    // edges run head to tail. The walk stops at the first edge with another marker; the test
    // against f stops it on a one-segment loop, where the first node is then listed again as the
    // last point.
    for (INT_ t = next(f); t != 0 && t != f && mark[t] == k; t = next(t)) {
      copy_point(e[2 * t], k);
      last = t;
    }
    copy_point(e[2 * last + 1], k);
  }
  // Closes the range of the last segment, so that first[k + 1] - 1 holds for it as well.
  d.first[nseg + 1] = p + 1;
  *Number_of_Points = p;

  *Segment_Tag = d.tag, *Segment_First_Point = d.first, *Segment_ID = d.id, *Segment_Neighbors = d.nbr;
  *Point_Value_1 = d.v1, *Point_Spacing = d.df, *Point_Value_2 = d.v2, *Point_Metric = d.met;
  *Point_Vector = d.vec, *Point_Coordinates = d.x;
  // The caller owns the arrays from here on; without this the destructor would free them on
  // return.
  d.release();
  return 0;
}

// Runs the steps in the order of their needs: edge lists per node, neighbours from these, chains
// from the neighbours, then spacing, markers and points. Later steps read the copied edges, not
// the caller's, because the neighbour links match the direction the edges have in the copy.
int egen_seg(INT_ Number_of_Bnd_Edges, INT_ *Number_of_Points, INT_ Number_of_Nodes,
             INT_ Number_of_Dimensions, INT_ nf, INT_ *Number_of_Segments, double angdbe,
             const INT_ *Edge_Tag, const INT_ *Edge_ID, const INT_ *Bnd_Edge_Connectivity, INT_ **Segment_Tag,
             INT_ **Segment_First_Point, INT_ **Segment_ID, INT_ **Segment_Neighbors, const double *Value_1,
             double *Node_Spacing, const double *Value_2, const double *Node_Metric,
             const double *Node_Vector, const double *Coordinates, double **Point_Value_1,
             double **Point_Spacing, double **Point_Value_2, double **Point_Metric, double **Point_Vector,
             double **Point_Coordinates)
{
  const INT_ nb = Number_of_Bnd_Edges, nn = Number_of_Nodes;
  *Number_of_Points = 0;
  *Number_of_Segments = 0;
  const std::size_t eb = static_cast<std::size_t>(nb) + 1;
  INT_ error = 0;
  // The edge neighbour search may turn edges round; it works on a copy.
  ug_unique_ptr<INT_> edges(ug_alloc_array<INT_>(&error, 2 * eb));
  // Two more than the node count, because the edges of node nn end at index[nn + 1].
  ug_unique_ptr<INT_> index(ug_alloc_array<INT_>(&error, static_cast<std::size_t>(nn) + 2));
  ug_unique_ptr<INT_> nbr(ug_alloc_array<INT_>(&error, 2 * eb));
  ug_unique_ptr<INT_> work(ug_alloc_array<INT_>(&error, eb));
  ug_unique_ptr<INT_> object(ug_alloc_array<INT_>(&error, eb));
  ug_unique_ptr<INT_> marker(ug_alloc_array<INT_>(&error, eb));
  if (error != 0)
    return ug_error(100804, "unable to allocate required memory");
  for (std::size_t i = 2; i < 2 * eb; ++i)
    edges.get()[i] = Bnd_Edge_Connectivity[i];

  INT_ capacity = 0, length = 0;
  INT_ *list_raw = nullptr;
  int status = ug2_ibein(nb, &capacity, nn, &length, edges.get(), &list_raw, index.get());
  // Taken into ownership before the status is looked at, so the list is freed on the error return
  // too.
  ug_unique_ptr<INT_> list(list_raw);
  if (status != 0)
    return status;
  status = ug2_ibeibe(0, 0, 0, 1, nb, Number_of_Dimensions, list.get(), edges.get(), index.get(), work.get(),
                      nbr.get(), work.get(), Coordinates);
  if (status != 0)
    return status;
  INT_ nobj = 0;
  ug2_iboibe(0, nb, &nobj, nbr.get(), object.get());
  double *edge_df_raw = nullptr;
  // This writes the completed spacing into the caller's Node_Spacing, which egen_idataiseg reads
  // below when there is no metric.
  status = egen_df(nb, Number_of_Dimensions, nn, edges.get(), Node_Spacing, &edge_df_raw, Node_Metric,
                   Coordinates);
  ug_unique_ptr<double> edge_df(edge_df_raw);
  if (status != 0)
    return status;
  INT_ nseg = 0;
  status = egen_isegibe(nb, nobj, Number_of_Dimensions, &nseg, nbr.get(), object.get(), angdbe, Edge_ID,
                        edges.get(), marker.get(), edge_df.get(), Coordinates);
  if (status != 0)
    return status;
  status = egen_idataiseg(nb, Number_of_Points, nn, Number_of_Dimensions, nf, nseg, Edge_Tag, nbr.get(),
                          list.get(), Edge_ID, edges.get(), marker.get(), index.get(), Segment_Tag,
                          Segment_First_Point, Segment_ID, Segment_Neighbors, Value_1, Node_Spacing,
                          edge_df.get(), Value_2, Node_Metric, Node_Vector, Coordinates, Point_Value_1,
                          Point_Spacing, Point_Value_2, Point_Metric, Point_Vector, Point_Coordinates);
  if (status == 0)
    *Number_of_Segments = nseg;
  return status;
}

// Handles the segments in number order, appending nodes and edges to growing vectors, and
// allocates the outputs only when every segment has succeeded. Nodes shared by segments are
// created once, by the segment that comes first, and reused by number after that.
int egen_new_bnd_edge_grid(INT_ Message_Flag, INT_ Number_of_Bnd_Edges, INT_ Number_of_Nodes,
                           INT_ Number_of_Dimensions, INT_ nf, INT_ *New_Number_of_Bnd_Edges, double angdbe,
                           double cdfn, INT_ *New_Number_of_Nodes, const INT_ *Edge_Tag, const INT_ *Edge_ID,
                           const INT_ *Bnd_Edge_Connectivity, INT_ **New_Edge_Tag, INT_ **New_Edge_ID,
                           INT_ **New_Bnd_Edge_Connectivity, const double *Value_1, double *Node_Spacing,
                           const double *Value_2, const double *Node_Metric, const double *Node_Vector,
                           const double *Coordinates, double **New_Value_1, double **New_Value_2,
                           double **New_Node_Vector, double **New_Coordinates)
{
  INT_ **int_out[] = {New_Edge_Tag, New_Edge_ID, New_Bnd_Edge_Connectivity};
  double **real_out[] = {New_Value_1, New_Value_2, New_Node_Vector, New_Coordinates};
  // Clearing the outputs and counts before anything else means that the error returns below need
  // not touch them.
  for (INT_ **p : int_out) {
    ug_free(*p);
    *p = nullptr;
  }
  for (double **p : real_out) {
    ug_free(*p);
    *p = nullptr;
  }
  *New_Number_of_Bnd_Edges = 0;
  *New_Number_of_Nodes = 0;

  const INT_ nb = Number_of_Bnd_Edges, nn = Number_of_Nodes, nd = Number_of_Dimensions;
  // Node numbers are checked before segmentation, which uses them as indices into the node arrays.
  for (INT_ j = 1; j <= nb; ++j)
    for (int k = 0; k < 2; ++k) {
      const INT_ v = Bnd_Edge_Connectivity[2 * j + k];
      if (v < 1 || v > nn)
        return ug_error(210, "boundary edge found with a node that is not specified");
    }

  INT_ npoint = 0, nseg = 0;
  SegmentData s;
  int status = egen_seg(nb, &npoint, nn, nd, nf, &nseg, angdbe, Edge_Tag, Edge_ID, Bnd_Edge_Connectivity,
                        &s.tag, &s.first, &s.id, &s.nbr, Value_1, Node_Spacing, Value_2, Node_Metric,
                        Node_Vector, Coordinates, &s.v1, &s.df, &s.v2, &s.met, &s.vec, &s.x);
  if (status != 0)
    return status;

  // The new grid is gathered here and copied into exact-size outputs.
  std::vector<INT_> edge{0, 0}, tag{0}, id{0};
  std::vector<double> x(static_cast<std::size_t>(nd), 0.0), v1{0.0}, v2{0.0},
      vec(static_cast<std::size_t>(nf), 0.0);
  std::vector<double> pos, data;
  std::vector<INT_> seg_first_node(static_cast<std::size_t>(nseg) + 1, 0);
  INT_ node = 0;
  if (Message_Flag == 2)
    ug_message(" ");
  try {
    edge.reserve(2 * static_cast<std::size_t>(npoint) + 2);
    x.reserve(static_cast<std::size_t>(nd) * (npoint + 1));
    for (INT_ k = 1; k <= nseg; ++k) {
      const INT_ a = s.first[k], b = s.first[k + 1] - 1;
      if (Message_Flag == 2)
        ug_message(ug_sprintf("EGEN     : Segment, Data Pts =%10i%10i", k, b - a + 1));
      // Positions keep the global point numbers a to b, so pos can be passed along with s.x and
      // s.df without shifting any of them.
      pos.assign(static_cast<std::size_t>(b) + 1, 0.0);
      egen_sd(a, b, nd, pos.data(), s.x);
      double *raw = nullptr;
      INT_ n = 0;
      // The marching runs from 0 to the chord length of the segment, with spacing interpolated
      // linearly between its points. With n starting at 0, the new positions stand at 1 to n.
      status = egen_gen(1, 0, a, b, &n, s.df, cdfn, 1.0, 1.0, 0.0, 0.0, 0.0, pos[static_cast<std::size_t>(b)],
                        pos.data(), &raw);
      ug_unique_ptr<double> gen(raw);
      if (status != 0)
        return status;

      const INT_ prev = s.nbr[2 * k + 1], next = s.nbr[2 * k];
      // Node numbers of the n new points: a segment that continues the one
      // before it starts at that one's last node.
      const bool shares_start = prev >= 1 && prev < k;
      // The next segment can have a number no higher than k only when k is the last segment of a
      // loop.
      const bool closes = next >= 1 && next <= k;
      std::vector<INT_> number(static_cast<std::size_t>(n) + 1);
      INT_ new_first = 1;
      if (shares_start) {
        number[1] = node;
        new_first = 2;
      }
      // The closing point already exists as the loop's first node. For a loop of two segments with
      // 4 and 3 points, the first makes nodes 1 to 4; the second reuses 4, makes 5 and closes on
      // 1. That gives 5 nodes and 3 + 2 = 5 edges.
      const INT_ new_last = closes ? n - 1 : n;
      for (INT_ j = new_first; j <= new_last; ++j)
        number[static_cast<std::size_t>(j)] = ++node;
      if (closes)
        number[static_cast<std::size_t>(n)] = seg_first_node[static_cast<std::size_t>(next)];
      // Kept for the last segment of the loop, which looks it up through its next neighbour. A
      // one-segment loop has read this entry above while it was still 0, hence the correction that
      // follows.
      seg_first_node[static_cast<std::size_t>(k)] = number[1];
      // With a one-segment loop the closing node is the segment's own first.
      if (closes && next == k)
        number[static_cast<std::size_t>(n)] = number[1];

      // Data of the new nodes by cubic splines over the segment's points.
      auto carry = [&](const double *src, INT_ width, std::vector<double> &dst) -> int {
        if (!src || width <= 0)
          return 0;
        data.assign(static_cast<std::size_t>(width) * (n + 1), 0.0);
        const int st = egen_intp(a, b, 1, n, 1, width, pos.data(), src, gen.get(), data.data());
        if (st != 0)
          return st;
        for (INT_ j = new_first; j <= new_last; ++j)
          for (INT_ i = 0; i < width; ++i)
            dst.push_back(data[static_cast<std::size_t>(width) * j + i]);
        return 0;
      };
      if ((status = carry(s.x, nd, x)) != 0 || (status = carry(s.v1, 1, v1)) != 0 ||
          (status = carry(s.v2, 1, v2)) != 0 || (status = carry(s.vec, nf, vec)) != 0)
        return status;
      // The n points give n - 1 edges, each taking the tag and ID of the segment. The zeros stored
      // when there is none only keep the lists equally long.
      for (INT_ j = 1; j < n; ++j) {
        edge.push_back(number[static_cast<std::size_t>(j)]);
        edge.push_back(number[static_cast<std::size_t>(j) + 1]);
        tag.push_back(s.tag ? s.tag[k] : 0);
        id.push_back(s.id ? s.id[k] : 0);
      }
    }
  } catch (const std::bad_alloc &) {
    // No output has been allocated yet, so they are all still null and the counts 0.
    return ug_error(100807, "unable to allocate required memory");
  }

  // The tag list has one entry per new edge plus slot 0, whether or not tags were given.
  const INT_ nbn = static_cast<INT_>(tag.size()) - 1;
  INT_ error = 0;
  auto copy_int = [&](const std::vector<INT_> &v, INT_ **out) {
    *out = ug_alloc_array<INT_>(&error, v.size());
    if (*out)
      std::copy(v.begin(), v.end(), *out);
  };
  auto copy_real = [&](const std::vector<double> &v, double **out) {
    *out = ug_alloc_array<double>(&error, v.size());
    if (*out)
      std::copy(v.begin(), v.end(), *out);
  };
  copy_int(edge, New_Bnd_Edge_Connectivity);
  copy_real(x, New_Coordinates);
  if (Edge_Tag)
    copy_int(tag, New_Edge_Tag);
  if (Edge_ID)
    copy_int(id, New_Edge_ID);
  if (Value_1)
    copy_real(v1, New_Value_1);
  if (Value_2)
    copy_real(v2, New_Value_2);
  if (Node_Vector && nf > 0)
    copy_real(vec, New_Node_Vector);
  // A failed allocation does not stop the copies after it, so one check covers them all. Outputs
  // that did succeed are freed here, and the counts are set only after this point.
  if (error != 0) {
    for (INT_ **p : int_out) {
      ug_free(*p);
      *p = nullptr;
    }
    for (double **p : real_out) {
      ug_free(*p);
      *p = nullptr;
    }
    return ug_error(100806, "unable to allocate required memory");
  }
  *New_Number_of_Bnd_Edges = nbn;
  *New_Number_of_Nodes = node;
  return 0;
}
