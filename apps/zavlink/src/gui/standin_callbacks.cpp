#include "gui/standin_callbacks.hpp"

#include "zavc/core/log.hpp"
#include "zavc/ui/main_window.hpp"

namespace zavc::gui {

namespace {

constexpr std::string_view k_log = "zavlink_poc::gui";

template <class R, class... A>
void standin(ui::Callback<R(A...)>& cb, const char* name, const char* missing) {
  if (cb.has_handler()) return;
  cb.set([name, missing](A...) -> R {
    ZLOG_INFO(k_log, "действие окна ещё не подключено", log::kv("callback", name), log::kv("missing", missing));
    return R();
  });
}

}  // namespace

#define ZAVC_STANDIN(field, missing) standin(cb.field, #field, missing)

void install_standin_callbacks(ui::MainWindow& window) {
  auto& cb = window.callbacks();
  ZAVC_STANDIN(page_selected, "обновление страниц");
}

#undef ZAVC_STANDIN

}  // namespace zavc::gui
