// Demonstration of the meshing service layer: a log file, counted memory and
// a binary node file (a node map and coordinates, no grid) written and read
// back through the suffix format code.
#include "ug.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace
{

constexpr INT_ n = 1000;

// Writes n node coordinates and a node map to name, reads them back and
// compares; 0 when every value came back.
int round_trip(const std::string &name)
{
  INT_ err = 0;
  ug_unique_ptr<double> xyz(ug_alloc_array<double>(&err, 3 * (n + 1)));
  ug_unique_ptr<INT_> map(ug_alloc_array<INT_>(&err, n + 1));
  ug_unique_ptr<double> xyz_in(ug_alloc_array<double>(&err, 3 * (n + 1)));
  ug_unique_ptr<INT_> map_in(ug_alloc_array<INT_>(&err, n + 1));
  if (err)
    return ug_error(100400, "unable to allocate required memory");
  for (INT_ i = 0; i <= n; ++i) {
    map.get()[i] = n - i;
    for (INT_ k = 0; k < 3; ++k)
      xyz.get()[3 * i + k] = 0.001 * i + k;
  }

  // The name sets format and byte order for the writes that follow.
  std::string type, format_suffix;
  INT_ format = 0, tmp_flag = 0;
  ug_file_info(name, &type, &format, &tmp_flag);
  ug_file_format_suffix(name, &format_suffix);
  ug_message(ug_sprintf("UG DEMO  : file %s type %s format suffix %s code %i", name.c_str(), type.c_str(),
                        format_suffix.c_str(), format));
  FILE *f = ug_fopen(name, "wb");
  if (!f)
    return ug_error(
        401, ug_sprintf("unable to open binary file %s: %s", name.c_str(), std::strerror(errno)).c_str());
  const std::size_t written =
      ug_fwrite(map.get() + 1, sizeof(INT_), n, f) + ug_fwrite(xyz.get() + 3, sizeof(double), 3 * n, f);
  const int write_error = written != 4 * static_cast<std::size_t>(n) ? errno : 0;
  const int close_error = ug_fclose(f) != 0 ? errno : 0;
  if (write_error || close_error) {
    // No part of the file is left to be taken for the whole.
    (void)ug_remove(name);
    return ug_error(402, ug_sprintf("unable to write binary file %s: %s", name.c_str(),
                                    std::strerror(write_error ? write_error : close_error))
                             .c_str());
  }

  ug_file_info(name, nullptr, nullptr, nullptr);
  f = ug_fopen(name, "rb");
  if (!f)
    return ug_error(401, "unable to open binary file");
  const std::size_t read =
      ug_fread(map_in.get() + 1, sizeof(INT_), n, f) + ug_fread(xyz_in.get() + 3, sizeof(double), 3 * n, f);
  (void)ug_fclose(f);
  if (read != 4 * static_cast<std::size_t>(n))
    return ug_error(403, "unable to read binary file");

  INT_ mismatches = 0;
  for (INT_ i = 1; i <= n; ++i) {
    mismatches += map_in.get()[i] != map.get()[i];
    for (INT_ k = 0; k < 3; ++k)
      mismatches += xyz_in.get()[3 * i + k] != xyz.get()[3 * i + k];
  }
  ug_message(ug_sprintf("UG DEMO  : read back %i nodes, %i mismatches, last node %g %g %g", n, mismatches,
                        xyz_in.get()[3 * n], xyz_in.get()[3 * n + 1], xyz_in.get()[3 * n + 2]));
  if (mismatches)
    return ug_error(404, "binary file read back differs from what was written");
  return 0;
}

} // namespace

int main()
{
  // A write past a file-size limit (ulimit -f) then fails with EFBIG and is
  // reported with the file and the reason, instead of ending the program
  // without a word and leaving its temporary file.
  std::signal(SIGXFSZ, SIG_IGN);
  ug_set_case_name("ug_demo");
  std::string case_name;
  ug_case_name(case_name);
  ug_open_output_file(case_name, "ug", 1);
  ug_message("UG DEMO  : meshing service layer demonstration");
  ug_memory_monitor("on");
  ug_cpu_time("reset", 0, nullptr);
  ug_cpu_message("");

  int status = round_trip(case_name + "_nodes.b8.dat");
  if (status == 0)
    status = round_trip(case_name + "_nodes.lb8.dat");

  ug_cpu_message("UG DEMO  :");
  ug_memory_monitor("off");
  ug_message(status == 0 ? "UG DEMO  : all values came back" : "UG DEMO  : FAILED");
  ug_open_output_file("", "close_output_file", 0);
  return status == 0 ? 0 : 1;
}
