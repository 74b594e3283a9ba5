#include "app/core/args.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace tamberlyn::commands {

namespace {

std::string_view expected_kind(ArgType type) {
  switch (type) {
    case ArgType::Bool:
      return "a boolean";
    case ArgType::U64:
      return "an unsigned whole number";
    case ArgType::Text:
    case ArgType::Secret:
      return "a string";
    case ArgType::Uuid:
      return "a formatted UUID string";
    case ArgType::UuidList:
      return "an array of formatted UUID strings";
    case ArgType::TextList:
      return "an array of strings";
    case ArgType::Array:
      return "an array";
    case ArgType::Json:
      return "a value";
  }
  return "a value";
}

std::string found_kind(const json::Value& value) {
  if (value.is_number_float()) return "a floating-point number";
  if (value.is_number_integer() && !value.is_number_unsigned()) return "a negative number";
  return std::string(json::kind_name(value));
}

[[noreturn]] void misuse(std::string_view key) {
  std::fprintf(stderr, "command argument `%.*s` read as a type it was not declared with\n",
               static_cast<int>(key.size()), key.data());
  std::abort();
}

void wipe_string(json::Value& value) noexcept {
  auto& text = value.get_ref<json::Value::string_t&>();
  // Short strings live inside the object, where the allocator's wipe does not reach.
  secure_wipe(text.data(), text.size());
}

void wipe_strings(json::Value& value) noexcept {
  if (value.is_string()) {
    wipe_string(value);
  } else if (value.is_array() || value.is_object()) {
    for (json::Value& element : value) wipe_strings(element);
  }
}

// The call's object as long as the reader holds it: wiped however the reading ends. After a
// success it has moved into the arguments and is null here.
class WipedOnExit {
 public:
  explicit WipedOnExit(json::Value& value) noexcept : value_(value) {}
  ~WipedOnExit() { wipe_strings(value_); }
  WipedOnExit(const WipedOnExit&) = delete;
  WipedOnExit& operator=(const WipedOnExit&) = delete;

 private:
  json::Value& value_;
};

json::Value::string_t key_text(std::string_view key) {
  return json::Value::string_t(key.data(), key.size());
}

}  // namespace

std::string invalid_argument_text(std::string_view command, std::string_view key,
                                  std::string_view detail) {
  std::string text = "invalid argument `";
  text.append(key).append("` for command `").append(command).append("`: ").append(detail);
  return text;
}

std::optional<Uuid> uuid_from_json(const json::Value& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const json::Value::string_t&>();
  return Uuid::parse(std::string_view(text.data(), text.size()));
}

void wipe_argument_texts(json::Value& value) noexcept { wipe_strings(value); }

std::expected<CommandArgs, std::string> read_command_args(std::string_view command,
                                                          std::span<const ArgSpec> specs,
                                                          json::Value&& arguments) {
  const WipedOnExit wiped(arguments);
  if (arguments.is_null()) arguments = json::Value::object();
  if (!arguments.is_object()) {
    return std::unexpected("invalid arguments for command `" + std::string(command) +
                           "`: expected an object, found " + found_kind(arguments));
  }
  CommandArgs args;
  args.slots_.reserve(specs.size());
  for (const ArgSpec& spec : specs) {
    CommandArgs::Slot slot;
    slot.spec = spec;
    auto it = arguments.find(key_text(spec.key));
    const bool missing = it == arguments.end();
    if (missing || it->is_null()) {
      if (spec.presence == ArgPresence::Required) {
        return std::unexpected(invalid_argument_text(
            command, spec.key,
            missing ? std::string("missing required key")
                    : "expected " + std::string(expected_kind(spec.type)) + ", found null"));
      }
      args.slots_.push_back(std::move(slot));
      continue;
    }
    json::Value& value = *it;
    auto wrong_type = [&] {
      return std::unexpected(invalid_argument_text(
          command, spec.key,
          "expected " + std::string(expected_kind(spec.type)) + ", found " + found_kind(value)));
    };
    switch (spec.type) {
      case ArgType::Bool:
        if (!value.is_boolean()) return wrong_type();
        break;
      case ArgType::U64:
        if (!value.is_number_unsigned()) return wrong_type();
        break;
      case ArgType::Text:
        if (!value.is_string()) return wrong_type();
        break;
      case ArgType::Secret: {
        if (!value.is_string()) return wrong_type();
        const auto& text = value.get_ref<const json::Value::string_t&>();
        slot.secret.emplace(as_bytes(std::string_view(text.data(), text.size())));
        wipe_string(value);
        value = nullptr;
        break;
      }
      case ArgType::Uuid:
        slot.uuid = uuid_from_json(value);
        if (!slot.uuid) return wrong_type();
        break;
      case ArgType::UuidList:
        if (!value.is_array()) return wrong_type();
        for (const json::Value& element : value) {
          auto id = uuid_from_json(element);
          if (!id) return wrong_type();
          slot.uuids.push_back(*id);
        }
        break;
      case ArgType::TextList:
        if (!value.is_array()) return wrong_type();
        for (const json::Value& element : value) {
          if (!element.is_string()) return wrong_type();
        }
        break;
      case ArgType::Array:
        if (!value.is_array()) return wrong_type();
        break;
      case ArgType::Json:
        break;
    }
    slot.present = true;
    args.slots_.push_back(std::move(slot));
  }
  args.values_ = std::move(arguments);
  return args;
}

