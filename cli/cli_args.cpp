#include "cli/cli_args.h"

namespace korvia::cli {

bool CliArgs::Parse(const std::vector<std::string>& words, const VerbSyntax& syntax,
                    std::string& error) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word.size() < 3 || word.compare(0, 2, "--") != 0) {
      args_.push_back(word);
      continue;
    }
    std::string name = word;
    std::optional<std::string> value;
    if (const std::size_t equals = word.find('='); equals != std::string::npos) {
      name = word.substr(0, equals);
      value = word.substr(equals + 1);
    }
    if (syntax.valueFlags.count(name) != 0) {
      if (!value) {
        if (i + 1 >= words.size()) {
          error = name + " needs a value";
          return false;
        }
        value = words[++i];
      }
      flags_[name] = *value;
    } else if (syntax.boolFlags.count(name) != 0 && !value) {
      flags_[name] = "";
    } else {
      error = "unknown option " + word;
      return false;
    }
  }
  if (args_.size() < syntax.minArgs || args_.size() > syntax.maxArgs) {
    error = "wrong number of arguments";
    return false;
  }
  return true;
}

std::optional<std::string> CliArgs::Value(const std::string& flag) const {
  const auto it = flags_.find(flag);
  if (it == flags_.end()) return std::nullopt;
  return it->second;
}

}  // namespace korvia::cli
