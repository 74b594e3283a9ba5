// What a layer above the vault refuses with: a sentence of a messages.h and the detail that
// follows it. Only the command frame (app/core/frame.h) and the terminal turn a refusal into the
// one error string a person reads, the sentence then the detail, with nothing between them.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace tamberlyn {

// A sentence of a messages.h: made only from a literal at compile time, so a text built at run
// time cannot stand where a sentence is expected. It reads as its text wherever a string_view
// does.
class Message {
 public:
  explicit consteval Message(std::string_view text) : text_(text) {}

  [[nodiscard]] constexpr std::string_view text() const noexcept { return text_; }
  constexpr operator std::string_view() const noexcept { return text_; }  // NOLINT: reads as text

  friend constexpr bool operator==(Message a, std::string_view b) noexcept { return a.text_ == b; }

 private:
  std::string_view text_;
};

std::ostream& operator<<(std::ostream& out, Message message);

// A refusal: its sentence, and the detail after it ("" or a text of its own, often after a
// sentence that ends in ": ").
struct Refusal {
  Message key;
  std::string detail;

  Refusal(Message sentence) : key(sentence) {}  // NOLINT: a sentence alone is a refusal
  Refusal(Message sentence, std::string more) : key(sentence), detail(std::move(more)) {}

  // A text answered as it is, not a sentence: a vault error's JSON text answered outside the
  // frame (so not journaled), or the whole text of a library that does not answer refusals
  // yet. The detail of an empty sentence.
  [[nodiscard]] static Refusal verbatim(std::string text) {
    return Refusal(Message(""), std::move(text));
  }

  // The text a person reads: the sentence, then the detail.
  [[nodiscard]] std::string text() const {
    std::string out(key.text());
    out += detail;
    return out;
  }

  // Equal when the text a person reads is `text`.
  friend bool operator==(const Refusal& refusal, std::string_view text) {
    return text.size() == refusal.key.text().size() + refusal.detail.size() &&
           text.starts_with(refusal.key.text()) && text.ends_with(refusal.detail);
  }
};

std::ostream& operator<<(std::ostream& out, const Refusal& refusal);

}  // namespace tamberlyn
