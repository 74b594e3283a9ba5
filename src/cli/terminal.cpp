#include "cli/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "common/fs.h"
#include "common/unicode.h"

namespace tamberlyn::cli {

namespace {

constexpr std::size_t kTerminalReadBuffer = 8192;

// A signal that ends the process while echo is off would leave the person's shell without echo:
// the handler puts the saved attributes back, then the signal ends the process as it would have.
constexpr std::array kEndingSignals{SIGINT, SIGQUIT, SIGTERM, SIGHUP};
int g_prompt_tty = -1;
struct ::termios g_prompt_saved {};
struct ::termios g_prompt_quiet {};

// Everything the handlers block while they run, so that none interrupts another.
::sigset_t prompt_signals() {
  ::sigset_t set;
  ::sigemptyset(&set);
  for (int s : kEndingSignals) ::sigaddset(&set, s);
  ::sigaddset(&set, SIGTSTP);
  ::sigaddset(&set, SIGCONT);
  return set;
}

extern "C" void restore_terminal_and_end(int signal_number) {
  if (g_prompt_tty >= 0) ::tcsetattr(g_prompt_tty, TCSANOW, &g_prompt_saved);
  // SA_RESETHAND gave the signal its default action back; it is delivered once this returns.
  ::raise(signal_number);
}

extern "C" void restore_terminal_and_stop(int signal_number);

void install_stop_handler() {
  struct ::sigaction action {};
  action.sa_handler = restore_terminal_and_stop;
  action.sa_flags = SA_RESTART;
  action.sa_mask = prompt_signals();
  ::sigaction(SIGTSTP, &action, nullptr);
}

// Ctrl+Z at the prompt: the shell gets its echo back while the process is stopped. The stop
// itself is the default action, raised here and delivered once this returns.
extern "C" void restore_terminal_and_stop(int signal_number) {
  const int saved_errno = errno;
  if (g_prompt_tty >= 0) ::tcsetattr(g_prompt_tty, TCSANOW, &g_prompt_saved);
  struct ::sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigemptyset(&fallback.sa_mask);
  ::sigaction(signal_number, &fallback, nullptr);
  ::raise(signal_number);
  errno = saved_errno;
}

// Continued after the stop: echo off again, and the next Ctrl+Z handled as the first.
extern "C" void quiet_terminal_again(int /*signal_number*/) {
  const int saved_errno = errno;
  if (g_prompt_tty >= 0) ::tcsetattr(g_prompt_tty, TCSANOW, &g_prompt_quiet);
  install_stop_handler();
  errno = saved_errno;
}

// Holds the handlers for the time echo is off and puts the earlier ones back.
class EchoGuard {
 public:
  EchoGuard(int tty, const struct ::termios& saved, const struct ::termios& quiet) {
    g_prompt_tty = tty;
    g_prompt_saved = saved;
    g_prompt_quiet = quiet;
    struct ::sigaction action {};
    action.sa_handler = restore_terminal_and_end;
    action.sa_flags = SA_RESETHAND;
    action.sa_mask = prompt_signals();
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
      ::sigaction(kEndingSignals[i], &action, &previous_[i]);
    }
    ::sigaction(SIGTSTP, nullptr, &previous_stop_);
    install_stop_handler();
    struct ::sigaction resume {};
    resume.sa_handler = quiet_terminal_again;
    resume.sa_flags = SA_RESTART;
    resume.sa_mask = prompt_signals();
    ::sigaction(SIGCONT, &resume, &previous_continue_);
  }
  EchoGuard(const EchoGuard&) = delete;
  EchoGuard& operator=(const EchoGuard&) = delete;
  ~EchoGuard() {
    ::sigaction(SIGCONT, &previous_continue_, nullptr);
    ::sigaction(SIGTSTP, &previous_stop_, nullptr);
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
      ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
    }
    g_prompt_tty = -1;
  }

 private:
  std::array<struct ::sigaction, kEndingSignals.size()> previous_{};
  struct ::sigaction previous_stop_ {};
  struct ::sigaction previous_continue_ {};
};

void write_text_to(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// One line through a buffer of 8 KiB; bytes after the line feed are dropped with the buffer.
std::expected<void, PromptFailure> read_terminal_line(int fd, SecretBytes& line) {
  SecretBytes buffer(kTerminalReadBuffer);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(PromptFailure::ReadFailed);
    if (n == 0) return {};
    const std::span<const std::uint8_t> got = buffer.span().first(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (got[i] == '\n') {
        line.append(got.first(i + 1));
        return {};
      }
    }
    line.append(got);
  }
}

}  // namespace

std::expected<SecretBytes, PromptFailure> prompt_master_password(std::string_view prompt) {
  write_text_to(STDERR_FILENO, prompt);
  std::fflush(stderr);

  fs::UniqueFd tty(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
  if (!tty) return std::unexpected(PromptFailure::NoTerminal);
  struct ::termios saved {};
  if (::tcgetattr(tty.get(), &saved) != 0) return std::unexpected(PromptFailure::NoTerminal);
  struct ::termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  SecretBytes line;
  std::expected<void, PromptFailure> read;
  {
    const EchoGuard guard(tty.get(), saved, quiet);
    if (::tcsetattr(tty.get(), TCSANOW, &quiet) != 0) {
      return std::unexpected(PromptFailure::NoTerminal);
    }
    line.reserve(256);  // fewer copies of the password while it grows
    read = read_terminal_line(tty.get(), line);

    // Echo back on and the prompt's line ended, whether the read succeeded or not.
    while (::tcsetattr(tty.get(), TCSANOW, &saved) != 0 && errno == EINTR) {
    }
  }
  write_text_to(STDERR_FILENO, "\n");

  if (read && !unicode::is_valid_utf8(line.view())) read = std::unexpected(PromptFailure::InvalidUtf8);
  if (!read) {
    line.clear();
    return std::unexpected(read.error());
  }
  std::size_t size = line.size();
  while (size > 0 && (line.data()[size - 1] == '\n' || line.data()[size - 1] == '\r')) --size;
  SecretBytes password(line.span().first(size));
  line.clear();
  return password;
}

}  // namespace tamberlyn::cli
