// Tool modules (timLoad, timMesg per command, timSave, timQuit) and the
// problem's object stream that a tool module asks for.
#include "host_internal.h"

#include <nlohmann/json.hpp>

#include <dlfcn.h>

#include <cstring>
#include <filesystem>

namespace
{

const char *value_type(int type)
{
  switch (type) {
  case HOST_BOOLEAN:
    return "boolean";
  case HOST_INTEGER:
    return "integer";
  case HOST_DOUBLE:
    return "real";
  case HOST_STRING:
    return "string";
  case HOST_TUPLE:
    return "tuple";
  case HOST_DOT:
    return "dot";
  case HOST_POINTER:
    return "mesh";
  default:
    return "unknown";
  }
}

nlohmann::ordered_json value_list(int count, hostObject **objects)
{
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (int i = 0; i < count; ++i) {
    const auto *v = static_cast<const hostValue *>(objects[i]->blind);
    nlohmann::ordered_json o;
    o["name"] = objects[i]->name ? objects[i]->name : "";
    o["type"] = value_type(v->type);
    if (v->units)
      o["units"] = v->units;
    if (v->linkSource && v->linkSource->parent)
      o["link"] = std::string(v->linkSource->parent->name) + "." + v->linkSource->name;
    list.push_back(o);
  }
  return list;
}

} // namespace

using namespace vorn;

extern "C" {

int vorn_outputObjects(hostProblem *p, char **json)
{
  if (!json)
    return VORN_NULL;
  *json = nullptr;
  if (!p || !p->problemObject)
    return VORN_NULL;
  nlohmann::ordered_json root;
  root["root"] = p->rootPath ? p->rootPath : "";
  root["bodies"] = p->bodyCount;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (int i = 0; i < p->analysisCount; ++i) {
    const auto *a = static_cast<const hostAnalysis *>(p->analyses[i]->blind);
    nlohmann::ordered_json o;
    o["name"] = p->analyses[i]->name;
    o["aim"] = a->name;
    o["inputs"] = value_list(a->inputCount, a->inputs);
    o["outputs"] = value_list(a->outputCount, a->outputs);
    list.push_back(o);
  }
  root["analyses"] = list;
  *json = copy_text(root.dump().c_str());
  return *json ? 0 : -4;
}

int vorn_runTool(hostProblem *p, const char *tool, int commandCount, const char *const *commands)
{
  if (!p || !tool || commandCount < 0 || (commandCount > 0 && !commands))
    return VORN_NULL;
  if (!valid_plugin_name(tool))
    return VORN_BADNAME;
  const std::string path = problem_data(p)->zirRoot + "/lib/" + tool + ".so";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    return VORN_NOTFOUND;
  void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char *why = dlerror();
    std::printf(" VORN Error: cannot load %s\n              %s\n", path.c_str(), why ? why : "");
    return VORN_LOAD;
  }
  auto load = reinterpret_cast<timLoadFn>(dlsym(library, "timLoad"));
  auto mesg = reinterpret_cast<timMesgFn>(dlsym(library, "timMesg"));
  auto save = reinterpret_cast<timSaveFn>(dlsym(library, "timSave"));
  auto quit = reinterpret_cast<timQuitFn>(dlsym(library, "timQuit"));
  if (!load || !mesg || !save || !quit) {
    std::printf(" VORN Error: %s lacks a tool-module entry point\n", path.c_str());
    dlclose(library);
    return VORN_LOAD;
  }
  timContext context{AIM_MAGIC, nullptr, tool, p};
  const bool trace = problem_data(p)->trace;
  if (trace)
    std::printf("%s: timLoad\n", tool);
  std::fflush(stdout);
  int status = load(&context, nullptr);
  if (status < 0)
    std::printf("%s: timLoad failed with status %d\n", tool, status);
  for (int i = 0; status >= 0 && i < commandCount; ++i) {
    if (trace)
      std::printf("%s: timMesg %s\n", tool, commands[i]);
    std::fflush(stdout);
    const int s = mesg(&context, commands[i]);
    if (s < 0) {
      std::printf("%s: timMesg failed with status %d\n", tool, s);
      status = s;
    }
  }
  if (status >= 0) {
    if (trace)
      std::printf("%s: timSave\n", tool);
    std::fflush(stdout);
    const int s = save(&context);
    if (s < 0) {
      std::printf("%s: timSave failed with status %d\n", tool, s);
      status = s;
    }
  }
  if (trace)
    std::printf("%s: timQuit\n", tool);
  std::fflush(stdout);
  quit(&context); // always last, whatever came before
  std::fflush(stdout);
  dlclose(library);
  return status < 0 ? status : 0;
}

} // extern "C"
