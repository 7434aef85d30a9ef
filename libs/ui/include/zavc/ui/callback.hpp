// A UI callback: one optional handler, installed by a controller. Calling it
// without a handler does nothing and yields the result type's default value.
#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace zavc::ui {

template <class Sig>
class Callback;

template <class R, class... A>
class Callback<R(A...)> {
 public:
  using Handler = std::function<R(A...)>;

  // Replaces the handler; an empty function removes it.
  void set(Handler handler) { handler_ = handler ? std::make_shared<Handler>(std::move(handler)) : nullptr; }
  void reset() { handler_.reset(); }
  bool has_handler() const { return handler_ != nullptr; }

  R operator()(A... args) const {
    // The running handler is kept alive by this copy even when it replaces
    // itself while it runs.
    auto handler = handler_;
    if (!handler) return R();
    return (*handler)(std::forward<A>(args)...);
  }

 private:
  std::shared_ptr<Handler> handler_;
};

}  // namespace zavc::ui
