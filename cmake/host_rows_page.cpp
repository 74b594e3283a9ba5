// Writes the page's part of the hosts' rows (src/ai/host_rows.h) as the module
// ui/assets/lib/hosts.js: the names the page shows, the place texts on macOS and the kinds whose
// connections get project folders. The build runs it before it embeds the page. The file is
// written only when its text changes, so a tree whose copy is current is never written to.
//
// Usage: host_rows_page OUT.js
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

#include "ai/host_rows.h"

namespace {

using tamberlyn::ai::HostRow;
using tamberlyn::ai::kHostRows;

// The kinds are the tables' keys, written bare.
bool is_key(std::string_view kind) {
  if (kind.empty()) return false;
  for (const char c : kind) {
    if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
  }
  return true;
}

// A JavaScript string; the rows hold plain names, so a quote, a backslash or a control character
// is refused rather than escaped.
bool append_string(std::string& out, std::string_view text) {
  for (const char c : text) {
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  out += '"';
  out += text;
  out += '"';
  return true;
}

template <class Field>
bool append_table(std::string& out, std::string_view name, Field field) {
  out += "export const ";
  out += name;
  out += " = Object.freeze({\n";
  for (const HostRow& row : kHostRows) {
    const std::string_view value = row.*field;
    if (value.empty()) continue;
    out += "  ";
    out += row.kind;
    out += ": ";
    if (!append_string(out, value)) return false;
    out += ",\n";
  }
  out += "});\n";
  return true;
}

bool page_module(std::string& out) {
  for (const HostRow& row : kHostRows) {
    if (!is_key(row.kind)) return false;
  }
  out +=
      "// Written by the build from the hosts' rows in src/ai/host_rows.h "
      "(cmake/host_rows_page.cpp):\n"
      "// change the rows, not this file.\n\n"
      "// The names the page shows for the hosts.\n";
  if (!append_table(out, "HOST_NAMES", &HostRow::page_name)) return false;
  out += "\n// Their place on macOS, where it is not \"macOS\".\n";
  if (!append_table(out, "MACOS_PLACES", &HostRow::macos_place)) return false;
  out += "\n// The kinds whose connections may hold project folders.\n";
  out += "export const PROJECT_HOSTS = Object.freeze([";
  bool first = true;
  for (const HostRow& row : kHostRows) {
    if (!row.project_folders) continue;
    if (!first) out += ", ";
    first = false;
    append_string(out, row.kind);
  }
  out += "]);\n";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: host_rows_page OUT.js\n", stderr);
    return 2;
  }
  std::string text;
  if (!page_module(text)) {
    std::fputs("host_rows_page: a host row has a kind or text the page module cannot hold\n",
               stderr);
    return 1;
  }
  const std::filesystem::path out = argv[1];
  {
    std::ifstream in(out, std::ios::binary);
    const std::string old{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (old == text) return 0;
  }
  // Beside the file and renamed over it: two trees built at once never leave half a module.
  std::filesystem::path temporary = out;
  temporary += ".tmp" + std::to_string(::getpid());
  std::error_code ec;
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
      std::fprintf(stderr, "host_rows_page: cannot write %s\n", temporary.c_str());
      std::filesystem::remove(temporary, ec);
      return 1;
    }
  }
  std::filesystem::rename(temporary, out, ec);
  if (ec) {
    std::fprintf(stderr, "host_rows_page: cannot replace %s: %s\n", out.c_str(),
                 ec.message().c_str());
    std::filesystem::remove(temporary, ec);
    return 1;
  }
  return 0;
}
