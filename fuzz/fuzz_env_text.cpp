// A .env file comes from anywhere on disk or from the pasteboard. The parser must take any
// bytes, keep its own limits, and give only names that an import can use; the preview of the
// same text must be JSON that the strict reader accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/json.h"
#include "records/env_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tamberlyn;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const records::ParsedEnvText parsed = records::parse_env_text(text);
  if (parsed.entries.size() > records::kMaxEnvEntries) std::abort();
  for (const records::EnvEntry& entry : parsed.entries) {
    if (entry.name.empty() || entry.name.size() > records::kMaxEnvNameBytes) std::abort();
    if (entry.name[0] >= '0' && entry.name[0] <= '9') std::abort();
    for (const records::EnvEntry& other : parsed.entries) {
      if (&other != &entry && other.name == entry.name) std::abort();
    }
  }
  const records::EnvImportPreview preview = records::classify_env_entries(text, "fuzz .env");
  if (preview.entries.size() != parsed.entries.size()) std::abort();
  if (preview.skipped_lines != parsed.skipped_lines) std::abort();
  SecretString out;
  records::write_env_preview_json(preview, out);
  if (!json::parse(std::string_view(out.data(), out.size()))) std::abort();
  return 0;
}
