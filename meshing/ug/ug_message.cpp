// Informational and error lines of the meshing family.
#include "ug.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

// Routes informational and error lines to a registered hook or, without one, to the standard
// streams and the log, and builds the text of those lines. Both routes share UG_Output_File, which
// is skipped while null, and each has its own off switch, turned by passing a special text. The
// error helpers format their line first and then go out through ug_error_message, so its hook and
// switch govern them too.
FILE *UG_Output_File = nullptr;
INT_ UG_Standard_Output_Flag = 1;

namespace
{

// Process-wide line routing: hook slots and the two independent switches.
// Lives for the process; a forked worker works on its own copy.
struct MessageState {
  UG_Message_Hook message_hook = nullptr;
  UG_Error_Message_Hook error_hook = nullptr;
  int message_off = 0;
  int error_off = 0;
} g_state;

// Keeps errno across a line's output: a caller reports a failed write's
// head line and then its reason, which the output must not change.
struct KeepErrno {
  int saved = errno;
  ~KeepErrno() { errno = saved; }
};

} // namespace

void ug_message(const char *text)
{
  // Declared before the comparisons so that its destructor restores errno on each return path, the
  // hook call included.
  const KeepErrno keep;
  if (std::strcmp(text, "TURN_OFF_ug_message_OUTPUT") == 0) {
    g_state.message_off = 1;
    return;
  }
  if (std::strcmp(text, "TURN_ON_ug_message_OUTPUT") == 0) {
    g_state.message_off = 0;
    return;
  }
  if (g_state.message_off == 1)
    return;
  // A hook takes the line over completely: it is handed the log stream and the console flag, and
  // nothing is written here.
  if (g_state.message_hook) {
    g_state.message_hook(UG_Output_File, UG_Standard_Output_Flag, text);
    return;
  }
  if (UG_Standard_Output_Flag == 1) {
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  if (UG_Output_File) {
    std::fputs(text, UG_Output_File);
    std::fputc('\n', UG_Output_File);
    std::fflush(UG_Output_File);
  }
}

void ug_error_message(const char *text)
{
  const KeepErrno keep;
  if (std::strcmp(text, "TURN_OFF_ug_error_message_OUTPUT") == 0) {
    g_state.error_off = 1;
    return;
  }
  if (std::strcmp(text, "TURN_ON_ug_error_message_OUTPUT") == 0) {
    g_state.error_off = 0;
    return;
  }
  if (g_state.error_off == 1)
    return;
  if (g_state.error_hook) {
    g_state.error_hook(UG_Output_File, text);
    return;
  }
  std::fputs(text, stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  if (UG_Output_File) {
    std::fputs(text, UG_Output_File);
    std::fputc('\n', UG_Output_File);
    std::fflush(UG_Output_File);
  }
}

void ug_register_message(UG_Message_Hook function)
{
  g_state.message_hook = function;
}

void ug_register_error_message(UG_Error_Message_Hook function)
{
  g_state.error_hook = function;
}

std::string ug_sprintf(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // The first pass only measures, on a copy of the arguments, because vsnprintf leaves the list it
  // consumed unusable for a second pass.
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    // The extra byte holds the terminating NUL and is dropped again below: "abc" passes through
    // size 4 and ends at 3.
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(args);
  return out;
}

std::string ug_error_text(UG_Error_Shape shape, int number, const std::string &text, const char *source)
{
  std::string line = "*** ";
  if (source && *source)
    line += std::string(source) + " ";
  line += "ERROR";
  if (number != 0)
    line += " " + std::to_string(number);
  if (shape == UG_Error_Shape::plain) {
    if (!text.empty())
      line += " " + text;
    return line + " ***";
  }
  // For number 433 and text "bad", tight gives "*** ERROR 433: bad ***", closed gives "*** ERROR
  // 433 : bad ***", and open is the closed form without the final stars.
  line += shape == UG_Error_Shape::tight ? ": " : " : ";
  line += text;
  if (shape != UG_Error_Shape::open)
    line += " ***";
  return line;
}

int ug_error(int number, const char *text)
{
  ug_error_message(ug_error_text(UG_Error_Shape::closed, number, text));
  return number;
}

void ug_error_line(const char *text)
{
  ug_error_message(ug_error_text(UG_Error_Shape::closed, 0, text));
}

void ug_error_line_blank(const char *text)
{
  ug_error_message(ug_sprintf("*** ERROR     : %s ***", text));
}
