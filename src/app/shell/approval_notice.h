// The words of the desktop notification of a waiting approval, in the tray's language (chosen
// once from the environment): a title, a sentence naming the assistant, the item and the program
// or service, and the label of its action. The same sentences as the page's approval card.
#pragma once

#include <string>
#include <string_view>

#include "app/core/app_handle.h"

namespace tamberlyn::shell {

struct ApprovalNoticeText {
  std::string title;
  std::string body;
  std::string action;
};

// English for a language the table lacks.
[[nodiscard]] ApprovalNoticeText approval_notice_text(std::string_view language,
                                                      const commands::ApprovalNotice& notice);

}  // namespace tamberlyn::shell
