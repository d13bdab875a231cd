// Drives the window-system layer on its own: opens one window and prints every loop event as
// one line, "<kind> key=value ...", for the end-to-end tests. A test tool, not the product.
//
//   --backend x11|wayland|auto   auto: Wayland when WAYLAND_DISPLAY/WAYLAND_SOCKET is set, else X11
//   --redraws N        ask for a redraw N times on each new-events notice, and once per window event
//   --wait-until MS    after each wake-up wait at most MS milliseconds (default: plain wait)
//   --exit-after S     a proxy message from another thread ends the loop after S seconds
//   --exit-on-close    a close request ends the loop
//   --print-ctxt       print the process's context switches at each end of batch
//   --send N           send N proxy messages from another thread at start
//   --monitor          print the primary monitor
//   --size WxH         logical content size (default 320x240)
//   --hidden           leave the window hidden (X11)
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <variant>

#include "platform/winsys/event_loop.hpp"
#include "tools/winsys_driver/wayland_paint.hpp"

using namespace quarnel::winsys;

namespace {

// Negative wait_until_ms and exit_after_s mean the option is off: plain waiting, and no timed
// exit. Width and height are logical content size.
struct Options {
  std::string backend = "auto";
  int redraws = 0;
  long wait_until_ms = -1;
  double exit_after_s = -1;
  bool exit_on_close = false;
  bool print_ctxt = false;
  int send = 0;
  bool monitor = false;
  double width = 320, height = 240;
  bool hidden = false;
};

// Captured at static initialisation; every printed time is milliseconds relative to it, so the
// output does not depend on the clock's epoch.
const auto program_start = Clock::now();

long long ms_since_start(Instant t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t - program_start).count();
}

// Wraps in double quotes and escapes quote and backslash with a backslash and control bytes and
// DEL as \xNN, e.g. a tab becomes \x09. Bytes of 0x80 and above pass unchanged, so UTF-8 text
// stays readable.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Joins the held modifiers with commas in a fixed order, e.g. shift and alt give "shift,alt";
// nothing held gives "none".
std::string mods_text(const HeldModifiers& m) {
  std::string s;
  auto add = [&](bool on, const char* name) {
    if (!on) return;
    if (!s.empty()) s += ',';
    s += name;
  };
  add(m.shift, "shift");
  add(m.control, "control");
  add(m.alt, "alt");
  add(m.logo, "logo");
  add(m.caps_lock, "caps_lock");
  add(m.num_lock, "num_lock");
  add(m.alt_graph, "alt_graph");
  return s.empty() ? "none" : s;
}

// Named keys print as "named:<name>", characters as "char:" plus the quoted text, and any other
// alternative as "unidentified".
std::string key_text(const Key& key) {
  if (auto* n = std::get_if<NamedKey>(&key)) return std::string("named:") + named_key_name(*n);
  if (auto* c = std::get_if<Character>(&key)) return "char:" + quoted(c->text);
  return "unidentified";
}

const char* location_text(KeyLocation l) {
  switch (l) {
  case KeyLocation::Standard: return "standard";
  case KeyLocation::Left: return "left";
  case KeyLocation::Right: return "right";
  case KeyLocation::Numpad: return "numpad";
  }
  // Reached only for a value outside the listed enumerators.
  return "?";
}

std::string button_text(const MouseButton& b) {
  switch (b.kind) {
  case MouseButton::Kind::Left: return "left";
  case MouseButton::Kind::Right: return "right";
  case MouseButton::Kind::Middle: return "middle";
  case MouseButton::Kind::Back: return "back";
  case MouseButton::Kind::Forward: return "forward";
  // Other carries the raw button number, e.g. "other:8".
  case MouseButton::Kind::Other: return "other:" + std::to_string(b.other);
  }
  return "?";
}

// Default stream formatting with six significant digits, e.g. 1.5 prints "1.5" and 2.0 prints "2".
std::string num(double v) {
  std::ostringstream o;
  o << v;
  return o.str();
}

