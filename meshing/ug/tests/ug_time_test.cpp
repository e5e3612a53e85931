/*
 * Checks the timers, the round-off tolerance and the compile-date stamp of ug.h. The timer tests
 * replace the system clock with fake_clock, so time passes only when a test changes g_now, and
 * they collect the printed lines in g_lines, so results are compared as exact text. Fixture Timers
 * installs both hooks before each test and takes them away afterwards, since the timer state, the
 * hooks and both globals last for the whole process.
 */
#include "ug.h"
#include "ug_test_util.h"

#include <unistd.h>
#include <vector>

namespace
{

double g_now = 1000.0;
double fake_clock()
{
  return g_now;
}

std::vector<std::string> g_lines;
INT_ collect(FILE *, INT_, const char *text)
{
  g_lines.emplace_back(text);
  return 0;
}

class Timers : public testing::Test
{
protected:
  void SetUp() override
  {
    g_now = 1000.0;
    g_lines.clear();
    ug_set_timer_clock(fake_clock);
    ug_register_message(collect);
    ug_cpu_time("reset", 0, nullptr);
  }
  void TearDown() override
  {
    // Named timers outlive a test, so they are dropped here; otherwise "output" with "ALL" in a
    // later test would list them too.
    ug_cpu_timer("cleanup", "");
    ug_register_message(nullptr);
    ug_set_timer_clock(nullptr);
  }
};

// The unit follows from the elapsed seconds: seconds below 60, minutes below 3600, then hours. So
// 3599 seconds print as 3599 / 60 = 59.983 minutes. The last row sets the clock back by 5 and must
// give zero.
TEST_F(Timers, MarkLinesAtTheUnitBoundaries)
{
  const struct {
    double interval;
    const char *line;
  } cases[] = {
      {0.0, "MOLV2    : CPU Time          =     0.000   seconds"},
      {59.999, "MOLV2    : CPU Time          =    59.999   seconds"},
      {60.0, "MOLV2    : CPU Time          =     1.000   minutes"},
      {3599.0, "MOLV2    : CPU Time          =    59.983   minutes"},
      {3600.0, "MOLV2    : CPU Time          =     1.000     hours"},
      {-5.0, "MOLV2    : CPU Time          =     0.000   seconds"},
  };
  ug_cpu_time("", 0, nullptr); // first mark
  for (const auto &c : cases) {
    g_lines.clear();
    g_now += c.interval;
    double elapsed = -1.0;
    ug_cpu_time("MOLV2    :", 1, &elapsed);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0], c.line);
    EXPECT_GE(elapsed, 0.0) << "an interval is never negative";
  }
}

// Between start_overall and end_overall the clock runs from 2000 to 2065: 10 + 20 + 30 + 1 + 4 =
// 65 seconds, printed as 1.083 minutes. The reset in between unsets the running mark but leaves
// the overall start alone.
TEST_F(Timers, FirstMarkAfterResetOrStartPrintsZero)
{
  g_now = 2000.0;
  ug_cpu_message("QTB      :");
  ug_cpu_time("start_overall", 1, nullptr);
  g_now += 10.0;
  ug_cpu_message("QTB      :");
  g_now += 20.0;
  ug_cpu_message("");
  g_now += 30.0;
  ug_cpu_message("QTB      :");
  g_now += 1.0;
  ug_cpu_time("reset", 1, nullptr);
  ug_cpu_message("QTB      :");
  g_now += 4.0;
  double total = 0.0;
  ug_cpu_time("end_overall", 1, &total);
  EXPECT_DOUBLE_EQ(total, 65.0);
  g_now += 2.0;
  ug_cpu_message("QTB      :");
  const std::vector<std::string> expected = {
      "QTB      : CPU Time          =     0.000   seconds",
      "QTB      : CPU Time          =     0.000   seconds", // first mark after start_overall
      "QTB      : CPU Time          =    30.000   seconds", // since the silent mark
      "QTB      : CPU Time          =     0.000   seconds", // after reset
      "OVERALL  : CPU Time          =     1.083   minutes",
      "QTB      : CPU Time          =     0.000   seconds", // marks unset by end_overall
  };
  EXPECT_EQ(g_lines, expected);
}

