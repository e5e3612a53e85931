// The multi-process layer: partitions, parameters by capability, and real
// exchanges between forked processes through the registered fork, mmap and
// pipe. A regression that blocks is stopped by the test's CTest timeout;
// the workers die with the test process, so none outlives it.
#include "ug_mp.h"
#include "ug_param_test_util.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <numeric>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Fills the three slots with the real system calls, which makes the layer capable of forking but
// not of message passing.
void register_system()
{
  ug_mp_register_fork_function(fork);
  ug_mp_register_mmap_function(mmap);
  ug_mp_register_pipe_function(pipe);
}

// Empties all ten slots. A null slot means that the capability is missing, and since slots last
// for the whole process, a test that fills them must end here to keep later tests independent.
void register_nothing()
{
  ug_mp_register_fork_function(nullptr);
  ug_mp_register_mmap_function(nullptr);
  ug_mp_register_pipe_function(nullptr);
  ug_mp_register_ug_mp_mpi_init_function(nullptr);
  ug_mp_register_ug_mp_mpi_pid_function(nullptr);
  ug_mp_register_ug_mp_mpi_end_function(nullptr);
  ug_mp_register_ug_mp_mpi_recv_int_function(nullptr);
  ug_mp_register_ug_mp_mpi_recv_double_function(nullptr);
  ug_mp_register_ug_mp_mpi_send_int_function(nullptr);
  ug_mp_register_ug_mp_mpi_send_double_function(nullptr);
}

