// Optional handler for fatal signals: report, clean up, end the process.
//
// The handler runs at an arbitrary point of the program (possibly inside
// malloc or stdio), so it uses only async-signal-safe calls: it writes its
// two lines with write(2) to standard error and the log's descriptor, lets
// the temporary-file layer rmdir the directory it published beforehand (the
// temporary files themselves are unlinked as they are made), calls the
// registered cleanup and leaves with _exit.
#include "ug.h"
#include "ug_internal.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace
{

// The cleanup callback slot, empty at start; lives for the process.
struct SignalState {
  std::atomic<UG_Signal_Cleanup> ext_signal_cleanup{nullptr};
} g_signal;

struct SignalText {
  int number;
  const char *text;
};

constexpr SignalText kTexts[] = {
    {SIGHUP, "*** terminal line hangup ***"},
    {SIGINT, "*** interrupt program (CTRL+C) ***"},
    {SIGQUIT, "*** quit program ***"},
    {SIGILL, "*** illegal instruction ***"},
    {SIGTRAP, "*** trace trap ***"},
    {SIGABRT, "*** abnormal termination ***"},
    {SIGFPE, "*** floating-point exception ***"},
    {SIGKILL, "*** kill program ***"},
    {SIGBUS, "*** bus error ***"},
    {SIGSEGV, "*** segmentation violation (illegal memory access) ***"},
    {SIGSYS, "*** non-existent system call invoked ***"},
    {SIGPIPE, "*** write on a pipe with no reader ***"},
    {SIGALRM, "*** real-time timer expired ***"},
    {SIGTERM, "*** software generated termination request ***"},
    {SIGXCPU, "*** cpu time limit exceeded ***"},
    {SIGXFSZ, "*** file size limit exceeded ***"},
    {SIGVTALRM, "*** virtual time alarm ***"},
    {SIGPROF, "*** profiling timer alarm ***"},
    {SIGUSR1, "*** User defined signal 1 ***"},
    {SIGUSR2, "*** User defined signal 2 ***"},
};

// Installed in this order (kill cannot be caught; its sigaction simply fails).
constexpr int kInstalled[] = {SIGABRT, SIGFPE,  SIGILL,    SIGSEGV, SIGTERM, SIGHUP,  SIGINT,
                              SIGQUIT, SIGTRAP, SIGKILL,   SIGBUS,  SIGSYS,  SIGPIPE, SIGALRM,
                              SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2};

void write_all(int fd, const char *text, std::size_t n)
{
  while (n > 0) {
    const ssize_t w = ::write(fd, text, n);
    if (w <= 0)
      return;
    text += w;
    n -= static_cast<std::size_t>(w);
  }
}

// One line to standard error and to the log, each with a line end.
void write_line(int log_fd, const char *line, std::size_t n)
{
  write_all(STDERR_FILENO, line, n);
  if (log_fd >= 0)
    write_all(log_fd, line, n);
}

} // namespace

const char *ug_signal_message(int signal_number)
{
  for (const SignalText &t : kTexts)
    if (t.number == signal_number)
      return t.text;
  return "*** unknown system signal ***";
}

void ug_register_signal_cleanup(UG_Signal_Cleanup callback)
{
  g_signal.ext_signal_cleanup.store(callback);
}

void ug_signal()
{
  struct sigaction action {
  };
  action.sa_handler = ug_signal_handler;
  sigemptyset(&action.sa_mask);
  for (int s : kInstalled)
    ::sigaction(s, &action, nullptr);
}

void ug_signal_handler(int signal_number)
{
  // "*** FATAL SYSTEM ERROR SIGNAL n ***\n", the number formatted by hand.
  char line[64];
  const char head[] = "*** FATAL SYSTEM ERROR SIGNAL ";
  const char tail[] = " ***\n";
  std::size_t n = 0;
  for (char c : head)
    if (c)
      line[n++] = c;
  char digits[12];
  int nd = 0;
  unsigned value =
      signal_number < 0 ? 0u - static_cast<unsigned>(signal_number) : static_cast<unsigned>(signal_number);
  do {
    digits[nd++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value && nd < 12);
  if (signal_number < 0)
    line[n++] = '-';
  while (nd)
    line[n++] = digits[--nd];
  for (char c : tail)
    if (c)
      line[n++] = c;

  const int log_fd = ug_log_descriptor();
  write_line(log_fd, line, n);
  const char *text = ug_signal_message(signal_number);
  write_line(log_fd, text, std::strlen(text));
  write_line(log_fd, "\n", 1);

  ug_tmp_signal_cleanup();
  if (UG_Signal_Cleanup cleanup = g_signal.ext_signal_cleanup.load())
    cleanup();
  ::_exit(signal_number);
}
