// The named states of the windows: what a facade property holds when it is
// one of a few states. QML compares with the names (`UiStates.Page.Settings`),
// C++ with the enum; the numbers are the ones the controllers always used.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>

namespace zavc::ui::states {
Q_NAMESPACE
QML_NAMED_ELEMENT(UiStates)
// The same value name in two enums must not shadow one in QML.
Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")

// The main window's pages (the number is the navigation's page number).
enum class Page {
  Home = 0,
  Contacts = 1,
  History = 2,
  Files = 3,
  Settings = 4,
  Profile = 5,
  Trusted = 6,
  Messenger = 8
};
Q_ENUM_NS(Page)

// The connect card.
enum class ConnectPhase { Idle = 0, Connecting = 1, Connected = 2 };
Q_ENUM_NS(ConnectPhase)

// The rows of the connect method chooser, in their order.
enum class ConnectMethod { Auto = 0, Lan = 1, Ip = 2, Fallback = 3 };
Q_ENUM_NS(ConnectMethod)

// What a connect is for; call wins over files over watching.
enum class ConnectPurpose { Control = 0, Watch = 1, Call = 2, Files = 3 };
Q_ENUM_NS(ConnectPurpose)

// What the connect field holds.
enum class TargetKind { Empty = 0, PartialId = 1, Id = 2, Address = 3, Code = 4, Unrecognised = 5 };
Q_ENUM_NS(TargetKind)

// Whether the connect field's text can be connected to.
enum class TargetStatus { Unusable = 0, Usable = 1, Empty = 2 };
Q_ENUM_NS(TargetStatus)

// The link to the service's server.
enum class ServerState { Connecting = 0, Ready = 1, Offline = 2 };
Q_ENUM_NS(ServerState)

// The update flow. None is the start and what a check the user asked for
// leaves when it fails.
enum class UpdateState {
  None = 0,
  Available = 1,
  Downloading = 2,
  Failed = 3,
  Checking = 4,
  UpToDate = 5,
  Installing = 6
};
Q_ENUM_NS(UpdateState)

// Who sees this computer's presence.
enum class PresenceVisibility { Everyone = 0, Contacts = 1, Nobody = 2 };
Q_ENUM_NS(PresenceVisibility)

// The call of a window's call view.
enum class CallPhase { None = 0, Calling = 1, InCall = 2, PeerSharing = 3, Sharing = 4 };
Q_ENUM_NS(CallPhase)

// The call mark of the connect entry in the navigation.
enum class CallMarker { None = 0, Calling = 1, InCall = 2 };
Q_ENUM_NS(CallMarker)

// What the call or control prompt asks.
enum class PromptKind { Call = 0, Control = 1 };
Q_ENUM_NS(PromptKind)

// The session history page's direction filter.
enum class HistoryFilter { All = 0, Incoming = 1, Outgoing = 2 };
Q_ENUM_NS(HistoryFilter)

}  // namespace zavc::ui::states

namespace zavc::ui {
using states::CallMarker;
using states::CallPhase;
using states::ConnectMethod;
using states::ConnectPhase;
using states::ConnectPurpose;
using states::HistoryFilter;
using states::Page;
using states::PresenceVisibility;
using states::PromptKind;
using states::ServerState;
using states::TargetKind;
using states::TargetStatus;
using states::UpdateState;
}  // namespace zavc::ui
