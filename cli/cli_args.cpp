#include "cli/cli_args.h"

namespace korvia::cli {

bool CliArgs::Parse(const std::vector<std::string>& words, const VerbSyntax& syntax,
                    std::string& error) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto shortFlag = syntax.shortFlags.find(words[i]);
    const std::string& word = shortFlag != syntax.shortFlags.end() ? shortFlag->second : words[i];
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
    const bool list = syntax.listFlags.count(name) != 0;
    if (list || syntax.valueFlags.count(name) != 0) {
      if (!value) {
        if (i + 1 >= words.size()) {
          error = name + " needs a value";
          return false;
        }
        value = words[++i];
      }
      flags_[name] = *value;
      if (list) lists_[name].push_back(*value);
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

std::vector<std::string> CliArgs::Values(const std::string& flag) const {
  const auto it = lists_.find(flag);
  return it == lists_.end() ? std::vector<std::string>{} : it->second;
}

}  // namespace korvia::cli
