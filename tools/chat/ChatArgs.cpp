/*
 * Turns the chat tool's command line into TChatArgs. An optional first word picks the mode, then
 * each option is looked up in a rule table that says which modes allow it, whether it takes a
 * value and how that value is checked and stored. Words that are not options become the send text,
 * joined with single spaces. After the loop, a completeness check applies the per-mode
 * requirements. The first problem found stops parsing and is returned as text in TParsedArgs.
 */
#include "tools/chat/ChatArgs.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

// A host containing ':' is taken as IPv6 and bracketed, so Host "::1" with Port "6666" gives
// "[::1]:6666", which ParseServerAddress reads back into the same fields.
std::string TServerAddress::Text() const {
  const bool ipv6 = Host.find(':') != std::string::npos;
  return (ipv6 ? "[" + Host + "]" : Host) + ":" + Port;
}

// With brackets, the host is what lies between them, and anything after the bracket must be ':'
// plus a port. Otherwise the last colon splits host from port, so an unbracketed "::1" leaves host
// ":" and is rejected. With no colon at all, the whole text is the host and the default Port
// stays.
std::optional<TServerAddress> ParseServerAddress(std::string_view text) {
  TServerAddress address;
  std::string_view host = text;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // For "[]", close is 1, so the host is empty and the check below rejects it.
    host = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
      if (port.empty()) return std::nullopt;
    }
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    // "host:" and "a:b:c" are both rejected here.
    if (port.empty() || host.find(':') != std::string_view::npos) return std::nullopt;
  }
  if (host.empty()) return std::nullopt;
  address.Host = std::string(host);
  // The port is rebuilt as decimal text, so "0080" becomes "80". Signs, spaces and "0" are
  // rejected.
  if (!port.empty()) {
    long number = 0;
    for (const char digit : port) {
      // The check runs before each further digit, so number never passes 655359; "655350" reaches
      // 655350 and is then refused below.
      if (digit < '0' || digit > '9' || number > 65535) return std::nullopt;
      number = number * 10 + (digit - '0');
    }
    if (number < 1 || number > 65535) return std::nullopt;
    address.Port = std::to_string(number);
  }
  return address;
}

namespace {

// Only digits reach strtol, which would otherwise accept a sign or leading spaces. errno catches
// values too big for long, and 0 is refused, so "007" gives 7 and "0" fails.
std::optional<long> ParseCount(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  errno = 0;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (errno != 0 || value < 1) return std::nullopt;
  return value;
}

// Only digits and dots reach strtod, so signs, exponents, hex, "inf" and "nan" are refused before
// parsing. The end check refuses "1.2.3" and "." because strtod stops early on them. isfinite
// refuses a digit run that overflows, and "0" is refused as not above zero.
std::optional<double> ParseSeconds(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value) || value <= 0) return std::nullopt;
  return value;
}

// One option: whether this mode accepts it and what its value does.
struct TOptionRule {
  // When false, "--raw=x" is an error and the next argument is never consumed as a value.
  bool TakesValue;
  std::function<bool(TChatMode)> AllowedIn;
  // An empty returned text means the value was accepted.
  std::function<std::string(TChatArgs&, const std::string&)> Apply;  // returns an error text
};

// The table is built once. std::less<> lets find take the string_view name without building a
// string.
const std::map<std::string, TOptionRule, std::less<>>& OptionRules() {
  const auto any = [](TChatMode) { return true; };
  // Builds a predicate for one mode. Interactive mode therefore accepts only --server and --nick.
  const auto only = [](TChatMode wanted) { return [wanted](TChatMode mode) { return mode == wanted; }; };
  static const std::map<std::string, TOptionRule, std::less<>> rules = {
      {"--server", {true, any, [](TChatArgs& args, const std::string& value) -> std::string {
                      const auto address = ParseServerAddress(value);
                      if (!address) return "bad --server '" + value + "' (want HOST or HOST:PORT)";
                      args.Server = *address;
                      return {};
                    }}},
      {"--nick", {true, any, [](TChatArgs& args, const std::string& value) -> std::string {
                    if (value.empty()) return "--nick must not be empty";
                    args.Nick = value;
                    return {};
                  }}},
      {"--to", {true, only(TChatMode::Send), [](TChatArgs& args, const std::string& value) -> std::string {
                  if (value.empty()) return "--to must not be empty";
                  args.Recipient = value;
                  return {};
                }}},
      {"--stdin", {false, only(TChatMode::Send), [](TChatArgs& args, const std::string&) -> std::string {
                     args.BodyFromStdin = true;
                     return {};
                   }}},
      {"--count", {true, only(TChatMode::Listen), [](TChatArgs& args, const std::string& value) -> std::string {
                     // The optional is stored even when parsing fails, and the error is judged
                     // from it. A repeated option overwrites the earlier value, so the last one
                     // wins.
                     args.Count = ParseCount(value);
                     return args.Count ? "" : "bad --count '" + value + "' (want a whole number above 0)";
                   }}},
      {"--timeout", {true, only(TChatMode::Listen), [](TChatArgs& args, const std::string& value) -> std::string {
                       args.TimeoutSeconds = ParseSeconds(value);
                       return args.TimeoutSeconds ? "" : "bad --timeout '" + value + "' (want seconds above 0)";
                     }}},
      {"--raw", {false, only(TChatMode::Listen), [](TChatArgs& args, const std::string&) -> std::string {
                   args.Raw = true;
                   return {};
                 }}},
  };
  return rules;
}

