// The pairing peer is any device on the network that knows nothing of the code: the message
// parsers (Hello, Opening, Outcome) and the opening of sealed frames must survive any bytes,
// answer only their fixed texts, and what they accept must write back into JSON that reads the
// same.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "pair/channel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tamberlyn::pair;
  const std::span<const std::uint8_t> input(data, size);

  if (auto hello = parse_hello(input)) {
    auto again = parse_hello(tamberlyn::as_bytes(hello_json(*hello)));
    if (!again || again->device != hello->device) std::abort();
  } else if (hello.error() != kMessageUnreadableText) {
    std::abort();
  }

  if (auto opening = parse_opening(input)) {
    if (opening->offer.has_value() == opening->stop.has_value()) std::abort();
    auto again = parse_opening(tamberlyn::as_bytes(opening_json(*opening)));
    if (!again || again->offer.has_value() != opening->offer.has_value()) std::abort();
    if (opening->offer && (again->offer->bytes != opening->offer->bytes ||
                           again->offer->base != opening->offer->base ||
                           again->offer->device != opening->offer->device)) {
      std::abort();
    }
  } else if (opening.error() != kMessageUnreadableText) {
    std::abort();
  }

  if (auto outcome = parse_outcome(input)) {
    auto again = parse_outcome(tamberlyn::as_bytes(outcome_json(*outcome)));
    if (!again || again->added != outcome->added || again->conflicts != outcome->conflicts ||
        again->adopted != outcome->adopted || again->device != outcome->device) {
      std::abort();
    }
  } else if (outcome.error() != kMessageUnreadableText) {
    std::abort();
  }

  // A frame that was not sealed with the key never opens.
  static const std::array<std::uint8_t, 32> key{};
  if (auto opened = open_pair_message(key, input); !opened) {
    if (opened.error() != kChannelClosedText) std::abort();
  } else if (opened->size() + kSealOverheadBytes != size) {
    std::abort();
  }
  return 0;
}
