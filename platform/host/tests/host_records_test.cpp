// The host's records as the framework utilities read them, through host.h:
// problems and analyses without a plug-in, links, sequence numbers, bounds,
// the error list, and the release of what a plug-in adds (checked by LSan).
#include "host.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace
{

// A problem in a scratch root, closed at the end of the test.
struct Problem {
  // The destructor body runs before the members are destroyed, so the scratch folder still exists
  // while vorn_close works.
  ScratchDir dir;
  hostProblem *p = nullptr;
  // A fatal ASSERT cannot be used in a constructor, so a failed open is only recorded and the test
  // goes on; a test that depends on p can check it first.
  Problem() { EXPECT_EQ(vorn_open(dir.file("root").c_str(), VORN_TEST_ZIR_ROOT, &p), 0); }
  ~Problem() { vorn_close(p); }
  std::string root() const { return dir.file("root"); }
};

// The units are a copy from the kernel allocator that belongs to the returned value. It must be
// handed over to the host or released with vorn_freeValue, or it leaks.
hostValue real_value(double x, const char *units)
{
  hostValue v;
  vorn_initValue(&v);
  v.type = HOST_DOUBLE;
  v.vals.real = x;
  v.units = units ? GX_strdup(units) : nullptr;
  return v;
}

TEST(HostRecords, AnalysisWithoutPlugInAsTheUtilitiesReadIt)
{
  Problem pr;
  hostProblem *p = pr.p;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->problemObject->magic, AIM_MAGIC);
  EXPECT_STREQ(p->rootPath, pr.root().c_str());
  EXPECT_NE(p->kernelContext, nullptr);
  EXPECT_NE(p->unitSystem, nullptr);
  EXPECT_EQ(std::string(p->problemObject->ownerTexts[0]), "vorn_host");

  aimContext *a = nullptr, *b = nullptr;
  ASSERT_EQ(vorn_makeAnalysis(p, "meshKind", "a", &a), 0);
  ASSERT_EQ(vorn_makeAnalysis(p, "MESHKIND", "b", &b), 0);
  // The three refused calls are handed &b as well, but the next successful call sets it again.
  // From there on b is the analysis "b2", the third instance, and no longer "b".
  EXPECT_EQ(vorn_makeAnalysis(p, "meshKind", "a", &b), VORN_DUPLICATE);
  EXPECT_EQ(vorn_makeAnalysis(p, "meshKind", "../x", &b), VORN_BADNAME);
  EXPECT_EQ(vorn_makeAnalysis(p, "../kind", "c", &b), VORN_BADNAME);
  ASSERT_EQ(vorn_makeAnalysis(p, "MESHKIND", "b2", &b), 0);
  // Kinds compare ignoring case: one kind, three instances numbered from 0.
  EXPECT_EQ(p->aimCount, 1);
  // The kind keeps the spelling of its first use; the later "MESHKIND" only adds instances.
  EXPECT_STREQ(p->aimNames[0], "meshKind");
  EXPECT_EQ(p->aimInstances[0], 3);
  EXPECT_EQ(a->instance, 0);
  EXPECT_EQ(b->instance, 2);

  EXPECT_EQ(a->magic, AIM_MAGIC);
  EXPECT_EQ(a->entryPoint, AIM_PHASE_FROZEN);
  EXPECT_EQ(a->problem, p);
  EXPECT_STREQ(a->analysis->name, "meshKind");
  EXPECT_EQ(std::string(a->analysis->directory), pr.root() + "/a");
  EXPECT_STREQ(a->analysis->relativePath, "a");
  ASSERT_EQ(p->analysisCount, 3);
  // The context and the object tree reach the same analysis record: a->analysis directly, the
  // problem's object through blind.
  EXPECT_EQ(p->analyses[0]->blind, a->analysis);
  EXPECT_STREQ(p->analyses[0]->name, "a");
  EXPECT_EQ(p->analyses[0]->magic, AIM_MAGIC);
  EXPECT_EQ(p->analyses[0]->parent, p->problemObject);

  hostValue v = real_value(2.5, "m");
  ASSERT_EQ(vorn_addInput(a, "Length", &v), 0);
  EXPECT_EQ(v.units, nullptr); // taken over
  hostValue w;
  vorn_initValue(&w);
  w.type = HOST_POINTER;
  w.nullState = HOST_ISNULL;
  ASSERT_EQ(vorn_addOutput(a, "Surface_Mesh", &w), 0);
  hostValue x;
  vorn_initValue(&x);
  x.type = HOST_POINTER;
  ASSERT_EQ(vorn_addInput(b, "Surface_Mesh", &x), 0);
  ASSERT_EQ(a->analysis->inputCount, 1);
  const hostObject *in = a->analysis->inputs[0];
  EXPECT_EQ(in->magic, AIM_MAGIC);
  EXPECT_EQ(in->type, HOST_VALUE);
  EXPECT_EQ(in->subtype, HOST_ANALYSISIN);
  EXPECT_STREQ(in->name, "Length");
  EXPECT_EQ(in->parent, p->analyses[0]);
  // blind is the address of the element in inputValues, not of a copy. Code that moves that array
  // has to set the objects' blind pointers again.
  EXPECT_EQ(in->blind, &a->analysis->inputValues[0]);
  EXPECT_EQ(a->analysis->inputValues[0].vals.real, 2.5);
  EXPECT_EQ(a->analysis->outputs[0]->subtype, HOST_ANALYSISOUT);
  // Indices are counted from 1, while the arrays start at 0: "Length" is inputs[0] but index 1.
  EXPECT_EQ(vorn_inputIndex(a, "Length"), 1);
  EXPECT_EQ(vorn_outputIndex(a, "Surface_Mesh"), 1);
  EXPECT_EQ(vorn_outputIndex(a, "Nothing"), VORN_NOTFOUND);

  // Bodies: every analysis sees all of them, the geometry sequence advances.
  ego boxes[2] = {nullptr, nullptr};
  const double box[6] = {0, 0, 0, 1, 1, 1};
  ASSERT_EQ(GX_makeSolidBody(p->kernelContext, GX_BOX, box, &boxes[0]), 0);
  ASSERT_EQ(GX_makeSolidBody(p->kernelContext, GX_BOX, box, &boxes[1]), 0);
  const int64_t before = p->geometrySequence;
  ASSERT_EQ(vorn_setBodies(p, 2, boxes), 0);
  EXPECT_GT(p->geometrySequence, before);
  EXPECT_EQ(a->analysis->bodyCount, 2);
  // The analysis holds the same body handle that was passed in, and b, the last instance, sees it
  // as a does.
  EXPECT_EQ(b->analysis->bodies[1], boxes[1]);
}

