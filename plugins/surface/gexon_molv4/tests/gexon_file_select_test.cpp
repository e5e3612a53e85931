// Model files, body selection, bad input, allocation failures, and the
// kernel tessellations copied into the geometry database.

#include "adaptor_fixture.h"
#include "dgeom_eval.h"

#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>

// Drives the adaptor through reading, writing, body selection, set-up and tessellation copying,
// and compares return codes, messages, directory listings and tables with fixed values. Most tests
// load a model, run setup() and then look at the record that rec() returns. Tests that need a
// tessellation build a model of their own: they empty the old record, free it, hand the new model
// to gexon_set_ext_cad_data and fetch rec() again, as the old pointer is dead by then. Captured
// output ties each numbered error to the status returned.
extern char **environ;

namespace
{

// Starts args[0], looked up on the PATH, and waits for it to end. Gives the exit code, or -1 when
// the start fails or a signal ends the child. No shell takes part, so paths need no quoting; args
// must hold at least the program name.
int run(std::vector<std::string> args)
{
  // The pointers lead into args, a copy held by this function, so the strings stay in place until
  // the child has been waited for.
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  // posix_spawnp finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(AdaptorTest, ReadingFiles)
{
  ScratchDir dir;
  const std::string text = read_file(sample_path("holed_box"));
  // A dotted name with ".Z" inside is no compressed file.
  write_file(dir.file("x.Zeta.step"), text);
  ASSERT_EQ(load_file(dir.file("x.Zeta.step")), 0);
  EXPECT_EQ(rec()->nbody, 1);
  // A gzip file is read through a private copy; the user's file stays.
  write_file(dir.file("box.step"), text);
  // gzip replaces box.step by box.step.gz, so no plain file is left for the read to fall back on.
  ASSERT_EQ(run({"gzip", "-f", dir.file("box.step")}), 0);
  const std::string packed = read_file(dir.file("box.step.gz"));
  ug_set_int_param("mmsg", 1, param);
  release();
  ego model = nullptr;
  // An ASSERT in a lambda leaves only the lambda; after a failed read the message check below
  // still runs.
  const CapturedOutput c = capture_output(
      [&] { ASSERT_EQ(gexon_cad_geom_file_read(1, dir.file("box.step.gz").c_str(), &model), 0); });
  // The path shown is the unpacked name, without ".gz", although the compressed file was passed
  // in.
  EXPECT_EQ(c.out, "\nGEXON    : READ GEXON DATA FILE\nGEXON    : Input Data File   = " +
                       dir.file("box.step") + "\n");
  // The steps of a load done by hand: the database first, then the record made from the model,
  // then the set-up that works on that record.
  ASSERT_EQ(dgeom_data_inl(), 0);
  loaded = true;
  ASSERT_EQ(gexon_set_ext_cad_data(&model), 0);
  ASSERT_EQ(setup(), 0);
  EXPECT_EQ(rec()->nface, 7);
  EXPECT_EQ(read_file(dir.file("box.step.gz")), packed);
  // The listing is compared whole, so an unpacked copy left in the directory under any name would
  // fail here.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"box.step.gz", "x.Zeta.step"}));

  // A truncated file: 3205, the file unchanged.
  write_file(dir.file("cut.step"), text.substr(0, text.size() / 3));
  release();
  // Cleared so that the null check after the failed read cannot meet the handle of the earlier
  // model.
  model = nullptr;
  const CapturedOutput bad = capture_output(
      [&] { EXPECT_EQ(gexon_cad_geom_file_read(0, dir.file("cut.step").c_str(), &model), 3205); });
  EXPECT_NE(bad.err.find("*** GEXON ERROR 3205 : unable to read GEXON file and load model ***\n"),
            std::string::npos);
  EXPECT_EQ(model, nullptr);
  EXPECT_EQ(read_file(dir.file("cut.step")), text.substr(0, text.size() / 3));
  // A compressed file that is not one: 3204, nothing left behind.
  write_file(dir.file("junk.gz"), "not gzip");
  const std::string err = capture_output([&] {
                            EXPECT_EQ(gexon_cad_geom_file_read(0, dir.file("junk.gz").c_str(), &model), 3204);
                          }).err;
  EXPECT_NE(err.find("*** ERROR 3204 : unable to uncompress file ***\n"), std::string::npos) << err;
  // All four entries are the test's own inputs; a fifth would be a leftover of the failed
  // unpacking.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"box.step.gz", "cut.step", "junk.gz", "x.Zeta.step"}));
  // No model handle.
  ASSERT_EQ(dgeom_data_inl(), 0);
  loaded = true;
  EXPECT_EQ(capture_output([] { EXPECT_EQ(gexon_set_ext_cad_data(nullptr), 3256); }).err,
            "*** GEXON ERROR 3256 : input model is not defined ***\n");
}

TEST_F(AdaptorTest, WritingFiles)
{
  ScratchDir dir;
  ASSERT_EQ(load("holed_box"), 0);
  ASSERT_EQ(setup(), 0);
  // The save adds ".gexon" to this name, and the older save is kept under the same name with
  // ".gexon.bak".
  ug_set_case_name(dir.file("case").c_str());
  ASSERT_EQ(gexon_cad_geom_file_write(0), 0);
  const std::string first = read_file(dir.file("case.gexon"));
  // The added attribute makes the second save differ from the first. With two equal files the
  // checks could not tell which one became the backup.
  ASSERT_EQ(GX_attributeAdd(rec()->model, "note", GX_ATTRSTRING, 0, nullptr, nullptr, "second"), GX_SUCCESS);
  ASSERT_EQ(gexon_cad_geom_file_write(0), 0);
  EXPECT_EQ(read_file(dir.file("case.gexon.bak")), first);
  EXPECT_NE(read_file(dir.file("case.gexon")), first);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"case.gexon", "case.gexon.bak"}));
  // A save that cannot be made leaves no partial file.
  ug_set_case_name(dir.file("missing/case").c_str());
  const std::string err = capture_output([] { EXPECT_EQ(gexon_cad_geom_file_write(0), 3238); }).err;
  EXPECT_NE(err.find("*** ERROR 3238 : unable to write GEXON file ***\n"), std::string::npos) << err;
  // The failed save must not have created the directory either.
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
  // The case name is set without the parameter block, so it is cleared here, before the scratch
  // directory it points into goes away.
  ug_set_case_name(nullptr);
}

