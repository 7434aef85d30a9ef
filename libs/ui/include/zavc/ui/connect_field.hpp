// The connect field's two rules, which its facade applies as the user types:
// what the text names (an ID, an address, a fallback code or nothing usable)
// and the form the field shows it in.
#pragma once

#include <QString>

#include "zavc/ui/states.hpp"

namespace zavc::ui {

// The verdict on the connect field's text.
struct ConnectTargetCheck {
  QString label;  // beside the field's caption: "Это ID", "Это адрес", … or empty
  QString hint;   // under the field
  TargetKind kind = TargetKind::Empty;
  TargetStatus status = TargetStatus::Unusable;

  bool operator==(const ConnectTargetCheck&) const = default;
};
// `own_id`: this computer's ID in any form; empty while it is unknown.
ConnectTargetCheck check_connect_target(const QString& text, const QString& own_id = {});

// The text the field shows for what was typed: up to nine digits regrouped
// in threes with spaces, anything else trimmed.
QString clean_connect_text(const QString& text);

}  // namespace zavc::ui
