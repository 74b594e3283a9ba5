// The security journal file and its keychain anchor are read back from outside the process;
// their readers must refuse any bytes cleanly, and what they accept must write and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vault/manager/security_journal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tamberlyn::vault;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto document = parse_journal_document(text)) {
    auto written = serialize_journal_document(*document);
    if (!written) std::abort();
    if (!parse_journal_document(std::string_view(written->data(), written->size()))) std::abort();
  }
  if (auto anchor = parse_journal_anchor(text)) {
    auto written = serialize_journal_anchor(*anchor);
    if (!written) std::abort();
    if (!parse_journal_anchor(std::string_view(written->data(), written->size()))) std::abort();
  }
  return 0;
}
