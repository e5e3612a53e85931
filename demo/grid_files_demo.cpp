// Grid files by name: the mixed-element cube written in the UGRID, SURF,
// STL, POLY, NASTRAN and CFD++ forms, in the flow solvers' volume forms
// (Cobalt, EnSight Gold, Fluent, FieldView, GAMBIT, NSU3D) and as an
// OpenFOAM case ("foam", ready for checkMesh), and the Kuhn-split cube in
// the Cart3D, FGRID and TetGen forms, each with its "DU_DE    : OUTPUT GRID"
// summary; then the cube's surface and volume quality for every measure, as
// a report and eight data files.
//
//   grid_files_demo OUTDIR
#include "do_ru.h"
#include "du_de.h"
#include "mixed_grid.h"
#include "ug_atomic_file.h"
#include "ug_param.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace
{

using fixtures::MixedGrid;

int write(const std::string &name, const MixedGrid &g)
{
  const std::vector<INT_> vol_id = g.vol_id();
  return du_de_write_grid_file(name, 1, 0, g.nnode, g.nquad, g.ntria, g.nhex, g.npyr, g.npri, g.ntet, nullptr,
                               g.surf_id.data(), nullptr, g.quad.data(), g.tria.data(), g.hex.data(),
                               vol_id.data(), g.pyr.data(), g.pri.data(), g.tet.data(), g.xyz.data(), nullptr,
                               nullptr);
}

// A registry with the message flag and the quality parameters, set by the
// given option words.
int quality_parameters(const char *words, UG_Param_Struct **param)
{
  INT_ status = ug_malloc_param(param);
  if (!status)
    status = ug_initialize_param(3, *param);
  if (!status)
    status = do_ru_initialize_param(3, *param);
  INT_ argc = 0;
  char **argv = nullptr;
  if (!status)
    status = ug_add_list_arg(words, &argc, &argv);
  if (!status)
    status = ug_set_params_from_arg(argv, argc, 0, 0, *param);
  ug_free_argv(argv);
  return status;
}

// The system files an OpenFOAM case needs besides its polyMesh, each
// replaced whole (a run stopped while they are written leaves the former
// file, never an empty one).
bool foam_system(const std::string &root)
{
  const std::string head = "FoamFile\n{\n    version     2.0;\n    format      ascii;\n"
                           "    class       dictionary;\n    location    \"system\";\n";
  const std::string control =
      head + "    object      controlDict;\n}\n\napplication     icoFoam;\nstartFrom       startTime;\n" +
      "startTime       0;\nstopAt          endTime;\nendTime         1;\ndeltaT          1;\n" +
      "writeControl    timeStep;\nwriteInterval   1;\n";
  const std::string schemes =
      head + "    object      fvSchemes;\n}\n\nddtSchemes { default Euler; }\n" +
      "gradSchemes { default Gauss linear; }\ndivSchemes { default none; }\n" +
      "laplacianSchemes { default Gauss linear corrected; }\n" +
      "interpolationSchemes { default linear; }\nsnGradSchemes { default corrected; }\n";
  const std::string solution = head + "    object      fvSolution;\n}\n";
  bool ok = true;
  for (const auto &[name, text] :
       {std::pair{"/system/controlDict", &control}, std::pair{"/system/fvSchemes", &schemes},
        std::pair{"/system/fvSolution", &solution}})
    if (!ug_write_file_atomic(root + name, text->data(), text->size())) {
      std::fprintf(stderr, "grid_files_demo: cannot write %s%s: %s\n", root.c_str(), name,
                   std::strerror(errno));
      ok = false;
    }
  return ok;
}

} // namespace

int main(int argc, char **argv)
{
  // A write past a file-size limit (ulimit -f) then fails with EFBIG and is
  // reported with the file and the reason, instead of ending the program
  // without a word and leaving its temporary file.
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc != 2) {
    std::fprintf(stderr, "usage: grid_files_demo OUTDIR\n");
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(argv[1], ec);
  std::filesystem::current_path(argv[1], ec);
  if (ec) {
    std::fprintf(stderr, "grid_files_demo: cannot use %s\n", argv[1]);
    return 1;
  }

  const MixedGrid cube = fixtures::mixed_cube(4);
  for (const char *name :
       {"cube.ugrid", "cube.lb8.ugrid", "cube.b4.ugrid", "cube.ugrid.gz", "cube.surf", "cube.stl",
        "cube.lb4.stl", "cube.poly", "cube.bdf", "cube.cfd++", "cube.cobalt.grd", "cube.egrid",
        "cube.fluent.cas", "cube.fvuns", "cube.lb4.fvuns", "cube.gambit", "cube.mcell", "cube.lb8.mcell"})
    if (write(name, cube) != 0)
      return 1;
  std::filesystem::create_directories("foam/constant/polyMesh", ec);
  std::filesystem::create_directories("foam/system", ec);
  if (ec || write("foam/constant/polyMesh/cube.foam", cube) != 0 || !foam_system("foam"))
    return 1;
  const MixedGrid tets = fixtures::kuhn_grid(4);
  for (const char *name : {"tets.tri", "tets.lb8.fgrid", "tets.face"})
    if (write(name, tets) != 0)
      return 1;

  UG_Param_Struct *param = nullptr;
  int status = quality_parameters("-qall -qsall", &param);
  ug_set_case_name("cube");
  if (!status)
    status = do_ru_write(cube.nquad, cube.ntria, cube.nhex, cube.npyr, cube.npri, cube.ntet, cube.quad.data(),
                         cube.tria.data(), cube.hex.data(), cube.pyr.data(), cube.pri.data(), cube.tet.data(),
                         cube.xyz.data(), param);
  ug_free_param(param);
  return status == 0 ? 0 : 1;
}
