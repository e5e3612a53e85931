// Shared fixture of the adaptor tests: the CAD samples written once per
// process, a model read and handed to a fresh geometry database, the
// surface mesher's parameter table, and a full clean-up at the end.
#ifndef ADAPTOR_FIXTURE_H
#define ADAPTOR_FIXTURE_H

#include "cad_samples.h"
#include "dgeom.h"
#include "gexon_molv4.h"
#include "molv4.h"
#include "surfgen.h"
#include "ug_param.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

// Path of a sample file (STEP; BRep for the fans and the sphere), written on first use into a folder that
// lives as long as the process.
inline std::string sample_path(const std::string &name)
{
  static ScratchDir dir;
  static std::map<std::string, std::string> written;
  if (auto it = written.find(name); it != written.end())
    return it->second;
  static const std::map<std::string, std::function<TopoDS_Shape()>> makers = {
      {"holed_box", cad_samples::holed_box},
      {"sphere_cylinder", cad_samples::sphere_cylinder},
      {"wing", cad_samples::naca_wing},
      {"plate2", [] { return cad_samples::holed_plate(2); }},
      {"plate6", [] { return cad_samples::holed_plate(6); }},
      {"plate10", [] { return cad_samples::holed_plate(10); }},
      {"plate40", [] { return cad_samples::holed_plate(40); }},
      {"fan3", [] { return cad_samples::fan(3); }},
      {"fan5", [] { return cad_samples::fan(5); }},
      {"wire", cad_samples::polyline_wire},
  };
  // The fans and the sphere go as BRep: a STEP reader splits a non-manifold
  // shell into one sheet per face, and the kernel reads a STEP sphere
  // without its pole edges.
  const bool brep = name.rfind("fan", 0) == 0 || name == "sphere_cylinder";
  const std::string path = dir.file(name + (brep ? ".brep" : ".step"));
  EXPECT_TRUE(brep ? cad_samples::write_brep(makers.at(name)(), path)
                   : cad_samples::write_step(makers.at(name)(), path))
      << name;
  return written[name] = path;
}

class AdaptorTest : public testing::Test
{
protected:
  void SetUp() override
  {
    char *argv[] = {const_cast<char *>(""), nullptr};
    ASSERT_EQ(molv4_setup_param(0, 0, 1, argv, &param), 0);
    ASSERT_EQ(ug_set_int_param("mmsg", 0, param), 1);
  }
  void TearDown() override
  {
    release();
    ug_free_param(param);
  }
  // Reads a file and creates the record in a fresh database.
  int load_file(const std::string &path)
  {
    release();
    ego model = nullptr;
    if (int status = gexon_cad_geom_file_read(0, path.c_str(), &model); status)
      return status;
    EXPECT_EQ(dgeom_data_inl(), 0);
    loaded = true;
    return gexon_set_ext_cad_data(&model);
  }
  int load(const std::string &sample) { return load_file(sample_path(sample)); }
  // Set-up and automatic set-up as the mesher runs them.
  int setup(INT_ message_flag = 0)
  {
    if (int status = gexon_cad_geom_setup(message_flag, param); status)
      return status;
    return gexon_auto_cad_geom_setup();
  }
  void release()
  {
    if (loaded) {
      if (gexon_get_data())
        gexon_cad_geom_data_cleanup(1);
      else
        EXPECT_EQ(dgeom_data_free(1), 0);
      surfgen_free();
    }
    loaded = false;
  }
  gexon_data_struct *rec() { return gexon_get_data(); }

  UG_Param_Struct *param = nullptr;
  bool loaded = false;
};

#endif