TEST(HostRecords, LinksShareTheOutputAndFollowTheRules)
{
  Problem pr;
  hostProblem *p = pr.p;
  aimContext *a = nullptr, *b = nullptr;
  ASSERT_EQ(vorn_makeAnalysis(p, "kind", "a", &a), 0);
  ASSERT_EQ(vorn_makeAnalysis(p, "kind", "b", &b), 0);
  hostValue out;
  vorn_initValue(&out);
  out.type = HOST_POINTER;
  ASSERT_EQ(vorn_addOutput(a, "Mesh", &out), 0);
  hostValue count;
  vorn_initValue(&count);
  ASSERT_EQ(vorn_addOutput(a, "Count", &count), 0);
  hostValue in;
  vorn_initValue(&in);
  in.type = HOST_POINTER;
  // Both analyses get an input "Mesh": the one of b takes the valid link, the one of a serves the
  // two refused links that follow.
  ASSERT_EQ(vorn_addInput(b, "Mesh", &in), 0);
  ASSERT_EQ(vorn_addInput(a, "Mesh", &in), 0);

  // The arguments are the receiving analysis and its input index, then the source analysis and its
  // output index, both from 1. Only an analysis made earlier can be a source, which also rules out
  // cycles.
  EXPECT_EQ(vorn_linkInput(a, 1, b, 1, nullptr, nullptr), VORN_BADLINK); // b comes later
  EXPECT_EQ(vorn_linkInput(a, 1, a, 1, nullptr, nullptr), VORN_BADLINK); // itself
  // Output 2 is "Count", which kept the type from vorn_initValue and so does not match the pointer
  // input.
  EXPECT_EQ(vorn_linkInput(b, 1, a, 2, nullptr, nullptr), VORN_BADTYPE);
  // The format becomes part of a plug-in name, so one that holds a path is refused.
  EXPECT_EQ(vorn_linkInput(b, 1, a, 1, "../stl", nullptr), VORN_BADNAME);
  // A kilogram is not a length; the same link with "cm" is accepted below.
  EXPECT_EQ(vorn_linkInput(b, 1, a, 1, "STL", "kg"), VORN_UNITS);

  // These stand for mesh records that a plug-in owns. They live on the stack, so the output must
  // let go of them before the problem is closed.
  aimMeshRef refs[2] = {};
  hostValue &source = a->analysis->outputValues[0];
  source.vals.pointer = refs;
  source.rows = 2;
  const int64_t before = b->analysis->inputs[0]->ownerSequence;
  ASSERT_EQ(vorn_linkInput(b, 1, a, 1, "STL", "cm"), 0);
  const hostValue &linked = b->analysis->inputValues[0];
  // The link passes on the pointer and the row count of the source; the records themselves are not
  // copied.
  EXPECT_EQ(linked.vals.pointer, refs);
  EXPECT_EQ(linked.rows, 2);
  EXPECT_EQ(linked.linkSource, a->analysis->outputs[0]);
  // The format "STL" is stored as the name of the writer plug-in, in lower case with "Writer"
  // added.
  EXPECT_STREQ(linked.writerName, "stlWriter");
  EXPECT_STREQ(linked.units, "cm");
  EXPECT_GT(b->analysis->inputs[0]->ownerSequence, before);
  source.vals.pointer = nullptr; // the plug-in's records: never freed by the host
}

