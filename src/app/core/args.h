// The named arguments of a page command: read and checked against the command's argument list
// before its body runs, so a missing or ill-typed argument refuses the whole call (the body does
// not run, nothing is journaled). Keys are camelCase as the page sends them; keys the command
// does not read are ignored.
//
// Secret texts (passwords, keys, values) are moved into wiping buffers while the arguments are
// read, and the page's copy is overwritten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/json.h"
#include "common/uuid.h"

namespace tamberlyn::commands {

enum class ArgType {
  Bool,
  U64,  // an unsigned whole number
  Text,
  Secret,    // a text taken into a wiping buffer
  Uuid,      // a UUID text in one of the standard forms
  UuidList,  // an array of UUID texts
  TextList,  // an array of texts
  Array,     // an array, read further by the command
  Json,      // any JSON value, read further by the command
};

enum class ArgPresence {
  Required,
  Optional,  // absent or null: none
};

struct ArgSpec {
  std::string_view key;
  ArgType type;
  ArgPresence presence = ArgPresence::Required;
};

// The arguments of one call, already checked against their ArgSpecs. Reading a key that no ArgSpec
// names, or as another type, is a programming error and aborts.
class CommandArgs {
 public:
  CommandArgs() = default;
  CommandArgs(CommandArgs&&) noexcept = default;
  CommandArgs& operator=(CommandArgs&&) noexcept = default;
  // Overwrites every text of the call, short ones included.
  ~CommandArgs();

  [[nodiscard]] bool boolean(std::string_view key) const;
  [[nodiscard]] std::optional<bool> optional_boolean(std::string_view key) const;
  [[nodiscard]] std::uint64_t u64(std::string_view key) const;
  [[nodiscard]] std::optional<std::uint64_t> optional_u64(std::string_view key) const;
  [[nodiscard]] std::string_view text(std::string_view key) const;
  [[nodiscard]] std::optional<std::string_view> optional_text(std::string_view key) const;
  // Moves the secret out; a second take gives an empty buffer. None when optional and absent.
  [[nodiscard]] SecretBytes take_secret(std::string_view key);
  [[nodiscard]] std::optional<SecretBytes> take_optional_secret(std::string_view key);
  [[nodiscard]] Uuid uuid(std::string_view key) const;
  [[nodiscard]] std::optional<Uuid> optional_uuid(std::string_view key) const;
  [[nodiscard]] std::vector<Uuid> uuid_list(std::string_view key) const;
  [[nodiscard]] std::vector<std::string_view> text_list(std::string_view key) const;
  // The value of an Array or Json argument; null when optional and absent.
  [[nodiscard]] const json::Value& json(std::string_view key) const;
  // The call's whole argument object, for a command whose own reader takes it; its secret
  // arguments are already taken out (null).
  [[nodiscard]] const json::Value& object() const noexcept { return values_; }
  // The key of the argument list's entry `index`, in the order the list names them.
  [[nodiscard]] std::string_view key_at(std::size_t index) const {
    return slots_.at(index).spec.key;
  }

 private:
  friend std::expected<CommandArgs, std::string> read_command_args(std::string_view command,
                                                                   std::span<const ArgSpec> specs,
                                                                   json::Value&& arguments);

  struct Slot {
    ArgSpec spec{};
    bool present = false;  // absent or null otherwise
    std::optional<Uuid> uuid;
    std::vector<Uuid> uuids;
    std::optional<SecretBytes> secret;
  };
  const Slot& slot(std::string_view key, ArgType type) const;
  Slot& slot(std::string_view key, ArgType type);

  json::Value values_;  // the call's object
  std::vector<Slot> slots_;
};

// Reads `arguments` (the call's JSON object) by `specs`. The error is the argument error that
// the page receives, naming the command and the key. Either way no text of the call is left
// unwiped: on success the object moves into the arguments, on a refusal every text in it,
// short ones included, is overwritten in place before the caller drops it.
[[nodiscard]] std::expected<CommandArgs, std::string> read_command_args(
    std::string_view command, std::span<const ArgSpec> specs, json::Value&& arguments);

// Overwrites every text in `value` (strings, at any depth) with zero bytes, keeping their sizes.
void wipe_argument_texts(json::Value& value) noexcept;

// The argument error text: "invalid argument `key` for command `command`: detail".
[[nodiscard]] std::string invalid_argument_text(std::string_view command, std::string_view key,
                                                std::string_view detail);

// The readers by the names the command Parts use.
[[nodiscard]] inline Uuid command_arg_uuid(const CommandArgs& args, std::string_view key) {
  return args.uuid(key);
}
[[nodiscard]] inline std::optional<Uuid> command_arg_optional_uuid(const CommandArgs& args,
                                                                   std::string_view key) {
  return args.optional_uuid(key);
}
[[nodiscard]] inline std::optional<bool> command_arg_optional_bool(const CommandArgs& args,
                                                                   std::string_view key) {
  return args.optional_boolean(key);
}
[[nodiscard]] inline std::uint64_t command_arg_u64(const CommandArgs& args, std::string_view key) {
  return args.u64(key);
}

// One argument of a dispatch row: its key, with its type and presence in the type, which also
// says what read_arg gives the command's entry for it.
template <ArgType Type, ArgPresence Presence = ArgPresence::Required>
struct Arg {
  static constexpr ArgType kType = Type;
  static constexpr ArgPresence kPresence = Presence;
  std::string_view key;
};

template <ArgType Type>
[[nodiscard]] constexpr Arg<Type> req(std::string_view key) {
  return {key};
}
template <ArgType Type>
[[nodiscard]] constexpr Arg<Type, ArgPresence::Optional> opt(std::string_view key) {
  return {key};
}

// The value of `key` as its entry takes it: bool, std::uint64_t, std::string_view, SecretBytes
// (taken out), Uuid, the lists as vectors, and the JSON value of an Array or Json argument; an
// optional argument as a std::optional of the same (JSON: null when absent).
template <ArgType Type, ArgPresence Presence>
[[nodiscard]] decltype(auto) read_arg(CommandArgs& args, std::string_view key) {
  constexpr bool kOptional = Presence == ArgPresence::Optional;
  if constexpr (Type == ArgType::Bool) {
    if constexpr (kOptional)
      return command_arg_optional_bool(args, key);
    else
      return args.boolean(key);
  } else if constexpr (Type == ArgType::U64) {
    if constexpr (kOptional)
      return args.optional_u64(key);
    else
      return command_arg_u64(args, key);
  } else if constexpr (Type == ArgType::Text) {
    if constexpr (kOptional)
      return args.optional_text(key);
    else
      return args.text(key);
  } else if constexpr (Type == ArgType::Secret) {
    if constexpr (kOptional)
      return args.take_optional_secret(key);
    else
      return args.take_secret(key);
  } else if constexpr (Type == ArgType::Uuid) {
    if constexpr (kOptional)
      return command_arg_optional_uuid(args, key);
    else
      return command_arg_uuid(args, key);
  } else if constexpr (Type == ArgType::UuidList) {
    static_assert(!kOptional, "a list argument is required");
    return args.uuid_list(key);
  } else if constexpr (Type == ArgType::TextList) {
    static_assert(!kOptional, "a list argument is required");
    return args.text_list(key);
  } else {
    return args.json(key);
  }
}

// A UUID from a JSON string in one of the standard text forms; none for anything else.
[[nodiscard]] std::optional<Uuid> uuid_from_json(const json::Value& value);

}  // namespace tamberlyn::commands
