// The object of every analysis plug-in (at_add_analysis_plugin). Its nine
// entry points are defined in the analysis library; this table makes the
// linker take them from the archive. Only they are exported
// (aim_entry_points.map).
#include "aim_records.h"

extern "C" {
int aimInitialize(int, const char *, void *, void **, int *, int *, int *, int *, int *, char ***, int **,
                  int **);
int aimInputs(void *, void *, int, char **, hostValue *);
int aimOutputs(void *, void *, int, char **, hostValue *);
int aimUpdateState(void *, void *, hostValue *);
int aimPreAnalysis(void *, void *, hostValue *);
int aimExecute(void *, void *, int *);
int aimPostAnalysis(void *, void *, int, hostValue *);
int aimCalcOutput(void *, void *, int, hostValue *);
void aimCleanup(void *);
}

namespace
{

struct EntryPoints {
  aimInitializeFn initialize;
  aimInputsFn inputs;
  aimOutputsFn outputs;
  aimUpdateStateFn updateState;
  aimPreAnalysisFn preAnalysis;
  aimExecuteFn execute;
  aimPostAnalysisFn postAnalysis;
  aimCalcOutputFn calcOutput;
  aimCleanupFn cleanup;
};

[[gnu::used]] const EntryPoints entry_points = {aimInitialize,   aimInputs,      aimOutputs,
                                                aimUpdateState,  aimPreAnalysis, aimExecute,
                                                aimPostAnalysis, aimCalcOutput,  aimCleanup};

} // namespace
