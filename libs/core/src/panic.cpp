/*
 * Keeps a name for each thread and turns an escaped exception into a report. report_panic has the
 * exception described, then hands the result to the installed hook or, with none set, writes one
 * line to standard error.
 */
#include "zavc/core/panic.hpp"

#include <pthread.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include <fmt/format.h>

namespace zavc::core {
namespace {

thread_local std::string t_name;
thread_local bool t_is_main = false;

std::mutex g_hook_mutex;
std::shared_ptr<PanicHook> g_hook;

}  // namespace

void set_thread_name(std::string_view name) {
  t_name = std::string(name);
  // The full name stays in t_name; Linux takes at most 15 bytes plus the terminator and refuses a
  // longer name outright.
  std::string short_name(name.substr(0, 15));
  pthread_setname_np(pthread_self(), short_name.c_str());
}

std::string thread_name() {
  if (!t_name.empty()) return t_name;
  if (t_is_main) return "main";
  return "?";
}

void mark_main_thread() { t_is_main = true; }

void set_panic_hook(PanicHook hook) {
  std::lock_guard lock(g_hook_mutex);
  g_hook = hook ? std::make_shared<PanicHook>(std::move(hook)) : nullptr;
}

// Names the calling thread, so call it on the thread that failed. Only a Panic fills in the place;
// for the rest it stays "?".
PanicInfo describe_panic(std::exception_ptr e) {
  PanicInfo info{thread_name(), "?", "?"};
  if (!e) return info;
  try {
    std::rethrow_exception(e);
  } catch (const Panic& p) {
    info.what = p.what();
    info.at = fmt::format("{}:{}", p.where().file_name(), p.where().line());
  } catch (const std::exception& ex) {
    info.what = ex.what();
  } catch (const char* s) {
    info.what = s;
  } catch (const std::string& s) {
    info.what = s;
  } catch (...) {
  }
  return info;
}

void report_panic(std::exception_ptr e) {
  PanicInfo info = describe_panic(e);
  std::shared_ptr<PanicHook> hook;
  {
    // Copied under the lock but called without it, so the hook may itself call set_panic_hook, and
    // a replaced hook lives until its call ends.
    std::lock_guard lock(g_hook_mutex);
    hook = g_hook;
  }
  if (hook) {
    (*hook)(info);
    return;
  }
  std::string line = fmt::format("поток «{}» аварийно завершился ({}): {}\n", info.thread, info.at, info.what);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace zavc::core
