/*
 * Runs the contacts page's people search, from the edited text to the rows shown. An edit takes a
 * new generation number and, if the text makes a query, starts a timer; run asks for people when
 * the timer fires, and apply takes the answer back on the UI thread. Both compare their number
 * with the one in the page state, so work begun for an older text ends without a trace. Results
 * live in that state, and refresh_rows can rebuild the rows from them at any time without a new
 * request.
 */
#include "ui/messenger/people_search.hpp"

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

void PeopleSearch::edited(const QString& text) {
  const auto query = people_query(text.toStdString());
  std::optional<std::uint64_t> generation;
  core_.state.with([&](PageState& st) {
    // Raised even when the text makes no query, so that clearing the field also discards a lookup
    // still on its way.
    generation = ++st.search_generation;
    // A lookup keeps the last answer on the page until its own arrives.
    if (!query) st.people_results.clear();
  });
  if (!generation) return;
  if (!query) {
    if (auto w = core_.window.upgrade()) w->contacts()->set_people_search_status({});
    refresh_rows();
    return;
  }
  // Timers aren't cancelled by later edits. Two quick edits with numbers 4 and 5 start two timers;
  // the first finds 5 in the state and stops in run.
  QTimer::singleShot(core_.deps.search_pause, [weak = page_.weak_from_this(), q = *query, g = *generation] {
    if (auto c = weak.lock()) c->search().run(q, g);
  });
}

void PeopleSearch::run(const std::string& query, std::uint64_t generation) {
  const auto current = core_.state.with([&](PageState& st) { return st.search_generation == generation; });
  if (!current || !*current) return;
  auto w = core_.window.upgrade();
  if ((!core_.engine() || !core_.deps.executor) && !core_.deps.find_people) {
    if (w) w->contacts()->set_people_search_status(k_network_starting);
    return;
  }
  if (w) w->contacts()->set_people_search_status(k_searching);
  // Both ways of searching finish through this callback, which posts to the UI thread and holds
  // the page weakly.
  auto done = [weak = page_.weak_from_this(), generation](MessengerDeps::FoundPeople answer) {
    ui::post([weak, generation, answer = std::move(answer)]() mutable {
      if (auto c = weak.lock()) c->search().apply(std::move(answer), generation);
    });
  };
  // A search function supplied in the dependencies takes precedence over the network, and works
  // without an engine or executor.
  if (core_.deps.find_people) {
    core_.deps.find_people(query, std::move(done));
    return;
  }
  core_.spawn([](zavc::messenger::EnginePtr e, std::string q, decltype(done) done) -> core::Task<void> {
    done(co_await zavc::messenger::social::send_request(*e->cfg.net, q));
  }(core_.engine(), query, std::move(done)));
}

void PeopleSearch::apply(MessengerDeps::FoundPeople answer, std::uint64_t generation) {
  auto w = core_.window.upgrade();
  // Stays unset when the answer is stale or the window is gone, which ends the method below. An
  // empty QString is a different case: people were found, and the status line is cleared.
  std::optional<QString> status;
  core_.state.with([&](PageState& st) {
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
  if (answer && core_.link.profiles) {
    // The answer's own profiles go into the cache before the fetch and the row refresh, so the
    // rows can already look up these people's cards.
    zavc::messenger::profiles::store_cards(*core_.link.profiles, *answer);
    std::vector<std::uint32_t> ids;
    for (const auto& p : *answer) ids.push_back(p.device_id());
    page_.cards().fetch(std::move(ids), k_found_card_age_ms, /*then_rows=*/true);
  }
  if (!answer) ZLOG_INFO(k_search_log, "поиск людей не удался", log::kv("error", answer.error().full()));
  // The window needs no check here: status is set only if it was there.
  w->contacts()->set_people_search_status(*status);
  refresh_rows();
}

void PeopleSearch::refresh_rows() {
  auto w = core_.window.upgrade();
  if (!w) return;
  auto found = core_.state.with([&](PageState& st) { return st.people_results; });
  if (!found) return;
  auto rows = directory_rows(*found, core_.book, [this](std::uint32_t id) { return page_.cards().avatar(id); });
  w->contacts()->people().set_rows_by_key(std::move(rows), &ContactRowData::target);
}

}  // namespace zavc::ui::messenger_ui
