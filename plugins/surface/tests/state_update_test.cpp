// The plug-in's tables and state update: input defaults from the mesher's
// registry, index checks, the project name, the Multiple_Mesh layouts of
// the mesh references and the sizing attributes written from Mesh_Sizing.
#include "molv4aim_fixture.h"

namespace
{

// The face of a body lying in the plane x = x0.
ego face_at_x(ego body, double x0)
{
  // Picks the face by position, not index, so tests don't depend on the kernel's face numbering.
  // Null comes back when no face lies in the plane, and the last match wins if several do.
  int n = 0;
  ego *faces = nullptr;
  EXPECT_EQ(GX_getBodyTopos(body, nullptr, GX_FACE, &n, &faces), 0);
  ego found = nullptr;
  for (int i = 0; i < n; ++i) {
    // A face counts when both its lowest and highest x equal x0 within 1e-9. On a box from x = 0
    // to 2 with x0 = 2, the end face gives 2 and 2, while a side face gives 0 and 2 and fails.
    double box[6];
    EXPECT_EQ(GX_getBoundingBox(faces[i], box), 0);
    if (std::abs(box[0] - x0) < 1e-9 && std::abs(box[3] - x0) < 1e-9)
      found = faces[i];
  }
  // Only the array is released here; the face picked from it is still used by the callers.
  GX_free(faces);
  return found;
}

// True only for an attribute that exists, is real and holds exactly one number. On false the
// caller's value is left untouched, so it must not be read as a result.
bool real_attr(ego object, const char *name, double *value)
{
  int atype = 0, len = 0;
  const int *ints = nullptr;
  const double *reals = nullptr;
  const char *text = nullptr;
  if (GX_attributeRet(object, name, &atype, &len, &ints, &reals, &text) != 0 || atype != GX_ATTRREAL ||
      len != 1)
    return false;
  *value = reals[0];
  return true;
}

TEST(Tables, DefaultsComeFromTheMesherRegistry)
{
  SurfHost h;
  h.set_bodies({h.box(0, 0, 0, 1, 1, 1)});
  h.make_direct();
  EXPECT_STREQ(h.in(inProj_Name).vals.string, "molv4_VORN");
  EXPECT_EQ(h.in(inProj_Name).nullState, HOST_NOTNULL);
  EXPECT_EQ(h.in(inMesh_Format).nullState, HOST_ISNULL);
  EXPECT_EQ(h.in(inMesh_Format).shape, HOST_VECTOR);
  EXPECT_EQ(h.in(inMesh_Format).lengthFlag, 0);
  EXPECT_DOUBLE_EQ(h.in(inff_cdfr).vals.real, 1.3);
  EXPECT_EQ(h.in(inmin_ncell).type, HOST_INTEGER);
  EXPECT_EQ(h.in(inmin_ncell).vals.integer, 3);
  EXPECT_EQ(h.in(inmer_all).type, HOST_BOOLEAN);
  EXPECT_EQ(h.in(inno_prox).type, HOST_BOOLEAN);
  EXPECT_DOUBLE_EQ(h.in(inabs_min_scale).vals.real, 0.0025);
  EXPECT_DOUBLE_EQ(h.in(incurv_factor).vals.real, 0.1);
  EXPECT_DOUBLE_EQ(h.in(inerw_all).vals.real, 0.8);
  EXPECT_DOUBLE_EQ(h.in(inmax_scale).vals.real, 0.1);
  EXPECT_DOUBLE_EQ(h.in(inmin_scale).vals.real, 0.005);
  EXPECT_DOUBLE_EQ(h.in(inMesh_Length_Factor).vals.real, 1.0);
  // Unlike Mesh_Format, which starts out null, this input must hold a value at all times.
  EXPECT_EQ(h.in(inMesh_Length_Factor).nullState, HOST_NOTALLOWED);
  EXPECT_EQ(h.in(inMesh_Sizing).type, HOST_TUPLE);
  EXPECT_STREQ(h.in(inMultiple_Mesh).vals.string, "SingleDomain");
  // The in and out constants count from one, the host's arrays from zero, hence the minus one.
  EXPECT_EQ(h.c->analysis->outputValues[outSurface_Mesh - 1].type, HOST_POINTER);
}

TEST(Tables, IndicesOutsideTheTablesAreRefused)
{
  SurfHost h;
  h.set_bodies({h.box(0, 0, 0, 1, 1, 1)});
  h.make_direct();
  // The two nearest indices outside the table, one on each side, since valid ones run from 1 to
  // NUMINPUT.
  for (int index : {0, NUMINPUT + 1}) {
    hostValue v;
    vorn_initValue(&v);
    char *name = nullptr;
    EXPECT_EQ(aimInputs(nullptr, h.c, index, &name, &v), AIM_RANGEERR);
    // A refused index must not hand out a name, so the caller has nothing to free.
    EXPECT_EQ(name, nullptr);
  }
  hostValue v;
  vorn_initValue(&v);
  char *name = nullptr;
  // With the six outputs reported below, 7 is the first index past the end.
  EXPECT_EQ(aimOutputs(nullptr, h.c, 7, &name, &v), AIM_RANGEERR);
  EXPECT_EQ(name, nullptr);
  EXPECT_NE(h.errors().find("Unknown output index 7!"), std::string::npos);
  int in = 0, out = 0;
  // Everything but the two counts is null, so this call must report the table sizes without
  // touching the other pointers.
  EXPECT_EQ(aimInitialize(-1, nullptr, nullptr, nullptr, nullptr, nullptr, &in, &out, nullptr, nullptr,
                          nullptr, nullptr),
            0);
  EXPECT_EQ(in, 21);
  EXPECT_EQ(out, 6);
  // Never updated: no references, Done false.
  hostValue mesh;
  vorn_initValue(&mesh);
  // Asking too early is not an error: the call succeeds and yields an empty list.
  EXPECT_EQ(aimCalcOutput(h.direct, h.c, outSurface_Mesh, &mesh), 0);
  EXPECT_EQ(mesh.rows, 0);
  EXPECT_EQ(mesh.vals.pointer, nullptr);
  hostValue done;
  vorn_initValue(&done);
  EXPECT_EQ(aimCalcOutput(h.direct, h.c, outDone, &done), 0);
  EXPECT_EQ(done.vals.integer, 0);
}

TEST(StateUpdate, ProjectNameMustBeAPlainFileName)
{
  // Names with a directory part would put files outside the analysis directory, and the dot names
  // stand for directories themselves.
  for (const char *name : {"a/b", "/tmp/x", ".", "..", ""}) {
    SurfHost h;
    h.set_bodies({h.box(0, 0, 0, 1, 1, 1)});
    h.make_direct();
    h.set_text("Proj_Name", name);
    EXPECT_EQ(aimUpdateState(h.direct, h.c, h.inputs()), AIM_STRINGERR) << name;
    EXPECT_TRUE(has_block(lines_of(h.errors()),
                          {std::string("  Error: Proj_Name '") + name + "' must be a plain file name"}))
        << name;
    // The name is refused before any mesh reference is made, so no half-built references remain.
    EXPECT_EQ(h.direct->numMeshRef, 0);
  }
}

// A project name that would put a control character into a file name, or
// one longer than a file name takes, is refused naming the input.
TEST(StateUpdate, ProjectNameMustFitAFileName)
{
  // Positions in the messages count from one: in "a\nb" the newline is the second character, so
  // position 2. DEL (0x7F) counts as a control character too, although it lies above the printable
  // ones.
  const std::pair<std::string, std::string> cases[] = {
      {"a\nb", "  Error: Proj_Name holds a control character (byte 0x0A at position 2); it names files"},
      {"tab\t", "  Error: Proj_Name holds a control character (byte 0x09 at position 4); it names files"},
      {"del\x7F", "  Error: Proj_Name holds a control character (byte 0x7F at position 4); it names files"},
      {std::string(4000, 'x'),
       "  Error: Proj_Name is 4000 characters long; a project name takes at most 200"},
  };
  for (const auto &[name, line] : cases) {
    SurfHost h;
    h.set_bodies({h.box(0, 0, 0, 1, 1, 1)});
    h.make_direct();
    h.set_text("Proj_Name", name.c_str());
    EXPECT_EQ(aimUpdateState(h.direct, h.c, h.inputs()), AIM_STRINGERR) << line;
    EXPECT_TRUE(has_block(lines_of(h.errors()), {line})) << h.errors();
    EXPECT_EQ(h.direct->numMeshRef, 0);
  }
  // The longest name taken.
  SurfHost h;
  h.set_bodies({h.box(0, 0, 0, 1, 1, 1)});
  h.make_direct();
  // Exactly at the limit of 200, so the comparison must not refuse the limit itself.
  h.set_text("Proj_Name", std::string(200, 'x').c_str());
  EXPECT_EQ(aimUpdateState(h.direct, h.c, h.inputs()), 0) << h.errors();
}

TEST(StateUpdate, MeshReferenceLayouts)
{
  // What one Multiple_Mesh value should give for two bodies: the number of references, the body
  // maps in each, and the file name of each reference.
  struct Layout {
    const char *value;
    int refs, maps;
    std::vector<std::string> files;
  };
  // The lower-case spellings show that case is ignored. The first two layouts put both bodies into
  // one reference with two maps; multifile makes one reference per body, with one map each and the
  // suffixes _0 and _1.
  for (const Layout &l : {Layout{"SingleDomain", 1, 2, {"samples"}}, Layout{"multidomain", 1, 2, {"samples"}},
                          Layout{"multifile", 2, 1, {"samples_0", "samples_1"}}}) {
    SurfHost h;
    std::vector<ego> bodies = {h.box(0, 0, 0, 1, 1, 1), h.box(2, 0, 0, 1, 1, 1)};
    SurfHost::add_text(SurfHost::face(bodies[0], 1), "vornGroup", "inlet");
    SurfHost::add_text(SurfHost::face(bodies[1], 2), "vornGroup", "wall");
    h.set_bodies(bodies);
    h.make_direct();
    h.set_text("Proj_Name", "samples");
    h.set_text("Multiple_Mesh", l.value);
    testing::internal::CaptureStdout();
    // EXPECT rather than ASSERT, because leaving the test here would skip the call that ends the
    // capture.
    EXPECT_EQ(aimUpdateState(h.direct, h.c, h.inputs()), 0) << l.value << h.errors();
    testing::internal::GetCapturedStdout();
    // This one must stop the test, since the loop below indexes meshRef up to the expected count.
    ASSERT_EQ(h.direct->numMeshRef, l.refs) << l.value;
    for (int r = 0; r < l.refs; ++r) {
      const aimMeshRef &ref = h.direct->meshRef[r];
      EXPECT_EQ(ref.type, 2);
      EXPECT_EQ(ref.mapCount, l.maps);
      EXPECT_EQ(std::string(ref.fileName), h.surf_dir() + "/" + l.files[r]);
      // Every reference lists both groups, also under multifile where each body carries just one
      // of them, so a group keeps the same id in all files.
      ASSERT_EQ(ref.bndCount, 2);
      EXPECT_STREQ(ref.bnds[0].groupName, "inlet");
      EXPECT_EQ(ref.bnds[0].id, 1);
      EXPECT_STREQ(ref.bnds[1].groupName, "wall");
      EXPECT_EQ(ref.bnds[1].id, 2);
    }
  }
  SurfHost h;
  h.set_bodies({h.box(0, 0, 0, 1, 1, 1)});
  h.make_direct();
  h.set_text("Multiple_Mesh", "Twice");
  EXPECT_EQ(aimUpdateState(h.direct, h.c, h.inputs()), AIM_STRINGERR);
  EXPECT_TRUE(
      has_block(lines_of(h.errors()),
                {"  Error: Multiple_Mesh = 'Twice' must be 'SingleDomain', 'MultiFile', or 'MultiDomain'"}));
}

// A box 2 x 1 x 1 whose end face x = 2 and one edge carry vornMesh "end",
// its face x = 0 vornGroup "box" only.
struct SizingHost : SurfHost {
  ego body = nullptr;
  SizingHost()
  {
    body = box(0, 0, 0, 2, 1, 1);
    add_text(face_at_x(body, 2), "vornMesh", "end");
    add_text(face_at_x(body, 0), "vornGroup", "box");
    int n = 0;
    ego *edges = nullptr;
    EXPECT_EQ(GX_getBodyTopos(body, nullptr, GX_EDGE, &n, &edges), 0);
    // Only the first edge is tagged; the sizing test uses the second as its untagged counterpart,
    // relying on the kernel listing edges in the same order each time.
    add_text(edges[0], "vornMesh", "end");
    GX_free(edges);
    set_bodies({body});
    make_direct();
  }
  // Returns the status instead of checking it, so that the capture is closed before a test can
  // stop on a failure.
  int update()
  {
    testing::internal::CaptureStdout();
    const int status = aimUpdateState(direct, c, inputs());
    testing::internal::GetCapturedStdout();
    return status;
  }
};

TEST(StateUpdate, SizingWritesAttributesOnTheNamedFacesAndEdgesOnly)
{
  SizingHost h;
  // The bcType merely begins with Farfield, and still has to give the farfield code.
  h.set_sizing({{"end", R"({"scaleFactor": 0.5, "edgeWeight": 0.3, "bcType": "FarfieldSomething"})"}});
  ASSERT_EQ(h.update(), 0) << h.errors();
  double value = 0;
  ego end = face_at_x(h.body, 2), start = face_at_x(h.body, 0);
  ASSERT_TRUE(real_attr(end, "MOLV4_Scale_Factor", &value));
  EXPECT_EQ(value, 0.5);
  ASSERT_TRUE(real_attr(end, "MOLV4_Edge_Refinement_Weight", &value));
  EXPECT_EQ(value, 0.3);
  const char *text = nullptr;
  int atype = 0, len = 0;
  ASSERT_EQ(GX_attributeRet(end, "MOLV_GBC", &atype, &len, nullptr, nullptr, &text), 0);
  EXPECT_STREQ(text, "FARFIELD_RU3_GBC");
  // The face at x = 0 has a vornGroup but no vornMesh, so sizing must pass it by.
  EXPECT_FALSE(real_attr(start, "MOLV4_Scale_Factor", &value));
  int n = 0;
  ego *edges = nullptr;
  ASSERT_EQ(GX_getBodyTopos(h.body, nullptr, GX_EDGE, &n, &edges), 0);
  // A named edge takes the scale factor but not the edge weight, which is written to faces only.
  EXPECT_TRUE(real_attr(edges[0], "MOLV4_Scale_Factor", &value));
  EXPECT_FALSE(real_attr(edges[0], "MOLV4_Edge_Refinement_Weight", &value));
  EXPECT_FALSE(real_attr(edges[1], "MOLV4_Scale_Factor", &value));
  GX_free(edges);
}

TEST(StateUpdate, BoundaryConditionWordsBecomeGridCodes)
{
  struct Word {
    const char *bc, *gbc;
  };
  // Case does not matter, and several words may share a code. Viscous and inviscid differ only by
  // the leading minus. A word that is not known, here Wall, is written through unchanged.
  for (const Word &w : {Word{"freestream", "FARFIELD_RU3_GBC"}, Word{"Viscous", "-STD_RU3_GBC"},
                        Word{"inviscid", "STD_RU3_GBC"}, Word{"Symmetry", "BL_INT_RU3_GBC"},
                        Word{"BoundaryLayerIntersect", "BL_INT_RU3_GBC"}, Word{"Wall", "Wall"}}) {
    SizingHost h;
    h.set_sizing({{"end", std::string(R"({"bcType": ")") + w.bc + "\"}"}});
    ASSERT_EQ(h.update(), 0) << w.bc << h.errors();
    const char *text = nullptr;
    int atype = 0, len = 0;
    ASSERT_EQ(GX_attributeRet(face_at_x(h.body, 2), "MOLV_GBC", &atype, &len, nullptr, nullptr, &text), 0);
    EXPECT_STREQ(text, w.gbc) << w.bc;
  }
}

TEST(StateUpdate, SizingNamesAreVornMeshValues)
{
  {
    SizingHost h;
    h.set_sizing({{"nosuch", R"({"scaleFactor": 0.5})"}});
    EXPECT_EQ(h.update(), AIM_STRINGERR);
    // The name "end" sits on a face and on an edge but is listed once, so the list holds distinct
    // values.
    EXPECT_TRUE(has_block(lines_of(h.errors()),
                          {"  Error: No attribute vornMesh == 'nosuch'.", "  ------------------------------",
                           "  Available vornMesh attributes:", "  end", "  ------------------------------"}));
    EXPECT_EQ(h.direct->numMeshRef, 0);
  }
  {
    SizingHost h;
    // "box" exists on the body only as a vornGroup value, which earns its own message and is not
    // used as a substitute for vornMesh.
    h.set_sizing({{"box", R"({"scaleFactor": 0.5})"}});
    EXPECT_EQ(h.update(), AIM_STRINGERR);
    EXPECT_NE(h.errors().find("DEPRACATED: The vornGroup attribute (vornGroup=box) is no longer used"),
              std::string::npos);
    double value = 0;
    EXPECT_FALSE(real_attr(face_at_x(h.body, 0), "MOLV4_Scale_Factor", &value));
  }
}

} // namespace

namespace
{

TEST(StateUpdate, NoBodiesIsRefusedByUpdateAndPreAnalysis)
{
  SurfHost h;
  h.make_direct();
  EXPECT_EQ(aimUpdateState(h.direct, h.c, h.inputs()), AIM_BADTESS);
  EXPECT_TRUE(has_block(lines_of(h.errors()), {"  Error: No Bodies!"}));
  // The test calls pre-analysis directly, so it sets the phase itself.
  h.c->entryPoint = AIM_PHASE_PRE;
  EXPECT_EQ(aimPreAnalysis(h.direct, h.c, h.inputs()), AIM_BADTESS);
  // Reading the errors empties the list, so this message comes from pre-analysis and not from the
  // update above.
  EXPECT_TRUE(has_block(lines_of(h.errors()), {"  Error: No Bodies!"}));
  // The result is the same with null inputs: missing bodies are reported before the inputs are
  // needed.
  EXPECT_EQ(aimUpdateState(h.direct, h.c, nullptr), AIM_BADTESS);
}

} // namespace
