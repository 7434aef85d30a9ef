// Row records of the contacts and session-history pages (each field is a
// role of the same name).
#pragma once

#include <QImage>
#include <QString>
#include <QVariantMap>
#include <tuple>

#include "zavc/ui/list_model.hpp"

namespace zavc::ui {

// One saved contact: its card on the contacts page and the record the
// edit dialog opens with.
struct ContactEntry {
  QString avatar_letter;
  QString name;            // the saved name, else the target's display form
  QString nick;            // "@nick" or empty
  QString presence;        // "в сети", a last-seen text; empty for non-IDs
  QString target_display;  // "482-913-053", any other target as saved
  QString target;          // the book's key: the argument of every action
  QString trusted_key;     // the trusted device's key in hex, or empty
  QImage photo;            // the profile's picture; null without one
  int avatar_hue = 0;
  bool target_is_id = false;
  bool has_photo = false;
  bool online = false;
  bool avatar_check = false;
  bool trusted = false;
  // The trusted device's rights, for the edit dialog.
  bool rights_control = false;
  bool rights_clipboard = false;
  bool rights_files = false;

  bool operator==(const ContactEntry&) const = default;
  static constexpr auto fields() {
    return std::tuple{field("avatar_letter", &ContactEntry::avatar_letter),
                      field("name", &ContactEntry::name),
                      field("nick", &ContactEntry::nick),
                      field("presence", &ContactEntry::presence),
                      field("target_display", &ContactEntry::target_display),
                      field("target", &ContactEntry::target),
                      field("trusted_key", &ContactEntry::trusted_key),
                      field("photo", &ContactEntry::photo),
                      field("avatar_hue", &ContactEntry::avatar_hue),
                      field("target_is_id", &ContactEntry::target_is_id),
                      field("has_photo", &ContactEntry::has_photo),
                      field("online", &ContactEntry::online),
                      field("avatar_check", &ContactEntry::avatar_check),
                      field("trusted", &ContactEntry::trusted),
                      field("rights_control", &ContactEntry::rights_control),
                      field("rights_clipboard", &ContactEntry::rights_clipboard),
                      field("rights_files", &ContactEntry::rights_files)};
  }
};
using ContactEntryModel = RowListModel<ContactEntry>;

// The record as a map by field name (what the edit dialog reads).
QVariantMap contact_record(const ContactEntry& entry);

// One person found in the service's directory.
struct ContactRowData {
  QImage photo;  // null until the picture is fetched, or without one
  bool has_photo = false;
  int color_key = 0;
  bool in_contacts = false;
  bool staff = false;
  QString about;
  QString target;  // the device ID in display form
  QString initial;
  QString subtitle;
  QString name;

  bool operator==(const ContactRowData&) const = default;
  static constexpr auto fields() {
    return std::tuple{
        field("photo", &ContactRowData::photo),         field("has_photo", &ContactRowData::has_photo),
        field("color_key", &ContactRowData::color_key), field("in_contacts", &ContactRowData::in_contacts),
        field("staff", &ContactRowData::staff),         field("about", &ContactRowData::about),
        field("target", &ContactRowData::target),       field("initial", &ContactRowData::initial),
        field("subtitle", &ContactRowData::subtitle),   field("name", &ContactRowData::name)};
  }
};
using ContactRowModel = RowListModel<ContactRowData>;

// One session of the history page, texts ready to show.
struct HistoryRowData {
  QString peer_name;
  QString duration;  // "59 с", "1 ч 05 мин"
  QString peer_id;   // the ID line's peer; empty for none
  QString target;    // as recorded: the argument of the row's actions
  QString key;       // the session's time, target and repeat: the list's key
  QString route;
  QString when;
  bool can_act = false;
  bool direct = false;
  bool in_contacts = false;
  bool incoming = false;
  bool had_call = false;
  bool had_clipboard = false;
  bool had_files = false;
  bool had_control = false;
  bool had_screen = false;
  bool peer_trusted = false;

  bool operator==(const HistoryRowData&) const = default;
  static constexpr auto fields() {
    return std::tuple{field("peer_name", &HistoryRowData::peer_name),
                      field("duration", &HistoryRowData::duration),
                      field("peer_id", &HistoryRowData::peer_id),
                      field("target", &HistoryRowData::target),
                      field("key", &HistoryRowData::key),
                      field("route", &HistoryRowData::route),
                      field("when", &HistoryRowData::when),
                      field("can_act", &HistoryRowData::can_act),
                      field("direct", &HistoryRowData::direct),
                      field("in_contacts", &HistoryRowData::in_contacts),
                      field("incoming", &HistoryRowData::incoming),
                      field("had_call", &HistoryRowData::had_call),
                      field("had_clipboard", &HistoryRowData::had_clipboard),
                      field("had_files", &HistoryRowData::had_files),
                      field("had_control", &HistoryRowData::had_control),
                      field("had_screen", &HistoryRowData::had_screen),
                      field("peer_trusted", &HistoryRowData::peer_trusted)};
  }
};
using HistoryRowModel = RowListModel<HistoryRowData>;

}  // namespace zavc::ui