TEST(HostRecords, InputsConvertUnitsAndAdvanceTheirSequence)
{
  Problem pr;
  aimContext *a = nullptr;
  ASSERT_EQ(vorn_makeAnalysis(pr.p, "kind", "a", &a), 0);
  hostValue v = real_value(1.0, "m");
  ASSERT_EQ(vorn_addInput(a, "Length", &v), 0);
  const int64_t before = a->analysis->inputs[0]->ownerSequence;
  hostValue cm = real_value(250.0, "cm");
  // The input keeps its own units and the new value is converted to them: 250 cm is stored as 2.5
  // with "m" unchanged.
  ASSERT_EQ(vorn_setInput(a, 1, &cm), 0);
  EXPECT_DOUBLE_EQ(a->analysis->inputValues[0].vals.real, 2.5);
  EXPECT_STREQ(a->analysis->inputValues[0].units, "m");
  EXPECT_GT(a->analysis->inputs[0]->ownerSequence, before);
  hostValue kg = real_value(1.0, "kg");
  EXPECT_EQ(vorn_setInput(a, 1, &kg), VORN_UNITS);
  // A refused value still belongs to the caller, so its units are freed here. After the successful
  // call above there was nothing left to free.
  vorn_freeValue(&kg);
  hostValue text;
  vorn_initValue(&text);
  text.type = HOST_STRING;
  // The input was made as HOST_DOUBLE, so a string is refused for its type.
  EXPECT_EQ(vorn_setInput(a, 1, &text), VORN_BADTYPE);
  double values[2] = {1.0, 2.0};
  // The array is converted in place: 2 ft times 0.3048 gives 0.6096 m.
  EXPECT_EQ(vorn_convert(pr.p, "ft", "m", 2, values), 0);
  EXPECT_DOUBLE_EQ(values[1], 0.6096);
  EXPECT_EQ(vorn_convert(pr.p, "ft", "s", 2, values), VORN_UNITS);
}

TEST(HostRecords, RunsAdvanceTheRunSequenceAndEmptyTheDirectory)
{
  Problem pr;
  aimContext *a = nullptr, *c = nullptr;
  ASSERT_EQ(vorn_makeAnalysis(pr.p, "kind", "a", &a), 0);
  ASSERT_EQ(vorn_makeAnalysis(pr.p, "kind", "c", &c), 0);
  ASSERT_EQ(vorn_runAnalysis(a), 0);
  // The file is put there between the two runs, so only the second run can have removed it.
  write_file(pr.root() + "/a/stale.txt", "old");
  const int64_t first = a->analysis->runSequence;
  // Run and geometry sequences can be compared: a run after the last geometry change has the
  // larger number.
  EXPECT_GT(first, pr.p->geometrySequence);
  ASSERT_EQ(vorn_runAnalysis(a), 0);
  EXPECT_GT(a->analysis->runSequence, first);
  EXPECT_FALSE(fs::exists(pr.root() + "/a/stale.txt"));
  // A link file beside "c" names "a" relative to the root's parent.
  ASSERT_EQ(vorn_linkDirectory(c, a), 0);
  EXPECT_EQ(read_file(pr.root() + "/c.clnk"), "root/a\n");
}

