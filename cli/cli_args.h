// A small parser for "korvia-cli VERB [--flag] [--name VALUE|--name=VALUE] [ARG ...]".
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvia::cli {

struct VerbSyntax {
  std::set<std::string> valueFlags;  // flags that take a value
  std::set<std::string> boolFlags;   // flags that stand alone
  std::size_t minArgs = 0;
  std::size_t maxArgs = 0;
  std::set<std::string> listFlags;                // value flags that may be given again and again
  std::map<std::string, std::string> shortFlags;  // "-o" for "--output"
};

class CliArgs {
 public:
  // False with `error` set when the words do not fit the syntax.
  bool Parse(const std::vector<std::string>& words, const VerbSyntax& syntax, std::string& error);

  bool Has(const std::string& flag) const { return flags_.count(flag) != 0; }
  // The last value given.
  std::optional<std::string> Value(const std::string& flag) const;
  // Every value given, in order (a list flag).
  std::vector<std::string> Values(const std::string& flag) const;
  const std::vector<std::string>& Args() const { return args_; }

 private:
  std::map<std::string, std::string> flags_;
  std::map<std::string, std::vector<std::string>> lists_;
  std::vector<std::string> args_;
};

}  // namespace korvia::cli
