// Tool modules (timLoad, timMesg per command, timSave, timQuit) and the
// problem's object stream that a tool module asks for.
#include "host_internal.h"

#include <nlohmann/json.hpp>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <string>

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

// Whether text is well-formed UTF-8 (no overlong forms, no surrogates, at
// most U+10FFFF): what the JSON text of the object stream can hold.
bool utf8_text(const std::string &text)
{
  const auto *s = reinterpret_cast<const unsigned char *>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    std::size_t more = 0;
    unsigned char lo = 0x80, hi = 0xBF; // range of the first continuation byte
    if (c < 0x80)
      more = 0;
    else if (c >= 0xC2 && c <= 0xDF)
      more = 1;
    else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      lo = c == 0xE0 ? 0xA0 : 0x80;
      hi = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      lo = c == 0xF0 ? 0x90 : 0x80;
      hi = c == 0xF4 ? 0x8F : 0xBF;
    } else
      return false;
    if (n - i - 1 < more)
      return false;
    for (std::size_t k = 1; k <= more; ++k) {
      const unsigned char b = s[i + k];
      if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF))
        return false;
    }
    i += more + 1;
  }
  return true;
}

// The text for a report line: printable ASCII as it is, every other byte as
// \xHH.
std::string printable(const std::string &text)
{
  std::string out;
  for (const unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(c));
      out += hex;
    }
  }
  return out;
}

// The texts of the object stream, each checked as it is added: the first
// that is not UTF-8 is kept with what it is.
struct StreamTexts {
  std::string badWhat, badText;
  bool take(const char *what, const std::string &text)
  {
    if (badWhat.empty() && !utf8_text(text)) {
      badWhat = what;
      badText = text;
    }
    return badWhat.empty();
  }
};

nlohmann::ordered_json value_list(int count, hostObject **objects, StreamTexts &texts)
{
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (int i = 0; i < count; ++i) {
    const auto *v = static_cast<const hostValue *>(objects[i]->blind);
    nlohmann::ordered_json o;
    const std::string name = objects[i]->name ? objects[i]->name : "";
    if (texts.take("the value name", name))
      o["name"] = name;
    o["type"] = value_type(v->type);
    if (v->units && texts.take("the unit", v->units))
      o["units"] = v->units;
    if (v->linkSource && v->linkSource->parent) {
      const std::string link = std::string(v->linkSource->parent->name) + "." + v->linkSource->name;
      if (texts.take("the link", link))
        o["link"] = link;
    }
    list.push_back(o);
  }
  return list;
}

// Calls a tool module's entry point; an exception it lets out (the module
// is code of its own, in C++) is reported and becomes VORN_THROWN instead of
// ending the host.
template <class Call> int tool_call(const char *tool, const char *entry, Call &&call)
{
  try {
    return call();
  } catch (const std::exception &e) {
    std::printf(" VORN Error: tool module %s: %s ended by an exception: %s\n", tool, entry, e.what());
  } catch (...) {
    std::printf(" VORN Error: tool module %s: %s ended by an exception\n", tool, entry);
  }
  std::fflush(stdout);
  return VORN_THROWN;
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
  // No exception leaves here: a text JSON cannot hold is refused first, and
  // anything else the JSON library throws is a failure of this call.
  std::string text;
  try {
    StreamTexts texts;
    nlohmann::ordered_json root;
    const std::string rootPath = p->rootPath ? p->rootPath : "";
    if (texts.take("the root path", rootPath))
      root["root"] = rootPath;
    root["bodies"] = p->bodyCount;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (int i = 0; i < p->analysisCount; ++i) {
      const auto *a = static_cast<const hostAnalysis *>(p->analyses[i]->blind);
      nlohmann::ordered_json o;
      o["name"] = p->analyses[i]->name;
      o["aim"] = a->name;
      o["inputs"] = value_list(a->inputCount, a->inputs, texts);
      o["outputs"] = value_list(a->outputCount, a->outputs, texts);
      list.push_back(o);
    }
    root["analyses"] = list;
    if (!texts.badWhat.empty()) {
      std::printf(" VORN Error: cannot write the problem's objects as JSON: %s \"%s\" is not UTF-8\n",
                  texts.badWhat.c_str(), printable(texts.badText).c_str());
      std::fflush(stdout);
      return VORN_ENCODING;
    }
    text = root.dump();
  } catch (const std::bad_alloc &) {
    return -4;
  } catch (const std::exception &e) {
    std::printf(" VORN Error: cannot write the problem's objects as JSON: %s\n", e.what());
    std::fflush(stdout);
    return VORN_ENCODING;
  }
  *json = copy_text(text.c_str());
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
  int status = tool_call(tool, "timLoad", [&] { return load(&context, nullptr); });
  if (status < 0)
    std::printf("%s: timLoad failed with status %d\n", tool, status);
  for (int i = 0; status >= 0 && i < commandCount; ++i) {
    if (trace)
      std::printf("%s: timMesg %s\n", tool, commands[i]);
    std::fflush(stdout);
    const int s = tool_call(tool, "timMesg", [&] { return mesg(&context, commands[i]); });
    if (s < 0) {
      std::printf("%s: timMesg failed with status %d\n", tool, s);
      status = s;
    }
  }
  if (status >= 0) {
    if (trace)
      std::printf("%s: timSave\n", tool);
    std::fflush(stdout);
    const int s = tool_call(tool, "timSave", [&] { return save(&context); });
    if (s < 0) {
      std::printf("%s: timSave failed with status %d\n", tool, s);
      status = s;
    }
  }
  if (trace)
    std::printf("%s: timQuit\n", tool);
  std::fflush(stdout);
  // Always last, whatever came before; its status is not asked for, only
  // whether it threw.
  const int q = tool_call(tool, "timQuit", [&] {
    (void)quit(&context);
    return 0;
  });
  if (q < 0 && status >= 0)
    status = q;
  std::fflush(stdout);
  dlclose(library);
  return status < 0 ? status : 0;
}

} // extern "C"
