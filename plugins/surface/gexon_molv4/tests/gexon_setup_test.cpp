// CAD set-up on the samples: counts and tables, definitions and their
// settings, the topology report, the set-up's edge cases.

#include "adaptor_fixture.h"

#include <cstdlib>
#include <set>

namespace
{

// Loads the box with the cylindrical hole, runs the set-up, then checks the record by following
// its index tables. Ids start at 1, and the entries of item i lie from index[i] up to, but not
// including, index[i + 1]. The definitions built from the faces are checked last, so they rest on
// a topology already known to be right.
TEST_F(AdaptorTest, HoledBoxTopology)
{
  ASSERT_EQ(load("holed_box"), 0);
  // Messages are switched on before the set-up because the next checks look for its printed lines.
  ug_set_int_param("mmsg", 1, param);
  const CapturedOutput c = capture_output([&] { EXPECT_EQ(setup(1), 0); });
  EXPECT_NE(c.out.find("GEXON    : Grid BCs are OK\n"), std::string::npos);
  EXPECT_NE(c.out.find("GEXON    : Body 0 is a SolidBody\n"), std::string::npos);
  EXPECT_EQ(c.err, "");
  gexon_data_struct *r = rec();
  // A box has 6 faces, 12 edges and 8 nodes. The hole adds one cylinder face, two circles and a
  // seam, and a node on each circle: 7 faces, 15 edges, 10 nodes. The two pierced faces have a
  // second loop, so 7 + 2 = 9 loops.
  EXPECT_EQ(r->nface, 7);
  EXPECT_EQ(r->nedge, 15);
  EXPECT_EQ(r->nloop, 9);
  EXPECT_EQ(r->nnode, 10);
  // The seam: one edge listed twice by the cylinder face, with both senses;
  // the face is not its own neighbour.
  int seam_faces = 0;
  for (INT_ f = 1; f <= r->nface; ++f) {
    std::multiset<INT_> uses;
    // The sign of an entry is the sense of use, so it is dropped here; otherwise the seam's two
    // uses would look like two different edges.
    for (INT_ k = r->face_edge_index[f]; k < r->face_edge_index[f + 1]; ++k)
      uses.insert(std::abs(r->face_edge[k]));
    // Iterating a multiset visits equal entries separately, so the seam would come up twice. The
    // break at the end of the branch keeps it to one count per face.
    for (INT_ e : uses)
      if (uses.count(e) == 2) {
        ++seam_faces;
        // The edge-to-face table keeps an entry per use, so the seam has two entries although only
        // one face touches it.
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
  // The outputs start at values other than the expected ones, such as ibc = 5 where 0 is expected,
  // so a getter that returns without writing is noticed.
  INT_ id = -1, idefc = 0, itype = 0, status = 0;
  dgeom_def_get_info(0, &id, &idefc, &itype, &status);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(itype, DGEOM_GLUE_ONLY);
  INT_ index = 0, ibc = 5;
  EXPECT_EQ(dgeom_def_get_ibc(0, &index, &ibc), 0);
  EXPECT_EQ(ibc, 0);
  for (INT_ f = 1; f <= 7; ++f) {
    // index is passed by address to the getters, so it goes back to -1 for each definition and
    // nothing is carried over from the face before.
    index = -1;
    INT_ code = 0, mquad = 9, mier = 9, icmp = 0;
    double erw = 9, sf = 9, max_x[3], min_x[3];
    ASSERT_EQ(dgeom_def_get_itype(f, &index, &itype), 0);
    EXPECT_EQ(itype, DGEOM_CAD);
    EXPECT_EQ(dgeom_def_get_ibc(f, &index, &code), 0);
    EXPECT_EQ(dgeom_def_get_mquad(f, &index, &mquad), 0);
    EXPECT_EQ(dgeom_def_get_mier(f, &index, &mier), 0);
    EXPECT_EQ(dgeom_def_get_erw(f, &index, &erw), 0);
    EXPECT_EQ(dgeom_def_get_sf(f, &index, &sf), 0);
    EXPECT_EQ(dgeom_def_get_icmp(f, &index, &icmp), 0);
    EXPECT_EQ(dgeom_def_get_max_min_x(f, &index, max_x, min_x), 0);
    EXPECT_EQ(code, -1) << f; // no "MOLV_GBC": a solid that grows layers
    EXPECT_EQ(mquad, 0);
    EXPECT_EQ(mier, 1);
    EXPECT_EQ(erw, 0.0);
    EXPECT_EQ(sf, 1.0);
    EXPECT_EQ(icmp, 1);
    for (int k = 0; k < 3; ++k) {
      EXPECT_LE(min_x[k], max_x[k]);
      // The sample spans 0 to 2 in x and 0 to 1 in y and z; the 1e-6 leaves room for round-off in
      // the computed bounds.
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
        // Two tables are chained: face_loop gives the loop id, and loop_edge then gives that
        // loop's signed edge uses in walking order.
        const INT_ l = r->face_loop[k];
        double area = 0.0;
        INT_ previous_end = 0, first_start = 0;
        for (INT_ m = r->loop_edge_index[l]; m < r->loop_edge_index[l + 1]; ++m) {
          const INT_ e = std::abs(r->loop_edge[m]);
          const bool fwd = r->loop_edge[m] > 0;
          // An edge's nodes sit at 2 * e and 2 * e + 1, and a reversed use swaps them. For a use
          // of -3, start is edge_node[7] and end is edge_node[6].
          const INT_ start = r->edge_node[2 * e + (fwd ? 0 : 1)], end = r->edge_node[2 * e + (fwd ? 1 : 0)];
          if (m == r->loop_edge_index[l])
            first_start = start;
          else
            EXPECT_EQ(start, previous_end) << "face " << f << " loop " << l;
          // Kept for the next edge use, which must start at this node; after the last use it is
          // compared with the loop's first node.
          previous_end = end;
          // Area in normalised (u, v) along the edge use.
          const double t0 = r->edge_range[2 * e], t1 = r->edge_range[2 * e + 1];
          double uv0[2], uv1[2];
          const int steps = 16;
          for (int s = 0; s < steps; ++s) {
            // The 16 steps follow the direction of use, so a reversed edge runs from t1 down to
            // t0. With a range of 0 to 1 and s = 0, a forward step goes from 0 to 0.0625 and a
            // reversed one from 1 to 0.9375.
            const double a = fwd ? t0 + (t1 - t0) * s / steps : t1 - (t1 - t0) * s / steps;
            const double b = fwd ? t0 + (t1 - t0) * (s + 1) / steps : t1 - (t1 - t0) * (s + 1) / steps;
            // A degenerate edge still takes part in the node chain above, but no (u, v) points are
            // evaluated on it and it adds nothing to the area.
            if (r->edge_type[e] == GX_DEGENERATE)
              continue;
            // The sense is passed separately because e has lost its sign. On a seam it is all that
            // tells the two uses apart, since face and edge are the same for both.
            ASSERT_EQ(gexon_eval_uv_at_t(f, e, fwd ? 1 : -1, r, a, uv0), 0);
            ASSERT_EQ(gexon_eval_uv_at_t(f, e, fwd ? 1 : -1, r, b, uv1), 0);
            // Half the cross product of successive points, summed round the loop, gives the signed
            // area. Round the unit square from (0,0) by (1,0), (1,1) and (0,1) the four sides add
            // 0, 0.5, 0.5 and 0, so the sum is +1; walked the other way it is -1.
            area += 0.5 * (uv0[0] * uv1[1] - uv1[0] * uv0[1]);
          }
        }
        EXPECT_EQ(previous_end, first_start);
        // The first loop in a face's range must be the outer one; those after it are holes and
        // have to turn the other way.
        if (k == r->face_loop_index[f])
          EXPECT_GT(area, 0.0) << "outer loop of face " << f;
        else
          EXPECT_LT(area, 0.0) << "hole of face " << f;
      }
  }
}

} // namespace

namespace
{
// The report of the box with the hole, as the golden file holds it.
TEST_F(AdaptorTest, TopologyReportGolden)
{
  ASSERT_EQ(load("holed_box"), 0);
  ASSERT_EQ(setup(), 0);
  const CapturedOutput c = capture_output([] { EXPECT_EQ(gexon_cad_geom_write_topo_data(), 0); });
  const std::string golden = read_file(std::string(AT_TEST_DATA_DIR) + "/holed_box_topo.txt");
  // With this variable set the current report is also written out, under a name without the data
  // directory. The golden text was read before that, so a changed report still fails in this run.
  if (std::getenv("GEXON_WRITE_GOLDEN"))
    write_file("holed_box_topo.txt", c.out);
  EXPECT_EQ(c.out, golden);
  std::istringstream lines(c.out);
  for (std::string line; std::getline(lines, line);)
    EXPECT_LE(line.size(), 80u) << line;
  // A coordinate at round-off size prints 0, a real one as it is.
  rec()->node_xyz[3 * 1] = 1e-17;
  // Coordinates of node n start at 3 * n, so this is the x of node 2. The record is changed in
  // place and the report written again without a new set-up, which shows that the writer prints
  // what the record holds now.
  rec()->node_xyz[3 * 2] = -2.0;
  const std::string out = capture_output([] { EXPECT_EQ(gexon_cad_geom_write_topo_data(), 0); }).out;
  EXPECT_NE(out.find("GEXON    :      1     Yes                0                0                0\n"),
            std::string::npos);
  EXPECT_NE(out.find("GEXON    :      2     Yes               -2                0                1\n"),
            std::string::npos);
}

// Long lists wrap before column 80 onto continuation lines at the section's
// column: the plate's face lists its 4 + 36 edges.
TEST_F(AdaptorTest, TopologyReportWrapsLongLists)
{
  ASSERT_EQ(load("plate6"), 0);
  ug_set_int_param("mclosed", 0, param);
  ASSERT_EQ(setup(), 0);
  const std::string out = capture_output([] { EXPECT_EQ(gexon_cad_geom_write_topo_data(), 0); }).out;
  std::istringstream lines(out);
  int continuations = 0;
  std::vector<int> edges;
  // True between the heading of the face edge list and the face loops heading. Lines outside that
  // stretch are skipped, as other sections can have rows that start the same way.
  bool in_face_edges = false;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 80u) << line;
    if (line == "GEXON    : Face Loops Information")
      in_face_edges = false;
    // The prefix is 19 characters long: 10 up to the colon, 7 for the face number and 2 blanks.
    // Cutting it off leaves just the edge numbers to parse.
    if (in_face_edges && line.rfind("GEXON    :      1  ", 0) == 0)
      line = line.substr(19);
    else if (in_face_edges && line.rfind("GEXON    :         ", 0) == 0 && line.size() > 19) {
      ++continuations;
      // One blank at index 19 and a number straight after it pin the column where continuation
      // lines begin. The size test in the condition makes this index valid.
      EXPECT_EQ(line[19], ' ');
      EXPECT_NE(line[20], ' ');
      line = line.substr(19);
    } else {
      // The flag is set after the row tests have failed for this line, so the heading itself is
      // not parsed as data.
      if (line == "GEXON    :   Face   Edges")
        in_face_edges = true;
      continue;
    }
    std::istringstream items(line);
    for (int v; items >> v;)
      edges.push_back(v);
  }
  EXPECT_GE(continuations, 2);
  // First row and continuations together must give the 4 + 36 edges, so no number is lost or
  // repeated where a line wraps.
  EXPECT_EQ(edges.size(), 40u);
}
} // namespace

