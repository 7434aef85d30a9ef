// The people search of the contacts page: after a pause the server is asked
// for a nick or an ID; answers carry the number of the edit they belong to,
// and only the newest edit's answer is shown. And the card fetches of the
// people the page shows.
#include <QTimer>

#include "ui/messenger/messages_ui.hpp"
#include "zavc/core/log.hpp"
#include "zavc/messenger/profile_net.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::ui::messenger_ui {

namespace {

constexpr std::string_view k_search_log = "zavlink_poc::messages_ui";
// Found people's cards are stale at once: their pictures are fetched too.
constexpr std::uint64_t k_found_card_age_ms = 600'000;
const QString k_searching = QStringLiteral("ищу…");
const QString k_nobody = QStringLiteral("никого не нашлось — человек мог запретить поиск по нику");
const QString k_network_starting = QStringLiteral("сеть ещё запускается — ищу только в контактах");
const QString k_search_failed = QStringLiteral("поиск не удался: ");

}  // namespace

void MessagesController::people_search_edited(const QString& text) {
  const auto query = people_query(text.toStdString());
  std::optional<std::uint64_t> generation;
  state_.with([&](MessagesUi& st) {
    generation = ++st.search_generation;
    // A lookup keeps the last answer on the page until its own arrives.
    if (!query) st.people_results.clear();
  });
  if (!generation) return;
  if (!query) {
    if (auto w = window_.upgrade()) w->contacts()->set_people_search_status({});
    refresh_search_results();
    return;
  }
  std::weak_ptr<MessagesController> weak = weak_from_this();
  QTimer::singleShot(deps_.search_pause, [weak, q = *query, g = *generation] {
    if (auto c = weak.lock()) c->run_people_search(q, g);
  });
}

void MessagesController::run_people_search(const std::string& query, std::uint64_t generation) {
  const auto current = state_.with([&](MessagesUi& st) { return st.search_generation == generation; });
  if (!current || !*current) return;
  auto w = window_.upgrade();
  if ((!engine_ || !deps_.executor) && !deps_.find_people) {
    if (w) w->contacts()->set_people_search_status(k_network_starting);
    return;
  }
  if (w) w->contacts()->set_people_search_status(k_searching);
  std::weak_ptr<MessagesController> weak = weak_from_this();
  auto done = [weak, generation](MessengerDeps::FoundPeople answer) {
    ui::post([weak, generation, answer = std::move(answer)]() mutable {
      if (auto c = weak.lock()) c->apply_people_results(std::move(answer), generation);
    });
  };
  if (deps_.find_people) {
    deps_.find_people(query, std::move(done));
    return;
  }
  spawn([](zavc::messenger::EnginePtr e, std::string q, decltype(done) done) -> core::Task<void> {
    done(co_await zavc::messenger::social::send_request(*e->cfg.net, q));
  }(engine_, query, std::move(done)));
}

void MessagesController::apply_people_results(MessengerDeps::FoundPeople answer, std::uint64_t generation) {
  auto w = window_.upgrade();
  std::optional<QString> status;
  state_.with([&](MessagesUi& st) {
    if (st.search_generation != generation || !w) return;
    if (!answer) {
      st.people_results.clear();
      status = k_search_failed + QString::fromStdString(answer.error().full());
      return;
    }
    status = answer->empty() ? k_nobody : QString();
    st.people_results = *answer;
  });
  if (!status) return;
  if (answer && link_.profiles) {
    zavc::messenger::profiles::store_cards(*link_.profiles, *answer);
    std::vector<std::uint32_t> ids;
    for (const auto& p : *answer) ids.push_back(p.device_id());
    fetch_cards(std::move(ids), k_found_card_age_ms, /*then_rows=*/true);
  }
  if (!answer) ZLOG_INFO(k_search_log, "поиск людей не удался", log::kv("error", answer.error().full()));
  w->contacts()->set_people_search_status(*status);
  refresh_search_results();
}

void MessagesController::refresh_search_results() {
  auto w = window_.upgrade();
  if (!w) return;
  auto found = state_.with([&](MessagesUi& st) { return st.people_results; });
  if (!found) return;
  auto rows = directory_rows(*found, book_, [this](std::uint32_t id) { return avatar(id); });
  w->contacts()->people().set_rows_by_key(std::move(rows), &ContactRowData::target);
}

void MessagesController::fetch_cards(std::vector<std::uint32_t> ids, std::uint64_t max_age_ms, bool then_rows) {
  if (!engine_ || !link_.profiles || !deps_.executor || ids.empty()) return;
  std::weak_ptr<MessagesController> weak = then_rows ? weak_from_this() : std::weak_ptr<MessagesController>();
  spawn([](zavc::messenger::EnginePtr e, std::shared_ptr<zavc::messenger::profiles::ProfileCache> cache,
           std::shared_ptr<zavc::messenger::profiles::InFlight> in_flight, std::vector<std::uint32_t> ids,
           std::uint64_t max_age_ms, std::weak_ptr<MessagesController> weak) -> core::Task<void> {
    zavc::messenger::profiles::RefreshDeps deps{*e->cfg.net, *cache, *in_flight, e->clock()};
    co_await zavc::messenger::profiles::refresh_cards(max_age_ms, deps, std::move(ids));
    // Pictures that came meanwhile show on the found rows.
    if (!weak.expired()) {
      ui::post([weak] {
        if (auto c = weak.lock()) c->refresh_search_results();
      });
    }
  }(engine_, link_.profiles, cards_in_flight_, std::move(ids), max_age_ms, std::move(weak)));
}

}  // namespace zavc::ui::messenger_ui