// One overload per event alternative and no fallback, so a new alternative fails to compile until
// it gets a line format here.
std::string window_event_text(const WindowEventKind& e) {
  struct V {
    std::string operator()(const we::RedrawRequested&) { return "redraw"; }
    std::string operator()(const we::CloseRequested&) { return "close_requested"; }
    std::string operator()(const we::Destroyed&) { return "destroyed"; }
    std::string operator()(const we::Resized& r) {
      return "resized width=" + std::to_string(r.size.width) + " height=" + std::to_string(r.size.height);
    }
    std::string operator()(const we::Moved& m) {
      return "moved x=" + std::to_string(m.position.x) + " y=" + std::to_string(m.position.y);
    }
    std::string operator()(const we::ScaleFactorChanged& s) {
      return "scale_factor_changed scale=" + num(s.scale_factor) + " width=" + std::to_string(s.suggested_size.width) +
             " height=" + std::to_string(s.suggested_size.height);
    }
    std::string operator()(const we::Focused& f) { return f.focused ? "focused" : "unfocused"; }
    std::string operator()(const we::KeyboardInput& k) {
      std::string s = k.state == ElementState::Pressed ? "key_pressed" : "key_released";
      s += " key=" + key_text(k.logical_key) + " location=" + location_text(k.location);
      s += " text=" + (k.text ? quoted(*k.text) : std::string("none"));
      s += " mods=" + mods_text(k.modifiers) + " repeat=" + (k.repeat ? "yes" : "no");
      return s;
    }
    std::string operator()(const we::ModifiersChanged& m) { return "modifiers mods=" + mods_text(m.modifiers); }
    std::string operator()(const we::CursorMoved& c) { return "cursor_moved x=" + num(c.x) + " y=" + num(c.y); }
    std::string operator()(const we::CursorEntered&) { return "cursor_entered"; }
    std::string operator()(const we::CursorLeft&) { return "cursor_left"; }
    std::string operator()(const we::MouseWheel& w) {
      return std::string("wheel unit=") + (w.in_lines ? "lines" : "pixels") + " x=" + num(w.x) + " y=" + num(w.y);
    }
    std::string operator()(const we::MouseInput& m) {
      return std::string(m.state == ElementState::Pressed ? "button_pressed" : "button_released") +
             " button=" + button_text(m.button);
    }
    std::string operator()(const we::Touch& t) {
      // Indexed by the phase's integer value, so this table must follow the order of the phase
      // enumerators.
      static const char* phases[] = {"started", "moved", "ended", "cancelled"};
      return std::string("touch phase=") + phases[static_cast<int>(t.phase)] + " id=" + std::to_string(t.id) +
             " x=" + num(t.x) + " y=" + num(t.y);
    }
    std::string operator()(const we::HoveredFile& f) { return "file_hovered path=" + quoted(f.path); }
    std::string operator()(const we::DroppedFile& f) { return "file_dropped path=" + quoted(f.path); }
    std::string operator()(const we::HoveredFileCancelled&) { return "file_hover_cancelled"; }
    std::string operator()(const we::ThemeChanged&) { return "theme_changed"; }
    std::string operator()(const we::Occluded& o) { return std::string("occluded value=") + (o.occluded ? "yes" : "no"); }
    std::string operator()(const we::Ime&) { return "ime"; }
  };
  return std::visit(V{}, e);
}

// Times print as milliseconds since program start; resume_time_reached prints both the requested
// time and now, so a test can read how late the wake-up came.
std::string cause_text(const StartCause& c) {
  struct V {
    std::string operator()(const cause::Init&) { return "init"; }
    std::string operator()(const cause::WaitCancelled& w) {
      return "wait_cancelled requested=" +
             (w.requested_resume ? std::to_string(ms_since_start(*w.requested_resume)) : std::string("none"));
    }
    std::string operator()(const cause::ResumeTimeReached& r) {
      return "resume_time_reached requested=" + std::to_string(ms_since_start(r.requested_resume)) +
             " now=" + std::to_string(ms_since_start(Clock::now()));
    }
    std::string operator()(const cause::Poll&) { return "poll"; }
  };
  return std::visit(V{}, c);
}

// Reads the Linux per-process status file; rfind(prefix, 0) == 0 is a starts-with test, so
// "voluntary" does not match the "nonvoluntary" line. A missing field or file leaves "?".
std::string context_switches() {
  std::ifstream status("/proc/self/status");
  std::string line, voluntary = "?", involuntary = "?";
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) voluntary = line.substr(line.find(':') + 1);
    if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) involuntary = line.substr(line.find(':') + 1);
  }
  auto trim = [](std::string s) {
    s.erase(0, s.find_first_not_of(" \t"));
    return s;
  };
  return "voluntary=" + trim(voluntary) + " nonvoluntary=" + trim(involuntary);
}