namespace
{
// Copies the kernel's list into a vector and frees the list, so callers own nothing but the
// handles' copies. The vector counts from 0 while the record counts from 1: faces[0] is face 1.
std::vector<ego> body_topos(ego body, int oclass)
{
  int n = 0;
  ego *list = nullptr;
  EXPECT_EQ(GX_getBodyTopos(body, nullptr, oclass, &n, &list), GX_SUCCESS);
  std::vector<ego> out(list, list + n);
  GX_free(list);
  return out;
}

// A failed ASSERT in a void helper leaves the helper, not the calling test, which goes on and
// fails at its own checks.
void set_setup_text(ego object, const char *name, const char *text)
{
  ASSERT_EQ(GX_attributeAdd(object, name, GX_ATTRSTRING, 0, nullptr, nullptr, text), GX_SUCCESS);
}
void set_int(ego object, const char *name, int value)
{
  ASSERT_EQ(GX_attributeAdd(object, name, GX_ATTRINT, 1, &value, nullptr, nullptr), GX_SUCCESS);
}
// Kept apart from set_int because the stored type matters to the set-up: a real model attribute
// overrides a parameter, an integer one does not.
void set_real(ego object, const char *name, double value)
{
  ASSERT_EQ(GX_attributeAdd(object, name, GX_ATTRREAL, 1, nullptr, &value, nullptr), GX_SUCCESS);
}

struct Def {
  INT_ ibc, icmp, mquad, irf, mier;
  double erw, sf;
};
// Reads back one definition's settings after the set-up. The checks are non-fatal, and a getter
// that fails without writing leaves its field at the zero set here.
Def def_of(INT_ f)
{
  Def d{};
  INT_ index = -1;
  EXPECT_EQ(dgeom_def_get_ibc(f, &index, &d.ibc), 0);
  EXPECT_EQ(dgeom_def_get_icmp(f, &index, &d.icmp), 0);
  EXPECT_EQ(dgeom_def_get_mquad(f, &index, &d.mquad), 0);
  EXPECT_EQ(dgeom_def_get_irf(f, &index, &d.irf), 0);
  EXPECT_EQ(dgeom_def_get_mier(f, &index, &d.mier), 0);
  EXPECT_EQ(dgeom_def_get_erw(f, &index, &d.erw), 0);
  EXPECT_EQ(dgeom_def_get_sf(f, &index, &d.sf), 0);
  return d;
}

// The parameter getters return 1 when the name is found, unlike the dgeom calls, which return 0 on
// success.
double real_param(const char *name, UG_Param_Struct *param)
{
  double v = 0;
  EXPECT_EQ(ug_get_double_param(name, &v, param), 1) << name;
  return v;
}

// The set-up's edge cases on the box with the hole (faces 1..7, edges
// 1..15 in the kernel's order; face 7 is the hole's cylinder).
struct SetupCase {
  const char *name;
  // Runs after the sample is loaded and before the set-up, the point at which attributes and
  // parameters can still affect the definitions.
  std::function<void(ego model, const std::vector<ego> &faces, const std::vector<ego> &edges,
                     UG_Param_Struct *)>
      prepare;
  int status;
  // Runs after the set-up with the same parameters; null where the set-up is expected to fail and
  // there is nothing to read back.
  std::function<void(UG_Param_Struct *)> check;
};

TEST_F(AdaptorTest, SetupEdgeCases)
{
  auto all_std = [](const std::vector<ego> &faces) {
    for (ego f : faces)
      set_setup_text(f, "MOLV_GBC", "STD_RU3_GBC");
  };
  const SetupCase cases[] = {
      {"lower-case name accepted",
       [](ego, const auto &faces, const auto &, auto) {
         set_setup_text(faces[0], "MOLV_GBC", "std_ru3_gbc");
       },
       0,
       [](auto) {
         EXPECT_EQ(def_of(1).ibc, 1);
         EXPECT_EQ(def_of(2).ibc, -1);
       }},
      {"UNDEF keeps the new definition's code",
       [](ego, const auto &faces, const auto &, auto) {
         set_setup_text(faces[0], "MOLV_GBC", "UNDEF_RU3_GBC");
       },
       0, [](auto) { EXPECT_EQ(def_of(1).ibc, -1); }},
      {"unknown name",
       [](ego, const auto &faces, const auto &, auto) { set_setup_text(faces[2], "MOLV_GBC", "SOLID"); },
       3213, nullptr},
      {"skin mode makes every face transparent",
       [&](ego, const auto &faces, const auto &, auto p) {
         // One face is made far field first, so the check shows that skin mode replaces differing
         // codes, 1 and 0 alike, by 5.
         all_std(faces);
         set_setup_text(faces[1], "MOLV_GBC", "FARFIELD_RU3_GBC");
         ug_set_int_param("skin_mode", 1, p);
         ug_set_int_param("mclosed", 0, p);
       },
       0,
       [](auto) {
         for (INT_ f = 1; f <= 7; ++f)
           EXPECT_EQ(def_of(f).ibc, 5) << f;
       }},
      {"scale factors and weights clamped",
       [&](ego, const auto &faces, const auto &edges, auto p) {
         all_std(faces);
         set_setup_text(faces[0], "MOLV_GBC", "FARFIELD_RU3_GBC");
         // 0.01 lies below the sf_min of 0.1 set further down, so the face ends up with 0.1.
         set_real(faces[1], "MOLV4_Scale_Factor", 0.01);
         // Refinement weights are held between 0 and 1: 1.7 becomes 1 here, and -2 on the next
         // face becomes 0.
         set_real(faces[2], "MOLV4_Edge_Refinement_Weight", 1.7);
         set_real(faces[3], "MOLV4_Edge_Refinement_Weight", -2.0);
         set_real(edges[0], "MOLV4_Scale_Factor", 0.5);  // edge 1: faces 1 and 2 (far field)
         set_real(edges[5], "MOLV4_Scale_Factor", 0.5);  // edge 6: faces 2 and 3
         set_real(edges[6], "MOLV4_Scale_Factor", 0.05); // edge 7: faces 2 and 6, raised to sf_min
         ug_set_double_param("sf_min", 0.1, p);
       },
       0,
       [](auto) {
         EXPECT_EQ(def_of(1).ibc, 0);
         EXPECT_DOUBLE_EQ(def_of(2).sf, 0.1);
         EXPECT_EQ(def_of(3).erw, 1.0);
         EXPECT_EQ(def_of(4).erw, 0.0);
         double esf = 0;
         EXPECT_EQ(dgeom_get_esf(1, &esf), 0);
         // The 0.5 put on edge 1 has no effect because one of its faces is far field; edge 6,
         // between two solid faces, keeps its 0.5.
         EXPECT_EQ(esf, 1.0);
         EXPECT_EQ(dgeom_get_esf(6, &esf), 0);
         EXPECT_EQ(esf, 0.5);
         EXPECT_EQ(dgeom_get_esf(7, &esf), 0);
         EXPECT_DOUBLE_EQ(esf, 0.1);
       }},
      {"face flags from attributes",
       [](ego, const auto &faces, const auto &, auto) {
         set_int(faces[0], "MOLV4_quad_local", 1);
         // A real value is accepted for a flag and comes out as 1, not rounded up to 2.
         set_real(faces[1], "MOLV_rec_flag", 1.9);
         set_int(faces[2], "MOLV4_Isolated_Edge_Refinement_Flag", 0);
       },
       0,
       [](auto) {
         EXPECT_EQ(def_of(1).mquad, 1);
         EXPECT_EQ(def_of(2).mquad, 0);
         EXPECT_EQ(def_of(2).irf, 1);
         EXPECT_EQ(def_of(3).mier, 0);
         EXPECT_EQ(def_of(4).mier, 1);
       }},
      {"components",
       [&](ego, const auto &faces, const auto &, auto) {
         all_std(faces);
         set_int(faces[1], "MOLV4_Cmp_ID", 0);
         set_int(faces[2], "MOLV4_Cmp_ID", 3);
       },
       0,
       [](auto) {
         EXPECT_EQ(def_of(1).icmp, 1);
         // An id of 0 turns into -1, a face without an id gets component 1, and a positive id such
         // as 3 is kept.
         EXPECT_EQ(def_of(2).icmp, -1);
         EXPECT_EQ(def_of(3).icmp, 3);
       }},
      {"real model attribute overrides, integer does not",
       [](ego model, const auto &, const auto &, auto p) {
         // The real 0.2 replaces the min_scale parameter. The integer 7 is ignored, so max_scale
         // stays at the 0.5 set through the parameters.
         set_real(model, "MOLV4_min_scale", 0.2);
         set_int(model, "MOLV4_max_scale", 7);
         ug_set_double_param("max_scale", 0.5, p);
       },
       0,
       [](auto p) {
         EXPECT_DOUBLE_EQ(real_param("min_scale", p), 0.2);
         EXPECT_DOUBLE_EQ(real_param("max_scale", p), 0.5);
       }},
      {"absolute minimum scale below the minimum",
       [](ego, const auto &, const auto &, auto p) {
         ug_set_double_param("min_scale", 0.005, p);
         // The absolute minimum of 0.01 is above min_scale, 0.005, so the set-up lowers it to
         // 0.0025, half of min_scale.
         ug_set_double_param("abs_min_scale", 0.01, p);
       },
       0, [](auto p) { EXPECT_DOUBLE_EQ(real_param("abs_min_scale", p), 0.0025); }},
  };
  for (const SetupCase &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(load("holed_box"), 0);
    // Cases change parameters, and the set-up can too, so the structure is rebuilt from defaults
    // for each case. The sample is reloaded for the same reason, as attributes stay on the model.
    ug_free_param(param);
    char *argv[] = {const_cast<char *>(""), nullptr};
    ASSERT_EQ(molv4_setup_param(0, 0, 1, argv, &param), 0);
    ug_set_int_param("mmsg", 0, param);
    ego body = rec()->body_list[0];
    c.prepare(rec()->model, body_topos(body, GX_FACE), body_topos(body, GX_EDGE), param);
    const CapturedOutput out = capture_output([&] { EXPECT_EQ(setup(), c.status); });
    // The message is expected although mmsg was set to 0, so errors are printed even when ordinary
    // messages are off.
    if (c.status == 3213) {
      EXPECT_EQ(out.err, "*** GEXON ERROR 3213 : MOLV_GBC attribute string is not valid ***\n");
    }
    if (c.check)
      c.check(param);
  }
}

// Every parameter the adaptor reads, and each table row's default, exists
// in the surface mesher's own table.
TEST_F(AdaptorTest, ParametersExistInTheMesherTable)
{
  for (const char *name : {"keep_bodies", "rm_bodies", "cmp_ids", "cmp_list", "mier_ids", "mier_list",
                           "erw_ids", "quad_ids", "Rec_IDs", "sf_ids", "esf_ids"}) {
    INT_ n = -1, *v = nullptr;
    EXPECT_EQ(ug_get_int_param_vector(name, &n, &v, param), 1) << name;
  }
  for (const char *name : {"erw_list", "sf_list", "esf_list"}) {
    INT_ n = -1;
    double *v = nullptr;
    EXPECT_EQ(ug_get_double_param_vector(name, &n, &v, param), 1) << name;
  }
  for (const char *name : {"grid_gen_mode", "mmsg", "mclosed", "add_ff_geom", "auto_set_ff_bc",
                           "cad_param_reset", "skin_mode", "mquad", "mier4"}) {
    INT_ v = 0;
    EXPECT_EQ(ug_get_int_param(name, &v, param), 1) << name;
  }
  for (const char *name : {"sf_min", "ff_size", "min_scale", "abs_min_scale"}) {
    double v = 0;
    EXPECT_EQ(ug_get_double_param(name, &v, param), 1) << name;
  }
  for (const auto &row : molv4_param_attr_table) {
    // A row holds the value type in column 0 and the parameter's name in column 2. The default is
    // looked up under the same name with "@def" added, and must have the same type.
    const std::string def = std::string(row[2]) + "@def";
    INT_ i = 0;
    double d = 0;
    if (std::string(row[0]) == "int") {
      EXPECT_EQ(ug_get_int_param(row[2], &i, param), 1) << row[2];
      EXPECT_EQ(ug_get_int_param(def.c_str(), &i, param), 1) << def;
    } else {
      EXPECT_EQ(ug_get_double_param(row[2], &d, param), 1) << row[2];
      EXPECT_EQ(ug_get_double_param(def.c_str(), &d, param), 1) << def;
    }
  }
}
// Flags follow the faces: an edge is active when one of its faces is, a
// node when an active edge ends there.
TEST_F(AdaptorTest, FlagsFollowTheFaces)
{
  ASSERT_EQ(load("holed_box"), 0);
  ASSERT_EQ(setup(), 0);
  gexon_data_struct *r = rec();
  for (INT_ f : {1, 2, 3})
    r->face_flag[f] = 0;
  // The order matters: the loop and edge steps carry the cleared face flags on, and the node step
  // needs the edge flags to be up to date.
  ASSERT_EQ(gexon_cad_geom_loopEdge(), 0);
  ASSERT_EQ(gexon_cad_geom_edgeData(), 0);
  ASSERT_EQ(gexon_cad_geom_nodeData(), 0);
  int cleared_edges = 0, cleared_nodes = 0;
  std::vector<int> node_used(r->nnode + 1, 0);
  for (INT_ e = 1; e <= r->nedge; ++e) {
    int any = 0;
    // The expected flag is worked out from the face table alone, so the test doesn't repeat the
    // set-up's own result. A seam that lists its face twice does no harm to the OR.
    for (INT_ m = r->edge_face_index[e]; m < r->edge_face_index[e + 1]; ++m)
      any |= r->face_flag[r->edge_face[m]] == 1;
    EXPECT_EQ(r->edge_flag[e], any) << e;
    cleared_edges += !any;
    if (any)
      node_used[r->edge_node[2 * e]] = node_used[r->edge_node[2 * e + 1]] = 1;
  }
  for (INT_ i = 1; i <= r->nnode; ++i) {
    EXPECT_EQ(r->node_flag[i], node_used[i]) << i;
    cleared_nodes += !node_used[i];
  }
  for (INT_ f = 1; f <= r->nface; ++f)
    for (INT_ k = r->face_loop_index[f]; k < r->face_loop_index[f + 1]; ++k)
      EXPECT_EQ(r->loop_flag[r->face_loop[k]], r->face_flag[f]);
  // Guards against an empty test: clearing three faces must really switch off some edges and
  // nodes, or the comparisons above would pass with nothing cleared.
  EXPECT_GT(cleared_edges, 0);
  EXPECT_GT(cleared_nodes, 0);
}

} // namespace