// The nick is required in every mode; the other checks apply only to Send. textGiven counts words
// even when they are empty, so `send --to bob --stdin ""` is a conflict, while `send --to bob ""`
// has nothing to send.
std::string CheckComplete(const TChatArgs& args, bool textGiven) {
  if (args.Nick.empty()) return "--nick is required";
  if (args.Mode != TChatMode::Send) return {};
  if (args.Recipient.empty()) return "--to is required (a nickname, or '*' for everybody)";
  if (args.BodyFromStdin && textGiven) return "give either TEXT or --stdin, not both";
  if (!args.BodyFromStdin && args.Text.empty()) return "nothing to send: TEXT is missing or empty";
  return {};
}

}  // namespace

TParsedArgs ParseChatArgs(const std::vector<std::string_view>& arguments) {
  TParsedArgs parsed;
  TChatArgs& args = parsed.Args;
  std::size_t at = 0;
  // The mode word counts only in first place; a later "send" is treated as text or rejected as
  // unexpected.
  if (at < arguments.size() && arguments[at] == "send") {
    args.Mode = TChatMode::Send;
    ++at;
  } else if (at < arguments.size() && arguments[at] == "listen") {
    args.Mode = TChatMode::Listen;
    ++at;
  }

  std::vector<std::string> texts;
  bool optionsEnded = false;
  for (; at < arguments.size(); ++at) {
    const std::string_view argument = arguments[at];
    // A lone "-" counts as text. Outside Send mode, any non-option word is an error.
    if (optionsEnded || argument.size() < 2 || argument.front() != '-') {
      if (args.Mode != TChatMode::Send) {
        parsed.Error = "unexpected argument '" + std::string(argument) + "'";
        return parsed;
      }
      texts.emplace_back(argument);
      continue;
    }
    // Only the first "--" ends the options; one after it is kept as text.
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    // Returns with no error and skips CheckComplete, so "--help" works without --nick. An error
    // from an earlier argument still wins, though.
    if (argument == "--help" || argument == "-h") {
      args.HelpAsked = true;
      return parsed;
    }
    // The name stops at the first '=', so "--nick=a=b" sets the nick to "a=b".
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    const auto rule = OptionRules().find(name);
    // An option the mode does not allow is reported exactly like a misspelled one.
    if (rule == OptionRules().end() || !rule->second.AllowedIn(args.Mode)) {
      parsed.Error = "unknown option '" + std::string(name) + "'";
      return parsed;
    }
    std::string value;
    if (equals != std::string_view::npos) {
      if (!rule->second.TakesValue) {
        parsed.Error = std::string(name) + " takes no value";
        return parsed;
      }
      value = std::string(argument.substr(equals + 1));
    } else if (rule->second.TakesValue) {
      if (++at == arguments.size()) {
        parsed.Error = std::string(name) + " needs a value";
        return parsed;
      }
      // The next argument is taken even if it starts with '-': "--nick --raw" sets the nick to
      // "--raw".
      value = std::string(arguments[at]);
    }
    parsed.Error = rule->second.Apply(args, value);
    if (!parsed.Error.empty()) return parsed;
  }

  // ["hello", "big  world"] gives "hello big  world"; spacing inside each word is kept.
  for (std::size_t i = 0; i < texts.size(); ++i) args.Text += (i == 0 ? "" : " ") + texts[i];
  parsed.Error = CheckComplete(args, !texts.empty());
  return parsed;
}
