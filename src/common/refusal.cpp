#include "common/refusal.h"

#include <ostream>

namespace tamberlyn {

std::ostream& operator<<(std::ostream& out, Message message) { return out << message.text(); }

std::ostream& operator<<(std::ostream& out, const Refusal& refusal) {
  return out << refusal.key.text() << refusal.detail;
}

}  // namespace tamberlyn