TEST(HostRecords, ErrorListIsPrintedOnceAndFreed)
{
  Problem pr;
  aimContext *a = nullptr;
  ASSERT_EQ(vorn_makeAnalysis(pr.p, "kind", "a", &a), 0);
  // Two entries as the utilities make them, from the kernel allocator.
  a->errors = static_cast<aimErrorEntry *>(GX_alloc(2 * sizeof(aimErrorEntry)));
  const char *lines[2][2] = {{"aimUtil:139 in aim_fileLink():", "  Error: File path exceeds max length!"},
                             {"x:1 in f():", "  Info: done"}};
  for (int i = 0; i < 2; ++i) {
    aimErrorEntry &e = a->errors[i];
    // The 2 is the number of lines and must match the array allocated with it. The array and each
    // line are separate blocks, so the release has to free them one by one.
    e = aimErrorEntry{nullptr, i == 0 ? AIM_ERROR : AIM_INFO, 0, 2,
                      static_cast<char **>(GX_alloc(2 * sizeof(char *)))};
    e.lines[0] = GX_strdup(lines[i][0]);
    e.lines[1] = GX_strdup(lines[i][1]);
  }
  a->errorCount = 2;
  char *stream = nullptr;
  std::size_t size = 0;
  // The buffer and its size are only dependable after a flush or fclose, so the stream is closed
  // before they are read.
  FILE *out = open_memstream(&stream, &size);
  vorn_printErrors(a, out);
  vorn_printErrors(a, out); // nothing left to print
  std::fclose(out);
  // Only the first line of an entry carries the analysis name. The text appears once although
  // vorn_printErrors ran twice, which shows that the first call emptied the list.
  EXPECT_EQ(std::string(stream, size),
            "a: aimUtil:139 in aim_fileLink():\n  Error: File path exceeds max length!\n"
            "a: x:1 in f():\n  Info: done\n");
  // open_memstream takes its buffer from malloc, so it goes back with std::free and not with the
  // kernel's release function.
  std::free(stream);
  EXPECT_EQ(a->errorCount, 0);
  EXPECT_EQ(a->errors, nullptr);
}

TEST(HostRecords, WhatAPlugInAddsIsReleasedWithTheProblem)
{
  // Error lines left in the list, a dynamic output with its value, writer
  // names and a registry entry: vorn_close frees them all (LSan checks).
  Problem pr;
  aimContext *a = nullptr;
  ASSERT_EQ(vorn_makeAnalysis(pr.p, "kind", "a", &a), 0);
  a->errors = static_cast<aimErrorEntry *>(GX_alloc(sizeof(aimErrorEntry)));
  a->errors[0] = aimErrorEntry{nullptr, AIM_INFO, 0, 1, static_cast<char **>(GX_alloc(sizeof(char *)))};
  a->errors[0].lines[0] = GX_strdup("left over");
  a->errorCount = 1;

  hostAnalysis *an = a->analysis;
  auto *value = static_cast<hostValue *>(GX_alloc(sizeof(hostValue)));
  vorn_initValue(value);
  value->type = HOST_STRING;
  // Two strings are packed one after the other: 'x', 0, 'y', 0 fill the four bytes. A string copy
  // would stop after the "x", hence the memcpy.
  value->length = 2;
  value->vals.string = static_cast<char *>(GX_alloc(4));
  std::memcpy(value->vals.string, "x\0y", 4);
  value->units = GX_strdup("m");
  auto *object = static_cast<hostObject *>(GX_alloc(sizeof(hostObject)));
  // Clearing the whole object leaves each field not set below null or zero, so the release does
  // not follow a stray pointer.
  std::memset(object, 0, sizeof *object);
  object->magic = AIM_MAGIC;
  object->type = HOST_VALUE;
  object->subtype = HOST_ANALYSISDYNO;
  object->name = GX_strdup("Extra");
  object->blind = value;
  // The owner texts are copied because each object frees its own; shared pointers would be freed
  // twice.
  for (int i = 0; i < 3; ++i)
    object->ownerTexts[i] = GX_strdup(pr.p->problemObject->ownerTexts[i]);
  an->dynOutputs = static_cast<hostObject **>(GX_alloc(sizeof(hostObject *)));
  an->dynOutputs[0] = object;
  an->dynOutputCount = 1;

  // The names are owned copies too, and count tells how many slots are in use.
  a->writers.names[0] = GX_strdup("vtkWriter");
  a->writers.names[1] = GX_strdup("stlWriter");
  a->writers.count = 2;

  pr.p->registry = static_cast<hostRegistryEntry *>(GX_alloc(sizeof(hostRegistryEntry)));
  pr.p->registry[0] = hostRegistryEntry{GX_strdup("span"), 1, 0, 0};
  // No expectation follows: the destructor of pr closes the problem here, and a block it misses is
  // reported as a leak.
  pr.p->registryCount = 1;
}