CommandArgs::~CommandArgs() { wipe_strings(values_); }

const CommandArgs::Slot& CommandArgs::slot(std::string_view key, ArgType type) const {
  for (const Slot& s : slots_) {
    if (s.spec.key == key) {
      // Array arguments are read as JSON too.
      const bool as_json = type == ArgType::Json && s.spec.type == ArgType::Array;
      if (s.spec.type != type && !as_json) misuse(key);
      return s;
    }
  }
  misuse(key);
}

CommandArgs::Slot& CommandArgs::slot(std::string_view key, ArgType type) {
  return const_cast<Slot&>(std::as_const(*this).slot(key, type));
}

bool CommandArgs::boolean(std::string_view key) const {
  auto value = optional_boolean(key);
  if (!value) misuse(key);
  return *value;
}

std::optional<bool> CommandArgs::optional_boolean(std::string_view key) const {
  const Slot& s = slot(key, ArgType::Bool);
  if (!s.present) return std::nullopt;
  return values_.find(key_text(key))->get<bool>();
}

std::uint64_t CommandArgs::u64(std::string_view key) const {
  auto value = optional_u64(key);
  if (!value) misuse(key);
  return *value;
}

std::optional<std::uint64_t> CommandArgs::optional_u64(std::string_view key) const {
  const Slot& s = slot(key, ArgType::U64);
  if (!s.present) return std::nullopt;
  return values_.find(key_text(key))->get<std::uint64_t>();
}

std::string_view CommandArgs::text(std::string_view key) const {
  auto value = optional_text(key);
  if (!value) misuse(key);
  return *value;
}

std::optional<std::string_view> CommandArgs::optional_text(std::string_view key) const {
  const Slot& s = slot(key, ArgType::Text);
  if (!s.present) return std::nullopt;
  const auto& text = values_.find(key_text(key))->get_ref<const json::Value::string_t&>();
  return std::string_view(text.data(), text.size());
}

SecretBytes CommandArgs::take_secret(std::string_view key) {
  auto value = take_optional_secret(key);
  if (!value) misuse(key);
  return std::move(*value);
}

std::optional<SecretBytes> CommandArgs::take_optional_secret(std::string_view key) {
  Slot& s = slot(key, ArgType::Secret);
  if (!s.present) return std::nullopt;
  if (!s.secret) return SecretBytes();
  SecretBytes taken = std::move(*s.secret);
  s.secret.reset();
  return taken;
}

Uuid CommandArgs::uuid(std::string_view key) const {
  auto value = optional_uuid(key);
  if (!value) misuse(key);
  return *value;
}

std::optional<Uuid> CommandArgs::optional_uuid(std::string_view key) const {
  return slot(key, ArgType::Uuid).uuid;
}

std::vector<Uuid> CommandArgs::uuid_list(std::string_view key) const {
  return slot(key, ArgType::UuidList).uuids;
}

std::vector<std::string_view> CommandArgs::text_list(std::string_view key) const {
  const Slot& s = slot(key, ArgType::TextList);
  std::vector<std::string_view> texts;
  if (!s.present) return texts;
  for (const json::Value& element : *values_.find(key_text(key))) {
    const auto& text = element.get_ref<const json::Value::string_t&>();
    texts.emplace_back(text.data(), text.size());
  }
  return texts;
}

const json::Value& CommandArgs::json(std::string_view key) const {
  static const json::Value kNull;
  const Slot& s = slot(key, ArgType::Json);
  if (!s.present) return kNull;
  return *values_.find(key_text(key));
}

}  // namespace tamberlyn::commands
