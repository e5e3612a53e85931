// testTIM: a small tool module that shows the host's tool-module calls. It
// logs each call; timLoad prints the host's object stream (from
// vorn_outputObjects), a "show" message is passed on with tim_bcst and
// tim_hold of the modeller library.
#include "dulm.h"
#include "host.h"

#include <cstdio>
#include <cstring>

#define TIM_EXPORT extern "C" __attribute__((visibility("default")))

TIM_EXPORT int timLoad(void *context, void *)
{
  if (!context)
    return 0;
  auto *c = static_cast<timContext *>(context);
  char *json = nullptr;
  const int status = vorn_outputObjects(c->problem, &json);
  if (status < 0)
    return status;
  std::printf("testTIM timLoad %s\n", json ? json : "(none)");
  GX_free(json);
  return 1;
}

TIM_EXPORT int timMesg(void *, const char *command)
{
  std::printf("testTIM timMesg %s\n", command ? command : "");
  if (command && std::strncmp(command, "show", 4) == 0) {
    tim_bcst("testTIM", "timMesg|testTIM|show");
    tim_hold("skrivo", "testTIM");
  }
  return 0;
}

TIM_EXPORT int timSave(void *)
{
  std::printf("testTIM timSave\n");
  return 0;
}

TIM_EXPORT int timQuit(void *)
{
  std::printf("testTIM timQuit\n");
  return 0;
}
