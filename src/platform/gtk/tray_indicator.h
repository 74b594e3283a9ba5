// The status-bar item: an indicator (StatusNotifierItem) with a menu of plain items. An
// indicator has no click action of its own: any click opens the menu. Main thread only, but for
// status_notifier_host_registered.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tamberlyn::platform::gtk {

struct TrayItem {
  std::string id;
  std::string label;
};

struct TrayOptions {
  std::string id;     // the indicator's id
  std::string title;  // shown as its title and tooltip
  // A folder holding `<icon_name>.png`; the icon theme is searched when empty.
  std::filesystem::path icon_dir;
  std::string icon_name;
  std::vector<TrayItem> items;
  // The item a middle click chooses without opening the menu (the only click an indicator
  // passes on); none when empty.
  std::string secondary_item_id;
};

class TrayIndicator {
 public:
  // Builds the indicator and its menu; `on_item` gets the id of a chosen item.
  [[nodiscard]] static std::expected<std::unique_ptr<TrayIndicator>, std::string> create(
      TrayOptions options, std::function<void(const std::string& id)> on_item);
  ~TrayIndicator();
  TrayIndicator(const TrayIndicator&) = delete;
  // Relabels the items of these ids (the others keep theirs), in the menu shown and in any
  // indicator made again later. Main thread.
  void set_labels(const std::vector<TrayItem>& items);
  TrayIndicator& operator=(const TrayIndicator&) = delete;

  struct Impl;

 private:
  TrayIndicator() = default;
  std::unique_ptr<Impl> impl_;
};

// Whether a StatusNotifierWatcher on the session bus says a host (a panel that shows status
// items) is registered. False without a watcher, a session bus or an answer within `wait`. Any
// thread; waits for the bus, so never with a lock held.
[[nodiscard]] bool status_notifier_host_registered(
    std::chrono::milliseconds wait = std::chrono::milliseconds(1'000));

}  // namespace tamberlyn::platform::gtk