TEST_F(Timers, NamedTimersAccumulateAndReset)
{
  const std::string name = "Surface Grid Generation Step"; // 28 characters, 20 printed
  ug_cpu_timer("create", name);
  ug_cpu_timer("create", "Other");
  for (double span : {10.0, 20.0}) {
    ug_cpu_timer("start", name);
    g_now += span;
    ug_cpu_timer("stop", name);
  }
  // The first output prints 10 + 20 = 30 and clears that sum, so the second prints zero. The
  // overall sum is kept apart and is cleared only by its own output.
  ug_cpu_timer("output", name);
  ug_cpu_timer("output", name);
  ug_cpu_timer("start", name);
  g_now += 90.0;
  ug_cpu_timer("stop", name);
  ug_cpu_timer("output", "ALL");
  ug_cpu_timer("output", "OVERALL");
  ug_cpu_timer("output", "OVERALL");
  // Names never created, unknown actions: nothing.
  ug_cpu_timer("start", "never created");
  ug_cpu_timer("stop", "never created");
  ug_cpu_timer("output", "never created");
  ug_cpu_timer("pause", name);
  const std::vector<std::string> expected = {
      "Surface Grid Generat CPU Time=    30.000   seconds",
      "Surface Grid Generat CPU Time=     0.000   seconds",
      "Surface Grid Generat CPU Time=     1.500   minutes",
      "Other                CPU Time=     0.000   seconds",
      "Surface Grid Generat CPU Time=     2.000   minutes", // overall: 30 + 90
      "Other                CPU Time=     0.000   seconds",
      "Surface Grid Generat CPU Time=     0.000   seconds",
      "Other                CPU Time=     0.000   seconds",
  };
  EXPECT_EQ(g_lines, expected);
}

TEST_F(Timers, CreatingAnExistingTimerRestartsIt)
{
  ug_cpu_timer("create", "T");
  ug_cpu_timer("start", "T");
  g_now += 100.0;
  // Creating "T" again while it runs drops the 100 seconds and starts it from this moment, so the
  // stop gives 5 without a new start.
  ug_cpu_timer("create", "T");
  g_now += 5.0;
  ug_cpu_timer("stop", "T");
  ug_cpu_timer("output", "ALL");
  EXPECT_EQ(g_lines, std::vector<std::string>{"T                    CPU Time=     5.000   seconds"});
}

// Only the allocation for "B" is made to fail, yet "A" must fall silent as well and "C" must not
// appear, and cleanup does not bring the timers back. The child answers through its exit code, 0
// when no line was collected.
TEST_F(Timers, FailedGrowthDisablesEveryTimerAction)
{
  // The disabled state lasts for the process, so it is shown in a child.
  EXPECT_EXIT(
      {
        ug_cpu_timer("create", "A");
        ug_fail_allocation_after(1);
        ug_cpu_timer("create", "B");
        ug_fail_allocation_after(0);
        ug_cpu_timer("create", "C");
        ug_cpu_timer("output", "ALL");
        ug_cpu_timer("cleanup", "");
        ug_cpu_timer("output", "ALL");
        ::_exit(g_lines.empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// Doubles just below 1 are 2^-53, about 1.11e-16, apart. Subtracting 1e-16 passes half of that
// step and gives a smaller number, while subtracting 1e-17 is rounded back to 1.
TEST(RoundOff, SmallestDecimalThatStillChangesOne)
{
  double r = 0.0;
  ug_round_off_error(&r);
  EXPECT_NEAR(r, 1.0e-16, 1.0e-30);
  EXPECT_NE(1.0 - r, 1.0);
  EXPECT_EQ(1.0 - 0.1 * r, 1.0);
}

} // namespace

// In the version form hour 14 becomes 02PM, 00 becomes 12AM and 12 stays 12PM; a blank-padded day
// 5 becomes "05", and the seconds are dropped.
TEST(CompileDate, EachFormFromTheCompilerStamps)
{
  struct Row {
    UG_Date_Form form;
    const char *date, *time, *want;
  };
  const Row rows[] = {
      {UG_Date_Form::version, "Dec 16 2026", "14:05:59", "12/16/26 @ 02:05PM"},
      {UG_Date_Form::version, "Jan  5 2027", "00:07:00", "01/05/27 @ 12:07AM"},
      {UG_Date_Form::version, "Jul 31 2030", "12:00:00", "07/31/30 @ 12:00PM"},
      {UG_Date_Form::version, "Sep  9 2009", "11:59:01", "09/09/09 @ 11:59AM"},
      {UG_Date_Form::compiler, "Jan  5 2027", "00:07:00", "Jan  5 2027 00:07:00"},
      {UG_Date_Form::compiler, "Jan  5 2027", nullptr, "Jan  5 2027"},
  };
  for (const Row &r : rows)
    EXPECT_EQ(ug_compile_date(r.form, r.date, r.time), r.want) << r.date;
  // A stamp of this build: the version form has the fixed width of a version date.
  EXPECT_EQ(ug_compile_date(UG_Date_Form::version, __DATE__, __TIME__).size(), 18u);
}
