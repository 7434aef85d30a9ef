#include "model/data_folder.hpp"

#include <fmt/format.h>

#include "zavc/ui/post.hpp"

namespace zavc::model {

std::string innermost_text(const Error& error) {
  const Error* e = &error;
  while (e->cause() != nullptr) e = e->cause();
  return e->text();
}

std::string write_problem_text(const WriteProblem& problem) {
  return fmt::format(
      "В папку {} нельзя записать ({}): новые настройки, сообщения и контакты не сохранятся после выхода из "
      "программы.",
      problem.folder, problem.reason);
}

void DataFolder::report(Store store, const Result<void>& written) {
  std::optional<std::string> reason;
  if (!written) reason = innermost_text(written.error());
  const unsigned bit = 1u << static_cast<unsigned>(store);
  const unsigned was = written ? reported_failing_.fetch_and(~bit) : reported_failing_.fetch_or(bit);
  // Nothing to tell; also keeps the last write at the run's end from posting
  // to a loop that has stopped.
  if (written && (was & bit) == 0) return;
  if (ui::is_ui_thread()) {
    apply(store, std::move(reason));
    return;
  }
  ui::post([weak = weak_from_this(), store, reason = std::move(reason)]() mutable {
    if (auto self = weak.lock()) self->apply(store, std::move(reason));
  });
}

void DataFolder::apply(Store store, std::optional<std::string> reason) {
  const auto before = problem();
  failing_[static_cast<std::size_t>(store)] = std::move(reason);
  if (problem() != before) Q_EMIT changed();
}

std::optional<WriteProblem> DataFolder::problem() const {
  for (const auto& f : failing_) {
    if (f) return WriteProblem{folder_.string(), *f};
  }
  return std::nullopt;
}

}  // namespace zavc::model