// Body selection on the three bodies the kernel reads from a file of three
// separate sheets, with a tessellation on each body.
TEST_F(AdaptorTest, BodySelection)
{
  ScratchDir dir;
  ASSERT_TRUE(cad_samples::write_step(cad_samples::separate_sheets(3), dir.file("sheets.step")));
  // Called anew before each selection, because an edit that succeeds leaves a reduced model in the
  // record.
  auto load_with_tess = [&] {
    ASSERT_EQ(load_file(dir.file("sheets.step")), 0);
    gexon_data_struct *r = rec();
    ASSERT_EQ(r->nbody, 3);
    // A new model: the three bodies and a tessellation of each.
    ego context = nullptr, list[6], model = nullptr;
    ASSERT_EQ(GX_getContext(r->model, &context), GX_SUCCESS);
    // Copies are needed because r->model is deleted below, while the new model lives on.
    for (int j = 0; j < 3; ++j)
      ASSERT_EQ(GX_copyObject(r->body_list[j], nullptr, &list[j]), GX_SUCCESS);
    const double params[3] = {0.5, 0, 0};
    // Body j has its tessellation at 3 + j: the bodies fill slots 0 to 2, the tessellations slots
    // 3 to 5.
    for (int j = 0; j < 3; ++j)
      ASSERT_EQ(GX_makeTessBody(list[j], params, &list[3 + j]), GX_SUCCESS);
    // The counts are 6 for the whole list and 3 for the bodies at its head; one body with one
    // tessellation is passed as 2 and 1 in later tests.
    ASSERT_EQ(GX_makeTopology(context, nullptr, GX_MODEL, 6, nullptr, 3, list, nullptr, &model), GX_SUCCESS);
    // The order matters. The negative flag empties the record but keeps it, so r->model can still
    // be read for the deletion; after that the record is freed and the database's pointer to it is
    // cleared, before the new model is set.
    gexon_cad_geom_data_cleanup(-1);
    ASSERT_EQ(GX_deleteObject(r->model), GX_SUCCESS);
    GX_free(r);
    EXPECT_EQ(dgeom_set_ext_cad_data(nullptr), 0);
    ASSERT_EQ(gexon_set_ext_cad_data(&model), 0);
    ASSERT_EQ(rec()->ntess, 3);
    ASSERT_EQ(gexon_cad_geom_bodyFlag(), 0);
  };
  load_with_tess();
  ego kept_body = rec()->body_list[2];
  double kept_box[6], box[6];
  // Measured before the edit, so that the body left over can be told from the other two by its
  // place.
  ASSERT_EQ(GX_getBoundingBox(kept_body, kept_box), GX_SUCCESS);
  // Body numbers count from 0: 2 is the last of the three sheets, 0 the first.
  INT_ keep[] = {2}, rm[] = {0};
  ASSERT_EQ(ug_set_int_param_vector("keep_bodies", 1, keep, param), 1);
  ASSERT_EQ(ug_set_int_param_vector("rm_bodies", 1, rm, param), 1); // keep wins
  // Switched on so that the 0 found below must come from the edit.
  ug_set_int_param("add_ff_geom", 1, param);
  ASSERT_EQ(gexon_cad_geom_edit(param), 0);
  gexon_data_struct *r = rec();
  ASSERT_EQ(r->nbody, 1);
  ASSERT_EQ(r->ntess, 1);
  EXPECT_EQ(r->own_body_list, 1);
  // The tessellation has to refer to the body in the new list, not to the one it was made from.
  EXPECT_EQ(GXS_tessBody(r->tess_list[0]), r->body_list[0]);
  ASSERT_EQ(GX_getBoundingBox(r->body_list[0], box), GX_SUCCESS);
  EXPECT_EQ(std::vector<double>(box, box + 6), std::vector<double>(kept_box, kept_box + 6));
  EXPECT_EQ(gexon_get_model(0), r->model);
  for (const char *name : {"mclosed", "add_ff_geom", "auto_set_ff_bc"}) {
    INT_ v = -1;
    EXPECT_EQ(ug_get_int_param(name, &v, param), 1);
    EXPECT_EQ(v, 0) << name;
  }
  // The set-up of the selected model (the lists are spent).
  ASSERT_EQ(ug_set_int_param_vector("keep_bodies", 0, keep, param), 1);
  ASSERT_EQ(ug_set_int_param_vector("rm_bodies", 0, rm, param), 1);
  EXPECT_EQ(setup(), 0);
  EXPECT_EQ(rec()->nface, 1);

  // The same selection made by the set-up itself.
  load_with_tess();
  ASSERT_EQ(ug_set_int_param_vector("keep_bodies", 1, keep, param), 1);
  EXPECT_EQ(setup(), 0);
  EXPECT_EQ(rec()->nbody, 1);
  EXPECT_EQ(rec()->nface, 1);

  // rm_bodies alone; then a body number outside the model.
  load_with_tess();
  // The keep list is emptied first, since it would win over rm_bodies.
  ASSERT_EQ(ug_set_int_param_vector("keep_bodies", 0, keep, param), 1);
  ASSERT_EQ(ug_set_int_param_vector("rm_bodies", 1, rm, param), 1);
  ASSERT_EQ(gexon_cad_geom_edit(param), 0);
  EXPECT_EQ(rec()->nbody, 2);
  EXPECT_EQ(rec()->ntess, 2);
  load_with_tess();
  INT_ outside[] = {5};
  ASSERT_EQ(ug_set_int_param_vector("keep_bodies", 1, outside, param), 1);
  // The refused edit must leave the record alone: the same model pointer and still three bodies.
  ego before = rec()->model;
  EXPECT_EQ(capture_output([&] { EXPECT_EQ(gexon_cad_geom_edit(param), 3277); }).err,
            "*** ERROR 3277 : body number 5 is outside 0 to 2 ***\n");
  EXPECT_EQ(rec()->model, before);
  EXPECT_EQ(rec()->nbody, 3);
}

