// The people search of the contacts page: after a pause the server is asked
// for a nick or an ID; answers carry the number of the edit they belong to,
// and only the newest edit's answer is shown.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "ui/messenger/page_core.hpp"

namespace zavc::ui::messenger_ui {

class MessagesController;

class PeopleSearch {
 public:
  PeopleSearch(PageCore& core, MessagesController& page) : core_(core), page_(page) {}

  // The contacts page's search field: the directory search after a pause.
  void edited(const QString& text);
  // The found people's rows again (the book or their pictures changed).
  void refresh_rows();

 private:
  void run(const std::string& query, std::uint64_t generation);
  void apply(MessengerDeps::FoundPeople answer, std::uint64_t generation);

  PageCore& core_;
  MessagesController& page_;
};

}  // namespace zavc::ui::messenger_ui
