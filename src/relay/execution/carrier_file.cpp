// The file carrier: the value in a file of the run's directory named after the variable in
// lower case; the variable holds its path.
#include "relay/execution/carrier_acts.h"

namespace tamberlyn::relay::execution {

CarrierStep carry_file(CarrierWork& work, const vault::CarriedItem& item,
                       const SecretBytes& value) {
  if (!work.carriers.temporary_directory) {
    return std::unexpected(std::string(kTempDirUnavailableText));
  }
  std::string file(item.env_name);
  for (char& c : file) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  auto path = write_file_carrier(*work.carriers.temporary_directory, file, value.span());
  if (!path) return std::unexpected(std::move(path).error());
  add_variable(work.carriers, item.env_name, secret_of(*path));
  return {};
}

}  // namespace tamberlyn::relay::execution
