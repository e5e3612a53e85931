// The log file that receives every message and error line.
#include "ug.h"
#include "ug_internal.h"

#include <atomic>

namespace
{

// Descriptor of the log opened here, published for the signal handler (which
// may not touch the stream); -1 while no log is open. Lives for the process.
struct LogState {
  std::atomic<int> descriptor{-1};
} g_log;

void close_log()
{
  g_log.descriptor.store(-1);
  if (UG_Output_File) {
    FILE *old = UG_Output_File;
    UG_Output_File = nullptr;
    (void)ug_fclose(old);
  }
}

} // namespace

void ug_open_output_file(const std::string &case_name, const std::string &program_name, INT_ mode)
{
  if (mode == 0) {
    if (program_name == "close_output_file")
      close_log();
    return;
  }
  // An earlier log is closed rather than dropped, so that no stream leaks and
  // its last lines are on disk before a backup copies the file.
  close_log();
  const std::string name = ug_sprintf("%s.%s.log", case_name.c_str(), program_name.c_str());
  if (mode > 0)
    (void)ug_backup_file(name);
  UG_Output_File = ug_fopen(name, mode > 0 ? "w" : "a");
  if (!UG_Output_File)
    return;
  g_log.descriptor.store(ug_fileno(UG_Output_File));
  if (mode == 2 || mode == -2)
    UG_Standard_Output_Flag = 0;
}

int ug_log_descriptor()
{
  // A log set directly by an embedding program is not known here.
  return UG_Output_File ? g_log.descriptor.load() : -1;
}
