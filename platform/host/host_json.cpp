// A SAX parse (nlohmann::json) over an input that counts the newlines it has
// handed out: each event takes the current line. A number is only known once
// the character after it has been read, so a number event whose lookahead was
// a newline takes the line before it.
//
// The builder also refuses what JSON allows but a problem file cannot mean:
// nesting deeper than Max_Depth (the tree is freed recursively, so depth is
// stack), a key given twice in one object (which one would count?), a text
// holding a NUL (every name, unit and path becomes a C string) and a number
// too large for a double (named with its line, not as broken JSON).
#include "host_json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <istream>
#include <streambuf>
#include <unordered_set>

namespace vorn
{

namespace
{

class CountingBuffer : public std::streambuf
{
public:
  explicit CountingBuffer(const std::string &text) : text_(text) {}
  int line() const { return line_; }
  char last() const { return pos_ ? text_[pos_ - 1] : '\0'; }

protected:
  int_type underflow() override
  {
    return pos_ < text_.size() ? traits_type::to_int_type(text_[pos_]) : traits_type::eof();
  }
  int_type uflow() override
  {
    if (pos_ >= text_.size())
      return traits_type::eof();
    const char c = text_[pos_++];
    if (c == '\n')
      ++line_;
    return traits_type::to_int_type(c);
  }

private:
  const std::string &text_;
  size_t pos_ = 0;
  int line_ = 1;
};

using json = nlohmann::json;

class TreeBuilder : public nlohmann::json_sax<json>
{
public:
  TreeBuilder(JNode &root, const CountingBuffer &input) : root_(root), input_(input) {}
  int errorLine = 0;
  size_t errorOffset = 0;
  std::string refusal; // set when the builder itself stopped the parse

  bool null() override { return add(JNode::Null, false); }
  bool boolean(bool v) override
  {
    JNode &n = add_node(JNode::Bool, false);
    n.boolean = v;
    return true;
  }
  bool number_integer(number_integer_t v) override
  {
    JNode &n = add_node(JNode::Integer, true);
    n.integer = v;
    return true;
  }
  bool number_unsigned(number_unsigned_t v) override
  {
    if (v > static_cast<number_unsigned_t>(INT64_MAX)) {
      JNode &n = add_node(JNode::Real, true);
      n.real = static_cast<double>(v);
      return true;
    }
    JNode &n = add_node(JNode::Integer, true);
    n.integer = static_cast<int64_t>(v);
    return true;
  }
  bool number_float(number_float_t v, const string_t &text) override
  {
    if (!std::isfinite(v))
      return refuse(out_of_range(text), current_line(true));
    JNode &n = add_node(JNode::Real, true);
    n.real = v;
    return true;
  }
  bool string(string_t &v) override
  {
    if (v.find('\0') != std::string::npos)
      return refuse("a text holds a NUL character", input_.line());
    JNode &n = add_node(JNode::String, false);
    n.text = v;
    return true;
  }
  bool binary(binary_t &) override { return false; }
  bool start_object(std::size_t) override
  {
    if (stack_.size() >= Max_Depth)
      return refuse(nesting_message(), input_.line());
    stack_.push_back(&add_node(JNode::Object, false));
    keys_.emplace_back();
    return true;
  }
  bool key(string_t &k) override
  {
    if (k.find('\0') != std::string::npos)
      return refuse("a text holds a NUL character", input_.line());
    if (!keys_.back().insert(k).second)
      return refuse("duplicate key \"" + k + "\"", input_.line());
    JNode *top = stack_.back();
    top->members.emplace_back(k, JNode{});
    top->members.back().second.line = input_.line();
    return true;
  }
  bool end_object() override
  {
    stack_.pop_back();
    keys_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override
  {
    if (stack_.size() >= Max_Depth)
      return refuse(nesting_message(), input_.line());
    stack_.push_back(&add_node(JNode::Array, false));
    keys_.emplace_back();
    return true;
  }
  bool end_array() override
  {
    stack_.pop_back();
    keys_.pop_back();
    return true;
  }
  bool parse_error(std::size_t position, const std::string &token,
                   const nlohmann::detail::exception &e) override
  {
    errorOffset = position;
    // The parser refuses a number beyond a double's range itself (its
    // out-of-range error), once the number and the character after it have
    // been read: a well-formed file with a value the host cannot hold.
    if (e.id == Number_Overflow)
      return refuse(out_of_range(token), current_line(true));
    return false;
  }

private:
  // The JSON library's error number of a number too large for a double.
  static constexpr int Number_Overflow = 406;
  static std::string out_of_range(const std::string &number) { return "number " + number + " out of range"; }
  static std::string nesting_message() { return "nesting deeper than " + std::to_string(Max_Depth); }
  bool refuse(const std::string &why, int line)
  {
    refusal = why;
    errorLine = line;
    return false;
  }
  bool add(JNode::Kind kind, bool number)
  {
    add_node(kind, number);
    return true;
  }
  // The node the next value fills: the root, the last member of the open
  // object (its line is its key's), or a new item of the open array.
  JNode &add_node(JNode::Kind kind, bool number)
  {
    JNode *n = nullptr;
    if (stack_.empty()) {
      n = &root_;
      n->line = current_line(number);
    } else if (stack_.back()->kind == JNode::Object) {
      n = &stack_.back()->members.back().second;
    } else {
      stack_.back()->items.emplace_back();
      n = &stack_.back()->items.back();
      n->line = current_line(number);
    }
    n->kind = kind;
    return *n;
  }
  int current_line(bool number) const
  {
    return number && input_.last() == '\n' ? input_.line() - 1 : input_.line();
  }

  JNode &root_;
  const CountingBuffer &input_;
  std::vector<JNode *> stack_;
  std::vector<std::unordered_set<std::string>> keys_; // per open container: its keys so far
};

using ojson = nlohmann::ordered_json;

ojson to_json(const JNode &n)
{
  switch (n.kind) {
  case JNode::Null:
    return nullptr;
  case JNode::Bool:
    return n.boolean;
  case JNode::Integer:
    return n.integer;
  case JNode::Real:
    return n.real;
  case JNode::String:
    return n.text;
  case JNode::Array: {
    ojson a = ojson::array();
    for (const JNode &i : n.items)
      a.push_back(to_json(i));
    return a;
  }
  case JNode::Object: {
    // In the file's member order.
    ojson o = ojson::object();
    for (const auto &m : n.members)
      o[m.first] = to_json(m.second);
    return o;
  }
  }
  return nullptr;
}

} // namespace

const JNode *JNode::find(const std::string &key) const
{
  for (const auto &m : members)
    if (m.first == key)
      return &m.second;
  return nullptr;
}

std::string JNode::dump() const
{
  return to_json(*this).dump();
}

bool parse_json(const std::string &text, JNode &root, int &errorLine, std::string &why)
{
  CountingBuffer buffer(text);
  std::istream in(&buffer);
  root = JNode{};
  TreeBuilder builder(root, buffer);
  if (json::sax_parse(in, &builder, nlohmann::detail::input_format_t::json, true))
    return true;
  if (!builder.refusal.empty()) {
    errorLine = builder.errorLine;
    why = builder.refusal;
    return false;
  }
  why = "not valid JSON";
  // The offset is of the character that broke the parse (1-based).
  const size_t end = std::min(builder.errorOffset > 0 ? builder.errorOffset - 1 : 0, text.size());
  errorLine = 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(end), '\n'));
  return false;
}

} // namespace vorn