TEST(HostRecords, BoundsHoldVertexSetsAndDataSets)
{
  Problem pr;
  aimContext *a = nullptr;
  ASSERT_EQ(vorn_makeAnalysis(pr.p, "kind", "a", &a), 0);
  hostObject *bound = nullptr, *vs = nullptr, *ds = nullptr, *xyz = nullptr;
  ASSERT_EQ(vorn_addBound(pr.p, "wing", &bound), 0);
  // Only the address matters: the vertex set keeps the pointer and hands it back unchanged.
  int discr = 0;
  ASSERT_EQ(vorn_addVertexSet(bound, a, &discr, &vs), 0);
  const double data[6] = {1, 2, 3, 4, 5, 6};
  // Two points of rank 3 take 2 x 3 = 6 values, so data[5] is the last component of the second
  // point.
  ASSERT_EQ(vorn_addDataSet(vs, "Pressure", 0, 2, 3, data, "Pa", &ds), 0);
  // A data set may be added without values and without units; the 4 is its data kind, checked at
  // the end.
  ASSERT_EQ(vorn_addDataSet(vs, "xyz", 4, 2, 3, nullptr, nullptr, &xyz), 0);
  ASSERT_EQ(pr.p->boundCount, 1);
  EXPECT_STREQ(pr.p->bounds[0]->name, "wing");
  // Each level is an object whose blind holds the record with the next list: bound, vertex set,
  // data set.
  const auto *b = static_cast<const hostBound *>(pr.p->bounds[0]->blind);
  ASSERT_EQ(b->vertexSetCount, 1);
  EXPECT_EQ(b->vertexSets[0]->type, HOST_VERTEXSET);
  const auto *v = static_cast<const hostVertexSet *>(b->vertexSets[0]->blind);
  EXPECT_EQ(v->analysisObject->blind, a->analysis);
  EXPECT_EQ(v->discr, &discr);
  ASSERT_EQ(v->dataSetCount, 2);
  EXPECT_EQ(v->dataSets[0]->type, HOST_DATASET);
  EXPECT_STREQ(v->dataSets[0]->name, "Pressure");
  const auto *d = static_cast<const hostDataSet *>(v->dataSets[0]->blind);
  EXPECT_EQ(d->pointCount, 2);
  EXPECT_EQ(d->rank, 3);
  EXPECT_EQ(d->data[5], 6.0);
  EXPECT_STREQ(d->dataUnits, "Pa");
  EXPECT_EQ(static_cast<const hostDataSet *>(v->dataSets[1]->blind)->dataKind, 4);
}

TEST(HostRecords, AFailedAllocationWhileLoadingLeavesNothingBehind)
{
  // Each allocation of loading a plug-in fails in turn; the load reports it,
  // and closing the problem releases whatever was made (the leak checker
  // watches the rest).
  for (int n = 1;; ++n) {
    // The loop ends when loading needs fewer than n allocations and so succeeds. The limit stops
    // it if that never happens.
    ASSERT_LT(n, 1000);
    Problem pr;
    aimContext *a = nullptr;
    testing::internal::CaptureStdout();
    // Set only after the problem is open, so the failure hits the loading and not vorn_open.
    GXS_failAllocationAfter(n);
    const int status = vorn_loadAnalysis(pr.p, "testAIM", "a", &a);
    // Turned off before closing, so that a failure still pending cannot strike the cleanup or the
    // next round.
    GXS_failAllocationAfter(0);
    vorn_close(pr.p);
    // Cleared so that the destructor does not close the same problem again.
    pr.p = nullptr;
    // The text is dropped, but the call is needed: a new capture cannot start while one is active.
    testing::internal::GetCapturedStdout();
    if (status == 0)
      break;
    EXPECT_LT(status, 0) << n;
  }
}

