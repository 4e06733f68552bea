#pragma once
// Whether a program's window answers, asked from outside through the X
// server as a window manager asks: _NET_WM_PING. Qt answers the ping on its
// GUI thread, where it handles the window's events, by sending the message
// back to the root window for the window manager; a GUI thread stuck in a
// wait or a long job answers late. One ping at a time, the next one a short
// pause after the answer; the longest round trip is the longest time the
// window did not answer (to within the pause). Answers slower than a given
// bound are kept with the time the ping went out, to be set beside what
// happened then.
//
// The server hands an event sent with the redirect mask only to the client
// that redirects the root's children, so this class is that client: a
// minimal window manager (Xvfb has none) that maps and configures windows
// as they ask. Its own thread serves the connection from construction on.

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class WindowPing {
 public:
  using Clock = std::chrono::steady_clock;

  // Connects to `display`; Connected() says whether that worked.
  explicit WindowPing(const std::string& display) {
    connection_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    protocols_ = Atom("WM_PROTOCOLS");
    ping_ = Atom("_NET_WM_PING");
    pid_ = Atom("_NET_WM_PID");
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
    thread_ = std::thread([this] { Run(); });
  }
  ~WindowPing() {
    Stop();
    xcb_disconnect(connection_);
  }
  WindowPing(const WindowPing&) = delete;
  WindowPing& operator=(const WindowPing&) = delete;

  bool Connected() const { return xcb_connection_has_error(connection_) == 0; }

  // A mapped top-level window of process `pid`, once it has one.
  std::optional<xcb_window_t> FindWindow(int pid) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
    if (!tree) return std::nullopt;
    std::optional<xcb_window_t> found;
    xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
      if (Cardinal(children[i], pid_) == static_cast<uint32_t>(pid) && Viewable(children[i])) found = children[i];
    }
    std::free(tree);
    return found;
  }

  // Waits for that window: searched again each time a window is mapped.
  std::optional<xcb_window_t> WaitForWindow(int pid, std::chrono::milliseconds timeout) {
    const Clock::time_point until = Clock::now() + timeout;
    for (;;) {
      uint64_t mapped;
      {
        std::lock_guard lock(mutex_);
        mapped = maps_;
      }
      if (std::optional<xcb_window_t> window = FindWindow(pid)) return window;
      std::unique_lock lock(mutex_);
      if (!mapCv_.wait_until(lock, until, [&] { return maps_ != mapped; })) return std::nullopt;
    }
  }

  struct SlowAnswer {
    Clock::time_point sent;
    double ms;
  };

  // Pings `window` from now on, pausing `pause` after each answer; answers
  // slower than `slow` are kept.
  void Start(xcb_window_t window, std::chrono::milliseconds pause, std::chrono::milliseconds slow) {
    std::lock_guard lock(mutex_);
    target_ = window;
    pause_ = pause;
    slowMs_ = Ms(slow);
  }
  void Stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }

  // The longest round trip since the last call, with one still waiting
  // counted up to now; and the number of answers.
  double TakeLongestMs() {
    std::lock_guard lock(mutex_);
    double longest = longestMs_;
    if (sentAt_) longest = std::max(longest, Ms(Clock::now() - *sentAt_));
    longestMs_ = 0;
    return longest;
  }
  uint64_t Answers() const { return answers_; }
  // The slow answers since the last call.
  std::vector<SlowAnswer> TakeSlow() {
    std::lock_guard lock(mutex_);
    return std::exchange(slow_, {});
  }

 private:
  static double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

  xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
  }
  std::optional<uint32_t> Cardinal(xcb_window_t window, xcb_atom_t property) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    std::optional<uint32_t> value;
    if (reply && xcb_get_property_value_length(reply) >= 4)
      value = *static_cast<uint32_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return value;
  }
  bool Viewable(xcb_window_t window) {
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
    bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
  }

  void Send(xcb_window_t window, uint32_t serial) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = protocols_;
    event.data.data32[0] = ping_;
    event.data.data32[1] = serial;  // the timestamp field, returned unchanged
    event.data.data32[2] = window;
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
  }

  // Requests the window manager gets: a window shows and sizes itself as asked.
  void Serve(xcb_generic_event_t* event) {
    switch (event->response_type & 0x7f) {
      case XCB_MAP_REQUEST: {
        xcb_map_window(connection_, reinterpret_cast<xcb_map_request_event_t*>(event)->window);
        std::lock_guard lock(mutex_);
        ++maps_;
        mapCv_.notify_all();
        break;
      }
      case XCB_CONFIGURE_REQUEST: {
        auto* request = reinterpret_cast<xcb_configure_request_event_t*>(event);
        // Values go in the order of the mask's bits.
        uint32_t values[7];
        int n = 0;
        const uint16_t mask = request->value_mask;
        if (mask & XCB_CONFIG_WINDOW_X) values[n++] = static_cast<uint32_t>(request->x);
        if (mask & XCB_CONFIG_WINDOW_Y) values[n++] = static_cast<uint32_t>(request->y);
        if (mask & XCB_CONFIG_WINDOW_WIDTH) values[n++] = request->width;
        if (mask & XCB_CONFIG_WINDOW_HEIGHT) values[n++] = request->height;
        if (mask & XCB_CONFIG_WINDOW_BORDER_WIDTH) values[n++] = request->border_width;
        if (mask & XCB_CONFIG_WINDOW_SIBLING) values[n++] = request->sibling;
        if (mask & XCB_CONFIG_WINDOW_STACK_MODE) values[n++] = request->stack_mode;
        xcb_configure_window(connection_, request->window, mask, values);
        break;
      }
      case XCB_CIRCULATE_REQUEST: {
        auto* request = reinterpret_cast<xcb_circulate_request_event_t*>(event);
        xcb_circulate_window(connection_, request->place, request->window);
        break;
      }
      case XCB_CLIENT_MESSAGE: {
        auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
        if (message->type == protocols_ && message->data.data32[0] == ping_ && message->data.data32[1] == serial_ &&
            sentAt_) {
          const double ms = Ms(Clock::now() - *sentAt_);
          std::lock_guard lock(mutex_);
          if (ms > slowMs_) slow_.push_back({*sentAt_, ms});
          sentAt_.reset();
          longestMs_ = std::max(longestMs_, ms);
          nextPing_ = Clock::now() + pause_;
          ++answers_;
        }
        break;
      }
    }
  }

  void Run() {
    constexpr int kSliceMs = 100;  // how soon Stop is heard
    while (!stopping_) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        Serve(event);
        std::free(event);
      }
      if (xcb_connection_has_error(connection_)) return;
      int waitMs = kSliceMs;
      {
        std::unique_lock lock(mutex_);
        if (target_ && !sentAt_) {
          const Clock::time_point now = Clock::now();
          if (now >= nextPing_) {
            sentAt_ = now;
            ++serial_;
            const xcb_window_t window = *target_;
            lock.unlock();
            Send(window, serial_);
            continue;
          }
          waitMs = static_cast<int>(
              std::min<long long>(kSliceMs, std::chrono::ceil<std::chrono::milliseconds>(nextPing_ - now).count()));
        }
      }
      xcb_flush(connection_);
      pollfd p{xcb_get_file_descriptor(connection_), POLLIN, 0};
      ::poll(&p, 1, waitMs);
    }
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_atom_t protocols_ = 0, ping_ = 0, pid_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> answers_{0};
  uint32_t serial_ = 0;  // of the ping out (Run's thread)
  std::mutex mutex_;
  std::condition_variable mapCv_;
  uint64_t maps_ = 0;
  std::optional<xcb_window_t> target_;
  std::chrono::milliseconds pause_{0};
  Clock::time_point nextPing_{};
  std::optional<Clock::time_point> sentAt_;
  double longestMs_ = 0;
  double slowMs_ = 0;
  std::vector<SlowAnswer> slow_;
};
