#include "program_manifest.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>

namespace platform::kernel {
namespace {

// Manifests are small; a larger file is read only this far.
constexpr size_t kLongestManifest = 256 * 1024;

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lowered;
}

// The text with its comments blanked out (an unterminated one runs to the end).
std::string WithoutComments(std::string text) {
  for (size_t start = text.find("<!--"); start != std::string::npos; start = text.find("<!--", start)) {
    size_t end = text.find("-->", start + 4);
    size_t stop = end == std::string::npos ? text.size() : end + 3;
    text.replace(start, stop - start, stop - start, ' ');
  }
  return text;
}

// UTF-16 text (with its byte-order mark) as the ASCII it carries; anything else as it is.
std::string AsNarrow(const std::string& bytes) {
  bool little = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
  bool big = bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF';
  if (!little && !big) return bytes;
  std::string narrow;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) narrow.push_back(little ? bytes[i] : bytes[i + 1]);
  return narrow;
}

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-'; }

// The value of attribute `name` in the element text `tag` (from after its name to its '>').
std::string AttributeValue(const std::string& tag, const std::string& name) {
  for (size_t at = tag.find(name); at != std::string::npos; at = tag.find(name, at + 1)) {
    bool startsName = at == 0 || !IsNameChar(tag[at - 1]);
    size_t next = at + name.size();
    if (!startsName || (next < tag.size() && IsNameChar(tag[next]))) continue;
    while (next < tag.size() && std::isspace(static_cast<unsigned char>(tag[next]))) ++next;
    if (next >= tag.size() || tag[next] != '=') continue;
    ++next;
    while (next < tag.size() && std::isspace(static_cast<unsigned char>(tag[next]))) ++next;
    if (next >= tag.size() || (tag[next] != '"' && tag[next] != '\'')) continue;
    size_t close = tag.find(tag[next], next + 1);
    if (close == std::string::npos) return {};
    return tag.substr(next + 1, close - next - 1);
  }
  return {};
}

}  // namespace

ExecutionLevel RequestedExecutionLevel(std::string_view manifest) {
  std::string text = Lowered(WithoutComments(AsNarrow(std::string(manifest))));
  const std::string element = "requestedexecutionlevel";
  for (size_t at = text.find(element); at != std::string::npos; at = text.find(element, at + 1)) {
    size_t open = text.rfind('<', at);
    if (open == std::string::npos) continue;
    // The element's own name, possibly with a namespace prefix ("<ms_asmv2:requestedExecutionLevel").
    std::string name = text.substr(open + 1, at + element.size() - open - 1);
    size_t colon = name.find(':');
    std::string local = colon == std::string::npos ? name : name.substr(colon + 1);
    size_t end = at + element.size();
    if (local != element || (end < text.size() && IsNameChar(text[end]))) continue;
    size_t close = text.find('>', end);
    std::string level = AttributeValue(text.substr(end, close == std::string::npos ? std::string::npos : close - end),
                                       "level");
    if (level == "requireadministrator") return ExecutionLevel::RequireAdministrator;
    if (level == "highestavailable") return ExecutionLevel::HighestAvailable;
    return ExecutionLevel::AsInvoker;
  }
  return ExecutionLevel::AsInvoker;
}

ExecutionLevel RequestedExecutionLevelOf(const std::filesystem::path& image) {
  std::filesystem::path manifest = image;
  manifest += ".manifest";
  std::ifstream file(manifest, std::ios::binary);
  if (!file) return ExecutionLevel::AsInvoker;
  std::string text(kLongestManifest, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(file.gcount()));
  return RequestedExecutionLevel(text);
}

}  // namespace platform::kernel