TEST(HostRecords, PlugInRerunWithoutChangesSeesNothingNew)
{
  Problem pr;
  aimContext *a = nullptr;
  testing::internal::CaptureStdout();
  ASSERT_EQ(vorn_loadAnalysis(pr.p, "testAIM", "a", &a), 0);
  ASSERT_EQ(vorn_runAnalysis(a), 0);
  ASSERT_EQ(vorn_runAnalysis(a), 0);
  hostValue *bodies = nullptr;
  ASSERT_EQ(vorn_calcOutput(a, 2, &bodies), 0);
  ASSERT_EQ(vorn_calcOutput(a, 2, &bodies), 0); // once per run
  const std::string out = testing::internal::GetCapturedStdout();
  // The two runs differ only in the last word: the first sees new geometry, the second finds it
  // unchanged.
  EXPECT_NE(out.find("testAIM[0] a: 0 bodies, 0 design parameters, Length 1 m, geometry new\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("testAIM[0] a: 0 bodies, 0 design parameters, Length 1 m, geometry unchanged\n"),
            std::string::npos)
      << out;
  size_t calls = 0;
  // Each search starts one character after the last hit; two requests for output 2 must give a
  // single call into the plug-in.
  for (size_t at = out.find("aimCalcOutput"); at != std::string::npos; at = out.find("aimCalcOutput", at + 1))
    ++calls;
  EXPECT_EQ(calls, 1u);
  EXPECT_EQ(vorn_loadAnalysis(pr.p, "noSuchAIM", "b", &a), VORN_NOTFOUND);
  // A name with a path is refused as a bad name, not looked up and reported as not found.
  EXPECT_EQ(vorn_loadAnalysis(pr.p, "../testAIM", "b", &a), VORN_BADNAME);
  testing::internal::CaptureStdout();
  vorn_close(pr.p);
  pr.p = nullptr;
  // The whole text is compared, so the one loaded analysis is cleaned up once and the two refused
  // loads add nothing.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "testAIM[0] aimCleanup\n");
}

} // namespace

namespace
{

// The unit database is read once per process, so its absence is tried in a
// fresh process (the death-test child re-runs this test alone). The child's
// status comes back through a return, so that its scratch folder is removed
// before std::exit, which runs no destructor of a local.
int run_without_unit_database()
{
  // This must be set before the first vorn_open of the process, which reads the database.
  setenv("UDUNITS2_XML_PATH", "/nonexistent/udunits2.xml", 1);
  ScratchDir dir;
  // The death test matches only stderr, so stdout is collected in a file and copied to stderr at
  // the end.
  if (!std::freopen(dir.file("out.txt").c_str(), "w", stdout))
    return 3;
  hostProblem *p = nullptr;
  if (vorn_open(dir.file("root").c_str(), VORN_TEST_ZIR_ROOT, &p) != 0 || p->unitSystem)
    return 1;
  double x = 1;
  // Without a database different units cannot be converted, but equal unit names still succeed.
  const int convert = vorn_convert(p, "cm", "m", 1, &x);
  const int same = vorn_convert(p, "m", "m", 1, &x);
  vorn_close(p);
  hostProblem *q = nullptr; // a second problem: no second warning
  EXPECT_EQ(vorn_open(dir.file("root2").c_str(), VORN_TEST_ZIR_ROOT, &q), 0);
  vorn_close(q);
  // Output to a file is buffered; without the flush the warning could be missing from what is read
  // back.
  std::fflush(stdout);
  const std::string out = read_file(dir.file("out.txt"));
  std::fprintf(stderr, "%s", out.c_str());
  // The exit code tells what failed: 1 the open or an unexpected unit system, 2 the conversions, 3
  // the redirection.
  return convert == VORN_UNITS && same == 0 ? 0 : 2;
}

void open_without_unit_database()
{
  std::exit(run_without_unit_database());
}

TEST(HostRecordsDeathTest, WithoutUnitDatabaseOneWarningAndNoConversion)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern is anchored at both ends, so a second warning or other output on stderr fails the
  // test.
  EXPECT_EXIT(open_without_unit_database(), testing::ExitedWithCode(0),
              "^ VORN Warning: no unit database found; unit conversions are not available\n$");
}

} // namespace
