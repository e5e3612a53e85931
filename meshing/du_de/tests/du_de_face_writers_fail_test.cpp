// A full disk: every stream writer of the volume formats reports its own
// line and returns 1.
#include "du_de_test_util.h"
#include "tet_grid_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace
{

// Hands a stream on /dev/full to seven grid writers, all fed from one mixed grid, and expects each
// to notice the failed write by itself. The writers differ in their arguments, so each is wrapped
// in a lambda that takes just the stream and is paired with the line it must report. One loop then
// opens a fresh stream for each pair and checks status, error line and scratch directory.
TEST(DuDeFaceWritersFail, FullDiskIsReportedByEveryWriter)
{
  // On Linux this device opens normally and fails later, when buffered data is flushed to it. The
  // open therefore shows just whether the device exists.
  FILE *probe = std::fopen("/dev/full", "w");
  if (!probe)
    GTEST_SKIP() << "no /dev/full on this system";
  std::fclose(probe);
  ScratchDir dir;
  const fixtures::MixedGrid g = fixtures::mixed_cube(2);
  const std::string case_name = dir.file("c");
  using Writer = std::function<int(FILE *)>;
  // The lambdas capture the grid and the case name by reference, so both must outlive the loop
  // below.
  const std::pair<Writer, const char *> cases[] = {
      {[&](FILE *f) {
         return du_de_write_cobalt(f, g.nnode, g.nquad, g.ntria, g.nhex, g.npyr, g.npri, g.ntet,
                                   g.surf_id.data(), g.quad.data(), g.tria.data(), g.hex.data(), g.pyr.data(),
                                   g.pri.data(), g.tet.data(), g.xyz.data());
       },
       "*** ERROR : error writing COBALT grid file ***"},
      {[&](FILE *f) {
         return du_de_write_egrid(f, case_name, g.nnode, g.nquad, g.ntria, g.nhex, g.npyr, g.npri, g.ntet,
                                  g.surf_id.data(), g.quad.data(), g.tria.data(), g.hex.data(), g.pyr.data(),
                                  g.pri.data(), g.tet.data(), g.xyz.data());
       },
       "*** ERROR : error writing Ensight grid file ***"},
      {[&](FILE *f) {
         return du_de_write_fluent(f, case_name, g.nnode, g.nquad, g.ntria, g.nhex, g.npyr, g.npri, g.ntet,
                                   nullptr, g.surf_id.data(), g.quad.data(), g.tria.data(), g.hex.data(),
                                   g.pyr.data(), g.pri.data(), g.tet.data(), g.xyz.data());
       },
       "*** ERROR : error writing FLUENT grid file ***"},
      {[&](FILE *f) {
         return du_de_write_fvuns(f, 5, g.nnode, g.nquad, g.ntria, g.nhex, g.npyr, g.npri, g.ntet,
                                  g.surf_id.data(), g.quad.data(), g.tria.data(), g.hex.data(), g.pyr.data(),
                                  g.pri.data(), g.tet.data(), g.xyz.data());
       },
       "*** ERROR : error writing Fieldview unstructured grid file ***"},
      {[&](FILE *f) {
         return du_de_write_gambit(f, g.nnode, g.nquad, g.ntria, g.nhex, g.npyr, g.npri, g.ntet,
                                   g.surf_id.data(), g.quad.data(), g.tria.data(), g.hex.data(), g.pyr.data(),
                                   g.pri.data(), g.tet.data(), g.xyz.data());
       },
       "*** ERROR : error writing GAMBIT grid file ***"},
      {[&](FILE *f) {
         return du_de_write_nsu3d(f, 2, g.nnode, g.nquad, g.ntria, g.nhex, g.npyr, g.npri, g.ntet,
                                  g.surf_id.data(), g.quad.data(), g.tria.data(), g.hex.data(), g.pyr.data(),
                                  g.pri.data(), g.tet.data(), g.xyz.data());
       },
       "*** ERROR : error writing NSU3D grid file ***"},
      {[&](FILE *f) {
         // This format takes triangles and tets, so the other arrays of the mixed grid are not
         // passed; a failing write does not need a complete mesh.
         return du_de_write_vgrid(f, case_name, g.nnode, g.ntria, g.ntet, 0, g.surf_id.data(), g.tria.data(),
                                  g.tet.data(), g.xyz.data());
       },
       "*** ERROR : error writing VGRID grid file ***"},
  };
  for (const auto &[writer, line] : cases) {
    SCOPED_TRACE(line);
    FILE *f = std::fopen("/dev/full", "w");
    ASSERT_NE(f, nullptr);
    // A new capture for each writer keeps the line of one from counting against the next.
    fixtures::CapturedLines lines;
    // The status is taken before fclose, so an error that would surface only when the stream is
    // closed is too late. Output small enough to sit in the stdio buffer must be flushed or
    // checked inside the writer.
    EXPECT_EQ(writer(f), 1);
    std::fclose(f);
    EXPECT_EQ(lines.errors(), std::vector<std::string>{line});
    EXPECT_TRUE(dir.entries().empty()); // no companion put in place
  }
}

} // namespace