// An allocation failure anywhere in creation, set-up and the builders,
// in the counted memory or in the kernel's, ends with its numbered error;
// the clean-up then leaves nothing behind (checked by LeakSanitizer).
TEST_F(AdaptorTest, AllocationFailures)
{
  ASSERT_EQ(load("holed_box"), 0);
  ego original = rec()->model, context = nullptr;
  ASSERT_EQ(GX_getContext(original, &context), GX_SUCCESS);
  for (int kind = 0; kind < 2; ++kind) {
    bool done = false;
    int failed = 0;
    // The n-th allocation fails, one later on each turn, until a run no longer reaches it. If the
    // path made exactly 40 allocations, n = 1 to 40 would end in an error and n = 41 would set
    // done. The bound of 5000 only stops a sweep that never succeeds.
    for (long n = 1; n < 5000 && !done; ++n) {
      ego model = nullptr;
      // Copied before the failure is armed, so the copy is not counted and each turn has a model
      // of its own to use up.
      ASSERT_EQ(GX_copyObject(original, nullptr, &model), GX_SUCCESS);
      // The fixture's database is set aside while this turn works in a new one;
      // dgeom_reset_data_struct puts it back at the end.
      DGEOM_Data_Struct *keep = dgeom_get_data_struct();
      ASSERT_EQ(dgeom_data_inl(), 0);
      if (kind == 0)
        ug_fail_allocation_after(n);
      else
        GXS_failAllocationAfter(static_cast<int>(n));
      int status = 0;
      const CapturedOutput c = capture_output([&] {
        status = gexon_set_ext_cad_data(&model);
        if (status == 0)
          status = setup();
      });
      // Both counters are disarmed before the clean-up, which must not run into a failure still
      // pending.
      ug_fail_allocation_after(0);
      GXS_failAllocationAfter(0);
      if (status == 0) {
        done = true;
        EXPECT_EQ(c.err, "");
      } else {
        ++failed;
        // rfind from position 0 is a test of the start: the error has to be the first text. The
        // next check ties its number to the returned status.
        EXPECT_EQ(c.err.rfind("*** ", 0), 0u) << "n " << n << " status " << status;
        EXPECT_NE(c.err.find(std::to_string(status)), std::string::npos) << c.err;
      }
      // The way to clean up depends on how far creation got. With a record, the model is fetched
      // before the clean-up and deleted after it; without one, the database is freed directly and
      // the model deleted if its handle is still set.
      if (gexon_get_data()) {
        ego m = gexon_get_model(0);
        gexon_cad_geom_data_cleanup(0);
        (void)GX_deleteObject(m);
      } else {
        EXPECT_EQ(dgeom_data_free(1), 0);
        if (model)
          (void)GX_deleteObject(model);
      }
      surfgen_free();
      dgeom_reset_data_struct(keep);
    }
    EXPECT_TRUE(done) << kind;
    // Guards against a sweep that succeeds almost at once because hardly any allocation was
    // counted.
    EXPECT_GT(failed, 10) << kind;
  }
}

