// CAD set-up on the samples: counts and tables, definitions and their
// settings, the topology report, the set-up's edge cases.

#include "adaptor_fixture.h"
#include "gexon_lsan.h"

#include <cstdlib>
#include <set>

namespace
{

TEST_F(AdaptorTest, HoledBoxTopology)
{
  ASSERT_EQ(load("holed_box"), 0);
  ug_set_int_param("mmsg", 1, param);
  const CapturedOutput c = capture_output([&] { EXPECT_EQ(setup(1), 0); });
  EXPECT_NE(c.out.find("GEXON    : Grid BCs are OK\n"), std::string::npos);
  EXPECT_NE(c.out.find("GEXON    : Body 0 is a SolidBody\n"), std::string::npos);
  EXPECT_EQ(c.err, "");
  gexon_data_struct *r = rec();
  EXPECT_EQ(r->nface, 7);
  EXPECT_EQ(r->nedge, 15);
  EXPECT_EQ(r->nloop, 9);
  EXPECT_EQ(r->nnode, 10);
  // The seam: one edge listed twice by the cylinder face, with both senses;
  // the face is not its own neighbour.
  int seam_faces = 0;
  for (INT_ f = 1; f <= r->nface; ++f) {
    std::multiset<INT_> uses;
    for (INT_ k = r->face_edge_index[f]; k < r->face_edge_index[f + 1]; ++k)
      uses.insert(std::abs(r->face_edge[k]));
    for (INT_ e : uses)
      if (uses.count(e) == 2) {
        ++seam_faces;
        EXPECT_EQ(r->edge_face_index[e + 1] - r->edge_face_index[e], 2);
        EXPECT_EQ(r->edge_face[r->edge_face_index[e]], f);
        EXPECT_EQ(r->edge_type[e], GX_TWONODE);
        break;
      }
    for (INT_ k = r->face_face_index[f]; k < r->face_face_index[f + 1]; ++k)
      EXPECT_NE(r->face_face[k], f);
  }
  EXPECT_EQ(seam_faces, 1);
  // Two faces carry the hole: two loops each (outer first, 4 + 1 edges).
  int holed = 0;
  for (INT_ f = 1; f <= r->nface; ++f)
    if (r->face_loop_index[f + 1] - r->face_loop_index[f] == 2) {
      ++holed;
      EXPECT_EQ(r->face_edge_index[f + 1] - r->face_edge_index[f], 5);
    }
  EXPECT_EQ(holed, 2);
  // Definitions: 0 glue-only with code 0, one CAD definition per face.
  ASSERT_EQ(dgeom_get_ndef(), 8);
  INT_ id = -1, idefc = 0, itype = 0, status = 0;
  dgeom_def_get_info(0, &id, &idefc, &itype, &status);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(itype, DGEOM_GLUE_ONLY);
  INT_ index = 0, ibc = 5;
  EXPECT_EQ(dgeom_def_get_ibc(0, &index, &ibc), 0);
  EXPECT_EQ(ibc, 0);
  for (INT_ f = 1; f <= 7; ++f) {
    index = -1;
    INT_ code = 0, mquad = 9, mier = 9, icmp = 0;
    double erw = 9, sf = 9, max_x[3], min_x[3];
    ASSERT_EQ(dgeom_def_get_itype(f, &index, &itype), 0);
    EXPECT_EQ(itype, DGEOM_CAD);
    dgeom_def_get_ibc(f, &index, &code);
    dgeom_def_get_mquad(f, &index, &mquad);
    dgeom_def_get_mier(f, &index, &mier);
    dgeom_def_get_erw(f, &index, &erw);
    dgeom_def_get_sf(f, &index, &sf);
    dgeom_def_get_icmp(f, &index, &icmp);
    dgeom_def_get_max_min_x(f, &index, max_x, min_x);
    EXPECT_EQ(code, -1) << f; // no "MOLV_GBC": a solid that grows layers
    EXPECT_EQ(mquad, 0);
    EXPECT_EQ(mier, 1);
    EXPECT_EQ(erw, 0.0);
    EXPECT_EQ(sf, 1.0);
    EXPECT_EQ(icmp, 1);
    for (int k = 0; k < 3; ++k) {
      EXPECT_LE(min_x[k], max_x[k]);
      EXPECT_GE(min_x[k], (k == 0 ? 0.0 : 0.0) - 1e-6);
      EXPECT_LE(max_x[k], (k == 0 ? 2.0 : 1.0) + 1e-6);
    }
  }
}

// Loops chain end to start and keep their face on the left in (u, v):
// positive area for the outer loop, negative for holes.
TEST_F(AdaptorTest, LoopsChainAndCloseCounterClockwise)
{
  for (const char *sample : {"holed_box", "sphere_cylinder", "wing", "plate2"}) {
    SCOPED_TRACE(sample);
    ASSERT_EQ(load(sample), 0);
    ug_set_int_param("mclosed", 0, param); // the plate is an open sheet
    ASSERT_EQ(setup(), 0);
    gexon_data_struct *r = rec();
    for (INT_ f = 1; f <= r->nface; ++f)
      for (INT_ k = r->face_loop_index[f]; k < r->face_loop_index[f + 1]; ++k) {
        const INT_ l = r->face_loop[k];
        double area = 0.0;
        INT_ previous_end = 0, first_start = 0;
        for (INT_ m = r->loop_edge_index[l]; m < r->loop_edge_index[l + 1]; ++m) {
          const INT_ e = std::abs(r->loop_edge[m]);
          const bool fwd = r->loop_edge[m] > 0;
          const INT_ start = r->edge_node[2 * e + (fwd ? 0 : 1)], end = r->edge_node[2 * e + (fwd ? 1 : 0)];
          if (m == r->loop_edge_index[l])
            first_start = start;
          else
            EXPECT_EQ(start, previous_end) << "face " << f << " loop " << l;
          previous_end = end;
          // Area in normalised (u, v) along the edge use.
          const double t0 = r->edge_range[2 * e], t1 = r->edge_range[2 * e + 1];
          double uv0[2], uv1[2];
          const int steps = 16;
          for (int s = 0; s < steps; ++s) {
            const double a = fwd ? t0 + (t1 - t0) * s / steps : t1 - (t1 - t0) * s / steps;
            const double b = fwd ? t0 + (t1 - t0) * (s + 1) / steps : t1 - (t1 - t0) * (s + 1) / steps;
            if (r->edge_type[e] == GX_DEGENERATE)
              continue;
            ASSERT_EQ(gexon_eval_uv_at_t(f, e, fwd ? 1 : -1, r, a, uv0), 0);
            ASSERT_EQ(gexon_eval_uv_at_t(f, e, fwd ? 1 : -1, r, b, uv1), 0);
            area += 0.5 * (uv0[0] * uv1[1] - uv1[0] * uv0[1]);
          }
        }
        EXPECT_EQ(previous_end, first_start);
        if (k == r->face_loop_index[f])
          EXPECT_GT(area, 0.0) << "outer loop of face " << f;
        else
          EXPECT_LT(area, 0.0) << "hole of face " << f;
      }
  }
}

} // namespace
