// The context record and the error list.
//
// The error list is an array of entries (aimInfo.errors, errorCount), each
// a level and an array of owned lines: a start line and indented
// continuation lines. The host prints and frees it after every entry-point
// call. Everything in it comes from the kernel allocator, because the host
// frees it with GX_free. A failed allocation leaves the list as it was: the
// arrays are grown first and the counts raised only once the new line exists.
#include "aim_internal.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace aimutil
{

// The order matters: the magic number can be read only from a non-null record.
int check_context(const void *aimInfo)
{
  if (aimInfo == nullptr)
    return AIM_NULLCONTEXT;
  if (static_cast<const aimContext *>(aimInfo)->magic != AIM_MAGIC)
    return AIM_BADCONTEXT;
  return 0;
}

} // namespace aimutil

using namespace aimutil;

namespace
{

// Entry-level names, indexed by level.
const char *const LevelNames[4] = {"Info", "Warning", "Error", "Possible Developer Error"};

// Size of the formatting buffers; a continuation keeps 4093 characters after
// its two blanks.
constexpr size_t LineBuffer = 4096;
// Two blanks, 4093 characters and the zero fill 4096 bytes exactly.
constexpr size_t ContinuationKeep = LineBuffer - 3;

// For the functions without a return value, which treat a null and a wrong context alike and do
// nothing.
aimContext *valid(void *aimInfo)
{
  return check_context(aimInfo) == 0 ? static_cast<::aimContext *>(aimInfo) : nullptr;
}

} // namespace

