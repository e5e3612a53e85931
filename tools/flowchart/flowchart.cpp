// flowchart: the tool module that hands the host's objects to a flowchart
// page. On load it asks the framework for its object stream (JSON text) and
// writes it into the page's data file "../ZIR/ZIR-flowchart-data.js"
// (relative to the host's working directory); on "show" it asks the host,
// through the modeller's tool messages, to overlay the page and to hold the
// skrivo module. It keeps no state: every call stands alone.
//
// The data file is written through a temporary name beside it and renamed,
// so the page never reads a half-written file and a former data file stays
// whole when the write fails. Every write, the flush and the close are
// checked; a failed write is told on standard error and answers VORN_FILE,
// so that the host stops with a failure instead of showing a page without
// its data.
#include "dulm.h"
#include "host.h"
#include "ug_atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#define TIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{

const char *const kDataFile = "../ZIR/ZIR-flowchart-data.js";

// Writes text and one newline to the data file; on failure returns the
// reason (errno) and leaves no temporary file.
int write_data_file(const char *text)
{
  UG_Atomic_File file(kDataFile);
  if (!file)
    return errno ? errno : EIO;
  // The text is data, never a format, of any length: the text and "\n".
  if (!file.write(text, std::strlen(text)) || !file.write("\n", 1) || !file.commit()) {
    const int error = errno ? errno : EIO;
    file.discard();
    return error;
  }
  return 0;
}

} // namespace

TIM_EXPORT int timLoad(void *context, void *)
{
  if (!context)
    return 0;
  auto *c = static_cast<timContext *>(context);
  char *json = nullptr;
  const int status = vorn_outputObjects(c->problem, &json);
  if (status < 0)
    return status;
  if (!json) {
    std::printf("ERROR:: RIDURO found %s is NULL (called from %s:%d)\n", "json_stream", "timLoad(flowchart)",
                72);
    return -9999;
  }
  const int error = write_data_file(json);
  GX_free(json);
  if (error != 0) {
    std::fprintf(stderr, "flowchart: cannot write %s: %s\n", kDataFile, std::strerror(error));
    return VORN_FILE;
  }
  return 1;
}

TIM_EXPORT int timMesg(void *, const char *command)
{
  // The first four characters decide: "show" and anything longer that
  // begins with it; a shorter command ends before the fourth.
  if (command && std::strncmp(command, "show", 4) == 0) {
    tim_bcst("flowchart", "overlayBeg|skrivo|flowchart|");
    tim_bcst("flowchart", "timMesg|flowchart|show");
    tim_hold("skrivo", "flowchart");
  }
  return 0;
}

TIM_EXPORT int timSave(void *)
{
  return 0;
}

TIM_EXPORT int timQuit(void *)
{
  return 0;
}
