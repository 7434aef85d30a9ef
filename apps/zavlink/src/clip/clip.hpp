// The clipboard exchange of one session, the same on both sides: the thread
// "zavc-clipboard" sends what the user copies here to the other side and
// puts what arrives from there into this computer's clipboard.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "zavc/core/error.hpp"
#include "zavc/core/thread_channel.hpp"
#include "zavc/core/threads.hpp"
#include "zavc/platform/clipboard.hpp"

namespace zavc::clip {

// Texts that arrived from the other side; the thread ends when every sender is gone.
using TextSender = core::ThreadChannel<std::string>::Sender;
using TextReceiver = core::ThreadChannel<std::string>::Receiver;
inline std::pair<TextSender, TextReceiver> make_text_channel() { return core::ThreadChannel<std::string>::make(); }

// How a copied text leaves: the viewer queues ViewerMsg Clipboard on its
// PeerLink, the host HostMsg Clipboard on the session's queue. Never blocks.
using Outgoing = std::function<void(std::string)>;

inline constexpr std::size_t k_max_text = std::size_t{1} << 20;

struct ClipEnv {
  std::function<Result<std::unique_ptr<platform::Clipboard>>()> open;  // empty: the desktop's clipboard
  std::chrono::milliseconds poll{700};                                 // how often the clipboard is looked at
  std::stop_token stop;                                                // the thread's owner ends it through this
};

// The thread body. enabled is read before every write and every send.
void clipboard_thread(TextReceiver incoming, std::shared_ptr<std::atomic<bool>> enabled, Outgoing outgoing,
                      ClipEnv env = {});

// Starts clipboard_thread as the thread "zavc-clipboard", owned by `owner`;
// on failure logs it and returns false (the session goes on without it).
bool start_clipboard_thread(core::ThreadGroup& owner, TextReceiver incoming, std::shared_ptr<std::atomic<bool>> enabled,
                            Outgoing outgoing, ClipEnv env = {});

}  // namespace zavc::clip