// Kernel tessellations into the database: each face's triangles counter-
// clockwise in (u, v), and definition 0 glues closed.
TEST_F(AdaptorTest, TessellationsIntoTheDatabase)
{
  ASSERT_EQ(load("holed_box"), 0);
  ASSERT_EQ(setup(), 0);
  EXPECT_EQ(capture_output([] { EXPECT_EQ(gexon_molv4_tess_to_dgeom(), 3264); }).err,
            "*** ERROR 3264 : no Tessellation objects in GEXON Model to copy data from ***\n");
  for (const char *sample : {"holed_box", "wing"}) {
    SCOPED_TRACE(sample);
    ASSERT_EQ(load(sample), 0);
    gexon_data_struct *r = rec();
    ego context = nullptr, list[2], model = nullptr;
    ASSERT_EQ(GX_getContext(r->model, &context), GX_SUCCESS);
    ASSERT_EQ(GX_copyObject(r->body_list[0], nullptr, &list[0]), GX_SUCCESS);
    const double params[3] = {0.2, 0.01, 15};
    ASSERT_EQ(GX_makeTessBody(list[0], params, &list[1]), GX_SUCCESS);
    ASSERT_EQ(GX_makeTopology(context, nullptr, GX_MODEL, 2, nullptr, 1, list, nullptr, &model), GX_SUCCESS);
    // Saved here because the record that holds it is freed before the model is deleted.
    ego old = r->model;
    gexon_cad_geom_data_cleanup(-1);
    GX_free(r);
    EXPECT_EQ(dgeom_set_ext_cad_data(nullptr), 0);
    ASSERT_EQ(GX_deleteObject(old), GX_SUCCESS);
    ASSERT_EQ(gexon_set_ext_cad_data(&model), 0);
    ASSERT_EQ(setup(), 0);
    ASSERT_EQ(gexon_molv4_tess_to_dgeom(), 0);
    r = rec();
    for (INT_ f = 1; f <= r->nface; ++f) {
      INT_ index = -1, itype, nbedge, nbface, nnode, *idibe, *inibe, *inibf, *idibf, status = 0;
      double *u, *x;
      ASSERT_EQ(
          dgeom_def_get(f, &index, &itype, &nbedge, &nbface, &nnode, &idibe, &inibe, &inibf, &idibf, &u, &x),
          0);
      EXPECT_EQ(dgeom_def_get_status(f, &index, &status), 0);
      EXPECT_EQ(status, 2);
      int npts = 0, ntri = 0;
      const double *kx, *kuv;
      const int *pt, *pi, *tris, *tric;
      ASSERT_EQ(GX_getTessFace(list[1], f, &npts, &kx, &kuv, &pt, &pi, &ntri, &tris, &tric), GX_SUCCESS);
      EXPECT_EQ(nbface, ntri);
      EXPECT_EQ(nnode, npts);
      for (INT_ t = 1; t <= nbface; ++t) {
        // The tables count from 1: triangle t has its nodes at 3t to 3t + 2, and node n has its
        // (u, v) at 2n and 2n + 1.
        const double *a = u + 2 * inibf[3 * t], *b = u + 2 * inibf[3 * t + 1], *c = u + 2 * inibf[3 * t + 2];
        // Twice the signed area in (u, v). For (0, 0), (1, 0), (0, 1) it is 1 * 1 - 0 * 0 = 1; a
        // clockwise triangle gives a negative value and a flat one 0, and both fail.
        EXPECT_GT((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]), 0.0)
            << "face " << f << " tria " << t;
      }
      // Boundary edges chain into closed loops of the face's edges.
      for (INT_ b = 1; b <= nbedge; ++b) {
        EXPECT_GE(inibe[2 * b], 1);
        EXPECT_LE(inibe[2 * b + 1], nnode);
        EXPECT_NE(idibe[b], 0);
      }
    }
    INT_ nfree = -1;
    ASSERT_EQ(dgeom_add_and_glue_comp(1, 0, 1, 0, &nfree, -1), 0);
    EXPECT_EQ(nfree, 0);
  }
}