// Flushes after every line so a test reading a pipe sees each event as soon as it happens, not
// when the buffer fills.
void line(const std::string& s) {
  std::fputs(s.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Exit status 2 marks bad arguments, distinct from 1 for a failed loop or window creation.
int usage(const char* why) {
  std::fprintf(stderr, "winsys_driver: %s\n", why);
  return 2;
}

// Payloads sent through the proxy; the handler tells them apart with any_cast on the user event's
// payload.
struct ExitMessage {};
struct HelloMessage { int n; };

} // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Consumes the next argument as the option's value. When the option is last it yields nullptr,
    // the condition fails, and the chain ends in "unknown or incomplete option".
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--backend" && (v = value())) opt.backend = v;
    else if (a == "--redraws" && (v = value())) opt.redraws = std::atoi(v);
    else if (a == "--wait-until" && (v = value())) opt.wait_until_ms = std::atol(v);
    else if (a == "--exit-after" && (v = value())) opt.exit_after_s = std::atof(v);
    else if (a == "--exit-on-close") opt.exit_on_close = true;
    else if (a == "--print-ctxt") opt.print_ctxt = true;
    else if (a == "--send" && (v = value())) opt.send = std::atoi(v);
    else if (a == "--monitor") opt.monitor = true;
    else if (a == "--hidden") opt.hidden = true;
    else if (a == "--size" && (v = value())) {
      // Parses e.g. "640x480" into width 640 and height 480; anything without two numbers is
      // rejected.
      if (std::sscanf(v, "%lfx%lf", &opt.width, &opt.height) != 2) return usage("--size takes WxH");
    } else return usage(("unknown or incomplete option " + a).c_str());
  }

  Backend backend;
  // True only when the variable exists and is non-empty.
  auto set = [](const char* name) { const char* e = std::getenv(name); return e && *e; };
  if (opt.backend == "x11") backend = Backend::X11;
  else if (opt.backend == "wayland") backend = Backend::Wayland;
  else if (opt.backend == "auto") backend = set("WAYLAND_DISPLAY") || set("WAYLAND_SOCKET") ? Backend::Wayland : Backend::X11;
  else return usage("--backend takes x11, wayland or auto");

  auto loop = create_event_loop(backend);
  if (!loop) {
    std::fprintf(stderr, "winsys_driver: create event loop: %s\n", loop.error().c_str());
    return 1;
  }
  line(std::string("backend name=") + (backend == Backend::X11 ? "x11" : "wayland"));
  if (opt.monitor) {
    auto m = (*loop)->primary_monitor();
    if (m)
      line("monitor x=" + std::to_string(m->position.x) + " y=" + std::to_string(m->position.y) + " width=" +
           std::to_string(m->size.width) + " height=" + std::to_string(m->size.height) + " scale=" + num(m->scale_factor));
    else
      line("monitor none");
  }

  WindowRequest request;
  request.title = "winsys driver";
  request.content_size = {opt.width, opt.height};
  request.resizable = false;
  // The same identifier serves as the X11 instance and class names and the Wayland app id.
  request.x11_instance_name = request.x11_class_name = request.wayland_app_id = "winsys-driver";
  auto created = (*loop)->create_window(request);
  if (!created) {
    std::fprintf(stderr, "winsys_driver: create window: %s\n", created.error().message.c_str());
    return 1;
  }
  std::shared_ptr<Window> window = *created;
  const PhysicalSize size = window->inner_size();
  line("window id=" + std::to_string(window->id()) + " width=" + std::to_string(size.width) + " height=" +
       std::to_string(size.height) + " scale=" + num(window->scale_factor()));
  if (!opt.hidden) window->set_visible(true);

  LoopProxy proxy = (*loop)->make_proxy();
  std::thread sender;
  std::mutex sender_mutex;
  std::condition_variable sender_cv;
  bool sender_stop = false;
  if (opt.exit_after_s >= 0 || opt.send > 0) {
    // The thread copies the proxy and references everything else. It first sends the hello
    // messages, then waits up to exit_after_s for the stop flag and sends ExitMessage only if the
    // wait timed out.
    sender = std::thread([&, proxy] {
      for (int i = 0; i < opt.send; ++i) proxy.send(HelloMessage{i});
      if (opt.exit_after_s >= 0) {
        std::unique_lock lock(sender_mutex);
        if (!sender_cv.wait_for(lock, std::chrono::duration<double>(opt.exit_after_s), [&] { return sender_stop; }))
          proxy.send(ExitMessage{});
      }
    });
  }

  // Only the first redraw paints, and only on Wayland, where an unpainted surface is never mapped.
  bool painted = false;
  const NativeHandles handles = window->native_handles();
  Handler handler = [&](LoopEvent&& event, LoopControl& control) {
    if (auto* n = std::get_if<le::NewEvents>(&event)) {
      line("new_events cause=" + cause_text(n->cause));
      for (int i = 0; i < opt.redraws; ++i) window->request_redraw();
    } else if (std::get_if<le::Resumed>(&event)) {
      line("resumed");
    } else if (auto* w = std::get_if<WindowEvent>(&event)) {
      line("window=" + std::to_string(w->window) + " " + window_event_text(w->event));
      if (std::holds_alternative<we::RedrawRequested>(w->event) && !painted) {
        painted = true;
        if (auto* wl = std::get_if<WaylandHandles>(&handles)) {
          const PhysicalSize s = window->inner_size();
          if (!paint_wayland_surface(wl->display, wl->surface, s.width, s.height)) line("paint failed");
        }
      }
      if (std::holds_alternative<we::CloseRequested>(w->event) && opt.exit_on_close) control.exit(0);
      // With --redraws, every window event except a redraw asks for one more; excluding redraws
      // keeps a redraw from triggering another forever.
      if (opt.redraws > 0 && !std::holds_alternative<we::RedrawRequested>(w->event)) window->request_redraw();
    } else if (auto* u = std::get_if<le::UserEvent>(&event)) {
      if (std::any_cast<ExitMessage>(&u->payload)) {
        line("user message=exit");
        control.exit(0);
      } else if (auto* h = std::any_cast<HelloMessage>(&u->payload)) {
        line("user message=hello n=" + std::to_string(h->n));
      } else {
        line("user message=unknown");
      }
    } else if (std::get_if<le::AboutToWait>(&event)) {
      if (opt.print_ctxt) line("ctxt " + context_switches());
      line("about_to_wait");
      // Sets a new deadline at every about_to_wait, so each wake-up waits at most wait_until_ms
      // from that moment.
      if (opt.wait_until_ms >= 0) {
        const Instant deadline = Clock::now() + std::chrono::milliseconds(opt.wait_until_ms);
        control.set_control_flow(flow::WaitUntil{deadline});
        line("control_flow wait_until=" + std::to_string(ms_since_start(deadline)));
      }
    } else if (std::get_if<le::LoopExiting>(&event)) {
      line("loop_exiting");
    } else {
      line("other");
    }
  };

  int code = 0;
  // X11 runs the loop to completion; Wayland is pumped until it stops returning Continue, and -1
  // stands in when no exit code was recorded.
  if (backend == Backend::X11) {
    code = (*loop)->run(handler);
  } else {
    while ((*loop)->pump(handler) == PumpStatus::Continue) {
    }
    code = (*loop)->exit_code().value_or(-1);
  }
  // The sync result is printed so a test can check the display connection still answered after the
  // loop ended.
  const bool synced = (*loop)->sync_display();
  line("exit code=" + std::to_string(code) + " synced=" + (synced ? "yes" : "no"));
  {
    std::lock_guard lock(sender_mutex);
    sender_stop = true;
  }
  sender_cv.notify_all();
  if (sender.joinable()) sender.join();
  // The window is released before the loop that created it.
  window.reset();
  loop->reset();
  // The loop is gone: a proxy must now refuse.
  line(std::string("proxy_after_loop sent=") + (proxy.send(HelloMessage{-1}) ? "yes" : "no"));
  line("done");
  // Returns 0 whatever the loop's exit code; that code is only printed.
  return 0;
}
