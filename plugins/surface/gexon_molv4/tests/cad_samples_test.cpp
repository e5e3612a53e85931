// The CAD samples are the solids they are said to be: their volumes, in
// memory and read back from the STEP files the tests, the benchmark and the
// demonstration write, equal the volumes worked out from their dimensions.
// A sample that does not survive the STEP round trip makes every meshing
// check on it compare against the wrong solid.

#include "cad_samples.h"
#include "gexon_lsan.h"
#include "ug_test_util.h"

#include <BRepGProp.hxx>
#include <GProp_GProps.hxx>
#include <STEPControl_Reader.hxx>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{

// Volume by adaptive integration: the default Gauss rule is off by 20 % on
// the wing's B-spline face.
double volume(const TopoDS_Shape &shape)
{
  GProp_GProps props;
  BRepGProp::VolumeProperties(shape, props, 1e-9);
  return props.Mass();
}

// Box 2 x 1 x 1 less the through hole of radius 0.25.
double holed_box_volume()
{
  return 2.0 - M_PI * 0.25 * 0.25;
}

// Unit sphere plus the part of the cylinder (radius r to x = L) outside it:
// the full disc beyond x = 1, and between x = a = sqrt(1 - r^2) and 1 the
// ring between the sphere and radius r.
double sphere_cylinder_volume()
{
  const double r = 0.4, L = 2.5, a = std::sqrt(1.0 - r * r);
  return 4.0 * M_PI / 3.0 + M_PI * r * r * (L - 1.0) +
         M_PI * ((1.0 - a * a * a) / 3.0 - (1.0 - r * r) * (1.0 - a));
}

// NACA 0012 section area 2 * int_0^1 thickness dx per unit chord squared,
// the chord falling linearly from 1 to 0.5 over the span 2.
double wing_volume()
{
  const double area = 1.2 * (0.2969 * 2.0 / 3.0 - 0.1260 / 2.0 - 0.3516 / 3.0 + 0.2843 / 4.0 - 0.1036 / 5.0);
  return area * 2.0 * (1.0 - 0.5 + 0.25 / 3.0);
}

TEST(CadSamples, VolumesInMemoryAndAfterTheStepRoundTripAreTheDimensionsOnes)
{
  struct Case {
    const char *name;
    std::function<TopoDS_Shape()> make;
    double volume;
  };
  const Case cases[] = {
      {"holed_box", cad_samples::holed_box, holed_box_volume()},
      {"sphere_cylinder", cad_samples::sphere_cylinder, sphere_cylinder_volume()},
      {"wing", cad_samples::naca_wing, wing_volume()},
      {"tube", [] { return cad_samples::tube(0.3); }, M_PI * (0.25 - 0.09)},
      {"spherical_shell", [] { return cad_samples::spherical_shell(0.5); },
       4.0 * M_PI / 3.0 * (0.512 - 0.125)},
  };
  ScratchDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const TopoDS_Shape shape = c.make();
    EXPECT_NEAR(volume(shape), c.volume, 1e-3 * c.volume);
    const std::string path = dir.file(std::string(c.name) + ".step");
    ASSERT_TRUE(cad_samples::write_step(shape, path));
    const GexonExchangeGuard exchange;
    STEPControl_Reader reader;
    ASSERT_EQ(reader.ReadFile(path.c_str()), IFSelect_RetDone);
    ASSERT_GE(reader.TransferRoots(), 1);
    EXPECT_NEAR(volume(reader.OneShape()), c.volume, 1e-3 * c.volume);
  }
}

} // namespace