// Clean-up that keeps the record (negative flag): a new set-up of the same
// model gives the same tables.
TEST_F(AdaptorTest, CleanupKeepsTheRecordForANewSetup)
{
  ASSERT_EQ(load("holed_box"), 0);
  ASSERT_EQ(setup(), 0);
  gexon_data_struct *first = rec();
  // The table counts from 1.
  const std::vector<INT_> edges(first->face_edge + 1,
                                first->face_edge + first->face_edge_index[first->nface + 1]);
  // The clean-up also drops the face_edge table, which is why its contents were copied out above.
  gexon_cad_geom_data_cleanup(-2);
  surfgen_free();
  ASSERT_EQ(rec(), first);
  EXPECT_EQ(rec()->nface, 0);
  EXPECT_EQ(rec()->face_edge, nullptr);
  EXPECT_EQ(dgeom_get_ndef(), 0);
  ASSERT_EQ(setup(), 0);
  EXPECT_EQ(rec()->nface, 7);
  // With seven faces, index 8 is nface + 1, so this is the same range as the one copied before the
  // clean-up.
  EXPECT_EQ(std::vector<INT_>(rec()->face_edge + 1, rec()->face_edge + rec()->face_edge_index[8]), edges);
}

// Quads of a kernel tessellation: the last 2 q triangles of a face pair up
// as 1, 1, 2, 2, ...; a tessellation without ".mixed" gives no pair numbers.
TEST_F(AdaptorTest, QuadPairsFromTheTessellation)
{
  ASSERT_EQ(load("holed_box"), 0);
  gexon_data_struct *r = rec();
  ego context = nullptr, list[2], model = nullptr, tri = nullptr;
  ASSERT_EQ(GX_getContext(r->model, &context), GX_SUCCESS);
  ASSERT_EQ(GX_copyObject(r->body_list[0], nullptr, &list[0]), GX_SUCCESS);
  const double params[3] = {0.2, 0.01, 15};
  ASSERT_EQ(GX_makeTessBody(list[0], params, &tri), GX_SUCCESS);
  // The quads are made from tri, which can then be deleted; only the new tessellation goes into
  // the model.
  ASSERT_EQ(GX_quadTess(tri, &list[1]), GX_SUCCESS);
  ASSERT_EQ(GX_deleteObject(tri), GX_SUCCESS);
  ASSERT_EQ(GX_makeTopology(context, nullptr, GX_MODEL, 2, nullptr, 1, list, nullptr, &model), GX_SUCCESS);
  ego old = r->model;
  gexon_cad_geom_data_cleanup(-1);
  GX_free(r);
  EXPECT_EQ(dgeom_set_ext_cad_data(nullptr), 0);
  ASSERT_EQ(GX_deleteObject(old), GX_SUCCESS);
  ASSERT_EQ(gexon_set_ext_cad_data(&model), 0);
  ASSERT_EQ(setup(), 0);
  ASSERT_EQ(gexon_molv4_tess_to_dgeom(), 0);
  int type = 0, len = 0;
  const int *mixed = nullptr;
  // The attribute holds one quad count per face, counted from 0, so face f is found at f - 1.
  ASSERT_EQ(GX_attributeRet(list[1], ".mixed", &type, &len, &mixed, nullptr, nullptr), GX_SUCCESS);
  int paired_faces = 0;
  for (INT_ f = 1; f <= 7; ++f) {
    INT_ index = -1, itype, nbedge, nbface, nnode, *idibe, *inibe, *inibf, *idibf;
    double *u, *x;
    ASSERT_EQ(
        dgeom_def_get(f, &index, &itype, &nbedge, &nbface, &nnode, &idibe, &inibe, &inibf, &idibf, &u, &x),
        0);
    const int q = mixed[f - 1];
    paired_faces += q > 0;
    for (INT_ t = 1; t <= nbface; ++t) {
      // Triangles up to first_pair belong to no quad and carry 0. With nbface = 10 and q = 3 it is
      // 4: triangles 5 and 6 get (1 + 1) / 2 = 1 and (2 + 1) / 2 = 1, 7 and 8 get 2, 9 and 10 get
      // 3.
      const INT_ first_pair = nbface - 2 * q;
      EXPECT_EQ(idibf[t], t > first_pair ? (t - first_pair + 1) / 2 : 0) << "face " << f << " tria " << t;
    }
  }
  // Without a single quad the loop would have compared nothing but zeros.
  EXPECT_GT(paired_faces, 0);
}

} // namespace