extern "C" {

void aim_vornRev(int *major, int *minor)
{
  if (major)
    *major = 1;
  if (minor)
    *minor = 27;
}

// Instance number and error share the return value, so a caller has to test for a negative result.
int aim_getInstance(void *aimInfo)
{
  if (int status = check_context(aimInfo))
    return status;
  return static_cast<::aimContext *>(aimInfo)->instance;
}

int aim_numInstance(void *aimInfo)
{
  if (int status = check_context(aimInfo))
    return status;
  auto *c = static_cast<::aimContext *>(aimInfo);
  if (!c->problem || !c->analysis || !c->analysis->name)
    return AIM_NULLCONTEXT;
  // aimNames and aimInstances run in parallel: the index of the matching name selects the count.
  // Empty name slots are passed over.
  const hostProblem *p = c->problem;
  for (int i = 0; i < p->aimCount && i < AIM_MAXKINDS; ++i)
    if (p->aimNames[i] && strcasecmp(p->aimNames[i], c->analysis->name) == 0)
      return p->aimInstances[i];
  return AIM_NOKIND;
}

void aim_addErrorLine(void *aimInfo, int level, const char *text)
{
  aimContext *c = valid(aimInfo);
  if (!c)
    return;
  if (!text)
    text = "";
  if (level == AIM_CONTINUATION) {
    if (c->errorCount <= 0 || !c->errors) {
      std::printf(" VORN Internal: Continuation without a start!\n");
      return;
    }
    aimErrorEntry &e = c->errors[c->errorCount - 1];
    // strnlen stops at the limit, so an overlong text is cut here and not refused. "abc" gives
    // keep 3 and a line of 6 bytes with its blanks and zero.
    const size_t keep = strnlen(text, ContinuationKeep);
    auto *line = static_cast<char *>(GX_alloc(keep + 3));
    if (!line)
      return;
    line[0] = line[1] = ' ';
    std::memcpy(line + 2, text, keep);
    line[keep + 2] = '\0';
    // The line exists before the array grows, so a failure at this point has only the line to give
    // back and the entry keeps its old array.
    auto **lines =
        static_cast<char **>(GX_reall(e.lines, (static_cast<size_t>(e.lineCount) + 1) * sizeof(char *)));
    if (!lines) {
      GX_free(line);
      return;
    }
    e.lines = lines;
    e.lines[e.lineCount++] = line;
    return;
  }
  // A start line is copied at full length; only continuations are cut.
  char *line = GX_strdup(text);
  auto **lines = static_cast<char **>(GX_alloc(sizeof(char *)));
  // The entry array grows last, once both smaller pieces exist. After a successful GX_reall the
  // old pointer is no longer usable, so nothing may fail between that and storing the new one.
  auto *entries = line && lines
                      ? static_cast<aimErrorEntry *>(GX_reall(
                            c->errors, (static_cast<size_t>(c->errorCount) + 1) * sizeof(aimErrorEntry)))
                      : nullptr;
  if (!entries) {
    GX_free(line);
    GX_free(lines);
    return;
  }
  c->errors = entries;
  // The slot lies beyond errorCount and holds no valid data yet; it is filled first and counted at
  // the end.
  aimErrorEntry &e = c->errors[c->errorCount];
  e.subject = nullptr;
  e.level = level;
  e.inputIndex = 0;
  e.lineCount = 1;
  lines[0] = line;
  e.lines = lines;
  c->errorCount++;
}

static void vmessage(void *aimInfo, int level, int inputIndex, const char *file, int line, const char *func,
                     const char *format, va_list args)
{
  // Otherwise the file and line text would itself be attached to the previous entry as a
  // continuation.
  if (level == AIM_CONTINUATION)
    return;
  char start[LineBuffer];
  std::snprintf(start, sizeof start, "%s:%d in %s():", file ? file : "", line, func ? func : "");
  aim_addErrorLine(aimInfo, level, start);
  char text[LineBuffer];
  std::vsnprintf(text, sizeof text, format ? format : "", args);
  // A level outside 0 to 3 gets an empty name, so its message starts with ": ".
  const char *name = level >= 0 && level <= 3 ? LevelNames[level] : "";
  char body[2 * LineBuffer]; // cut to a continuation line when added
  std::snprintf(body, sizeof body, "%s: %s", name, text);
  if (inputIndex < 1) {
    aim_addErrorLine(aimInfo, AIM_CONTINUATION, body);
    return;
  }
  // The calls above check the context themselves; reading its fields directly needs a check here.
  aimContext *c = valid(aimInfo);
  if (!c)
    return;
  const hostAnalysis *a = c->analysis;
  // inputIndex is 1-based. One beyond the inputs only loses the ANALYSISIN line; it is still
  // stored in the entry below.
  if (a && inputIndex <= a->inputCount && a->inputs && a->inputs[inputIndex - 1]) {
    char input[2 * LineBuffer];
    const char *inputName = a->inputs[inputIndex - 1]->name;
    std::snprintf(input, sizeof input, "ANALYSISIN: %s", inputName ? inputName : "");
    aim_addErrorLine(aimInfo, AIM_CONTINUATION, input);
  }
  aim_addErrorLine(aimInfo, AIM_CONTINUATION, body);
  aim_setIndexError(aimInfo, inputIndex);
}

void aim_message(void *aimInfo, int level, int inputIndex, const char *file, int line, const char *func,
                 const char *format, ...)
{
  va_list args;
  va_start(args, format);
  vmessage(aimInfo, level, inputIndex, file, line, func, format, args);
  va_end(args);
}

void aim_status(void *aimInfo, int status, const char *file, int line, const char *func, int argCount, ...)
{
  char start[LineBuffer];
  std::snprintf(start, sizeof start, "%s:%d in %s(): Error status = %d", file ? file : "", line,
                func ? func : "", status);
  aim_addErrorLine(aimInfo, AIM_DEVELOPER, start);
  // argCount is only a switch: the format decides how many values are taken, so a call may pass 1
  // with a format and three values. With 0 no argument may be read, not even the format.
  if (argCount <= 0)
    return;
  va_list args;
  va_start(args, argCount);
  const char *format = va_arg(args, const char *);
  char text[LineBuffer];
  std::vsnprintf(text, sizeof text, format ? format : "", args);
  va_end(args);
  aim_addErrorLine(aimInfo, AIM_CONTINUATION, text);
}

void aim_addLine(void *aimInfo, const char *format, ...)
{
  char text[LineBuffer];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format ? format : "", args);
  va_end(args);
  // The context is checked in aim_addErrorLine, so an invalid one costs only the formatting.
  aim_addErrorLine(aimInfo, AIM_CONTINUATION, text);
}

void aim_setIndexError(void *aimInfo, int inputIndex)
{
  aimContext *c = valid(aimInfo);
  if (!c || c->errorCount <= 0 || !c->errors)
    return;
  c->errors[c->errorCount - 1].inputIndex = inputIndex;
}

void aim_removeError(void *aimInfo)
{
  aimContext *c = valid(aimInfo);
  if (!c || !c->errors)
    return;
  // Compacts in place: kept never exceeds i, so no entry is overwritten before it has been looked
  // at. Levels 1, 2, 0 become 1, 0 with kept 2.
  int kept = 0;
  for (int i = 0; i < c->errorCount; ++i) {
    aimErrorEntry &e = c->errors[i];
    if (e.level == AIM_ERROR || e.level == AIM_DEVELOPER) {
      for (int j = 0; j < e.lineCount; ++j)
        GX_free(e.lines[j]);
      GX_free(e.lines);
    } else {
      // A shallow copy moves ownership of the lines; the old slot ends up beyond the new count or
      // is overwritten.
      c->errors[kept++] = e;
    }
  }
  c->errorCount = kept;
  // An empty list goes back to a null array and a zero count, which the continuation branch of
  // aim_addErrorLine recognises as having no start.
  if (kept == 0) {
    GX_free(c->errors);
    c->errors = nullptr;
  }
}

} // extern "C"