// Waits for a worker and gives its exit status (-1 when it did not exit).
int wait_for(pid_t pid)
{
  int status = 0;
  // A worker killed by a signal has no exit status, so it is reported as -1 and cannot be mistaken
  // for success.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

// Runs body in a worker forked through the layer; the worker ends with 0
// when body returned 0 and no expectation failed in it.
pid_t fork_worker(const std::function<int()> &body)
{
  const pid_t pid = ug_mp_fork();
  if (pid == 0) {
    // Comes before the body, so a worker that blocks in a transfer does not survive a test process
    // that is stopped.
    die_with_parent();
    const int result = body();
    // _exit keeps the worker from returning into the test runner and from running the parent's
    // exit handlers or flushing its copied stdio buffers. HasFailure also sees failures the parent
    // had recorded before the fork, because the worker starts with a copy of that state.
    _exit(result == 0 && !testing::Test::HasFailure() ? 0 : 1);
  }
  // Reached in the parent alone. A failed fork comes back as a negative number, so callers assert
  // that the result is above 0.
  return pid;
}

class MultiProcess : public testing::Test
{
protected:
  void SetUp() override { register_system(); }
  void TearDown() override
  {
    // Runs even when an assertion left a test early, so pipes and shared memory do not leak into
    // the next one. 8 is above the largest process count used with this fixture, and the call must
    // also cope with a run that has already ended.
    ug_mp_fork_end(8);
    ug_fail_allocation_after(0);
    register_nothing();
  }
};

struct PartCase {
  std::vector<INT_> weights;
  INT_ nproc;
  std::vector<INT_> map;
};

TEST(MPPartition, MapsByWeight)
{
  // In the first row process 1 takes weight 5 and process 0 takes 3 + 2 = 5. In the fourth, the
  // single 7 balances seven ones. With {10, 10, 1} the last item finds both processes full, so
  // process 0 ends with 11 against 10. A process count of 0 is treated like 1.
  const PartCase cases[] = {
      {{5, 3, 2}, 2, {1, 0, 0}},
      {{1, 1, 1, 1, 1}, 3, {2, 1, 0, 2, 1}},
      {{4, 4, 4, 4}, 2, {1, 0, 1, 0}},
      {{7, 1, 1, 1, 1, 1, 1, 1}, 2, {1, 0, 0, 0, 0, 0, 0, 0}},
      {{10, 10, 1}, 2, {0, 1, 0}}, // no capacity left: process 0
      {{3, 9}, 1, {0, 0}},
      {{3, 9}, 0, {0, 0}},
  };
  for (const PartCase &c : cases) {
    // -9 is no valid process number, so an entry that was not written shows up in the comparison.
    std::vector<INT_> map(c.weights.size(), -9);
    EXPECT_EQ(
        ug_mp_set_part_map_wt(static_cast<INT_>(c.weights.size()), c.nproc, c.weights.data(), map.data()), 0);
    EXPECT_EQ(map, c.map) << "nproc " << c.nproc;
  }
  INT_ untouched = -9;
  // With no items the null weights must not be read, nor the map written.
  EXPECT_EQ(ug_mp_set_part_map_wt(0, 2, nullptr, &untouched), 0);
  EXPECT_EQ(untouched, -9);
}

// A failed allocation of a work array is the routine's error number and
// leaves the map alone.
TEST(MPPartition, AllocationFailureIsItsErrorNumber)
{
  const std::vector<INT_> weights = {5, 3, 2};
  // Fails the first, second and third allocation in turn, so each error path must release what was
  // obtained before it and still report the same number.
  for (int n = 1; n <= 3; ++n) {
    std::vector<INT_> map(3, -9);
    INT_ status = 0;
    const CapturedOutput out = capture_output([&] {
      ug_fail_allocation_after(n);
      status = ug_mp_set_part_map_wt(3, 2, weights.data(), map.data());
      ug_fail_allocation_after(0);
    });
    EXPECT_EQ(status, 103310) << n;
    EXPECT_EQ(out.err, "*** ERROR 103310 : unable to allocate required memory ***\n") << n;
    EXPECT_EQ(map, std::vector<INT_>(3, -9)) << n;
  }
}

TEST(MPPartition, QuickSortCarriesTheCompanion)
{
  // All keys are equal, so the result shows just how the companion is permuted: the sort is not
  // stable, and this pins the exact order it gives to ties.
  INT_ equal[] = {4, 4, 4, 4};
  INT_ order[] = {0, 1, 2, 3};
  ug_mp_quickSort(equal, order, 0, 3);
  EXPECT_EQ(std::vector<INT_>(order, order + 4), (std::vector<INT_>{3, 0, 1, 2}));

  // Sorted input (the deepest case of a last-value pivot) and a scrambled one.
  for (int scrambled = 0; scrambled < 2; ++scrambled) {
    std::vector<INT_> values(5000), companion(5000);
    for (INT_ j = 0; j < 5000; ++j)
      values[j] = scrambled ? (j * 7919) % 5003 : j;
    std::iota(companion.begin(), companion.end(), 0);
    const std::vector<INT_> original = values;
    ug_mp_quickSort(values.data(), companion.data(), 0, 4999);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    // The companion began as 0, 1, 2 and so on, so after the sort it must name the original
    // position of each value.
    for (INT_ j = 0; j < 5000; ++j)
      ASSERT_EQ(values[j], original[companion[j]]);
  }
}

// Counts of the layer's entries and the limits of parallel_mode, by which
// slots are filled.
TEST(MPParameters, DependOnTheRegisteredSlots)
{
  // These stubs do no work. They make the slots non-null, which is what the capability tests look
  // at.
  auto mpi_control = [](INT_ *, char ***, INT_ *, INT_ *, INT_ *, void *) -> INT_ { return 0; };
  auto mpi_int = [](INT_ *, INT_, INT_, INT_) -> INT_ { return 0; };
  auto mpi_double = [](double *, INT_, INT_, INT_) -> INT_ { return 0; };
  struct Case {
    bool fork, mpi;
    const char *options; // text entries defined
    INT_ max_mode, level_mode, level_buffer;
    // Each row follows from the slots: fork alone allows mode 1 and brings "-np" and nproc,
    // message passing alone allows mode 2 and brings "-mpi" without nproc, and both together add
    // "-fork".
    bool nproc;
  } cases[] = {
      {false, false, "", 0, 0, 0, false},
      {true, false, "-np", 1, 1, 4, true},
      {false, true, "-mpi", 2, 1, 0, true},
      {true, true, "-np -fork -mpi", 2, 1, 4, true},
  };
  for (const Case &c : cases) {
    // The slots survive from the previous row, so each row starts from empty ones.
    register_nothing();
    if (c.fork)
      register_system();
    if (c.mpi) {
      ug_mp_register_ug_mp_mpi_init_function(mpi_control);
      ug_mp_register_ug_mp_mpi_pid_function(mpi_control);
      ug_mp_register_ug_mp_mpi_end_function(mpi_control);
      ug_mp_register_ug_mp_mpi_recv_int_function(mpi_int);
      ug_mp_register_ug_mp_mpi_recv_double_function(mpi_double);
      ug_mp_register_ug_mp_mpi_send_int_function(mpi_int);
      ug_mp_register_ug_mp_mpi_send_double_function(mpi_double);
    }
    EXPECT_EQ(ug_mp_fork_test(), c.fork ? 1 : 0);
    EXPECT_EQ(ug_mp_mpi_test(), c.mpi ? 1 : 0);
    UG_Param_Struct *raw = nullptr;
    ASSERT_EQ(ug_malloc_param(&raw), 0);
    // From here the struct is released by its owner, even when an assertion below leaves the test.
    ParamPtr p(raw);
    ASSERT_EQ(ug_mp_initialize_param(p.get()), 0);
    std::string options;
    for (INT_ j = 0; j < p->Number_of_Char_Params; ++j)
      options += (j ? " " : "") + p->Char_Param_Name[j];
    EXPECT_EQ(options, c.options);
    EXPECT_EQ(value_of(p.get(), "parallel_mode@max"), std::to_string(c.max_mode));
    INT_ unused = 0;
    // The variant with the trailing underscore gives the position of the parameter, negative when
    // it does not exist, and that position indexes the level array.
    const INT_ mode_index = ug_get_int_param_("parallel_mode", &unused, p.get());
    const INT_ buffer_index = ug_get_int_param_("n_shmem_buffer", &unused, p.get());
    ASSERT_GE(mode_index, 0);
    ASSERT_GE(buffer_index, 0);
    EXPECT_EQ(p->Int_Param_Level[mode_index], c.level_mode);
    EXPECT_EQ(p->Int_Param_Level[buffer_index], c.level_buffer);
    EXPECT_EQ(value_of(p.get(), "nproc"), c.nproc ? "1" : "<none>");
    EXPECT_EQ(value_of(p.get(), "n_shmem_buffer"), "100000");

    Argv argv({"parallel_mode=1"});
    capture_output([&] { EXPECT_EQ(ug_set_params_from_arg(argv.get(), argv.argc, 0, 0, p.get()), 0); });
    // The requested 1 is clipped to the maximum: without any capability the limit is 0 and the
    // value stays 0, while limits of 1 and 2 let it through.
    EXPECT_EQ(value_of(p.get(), "parallel_mode"), c.max_mode >= 1 ? "1" : "0");
  }
  register_nothing();
}

TEST(MPSlots, WithoutPrimitivesEverythingStaysInOneProcess)
{
  register_nothing();
  int fds[2] = {-1, -1};
  EXPECT_EQ(ug_mp_fork(), -1);
  EXPECT_EQ(ug_mp_pipe(fds), -1);
  EXPECT_EQ(ug_mp_shmem_mmap(64), nullptr);
  INT_ status = 0;
  const CapturedOutput out = capture_output([&] { status = ug_mp_fork_init(1, 1, 2, 100); });
  // The mmap slot is empty as well, yet the pipe error is the one reported, and just once.
  EXPECT_EQ(status, 3311);
  EXPECT_EQ(out.err, "*** ERROR 3311 : unable to create sync pipes ***\n");
  // A marker that is not null and is never dereferenced; the call has to overwrite it with null to
  // show that no pipes exist.
  int(*host)[2] = reinterpret_cast<int(*)[2]>(0x1);
  ug_mp_sync_getp(&host, nullptr);
  EXPECT_EQ(host, nullptr);
}

// Transfers without their shared memory (never set up, or set up without
// buffers of that type) fail with the layer's error instead of crashing.
TEST_F(MultiProcess, TransfersWithoutSharedMemoryFail)
{
  INT_ value = 0;
  INT_ *array = nullptr;
  INT_ n = 0;
  const INT_ sent[] = {0, 1};
  const CapturedOutput out = capture_output([&] {
    // The first argument is the caller's own process number and the second the partner's, for
    // receives and sends alike. Process 0 is the parent.
    EXPECT_EQ(ug_mp_recv_int_param(0, 1, 1, &value), 3301);
    EXPECT_EQ(ug_mp_send_int_param(1, 0, 1, 4), 3300);
    // The first flag asks for double buffers and the second for INT_ buffers, so the INT_
    // transfers that follow find pipes but no memory of their type.
    ASSERT_EQ(ug_mp_fork_init(1, 0, 2, 100), 0); // double buffers only
    EXPECT_EQ(ug_mp_recv_int_data(0, 1, 0, 1, 1, &n, &array), 3301);
    EXPECT_EQ(ug_mp_send_int_data(1, 0, 0, 1, 1, 1, sent), 3300);
    // A run of 2 processes has the numbers 0 and 1, so 5 must be refused before it is used as an
    // index.
    EXPECT_EQ(ug_mp_send_int_data(0, 5, 0, 1, 1, 1, sent), 3300); // no worker 5
  });
  EXPECT_EQ(array, nullptr);
  EXPECT_EQ(out.err, "*** ERROR 3301 : unable to receive sync signal ***\n"
                     "*** ERROR 3300 : unable to send sync signal ***\n"
                     "*** ERROR 3301 : unable to receive sync signal ***\n"
                     "*** ERROR 3300 : unable to send sync signal ***\n"
                     "*** ERROR 3300 : unable to send sync signal ***\n");
}

// mmap signals failure with MAP_FAILED, which is not null, so a plain null check in the layer
// would miss it.
void *failing_mmap(void *, std::size_t, int, int, int, off_t)
{
  return MAP_FAILED;
}
int failing_pipe(int *)
{
  return -1;
}

// A pipe stand-in that opens real pipes but fails on its n-th call.
int pipe_calls_left = 0;
// Fails exactly once. With a start value of 2 the first call counts down to 1 and opens a pipe,
// the second reaches 0 and fails, and later calls go below 0 and open pipes again.
int pipe_failing_late(int *fds)
{
  return --pipe_calls_left == 0 ? -1 : pipe(fds);
}

// Probes the numbers 0 to 1023 with F_GETFD, which fails on a closed descriptor. Unlike a
// directory listing, it opens nothing while it counts.
int open_descriptor_count()
{
  int n = 0;
  for (int fd = 0; fd < 1024; ++fd)
    if (fcntl(fd, F_GETFD) != -1)
      ++n;
  return n;
}

// When the second pipe of a pair cannot be made, the first one (already open)
// must be closed as well: no descriptor may outlive the failed set-up, for a
// failure at each pipe in turn.
TEST_F(MultiProcess, FailedPipeSetUpLeavesNoDescriptorOpen)
{
  const int before = open_descriptor_count();
  // Two processes with two pipes each make four calls, so every position of the failure is
  // covered.
  for (int failing_call = 1; failing_call <= 4; ++failing_call) {
    pipe_calls_left = failing_call;
    ug_mp_register_pipe_function(pipe_failing_late);
    INT_ status = 0;
    const CapturedOutput out = capture_output([&] { status = ug_mp_sync_create(2); });
    EXPECT_EQ(status, 3311) << "pipe call " << failing_call;
    EXPECT_EQ(out.err, "*** ERROR 3311 : unable to create sync pipes ***\n");
    // Cleaning up after a set-up that failed must be harmless, since callers may do it regardless
    // of the status.
    ug_mp_sync_cleanup(2);
    EXPECT_EQ(open_descriptor_count(), before) << "pipe call " << failing_call;
  }
  register_system();
}

TEST_F(MultiProcess, FailedMappingsAndPipesAreReportedAndUndone)
{
  // The pipes still work here, so the failure comes after they were made, and they have to be
  // given up again.
  ug_mp_register_mmap_function(failing_mmap);
  INT_ status = 0;
  CapturedOutput out = capture_output([&] { status = ug_mp_fork_init(1, 1, 3, 100); });
  EXPECT_EQ(status, 103302);
  EXPECT_EQ(out.err, "*** ERROR 103302 : unable to allocate shared memory ***\n");
  INT_ *int_param = reinterpret_cast<INT_ *>(0x1);
  ug_mp_shmem_getp(nullptr, &int_param, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(int_param, nullptr);

  // Puts the real mmap back, so the failing pipe is the single cause of the next error.
  register_system();
  ug_mp_register_pipe_function(failing_pipe);
  out = capture_output([&] { status = ug_mp_fork_init(1, 1, 3, 100); });
  EXPECT_EQ(status, 3311);

  register_system();
  out = capture_output([&] {
    // The first and the third allocation of the set-up belong to different steps and give
    // different numbers, 103308 and 103300. The injection is disarmed inside the capture, before
    // any expectation runs.
    ug_fail_allocation_after(1);
    status = ug_mp_fork_init(1, 1, 3, 100);
    ug_fail_allocation_after(0);
  });
  EXPECT_EQ(status, 103308);
  out = capture_output([&] {
    ug_fail_allocation_after(3);
    status = ug_mp_fork_init(1, 1, 3, 100);
    ug_fail_allocation_after(0);
  });
  EXPECT_EQ(status, 103300);
}

// Worker k sends two parameters and then the arrays of the table below
// through buffers of 4 values: empty ones, single items, 2.5 buffers, and
// widths above 1. The parent receives each in turn into an array whose item 0
// holds a mark that the transfer must leave alone.
TEST_F(MultiProcess, TransfersOfParametersAndArrays)
{
  constexpr INT_ kBuffer = 4;
  constexpr INT_ kNproc = 3;
  // count leaves out item 0, so an array has width * (count + 1) values. Width 1 and count 10 send
  // ten values as 4 + 4 + 2; width 3 and count 3 send nine values out of an array of twelve, the
  // first three being item 0.
  struct Transfer {
    INT_ type, width, count;
  };
  const Transfer transfers[] = {
      {UG_MP_INT, 1, 0},    {UG_MP_INT, 1, 1},     {UG_MP_INT, 1, 10}, {UG_MP_DOUBLE, 1, 0},
      {UG_MP_DOUBLE, 1, 1}, {UG_MP_DOUBLE, 1, 10}, {UG_MP_INT, 3, 3},  {UG_MP_DOUBLE, 2, 5},
  };
  // Has to come before the forks, because workers get at the pipes and the shared memory by
  // inheriting them.
  ASSERT_EQ(ug_mp_fork_init(1, 1, kNproc, kBuffer), 0);

  // The value at flat position j of worker k's array.
  auto value = [](INT_ k, INT_ j) { return 1000.0 * k + 0.5 * j; };

  std::vector<pid_t> workers;
  for (INT_ k = 1; k < kNproc; ++k) {
    workers.push_back(fork_worker([&, k] {
      INT_ status = ug_mp_send_int_param(k, 0, 1, 7 * k);
      if (status == 0)
        status = ug_mp_send_double_param(k, 0, 1, 0.25 * k);
      for (const Transfer &t : transfers) {
        const INT_ n = t.width * (t.count + 1);
        std::vector<INT_> iv(static_cast<std::size_t>(n));
        std::vector<double> dv(static_cast<std::size_t>(n));
        for (INT_ j = 0; j < n; ++j) {
          // Doubling removes the half, so the conversion is exact: worker 1 at position 3 has
          // 1001.5 and sends 2003.
          iv[j] = static_cast<INT_>(2 * value(k, j));
          dv[j] = value(k, j);
        }
        // After a failure the remaining transfers are skipped and the status goes out through the
        // exit code, as the worker's own output is not examined.
        if (status == 0)
          status = t.type == UG_MP_INT ? ug_mp_send_int_data(k, 0, 0, 1, t.width, t.count, iv.data())
                                       : ug_mp_send_double_data(k, 0, 0, 1, t.width, t.count, dv.data());
      }
      return status;
    }));
    ASSERT_GT(workers.back(), 0);
  }

  INT_ *n_int_data = nullptr;
  INT_ *n_double_data = nullptr;
  ug_mp_shmem_getp(nullptr, nullptr, nullptr, &n_int_data, nullptr, &n_double_data, nullptr);
  // The parent serves worker 1 completely before worker 2, and inside each worker in the order in
  // which it sends. A different order would leave both sides waiting for each other.
  for (INT_ k = 1; k < kNproc; ++k) {
    INT_ iv = 0;
    double dv = 0.0;
    ASSERT_EQ(ug_mp_recv_int_param(0, k, 1, &iv), 0);
    ASSERT_EQ(ug_mp_recv_double_param(0, k, 1, &dv), 0);
    EXPECT_EQ(iv, 7 * k);
    EXPECT_EQ(dv, 0.25 * k);
    for (const Transfer &t : transfers) {
      const std::string what = "worker " + std::to_string(k) + (t.type == UG_MP_INT ? " int" : " double") +
                               " width " + std::to_string(t.width) + " count " + std::to_string(t.count);
      INT_ err = 0;
      INT_ n = -1;
      n_int_data[k] = -5; // an empty transfer must still write its count
      n_double_data[k] = -5;
      if (t.type == UG_MP_INT) {
        // Room for item 0 only. The receive learns the count, resizes the array and may move it,
        // which is why it takes the address of the pointer.
        INT_ *a = ug_alloc_array<INT_>(&err, static_cast<std::size_t>(t.width));
        std::fill(a, a + t.width, -77);
        ASSERT_EQ(ug_mp_recv_int_data(0, k, 0, 1, t.width, &n, &a), 0) << what;
        EXPECT_EQ(n_int_data[k], t.count) << what;
        for (INT_ j = 0; j < t.width; ++j)
          EXPECT_EQ(a[j], -77) << what;
        for (INT_ j = t.width; j < t.width * (t.count + 1); ++j)
          EXPECT_EQ(a[j], static_cast<INT_>(2 * value(k, j))) << what << " position " << j;
        ug_free(a);
      } else {
        double *a = ug_alloc_array<double>(&err, static_cast<std::size_t>(t.width));
        std::fill(a, a + t.width, -77.0);
        ASSERT_EQ(ug_mp_recv_double_data(0, k, 0, 1, t.width, &n, &a), 0) << what;
        EXPECT_EQ(n_double_data[k], t.count) << what;
        for (INT_ j = 0; j < t.width; ++j)
          EXPECT_EQ(a[j], -77.0) << what;
        for (INT_ j = t.width; j < t.width * (t.count + 1); ++j)
          EXPECT_EQ(a[j], value(k, j)) << what << " position " << j;
        ug_free(a);
      }
      EXPECT_EQ(n, t.count) << what;
    }
  }
  for (pid_t w : workers)
    EXPECT_EQ(wait_for(w), 0);
}

TEST_F(MultiProcess, TransferLinesWithMessageFlag2)
{
  ASSERT_EQ(ug_mp_fork_init(0, 1, 2, 100), 0);
  // The worker's message flag stays 0, so the lines compared below come from the parent's receive
  // alone.
  const pid_t w = fork_worker([] {
    const INT_ a[] = {0, 11, 12};
    return ug_mp_send_int_data(1, 0, 0, 1, 1, 2, a);
  });
  ASSERT_GT(w, 0);
  INT_ *received = nullptr;
  INT_ n = 0;
  const CapturedOutput out =
      capture_output([&] { EXPECT_EQ(ug_mp_recv_int_data(0, 1, 2, 1, 1, &n, &received), 0); });
  const std::string head = "\nUG_MP    : Receive data from process 1.\nUG_MP    : CPU Time          =";
  // The elapsed time cannot be predicted, so the text before it, its width of 10 and the 9
  // characters of " seconds\n" are checked instead.
  ASSERT_EQ(out.out.size(), head.size() + 10 + 9) << out.out;
  EXPECT_EQ(out.out.substr(0, head.size()), head);
  const std::string seconds = out.out.substr(head.size(), 10);
  EXPECT_EQ(seconds.find_first_not_of(" 0123456789."), std::string::npos) << seconds;
  // A point at index 6 of 10 leaves three decimals.
  EXPECT_EQ(seconds[6], '.');
  EXPECT_EQ(out.out.substr(head.size() + 10), " seconds\n");
  // The receive started from a null array, so it also had to allocate it. Item 0 counts towards
  // the size but not towards n.
  EXPECT_EQ(n, 2);
  EXPECT_EQ(received[2], 12);
  ug_free(received);
  EXPECT_EQ(wait_for(w), 0);
}

// A run as the surface mesher makes it: "-np 3" from the argument vector,
// items shared out by weight, each process computing its own items, the
// parent collecting (item, result) pairs from the workers.
TEST_F(MultiProcess, RunWithThreeProcessesSharesItemsByWeight)
{
  UG_Param_Struct *raw = nullptr;
  ASSERT_EQ(ug_malloc_param(&raw), 0);
  ParamPtr p(raw);
  ASSERT_EQ(ug_initialize_param(4, p.get()), 0);
  ASSERT_EQ(ug_initialize_molv_param(4, p.get()), 0);
  ASSERT_EQ(ug_mp_initialize_param(p.get()), 0);
  // "-np 3" sets two parameters, nproc and parallel_mode. The buffer of 100 is smaller than the
  // 240 inputs, so these travel in parts of 100, 100 and 40.
  Argv argv({"-np", "3", "n_shmem_buffer=100"});
  const CapturedOutput lines =
      capture_output([&] { EXPECT_EQ(ug_set_params_from_arg(argv.get(), argv.argc, 0, 1, p.get()), 0); });
  EXPECT_NE(lines.out.find("UG PARAM : parallel_mode               = 1         \n"), std::string::npos);
  EXPECT_NE(lines.out.find("UG PARAM : nproc                       = 3         \n"), std::string::npos);
  INT_ nproc = 0, mode = 0, buffer = 0;
  ASSERT_EQ(ug_get_int_param("nproc", &nproc, p.get()), 1);
  ASSERT_EQ(ug_get_int_param("parallel_mode", &mode, p.get()), 1);
  ASSERT_EQ(ug_get_int_param("n_shmem_buffer", &buffer, p.get()), 1);
  ASSERT_EQ(nproc, 3);
  ASSERT_EQ(mode, 1);

  // 240 items; the weights make the shares uneven and exercise chunking.
  constexpr INT_ kItems = 240;
  std::vector<INT_> weights(kItems), map(kItems, -1);
  // The weights run from 1 to 11: j = 1 gives 5 and j = 2 gives 9.
  for (INT_ j = 0; j < kItems; ++j)
    weights[j] = 1 + (j * 37) % 11;
  ASSERT_EQ(ug_mp_set_part_map_wt(kItems, nproc, weights.data(), map.data()), 0);
  // The sum is 1440, so an even share for three processes is 480. The tolerance of 11 is the
  // largest single weight, which puts each load between 469 and 491.
  const long long total = std::accumulate(weights.begin(), weights.end(), 0LL);
  std::vector<long long> load(static_cast<std::size_t>(nproc), 0);
  for (INT_ j = 0; j < kItems; ++j)
    load[map[j]] += weights[j];
  for (long long l : load)
    EXPECT_NEAR(static_cast<double>(l), static_cast<double>(total) / nproc, 11.0);

  // The parent hands each worker an offset and the items' input values; a
  // worker returns (item, result) pairs for its own items.
  constexpr INT_ kOffset = 3;
  std::vector<double> input(kItems + 1, -1.0);
  for (INT_ j = 0; j < kItems; ++j)
    input[j + 1] = 0.5 * j;
  // With the input 0.5 * j and the offset 3 this gives j * j + 3 + j, for example 33 for item 5. A
  // wrong offset or a shifted input array would change it.
  auto result_of = [](INT_ item, INT_ offset, double in) {
    return item * item + offset + static_cast<INT_>(2 * in);
  };
  // A worker uses its inherited copy of map to find its items, so the map must be complete before
  // the forks.
  auto my_items = [&](INT_ k, INT_ offset, const double *in) {
    std::vector<INT_> pairs(2, 0); // item 0 of width 2 is unused
    for (INT_ j = 0; j < kItems; ++j) {
      if (map[j] == k) {
        pairs.push_back(j);
        pairs.push_back(result_of(j, offset, in[j + 1]));
      }
    }
    return pairs;
  };

  ASSERT_EQ(ug_mp_fork_init(1, 1, nproc, buffer), 0);
  std::vector<pid_t> workers;
  for (INT_ k = 1; k < nproc; ++k) {
    workers.push_back(fork_worker([&, k] {
      INT_ offset = 0;
      double *in = nullptr;
      INT_ n_in = 0;
      // Receives the offset, then the inputs, then sends its pairs. The parent's loop below
      // mirrors this order step by step.
      INT_ status = ug_mp_recv_int_param(k, 0, mode, &offset);
      if (status == 0)
        status = ug_mp_recv_double_data(k, 0, 0, mode, 1, &n_in, &in);
      if (status == 0 && n_in != kItems)
        status = 1;
      if (status == 0) {
        const std::vector<INT_> pairs = my_items(k, offset, in);
        // Half the vector's length is the number of pairs including the unused one, so one is
        // subtracted to get the count.
        status = ug_mp_send_int_data(k, 0, 0, mode, 2, static_cast<INT_>(pairs.size() / 2 - 1), pairs.data());
      }
      ug_free(in);
      return status;
    }));
    ASSERT_GT(workers.back(), 0);
  }
  std::vector<INT_> done_by(kItems, -1), result(kItems, 0);
  // Process 0 is a worker too and computes its own share without any transfer.
  const std::vector<INT_> own = my_items(0, kOffset, input.data());
  // Starts at 2 to step over the unused pair.
  for (std::size_t i = 2; i < own.size(); i += 2) {
    done_by[own[i]] = 0;
    result[own[i]] = own[i + 1];
  }
  for (INT_ k = 1; k < nproc; ++k) {
    ASSERT_EQ(ug_mp_send_int_param(0, k, mode, kOffset), 0);
    ASSERT_EQ(ug_mp_send_double_data(0, k, 0, mode, 1, kItems, input.data()), 0);
    INT_ *pairs = nullptr;
    INT_ n = 0;
    ASSERT_EQ(ug_mp_recv_int_data(0, k, 0, mode, 2, &n, &pairs), 0);
    for (INT_ i = 1; i <= n; ++i) {
      // An item that already has an owner would mean that two processes computed it.
      EXPECT_EQ(done_by[pairs[2 * i]], -1);
      done_by[pairs[2 * i]] = k;
      result[pairs[2 * i]] = pairs[2 * i + 1];
    }
    ug_free(pairs);
  }
  // Closing the parent's side before waiting lets a worker that is still blocked end with an error
  // instead of holding up waitpid.
  ug_mp_fork_end(nproc);
  for (pid_t w : workers)
    EXPECT_EQ(wait_for(w), 0);
  // Equality with the map proves that each item was computed, and by the process it was assigned
  // to; a -1 would mark a lost item.
  EXPECT_EQ(done_by, map);
  for (INT_ j = 0; j < kItems; ++j)
    EXPECT_EQ(result[j], j * j + kOffset + j);
}

// The surface mesher's registry built in one call through the program
// registry: core and family tables for code 4, the layer's table as a
// module table, and one vector that touches all three.
TEST(MPParameters, SurfaceMesherRegistryThroughTheProgramRegistry)
{
  // The program registry and the slots belong to the process, so they are filled in a child and
  // vanish with it.
  run_in_child([] {
    register_system();
    ug_set_prog_param_code(4);
    ug_set_prog_param_function1(ug_initialize_molv_param);
    ug_set_prog_param_function2(ug_mp_initialize_param);
    // From the output below, "-grow 1.3" sets both mdf and cdfr, mmsg is another name for
    // Message_Flag, the range in "1,3-5" expands to 1, 3, 4, 5, and "-np 3" sets parallel_mode and
    // nproc.
    Argv argv({"-grow", "1.3", "mmsg=2", "BC_IDs", "1,3-5", "-np", "3"});
    UG_Param_Struct *raw = nullptr;
    INT_ status = -1;
    const CapturedOutput out =
        capture_output([&] { status = ug_set_prog_param(argv.get(), argv.argc, 1, 0, 1, &raw); });
    ASSERT_EQ(status, 0);
    ParamPtr p(raw);
    EXPECT_EQ(out.out, " \nUG PARAM : SETTING INPUT PARAMETERS FROM ARGUMENT VECTOR\n \n"
                       "UG PARAM : mdf                         = 2         \n"
                       "UG PARAM : cdfr                        = 1.3       \n"
                       "UG PARAM : Message_Flag                = 2         \n"
                       "UG PARAM : BC_IDs                  [ 0]= 1         \n"
                       "UG PARAM : BC_IDs                  [ 1]= 3         \n"
                       "UG PARAM : BC_IDs                  [ 2]= 4         \n"
                       "UG PARAM : BC_IDs                  [ 3]= 5         \n"
                       "UG PARAM : parallel_mode               = 1         \n"
                       "UG PARAM : nproc                       = 3         \n");
    EXPECT_EQ(out.err, "");
    // cdfs and n_shmem_buffer are not in the argument vector and print no line, so their values
    // here are the defaults.
    const std::pair<const char *, const char *> values[] = {{"mdf", "2"},
                                                            {"cdfs", "1"},
                                                            {"cdfr", "1.3"},
                                                            {"Message_Flag", "2"},
                                                            {"BC_IDs", "[1,3,4,5]"},
                                                            {"parallel_mode", "1"},
                                                            {"nproc", "3"},
                                                            {"n_shmem_buffer", "100000"}};
    for (const auto &[name, value] : values)
      EXPECT_EQ(value_of(p.get(), name), value) << name;
    // The last 4 are the layer's own entries when only fork is available: "-np", parallel_mode,
    // nproc and n_shmem_buffer.
    EXPECT_EQ(p->Number_of_Char_Params + p->Number_of_Double_Params + p->Number_of_Int_Params, 27 + 82 + 4);
  });
}

// A worker that ends before it sends: the parent's receive gives the
// layer's error instead of blocking.
volatile sig_atomic_t g_host_pipe_signals = 0;

// Only counts. The counter is a volatile sig_atomic_t, the kind of object a signal handler may
// write.
void host_pipe_handler(int)
{
  g_host_pipe_signals = g_host_pipe_signals + 1;
}

TEST_F(MultiProcess, WorkerThatEndsEarlyGivesAnErrorNotAHang)
{
  ASSERT_EQ(ug_mp_fork_init(1, 1, 3, 100), 0);
  const pid_t quits = fork_worker([] { return 0; });
  const pid_t half = fork_worker([] {
    // Takes the parent's "ready" and ends without answering.
    return ug_mp_sync_wait(2, 0);
  });
  ASSERT_GT(quits, 0);
  ASSERT_GT(half, 0);
  // Waiting for the first worker makes sure that it has ended before the parent tries to receive
  // from it.
  EXPECT_EQ(wait_for(quits), 0);

  // The "ready" written to a worker that has ended raises SIGPIPE: a host's
  // own handler of it stays in place and is not called, and no signal is
  // left pending.
  struct sigaction host {
  }, before{};
  host.sa_handler = host_pipe_handler;
  sigemptyset(&host.sa_mask);
  // The default action of SIGPIPE would end the test process, and the previous action is kept in
  // before so that it can be put back.
  ASSERT_EQ(sigaction(SIGPIPE, &host, &before), 0);
  g_host_pipe_signals = 0;

  INT_ *received = nullptr;
  INT_ n = 0;
  INT_ status = 0;
  CapturedOutput out = capture_output([&] { status = ug_mp_recv_int_data(0, 1, 0, 1, 1, &n, &received); });
  // Gone before or after the parent's "ready": end of file either way.
  EXPECT_EQ(status, 3301);
  EXPECT_EQ(out.err, "*** ERROR 3301 : unable to receive sync signal ***\n");

  // Here the "ready" is delivered, and it is the missing answer that must be noticed, through the
  // end of file on the pipe.
  out = capture_output([&] { status = ug_mp_recv_int_data(0, 2, 0, 1, 1, &n, &received); });
  EXPECT_EQ(status, 3301);
  EXPECT_EQ(out.err, "*** ERROR 3301 : unable to receive sync signal ***\n");
  EXPECT_EQ(wait_for(half), 0);
  ug_free(received);

  struct sigaction now {
  };
  // One call puts the old action back and reads out the current one, which must still be the
  // host's handler.
  sigaction(SIGPIPE, &before, &now);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(now.sa_handler, host_pipe_handler);
  EXPECT_EQ(g_host_pipe_signals, 0);
  // A signal that was blocked during the write but not consumed would still be pending here and
  // would strike the host later.
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

// The other way round: a parent that ends the run without serving a worker
// leaves the worker with an error too.
TEST_F(MultiProcess, WorkerSeesTheParentLeave)
{
  ASSERT_EQ(ug_mp_fork_init(0, 1, 2, 100), 0);
  const pid_t w = fork_worker([] {
    const INT_ a[] = {0, 1};
    INT_ status = 0;
    // Captured in the worker so that its expected error line does not appear in the output of the
    // test run.
    capture_output([&] { status = ug_mp_send_int_data(1, 0, 0, 1, 1, 1, a); });
    return status == 3301 ? 0 : 1;
  });
  ASSERT_GT(w, 0);
  // The worker is waiting for a "ready" that does not come. Closing the parent's pipe ends turns
  // that wait into an end of file, which the worker reports as 3301.
  ug_mp_fork_end(2);
  EXPECT_EQ(wait_for(w), 0);
}

// The receiver that cannot resize its array tells the sender, which stops
// with "error in another process" instead of waiting.
TEST_F(MultiProcess, ReceiverAllocationFailureReachesTheSender)
{
  ASSERT_EQ(ug_mp_fork_init(0, 1, 2, 4), 0);
  const pid_t w = fork_worker([] {
    std::vector<INT_> a(11, 5);
    INT_ status = 0;
    capture_output([&] { status = ug_mp_send_int_data(1, 0, 0, 1, 1, 10, a.data()); });
    return status == 3302 ? 0 : 1;
  });
  ASSERT_GT(w, 0);
  INT_ *received = nullptr;
  INT_ n = -1;
  INT_ status = 0;
  const CapturedOutput out = capture_output([&] {
    // Armed after the fork, so the countdown exists in the parent alone and the worker's
    // allocations are not affected. The worker then sees 3302, while the parent returns its own
    // allocation error.
    ug_fail_allocation_after(1);
    status = ug_mp_recv_int_data(0, 1, 0, 1, 1, &n, &received);
    ug_fail_allocation_after(0);
  });
  EXPECT_EQ(status, 103303);
  EXPECT_EQ(out.err, "*** ERROR 103303 : unable to allocate required memory ***\n");
  EXPECT_EQ(received, nullptr);
  EXPECT_EQ(wait_for(w), 0);
}

TEST_F(MultiProcess, CleanupClosesPipesAndForgetsMemory)
{
  ASSERT_EQ(ug_mp_fork_init(1, 1, 3, 100), 0);
  int(*host)[2] = nullptr;
  int(*slave)[2] = nullptr;
  ug_mp_sync_getp(&host, &slave);
  ASSERT_NE(host, nullptr);
  // Element 0 of a pipe pair is its read end. The number is copied because the table itself is
  // gone after the run ends.
  const int fd = host[1][0];
  EXPECT_NE(fcntl(fd, F_GETFD), -1);
  INT_ length = 0;
  INT_ **int_data = nullptr;
  double **double_data = nullptr;
  ug_mp_shmem_getp(&length, nullptr, nullptr, nullptr, &int_data, nullptr, &double_data);
  EXPECT_EQ(length, 100);
  ASSERT_NE(int_data, nullptr);
  // The parent has no buffer of its own; the buffers belong to the workers 1 and 2.
  EXPECT_EQ(int_data[0], nullptr);
  EXPECT_NE(int_data[2], nullptr);
  EXPECT_EQ(double_data[2][99], 0.0); // zero-filled
  void *mapped = int_data[2];
  // msync serves as a probe: it succeeds on mapped pages and fails on unmapped ones, without
  // touching the memory as a read would.
  EXPECT_EQ(msync(mapped, 100 * sizeof(INT_), MS_ASYNC), 0);
  ug_mp_fork_end(3);
  EXPECT_EQ(msync(mapped, 100 * sizeof(INT_), MS_ASYNC), -1); // unmapped
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  ug_mp_sync_getp(&host, &slave);
  EXPECT_EQ(host, nullptr);
  EXPECT_EQ(slave, nullptr);
  ug_mp_shmem_getp(&length, nullptr, nullptr, nullptr, &int_data, nullptr, &double_data);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(int_data, nullptr);
}

// A loopback stand-in for the message-passing hooks: what is sent is queued
// and received back in order.
std::deque<double> g_loop;
// Names the kind of call that must fail. The tests use 3 to break parameter transfers and 2 to
// break array values; 0 lets the transfers through.
INT_ g_fail_kind = 0;
// INT_ values share the queue of doubles, which holds any 32-bit integer exactly.
INT_ loop_send_int(INT_ *b, INT_ kind, INT_ n, INT_)
{
  if (kind == g_fail_kind)
    return 1;
  g_loop.insert(g_loop.end(), b, b + n);
  return 0;
}
INT_ loop_send_double(double *b, INT_ kind, INT_ n, INT_)
{
  if (kind == g_fail_kind)
    return 1;
  g_loop.insert(g_loop.end(), b, b + n);
  return 0;
}
// Fails when fewer than n values are queued. Sender and receiver are the same process here, so
// there is nobody to wait for.
INT_ loop_recv_int(INT_ *b, INT_ kind, INT_ n, INT_)
{
  if (kind == g_fail_kind || static_cast<INT_>(g_loop.size()) < n)
    return 1;
  for (INT_ j = 0; j < n; ++j, g_loop.pop_front())
    b[j] = static_cast<INT_>(g_loop.front());
  return 0;
}
INT_ loop_recv_double(double *b, INT_ kind, INT_ n, INT_)
{
  if (kind == g_fail_kind || static_cast<INT_>(g_loop.size()) < n)
    return 1;
  for (INT_ j = 0; j < n; ++j, g_loop.pop_front())
    b[j] = g_loop.front();
  return 0;
}
// Returns the flag plus 40, so the caller can tell which flag value arrived: 49 would mean that
// the 9 was passed on, 40 that it had been cleared.
INT_ loop_control(INT_ *, char ***, INT_ *, INT_ *, INT_ *flag, void *)
{
  return flag ? *flag + 40 : 0;
}

TEST(MPMessagePassing, TransfersGoThroughTheHooks)
{
  register_nothing();
  INT_ id = 9, n = 9, flag = 9;
  // Without hooks the init call describes a run of one process: number 0 of 1, flag 0. The 9s show
  // that each output was written.
  EXPECT_EQ(ug_mp_mpi_init(nullptr, nullptr, &id, &n, &flag, nullptr), 0);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(ug_mp_mpi_send_int(&id, 1, 1, 0), 0); // not message-capable: nothing happens

  ug_mp_register_ug_mp_mpi_init_function(loop_control);
  ug_mp_register_ug_mp_mpi_pid_function(loop_control);
  ug_mp_register_ug_mp_mpi_end_function(loop_control);
  ug_mp_register_ug_mp_mpi_recv_int_function(loop_recv_int);
  ug_mp_register_ug_mp_mpi_recv_double_function(loop_recv_double);
  ug_mp_register_ug_mp_mpi_send_int_function(loop_send_int);
  ug_mp_register_ug_mp_mpi_send_double_function(loop_send_double);
  flag = 9;
  EXPECT_EQ(ug_mp_mpi_init(nullptr, nullptr, &id, &n, &flag, nullptr), 40);

  g_fail_kind = 0;
  g_loop.clear();
  // Two items of width 2, after an item 0 that holds -1 twice. The comparison starts at position
  // 2, because item 0 is not transferred and the new array has no defined content there.
  const double sent[] = {-1, -1, 1.5, 2.5, 3.5, 4.5};
  // Mode 2, the fourth argument, selects the hooks. The send can finish before the receive starts
  // because the queue stores the values.
  ASSERT_EQ(ug_mp_send_double_data(1, 0, 0, 2, 2, 2, sent), 0);
  double *received = nullptr;
  INT_ count = 0;
  ASSERT_EQ(ug_mp_recv_double_data(0, 1, 0, 2, 2, &count, &received), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::vector<double>(received + 2, received + 6), std::vector<double>(sent + 2, sent + 6));
  ug_free(received);
  ASSERT_EQ(ug_mp_send_int_param(1, 0, 2, 77), 0);
  INT_ value = 0;
  ASSERT_EQ(ug_mp_recv_int_param(0, 1, 2, &value), 0);
  EXPECT_EQ(value, 77);

  struct Failure {
    INT_ kind;
    std::function<INT_()> call;
    const char *line;
  } failures[] = {
      {3,
       [] {
         INT_ v = 0;
         return ug_mp_recv_int_param(0, 1, 2, &v);
       },
       "*** ERROR 3305 : unable to receive INT_ data ***\n"},
      {3,
       [] {
         double v = 0;
         return ug_mp_recv_double_param(0, 1, 2, &v);
       },
       "*** ERROR 3306 : unable to receive double data ***\n"},
      {3, [] { return ug_mp_send_int_param(0, 1, 2, 1); }, "*** ERROR 3307 : unable to send INT_ data ***\n"},
      {2,
       [] {
         const double d[] = {0, 1};
         return ug_mp_send_double_data(0, 1, 0, 2, 1, 1, d);
       },
       "*** ERROR 3309 : unable to send double data ***\n"},
  };
  for (const Failure &f : failures) {
    g_fail_kind = f.kind;
    // Four queued values ensure that a receive fails because of the chosen kind and not for lack
    // of data.
    g_loop.assign(4, 1.0);
    INT_ status = 0;
    const CapturedOutput out = capture_output([&] { status = f.call(); });
    EXPECT_EQ(out.err, f.line);
    EXPECT_NE(status, 0);
  }
  // Both globals outlive the test, so the failing kind and the hooks are cleared for whatever runs
  // next.
  g_fail_kind = 0;
  register_nothing();
}

} // namespace
