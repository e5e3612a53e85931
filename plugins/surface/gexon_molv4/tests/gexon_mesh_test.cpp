// Real CAD files meshed end to end: the adaptor's hooks and evaluators in the
// mesher's slots, the whole-geometry driver run on each sample; the glued
// surface closed, every node on its face, the grid readable by an outside
// reader. Bodies that share a face are meshed zone by zone and joined.

#include "adaptor_fixture.h"
#include "dgeom_eval.h"
#include "molv4_cad.h"
#include "molv4_geom.h"
#include "ru3_file.h"
#include "run_python.h"

#include <BRepBuilderAPI_Transform.hxx>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

namespace
{

// The thirteen hooks as the driver fills them (the tessellation builder's
// slot is left empty: no tessellations are made here).
void register_hooks()
{
  molv4_register_set_ext_cad_data(gexon_set_ext_cad_data);
  molv4_register_cad_geom_file_read(gexon_cad_geom_file_read);
  molv4_register_cad_geom_file_write(gexon_cad_geom_file_write);
  molv4_register_cad_geom_setup(gexon_cad_geom_setup);
  molv4_register_auto_cad_geom_setup(gexon_auto_cad_geom_setup);
  molv4_register_cad_geom_reset_attr(gexon_cad_geom_reset_attr);
  molv4_register_cad_tess_to_dgeom(gexon_molv4_tess_to_dgeom);
  molv4_register_cad_geom_data_cleanup(gexon_cad_geom_data_cleanup);
  molv4_register_set_mzone_data(gexon_set_mzone_data);
  molv4_register_set_mzone_edge_data(gexon_set_mzone_edge_data);
  molv4_register_get_mzone_bedge_data(gexon_get_mzone_bedge_data);
  molv4_register_merge_mzone_data(gexon_merge_mzone_data);
  gexon_register_cad_evals();
}

struct MeshTest : testing::Test {
  UG_Param_Struct *param = nullptr;
  ScratchDir dir;
  std::string out;
  void TearDown() override
  {
    // Flag 1: the model and the context the file was read into go too.
    molv4_free_all(1);
    ug_free_param(param);
  }
  // Reads the file and runs the driver with the words.
  int mesh(const std::string &path, std::vector<std::string> words)
  {
    register_hooks();
    std::vector<char *> argv{const_cast<char *>("")};
    for (std::string &w : words)
      argv.push_back(w.data());
    argv.push_back(nullptr);
    EXPECT_EQ(molv4_setup_param(0, 0, static_cast<INT_>(argv.size()) - 1, argv.data(), &param), 0);
    ego model = nullptr;
    if (int status = gexon_cad_geom_file_read(0, path.c_str(), &model); status)
      return status;
    if (int status = molv4_set_ext_cad_data(&model); status)
      return status;
    int status = -1;
    const CapturedOutput c = capture_output([&] { status = molv4_setup_and_grid_gen(1, param); });
    out = c.out + c.err;
    return status;
  }
};

// The glued grid of definition 0: closed, nodes on their faces, read back.
void check_glued(const std::string &name, const std::string &scratch)
{
  SCOPED_TRACE(name);
  gexon_data_struct *rec = gexon_get_data();
  ASSERT_NE(rec, nullptr);
  INT_ nfree = -1;
  ASSERT_EQ(dgeom_add_and_glue_comp(1, 0, 1, 0, &nfree, -1), 0);
  EXPECT_EQ(nfree, 0);
  double box[6];
  ASSERT_EQ(GX_getBoundingBox(rec->model, box), GX_SUCCESS);
  const double size =
      std::sqrt((box[3] - box[0]) * (box[3] - box[0]) + (box[4] - box[1]) * (box[4] - box[1]) +
                (box[5] - box[2]) * (box[5] - box[2]));
  // Every face's nodes on its kernel face.
  double worst = 0.0;
  for (INT_ f = 1; f <= rec->nface; ++f) {
    if (rec->face_flag[f] != 1)
      continue;
    INT_ index = -1, nbe = 0, nbf = 0, nn = 0, *idefibf, *idibe, *inibe, *inibf, *idibf;
    double *u, *x;
    ASSERT_EQ(dgeom_def_get_gen(f, &index, &nbe, &nbf, &nn, &idefibf, &idibe, &inibe, &inibf, &idibf, &u, &x),
              0);
    EXPECT_GT(nbf, 0) << "face " << f;
    double range[4];
    int periodic = 0;
    ASSERT_EQ(GX_getRange(rec->face_list[f - 1], range, &periodic), GX_SUCCESS);
    for (INT_ n = 1; n <= nn; ++n) {
      // The closest point, searched from the node's own parameters.
      double uv[2] = {range[0] + u[2 * n] * (range[1] - range[0]),
                      range[2] + u[2 * n + 1] * (range[3] - range[2])};
      double p[18];
      ASSERT_EQ(GX_invEvaluateGuess(rec->face_list[f - 1], x + 3 * n, uv, p), GX_SUCCESS);
      ASSERT_EQ(GX_evaluate(rec->face_list[f - 1], uv, p), GX_SUCCESS);
      worst = std::max(worst, std::sqrt((p[0] - x[3 * n]) * (p[0] - x[3 * n]) +
                                        (p[1] - x[3 * n + 1]) * (p[1] - x[3 * n + 1]) +
                                        (p[2] - x[3 * n + 2]) * (p[2] - x[3 * n + 2])));
    }
  }
  EXPECT_LE(worst, 1e-8 * size);
  INT_ index = -1, itype = 0, nbedge = 0, nbface = 0, nnode = 0, *idibe, *inibe, *inibf, *idibf;
  double *u, *x;
  ASSERT_EQ(
      dgeom_def_get(0, &index, &itype, &nbedge, &nbface, &nnode, &idibe, &inibe, &inibf, &idibf, &u, &x), 0);
  INT_ *idefibf = nullptr, *jbfibf = nullptr;
  ASSERT_EQ(dgeom_def_get_idefibf(0, &index, &idefibf, &jbfibf), 0);
  // Closed: every triangle side shared by exactly two triangles.
  std::map<std::pair<INT_, INT_>, int> sides;
  for (INT_ t = 1; t <= nbface; ++t)
    for (int k = 0; k < 3; ++k) {
      const INT_ a = inibf[3 * t + k], b = inibf[3 * t + (k + 1) % 3];
      ++sides[{std::min(a, b), std::max(a, b)}];
    }
  INT_ bad = 0;
  for (const auto &[s, n] : sides)
    bad += n != 2;
  EXPECT_EQ(bad, 0);
  std::string file = scratch + "/" + name + ".mesh";
  std::vector<INT_> ibc(static_cast<std::size_t>(nbface) + 1, 1);
  EXPECT_EQ(capture_output([&] {
              EXPECT_EQ(ru3_write_surf_grid_file(file, 0, nnode, 0, nbface, ibc.data(), idefibf, nullptr,
                                                 nullptr, inibf, x),
                        0);
            }).err,
            "");
  std::string read;
  const int rc =
      run_python({"/usr/bin/python3", "-c",
                  "import sys\ntry:\n import meshio\nexcept ImportError:\n sys.exit(3)\n"
                  "m = meshio.read(sys.argv[1], file_format='medit')\n"
                  "print(len(m.points), sum(len(b.data) for b in m.cells if b.type == 'triangle'))",
                  file},
                 &read);
  if (rc == 3) {
    std::printf("python3-meshio is not installed: the MESH read-back of %s is skipped\n", name.c_str());
  } else {
    EXPECT_EQ(rc, 0);
    std::istringstream in(read);
    INT_ points = -1, trias = -1;
    in >> points >> trias;
    EXPECT_EQ(points, nnode);
    EXPECT_EQ(trias, nbface);
  }
}

TEST_F(MeshTest, SamplesMeshClosedOnTheirFaces)
{
  for (const char *name : {"holed_box", "sphere_cylinder", "wing"}) {
    ASSERT_EQ(mesh(sample_path(name), {"auto_mode=0", "max_scale=0.2", "min_scale=0.1", "curv_factor=0"}), 0)
        << name << "\n"
        << out;
    check_glued(name, dir.path());
    molv4_free_all(1);
    ug_free_param(param);
    param = nullptr;
  }
}

} // namespace
